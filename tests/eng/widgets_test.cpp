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

}  // namespace
}  // namespace lx
