#pragma once
// Touches, keys, typed text and focus, as the game reads them once per frame.
// The backend feeds raw events at any time, each with the monotonic time it happened when it
// knows it; BeginFrame() turns them into this frame's view, and also keeps the frame's presses,
// moves and releases in the order they happened with their times (the play judges each at
// its own time). Positions are screen pixels with y growing upwards.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/eng/types.h"
#include "platform/touch_phase.h"

namespace lx {

struct Touch {
  int id = 0;  // small number, reused after the touch ends (0 for the first finger)
  glm::vec2 position{0, 0};
  glm::vec2 delta{0, 0};
  TouchPhase phase = TouchPhase::Began;
};

// Key codes: printable keys are their lower-case ASCII code; the rest are listed here.
enum class Key : int32_t {
  Unknown = 0,
  Backspace = 8,
  Tab = 9,
  Return = 13,
  Escape = 27,
  Space = 32,
  Delete = 127,
  Left = 0x1000,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Back,  // the phone's back key
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  LeftShift,
  RightShift,
  LeftCtrl,
  RightCtrl,
};
inline Key KeyChar(char c) { return static_cast<Key>(static_cast<unsigned char>(c)); }

// Physical key positions (USB HID usage ids, as SDL numbers its scancodes): the same place on
// every keyboard layout. The names are those of a US layout.
inline constexpr int kScancodeCount = 512;
// The scancode a key sits on in a US layout, 0 when it has none (events without a scancode,
// scripted keys).
int UsScancodeForKey(Key k);
// "D", "Space", "Left Shift", "Keypad 5"... empty for codes without a name.
std::string ScancodeName(int scancode);

// One press, move or release of this frame, when it happened.
struct InputEvent {
  enum class Kind { PointerDown, PointerMove, PointerUp, PointerCancel, KeyDown, KeyUp };
  Kind kind = Kind::PointerDown;
  double time = 0;           // monotonic seconds (the backend's clock)
  int touch = -1;            // our touch id, for pointer events
  glm::vec2 position{0, 0};  // pointer events
  Key key = Key::Unknown;    // key events
  int scancode = 0;          // the physical key, where the backend knows it
};

class Input {
 public:
  // ---- raw events (backend side) ----
  // `source` tells pointers apart (a finger id, or the mouse); the touch id is ours. `time`
  // is when it happened (monotonic seconds); below 0 means "now", the next BeginFrame's time.
  void PointerDown(uint64_t source, glm::vec2 pos, double time = -1);
  void PointerMove(uint64_t source, glm::vec2 pos, double time = -1);
  void PointerUp(uint64_t source, glm::vec2 pos, double time = -1);
  void CancelAllPointers(double time = -1);
  // `scancode` 0: the key's place in a US layout.
  void KeyDown(Key k, int scancode = 0, double time = -1);
  void KeyUp(Key k, int scancode = 0, double time = -1);
  // The system's auto-repeat of a held key: no new press, but a held Backspace keeps erasing.
  void KeyRepeat(Key k);
  void TextEntered(const std::string& utf8);
  // What an input method is composing and has not committed yet ("" when nothing).
  void Composing(const std::string& utf8);
  void FocusChanged(bool has_focus, double time = -1);
  // A mouse wheel turned by `steps` notches (positive away from the player) with the pointer at `pos`.
  void Wheel(glm::vec2 pos, float steps);
  static constexpr uint64_t kMouse = ~0ull;

