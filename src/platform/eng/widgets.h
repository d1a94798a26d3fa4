#pragma once
// Controls and the event system that feeds them pointers. Hit tests go from the top down
// through the same order things are drawn in, so a popup's backdrop blocks what is below.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/eng/drawables.h"
#include "platform/eng/render_tree.h"

namespace lx {

class App;

struct PointerEvent {
  int touch_id = 0;
  glm::vec2 screen{0, 0};  // pixels, y up
  glm::vec2 local{0, 0};   // in the control's rectangle coordinates
  glm::vec2 delta{0, 0};   // local units moved since the last event
};

// Base of everything that reacts to pointers. It is an Image so it can show a background.
class Control : public Image {
 public:
  explicit Control(std::string name = {}, SpriteRef sprite = nullptr) : Image(std::move(name), std::move(sprite)) {}
  virtual void OnPointerDown(const PointerEvent&) {}
  virtual void OnPointerUp(const PointerEvent&) {}
  virtual void OnClick(const PointerEvent&) {}
  virtual void OnDrag(const PointerEvent&) {}
  virtual bool WantsDrag() const { return false; }  // takes drags from controls inside it
  bool Pressed() const { return pressed_; }
  bool Usable() const { return ActiveInHierarchy() && InteractableInHierarchy(); }

  // ---- the keyboard ----
  // Reached by Tab and the arrows (a visible focus ring shows which one has the keys).
  virtual bool Focusable() const { return focusable; }
  bool focusable = true;
  // Return or Space on the focused control: what a click would do.
  virtual void OnKeyActivate(App&) { OnClick({}); }
  // Left (-1) or Right (+1) on the focused control; true when it used the key (a slider).
  virtual bool OnKeyAdjust(App&, int) { return false; }
  // Taken first when the keys start to move the focus on this screen.
  bool default_focus = false;

 private:
  friend class EventSystem;
  bool pressed_ = false;
};

class Button : public Control {
 public:
  explicit Button(std::string name = {}, SpriteRef sprite = nullptr) : Control(std::move(name), std::move(sprite)) {}
  std::function<void()> on_click;
  Color normal_tint = Color::White();
  Color pressed_tint = Color(0.78f, 0.78f, 0.78f, 1);
  Color disabled_tint = Color(0.55f, 0.55f, 0.55f, 0.6f);
  void OnClick(const PointerEvent&) override {
    if (on_click) on_click();
  }
  void OnUpdate(App&) override;
  int clicks = 0;  // how often it was clicked (handy in tests and debug overlays)
};

class Toggle : public Control {
 public:
  explicit Toggle(std::string name = {}, SpriteRef sprite = nullptr) : Control(std::move(name), std::move(sprite)) {}
  Node* checkmark = nullptr;  // shown while on
  std::function<void(bool)> on_changed;
  bool IsOn() const { return on_; }
  void SetIsOn(bool on, bool notify = true);
  void OnClick(const PointerEvent&) override { SetIsOn(!on_); }
  void OnUpdate(App&) override {
    if (checkmark) checkmark->SetActive(on_);
  }

 private:
  bool on_ = false;
};

// A horizontal slider: the value follows the pointer across the rectangle.
class Slider : public Control {
 public:
  explicit Slider(std::string name = {}, SpriteRef sprite = nullptr) : Control(std::move(name), std::move(sprite)) {}
  float min_value = 0, max_value = 1;
  bool whole_numbers = false;
  Image* fill = nullptr;   // stretched from the left edge to the value
  Node* handle = nullptr;  // moved to the value
  std::function<void(float)> on_changed;
  float Value() const { return value_; }
  void SetValue(float v, bool notify = true);
  float Normalized() const;
  void OnPointerDown(const PointerEvent& e) override { FromLocal(e.local.x); }
  void OnDrag(const PointerEvent& e) override { FromLocal(e.local.x); }
  bool WantsDrag() const override { return true; }
  void OnKeyActivate(App&) override {}
  // A twentieth of the range (a whole number at least) per press.
  bool OnKeyAdjust(App&, int dir) override;
  void OnUpdate(App&) override;

 private:
  void FromLocal(float x);
  float value_ = 0;
};

// One line of text typed by the player (SDL text input while focused). Shown literally,
// with a caret and a selection: the arrows, Home/End, Delete, Backspace (Ctrl: by words),
// Shift to select, Ctrl+A / C / X / V; a click puts the caret. Typing stops at the limit.
// A text longer than the field scrolls to keep the caret in view.
class InputField : public Control {
 public:
  explicit InputField(std::string name = {}, SpriteRef sprite = nullptr);
  Label* label = nullptr;  // created by the constructor
  std::string placeholder;
  int char_limit = 0;   // code points; 0 = no limit
  bool masked = false;  // a password: shown as dots, never copied out
  // A prefilled text the player most likely replaces (a suggested name): taking the keys
  // selects all of it, so typing replaces it; a second click places the caret.
  bool select_on_focus = false;
  std::function<void(const std::string&)> on_changed;
  std::function<void(const std::string&)> on_end_edit;
  std::function<void()> on_submit;  // Return pressed in the field (after on_end_edit)
  const std::string& Text() const { return text_; }
  void SetText(const std::string& t);
  bool Focused() const { return focused_; }
  void Focus(App& app);
  void Blur(App& app);
  // Tab (Shift+Tab) moves to the next (previous) usable field of the same tree.
  InputField* FocusNeighbour(App& app, bool backwards);
  void OnClick(const PointerEvent&) override;
  void OnKeyActivate(App& app) override { Focus(app); }
  // Takes typing handed over from another field (the rest of a frame after a Tab).
  void TakeTyping(App& app, const std::u32string& typed, bool backwards);
  void OnUpdate(App& app) override;
  // In code points; the selection runs between the anchor and the caret.
  int Caret() const { return caret_; }
  int SelectionStart() const { return std::min(caret_, anchor_); }
  int SelectionEnd() const { return std::max(caret_, anchor_); }
  void Select(int anchor, int caret);
  // The moment a character was refused because the field was full (0 = never).
  double LimitHitTime() const { return limit_hit_; }

