#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <random>

#include "gameplay/score_keeper.h"
#include "platform/eng/layout_check.h"
#include "play_launch.h"
#include "test_support.h"

namespace lx {
namespace {

using test::PlayHarness;

class PlayScene : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UseFreshDataDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    dir_ = test::TempDir("music");
    test::WriteSilentWav(dir_ / "silence20.wav", 20.0);
    std::ofstream(dir_ / "broken.ogg", std::ios::binary) << std::string(300, 'Z');
  }
  void TearDown() override { Lx_PlayOp::autoplay_override.reset(); }
  std::vector<std::filesystem::path> Roots() const { return {dir_, test::Charts()}; }
  std::filesystem::path dir_;
};

std::string RunTool(const std::string& chart) {
  const std::string cmd = std::string(LX_CHART_TOOL) + " play '" + chart + "' --auto";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

TEST_F(PlayScene, AutoPlayEndsWithTheSameRecordAsTheChartTool) {
  for (const char* name : {"basic_taps.txt", "slides.txt", "gravity.txt", "tempo_stop_scroll.txt", "four_key.txt"}) {
    const std::string chart = test::Charts() + "/" + name;
    const std::string want = RunTool(chart);
    ASSERT_FALSE(want.empty()) << name;
    const std::string music = (dir_ / "silence20.wav").string();
    std::vector<std::string> args = {"lumavex", "--headless", "--size", "96x54", "--play", chart, "--music", music, "--auto"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    GameArgs parsed;
    ASSERT_FALSE(ParseGameArgs(static_cast<int>(argv.size()), argv.data(), parsed));
    ASSERT_TRUE(parsed.IsPlayLaunch());
    ::testing::internal::CaptureStdout();
    const int rc = RunPlayLaunch(parsed);
    const std::string got = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << name;
    EXPECT_EQ(got, want) << name;
    EXPECT_NE(got.find("\"clear_state\":5"), std::string::npos) << name << ": " << got;
  }
}

// Auto-play hands its outcome back marked, so that nothing records it; perfect touches make
// the same perfect play unmarked.
TEST_F(PlayScene, AutoPlayIsHandedBackAsAutoPlayedAndPerfectTouchesAreNot) {
  for (const bool autoplay : {true, false}) {
    SCOPED_TRACE(autoplay ? "auto-play" : "perfect touches");
    Lx_PlayOp::perfect_fingers = !autoplay;
    PlayHarness h;
    h.Start(Roots(), "basic_taps", "silence20", autoplay);
    h.RunWhile([&] { return !h.outcome; }, 60);
    Lx_PlayOp::perfect_fingers = false;
    ASSERT_TRUE(h.outcome);
    EXPECT_EQ(h.outcome->clear_state, 5);
    EXPECT_EQ(h.outcome->auto_played, autoplay);
  }
}

TEST_F(PlayScene, ALevelThatDoesNotLoadSaysSoAndLeadsBack) {
  struct Case {
    const char* chart;
    const char* music;
    const char* says;
  };
  const Case cases[] = {
      {"no_such_chart", "silence20", "The chart could not be loaded."},
      {"bad/no_bpm", "silence20", "The chart could not be read."},
      {"basic_taps", "no_such_music", "The music could not be loaded."},
      // A file that is there but broken: what is wrong with it.
      {"basic_taps", "broken", "broken.ogg is not a sound file the game reads"},
  };
  for (const Case& c : cases) {
    PlayHarness h;
    h.Start(Roots(), c.chart, c.music, true);
    h.RunUntilStage(Lx_PlayOp::Stage::LoadFailed, 5);
    Lx_PlayOp* op = h.Op();
    ASSERT_TRUE(op) << c.chart;
    ASSERT_EQ(op->stage(), Lx_PlayOp::Stage::LoadFailed) << c.chart;
    EXPECT_NE(op->load_error().find(c.says), std::string::npos) << op->load_error();
    Node* panel = op->Ui().Find("LoadError");
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->Active());
    auto* msg = op->Ui().FindAs<Label>("LoadError/Message");
    ASSERT_TRUE(msg);
    EXPECT_NE(msg->Text().find(c.says), std::string::npos);
    // The way back: the panel's button (Escape does the same).
    auto* back = op->Ui().FindAs<Button>("LoadError/Back");
    ASSERT_TRUE(back);
    back->on_click();
    h.host.Step(h.app);
    EXPECT_EQ(h.app.scenes().ActiveName(), "Quit") << c.chart;
  }
}

TEST_F(PlayScene, ThePauseButtonIsIgnoredDuringTheResumeCountdown) {
  PlayHarness h;
  h.Start(Roots(), "basic_taps", "silence20", true);
  h.RunUntilStage(Lx_PlayOp::Stage::Playing);
  Lx_PlayOp* op = h.Op();
  ASSERT_EQ(op->stage(), Lx_PlayOp::Stage::Playing);
  h.host.RunFrames(h.app, 30);
  op->OnClickPause();
  h.host.Step(h.app);
  EXPECT_TRUE(op->pause().paused);
  EXPECT_FALSE(op->audio_started());
  EXPECT_FALSE(op->music()->IsPlaying());
  const float frozen = op->cur_music_runtime();
  h.host.RunFrames(h.app, 30);
  EXPECT_EQ(op->cur_music_runtime(), frozen) << "the clock stands while paused";

  op->OnClickResume();
  EXPECT_TRUE(op->pause().countdowning);
  h.host.RunFrames(h.app, 60);
  op->OnClickPause();  // during the countdown
  h.host.Press(h.host.Now(), Key::Escape);
  h.host.RunFrames(h.app, 5);
  EXPECT_FALSE(op->pause().paused);
  EXPECT_FALSE(op->Ui().Find("PauseWindow")->Active());
  h.host.RunFrames(h.app, 130);  // the countdown runs out
  EXPECT_FALSE(op->pause().countdowning);
  EXPECT_TRUE(op->audio_started());
  EXPECT_TRUE(op->music()->IsPlaying());
  EXPECT_FALSE(op->Ui().Find("PauseWindow")->Active());
  EXPECT_GT(op->cur_music_runtime(), frozen);
}

TEST_F(PlayScene, GoingToTheBackgroundPausesButNotDuringTheCountdown) {
  PlayHarness h;
  h.Start(Roots(), "basic_taps", "silence20", true);
  h.RunUntilStage(Lx_PlayOp::Stage::Playing);
  Lx_PlayOp* op = h.Op();
  h.host.At(h.host.Now() + 0.1, [](Input& in) { in.FocusChanged(false); });
  h.host.At(h.host.Now() + 0.2, [](Input& in) { in.FocusChanged(true); });
  h.host.RunFrames(h.app, 20);
  EXPECT_TRUE(op->pause().paused);
  EXPECT_TRUE(op->Ui().Find("PauseWindow")->Active());
  op->OnClickResume();
  ASSERT_TRUE(op->pause().countdowning);
  h.host.At(h.host.Now() + 0.1, [](Input& in) { in.FocusChanged(false); });
  h.host.RunFrames(h.app, 20);
  EXPECT_FALSE(op->pause().paused);
  EXPECT_TRUE(op->pause().countdowning);
}

// Runs frames until the play clock is within half a frame of `t`.
void RunToClock(PlayHarness& h, float t) {
  h.RunWhile([&] { return h.Op() && h.Op()->cur_music_runtime() < t - 0.5f / 60; }, 30);
}

float NoteClock(const Lx_PlayOp& op, int i) {
  return op.core()->timeline().bit_arr_music_runtime[op.core()->notes().n_all[i].bit];
}

TEST_F(PlayScene, AResizedWindowPausesAndTapsStillFindTheirLanes) {
  PlayHarness h(HeadlessOptions{.width = 320, .height = 180});
  h.Start(Roots(), "basic_taps", "silence20", false);
  h.RunUntilStage(Lx_PlayOp::Stage::Playing);
  Lx_PlayOp* op = h.Op();
  ASSERT_EQ(op->stage(), Lx_PlayOp::Stage::Playing);
  h.host.Resize(240, 180);  // narrower, same height: the lanes move 40 px to the left
  h.host.RunFrames(h.app, 2);
  EXPECT_TRUE(op->pause().paused);
  EXPECT_TRUE(op->Ui().Find("PauseWindow")->Active());
  op->OnClickResume();
  h.host.RunFrames(h.app, 200);  // the countdown
  ASSERT_TRUE(op->audio_started());

  // The next four single taps, each tapped on time at its lane as the resized window shows it.
  const auto& notes = op->core()->notes().n_all;
  int tapped = 0;
  for (int i = 0; i < static_cast<int>(notes.size()) && tapped < 4; ++i) {
    if (notes[i].n_lane < 0 || notes[i].slide_order > 0 || NoteClock(*op, i) < op->cur_music_runtime() + 0.3f) continue;
    if (i + 1 < static_cast<int>(notes.size()) && notes[i + 1].bit == notes[i].bit) continue;  // chords need two fingers
    RunToClock(h, NoteClock(*op, i));
    const float x = op->core()->NoteTouchX(i) - 40;
    h.host.Tap(h.host.Now(), {x, 45}, 0.03);
    h.host.Step(h.app);
    ++tapped;
  }
  ASSERT_EQ(tapped, 4);
  h.host.RunFrames(h.app, 10);
  const GameRecordDetail d = op->core()->Detail();
  EXPECT_EQ(d.GetAllPerfects() + d.acc_great, 4) << "perfect " << d.GetAllPerfects() << ", miss " << d.acc_miss;
}

TEST_F(PlayScene, AWindowNarrowerThanWideScreenStillShowsEveryLane) {
  // The share of the screen's width the lanes take at the hit line.
  auto share = [&](int w, int h) {
    PlayHarness ph(HeadlessOptions{.width = w, .height = h});
    ph.Start(Roots(), "basic_taps", "silence20", true);
    ph.RunUntilStage(Lx_PlayOp::Stage::LeadIn);
    Lx_PlayOp* op = ph.Op();
    if (!op || !op->core()) return -1.f;
    const auto& e = op->core()->edge_x_pos();
    EXPECT_GE(e[0], 0.f) << w << "x" << h;
    EXPECT_LE(e[5], static_cast<float>(w)) << w << "x" << h;
    return (e[5] - e[0]) / static_cast<float>(w);
  };
  const float wide = share(320, 180);
  ASSERT_GT(wide, 0.5f);
  ASSERT_LT(wide, 1.0f);
  EXPECT_LT(share(420, 180), wide) << "a wider screen has room to spare";
  for (const auto& [w, h] : {std::pair{320, 240}, std::pair{240, 240}, std::pair{180, 320}})
    EXPECT_NEAR(share(w, h), wide, 0.01f) << w << "x" << h << " shows the stage as wide as 16:9 does";
}

TEST_F(PlayScene, GravityChartsGetASurfaceAndKeepTheComboOffItsHitLine) {
  struct Seen {
    bool surface = false;
    float combo = -1e9f, judgment = -1e9f;
  };
  auto play = [&](const char* chart) {
    Seen s;
    PlayHarness ph(HeadlessOptions{.width = 1280, .height = 720});
    ph.Start(Roots(), chart, "silence20", true);
    ph.RunUntilStage(Lx_PlayOp::Stage::LeadIn);
    Lx_PlayOp* op = ph.Op();
    if (!op) return s;
    Node* surf = op->World().Find("GravityLanes/Surface");
    s.surface = surf && surf->ActiveInHierarchy();
    if (Node* c = op->Ui().Find("Combo")) s.combo = c->position.y;
    if (Node* j = op->Ui().Find("Judgment")) s.judgment = j->position.y;
    return s;
  };
  const Seen plain = play("basic_taps");
  const Seen gravity = play("gravity");
  ASSERT_GT(plain.combo, -1e8f);
  EXPECT_FALSE(plain.surface);
  EXPECT_TRUE(gravity.surface);
  // Over the gravity lanes (their top edge is at about +164 here), under the score.
  EXPECT_GT(gravity.combo, 164 + 110);
  EXPECT_LT(gravity.combo + 60, 540.0f - 90) << "inside the screen";
  EXPECT_GT(gravity.combo, plain.combo) << "a plain chart keeps the usual place";
}

// The judgment keeps off the notes still to come: under the hit line where there is room
// (with the lane keys between), else above the combo; on a portrait screen the combo goes
// under the hit line too. Everything stays on screen.
TEST_F(PlayScene, TheJudgmentKeepsOffTheNotesStillToCome) {
  struct Case {
    const char* chart;
    int w, h;
    int hit_error_bar;
    bool under;  // the judgment under the hit line (else above the combo)
    bool combo_under;
  };
  const Case cases[] = {
      {"basic_taps", 1280, 720, 0, true, false}, {"gravity", 1280, 720, 0, true, false},
      {"basic_taps", 1024, 768, 0, true, false}, {"basic_taps", 2520, 1080, 0, true, false},
      {"basic_taps", 720, 1280, 0, true, true},  {"gravity", 720, 1280, 0, true, true},
      // The hit-error bar takes the room under the hit line.
      {"basic_taps", 1280, 720, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chart) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                 (c.hit_error_bar ? " with the hit-error bar" : ""));
    GamePlayOptions g;
    g.hit_error_bar = c.hit_error_bar;
    ASSERT_TRUE(g.SaveLocalGamePlayOptions());
    PlayHarness ph(HeadlessOptions{.width = c.w, .height = c.h});
    ph.Start(Roots(), c.chart, "silence20", true);
    ph.RunUntilStage(Lx_PlayOp::Stage::LeadIn);
    Lx_PlayOp* op = ph.Op();
    ASSERT_TRUE(op);
    const Node* judgment = op->Ui().Find("Judgment");
    const Node* combo = op->Ui().Find("Combo");
    ASSERT_TRUE(judgment && combo);
    const float half_h = ph.app.CanvasSize().y / 2, hit = op->hit_line_ui_y();
    const float j_half = 40 * judgment->scale.y;
    ASSERT_LT(hit, 0.f);
    ASSERT_GT(hit, -half_h);
    EXPECT_GE(judgment->position.y - j_half, -half_h) << "on screen";
    if (c.under) {
      EXPECT_LT(judgment->position.y + j_half, hit - 40) << "under the hit line and its key hints";
    } else {
      EXPECT_GT(judgment->position.y - j_half, combo->position.y + 60) << "above the combo";
    }
    EXPECT_EQ(combo->position.y < hit, c.combo_under);
    EXPECT_GE(combo->position.y - 125 * combo->scale.y, -half_h) << "the combo's label on screen";
    if (c.combo_under) {
      EXPECT_LT(combo->position.y + 60 * combo->scale.y, judgment->position.y - j_half);
    }
  }
}

