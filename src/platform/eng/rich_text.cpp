/*
 * Turns tagged or plain text into runs of equal style, converts between UTF-8 and code points, and
 * shrinks or cuts styled lines to a width. Parsing scans left to right and compares each new piece
 * with the last span, so neighbours of one style merge. Fitting splits spans at line breaks,
 * measures them through the caller's function, cuts by code point using the decoder and encoder,
 * then joins the lines again.
 */
#include "platform/eng/rich_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace lx {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The whole text must be a number, so "12px" fails. Writing the test as !(v > 0) rejects NaN along
// with zero and negatives, and *out is untouched on failure.
bool ParseSize(std::string_view s, float* out) {
  if (s.empty() || s.size() > 8) return false;
  float v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  if (!(v > 0) || !std::isfinite(v) || v > 1000) return false;
  *out = v;
  return true;
}

enum class Tag { Size, Color, Bold, Italic };

}  // namespace

// The length fixes the number of digit pairs: (7 - 1) / 2 = 3 or (9 - 1) / 2 = 4. With three,
// alpha keeps its preset 255, so "#FF8000" gives 255, 128, 0, 255.
bool ParseHexColor(std::string_view s, Color* out) {
  if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
  int v[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < (s.size() - 1) / 2; ++i) {
    const int hi = HexDigit(s[1 + 2 * i]), lo = HexDigit(s[2 + 2 * i]);
    if (hi < 0 || lo < 0) return false;
    v[i] = hi * 16 + lo;
  }
  *out = Color::Rgb8(v[0], v[1], v[2], v[3]);
  return true;
}

std::vector<TextSpan> PlainText(std::string_view text, const TextStyle& base) {
  if (text.empty()) return {};
  return {TextSpan{std::string(text), base}};
}

std::vector<TextSpan> ParseRichText(std::string_view text, const TextStyle& base) {
  std::vector<TextSpan> out;
  // One stack per tag kind: a closing tag ends the innermost open tag of its kind.
  std::vector<float> sizes;
  std::vector<Color> colors;
  // Counters are enough because bold and italic carry no value to restore. In "<b><b>x</b>y</b>"
  // the count is 1 at y, which is still bold.
  int bold = 0, italic = 0;
  auto current = [&] {
    TextStyle s = base;
    if (!sizes.empty()) s.size = sizes.back();
    if (!colors.empty()) s.color = colors.back();
    s.bold = base.bold || bold > 0;
    s.italic = base.italic || italic > 0;
    return s;
  };
  auto emit = [&](std::string_view piece) {
    if (piece.empty()) return;
    TextStyle s = current();
    if (!out.empty() && out.back().style == s)
      out.back().text.append(piece);
    else
      out.push_back({std::string(piece), s});
  };

  size_t i = 0;
  while (i < text.size()) {
    const size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) {
      emit(text.substr(i));
      break;
    }
    emit(text.substr(i, lt - i));
    const size_t gt = text.find('>', lt + 1);
    const size_t next_lt = text.find('<', lt + 1);
    // A second '<' before the next '>' means the first one opens nothing. In "a < b <i>c</i>" the
    // first '<' is emitted alone and the scan resumes just after it, so <i> is still recognised.
    if (gt == std::string_view::npos || (next_lt != std::string_view::npos && next_lt < gt)) {
      emit("<");  // not a tag: a lone '<'
      i = lt + 1;
      continue;
    }
    const std::string_view body = text.substr(lt + 1, gt - lt - 1);
    bool ok = false;
    if (body == "b") {
      ++bold;
      ok = true;
    } else if (body == "i") {
      ++italic;
      ok = true;
    } else if (body == "/b") {
      // With nothing open, ok stays false and the tag is shown as typed. Bold that comes from base
      // is not counted, so no tag can end it.
      if (bold > 0) --bold, ok = true;
    } else if (body == "/i") {
      if (italic > 0) --italic, ok = true;
    } else if (body == "/size") {
      if (!sizes.empty()) sizes.pop_back(), ok = true;
    } else if (body == "/color") {
      if (!colors.empty()) colors.pop_back(), ok = true;
    } else if (body.substr(0, 5) == "size=") {
      float v;
      if (ParseSize(body.substr(5), &v)) sizes.push_back(v), ok = true;
    } else if (body.substr(0, 6) == "color=") {
      Color c;
      if (ParseHexColor(body.substr(6), &c)) colors.push_back(c), ok = true;
    }
    if (!ok) emit(text.substr(lt, gt - lt + 1));  // unknown or malformed: shown as typed
    i = gt + 1;
  }
  return out;
}