 private:
  std::string text_;
  void ApplyTyping(App& app, const std::u32string& typed, bool backwards);
  // ApplyTyping's steps on the text being edited `t`.
  bool EraseSelection(std::u32string& t);
  void Insert(App& app, std::u32string& t, std::u32string_view add);
  void ApplyEditKey(App& app, std::u32string& t, char32_t cp);
  void Show(App& app);
  std::string Shown(const std::u32string& cps) const;
  bool focused_ = false;
  int64_t typed_frame_ = -1;  // the frame whose typing was taken
  double blink_ = 0;
  int caret_ = 0, anchor_ = 0;
  float scroll_ = 0;  // how far the text is moved left to keep the caret in view
  float click_x_ = 0;
  bool place_caret_ = false;  // a click's position waits for the next update
  double limit_hit_ = 0;
  Image* selection_ = nullptr;
  Image* caret_mark_ = nullptr;
};

// Drags its `content` child inside its own rectangle; content outside is clipped.
class ScrollView : public Control {
 public:
  explicit ScrollView(std::string name = {});
  bool Focusable() const override { return false; }
  Node* content = nullptr;  // created by the constructor; give it a size
  bool vertical = true, horizontal = false;
  void OnDrag(const PointerEvent& e) override;
  bool WantsDrag() const override { return true; }
  void OnUpdate(App&) override { Clamp(); }
  // 0 = top (or left), 1 = bottom (or right).
  void SetNormalizedPosition(float t);

 private:
  void Clamp();
};

struct Touch;

class EventSystem {
 public:
  // Feeds this frame's touches to the controls. `items` is the current draw order.
  void Process(App& app, const std::vector<Layer>& layers, const std::vector<FlatItem>& items);
  // Moves the keyboard focus (Tab, Shift+Tab, the arrows) among the controls a touch could
  // reach now (so never under an open box), and activates it (Return, Space). Keys the
  // scene took this frame (Input::Consume) are left alone.
  void ProcessKeys(App& app, const std::vector<Layer>& layers, const std::vector<FlatItem>& items);
  // The control the keys move from; shown by a ring once the keys were used, hidden again
  // by a touch or a click.
  Control* KeyFocus() const { return key_focus_; }
  bool KeyFocusVisible() const { return key_focus_ && keys_in_use_; }
  void SetKeyFocus(Control* c, bool visible = true);
  // Tab typed in a text field of a screen with keyboard navigation: the next control in
  // reading order gets the keys (a text field also the rest of this frame's typing).
  void RequestTab(InputField* from, bool backwards, std::u32string rest) {
    tab_from_ = from, tab_back_ = backwards, tab_rest_ = std::move(rest);
  }
  // Every control a touch at its centre would reach now, with its box (pixels, y down).
  static std::vector<std::pair<Control*, ClipRect>> TouchableNow(App& app, const std::vector<Layer>& layers,
                                                                 const std::vector<FlatItem>& items);
  InputField* Focused() const { return focused_; }
  bool Busy() const { return !captures_.empty() || focused_; }
  void SetFocused(InputField* f) { focused_ = f; }
  void Forget(const Node* n);  // a control is going away
  void DropDestroyed();        // forgets controls under nodes marked by Destroy()
  void Reset();                // the scene is going: forget everything
  static constexpr float kDragThreshold = 10.f;  // pixels before a press turns into a drag

 private:
  struct Capture {
    Control* control = nullptr;
    glm::vec2 start{0, 0};
    glm::vec2 last_local{0, 0};
    bool dragging = false;
  };
  std::map<int, Capture> captures_;
  InputField* focused_ = nullptr;
  // Process's steps, one for each phase of a touch.
  struct PointerFrame;
  bool TouchBegan(const PointerFrame& f, const Touch& t);  // true when it began on the focused field
  void TouchMoved(const PointerFrame& f, const Touch& t);
  void TouchEnded(const PointerFrame& f, const Touch& t);
  // MoveKeyFocus's steps: a Tab handed over by a field, then the keys of this frame.
  struct KeyMove {
    bool tab = false, shift = false, activate = false, leaving_field = false;
    glm::vec2 dir{0, 0};
  };
  void MoveKeyFocus(App& app, const std::vector<Layer>& layers, const std::vector<FlatItem>& items);
  void TabOnFromField(App& app, const std::vector<Layer>& layers, const std::vector<FlatItem>& items);
  void MoveAmong(App& app, const std::vector<Layer>& layers, const std::vector<FlatItem>& items, const KeyMove& k);
  bool StillReachable(App& app, const std::vector<Layer>& layers, const std::vector<FlatItem>& items, Control* c);
  Control* key_focus_ = nullptr;
  Control* before_box_ = nullptr;  // where the focus was before a box took it
  InputField* tab_from_ = nullptr;
  bool tab_back_ = false;
  std::u32string tab_rest_;
  bool keys_in_use_ = false;
  int64_t focus_set_frame_ = -1;
};

// The control that owns a hit node (the node itself or its nearest control ancestor).
Control* OwningControl(Node* n);

}  // namespace lx