// The play's texts and buttons neither run off the screen nor lie on each other, on wide and
// portrait screens alike, while notes are being judged and a lesson's text is up (the
// tutorial's longest, which is wider than a portrait screen on one line).
TEST_F(PlayScene, TheHudFitsWideAndPortraitScreens) {
  const std::string lesson = "#TXT01 トレースノーツは通る時にそのレーンをタッチかキーで押さえよう。";
  {
    std::ifstream in(test::Charts() + "/tempo_stop_scroll.txt");
    std::ofstream out(dir_ / "lesson.txt");
    for (std::string line; std::getline(in, line);) out << (line.rfind("#TXT01 ", 0) == 0 ? lesson : line) << "\n";
  }
  for (const char* chart : {"gravity", "lesson"})
  for (const int bar : {0, 1})
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1024, 768}, std::pair{720, 1280}, std::pair{540, 1200}}) {
    SCOPED_TRACE(std::string(chart) + " at " + std::to_string(w) + "x" + std::to_string(h) + (bar ? " with the hit-error bar" : ""));
    GamePlayOptions g;
    g.hit_error_bar = bar;
    ASSERT_TRUE(g.SaveLocalGamePlayOptions());
    PlayHarness ph(HeadlessOptions{.width = w, .height = h});
    const bool with_lesson = std::string(chart) == "lesson";
    ph.Start(Roots(), chart, "silence20", true);
    ph.RunUntilStage(Lx_PlayOp::Stage::Playing);
    const Node* combo = ph.Op()->Ui().Find("Combo");
    const auto* lesson = ph.Op()->Ui().FindAs<Label>("EventText");
    ph.RunWhile([&] { return !combo->Active() || (with_lesson && lesson->Text().empty()); }, 15);
    ASSERT_TRUE(combo->Active()) << "notes were judged";
    ASSERT_EQ(lesson->Text().empty(), !with_lesson) << "the lesson is up";
    ph.host.RunFrames(ph.app, 2);
    for (const LayoutIssue& i : CheckUiLayout(ph.app)) {
      // The parts of one group (the combo's digits and label, the hit-error bar's bands)
      // lie on each other by design.
      auto group = [](const std::string& path) { return path.substr(0, path.find('/', 7)); };
      if (i.kind == LayoutIssue::Kind::Overlap && group(i.node) == group(i.other)) continue;
      ADD_FAILURE() << i.Describe();
    }
  }
}

