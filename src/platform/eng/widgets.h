#pragma once
// Controls and the event system that feeds them pointers. Hit tests go from the top down
// through the same order things are drawn in, so a popup's backdrop blocks what is below.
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
  void OnUpdate(App&) override;

 private:
  void FromLocal(float x);
  float value_ = 0;
};

// One line of text typed by the player (SDL text input while focused). Shown literally.
class InputField : public Control {
 public:
  explicit InputField(std::string name = {}, SpriteRef sprite = nullptr);
  Label* label = nullptr;  // created by the constructor
  std::string placeholder;
  int char_limit = 0;  // code points; 0 = no limit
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
  void OnUpdate(App& app) override;

 private:
  std::string text_;
  void ApplyTyping(App& app, const std::u32string& typed, bool backwards);
  bool focused_ = false;
  int64_t typed_frame_ = -1;  // the frame whose typing was taken
  double blink_ = 0;
};

// Drags its `content` child inside its own rectangle; content outside is clipped.
class ScrollView : public Control {
 public:
  explicit ScrollView(std::string name = {});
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

class EventSystem {
 public:
  // Feeds this frame's touches to the controls. `items` is the current draw order.
  void Process(App& app, const std::vector<Layer>& layers, const std::vector<FlatItem>& items);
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
};

// The control that owns a hit node (the node itself or its nearest control ancestor).
Control* OwningControl(Node* n);

}  // namespace lx
