#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/eng/drawables.h"
#include "platform/sdl/sdl_fonts.h"

namespace lx {
namespace {

class TextTest : public test::HeadlessTest {};

// Every language the game ships must render without missing glyphs.
TEST_F(TextTest, FallbackChainCoversAllTenLanguages) {
  auto* fonts = dynamic_cast<SdlFonts*>(app.Fonts());
  ASSERT_NE(fonts, nullptr);
  ASSERT_TRUE(fonts->Ok()) << "fonts-dejavu-core and fonts-noto-cjk must be installed";
  const char* samples[] = {
      "Ready to play",          "플레이 준비 완료", "プレイの準備ができました", "准备开始演奏", "準備開始演奏",
      "Prêt à jouer, élève ?", "Pronto para começar", "Готов к игре", "¿Listo para jugar?", "Sẵn sàng chơi nhạc",
  };
  for (const char* s : samples)
    for (char32_t cp : DecodeUtf8(s))
      if (cp != 0x20) {
        EXPECT_TRUE(fonts->HasGlyph(cp)) << s << " U+" << std::hex << uint32_t(cp);
      }
}

TEST_F(TextTest, MeasuringIsStableAndAdditive) {
  auto& s = Open("T");
  auto& a = s.Ui().Add<Label>("A", "Lumavex 한국어 日本語");
  a.SetFontSize(40);
  const float w1 = a.PreferredWidth();
  const float w2 = a.PreferredWidth();
  EXPECT_GT(w1, 100.f);
  EXPECT_EQ(w1, w2);
  host.Step(app);
  EXPECT_EQ(a.PreferredWidth(), w1);  // drawing does not change it

  // Tags take no room (a span break only loses the kerning across it); bold text is at
  // least as wide as regular text.
  auto& tagged = s.Ui().Add<Label>("B", "<color=#FF0000>Lumavex</color> 한국어 日本語");
  tagged.SetFontSize(40);
  EXPECT_NEAR(tagged.PreferredWidth(), w1, w1 * 0.01f);
  auto& bold = s.Ui().Add<Label>("C", "<b>Lumavex 한국어 日本語</b>");
  bold.SetFontSize(40);
  EXPECT_GE(bold.PreferredWidth(), w1);
  // Plain mode shows the tags, so it is wider.
  auto& plain = s.Ui().Add<Label>("D", "<color=#FF0000>Lumavex</color> 한국어 日本語");
  plain.SetFontSize(40);
  plain.SetPlain(true);
  EXPECT_GT(plain.PreferredWidth(), w1);
  // Two lines: as wide as the wider one.
  auto& two = s.Ui().Add<Label>("E", "Lumavex 한국어 日本語\nab");
  two.SetFontSize(40);
  const auto m = two.Measure();
  EXPECT_EQ(m.width, w1);
  EXPECT_EQ(m.lines, 2);
}

TEST_F(TextTest, UnchangedLabelsAreNeverRenderedAgain) {
  auto& s = Open("T");
  auto& l = s.Ui().Add<Label>("A", "score 1000");
  host.RunFrames(app, 5);
  EXPECT_EQ(l.RenderCount(), 1);
  l.SetText("score 1000");  // same text: nothing to do
  host.RunFrames(app, 2);
  EXPECT_EQ(l.RenderCount(), 1);
  l.SetText("score 1001");
  host.RunFrames(app, 2);
  EXPECT_EQ(l.RenderCount(), 2);
  l.color = Color::Rgb8(255, 0, 0);  // tint is applied when drawing, not baked in
  host.RunFrames(app, 2);
  EXPECT_EQ(l.RenderCount(), 2);
}

TEST_F(TextTest, TextIsDrawnWithItsColourAndShadow) {
  auto& s = Open("T", [](test::LambdaScene& sc) { sc.clear_color = Color::Black(); });
  auto& l = s.Ui().Add<Label>("A", "<color=#FF0000>████</color>");
  l.SetFontSize(80);
  l.SetShadow(Color(0, 0, 1, 1), {8, -8});
  host.Step(app);
  auto frame = host.Frame();
  ASSERT_TRUE(frame);
  int red = 0, blue = 0;
  for (int y = 0; y < frame->height; ++y)
    for (int x = 0; x < frame->width; ++x) {
      const uint8_t* p = frame->Pixel(x, y);
      if (p[0] > 200 && p[1] < 50 && p[2] < 50) ++red;
      if (p[2] > 200 && p[0] < 50 && p[1] < 50) ++blue;
    }
  EXPECT_GT(red, 1000);
  EXPECT_GT(blue, 100);  // the shadow shows below and to the right
}

}  // namespace
}  // namespace lx

namespace lx {
namespace {

class WrapTest : public test::HeadlessTest {};

TEST_F(WrapTest, LongTextBreaksToStayWithinTheWidth) {
  auto& s = Open("W");
  struct Case {
    const char* text;
    int min_lines;
  };
  const Case cases[] = {
      {"The quick brown fox jumps over the lazy dog again and again", 3},
      {"プレイの準備ができましたプレイの準備ができました", 2},   // no spaces at all
      {"Supercalifragilisticexpialidociousness", 2},              // one word longer than the line
      {"짧은 줄\n다음 줄에 이어지는 긴 문장입니다 다음 줄에 이어지는 긴 문장입니다", 3},
  };
  for (const auto& c : cases) {
    auto& l = s.Ui().Add<Label>("L", c.text);
    l.SetFontSize(36);
    const float unwrapped = l.PreferredWidth();
    l.SetWrapWidth(300);
    const TextMetrics m = l.Measure();
    EXPECT_GE(m.lines, c.min_lines) << c.text;
    EXPECT_LE(m.width, 300.f + 1.f) << c.text;
    EXPECT_LT(m.width, unwrapped) << c.text;
    l.SetWrapWidth(0);
    EXPECT_EQ(l.PreferredWidth(), unwrapped) << c.text;
  }
  // A full stop that would open a line takes the character before it along.
  auto& four = s.Ui().Add<Label>("F", "ああああ");
  four.SetFontSize(36);
  const float w4 = four.PreferredWidth();
  auto& stop = s.Ui().Add<Label>("P", "ああああ。");
  stop.SetFontSize(36);
  stop.SetWrapWidth(w4 + 1);
  const TextMetrics ms = stop.Measure();
  EXPECT_EQ(ms.lines, 2);
  EXPECT_LT(ms.width, w4 - 1) << "the first line keeps three characters";
  // A short text is left alone.
  auto& short_label = s.Ui().Add<Label>("S", "Ready");
  short_label.SetWrapWidth(300);
  EXPECT_EQ(short_label.Measure().lines, 1);
}

}  // namespace
}  // namespace lx

namespace lx {
namespace {

// The fonts come from fontconfig, as the desktop has them, not from walking font folders.
TEST(FontChain, FontconfigFindsTheLatinThenTheCjkFaces) {
  const auto chain = FindSystemFontChain();
  ASSERT_EQ(chain.size(), 2u) << "DejaVu and Noto CJK are in scripts/deps.sh";
  EXPECT_EQ(chain[0].regular.filename(), "DejaVuSans.ttf");
  EXPECT_EQ(chain[0].bold.filename(), "DejaVuSans-Bold.ttf");
  EXPECT_FALSE(chain[0].cjk);
  EXPECT_EQ(chain[1].regular.extension(), ".ttc");
  EXPECT_TRUE(chain[1].cjk);
  EXPECT_NE(chain[1].regular, chain[1].bold);
  for (const auto& f : chain) EXPECT_TRUE(std::filesystem::is_regular_file(f.regular)) << f.regular;
}

}  // namespace
}  // namespace lx