TEST(GravityNotes, ShowOnlyOnTheDrawnPartOfTheSurface) {
  struct Case {
    float height, alpha;
  };
  for (const Case& c : {Case{-10, 1}, Case{0, 1}, Case{kGravitySurfaceHeight - kGravityFadeIn, 1},
                        Case{kGravitySurfaceHeight - kGravityFadeIn / 2, 0.5f}, Case{kGravitySurfaceHeight, 0},
                        Case{50000, 0}})
    EXPECT_NEAR(GravityNoteAlpha(c.height), c.alpha, 1e-5f) << c.height;
}

TEST_F(PlayScene, AKeyTappedWithinOneFrameIsPlayedAndLeavesNoFingerDown) {
  // A tap on lane 3, then a hold on lane 3 that nobody presses.
  {
    std::ofstream(dir_ / "tap_hold.txt") << "#BPM 120\n#PLAYER 1\n#00113:01000000\n#00213:04000600\n";
  }
  PlayHarness h;
  h.Start(Roots(), "tap_hold", "silence20", false);
  h.RunUntilStage(Lx_PlayOp::Stage::Playing);
  Lx_PlayOp* op = h.Op();
  ASSERT_EQ(op->stage(), Lx_PlayOp::Stage::Playing);
  RunToClock(h, NoteClock(*op, 0));
  h.host.Press(h.host.Now(), Key::Space, 0);  // down and up before the same frame
  h.host.RunFrames(h.app, 60 * 4);
  const GameRecordDetail d = op->core()->Detail();
  EXPECT_EQ(d.GetAllPerfects(), 1) << "only the tap was played";
  EXPECT_GE(d.acc_miss, 1) << "the hold was never pressed";
}

