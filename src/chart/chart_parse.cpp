/*
 * Turns chart text into numbers for the chart reader. Bad input gives nullopt, and the caller
 * decides what that means: a bad BPM header stops the read, an unreadable SCROLL key is ignored.
 */
#include "chart/chart_parse.h"

#include <charconv>
#include <cmath>

namespace lx::chart_detail {

// Returns a view into the caller's text, empty if all is white space; ParseLine's result depends
// on this to compute offsets.
std::string_view TrimSpaces(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::optional<int32_t> ParseInt(std::string_view s) {
  // Fast path for the common two-digit token.
  if (s.size() == 2 && IsDigit(s[0]) && IsDigit(s[1])) return (s[0] - '0') * 10 + (s[1] - '0');
  s = TrimSpaces(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
    // Checked per digit so v cannot overflow; the extra 1 lets 2147483648 through for
    // "-2147483648", and the range check below refuses it unsigned.
    if (v > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<float> ParseFloat(std::string_view s) {
  s = TrimSpaces(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // from_chars also takes "inf", "nan" and a second sign; a plain number
  // starts with a digit or a point.
  if (s.empty() || !(IsDigit(s[0]) || s[0] == '.')) return std::nullopt;
  float v = 0.0f;
  // from_chars takes no leading '+', hence the sign handling above.
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

std::optional<int32_t> ParseHex(std::string_view s) {
  s = TrimSpaces(s);
  // Seven digits reach at most 0xFFFFFFF, 268435455, so the result fits int32_t and is never
  // negative.
  if (s.empty() || s.size() > 7) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    int d;
    if (IsDigit(c)) d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return static_cast<int32_t>(v);
}

}  // namespace lx::chart_detail
