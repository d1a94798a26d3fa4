#pragma once
// Number reading for chart values: decimal integers and floats with an
// optional sign and surrounding white space ("." is the decimal point in
// every locale), and hexadecimal tokens. All are exact: the whole text must
// be the number, nothing is read past the view, and overflow is a failure.
#include <cstdint>
#include <optional>
#include <string_view>

namespace lx::chart_detail {

inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

std::string_view TrimSpaces(std::string_view s);

std::optional<int32_t> ParseInt(std::string_view s);
// Finite values only: a tempo or length of "inf" or "nan" would poison every
// time computed from it.
std::optional<float> ParseFloat(std::string_view s);
std::optional<int32_t> ParseHex(std::string_view s);

}  // namespace lx::chart_detail