// A key or a touch while the clock still stands at its start is not read: it neither takes
// the first note nor touches a mine, whatever lies in the first lane.
TEST_F(PlayScene, KeysAndTouchesOfTheLeadInAreNotRead) {
  struct Case {
    const char* name;
    const char* chart;
    bool press_on_note;  // the player then plays the note at 4.0 s
  };
  const Case cases[] = {{"tap", "#BPM 120\n#PLAYER 1\n#00111:01\n", true},
                        {"mine", "#BPM 120\n#PLAYER 1\n#00151:01\n#00212:01\n", false}};
  for (const Case& c : cases)
    for (bool by_key : {true, false}) {
      std::ofstream(dir_ / "leadin.txt") << c.chart;
      PlayHarness h(HeadlessOptions{.width = 320, .height = 180});
      h.Start(Roots(), "leadin", "silence20", false);
      h.RunUntilStage(Lx_PlayOp::Stage::LeadIn);
      Lx_PlayOp* op = h.Op();
      ASSERT_EQ(op->stage(), Lx_PlayOp::Stage::LeadIn);
      const auto& e = op->core()->edge_x_pos();
      const glm::vec2 lane0((e[0] + e[1]) / 2, 45);
      // Pressed and let go in the lead-in, a second apart.
      for (double at : {h.host.Now() + 0.5, h.host.Now() + 1.5}) {
        if (by_key)
          h.host.Press(at, KeyChar('d'), 0.05);
        else
          h.host.Tap(at, lane0, 0.05);
      }
      h.RunUntilStage(Lx_PlayOp::Stage::Playing);
      ASSERT_EQ(op->stage(), Lx_PlayOp::Stage::Playing);
      ASSERT_TRUE(op->judged().empty()) << c.name << ": judged during the lead-in";
      if (c.press_on_note) {
        RunToClock(h, NoteClock(*op, 0) - 0.005f);
        if (by_key)
          h.host.Press(h.host.Now(), KeyChar('d'), 0.05);
        else
          h.host.Tap(h.host.Now(), lane0, 0.05);
      }
      h.RunWhile([&] { return h.Op() == op && !op->core()->decided(); }, 10);
      const GameRecordDetail d = op->core()->Detail();
      const std::string what = std::string(c.name) + (by_key ? " by key" : " by touch");
      EXPECT_EQ(d.acc_extra_miss, 0) << what;
      if (c.press_on_note) {
        EXPECT_EQ(d.acc_perfect_best, 1) << what;
        EXPECT_EQ(d.acc_miss, 0) << what;
      }
    }
}

