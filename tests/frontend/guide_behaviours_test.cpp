/*
 * Checks screen helpers that need no real screen: the paged guide with its slide and daily notice,
 * the scrolling text, the back key and the typed log with its gauge. Time and files come from the
 * tests, as frame steps, plain seconds and a set of existing paths, so each position can be worked
 * out by hand. The back key test follows one press through popups, added layers and finally the
 * screen, since the first of them to claim it decides the outcome.
 */
#include <gtest/gtest.h>

#include <set>

#include "frontend/popups.h"
#include "frontend/scene_guide.h"
#include "frontend/screen_behaviours.h"
#include "test_support.h"

namespace lx::frontend {
namespace {

// The returned check owns its set, so callers can pass a temporary one and the guide can still
// call the check later.
SceneGuide::Exists Have(std::set<std::string> paths) {
  return [paths = std::move(paths)](const std::string& p) { return paths.count(p) > 0; };
}

TEST(SceneGuide, LoadingTable) {
  struct Case {
    const char* name;
    int slots;
    std::set<std::string> files;
    bool extra;
    int listsize;
    int extraindex;
    std::vector<bool> dots;
  };
  const std::string g = "Image/Guide/G/";
  // Pages are looked up from 00 and loading stops at the first number not found; extras, marked
  // X_, fill what is left. In the fifth row, two pages and two of the three extras fill four
  // slots, so extraindex is 2 and the last extra is dropped. When extras are not asked for,
  // extraindex stays 0 even if pages loaded.
  const Case cases[] = {
      {"no page 00", 4, {g + "EN01", g + "X_EN00"}, false, 0, 0, {false, false, false, false}},
      {"no page 00, extras still load", 4, {g + "EN01", g + "X_EN00"}, true, 1, 0, {true, false, false, false}},
      {"stops at the first gap", 4, {g + "EN00", g + "EN01", g + "EN03"}, false, 2, 0, {true, true, false, false}},
      {"pages fill every slot", 3, {g + "EN00", g + "EN01", g + "EN02", g + "EN03"}, false, 3, 0, {true, true, true}},
      {"extras follow in the slots left", 4, {g + "EN00", g + "EN01", g + "X_EN00", g + "X_EN01", g + "X_EN02"}, true, 4,
       2, {true, true, true, true}},
      {"extras not asked for", 4, {g + "EN00", g + "X_EN00"}, false, 1, 0, {true, false, false, false}},
      {"other language only", 2, {g + "JP00"}, false, 0, 0, {false, false}},
  };
  for (const auto& c : cases) {
    SceneGuide guide(c.slots);
    guide.SetGuideSprites("G", "EN", c.extra, Have(c.files));
    EXPECT_EQ(guide.listsize(), c.listsize) << c.name;
    EXPECT_EQ(guide.extraindex(), c.extraindex) << c.name;
    EXPECT_EQ(guide.dots_shown(), c.dots) << c.name;
  }
}

TEST(SceneGuide, NavigationSlideAndTheNotice) {
  const std::string g = "Image/Guide/G/";
  SceneGuide guide(6);
  guide.SetGuideSprites("G", "KR", true, Have({g + "KR00", g + "KR01", g + "X_KR00"}));
  // Two pages and one extra: the count follows the files found, not the six slots.
  ASSERT_EQ(guide.listsize(), 3);
  EXPECT_EQ(guide.GuideSprite().back(), g + "X_KR00");
  ASSERT_TRUE(guide.OpenGuide());
  EXPECT_EQ(guide.animation(), "sceneguide");
  EXPECT_FALSE(guide.nav().prev);
  EXPECT_TRUE(guide.nav().next);
  EXPECT_FALSE(guide.nav().close) << "close shows on the last page only";

  // A move starts a slide, and the buttons stay locked until it ends, so a second move cannot be
  // pressed in the middle.
  ASSERT_TRUE(guide.MoveIndex(1));
  EXPECT_FALSE(guide.nav().interactable);
  EXPECT_FLOAT_EQ(guide.slide().spr_x, 0);      // 1 - 2^0
  EXPECT_FLOAT_EQ(guide.slide().swap_x, 1280);
  guide.StepSlide();
  EXPECT_FLOAT_EQ(guide.slide().spr_x, -640);   // 1 - 2^-1
  EXPECT_FLOAT_EQ(guide.slide().swap_x, 640);
  // One step was taken above and the loop adds 13, which brings the exponent to -14: about 0.08
  // short of -1280, with the slide still active.
  for (int k = 2; k < 15; ++k) guide.StepSlide();
  EXPECT_NEAR(guide.slide().spr_x, -1280 * (1 - std::ldexp(1.0, -14)), 1e-3);
  EXPECT_TRUE(guide.slide().active);
  guide.StepSlide();  // the sixteenth frame puts the page in place
  EXPECT_FALSE(guide.slide().active);
  EXPECT_TRUE(guide.nav().interactable);
  EXPECT_EQ(guide.spritenum(), 1);
  EXPECT_TRUE(guide.nav().prev);

  // Jumps to extraindex, here 2, which is also the last page, so close is offered and next is not.
  EXPECT_TRUE(guide.OpenGuideFromExtra());
  EXPECT_EQ(guide.spritenum(), 2);
  EXPECT_TRUE(guide.nav().close);
  EXPECT_FALSE(guide.nav().next);
  EXPECT_FALSE(guide.MoveIndex(1)) << "no page beyond the last";
  // The refused move still has an effect: it puts the guide back on its first page.
  EXPECT_EQ(guide.spritenum(), 0);
  guide.Close();
  EXPECT_FALSE(guide.is_open());
  EXPECT_EQ(guide.animation(), "sceneguide_cls");

  test::TempPrefs prefs("guide_notice");
  EXPECT_TRUE(ShouldOpenNotice(*prefs, 14));
  // Opening the notice stores both the opened flag and the day, so it is held back for the rest of
  // day 14 and due again on day 15.
  ASSERT_TRUE(guide.OpenUpdateGuide(*prefs, 14));
  EXPECT_EQ(guide.animation(), "updateguide");
  EXPECT_EQ(prefs->GetInt(kNoticeOpenedKey, 0), 1);
  EXPECT_EQ(prefs->GetInt(kNoticeOpenedDayKey, 0), 14);
  EXPECT_FALSE(ShouldOpenNotice(*prefs, 14));
  EXPECT_TRUE(ShouldOpenNotice(*prefs, 15));
  guide.Close();
  EXPECT_EQ(guide.animation(), "updateguide_cls");

  SceneGuide empty(3);
  empty.SetGuideSprites("G", "EN", Have({}));
  EXPECT_FALSE(empty.OpenGuide()) << "a guide without pages never opens";
  EXPECT_FALSE(empty.OpenUpdateGuide(*prefs, 20));
  // The refused opening on day 20 wrote nothing, so the stored day is still 14.
  EXPECT_EQ(prefs->GetInt(kNoticeOpenedDayKey, 0), 14);

  // Every {lang} in the pattern is replaced, not just the first.
  EXPECT_EQ(GuideUrl("https://example.org/{lang}/guide?l={lang}", "JP"), "https://example.org/JP/guide?l=JP");
  EXPECT_EQ(GuidePagePath("SelectMusic", "CN", 3, true), "Image/Guide/SelectMusic/X_CN03");
}

TEST(Marquee, ScrollsPingPongOnlyWhenWiderThanTheView) {
  struct Case {
    float width;
    float travel;
    double duration;
  };
  // The view is 560 wide, so 760 travels 200. The time is travel / 100 with a floor of 2 s: 600
  // takes 6 s, but 140 takes 2 s rather than 1.4 s.
  const Case cases[] = {{500, 0, 0}, {560, 0, 0}, {760, 200, 2}, {1160, 600, 6}, {700, 140, 2}};
  for (const auto& c : cases) {
    const MarqueeTiming m = MarqueeFor(c.width);
    EXPECT_FLOAT_EQ(m.travel, c.travel) << c.width;
    EXPECT_DOUBLE_EQ(m.duration, c.duration) << c.width;
  }
  // 760: still for 1 s, halfway after 1 s more, at the end after 2 s, resting 0.4 s, back.
  EXPECT_FLOAT_EQ(MarqueeOffset(760, 0.5), 0);
  EXPECT_FLOAT_EQ(MarqueeOffset(760, 2.0), -100);
  EXPECT_FLOAT_EQ(MarqueeOffset(760, 3.2), -200);
  EXPECT_FLOAT_EQ(MarqueeOffset(760, 4.4), -100);
  EXPECT_FLOAT_EQ(MarqueeOffset(760, 5.6), 0);
  // The trip back ends at 5.4 s and rests until 5.8 s. The next round then sets off without the
  // opening 1 s wait, so it is halfway at 6.8 s.
  EXPECT_NEAR(MarqueeOffset(760, 5.8 + 1.0), -100, 1e-3) << "and again";
  EXPECT_NEAR(MarqueeOffset(1160, 1 + 3), -300, 1e-3);
  EXPECT_FLOAT_EQ(MarqueeOffset(400, 10), 0);
}

TEST(BackKey, AnsweredOncePerScreenAndBoxesCancelFirst) {
  BackKeyRouter r;
  EXPECT_EQ(r.Press(nullptr), BackKeyRouter::Outcome::ScreenBack);
  r.Answered();  // the screen began to leave
  EXPECT_EQ(r.Press(nullptr), BackKeyRouter::Outcome::Ignored) << "a second press fires nothing";

  PopupStack popups(nullptr, nullptr);
  int cancelled = 0;
  BackKeyRouter s;
  // Cancelling through the back key runs the box's second callback and also closes the box.
  popups.SetPopup(PopupCases::recommendedUpdate, [] {}, [&] { ++cancelled; });  // "Later" runs and closes
  EXPECT_EQ(s.Press(&popups), BackKeyRouter::Outcome::Cancelled);
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(popups.AnyOpen());
  popups.SetPopup(PopupCases::unlockTargetDiffConfirm);  // "No" closes
  EXPECT_EQ(s.Press(&popups), BackKeyRouter::Outcome::Cancelled);
  EXPECT_FALSE(popups.AnyOpen());
  // No cancel button: the box keeps the key, the screen does not go back under it.
  auto id = popups.SetPopup(PopupCases::requiredUpdate);
  EXPECT_EQ(s.Press(&popups), BackKeyRouter::Outcome::HeldByBox);
  EXPECT_TRUE(popups.AnyOpen());
  // Closed by hand, since the back key cannot dismiss it and it would go on holding the key.
  popups.Close(*id);
  popups.SetPopup(PopupCases::lackCurrency);
  EXPECT_EQ(s.Press(&popups), BackKeyRouter::Outcome::HeldByBox);
  popups.Close(popups.Top()->id);

  // A layer (an open guide) takes the key without using up the screen's answer.
  bool guide_open = true;
  // Returns true only while the guide is open, and closes it in doing so; the next press falls
  // through to the screen.
  s.AddLayer([&] {
    if (!guide_open) return false;
    guide_open = false;
    return true;
  });
  EXPECT_EQ(s.Press(&popups), BackKeyRouter::Outcome::TakenByLayer);
  EXPECT_FALSE(s.answered());
  EXPECT_EQ(s.Press(&popups), BackKeyRouter::Outcome::ScreenBack);
  // Cancelled, held and layer-taken presses had left the router unanswered; this call is what
  // makes later presses count as ignored.
  s.Answered();
  EXPECT_EQ(s.Press(&popups), BackKeyRouter::Outcome::Ignored);
}

TEST(ObservationReady, TypesEveryLineAndTheGaugeTrailsInJerks) {
  ObservationSettings s;
  s.logMessage = "Ab\nCd";
  ObservationReady o(s, 7);
  // The line break is not counted. The first character shows from the start, so the gauge target
  // begins at a quarter of 1248, that is 312.
  EXPECT_EQ(o.totalChars(), 4);
  EXPECT_EQ(o.logText(), "A_");
  EXPECT_FLOAT_EQ(o.gaugeTarget(), 1248 * 0.25f);
  std::vector<std::string> texts{o.logText()};
  std::vector<float> widths;
  float last_width = 0;
  bool moved_back = false;
  // The limit of 600 frames, 10 s at 60 per second, makes a stalled animation fail the checks
  // below instead of looping forever.
  for (int frame = 0; frame < 600 && !(o.typing_done() && o.gauge_done()); ++frame) {
    o.Step(1.0 / 60);
    if (texts.back() != o.logText()) texts.push_back(o.logText());
    // The small tolerance allows for rounding only.
    EXPECT_LE(o.gaugeCurrent(), o.gaugeTarget() + 1e-3) << "the gauge never runs ahead of the typing";
    moved_back = moved_back || o.gauge_width() < last_width;
    last_width = o.gauge_width();
    widths.push_back(o.gauge_width());
  }
  // The cursor mark follows the text while a line is being typed and goes away when that line is
  // complete, before the next one starts.
  EXPECT_EQ(texts, (std::vector<std::string>{"A_", "Ab_", "Ab", "Ab\nC_", "Ab\nCd_", "Ab\nCd"}));
  EXPECT_TRUE(o.typing_done());
  EXPECT_TRUE(o.gauge_done());
  EXPECT_FLOAT_EQ(o.gauge_width(), 1248);
  EXPECT_FALSE(moved_back);
  // Jerks: some frames the gauge stands still while it pauses between steps.
  int still = 0;
  // Frames at the full 1248 are left out, because a finished gauge stands still anyway.
  for (size_t i = 1; i < widths.size(); ++i) still += widths[i] == widths[i - 1] && widths[i] < 1248;
  EXPECT_GT(still, 0);
}

}  // namespace
}  // namespace lx::frontend