// The lead byte gives n, the number of continuation bytes, and each of those adds six bits: E2 80
// A6 starts as 0x02, becomes 0x80, then 0x2026.
std::vector<char32_t> DecodeUtf8(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      cp = c;
      n = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      n = 3;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool bad = false;
    for (int k = 1; k <= n; ++k) {
      if (i + k >= s.size()) {
        bad = true;
        break;
      }
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        bad = true;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (bad) {
      // Only the lead byte is consumed, so the bytes after it are examined afresh: E2 41 yields
      // U+FFFD and then 'A'.
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The smallest code point allowed for each n rejects overlong forms: C0 80 decodes to 0, below
    // 0x80. The bytes are well formed here, so the whole sequence becomes one U+FFFD.
    static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    out.push_back(cp);
    i += n + 1;
  }
  return out;
}

// Expects a valid code point, which is what DecodeUtf8 yields; its range picks one to four bytes.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

using SpanLine = std::vector<TextSpan>;

// Gives one line more than there are breaks, even for empty input. "a\n\nb" gives three, the
// middle one without spans, so blank lines survive rejoining.
std::vector<SpanLine> SplitSpanLines(const std::vector<TextSpan>& spans) {
  std::vector<SpanLine> lines(1);
  for (const auto& sp : spans) {
    size_t start = 0;
    for (;;) {
      const size_t nl = sp.text.find('\n', start);
      std::string part = sp.text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (!part.empty()) lines.back().push_back({std::move(part), sp.style});
      if (nl == std::string::npos) break;
      lines.emplace_back();
      start = nl + 1;
    }
  }
  return lines;
}

// The first `count` code points of a line, followed by an ellipsis in the style they end in.
SpanLine CutLine(const SpanLine& line, size_t count) {
  SpanLine out;
  for (const auto& sp : line) {
    if (count == 0) break;
    const auto cps = DecodeUtf8(sp.text);
    const size_t take = std::min(count, cps.size());
    TextSpan part{{}, sp.style};
    for (size_t i = 0; i < take; ++i) AppendUtf8(part.text, cps[i]);
    out.push_back(std::move(part));
    count -= take;
  }
  // No space is left dangling before the ellipsis.
  while (!out.empty()) {
    std::string& t = out.back().text;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    if (!t.empty()) break;
    // A span trimmed to nothing is dropped and trimming goes on in the one before, so the ellipsis
    // lands on the last visible text.
    out.pop_back();
  }
  if (out.empty()) out.push_back({{}, line.empty() ? TextStyle{} : line.front().style});
  out.back().text += "\xE2\x80\xA6";
  return out;
}

size_t LineCodePoints(const SpanLine& line) {
  size_t n = 0;
  for (const auto& sp : line) n += DecodeUtf8(sp.text).size();
  return n;
}

}  // namespace

std::vector<TextSpan> FitSpansToWidth(std::vector<TextSpan> spans, float max_width, float min_scale,
                                      const LineWidthFn& line_width) {
  if (max_width <= 0 || spans.empty()) return spans;
  float widest = 0;
  for (const auto& line : SplitSpanLines(spans))
    if (!line.empty()) widest = std::max(widest, line_width(line));
  if (widest <= max_width) return spans;
  // With max_width 600 and widest 800, k is 0.75 and size 36 becomes 27. With widest 2000, the
  // ratio 0.3 is raised to a min_scale of 0.5, giving 18, and lines still too wide are cut below.
  const float k = std::clamp(max_width / widest, std::clamp(min_scale, 0.f, 1.f), 1.f);
  for (auto& sp : spans) sp.style.size = std::max(1.f, std::floor(sp.style.size * k));
  std::vector<TextSpan> out;
  bool first = true;
  for (auto& line : SplitSpanLines(spans)) {
    if (!line.empty() && line_width(line) > max_width) {
      // The longest cut that fits with its ellipsis; none at all when even that is too wide.
      size_t lo = 0, hi = LineCodePoints(line);
      while (lo < hi) {
        // Rounds up so the range shrinks on every pass. With lo 3 and hi 4, rounding down would
        // give 3, and a cut that fits would leave lo there for good.
        const size_t mid = (lo + hi + 1) / 2;
        if (line_width(CutLine(line, mid)) <= max_width)
          lo = mid;
        else
          hi = mid - 1;
      }
      line = CutLine(line, lo);
    }
    if (!first) {
      // A break has to live in some span. When the text starts with a blank line there is none
      // yet, so one is made, in the coming line's style if it has one.
      if (out.empty()) out.push_back({{}, line.empty() ? spans.front().style : line.front().style});
      out.back().text += '\n';
    }
    first = false;
    for (auto& sp : line) {
      if (!out.empty() && out.back().style == sp.style)
        out.back().text += sp.text;
      else
        out.push_back(std::move(sp));
    }
  }
  return out;
}

}  // namespace lx