// What the gameplay settings saved is what the next play plays with: speed, offset, and a
// lane moved to another key.
TEST_F(PlayScene, ThePlayUsesTheSavedOptionsAndReboundLaneKeys) {
  {
    std::ofstream(dir_ / "one_tap.txt") << "#BPM 120\n#PLAYER 1\n#00113:01000000\n";
  }
  GamePlayOptions g;
  g.SetNoteSpeed(4.0f);
  g.note_sync = 0.02f;
  g.lane_keys = {7, 9, 20, 13, 14};  // the middle lane on the key at Q's place
  ASSERT_TRUE(g.SaveLocalGamePlayOptions());
  PlayHarness h;
  h.Start(Roots(), "one_tap", "silence20", false);
  h.RunUntilStage(Lx_PlayOp::Stage::Playing);
  Lx_PlayOp* op = h.Op();
  ASSERT_EQ(op->stage(), Lx_PlayOp::Stage::Playing);
  EXPECT_EQ(op->core()->settings().opt_note_speed, 8.0f);
  EXPECT_EQ(op->core()->settings().note_sync, 0.02f);
  RunToClock(h, NoteClock(*op, 0));
  h.host.Press(h.host.Now(), Key::Space, 0.05);  // the old key plays nothing now
  h.host.RunFrames(h.app, 3);
  const GameRecordDetail before = op->core()->Detail();
  EXPECT_EQ(before.GetAllPerfects() + before.acc_great + before.acc_good + before.acc_miss, 0)
      << "Space no longer plays the middle lane";
  h.host.Press(h.host.Now(), KeyChar('q'), 0.05);
  h.host.RunFrames(h.app, 60 * 3);
  const GameRecordDetail d = op->core()->Detail();
  EXPECT_EQ(d.GetAllPerfects() + d.acc_great + d.acc_good, 1) << "the rebound key played the note";
}

