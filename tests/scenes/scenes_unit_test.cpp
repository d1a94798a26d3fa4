// The script reader of headless runs and finding touchable controls.
#include <gtest/gtest.h>

#include "frontend/popups.h"
#include "frontend/scenes/script_driver.h"
#include "platform/headless/headless.h"

namespace lx::scenes {
namespace {

// Checks script text on its own first, then scripts played against a live scene. ParseScript gives
// either the list of commands or a message naming the first bad line. StartScript hands a parsed
// script to the app, the host's frames carry it out, and ScriptExitCode tells how it ended. The
// scene tests share TapScene, which must be loaded before its controls can be looked up.
TEST(ScriptTest, ReadsCommandsAndNamesTheFirstBadLine) {
  const auto ok = ParseScript(
      "# a comment\n"
      "\n"
      "  wait 1.5\n"
      "tap GuestLogin 30\n"
      "type   Road <b>Tester</b>\r\n"
      "drag 0 0 0 300 0.5\n"
      "key escape\n"
      "quit 4\n");
  ASSERT_TRUE(ok.ok()) << ok.message();
  const Script& commands = ok.value();
  ASSERT_EQ(commands.size(), 6u);
  EXPECT_EQ(commands[0].op, "wait");
  // Lines count from 1, with comments and blank ones included: the first command stands on the
  // third line.
  EXPECT_EQ(commands[0].line, 3);
  EXPECT_EQ(commands[1].args, (std::vector<std::string>{"GuestLogin", "30"}));
  EXPECT_EQ(commands[2].rest, "Road <b>Tester</b>");  // typed text keeps its inner spaces and tags
  EXPECT_EQ(commands[3].args.size(), 5u);

  struct Bad {
    const char* text;
    const char* error;
  };
  // The number after a tap is optional, so "tap A" passes and the third row fails only on its
  // second line.
  const Bad bad[] = {
      {"wait\n", "line 1: wait needs more arguments"},
      {"wait soon\n", "line 1: 'soon' is not a number"},
      {"tap A\nfly away\n", "line 2: unknown command 'fly'"},
      {"tap A later\n", "line 1: 'later' is not a number of seconds"},
      {"key hyperspace\n", "line 1: unknown key 'hyperspace'"},
      {"drag 1 2 3\n", "line 1: drag needs more arguments"},
      {"quit now\n", "line 1: quit needs a number"},
  };
  for (const auto& b : bad) EXPECT_EQ(ParseScript(b.text).message(), b.error) << b.text;
}

// Four buttons, of which just Target can be touched; each of the others is out of reach for a
// different reason.
class TapScene : public Scene {
 public:
  void Start() override {
    auto& a = Ui().Add<Button>("Target");
    a.size = {200, 100};
    a.position = {-300, 0, 0};
    a.on_click = [this] { ++clicks; };
    auto& hidden = Ui().Add<Button>("Hidden");
    hidden.size = {200, 100};
    hidden.SetActive(false);
    auto& covered = Ui().Add<Button>("Covered");
    covered.size = {200, 100};
    covered.position = {300, 0, 0};
    auto& cover = Ui().Add<Image>("Cover");  // drawn above it, takes its touches
    // Spans x 100 to 500 and y -150 to 150, so it hides Covered (200 to 400) whole and stays clear
    // of Target (-400 to -200).
    cover.size = {400, 300};
    cover.position = {300, 0, 0};
    auto& off = Ui().Add<Button>("Disabled");
    off.size = {100, 100};
    off.position = {0, 300, 0};
    off.interactable = false;
  }
  int clicks = 0;
};

TEST(ScriptTest, TapsOnlyControlsATouchWouldReach) {
  HeadlessBackend host({.width = 640, .height = 360});
  ASSERT_TRUE(host.Ok());
  App app(host);
  TapScene* scene = nullptr;
  app.scenes().Register("Tap", [&scene] {
    auto s = std::make_unique<TapScene>();
    // Kept before the pointer is returned, since the scene's ownership leaves with it; the test
    // reads the clicks through this.
    scene = s.get();
    return s;
  });
  app.scenes().Load("Tap");
  host.RunFrames(app, 2);
  EXPECT_NE(FindTouchable(app, "Target"), nullptr);
  EXPECT_EQ(FindTouchable(app, "Hidden"), nullptr);
  EXPECT_EQ(FindTouchable(app, "Covered"), nullptr);
  EXPECT_EQ(FindTouchable(app, "Disabled"), nullptr);
  EXPECT_EQ(FindTouchable(app, "Canvas/Target"), FindTouchable(app, "Target"));

  // 7 differs from both a plain 0 and the time-out's 3, so it can only come from the quit line.
  StartScript(app, ParseScript("tap Target\ntap Target\nquit 7\n").take());
  host.RunUntil(app, 5.0);
  EXPECT_EQ(scene->clicks, 2);
  EXPECT_EQ(ScriptExitCode(), 7);
}

TEST(ScriptTest, TimesOutWithCodeThreeWhenTheControlNeverComes) {
  HeadlessBackend host({.width = 320, .height = 180});
  App app(host);
  app.scenes().Register("Tap", [] { return std::make_unique<TapScene>(); });
  app.scenes().Load("Tap");
  // If the tap were skipped instead of ending the run, quit 0 would follow and the code would be
  // 0.
  StartScript(app, ParseScript("tap Covered 0.5\nquit 0\n").take());
  host.RunUntil(app, 5.0);
  EXPECT_TRUE(app.QuitRequested());
  EXPECT_EQ(ScriptExitCode(), 3);
}

}  // namespace
}  // namespace lx::scenes
