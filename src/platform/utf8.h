#pragma once
// One UTF-8 decoding rule for the whole game: what is text and what is not.
#include <cstddef>
#include <string_view>

namespace lx {

// The code point starting at s[i] and its length in bytes; 0 when the bytes there are not
// well-formed UTF-8 (stray continuation bytes, overlong forms, surrogates, values past
// U+10FFFF, a cut-off sequence).
size_t DecodeCodePoint(std::string_view s, size_t i, char32_t* cp);

bool IsValidUtf8(std::string_view s);

}  // namespace lx
