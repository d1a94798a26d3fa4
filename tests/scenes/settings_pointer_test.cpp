// The gameplay settings worked by the events a real window hands over: SDL's mouse (a drag is
// motion with the left button held) and SDL's fingers (normalised, y down), through the same
// conversion the window's event loop uses, into the sliders and switches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "frontend/scenes/game_world.h"
#include "frontend/scenes/scenes.h"
#include "frontend/scenes/script_driver.h"
#include "options/gameplay_options.h"
#include "platform/eng/widgets.h"
#include "platform/headless/headless.h"
#include "platform/prefs_store.h"
#include "platform/sdl/sdl_backend.h"

namespace lx {
namespace {

namespace fsys = std::filesystem;

constexpr glm::ivec2 kWindow{1280, 720};

// One hand on the window: the mouse's button or one finger, in window pixels (y down).
struct Hand {
  bool finger = false;
  SDL_Event Event(Uint32 phase, glm::vec2 at) const {
    SDL_Event e{};
    if (finger) {
      e.type = phase == SDL_MOUSEBUTTONDOWN ? SDL_FINGERDOWN : phase == SDL_MOUSEBUTTONUP ? SDL_FINGERUP : SDL_FINGERMOTION;
      e.tfinger.touchId = 3;
      e.tfinger.fingerId = 7;
      e.tfinger.x = at.x / float(kWindow.x);
      e.tfinger.y = at.y / float(kWindow.y);
      return e;
    }
    e.type = phase;
    if (phase == SDL_MOUSEMOTION) {
      e.motion.x = int(at.x);
      e.motion.y = int(at.y);
      e.motion.state = SDL_BUTTON_LMASK;
    } else {
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = int(at.x);
      e.button.y = int(at.y);
    }
    return e;
  }
};

class SettingsByHand {
 public:
  explicit SettingsByHand(Hand hand) : hand_(hand) {
    dir_ = fsys::temp_directory_path() / ("lx_settings_pointer_" + std::to_string(::getpid()));
    fsys::remove_all(dir_);
    fsys::create_directories(dir_);
    std::ofstream(dir_ / "prefs.json") << R"({"GamePlayTutorial_PartA":1,"SystemOptions_MainLanguage":"EN"})";
    // The options file lives in the config folder, which this names too.
    if (const char* d = std::getenv("LUMAVEX_DATA_DIR")) old_data_dir_ = d;
    ::setenv("LUMAVEX_DATA_DIR", dir_.c_str(), 1);
    ::setenv("LUMAVEX_ASSETS_DIR", LX_STAGED_ASSETS_DIR, 0);
    scenes::WorldOptions wo;
    wo.data_dir = dir_;
    scenes::GameWorld::Boot(app_, wo);
    scenes::RegisterGameScenes(app_);
    app_.scenes().Load("Lx_GamePlaySettings");
    for (int f = 0; f < 240 && app_.scenes().ActiveName() != "Lx_GamePlaySettings"; ++f) host_.RunFrames(app_, 1);
    host_.RunFrames(app_, 120);  // the shutter opens
  }
  ~SettingsByHand() {
    scenes::GameWorld::Shutdown();
    PrefsStore::ResetInstance();
    if (old_data_dir_)
      ::setenv("LUMAVEX_DATA_DIR", old_data_dir_->c_str(), 1);
    else
      ::unsetenv("LUMAVEX_DATA_DIR");
    fsys::remove_all(dir_);
  }

  // Window pixels (y down) of a control's centre; none when it is not there to touch.
  std::optional<glm::vec2> Where(const char* name) {
    Control* c = scenes::FindTouchable(app_, name);
    if (!c) return std::nullopt;
    const glm::vec2 mid = (c->RectMin() + c->RectMax()) * 0.5f;
    const glm::vec4 w = c->WorldMatrix() * glm::vec4(mid, 0, 1);
    const glm::vec2 s = app_.CanvasToScreen({w.x, w.y});
    return glm::vec2(s.x, float(kWindow.y) - s.y);
  }
  void Feed(Uint32 phase, glm::vec2 at) {
    bool quit = false;
    FeedSdlEvent(hand_.Event(phase, at), app_.input(), kWindow, kWindow, &quit);
    host_.RunFrames(app_, 1);
  }
  void Tap(glm::vec2 at) {
    Feed(SDL_MOUSEBUTTONDOWN, at);
    Feed(SDL_MOUSEBUTTONUP, at);
    host_.RunFrames(app_, 3);
  }
  // Pressed at `from`, moved a few pixels at a time as a hand does, let go at `to`.
  void Drag(glm::vec2 from, glm::vec2 to) {
    Feed(SDL_MOUSEBUTTONDOWN, from);
    for (int i = 1; i <= 12; ++i) Feed(SDL_MOUSEMOTION, from + (to - from) * (float(i) / 12));
    Feed(SDL_MOUSEBUTTONUP, to);
    host_.RunFrames(app_, 3);
  }
  // What the screen saved when it was left.
  GamePlayOptions Saved() const {
    GamePlayOptions o;
    EXPECT_TRUE(o.LoadLocalGamePlayOptions()) << GamePlayOptions::FilePath(0);
    return o;
  }
  App& app() { return app_; }
  HeadlessBackend& host() { return host_; }

 private:
  Hand hand_;
  fsys::path dir_;
  std::optional<std::string> old_data_dir_;
  HeadlessBackend host_{{.width = kWindow.x, .height = kWindow.y}};
  App app_{host_};
};

TEST(SettingsByHand, SlidersDragAndSwitchesFlipByMouseAndByFinger) {
  for (const bool finger : {false, true}) {
    SCOPED_TRACE(finger ? "finger" : "mouse");
    SettingsByHand s(Hand{finger});
    auto layout = s.Where("OptionTab_Layout");
    ASSERT_TRUE(layout);
    s.Tap(*layout);
    auto slider = s.Where("SettingsOption_HitlinePos/Slider");
    auto lock = s.Where("SettingsOption_PauseButtonLock");
    ASSERT_TRUE(slider && lock);
    // From the middle of the track to past its right end: the hit line's highest place.
    s.Drag(*slider, *slider + glm::vec2(400, 0));
    s.Tap(*lock);
    // A drag to the left that leaves the slider's row still drags (the handle was taken).
    auto angle = s.Where("SettingsOption_LaneAngle/Slider");
    ASSERT_TRUE(angle);
    s.Drag(*angle, *angle + glm::vec2(-500, 90));
    auto back = s.Where("BackButton");
    ASSERT_TRUE(back);
    s.Tap(*back);
    s.host().RunFrames(s.app(), 120);
    const GamePlayOptions o = s.Saved();
    const GamePlayOptions d;
    EXPECT_EQ(o.hitline_y_pos, 400);
    EXPECT_NE(o.pause_lock, d.pause_lock);
    EXPECT_FLOAT_EQ(o.lane_angle, 30.0f);
  }
}

}  // namespace
}  // namespace lx
