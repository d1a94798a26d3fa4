#include <gtest/gtest.h>

#include "platform/eng/input.h"

namespace lx {
namespace {

std::vector<TouchPhase> Phases(const Input& in) {
  std::vector<TouchPhase> p;
  for (auto& t : in.Touches()) p.push_back(t.phase);
  return p;
}

using P = TouchPhase;

TEST(Input, PhasesAcrossFrames) {
  Input in;
  in.PointerDown(7, {10, 10});
  in.BeginFrame();
  ASSERT_EQ(Phases(in), (std::vector<P>{P::Began}));
  EXPECT_EQ(in.Touches()[0].id, 0);
  in.BeginFrame();
  EXPECT_EQ(Phases(in), (std::vector<P>{P::Stationary}));
  in.PointerMove(7, {15, 12});
  in.BeginFrame();
  EXPECT_EQ(Phases(in), (std::vector<P>{P::Moved}));
  EXPECT_EQ(in.Touches()[0].delta, glm::vec2(5, 2));
  in.PointerUp(7, {16, 12});
  in.BeginFrame();
  EXPECT_EQ(Phases(in), (std::vector<P>{P::Ended}));
  in.BeginFrame();
  EXPECT_TRUE(in.Touches().empty());
}

TEST(Input, ATouchThatBeginsAndEndsInOneFrameIsStillReportedAsBegan) {
  Input in;
  in.PointerDown(1, {5, 5});
  in.PointerUp(1, {5, 5});
  in.BeginFrame();
  EXPECT_EQ(Phases(in), (std::vector<P>{P::Began}));
  in.BeginFrame();
  EXPECT_EQ(Phases(in), (std::vector<P>{P::Ended}));
  in.BeginFrame();
  EXPECT_TRUE(in.Touches().empty());
}

TEST(Input, ATapAgainInTheSameFrameWaitsForTheNextFrame) {
  Input in;
  in.PointerDown(1, {5, 5});
  in.PointerUp(1, {5, 5});
  in.PointerDown(1, {6, 6});
  in.PointerUp(1, {6, 6});
  std::vector<std::vector<P>> frames;
  for (int i = 0; i < 5; ++i) {
    in.BeginFrame();
    frames.push_back(Phases(in));
  }
  EXPECT_EQ(frames, (std::vector<std::vector<P>>{{P::Began}, {P::Ended}, {P::Began}, {P::Ended}, {}}));
}

TEST(Input, IdsAreSmallAndReused) {
  Input in;
  in.PointerDown(100, {0, 0});
  in.PointerDown(200, {0, 0});
  in.BeginFrame();
  ASSERT_EQ(in.TouchCount(), 2);
  EXPECT_EQ(in.Touches()[0].id, 0);
  EXPECT_EQ(in.Touches()[1].id, 1);
  in.PointerUp(100, {0, 0});
  in.BeginFrame();
  in.BeginFrame();
  in.PointerDown(300, {0, 0});
  in.BeginFrame();
  ASSERT_EQ(in.TouchCount(), 2);
  EXPECT_EQ(in.Touches()[0].id, 0);  // the freed id comes back
  EXPECT_EQ(in.Touches()[0].phase, P::Began);
  EXPECT_EQ(in.Touches()[1].phase, P::Stationary);
}

TEST(Input, KeysBackAndText) {
  Input in;
  in.KeyDown(KeyChar('d'));
  in.KeyDown(Key::Escape);
  in.TextEntered("가");
  in.BeginFrame();
  EXPECT_TRUE(in.KeyPressed(KeyChar('d')));
  EXPECT_TRUE(in.KeyHeld(KeyChar('d')));
  EXPECT_TRUE(in.BackPressed());
  EXPECT_EQ(in.TypedText(), "가");
  in.KeyDown(KeyChar('d'));  // a repeat is not a new press
  in.BeginFrame();
  EXPECT_FALSE(in.KeyPressed(KeyChar('d')));
  EXPECT_TRUE(in.KeyHeld(KeyChar('d')));
  EXPECT_FALSE(in.BackPressed());
  EXPECT_TRUE(in.TypedText().empty());
  in.KeyUp(KeyChar('d'));
  in.BeginFrame();
  EXPECT_TRUE(in.KeyReleased(KeyChar('d')));
  EXPECT_FALSE(in.KeyHeld(KeyChar('d')));
  in.KeyDown(Key::Back);
  in.BeginFrame();
  EXPECT_TRUE(in.BackPressed());
}

TEST(Input, TypingKeepsTheOrderOfErasesAndFieldChanges) {
  Input in;
  in.KeyDown(Key::Backspace);
  in.KeyUp(Key::Backspace);
  in.TextEntered("g");
  in.KeyDown(Key::Tab);
  in.TextEntered("x");
  in.BeginFrame();
  EXPECT_EQ(in.TypedText(), std::string("\bg\tx"));
  EXPECT_TRUE(in.KeyPressed(Key::Backspace));
  // A held Backspace repeats its erase; a held letter or a second down without an up does not.
  in.KeyDown(Key::Backspace);
  in.KeyRepeat(Key::Backspace);
  in.KeyRepeat(Key::Backspace);
  in.KeyDown(Key::Backspace);
  in.KeyRepeat(KeyChar('d'));
  in.BeginFrame();
  EXPECT_EQ(in.TypedText(), std::string("\b\b\b"));
  EXPECT_FALSE(in.KeyPressed(KeyChar('d')));
  EXPECT_FALSE(in.KeyPressedOrRepeated(KeyChar('d'))) << "d is not held";
  in.KeyRepeat(Key::Backspace);
  in.BeginFrame();
  EXPECT_TRUE(in.KeyPressedOrRepeated(Key::Backspace));
  EXPECT_FALSE(in.KeyPressed(Key::Backspace)) << "a repeat is no new press";
  EXPECT_EQ(in.TypedText(), std::string(1, Input::kErase));
  in.KeyUp(Key::Backspace);
  in.KeyRepeat(Key::Backspace);  // a repeat that arrives after the release erases nothing
  in.BeginFrame();
  EXPECT_TRUE(in.TypedText().empty());
  EXPECT_FALSE(in.KeyPressedOrRepeated(Key::Backspace));
}

TEST(Input, LosingFocusIsReportedAndReleasesEverything) {
  Input in;
  in.PointerDown(1, {1, 1});
  in.KeyDown(KeyChar('f'));
  in.BeginFrame();
  in.FocusChanged(false);
  in.BeginFrame();
  EXPECT_TRUE(in.FocusChangedThisFrame());
  EXPECT_FALSE(in.HasFocus());
  EXPECT_EQ(Phases(in), (std::vector<P>{P::Ended}));
  EXPECT_TRUE(in.KeyReleased(KeyChar('f')));
  EXPECT_FALSE(in.KeyHeld(KeyChar('f')));
  in.BeginFrame();
  EXPECT_FALSE(in.FocusChangedThisFrame());
  in.FocusChanged(true);
  in.BeginFrame();
  EXPECT_TRUE(in.FocusChangedThisFrame());
  EXPECT_TRUE(in.HasFocus());
}

// The frame's presses, moves and releases in order with the time each happened: the play
// judges every one at its own time, so none may be lost, reordered or moved in time.
TEST(Input, EventsKeepTheirOrderAndTheirTimes) {
  using K = InputEvent::Kind;
  Input in;
  in.KeyDown(KeyChar('d'), 32, 1.010);
  in.PointerDown(5, {10, 20}, 1.012);
  in.PointerUp(5, {11, 20}, 1.013);
  in.PointerDown(5, {30, 20}, 1.014);  // a second tap in the frame: shown in the next one
  in.KeyUp(KeyChar('d'), 0, 1.015);
  in.KeyDown(Key::Space);             // no time given: the frame's
  in.KeyDown(KeyChar('d'), 0, 0.5);   // a time from before the last one does not go back
  in.BeginFrame(1.020);
  const auto& e = in.Events();
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[0].kind, K::KeyDown);
  EXPECT_EQ(e[0].time, 1.010);
  EXPECT_EQ(e[0].scancode, 32);
  EXPECT_EQ(e[1].kind, K::PointerDown);
  EXPECT_EQ(e[1].time, 1.012);
  EXPECT_EQ(e[1].touch, in.Touches()[0].id);
  EXPECT_EQ(e[2].kind, K::PointerUp);
  EXPECT_EQ(e[2].position, glm::vec2(11, 20));
  EXPECT_EQ(e[3].kind, K::KeyUp);
  EXPECT_EQ(e[3].time, 1.015);
  EXPECT_EQ(e[4].kind, K::KeyDown);
  EXPECT_EQ(e[4].key, Key::Space);
  EXPECT_EQ(e[4].time, 1.020);
  EXPECT_EQ(e[5].time, 1.020) << "never before the event ahead of it";
  in.BeginFrame(1.036);  // the first tap's end is shown; its release was an event already
  EXPECT_TRUE(in.Events().empty());
  in.BeginFrame(1.052);
  ASSERT_EQ(in.Events().size(), 1u);
  EXPECT_EQ(in.Events()[0].kind, K::PointerDown);
  EXPECT_EQ(in.Events()[0].time, 1.020) << "kept its place after the events it waited behind";
  EXPECT_EQ(in.Events()[0].position, glm::vec2(30, 20));
  // Losing the focus releases what is held, at that moment.
  in.FocusChanged(false, 1.060);
  in.BeginFrame(1.070);
  std::vector<K> kinds;
  for (const auto& x : in.Events()) kinds.push_back(x.kind);
  EXPECT_EQ(kinds, (std::vector<K>{K::KeyUp, K::KeyUp, K::PointerUp}));
  for (const auto& x : in.Events()) EXPECT_EQ(x.time, 1.060);
  in.BeginFrame(1.080);
  EXPECT_TRUE(in.Events().empty());
}

}  // namespace
}  // namespace lx

