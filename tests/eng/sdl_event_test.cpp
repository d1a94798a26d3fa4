// The real window's event path: SDL events as the window delivers them, into the engine's input.
#include <gtest/gtest.h>

#include "platform/sdl/sdl_backend.h"

namespace lx {
namespace {

SDL_Event MouseButtonEvent(Uint32 type, int x, int y, Uint32 which = 0, Uint8 button = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = type;
  e.button.which = which;
  e.button.button = button;
  e.button.x = x;
  e.button.y = y;
  return e;
}

SDL_Event KeyEvent(Uint32 type, SDL_Keycode k, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = k;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

TEST(SdlEvents, MouseIsOneFingerInRendererPixelsWithYUp) {
  struct Case {
    const char* what;
    glm::ivec2 window, output;
    glm::ivec2 click;
    glm::vec2 want;
  };
  const Case cases[] = {
      {"plain window", {1280, 720}, {1280, 720}, {100, 20}, {100, 700}},
      {"high-DPI window, twice the pixels", {1280, 720}, {2560, 1440}, {100, 20}, {200, 1400}},
      {"bottom-right corner", {1000, 700}, {1000, 700}, {999, 699}, {999, 1}},
  };
  for (const Case& c : cases) {
    Input in;
    bool quit = false;
    FeedSdlEvent(MouseButtonEvent(SDL_MOUSEBUTTONDOWN, c.click.x, c.click.y), in, c.window, c.output, &quit);
    in.BeginFrame();
    ASSERT_EQ(in.TouchCount(), 1) << c.what;
    EXPECT_EQ(in.Touches()[0].position, c.want) << c.what;
    EXPECT_EQ(in.Touches()[0].phase, TouchPhase::Began) << c.what;
  }
  // Other buttons, touch-made mouse events and motion without a button are no finger.
  Input in;
  bool quit = false;
  FeedSdlEvent(MouseButtonEvent(SDL_MOUSEBUTTONDOWN, 5, 5, 0, SDL_BUTTON_RIGHT), in, {100, 100}, {100, 100}, &quit);
  FeedSdlEvent(MouseButtonEvent(SDL_MOUSEBUTTONDOWN, 5, 5, SDL_TOUCH_MOUSEID), in, {100, 100}, {100, 100}, &quit);
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = move.motion.y = 7;
  FeedSdlEvent(move, in, {100, 100}, {100, 100}, &quit);
  in.BeginFrame();
  EXPECT_EQ(in.TouchCount(), 0);
  EXPECT_FALSE(quit);

  // The wheel: notches with the pointer's place, flipped wheels turned back, touch-made ones dropped.
  auto wheel = [](float y, Uint32 direction, Uint32 which = 0) {
    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.which = which;
    w.wheel.y = static_cast<Sint32>(y);
    w.wheel.preciseY = y;
    w.wheel.direction = direction;
    w.wheel.mouseX = 50;
    w.wheel.mouseY = 10;
    return w;
  };
  FeedSdlEvent(wheel(1, SDL_MOUSEWHEEL_NORMAL), in, {100, 100}, {200, 200}, &quit);
  FeedSdlEvent(wheel(0.5f, SDL_MOUSEWHEEL_FLIPPED), in, {100, 100}, {200, 200}, &quit);
  FeedSdlEvent(wheel(3, SDL_MOUSEWHEEL_NORMAL, SDL_TOUCH_MOUSEID), in, {100, 100}, {200, 200}, &quit);
  in.BeginFrame();
  EXPECT_FLOAT_EQ(in.WheelSteps(), 0.5f);
  EXPECT_EQ(in.WheelPosition(), glm::vec2(100, 180));
  in.BeginFrame();
  EXPECT_EQ(in.WheelSteps(), 0.f) << "a turn counts in its own frame only";
}

TEST(SdlEvents, HeldKeysRepeatOnlyInText) {
  Input in;
  bool quit = false;
  const glm::ivec2 s{640, 360};
  FeedSdlEvent(KeyEvent(SDL_KEYDOWN, SDLK_d), in, s, s, &quit);
  FeedSdlEvent(KeyEvent(SDL_KEYDOWN, SDLK_BACKSPACE), in, s, s, &quit);
  in.BeginFrame();
  EXPECT_TRUE(in.KeyPressed(KeyChar('d')));
  EXPECT_EQ(in.TypedText(), std::string(1, Input::kErase));
  // The system's auto-repeat: the lane key stays one press, Backspace erases again.
  FeedSdlEvent(KeyEvent(SDL_KEYDOWN, SDLK_d, true), in, s, s, &quit);
  FeedSdlEvent(KeyEvent(SDL_KEYDOWN, SDLK_BACKSPACE, true), in, s, s, &quit);
  FeedSdlEvent(KeyEvent(SDL_KEYDOWN, SDLK_BACKSPACE, true), in, s, s, &quit);
  in.BeginFrame();
  EXPECT_FALSE(in.KeyPressed(KeyChar('d')));
  EXPECT_TRUE(in.KeyHeld(KeyChar('d')));
  EXPECT_EQ(in.TypedText(), std::string(2, Input::kErase));
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  SDL_strlcpy(text.text.text, "é", sizeof text.text.text);
  FeedSdlEvent(text, in, s, s, &quit);
  in.BeginFrame();
  EXPECT_EQ(in.TypedText(), "é");

  // An input method composes first (shown, not typed), then commits.
  SDL_Event edit{};
  edit.type = SDL_TEXTEDITING;
  SDL_strlcpy(edit.edit.text, "ㅎ", sizeof edit.edit.text);
  FeedSdlEvent(edit, in, s, s, &quit);
  SDL_strlcpy(edit.edit.text, "하", sizeof edit.edit.text);
  FeedSdlEvent(edit, in, s, s, &quit);
  in.BeginFrame();
  EXPECT_EQ(in.Composition(), "하");
  EXPECT_TRUE(in.TypedText().empty());
  in.BeginFrame();
  EXPECT_EQ(in.Composition(), "하") << "composing lasts until it is committed";
  SDL_strlcpy(text.text.text, "한", sizeof text.text.text);
  FeedSdlEvent(text, in, s, s, &quit);
  in.BeginFrame();
  EXPECT_EQ(in.TypedText(), "한");
  EXPECT_EQ(in.Composition(), "");
}

TEST(SdlWindow, TextInputIsOnlyOnWhileAFieldAsksForIt) {
  // SDL's window-less driver opens the real backend's window as it would on a desktop.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  SdlOptions opt;
  opt.audio = false;
  opt.width = 320;
  opt.height = 180;
  SdlBackend sdl(opt);
  ASSERT_TRUE(sdl.Ok()) << sdl.Error();
  EXPECT_FALSE(SDL_IsTextInputActive()) << "the letter keys must reach the play, not an input method";
  EXPECT_FALSE(sdl.GetDevice().TextInputActive());
  sdl.GetDevice().StartTextInput();
  EXPECT_TRUE(SDL_IsTextInputActive());
  sdl.GetDevice().StopTextInput();
  EXPECT_FALSE(SDL_IsTextInputActive());
}

// The switch is read back from the renderer, not from what was asked: after each toggle the
// renderer's own answer follows it (on a GL renderer the driver's swap interval).
TEST(SdlWindow, VerticalSyncIsReadBackFromTheRenderer) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  SdlOptions opt;
  opt.audio = false;
  opt.width = 320;
  opt.height = 180;
  opt.vsync = false;
  SdlBackend sdl(opt);
  ASSERT_TRUE(sdl.Ok()) << sdl.Error();
  Device& d = sdl.GetDevice();
  EXPECT_EQ(d.SwapIntervalReadBack(), 0);
  for (bool on : {true, false, true}) {
    d.SetVSync(on);
    EXPECT_EQ(d.VSync(), on);
    EXPECT_EQ(d.SwapIntervalReadBack(), on ? 1 : 0) << on;
  }
}

}  // namespace
}  // namespace lx
