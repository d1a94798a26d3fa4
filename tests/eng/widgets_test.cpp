#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/eng/widgets.h"

namespace lx {
namespace {

class WidgetTest : public test::HeadlessTest {
 protected:
  Scene& S() { return *app.scenes().Active(); }
  void SetUp() override { Open("W"); }
  glm::vec2 Px(const Node& n, glm::vec2 offset = {0, 0}) {
    return app.CanvasToScreen(glm::vec2(n.WorldPosition()) + offset);
  }
  void TapOn(const Node& n) {
    host.Step(app);
    host.Tap(host.Now() + 0.01, Px(n), 0.05);
    host.RunFrames(app, 8);
  }
  // One key with modifiers held around it, as a player presses it.
  void Chord(const std::vector<Key>& k, int frames = 4) {
    host.At(host.Now() + 0.001, [k](Input& in) {
      for (Key x : k) in.KeyDown(x);
    });
    host.At(host.Now() + 0.03, [k](Input& in) {
      for (auto it = k.rbegin(); it != k.rend(); ++it) in.KeyUp(*it);
    });
    host.RunFrames(app, frames);
  }
};

TEST_F(WidgetTest, ToggleFlipsAndReports) {
  auto& t = S().Ui().Add<Toggle>("T");
  t.size = {80, 80};
  auto& mark = t.Add<Image>("Check");
  t.checkmark = &mark;
  std::vector<bool> seen;
  t.on_changed = [&](bool v) { seen.push_back(v); };
  TapOn(t);
  TapOn(t);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_FALSE(mark.Active());
  t.SetIsOn(true, false);  // silent
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(WidgetTest, SliderFollowsTheDragAndClamps) {
  auto& sl = S().Ui().Add<Slider>("S");
  sl.size = {400, 40};
  sl.min_value = 0;
  sl.max_value = 10;
  sl.whole_numbers = true;
  float last = -1;
  sl.on_changed = [&](float v) { last = v; };
  host.Step(app);
  const float k = app.PixelsPerUnit();
  host.Drag(host.Now() + 0.01, Px(sl, {-100, 0}), Px(sl, {100, 0}), 0.2);
  host.RunFrames(app, 20);
  EXPECT_EQ(sl.Value(), 8.f);  // 300 of 400 units from the left edge
  EXPECT_EQ(last, 8.f);
  host.Drag(host.Now() + 0.01, Px(sl), Px(sl) + glm::vec2(900 * k, 0), 0.1);
  host.RunFrames(app, 20);
  EXPECT_EQ(sl.Value(), 10.f);  // dragged past the end
  sl.SetValue(-5);
  EXPECT_EQ(sl.Value(), 0.f);
}

TEST_F(WidgetTest, InputFieldTakesTypedTextLiterally) {
  auto& f = S().Ui().Add<InputField>("Name");
  f.size = {400, 60};
  f.char_limit = 9;
  std::string ended;
  f.on_end_edit = [&](const std::string& t) { ended = t; };
  f.position = {300, -100, 0};
  TapOn(f);
  ASSERT_TRUE(f.Focused());
  EXPECT_TRUE(app.device().TextInputActive());
  // The input method is told where the field is on screen.
  const glm::vec2 lo = app.CanvasToScreen({100, -130}), hi = app.CanvasToScreen({500, -70});
  const glm::vec4 area = app.device().TextInputArea();
  EXPECT_NEAR(area.x, lo.x, 0.5f);
  EXPECT_NEAR(area.y, lo.y, 0.5f);
  EXPECT_NEAR(area.z, hi.x, 0.5f);
  EXPECT_NEAR(area.w, hi.y, 0.5f);
  host.Type(host.Now() + 0.01, "<b>Kim");
  host.Type(host.Now() + 0.03, "\n한글");
  host.RunFrames(app, 4);
  EXPECT_EQ(f.Text(), "<b>Kim한글");  // the line break is dropped, tags stay as typed
  EXPECT_TRUE(f.label->Plain());
  host.Type(host.Now() + 0.01, "abcdef");
  host.RunFrames(app, 3);
  EXPECT_EQ(f.Text(), "<b>Kim한글a");  // 9 code points at most
  host.Press(host.Now() + 0.01, Key::Backspace);
  host.RunFrames(app, 3);
  EXPECT_EQ(f.Text(), "<b>Kim한글");
  int submitted = 0;
  f.on_submit = [&] {
    EXPECT_EQ(ended, "<b>Kim한글") << "editing ends before the submit";
    ++submitted;
  };
  host.Press(host.Now() + 0.01, Key::Return);
  host.RunFrames(app, 3);
  EXPECT_FALSE(f.Focused());
  EXPECT_FALSE(app.device().TextInputActive());
  EXPECT_EQ(ended, "<b>Kim한글");
  EXPECT_EQ(submitted, 1);
}

TEST_F(WidgetTest, InputFieldFollowsTheKeysInTheOrderTheyCameWithinAFrame) {
  auto& a = S().Ui().Add<InputField>("Mail");
  a.size = {400, 60};
  a.position = {0, 200, 0};
  auto& hidden = S().Ui().Add<InputField>("Hidden");
  hidden.SetActive(false);  // not reachable by Tab
  auto& b = S().Ui().Add<InputField>("Password");
  b.size = {400, 60};
  b.position = {0, 0, 0};
  std::string ended;
  a.on_end_edit = [&](const std::string& t) { ended = t; };
  TapOn(a);
  ASSERT_TRUE(a.Focused());
  a.SetText("me@example.or");
  // One frame: erase, type, Tab, type. The erase takes the "r", the rest after Tab goes on.
  host.At(host.Now() + 0.001, [](Input& in) {
    in.KeyDown(Key::Backspace);
    in.KeyUp(Key::Backspace);
    in.TextEntered("rg");
    in.KeyDown(Key::Tab);
    in.KeyUp(Key::Tab);
    in.TextEntered("pw");
  });
  host.RunFrames(app, 3);
  EXPECT_EQ(a.Text(), "me@example.org");
  EXPECT_EQ(ended, "me@example.org");
  EXPECT_FALSE(a.Focused());
  EXPECT_TRUE(b.Focused());
  EXPECT_EQ(b.Text(), "pw");
  EXPECT_TRUE(app.device().TextInputActive());
  // Held Backspace: the press and two repeats erase three.
  b.SetText("secret");
  host.At(host.Now() + 0.001, [](Input& in) {
    in.KeyDown(Key::Backspace);
    in.KeyRepeat(Key::Backspace);
    in.KeyRepeat(Key::Backspace);
  });
  host.At(host.Now() + 0.1, [](Input& in) { in.KeyUp(Key::Backspace); });
  host.RunFrames(app, 10);
  EXPECT_EQ(b.Text(), "sec");
  // Shift+Tab goes back, skipping the hidden field; from the first field Tab wraps round.
  host.At(host.Now() + 0.001, [](Input& in) {
    in.KeyDown(Key::LeftShift);
    in.KeyDown(Key::Tab);
  });
  host.At(host.Now() + 0.05, [](Input& in) {
    in.KeyUp(Key::Tab);
    in.KeyUp(Key::LeftShift);
  });
  host.RunFrames(app, 5);
  EXPECT_TRUE(a.Focused());
  EXPECT_FALSE(hidden.Focused());
  host.Press(host.Now() + 0.001, Key::Tab);
  host.RunFrames(app, 5);
  EXPECT_TRUE(b.Focused());
}

TEST_F(WidgetTest, InputFieldShowsWhatTheInputMethodComposes) {
  auto& f = S().Ui().Add<InputField>("Name");
  f.size = {400, 60};
  TapOn(f);
  ASSERT_TRUE(f.Focused());
  f.SetText("Kim ");
  host.At(host.Now() + 0.001, [](Input& in) { in.Composing("하"); });
  host.RunFrames(app, 2);
  EXPECT_EQ(f.Text(), "Kim ") << "not typed until committed";
  EXPECT_NE(f.label->Text().find("Kim 하"), std::string::npos) << f.label->Text();
  host.At(host.Now() + 0.001, [](Input& in) { in.TextEntered("한"); });
  host.RunFrames(app, 2);
  EXPECT_EQ(f.Text(), "Kim 한");
  EXPECT_EQ(f.label->Text().find("한한"), std::string::npos) << "shown once: " << f.label->Text();
  // Leaving the field drops an unfinished composition.
  host.At(host.Now() + 0.001, [](Input& in) { in.Composing("ㄱ"); });
  host.RunFrames(app, 2);
  f.Blur(app);
  host.RunFrames(app, 2);
  EXPECT_EQ(app.input().Composition(), "");
  EXPECT_EQ(f.Text(), "Kim 한");
}

TEST_F(WidgetTest, TappingElsewhereEndsEditing) {
  auto& f = S().Ui().Add<InputField>("Name");
  f.size = {400, 60};
  TapOn(f);
  ASSERT_TRUE(f.Focused());
  host.Tap(host.Now() + 0.01, {5, 5});
  host.RunFrames(app, 5);
  EXPECT_FALSE(f.Focused());
}

TEST_F(WidgetTest, DestroyingAPressedControlIsSafe) {
  auto& b = S().Ui().Add<Button>("B");
  b.size = {200, 100};
  host.Step(app);
  host.At(host.Now() + 0.01, [&](Input& in) { in.PointerDown(1, Px(b)); });
  host.RunFrames(app, 3);
  ASSERT_TRUE(b.Pressed());
  b.Destroy();
  host.RunFrames(app, 2);
  host.At(host.Now() + 0.01, [&](Input& in) { in.PointerUp(1, app.ScreenSizeF() * 0.5f); });
  host.RunFrames(app, 3);  // no crash, nothing to click
  EXPECT_TRUE(S().Ui().Children().empty());
}

TEST_F(WidgetTest, InputFieldEditsAtTheCaretWithTheUsualKeys) {
  auto& f = S().Ui().Add<InputField>("Name");
  f.size = {600, 60};
  TapOn(f);
  ASSERT_TRUE(f.Focused());
  f.SetText("one two three");
  app.device().SetClipboard("");
  struct Step {
    std::vector<Key> keys;
    const char* typed;
    const char* text;
    int sel_start, caret;
    const char* clipboard;
  };
  const Key ctrl = Key::LeftCtrl, shift = Key::LeftShift;
  const std::vector<Step> steps = {
      {{ctrl, Key::Left}, "", "one two three", 8, 8, ""},
      {{ctrl, Key::Backspace}, "", "one three", 4, 4, ""},  // the word before the caret
      {{Key::Delete}, "", "one hree", 4, 4, ""},
      {{shift, Key::Right}, "", "one hree", 4, 5, ""},
      {{shift, Key::Right}, "", "one hree", 4, 6, ""},
      {{ctrl, KeyChar('x')}, "", "one ee", 4, 4, "hr"},
      {{Key::End}, "", "one ee", 6, 6, "hr"},
      {{ctrl, KeyChar('v')}, "", "one eehr", 8, 8, "hr"},
      {{Key::Home}, "", "one eehr", 0, 0, "hr"},
      {{shift, ctrl, Key::Right}, "", "one eehr", 0, 3, "hr"},
      {{ctrl, KeyChar('c')}, "", "one eehr", 0, 3, "one"},
      {{Key::Right}, "", "one eehr", 3, 3, "one"},  // a move ends the selection at its side
      {{}, "!", "one! eehr", 4, 4, "one"},
      {{ctrl, KeyChar('a')}, "", "one! eehr", 0, 9, "one"},
      {{}, "z", "z", 1, 1, "one"},  // typing replaces the selection
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& st = steps[i];
    if (!st.keys.empty()) Chord(st.keys, 0);
    if (*st.typed) host.Type(host.Now() + 0.01, st.typed);
    host.RunFrames(app, 4);
    EXPECT_EQ(f.Text(), st.text) << "step " << i;
    EXPECT_EQ(f.SelectionStart(), st.sel_start) << "step " << i;
    EXPECT_EQ(f.Caret(), st.caret) << "step " << i;
    EXPECT_EQ(app.device().Clipboard(), st.clipboard) << "step " << i;
  }
}

TEST_F(WidgetTest, InputFieldStopsAtItsLimitAndKeepsAPastedTextOnOneLine) {
  auto& f = S().Ui().Add<InputField>("Name");
  f.size = {400, 60};
  f.char_limit = 6;
  TapOn(f);
  ASSERT_TRUE(f.Focused());
  host.Type(host.Now() + 0.01, "abc");
  host.RunFrames(app, 3);
  EXPECT_EQ(f.LimitHitTime(), 0.0);
  app.device().SetClipboard("d\ne\tfgh");
  Chord({Key::LeftCtrl, KeyChar('v')});
  EXPECT_EQ(f.Text(), "abcd e");  // cut where the field is full, the breaks made spaces
  EXPECT_GT(f.LimitHitTime(), 0.0);
  // Full: a character typed in the middle is refused, not pushed through to cut the end.
  Chord({Key::Home});
  host.Type(host.Now() + 0.01, "X");
  host.RunFrames(app, 3);
  EXPECT_EQ(f.Text(), "abcd e");
  EXPECT_EQ(f.Caret(), 0);
}

// A suggested name is replaced by what is typed: the first tap selects it all, a second tap
// puts the caret, and leaving and coming back selects it again.
TEST_F(WidgetTest, AFieldThatSelectsOnFocusIsReplacedByTyping) {
  auto& f = S().Ui().Add<InputField>("Name");
  f.size = {400, 60};
  f.select_on_focus = true;
  f.SetText("Researcher #150");
  TapOn(f);
  ASSERT_TRUE(f.Focused());
  EXPECT_EQ(f.SelectionStart(), 0);
  EXPECT_EQ(f.SelectionEnd(), 15);
  host.Type(host.Now() + 0.01, "Tess");
  host.RunFrames(app, 3);
  EXPECT_EQ(f.Text(), "Tess");
  TapOn(f);  // already editing: the tap puts the caret (past the short text: at its end)
  EXPECT_EQ(f.SelectionStart(), f.SelectionEnd());
  EXPECT_EQ(f.Caret(), 4);
  host.Tap(host.Now() + 0.01, {5, 5}, 0.05);
  host.RunFrames(app, 8);
  ASSERT_FALSE(f.Focused());
  TapOn(f);
  EXPECT_TRUE(f.Focused());
  EXPECT_EQ(f.SelectionEnd() - f.SelectionStart(), 4) << "selected again on coming back";
  // A field without it keeps the old way: the tap puts the caret, typing adds.
  auto& plain = S().Ui().Add<InputField>("Plain");
  plain.size = {400, 60};
  plain.position = {0, -200, 0};
  plain.SetText("ab");
  TapOn(plain);
  EXPECT_EQ(plain.SelectionStart(), plain.SelectionEnd());
}

TEST_F(WidgetTest, APasswordFieldShowsDotsAndIsNeverCopiedOut) {
  auto& f = S().Ui().Add<InputField>("Password");
  f.size = {400, 60};
  f.masked = true;
  TapOn(f);
  host.Type(host.Now() + 0.01, "secret");
  host.RunFrames(app, 3);
  app.device().SetClipboard("before");
  Chord({Key::LeftCtrl, KeyChar('a')});
  Chord({Key::LeftCtrl, KeyChar('c')});
  Chord({Key::LeftCtrl, KeyChar('x')});
  EXPECT_EQ(app.device().Clipboard(), "before");
  EXPECT_EQ(f.Text(), "secret");
  EXPECT_EQ(f.label->Text().find("secret"), std::string::npos) << f.label->Text();
  EXPECT_NE(f.label->Text().find("\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"), std::string::npos);
}

class KeyFocusTest : public test::HeadlessTest {
 protected:
  void SetUp() override {
    Open("K", [](test::LambdaScene& s) { s.keyboard_navigation = true; });
  }
  Scene& S() { return *app.scenes().Active(); }
  Button& AddButtonAt(Node& parent, const char* name, glm::vec2 pos) {
    auto& b = parent.Add<Button>(name);
    b.size = {200, 100};
    b.position = glm::vec3(pos, 0);
    return b;
  }
  void Press(Key k) {
    host.Press(host.Now() + 0.001, k, 0.03);
    host.RunFrames(app, 4);
  }
  Control* Focus() { return app.events().KeyFocusVisible() ? app.events().KeyFocus() : nullptr; }
};

TEST_F(KeyFocusTest, TabAndTheArrowsMoveAVisibleFocusAndReturnActivatesIt) {
  // A B
  // C
  auto& a = AddButtonAt(S().Ui(), "A", {-300, 200});
  auto& b = AddButtonAt(S().Ui(), "B", {300, 200});
  auto& c = AddButtonAt(S().Ui(), "C", {-300, -200});
  auto& off = AddButtonAt(S().Ui(), "Off", {300, -200});
  off.interactable = false;  // never reached
  host.RunFrames(app, 2);
  EXPECT_EQ(Focus(), nullptr) << "no ring before a key is used";
  Press(Key::Tab);
  EXPECT_EQ(Focus(), &a) << "the first key shows where the focus is";
  EXPECT_EQ(a.clicks, 0);
  struct Move {
    Key key;
    const Button* to;
  };
  for (const Move& m : std::vector<Move>{{Key::Tab, &b}, {Key::Tab, &c}, {Key::Tab, &a}, {Key::Right, &b},
                                         {Key::Down, &c}, {Key::Left, &c}, {Key::Up, &a}}) {
    Press(m.key);
    EXPECT_EQ(Focus(), m.to) << "after key " << int(m.key) << " at " << (Focus() ? Focus()->name : "none");
  }
  Press(Key::Return);
  Press(Key::Space);
  EXPECT_EQ(a.clicks, 2);
  EXPECT_EQ(b.clicks + c.clicks + off.clicks, 0);
  // A click puts the pointer in charge: the ring goes until a key is pressed again.
  host.Tap(host.Now() + 0.01, app.CanvasToScreen(glm::vec2(c.WorldPosition())), 0.05);
  host.RunFrames(app, 6);
  EXPECT_EQ(c.clicks, 1);
  EXPECT_EQ(Focus(), nullptr);
}

// The arrows go to the neighbour the eye finds: a control that lies under a wide one is not
// to its right. The layout is the lobby's: a wide PLAY over a grid of four, header buttons in
// the top right corner, a picture (no control) right of the menu.
TEST_F(KeyFocusTest, TheArrowsGoToTheNeighbourThatLiesThatWay) {
  auto add = [&](const char* name, glm::vec2 pos, glm::vec2 size) -> Button& {
    Button& b = AddButtonAt(S().Ui(), name, pos);
    b.size = size;
    return b;
  };
  Button& play = add("Play", {-600, 200}, {700, 170});
  Button& shop = add("Shop", {-780, -10}, {340, 100});
  Button& profile = add("Profile", {-420, -10}, {340, 100});
  Button& settings = add("Settings", {-780, -130}, {340, 100});
  Button& play_settings = add("PlaySettings", {-420, -130}, {340, 100});
  Button& top_shop = add("TopShop", {600, 470}, {100, 75});
  Button& top_me = add("TopMe", {710, 470}, {100, 75});
  Button& top_set = add("TopSet", {820, 470}, {100, 75});
  host.RunFrames(app, 2);
  struct Move {
    Button* from;
    Key key;
    Button* to;
  };
  const Move moves[] = {
      {&play, Key::Right, &top_shop},  // not Profile, which lies under PLAY
      {&play, Key::Down, &shop},
      {&play, Key::Up, &top_shop},
      {&shop, Key::Right, &profile},
      {&profile, Key::Left, &shop},
      {&profile, Key::Up, &play},
      {&profile, Key::Down, &play_settings},
      {&play_settings, Key::Left, &settings},
      {&settings, Key::Up, &shop},
      {&settings, Key::Left, &settings},  // nothing there: the focus stays
      {&top_me, Key::Right, &top_set},
      {&top_me, Key::Left, &top_shop},
      {&top_set, Key::Down, &play},
      {&top_shop, Key::Left, &play},
  };
  Press(Key::Tab);  // the ring shows
  for (const Move& m : moves) {
    app.events().SetKeyFocus(m.from, true);
    Press(m.key);
    EXPECT_EQ(Focus(), m.to) << m.from->name << " key " << int(m.key) << " went to " << (Focus() ? Focus()->name : "none");
  }
}

TEST_F(KeyFocusTest, AnOpenBoxTakesTheFocusAndGivesItBackWhenItCloses) {
  auto& a = AddButtonAt(S().Ui(), "A", {-300, 0});
  auto& b = AddButtonAt(S().Ui(), "B", {300, 0});
  host.RunFrames(app, 2);
  Press(Key::Tab);
  Press(Key::Tab);
  ASSERT_EQ(Focus(), &b);
  // A box over the whole screen: its backdrop blocks what is below.
  auto& box = S().Ui().Add<Image>("Box");
  box.size = {4000, 4000};
  box.raycast_target = true;
  auto& ok = AddButtonAt(box, "Ok", {0, -200});
  AddButtonAt(box, "Cancel", {0, 200});
  ok.default_focus = true;  // not the first in reading order
  host.RunFrames(app, 2);
  EXPECT_EQ(Focus(), &ok) << "the box's first choice, at once";
  Press(Key::Return);
  EXPECT_EQ(ok.clicks, 1);
  EXPECT_EQ(a.clicks + b.clicks, 0);
  box.Destroy();
  host.RunFrames(app, 2);
  EXPECT_EQ(Focus(), &b) << "back where it was before the box";
}

TEST_F(KeyFocusTest, ASliderTakesLeftAndRightAndAFieldPassesTabOn) {
  auto& field = S().Ui().Add<InputField>("Field");
  field.size = {400, 60};
  field.position = {0, 200, 0};
  auto& sl = S().Ui().Add<Slider>("Volume");
  sl.size = {400, 40};
  sl.min_value = 0;
  sl.max_value = 10;
  sl.whole_numbers = true;
  sl.SetValue(5);
  auto& after = AddButtonAt(S().Ui(), "After", {0, -200});
  host.RunFrames(app, 2);
  Press(Key::Tab);
  EXPECT_EQ(Focus(), &field);
  EXPECT_TRUE(field.Focused()) << "a field the keys reach takes the typing";
  host.Type(host.Now() + 0.01, "hi");
  host.RunFrames(app, 3);
  Press(Key::Tab);
  EXPECT_EQ(field.Text(), "hi");
  EXPECT_FALSE(field.Focused());
  EXPECT_EQ(Focus(), &sl);
  Press(Key::Right);
  Press(Key::Right);
  Press(Key::Left);
  EXPECT_EQ(sl.Value(), 6.f);
  EXPECT_EQ(Focus(), &sl) << "Left and Right adjusted, the focus stayed";
  Press(Key::Down);
  EXPECT_EQ(Focus(), &after);
}

}  // namespace
}  // namespace lx