namespace lx {
namespace {

TEST(InputScancodes, KeysAreAlsoSeenByPosition) {
  Input in;
  // A French layout's A key sits where a US Q is: the event names the key 'a', its place 20.
  in.KeyDown(KeyChar('a'), 20);
  in.KeyDown(KeyChar('d'));  // no scancode given: the US place (7)
  in.BeginFrame();
  EXPECT_TRUE(in.KeyHeld(KeyChar('a')));
  EXPECT_TRUE(in.ScancodePressed(20));
  EXPECT_FALSE(in.ScancodeHeld(4));
  EXPECT_TRUE(in.ScancodeHeld(7));
  EXPECT_EQ(in.PressedScancodes(), (std::vector<int>{20, 7}));
  in.KeyUp(KeyChar('a'), 20);
  in.BeginFrame();
  EXPECT_TRUE(in.ScancodeReleased(20));
  EXPECT_FALSE(in.ScancodeHeld(20));
  EXPECT_TRUE(in.PressedScancodes().empty());
  // Losing focus lets go of every position too.
  in.FocusChanged(false);
  in.BeginFrame();
  EXPECT_TRUE(in.ScancodeReleased(7));
  EXPECT_FALSE(in.ScancodeHeld(7));

  struct Case {
    Key key;
    int code;
    const char* name;
  };
  for (Case c : {Case{KeyChar('d'), 7, "D"}, Case{Key::Space, 44, "Space"}, Case{KeyChar('0'), 39, "0"},
                 Case{KeyChar(';'), 51, ";"}, Case{Key::F5, 62, "F5"}, Case{Key::LeftShift, 225, "Left Shift"}}) {
    EXPECT_EQ(UsScancodeForKey(c.key), c.code) << c.name;
    EXPECT_EQ(ScancodeName(c.code), c.name);
  }
  EXPECT_EQ(ScancodeName(93), "Keypad 5");
  EXPECT_EQ(ScancodeName(500), "");
  EXPECT_EQ(UsScancodeForKey(Key::Back), 0);
}

}  // namespace
}  // namespace lx
