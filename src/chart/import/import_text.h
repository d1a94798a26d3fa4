#pragma once
// Small text helpers shared by the importers.
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lx::chart_import::detail {

struct Line {
  int32_t number = 0;  // from 1
  std::string_view text;  // trimmed
};

// Lines split at LF, CR or CR LF, trimmed of spaces and tabs; a leading byte-order mark is
// dropped.
std::vector<Line> SplitLines(std::string_view text);
std::string_view Trim(std::string_view s);
std::string Upper(std::string_view s);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
bool EqualsNoCase(std::string_view a, std::string_view b);
// Whole-text numbers with optional sign, "." decimal point; finite only.
std::optional<double> ToDouble(std::string_view s);
std::optional<int64_t> ToInt(std::string_view s);
// Splits at `sep`, keeping empty fields.
std::vector<std::string_view> Split(std::string_view s, char sep);
// True for a non-empty run of decimal digits.
bool IsDigitRun(std::string_view s);
// A number as "%g" writes it.
std::string FloatString(double v);
// Drops characters that would break a header line (line breaks, control characters).
std::string CleanText(std::string_view s);

}  // namespace lx::chart_import::detail