  // ---- the frame's view ----
  // `now` is the frame's time on the backend's clock.
  void BeginFrame(double now = 0);
  // This frame's presses, moves and releases, in the order they happened (times never go back).
  const std::vector<InputEvent>& Events() const { return events_; }
  const std::vector<Touch>& Touches() const { return touches_; }
  int TouchCount() const { return static_cast<int>(touches_.size()); }
  // A key a screen has acted on: it no longer counts as pressed this frame (the focus keys
  // leave it alone).
  void Consume(Key k) {
    pressed_.erase(k);
    repeated_.erase(k);
  }
  bool KeyHeld(Key k) const { return held_.count(k) > 0; }
  bool KeyPressed(Key k) const { return pressed_.count(k) > 0; }   // went down this frame
  bool KeyReleased(Key k) const { return released_.count(k) > 0; } // went up this frame
  // Went down this frame, or the system repeated it while held (for moving through lists).
  bool KeyPressedOrRepeated(Key k) const { return pressed_.count(k) > 0 || repeated_.count(k) > 0; }
  // The same by physical position.
  bool ScancodeHeld(int sc) const { return scan_held_.count(sc) > 0; }
  bool ScancodePressed(int sc) const { return scan_pressed_.count(sc) > 0; }
  bool ScancodeReleased(int sc) const { return scan_released_.count(sc) > 0; }
  // Positions that went down this frame, in order.
  const std::vector<int>& PressedScancodes() const { return scan_pressed_order_; }
  // Escape or the phone's back key went down this frame.
  bool BackPressed() const { return KeyPressed(Key::Escape) || KeyPressed(Key::Back); }
  // This frame's typing in the order it happened: committed text, with U+0008 for every
  // Backspace press or repeat and U+0009 for a Tab press, so "erase, then type" or "next
  // field, then type" in one frame is not read backwards.
  const std::string& TypedText() const { return typed_; }
  static constexpr char kErase = '\b';
  static constexpr char kNextField = '\t';
  // The editing keys go into the same stream, a private-use code point each (such code
  // points in committed text are dropped): caret moves (+ kExtendSelection with Shift),
  // Ctrl with arrows by words, Delete, Ctrl+Backspace, Ctrl+A / C / X / V.
  enum EditKey : char32_t {
    kCaretLeft = 0xE000,
    kCaretRight,
    kCaretHome,
    kCaretEnd,
    kWordLeft,
    kWordRight,
    kDeleteForward,
    kEraseWord,
    kSelectAll,
    kCopy,
    kCut,
    kPaste,
  };
  static constexpr char32_t kExtendSelection = 0x80;
  static bool IsEditKey(char32_t c) { return c >= 0xE000 && c < 0xE100; }
  // The input method's text being composed: shown in the field, not yet part of it.
  const std::string& Composition() const { return composition_; }
  // Wheel notches turned this frame (positive away from the player) and where the pointer last was.
  float WheelSteps() const { return wheel_; }
  glm::vec2 WheelPosition() const { return wheel_pos_; }
  bool HasFocus() const { return focus_; }
  bool FocusChangedThisFrame() const { return focus_changed_; }
  // What the player used last, so prompts can name it ("Click", "Press Enter", "Touch").
  enum class Device { Touch, Mouse, Keys };
  Device LastUsed() const { return last_used_; }
  void SetLastUsed(Device d) { last_used_ = d; }  // a backend's guess before any input

 private:
  Device last_used_ = Device::Mouse;  // a desktop until a finger says otherwise
  void TypeKey(Key k, bool first_press);  // the editing stream of TypedText
  struct Raw {
    enum Kind { Down, Move, Up, Cancel, KDown, KUp, KRepeat, Text, Compose, Focus, Wheel } kind = Down;
    uint64_t source = 0;
    glm::vec2 pos{0, 0};
    Key key = Key::Unknown;
    std::string text{};
    bool flag = false;
    float amount = 0;
    double time = -1;
    int scancode = 0;
  };
  static Raw MakeRaw(int kind, double time);
  void Push(Raw r) { raw_.push_back(std::move(r)); }
  void Emit(InputEvent::Kind kind, double time, int touch, glm::vec2 pos, Key key = Key::Unknown, int scancode = 0);
  struct Tracked {
    int id = 0;
    glm::vec2 pos{0, 0};
    glm::vec2 prev{0, 0};
    bool began = false;
    bool moved = false;
    bool ended = false;
    bool canceled = false;
  };
  int FreeId() const;
  // BeginFrame's steps.
  void ForgetLastFrame();
  bool ApplyPointer(const Raw& r, double t);  // false: the event waits for the next frame
  void ApplyOther(const Raw& r, double t);
  void ApplyKey(const Raw& r, double t);
  void LoseFocus(double t);
  void PublishTouches();
  std::vector<Raw> raw_;
  std::vector<InputEvent> events_;
  double last_event_time_ = 0;
  std::map<uint64_t, Tracked> tracked_;
  std::vector<Touch> touches_;
  std::set<Key> held_, pressed_, released_, repeated_;
  std::set<int> scan_held_, scan_pressed_, scan_released_;
  std::vector<int> scan_pressed_order_;
  std::string typed_;
  std::string composition_;
  float wheel_ = 0;
  glm::vec2 wheel_pos_{0, 0};
  bool focus_ = true;
  bool focus_changed_ = false;
};

}  // namespace lx
