#include <gtest/gtest.h>

#if LX_HAVE_ENG
#include "catalogue/text_table.h"
#include "frontend/text_util.h"
#include "platform/eng/rich_text.h"

namespace lx::frontend {
namespace {

std::string Visible(const std::vector<TextSpan>& spans) {
  std::string out;
  for (const auto& s : spans) out += s.text;
  // The joiner takes no space; drop it to compare what the player reads.
  std::string plain;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out.compare(i, 3, "\u2060") == 0) {
      i += 2;
      continue;
    }
    plain.push_back(out[i]);
  }
  return plain;
}

TEST(MarkupWithEngine, OutsideTextNeverBecomesTags) {
  const TextStyle base;
  for (const char* name : {"<b>bold</b>", "<size=200>HUGE", "</color>", "<color=#FF0000>red", "a<i>b", "<<>>",
                           "plain"}) {
    const std::string line = FillPlaceholders("<color=#FFFF00>{username}</color> joined",
                                              {{"{username}", EscapeMarkup(name)}});
    const auto spans = ParseRichText(line, base);
    EXPECT_EQ(Visible(spans), std::string(name) + " joined") << name;
    // The name stays inside the template's colour; nothing it holds changes a style.
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.front().style.size, base.size) << name;
    EXPECT_FALSE(spans.front().style.bold) << name;
  }
  // Titles keep the appendix tag working while their own text stays literal.
  TextStyle small;
  small.size = 20;
  const auto title = ParseRichText(TitleWithAppendix("A<b>", "x"), small);
  ASSERT_EQ(title.size(), 2u);
  EXPECT_EQ(Visible({title[0]}), "A<b> ");
  EXPECT_EQ(title[1].style.size, 36.0f);
}

}  // namespace
}  // namespace lx::frontend
#endif
