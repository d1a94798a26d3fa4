#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lx {

// Standard alphabet with '=' padding.
std::string Base64Encode(std::string_view bytes);

// Whitespace is skipped; any other character outside the alphabet, a bad
// length or misplaced padding gives nothing.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace lx