// The hit-error bar follows its option: none when off; a tap 40 ms late is a tick right of
// the centre, with the mean there too.
TEST_F(PlayScene, TheHitErrorBarShowsALateTapRightOfTheCentre) {
  {
    // A second tap far later keeps the play going while the first tick fades.
    std::ofstream(dir_ / "two_taps.txt") << "#BPM 120\n#PLAYER 1\n#00113:01000000\n#00613:01000000\n";
  }
  for (int size : {0, 1, 2}) {
    GamePlayOptions g;
    g.hit_error_bar = size;
    ASSERT_TRUE(g.SaveLocalGamePlayOptions());
    PlayHarness h;
    h.Start(Roots(), "two_taps", "silence20", false);
    h.RunUntilStage(Lx_PlayOp::Stage::Playing);
    Lx_PlayOp* op = h.Op();
    ASSERT_EQ(op->stage(), Lx_PlayOp::Stage::Playing);
    const Node* bar = op->hit_error_bar().root();
    if (size == 0) {
      EXPECT_FALSE(bar);
      continue;
    }
    ASSERT_TRUE(bar);
    const Node* tick = bar->Find("Tick0");
    ASSERT_TRUE(tick);
    EXPECT_FALSE(tick->Active()) << "no tick before a tap";
    RunToClock(h, NoteClock(*op, 0) + 0.04f);
    h.host.Press(h.host.Now(), Key::Space, 0.05);
    h.host.RunFrames(h.app, 3);
    ASSERT_EQ(op->judged().size(), 1u);
    EXPECT_TRUE(tick->Active()) << size;
    EXPECT_GT(tick->position.x, 0.0f) << size << ": late is to the right";
    const Node* mean = bar->Find("Mean");
    EXPECT_TRUE(mean->Active());
    EXPECT_FLOAT_EQ(mean->position.x, tick->position.x);
    // Faded out a few seconds later.
    h.host.RunFrames(h.app, 60 * 4);
    ASSERT_EQ(h.Op(), op);
    EXPECT_FALSE(tick->Active()) << size;
  }
}

