/*
 * Checks how marked-up strings become styled spans, how hex colours and UTF-8 are read, and how
 * spans are shrunk or cut to a width. The markup cases go through one helper that parses with a
 * size-20 base style and compares every span with a table. The fitting cases pass in their own
 * width function, so each expected size and cut can be worked out by hand from a count of code
 * points.
 */
#include <gtest/gtest.h>

#include "platform/eng/rich_text.h"

namespace lx {
namespace {

// One expected span. The tables fill it by position, so swapping bold and italic here would still
// compile and quietly change what they mean.
struct Expect {
  std::string text;
  float size;
  bool bold, italic;
  Color color;
};

void Check(const std::string& input, const std::vector<Expect>& want) {
  // Only the size is set. The rest comes from the defaults of TextStyle, which the tables take to
  // be upright, not bold and white.
  TextStyle base;
  base.size = 20;
  const auto spans = ParseRichText(input, base);
  // Stops before the loop can index past a shorter result. It returns from this helper only, so
  // the calling test still runs its remaining inputs.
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
  // The last two of the eight digits are alpha, so the inner span must equal G with alpha 0x80.
  // Its close brings back the outer red.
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
  // Empty input gives no spans at all, not one empty span.
  Check("", {});
}

// A rejected tag stays in the text and leaves the style alone, so it joins the text around it in a
// single span.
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
  // The first bracket starts no valid tag and is kept as text. The second must still be tried as a
  // tag start, which gives a plain "<" and then a bold "x".
  Check("<<b>x</b>", {{"<", 20, false, false, W}, {"x", 20, true, false, W}});
  Check("<b", {{"<b", 20, false, false, W}});
  // Tag names are case-sensitive.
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
  // The hash is required, followed by exactly six or eight hex digits: these have none, no hash,
  // five, seven, nine, and six with a wrong letter.
  for (const char* bad : {"", "#", "36517F", "#36517", "#36517F8", "#36517F800", "#zz517F"})
    EXPECT_FALSE(ParseHexColor(bad, &c)) << bad;
}

// A broken sequence becomes one U+FFFD as a whole, not one per byte: the two overlong bytes and
// the three surrogate bytes each give a single replacement.
TEST(RichText, Utf8DecodingIsSafeOnBrokenInput) {
  EXPECT_EQ(DecodeUtf8("a\xC3\xA9"), (std::vector<char32_t>{'a', 0xE9}));
  EXPECT_EQ(DecodeUtf8("\xED\x95\x9C"), (std::vector<char32_t>{0xD55C}));
  EXPECT_EQ(DecodeUtf8("\xF0\x9F\x8E\xB5"), (std::vector<char32_t>{0x1F3B5}));
  EXPECT_EQ(DecodeUtf8("\xC3"), (std::vector<char32_t>{0xFFFD}));            // cut short
  EXPECT_EQ(DecodeUtf8("\xC0\xAF"), (std::vector<char32_t>{0xFFFD}));        // overlong
  EXPECT_EQ(DecodeUtf8("\xED\xA0\x80"), (std::vector<char32_t>{0xFFFD}));    // surrogate
  // 'x' is no hex digit, so the escape ends at FF. The bad byte must not swallow the character
  // after it.
  EXPECT_EQ(DecodeUtf8("\xFFx"), (std::vector<char32_t>{0xFFFD, 'x'}));
  std::string round;
  // These four code points take one, two, three and four bytes, so the round trip covers each
  // encoded length.
  for (char32_t cp : {char32_t('A'), char32_t(0xE9), char32_t(0xD55C), char32_t(0x1F3B5)}) AppendUtf8(round, cp);
  EXPECT_EQ(DecodeUtf8(round), (std::vector<char32_t>{'A', 0xE9, 0xD55C, 0x1F3B5}));
}

}  // namespace
// Fitting with a stand-in font: every code point is half its size wide, so widths are exact.
float FitHalfEmWidth(const std::vector<TextSpan>& line) {
  float w = 0;
  // Takes the spans as one line. A newline would count as a character, which is why the check at
  // the end of the fitting test splits the text first.
  for (const auto& sp : line) w += float(DecodeUtf8(sp.text).size()) * sp.style.size * 0.5f;
  return w;
}

