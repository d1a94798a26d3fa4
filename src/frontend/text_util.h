#pragma once
// Text helpers the screens share. Lengths, cuts and typing count Unicode code points, never
// bytes, and orders never depend on the machine's locale.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lx::frontend {

// Invalid UTF-8 decodes to U+FFFD, one per bad byte.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);
size_t CodePointCount(std::string_view text);
// Code points [pos, pos + count) of the text; out-of-range parts are cut off.
std::string CodePointSubstr(std::string_view text, size_t pos, size_t count = std::string::npos);

// Simple one-to-one case folding for Latin, Greek, Cyrillic, Armenian and fullwidth letters;
// fixed tables, so the result is the same on every machine.
char32_t FoldCase(char32_t c);
// Case-folded comparison, ties broken by plain code points: <0, 0 or >0. Equal only for
// identical texts, so a stable sort over it is fully deterministic.
int CompareTextFolded(std::string_view a, std::string_view b);

bool IsUnicodeWhitespace(char32_t c);
// Removes leading and trailing Unicode white space.
std::string TrimWhitespace(std::string_view text);
bool IsBlank(std::string_view text);

// Player names: control and line-separator characters dropped, trimmed, then cut to at most
// kMaxPlayerNameLength code points (and trimmed again after the cut).
inline constexpr size_t kMaxPlayerNameLength = 20;
std::string SanitizePlayerName(std::string_view name);

// Texts with tags (<size=36>, <color=#FFFF00>) are "markup" texts; anything from outside
// that goes into one is escaped so that the renderer shows it as typed: every "<" is
// followed by U+2060 WORD JOINER, which no tag starts with and which takes no space. Plain
// text fields (a label set to plain) take text unescaped.
std::string EscapeMarkup(std::string_view text);

// A title with its appendix for the result and loading screens (markup): the title alone
// when there is no appendix; otherwise the appendix in the smaller size, on a new line
// when either part is longer than 15 characters.
std::string TitleWithAppendix(std::string_view title, std::string_view appendix);

}  // namespace lx::frontend
