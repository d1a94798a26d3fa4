#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/scene_flow.h"

namespace lx::frontend {
namespace {

using Cue = ShutterCue;

std::vector<Cue> Cues(const std::vector<ShutterEvent>& events) {
  std::vector<Cue> out;
  for (const auto& e : events) out.push_back(e.cue);
  return out;
}

// Runs frames of `dt` until the controller loads a scene or `max_frames` pass; returns the
// frame count at which LoadScene came out (-1 if never).
int FramesUntilLoad(ShutterController& c, double dt, int max_frames, std::string* loaded = nullptr) {
  for (int f = 1; f <= max_frames; ++f) {
    c.Advance(dt, dt);
    for (const auto& e : c.TakeEvents()) {
      if (e.cue == Cue::LoadScene) {
        if (loaded) *loaded = e.scene;
        return f;
      }
    }
  }
  return -1;
}

TEST(ConsoleMessage, TableAndFallback) {
  EXPECT_EQ(ConsoleMessageFor("Lx_SelectMusic"),
            "Initializing Track Database... OK\nAnalyzing Pre-observation Data... OK\nSession Ready... OK");
  EXPECT_EQ(ConsoleMessageFor("Lx_ResultScore").substr(0, 27), "Compiling Observation Data.");
  EXPECT_EQ(ConsoleMessageFor("Lx_ShopProducts"),
            "Verifying System State... OK\nApplying Runtime Parameters... OK\nExecution Standing By... OK");
  EXPECT_EQ(ConsoleMessageFor(""), ConsoleMessageFor("Lx_GamePlay"));
}

TEST(ConsoleTyper, TwoCharactersPerStepWithCursor) {
  ConsoleTyper t;
  t.Start("abcde\nxy");
  // Each Advance with a frame longer than every pause is one step.
  const std::vector<std::string> expected = {
      "ab_", "abcd_",
      "abcde",  // odd length: the last character shows only when the line is complete
      "abcde\nxy_", "abcde\nxy",
  };
  EXPECT_EQ(t.Text(), expected[0]);
  for (size_t i = 1; i < expected.size(); ++i) {
    t.Advance(1.0 / 60);
    EXPECT_EQ(t.Text(), expected[i]) << i;
  }
  EXPECT_TRUE(t.Running());  // the pause after the last line
  t.Advance(1.0 / 60);
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(t.Text(), "abcde\nxy");
  EXPECT_EQ(t.TotalChars(), 7);
  EXPECT_EQ(t.TypedChars(), 7);
}

TEST(ConsoleTyper, PausesFollowGameTimeWithoutCarry) {
  ConsoleTyper t;
  t.Start("abcdef");
  // 0.002 s frames: a 0.003 s pause takes two frames, and the extra 0.001 s is dropped.
  t.Advance(0.002);
  EXPECT_EQ(t.Text(), "ab_");
  t.Advance(0.002);
  EXPECT_EQ(t.Text(), "abcd_");
  t.Advance(0.002);
  EXPECT_EQ(t.Text(), "abcd_");
  t.Advance(0.002);
  EXPECT_EQ(t.Text(), "abcdef_");
  // A stopped game clock stops the typing.
  for (int i = 0; i < 10; ++i) t.Advance(0.0);
  EXPECT_EQ(t.Text(), "abcdef_");
}

TEST(ConsoleTyper, CodePointsAndEmptyLines) {
  ConsoleTyper t;
  t.Start("가나다\n\nz");
  EXPECT_EQ(t.Text(), "가나_");
  std::vector<std::string> seen{t.Text()};
  while (t.Running()) {
    t.Advance(0.05);
    if (seen.back() != t.Text()) seen.push_back(t.Text());
  }
  const std::vector<std::string> expected = {"가나_", "가나다", "가나다\n", "가나다\n\nz"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(t.TotalChars(), 4);
}

TEST(SceneHistory, NeverReturnsToTheSceneShowing) {
  SceneHistory h;
  EXPECT_FALSE(h.BackTarget("Lx_MainMenuLobby"));
  h.Push("Lx_MainMenuLobby");
  h.Push("Lx_MainMenuLobby");  // repeats are stored once
  EXPECT_EQ(h.Entries().size(), 1u);
  h.Push("Lx_SystemSettings");
  // Back from the settings scene itself skips its own entry.
  EXPECT_EQ(h.BackTarget("Lx_SystemSettings"), "Lx_MainMenuLobby");
  EXPECT_EQ(h.BackTarget("Lx_GamePlaySettings"), "Lx_SystemSettings");
  h.ConsumeBackTarget("Lx_SystemSettings");
  EXPECT_TRUE(h.Entries().empty());
  for (int i = 0; i < 20; ++i) h.Push(i % 2 ? "A" : "B");
  EXPECT_EQ(h.Entries().size(), SceneHistory::kCapacity);
}

TEST(Shutter, OpeningBlocksInputForOneSecondOfRealTime) {
  SceneHistory h;
  ShutterController c("Lx_SelectMusic", false, h);
  c.OnSceneStart();
  EXPECT_EQ(Cues(c.TakeEvents()), (std::vector<Cue>{Cue::PlayOpenSound, Cue::AnimOpen}));
  ShutterView v = c.View();
  EXPECT_TRUE(v.shutter_visible);
  EXPECT_FALSE(v.input_enabled);
  EXPECT_EQ(v.console_text, ConsoleMessageFor("Lx_SelectMusic"));  // untyped at once
  // Game time stopped (time scale 0) does not hold the real-time wait.
  for (int i = 0; i < 7; ++i) c.Advance(0.125, 0.0);
  EXPECT_EQ(c.phase(), ShutterController::Phase::Opening);
  c.Advance(0.125, 0.0);
  EXPECT_EQ(c.phase(), ShutterController::Phase::Idle);
  v = c.View();
  EXPECT_FALSE(v.shutter_visible);
  EXPECT_TRUE(v.input_enabled);
}

TEST(Shutter, HideOnStartShowsNothing) {
  SceneHistory h;
  ShutterController c("Lx_MainMenuLobby", true, h);
  c.OnSceneStart();
  EXPECT_TRUE(c.TakeEvents().empty());
  EXPECT_FALSE(c.View().shutter_visible);
  EXPECT_TRUE(c.View().input_enabled);
  EXPECT_EQ(c.View().console_text, "");
}

TEST(Shutter, MovesTable) {
  struct Case {
    const char* name;
    int kind;  // 0 Goto, 1 GotoWithoutShutter
    std::vector<Cue> cues;
  };
  const std::vector<Case> cases = {
      {"shuttered", 0, {Cue::PlayCloseSound, Cue::AnimClose, Cue::FadeOutMusic}},
      {"shutterless", 1, {Cue::AnimShutterlessFade}},  // no sound, no music fade
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SceneHistory h;
    ShutterController c("Lx_GamePlay", true, h);
    c.OnSceneStart();
    ASSERT_TRUE(k.kind == 0 ? c.Goto("Lx_ResultScore") : c.GotoWithoutShutter("Lx_ResultScore"));
    EXPECT_EQ(Cues(c.TakeEvents()), k.cues);
    EXPECT_TRUE(c.View().shutter_visible);
    EXPECT_FALSE(c.View().input_enabled);
    EXPECT_EQ(c.View().console_text, "Co_");  // typing started at once
    std::string loaded;
    // 1/64 s frames: 1.2 s of real time is reached on the 77th frame.
    EXPECT_EQ(FramesUntilLoad(c, 1.0 / 64, 200, &loaded), 77);
    EXPECT_EQ(loaded, "Lx_ResultScore");
    EXPECT_EQ(c.View().console_text, ConsoleMessageFor("Lx_ResultScore"));
    EXPECT_TRUE(h.Entries().empty());  // plain Goto keeps the history
  }
}

TEST(Shutter, MoveDuringOpeningCutsItShort) {
  SceneHistory h;
  ShutterController c("Lx_MainMenuLobby", false, h);
  c.OnSceneStart();
  c.TakeEvents();
  c.Advance(0.5, 0.5);
  ASSERT_TRUE(c.Goto("Lx_SelectMusic"));
  EXPECT_EQ(c.phase(), ShutterController::Phase::Closing);
  // The target loads 1.2 s after the move, not after what was left of the opening.
  EXPECT_EQ(FramesUntilLoad(c, 0.125, 30), 10);
}

TEST(Shutter, SecondMoveWhileClosingIsIgnoredButImmediateWins) {
  SceneHistory h;
  ShutterController c("Lx_MainMenuLobby", true, h);
  c.OnSceneStart();
  ASSERT_TRUE(c.Goto("Lx_SelectMusic"));
  c.TakeEvents();
  c.Advance(0.5, 0.5);
  EXPECT_FALSE(c.Goto("Lx_ShopProducts", true));
  EXPECT_FALSE(c.GotoWithoutShutter("Lx_TitleLogin"));
  h.Push("Lx_TitleLogin");
  EXPECT_FALSE(c.GoBack(false));
  EXPECT_EQ(h.Entries().size(), 1u);  // an ignored move records nothing and consumes nothing
  EXPECT_TRUE(c.TakeEvents().empty());
  EXPECT_EQ(c.target_scene(), "Lx_SelectMusic");

  ASSERT_TRUE(c.GotoImmediately("Lx_LoadMusic"));
  const auto events = c.TakeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].cue, Cue::StopTransitionSounds);
  EXPECT_EQ(events[1], (ShutterEvent{Cue::LoadScene, "Lx_LoadMusic"}));
  // The closing that lost never loads its own target afterwards.
  EXPECT_EQ(FramesUntilLoad(c, 0.125, 30), -1);
  EXPECT_FALSE(c.GotoImmediately("Lx_TitleLogin"));
}

TEST(Shutter, BackStackAcrossScenes) {
  SceneHistory h;
  {
    ShutterController lobby("Lx_MainMenuLobby", true, h);
    lobby.OnSceneStart();
    EXPECT_FALSE(lobby.GoBack(false));  // nothing recorded: nothing happens
    EXPECT_EQ(lobby.phase(), ShutterController::Phase::Idle);
    EXPECT_TRUE(lobby.TakeEvents().empty());
    ASSERT_TRUE(lobby.Goto("Lx_SystemSettings", true));
  }
  {
    ShutterController settings("Lx_SystemSettings", true, h);
    ASSERT_TRUE(settings.UpdatePrevSceneAndGotoImmediately("Lx_GamePlaySettings"));
  }
  {
    ShutterController gps("Lx_GamePlaySettings", true, h);
    ASSERT_TRUE(gps.GoBack(false));
    EXPECT_EQ(gps.target_scene(), "Lx_SystemSettings");
  }
  {
    // A single "previous scene" would now point at the settings scene itself.
    ShutterController settings("Lx_SystemSettings", true, h);
    ASSERT_TRUE(settings.GoBack(true));
    const auto ev = settings.TakeEvents();
    EXPECT_EQ(ev.back(), (ShutterEvent{Cue::LoadScene, "Lx_MainMenuLobby"}));
  }
  EXPECT_TRUE(h.Entries().empty());
}

TEST(VolumeFade, PowerCurveAndFinalStop) {
  VolumeFade f(1.0f, 1.0f, 2.0f);
  EXPECT_FLOAT_EQ(f.Step(0.25f), 0.9375f);
  EXPECT_FLOAT_EQ(f.Step(0.25f), 0.75f);  // 75 % left after half the time
  f.Step(0.25f);
  EXPECT_FLOAT_EQ(f.Step(0.25f), 0.0f);
  EXPECT_FALSE(f.Stopped());  // the stop comes on the next frame
  EXPECT_FLOAT_EQ(f.Step(0.25f), 0.0f);
  EXPECT_TRUE(f.Stopped());

  VolumeFade over(0.8f, 1.0f, 2.0f);
  EXPECT_FLOAT_EQ(over.Step(3.0f), 0.0f);  // clamped, never negative
}

}  // namespace
}  // namespace lx::frontend