TEST(RichText, FitSpansToWidthShrinksThenCutsByCodePoint) {
  struct Case {
    const char* what;
    std::vector<TextSpan> in;
    // min_scale is the smallest share of the original size that shrinking may reach: 0.7 of 20 is
    // 14. At 1 no shrinking is allowed and the text can only be cut.
    float max_width, min_scale;
    std::vector<TextSpan> want;
  };
  auto st = [](float size, bool bold = false) {
    TextStyle s;
    s.size = size;
    s.bold = bold;
    return s;
  };
  // In the title case the longer line is 14 * 10 = 140 wide. 60 / 140 is below 0.5, so both spans
  // halve. The title is then 50 wide and stays whole, while at 5 per code point the other line has
  // room for 11 and the ellipsis.
  const std::vector<Case> cases = {
      {"fits: untouched", {{"abcd", st(20)}}, 40, 0.7f, {{"abcd", st(20)}}},
      {"a little wide: only shrinks", {{"abcdefghij", st(20)}}, 90, 0.7f, {{"abcdefghij", st(18)}}},
      // At the floor (14) a code point is 7 wide: 5 of them and the ellipsis make 42.
      {"far too wide: floor, then ellipsis", {{"abcdefghijklmnop", st(20)}}, 45, 0.7f, {{"abcde\xE2\x80\xA6", st(14)}}},
      // Hangul is three bytes a code point; the cut never splits one.
      {"korean cut at code points",
       {{"\xEC\xA1\xB0\xEC\x88\x98\xEC\x9D\x98 \xEA\xB2\xA9\xEC\x9E\x90", st(20)}}, 30, 1.f,
       {{"\xEC\xA1\xB0\xEC\x88\x98\xE2\x80\xA6", st(20)}}},
      // The space before the cut is dropped, not kept in front of the ellipsis.
      {"no space before ellipsis", {{"ab cdefgh", st(10)}}, 20, 1.f, {{"ab\xE2\x80\xA6", st(10)}}},
      // Both styles shrink by the same factor; the second line is cut alone.
      {"title and smaller appendix",
       {{"Title\n", st(40, true)}, {"Parallel Shore", st(20)}}, 60, 0.5f,
       {{"Title\n", st(20, true)}, {"Parallel Sh\xE2\x80\xA6", st(10)}}},
      {"short lines beside a long one keep their text",
       {{"ab\nabcdefghij\nc", st(10)}}, 36, 0.8f, {{"ab\nabcdefgh\xE2\x80\xA6\nc", st(8)}}},
  };
  for (const auto& c : cases) {
    const auto got = FitSpansToWidth(c.in, c.max_width, c.min_scale, FitHalfEmWidth);
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.want[i].text) << c.what << " span " << i;
      EXPECT_EQ(got[i].style, c.want[i].style) << c.what << " span " << i;
    }
    // Whatever came out fits, line by line.
    std::vector<TextSpan> line;
    // A line may run over several spans, so pieces gather in `line` until a newline closes it.
    // What follows the last newline is carried into the next span.
    for (const auto& sp : got) {
      std::string rest = sp.text;
      for (size_t nl; (nl = rest.find('\n')) != std::string::npos; rest.erase(0, nl + 1)) {
        line.push_back({rest.substr(0, nl), sp.style});
        EXPECT_LE(FitHalfEmWidth(line), c.max_width) << c.what;
        line.clear();
      }
      if (!rest.empty()) line.push_back({rest, sp.style});
    }
    // The last line has no newline to trigger the check in the loop.
    EXPECT_LE(FitHalfEmWidth(line), c.max_width) << c.what;
  }
}

}  // namespace lx