TEST_F(PlayScene, RetryLetsGoOfTheOldMusicAndKeySoundsBeforeTheNewPlayLoads) {
  PlayHarness h;
  h.Start(Roots(), "basic_taps", "silence20", true);
  h.RunUntilStage(Lx_PlayOp::Stage::Playing);
  Lx_PlayOp* old = h.Op();
  ASSERT_TRUE(old->keysounds_loaded());
  ASSERT_TRUE(old->music()->Clip());
  old->OnClickPause();
  h.host.RunFrames(h.app, 30);
  old->OnClickRestart();
  EXPECT_FALSE(old->keysounds_loaded());
  EXPECT_FALSE(old->music()->Clip());
  EXPECT_FALSE(old->music()->IsPlaying());
  h.RunWhile([&] { return h.Op() == old; }, 10);
  Lx_PlayOp* fresh = h.Op();
  ASSERT_TRUE(fresh);
  ASSERT_NE(fresh, old);
  h.RunUntilStage(Lx_PlayOp::Stage::Playing);
  EXPECT_TRUE(fresh->keysounds_loaded());
  EXPECT_TRUE(fresh->music()->IsPlaying());
}

// Between RETRY and the next play's READY the old play stays drawn: its lanes, not its
// notes, texts, judgment, score or gauge.
TEST_F(PlayScene, ARetryWaitsWithNoneOfTheOldPlaysReadoutsUp) {
  PlayHarness h;
  h.Start(Roots(), "tempo_stop_scroll", "silence20", /*autoplay=*/false);
  h.RunUntilStage(Lx_PlayOp::Stage::Playing);
  Lx_PlayOp* op = h.Op();
  ASSERT_TRUE(op);
  auto* text = op->Ui().FindAs<Label>("EventText");
  auto* gauge = op->Ui().FindAs<Label>("GaugeTextL");
  ASSERT_TRUE(text && gauge);
  // Untouched notes are missed and lower the gauge; the chart's text shows on its bar.
  h.RunWhile([&] { return text->Text().empty() || gauge->Text() == GaugeText(100); }, 20);
  ASSERT_FALSE(text->Text().empty());
  ASSERT_NE(gauge->Text(), GaugeText(100));
  EXPECT_TRUE(gauge->Active());
  EXPECT_FALSE(op->Ui().Find("GaugeTextR")->Active()) << "one gauge readout";
  op->OnClickPause();
  h.host.RunFrames(h.app, 30);
  op->OnClickRestart();
  h.host.RunFrames(h.app, 2);
  ASSERT_EQ(h.Op(), op) << "still waiting for the next play";
  EXPECT_TRUE(op->Ui().Find("Overlay_Ready")->Active());
  EXPECT_EQ(text->Text(), "");
  EXPECT_EQ(gauge->Text(), GaugeText(100));
  EXPECT_EQ(op->Ui().FindAs<Label>("Score")->Text(), "0");
  EXPECT_FALSE(op->Ui().Find("Judgment")->Active());
  EXPECT_FALSE(op->Ui().Find("Combo")->Active());
  EXPECT_FALSE(op->World().Find("Notes")->Active());
}

