#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/number_format.h"
#include "frontend/text_util.h"

namespace lx::frontend {
namespace {

TEST(TextUtil, CodePointsNotBytes) {
  EXPECT_EQ(CodePointCount("abc"), 3u);
  EXPECT_EQ(CodePointCount("한글"), 2u);            // 6 bytes
  EXPECT_EQ(CodePointCount("Tiếng Việt"), 10u);
  EXPECT_EQ(CodePointCount("🎵x"), 2u);
  EXPECT_EQ(CodePointSubstr("가나다라", 1, 2), "나다");
  EXPECT_EQ(CodePointSubstr("ab", 5, 1), "");
  // Bad bytes count one each and never swallow the next character.
  EXPECT_EQ(CodePointCount("\xFF" "a\xC3"), 3u);
  EXPECT_EQ(DecodeUtf8("\xC0\xAF"), (std::u32string{U'\uFFFD', U'\uFFFD'}));  // overlong "/"
}

TEST(TextUtil, FoldedOrderIsFixedAndTotal) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"apple", "Banana", -1},  // case does not decide before letters do
      {"Apple", "apple", -1},   // equal when folded: plain code points break the tie
      {"apple", "apple", 0},
      {"Zeta", "éclair", -1},   // no locale: é (U+00E9) sorts after z
      {"Élan", "élan", -1},
      {"ПРИВЕТ", "привет", -1},
      {"Ábc", "ábd", -1},       // folded text decides first
      {"ab", "abc", -1},
      {"Ｂ", "ａ", 1},          // fullwidth letters fold as well
      {"Ơ", "ơ", -1},
  };
  for (const auto& c : cases) {
    const int r = CompareTextFolded(c.a, c.b);
    const int s = (r > 0) - (r < 0);
    EXPECT_EQ(s, c.sign) << c.a << " vs " << c.b;
    const int back = CompareTextFolded(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
  }
  EXPECT_EQ(FoldCase(U'Ệ'), U'ệ');
  EXPECT_EQ(FoldCase(U'Ω'), U'ω');
  EXPECT_EQ(FoldCase(U'あ'), U'あ');
}

TEST(TextUtil, TrimAndBlank) {
  EXPECT_EQ(TrimWhitespace("  a b \t\n"), "a b");
  EXPECT_EQ(TrimWhitespace("\xE3\x80\x80name\xC2\xA0"), "name");  // ideographic space, no-break space
  EXPECT_TRUE(IsBlank(" \t\xE3\x80\x80"));
  EXPECT_FALSE(IsBlank(" x "));
  EXPECT_TRUE(IsBlank(""));
}

TEST(TextUtil, PlayerNames) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"  Researcher #042  ", "Researcher #042"},
      {"a\nb\tc", "abc"},
      {"\xE2\x80\xAE" "evil", "evil"},                       // direction override dropped
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRST"},  // 20 code points
      {"가나다라마바사아자차카타파하가나다라마바사", "가나다라마바사아자차카타파하가나다라마바"},
      {"abcdefghijklmnopqrs tuv", "abcdefghijklmnopqrs"},  // cut, then trimmed again
      {"<size=200>x</size>", "<size=200>x</size>"},        // kept as typed; escaping is for markup
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizePlayerName(c.in), c.out) << c.in;
  EXPECT_EQ(CodePointCount(SanitizePlayerName(std::string(100, 'x'))), kMaxPlayerNameLength);
}

TEST(TextUtil, MarkupEscapingAndTitles) {
  EXPECT_EQ(EscapeMarkup("<b>R&D</b>"), "<\u2060b>R&D<\u2060/b>");
  EXPECT_EQ(TitleWithAppendix("Lumen Drift", ""), "Lumen Drift");
  EXPECT_EQ(TitleWithAppendix("Lumen Drift", "Remix"), "Lumen Drift <size=36>Remix</size>");
  // 16 characters in the title puts the appendix on its own line; 15 does not.
  EXPECT_EQ(TitleWithAppendix("ABCDEFGHIJKLMNOP", "x"), "ABCDEFGHIJKLMNOP\n<size=36>x</size>");
  EXPECT_EQ(TitleWithAppendix("ABCDEFGHIJKLMNO", "x"), "ABCDEFGHIJKLMNO <size=36>x</size>");
  // Characters, not bytes: 15 Korean syllables are 45 bytes and still short.
  EXPECT_EQ(TitleWithAppendix("가나다라마바사아자차카타파하가", "x"),
            "가나다라마바사아자차카타파하가 <size=36>x</size>");
  EXPECT_EQ(TitleWithAppendix("a<b", "c<i>"), "a<\u2060b <size=36>c<\u2060i></size>");
}

TEST(NumberFormat, CommaAndMaxMinus) {
  struct Case {
    int64_t v;
    const char* comma;
    const char* maxminus;
  };
  const Case cases[] = {
      {0, "0", "MAX"},           {7, "7", "MAX-7"},          {999, "999", "MAX-999"},
      {1000, "1,000", "MAX-1,000"}, {1234, "1,234", "MAX-1,234"}, {1000000, "1,000,000", "MAX-1,000,000"},
      {-1, "", "MAX-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToCommaString(c.v), c.comma) << c.v;
    EXPECT_EQ(ToMaxMinusFormattedCommaString(c.v), c.maxminus) << c.v;
  }
}

TEST(NumberFormat, Rating) {
  EXPECT_EQ(GetRatingString(12345), "12<size=28>.345</size>");
  EXPECT_EQ(GetRatingString(7), "0<size=28>.007</size>");
  EXPECT_EQ(GetRatingString(0), "0<size=28>.000</size>");
  EXPECT_EQ(GetRatingString(-5), "0<size=28>.000</size>");
  EXPECT_EQ(FormatRating(1000), "1<size=28>.000</size>");
}

}  // namespace
}  // namespace lx::frontend
