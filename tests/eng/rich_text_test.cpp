#include <gtest/gtest.h>

#include "platform/eng/rich_text.h"

namespace lx {
namespace {

struct Expect {
  std::string text;
  float size;
  bool bold, italic;
  Color color;
};

void Check(const std::string& input, const std::vector<Expect>& want) {
  TextStyle base;
  base.size = 20;
  const auto spans = ParseRichText(input, base);
  ASSERT_EQ(spans.size(), want.size()) << input;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(spans[i].text, want[i].text) << input << " span " << i;
    EXPECT_EQ(spans[i].style.size, want[i].size) << input << " span " << i;
    EXPECT_EQ(spans[i].style.bold, want[i].bold) << input << " span " << i;
    EXPECT_EQ(spans[i].style.italic, want[i].italic) << input << " span " << i;
    EXPECT_EQ(spans[i].style.color, want[i].color) << input << " span " << i;
  }
}

const Color W = Color::White();
const Color R = Color::Rgb8(255, 0, 0);
const Color G = Color::Rgb8(0, 255, 0, 0x80);

TEST(RichText, TagsAndNesting) {
  Check("plain", {{"plain", 20, false, false, W}});
  Check("a<b>b</b>c", {{"a", 20, false, false, W}, {"b", 20, true, false, W}, {"c", 20, false, false, W}});
  Check("<size=40>big <i>and slanted</i></size>", {{"big ", 40, false, false, W}, {"and slanted", 40, false, true, W}});
  Check("<color=#FF0000>r<color=#00FF0080>g</color>r</color>",
        {{"r", 20, false, false, R}, {"g", 20, false, false, G}, {"r", 20, false, false, R}});
  // Same tag nested: the inner close does not end the outer one.
  Check("<b>x<b>y</b>z</b>w", {{"xyz", 20, true, false, W}, {"w", 20, false, false, W}});
  // Crossed tags: each kind closes its own innermost.
  Check("<b>1<i>2</b>3</i>4",
        {{"1", 20, true, false, W}, {"2", 20, true, true, W}, {"3", 20, false, true, W}, {"4", 20, false, false, W}});
  // Nested sizes restore the outer size.
  Check("<size=10>a<size=30>b</size>c</size>",
        {{"a", 10, false, false, W}, {"b", 30, false, false, W}, {"c", 10, false, false, W}});
  // An open tag without its close lasts to the end.
  Check("<i>to the end", {{"to the end", 20, false, true, W}});
  Check("", {});
}

TEST(RichText, MalformedAndUnknownTagsAreShownAsTyped) {
  Check("<u>under</u>", {{"<u>under</u>", 20, false, false, W}});
  Check("</b>stray", {{"</b>stray", 20, false, false, W}});
  Check("<size=abc>x", {{"<size=abc>x", 20, false, false, W}});
  Check("<size=-3>x", {{"<size=-3>x", 20, false, false, W}});
  Check("<size=>x", {{"<size=>x", 20, false, false, W}});
  Check("<color=#12>x", {{"<color=#12>x", 20, false, false, W}});
  Check("<color=red>x", {{"<color=red>x", 20, false, false, W}});
  Check("<color=#GG0000>x", {{"<color=#GG0000>x", 20, false, false, W}});
  Check("a < b > c", {{"a < b > c", 20, false, false, W}});
  Check("1 < 2", {{"1 < 2", 20, false, false, W}});
  Check("<<b>x</b>", {{"<", 20, false, false, W}, {"x", 20, true, false, W}});
  Check("<b", {{"<b", 20, false, false, W}});
  Check("<B>x", {{"<B>x", 20, false, false, W}});
  Check("<>", {{"<>", 20, false, false, W}});
  Check("</size></color>", {{"</size></color>", 20, false, false, W}});
}

TEST(RichText, PlainModeShowsPlayerTextLiterally) {
  TextStyle base;
  const auto spans = PlainText("<b>Kim</b> <color=#FF0000>", base);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].text, "<b>Kim</b> <color=#FF0000>");
  EXPECT_FALSE(spans[0].style.bold);
}

TEST(RichText, HexColours) {
  Color c;
  EXPECT_TRUE(ParseHexColor("#36517F", &c));
  EXPECT_EQ(c, Color::Rgb8(0x36, 0x51, 0x7F));
  EXPECT_TRUE(ParseHexColor("#36517f80", &c));
  EXPECT_EQ(c, Color::Rgb8(0x36, 0x51, 0x7F, 0x80));
  for (const char* bad : {"", "#", "36517F", "#36517", "#36517F8", "#36517F800", "#zz517F"})
    EXPECT_FALSE(ParseHexColor(bad, &c)) << bad;
}

TEST(RichText, Utf8DecodingIsSafeOnBrokenInput) {
  EXPECT_EQ(DecodeUtf8("a\xC3\xA9"), (std::vector<char32_t>{'a', 0xE9}));
  EXPECT_EQ(DecodeUtf8("\xED\x95\x9C"), (std::vector<char32_t>{0xD55C}));
  EXPECT_EQ(DecodeUtf8("\xF0\x9F\x8E\xB5"), (std::vector<char32_t>{0x1F3B5}));
  EXPECT_EQ(DecodeUtf8("\xC3"), (std::vector<char32_t>{0xFFFD}));            // cut short
  EXPECT_EQ(DecodeUtf8("\xC0\xAF"), (std::vector<char32_t>{0xFFFD}));        // overlong
  EXPECT_EQ(DecodeUtf8("\xED\xA0\x80"), (std::vector<char32_t>{0xFFFD}));    // surrogate
  EXPECT_EQ(DecodeUtf8("\xFFx"), (std::vector<char32_t>{0xFFFD, 'x'}));
  std::string round;
  for (char32_t cp : {char32_t('A'), char32_t(0xE9), char32_t(0xD55C), char32_t(0x1F3B5)}) AppendUtf8(round, cp);
  EXPECT_EQ(DecodeUtf8(round), (std::vector<char32_t>{'A', 0xE9, 0xD55C, 0x1F3B5}));
}

}  // namespace
}  // namespace lx