TEST_F(PlayScene, ATrialPlayCannotBeRetried) {
  PlayHarness h;
  h.Start(Roots(), "basic_taps", "silence20", true, GaugeType::DefaultGauge, /*trial=*/true);
  h.RunUntilStage(Lx_PlayOp::Stage::Playing);
  Lx_PlayOp* op = h.Op();
  op->OnClickPause();
  h.host.RunFrames(h.app, 30);
  EXPECT_FALSE(op->Ui().FindAs<Button>("PauseWindow/Retry")->interactable);
  op->OnClickRestart();
  h.host.RunFrames(h.app, 200);
  EXPECT_EQ(h.Op(), op);
  EXPECT_TRUE(op->pause().paused);
}

// The tutorial shares PARALLEL's difficulty: only the tutorial itself ends in its own panel
// and wears its chip alone; a parallel level goes on to its result, its chip spelled out.
TEST_F(PlayScene, OnlyTheTutorialEndsInItsOwnPanel) {
  for (const bool tutorial : {false, true}) {
    SCOPED_TRACE(tutorial ? "tutorial" : "parallel level");
    PlayHarness h(HeadlessOptions{.width = 1280, .height = 720});
    h.adjust = [&](PlayRequest& r) {
      r.level.dif = 6;
      r.level.diff_label = tutorial ? "TUTORIAL" : "GRAVITY";
      r.tutorial = tutorial;
    };
    h.Start(Roots(), "basic_taps", "silence20", true);
    h.RunUntilStage(Lx_PlayOp::Stage::LeadIn);
    Lx_PlayOp* op = h.Op();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->Ui().Find("LevelName") != nullptr, !tutorial);
    auto* chip = op->Ui().Find("LevelChip");
    auto* chip_text = op->Ui().FindAs<Label>("LevelChip/Text");
    ASSERT_TRUE(chip && chip_text);
    EXPECT_GE(chip->size.x, chip_text->MeasurePlainWidth(chip_text->Text()) + 30) << "room round the label";
    h.RunWhile([&] { return h.app.scenes().ActiveName() != "Done" && !(h.Op() && h.Op()->Ui().Find("TutorialEnd")); }, 60);
    if (tutorial) {
      ASSERT_NE(h.Op(), nullptr);
      EXPECT_NE(h.Op()->Ui().Find("TutorialEnd"), nullptr);
    } else {
      EXPECT_EQ(h.app.scenes().ActiveName(), "Done");
    }
  }
}

// The word at the tutorial's end: the share of notes hit PERFECT (either kind) or GREAT.
TEST(TutorialPraise, FollowsTheShareOfNotesHit) {
  struct Case {
    int perfect_best, perfect, great, good, total;
    std::string_view key;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 100, "tutorial_praise_again"},    // nothing hit
      {0, 0, 0, 100, 100, "tutorial_praise_again"},  // every note GOOD: late or early, not yet ready
      {0, 0, 24, 0, 100, "tutorial_praise_again"},
      {0, 0, 25, 0, 100, "tutorial_praise_start"},
      {10, 20, 29, 0, 100, "tutorial_praise_start"},
      {10, 20, 30, 0, 100, "tutorial_praise_good"},
      {0, 89, 0, 11, 100, "tutorial_praise_good"},
      {45, 45, 0, 0, 100, "tutorial_praise_ready"},  // both PERFECT kinds count
      {0, 0, 90, 10, 100, "tutorial_praise_ready"},
      {124, 0, 0, 0, 124, "tutorial_praise_ready"},
      {0, 0, 0, 0, 0, "tutorial_praise_again"},  // a chart with no notes divides by nothing
  };
  for (const Case& c : cases) {
    GameRecordDetail d;
    d.acc_perfect_best = c.perfect_best, d.acc_perfect = c.perfect, d.acc_great = c.great, d.acc_good = c.good;
    d.total_note_count = c.total;
    d.acc_miss = std::max(0, c.total - c.perfect_best - c.perfect - c.great - c.good);
    EXPECT_EQ(TutorialPraiseKey(d), c.key) << c.perfect_best << "+" << c.perfect << " perfect, " << c.great << " great, "
                                           << c.good << " good of " << c.total;
  }
}

}  // namespace
}  // namespace lx
