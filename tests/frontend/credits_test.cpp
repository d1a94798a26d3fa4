#include <gtest/gtest.h>

#include "frontend/credits.h"

namespace lx::frontend {
namespace {

// Binary-exact frame times so that durations add up without rounding.
constexpr int kRollFps = 64;
constexpr double kRollDt = 1.0 / kRollFps;

CreditsTexts Pages(std::initializer_list<float> durations) {
  CreditsTexts t;
  int n = 0;
  for (float d : durations) t.creditsTexts.push_back({"page " + std::to_string(n++), d});
  return t;
}

// Steps until the roll has finished; the number of the step that finished it.
int RunToEnd(CreditsRoll& roll, int toggle_after = -1, int limit = 100000) {
  for (int step = 1; step <= limit; ++step) {
    roll.Step(kRollDt, kRollDt);
    if (step == toggle_after) roll.OnClickFastFlow();
    if (roll.finished()) return step;
  }
  return -1;
}

TEST(CreditsRoll, FrameEstimateTable) {
  struct Case {
    CreditsTexts list;
    int fps;
    int64_t frames;
  };
  const Case cases[] = {
      {Pages({}), 60, 128},
      {Pages({0}), 60, 192},
      {Pages({1.0f, 0.5f}), 64, 128 + 64 + 64 + 64 + 32},
      {Pages({2.5f}), 60, 128 + 64 + 150},
      {Pages({0.99f}), 60, 128 + 64 + 59},  // the integer part of the frames
  };
  for (const auto& c : cases) EXPECT_EQ(CreditsFrameEstimate(c.list, c.fps), c.frames);
}

TEST(CreditsRoll, NormalSpeedEndsWithTheBackgroundAndFadesFully) {
  CreditsRoll roll(Pages({1.0f, 0.5f}), kRollFps);
  ASSERT_EQ(roll.frame_estimate(), 352);
  roll.Step(kRollDt, kRollDt);
  EXPECT_FLOAT_EQ(roll.background_y(), 1.0f) << "starts at its top edge";
  EXPECT_FLOAT_EQ(roll.music_volume(), 1.0f / 64);
  EXPECT_EQ(roll.page(), -1);
  for (int k = 2; k <= 65; ++k) roll.Step(kRollDt, kRollDt);
  EXPECT_FLOAT_EQ(roll.music_volume(), 1.0f);
  EXPECT_EQ(roll.page(), 0);
  EXPECT_EQ(roll.text(), "page 0");
  EXPECT_FLOAT_EQ(roll.text_alpha(), 1.0f / 32);
  // The last step of the glide is the last frame of the roll; the move to the settings
  // comes the frame after.
  const int end = RunToEnd(roll) + 65;
  EXPECT_EQ(end, 353);
  EXPECT_LT(roll.background_y(), 0.001f);
  EXPECT_FLOAT_EQ(roll.music_volume(), 0.0f);
  EXPECT_FLOAT_EQ(roll.text_alpha(), 0.0f);
}

TEST(CreditsRoll, FastToggledMidPageShortensTheRestAndTheGlideKeepsUp) {
  // 64 + 32 frames of fades, then 32 of the first page's 64 hold frames at normal speed.
  CreditsRoll roll(Pages({1.0f, 0.5f}), kRollFps);
  EXPECT_EQ(RunToEnd(roll, 128), 157);
  EXPECT_EQ(roll.coeff(), 8);
  EXPECT_EQ(roll.fast_sprite(), 1);
  EXPECT_LT(roll.background_y(), 0.02f);
  EXPECT_FLOAT_EQ(roll.music_volume(), 0.0f) << "a fast fade still ends silent";

  // Toggled back on the next frame it is locked; once the lock has passed it returns to normal.
  CreditsRoll back(Pages({10.0f}), kRollFps);
  for (int k = 0; k < 100; ++k) back.Step(kRollDt, kRollDt);
  back.OnClickFastFlow();
  EXPECT_FALSE(back.fast_button_interactable());
  back.Step(kRollDt, kRollDt);
  back.OnClickFastFlow();
  EXPECT_EQ(back.coeff(), 8) << "a double tap toggles once";
  for (int k = 0; k < 26; ++k) back.Step(kRollDt, kRollDt);  // 26/64 s > 0.4 s
  EXPECT_TRUE(back.fast_button_interactable());
  back.OnClickFastFlow();
  EXPECT_EQ(back.coeff(), 1);
  EXPECT_EQ(back.fast_sprite(), 0);
}

TEST(CreditsRoll, EmptyListsAndZeroDurationsEndCleanly) {
  CreditsRoll empty(Pages({}), kRollFps);
  EXPECT_EQ(RunToEnd(empty), 129) << "64 frames in, 64 out";
  EXPECT_EQ(empty.page(), -1);

  CreditsRoll zero(Pages({0}), kRollFps);
  for (int k = 0; k < 64 + 32; ++k) zero.Step(kRollDt, kRollDt);
  EXPECT_FLOAT_EQ(zero.text_alpha(), 1.0f);
  zero.Step(kRollDt, kRollDt);
  EXPECT_FLOAT_EQ(zero.text_alpha(), 31.0f / 32) << "faded out at once";
  EXPECT_EQ(RunToEnd(zero) + 97, 193);

  // A rate of 0 still gives a glide of at least the fades.
  CreditsRoll no_rate(Pages({3.0f}), 0);
  EXPECT_EQ(no_rate.frame_estimate(), 192);
  EXPECT_GT(RunToEnd(no_rate), 0);
}

TEST(CreditsRoll, ResourceReading) {
  auto list = ParseCreditsTexts(R"({"creditsTexts":[{"txt":"<size=60>Lumavex</size>","duration":2.5},)"
                                R"({"txt":"x","duration":-4},{"txt":"y","duration":"long"}]})");
  ASSERT_EQ(list.creditsTexts.size(), 3u);
  EXPECT_EQ(list.creditsTexts[0].txt, "<size=60>Lumavex</size>");
  EXPECT_FLOAT_EQ(list.creditsTexts[0].duration, 2.5f);
  EXPECT_FLOAT_EQ(list.creditsTexts[1].duration, 0.0f);
  EXPECT_FLOAT_EQ(list.creditsTexts[2].duration, 0.0f);
  EXPECT_TRUE(ParseCreditsTexts("not json").creditsTexts.empty());
}

}  // namespace
}  // namespace lx::frontend
