/*
 * Turns input calls from the backend into one settled picture of the input per frame. The calls on
 * pointers, keys, text and focus only build a Raw record and hand it to Push; nothing visible
 * changes until BeginFrame. BeginFrame clears what belonged to the last frame, replays the waiting
 * records in order and then publishes the touches. Each replayed record can leave two traces: a
 * timed event in events_, in exact order, and per-frame state such as pressed keys, touch phases
 * and typed text. Editing keys travel inside the typed text as special characters, so they keep
 * their place among the letters.
 */
#include "platform/eng/input.h"

#include <algorithm>
#include <string>

#include "platform/eng/rich_text.h"

namespace lx {

namespace {
// Letters, digits, F keys and keypad digits are left out because ScancodeName computes those names
// from the code.
struct ScanName {
  int code;
  const char* name;
};
// The keys a player may bind, by position, with their US-layout names.
constexpr ScanName kScanNames[] = {
    {40, "Return"},     {41, "Escape"},      {42, "Backspace"},   {43, "Tab"},        {44, "Space"},
    {45, "-"},          {46, "="},           {47, "["},           {48, "]"},          {49, "\\"},
    {51, ";"},          {52, "'"},           {53, "`"},           {54, ","},          {55, "."},
    {56, "/"},          {57, "Caps Lock"},   {73, "Insert"},      {74, "Home"},       {75, "Page Up"},
    {76, "Delete"},     {77, "End"},         {78, "Page Down"},   {79, "Right"},      {80, "Left"},
    {81, "Down"},       {82, "Up"},          {84, "Keypad /"},    {85, "Keypad *"},   {86, "Keypad -"},
    {87, "Keypad +"},   {88, "Keypad Enter"}, {99, "Keypad ."},   {224, "Left Ctrl"}, {225, "Left Shift"},
    {226, "Left Alt"},  {228, "Right Ctrl"}, {229, "Right Shift"}, {230, "Right Alt"},
};
}  // namespace

// Gives the position a key has on a US keyboard, used when the backend reports no scancode.
// Letters run on from 4, so 'c' gives 4 + 2 = 6. Zero is tested apart because it comes after 9 in
// the row (39), not before 1. A result of 0 means no known position, and ApplyKey then leaves the
// scancode sets alone.
int UsScancodeForKey(Key k) {
  const int c = static_cast<int>(k);
  if (c >= 'a' && c <= 'z') return 4 + (c - 'a');
  if (c >= '1' && c <= '9') return 30 + (c - '1');
  if (c == '0') return 39;
  switch (k) {
    case Key::Return: return 40;
    case Key::Escape: return 41;
    case Key::Backspace: return 42;
    case Key::Tab: return 43;
    case Key::Space: return 44;
    case Key::Delete: return 76;
    case Key::Right: return 79;
    case Key::Left: return 80;
    case Key::Down: return 81;
    case Key::Up: return 82;
    case Key::LeftShift: return 225;
    case Key::RightShift: return 229;
    case Key::LeftCtrl: return 224;
    case Key::RightCtrl: return 228;
    default: break;
  }
  if (c >= static_cast<int>(Key::F1) && c <= static_cast<int>(Key::F12)) return 58 + (c - static_cast<int>(Key::F1));
  // Punctuation is found through its one-character name in kScanNames, so ';' gives 51. A
  // character added here also needs an entry in that table, or the search falls through to 0.
  for (const char* p = "-=[]\\;'`,./"; *p; ++p) {
    if (c != static_cast<unsigned char>(*p)) continue;
    for (const ScanName& n : kScanNames)
      if (n.name[0] == *p && n.name[1] == 0) return n.code;
  }
  return 0;
}

// The ranges mirror UsScancodeForKey: 6 gives "C" and 62 gives "F5". An empty string means the
// code has no name, which includes 0.
std::string ScancodeName(int sc) {
  if (sc >= 4 && sc <= 29) return std::string(1, char('A' + (sc - 4)));
  if (sc >= 30 && sc <= 38) return std::string(1, char('1' + (sc - 30)));
  if (sc == 39) return "0";
  if (sc >= 58 && sc <= 69) return "F" + std::to_string(sc - 57);
  if (sc >= 89 && sc <= 97) return "Keypad " + std::to_string(sc - 88);
  if (sc == 98) return "Keypad 0";
  for (const ScanName& n : kScanNames)
    if (n.code == sc) return n.name;
  return {};
}

// A negative time marks an event whose moment is unknown; BeginFrame replaces it with the frame's
// time.
Input::Raw Input::MakeRaw(int kind, double time) {
  Raw r;
  r.kind = static_cast<decltype(r.kind)>(kind);
  r.time = time;
  return r;
}

void Input::PointerDown(uint64_t s, glm::vec2 p, double time) {
  Raw r = MakeRaw(Raw::Down, time);
  r.source = s;
  r.pos = p;
  Push(r);
}
void Input::PointerMove(uint64_t s, glm::vec2 p, double time) {
  Raw r = MakeRaw(Raw::Move, time);
  r.source = s;
  r.pos = p;
  Push(r);
}
void Input::PointerUp(uint64_t s, glm::vec2 p, double time) {
  Raw r = MakeRaw(Raw::Up, time);
  r.source = s;
  r.pos = p;
  Push(r);
}
void Input::CancelAllPointers(double time) { Push(MakeRaw(Raw::Cancel, time)); }
void Input::KeyDown(Key k, int scancode, double time) {
  Raw r = MakeRaw(Raw::KDown, time);
  r.key = k;
  r.scancode = scancode > 0 ? scancode : UsScancodeForKey(k);
  Push(r);
}
void Input::KeyUp(Key k, int scancode, double time) {
  Raw r = MakeRaw(Raw::KUp, time);
  r.key = k;
  r.scancode = scancode > 0 ? scancode : UsScancodeForKey(k);
  Push(r);
}
void Input::KeyRepeat(Key k) {
  Raw r = MakeRaw(Raw::KRepeat, -1);
  r.key = k;
  Push(r);
}
void Input::TextEntered(const std::string& t) {
  Raw r = MakeRaw(Raw::Text, -1);
  r.text = t;
  Push(r);
}
void Input::Composing(const std::string& t) {
  Raw r = MakeRaw(Raw::Compose, -1);
  r.text = t;
  Push(r);
}
void Input::FocusChanged(bool f, double time) {
  Raw r = MakeRaw(Raw::Focus, time);
  r.flag = f;
  Push(r);
}

void Input::Emit(InputEvent::Kind kind, double time, int touch, glm::vec2 pos, Key key, int scancode) {
  InputEvent e;
  e.kind = kind;
  e.time = time;
  e.touch = touch;
  e.position = pos;
  e.key = key;
  e.scancode = scancode;
  events_.push_back(e);
}

void Input::Wheel(glm::vec2 pos, float steps) {
  Raw r = MakeRaw(Raw::Wheel, -1);
  r.pos = pos;
  r.amount = steps;
  Push(r);
}

// Lowest id that no tracked touch holds: with 0 and 2 taken it returns 1. Touches that have ended
// still count until ForgetLastFrame erases them, so two touches published in the same frame cannot
// share an id.
int Input::FreeId() const {
  for (int id = 0;; ++id) {
    bool used = false;
    for (auto& [s, t] : tracked_)
      if (t.id == id) used = true;
    if (!used) return id;
  }
}

// Appends the editing code for a key to typed_; keys that produce ordinary text add nothing here,
// since their characters arrive as Text records. `first_press` is false for auto-repeat: caret
// moves and erasing repeat, while Tab and the Ctrl commands act once per press.
void Input::TypeKey(Key k, bool first_press) {
  const bool ctrl = held_.count(Key::LeftCtrl) || held_.count(Key::RightCtrl);
  const bool shift = held_.count(Key::LeftShift) || held_.count(Key::RightShift);
  char32_t code = 0;
  switch (k) {
    case Key::Backspace:
      if (!ctrl) {
        typed_ += kErase;
        return;
      }
      code = kEraseWord;
      break;
    case Key::Tab:
      if (first_press) typed_ += kNextField;
      return;
    case Key::Left: code = ctrl ? kWordLeft : kCaretLeft; break;
    case Key::Right: code = ctrl ? kWordRight : kCaretRight; break;
    case Key::Home: code = kCaretHome; break;
    case Key::End: code = kCaretEnd; break;
    case Key::Delete: code = kDeleteForward; break;
    default:
      // Ctrl with a letter is a command, never text (the system sends no text for it).
      if (!ctrl || !first_press) return;
      if (k == KeyChar('a')) code = kSelectAll;
      if (k == KeyChar('c')) code = kCopy;
      if (k == KeyChar('x')) code = kCut;
      if (k == KeyChar('v')) code = kPaste;
      if (!code) return;
      AppendUtf8(typed_, code);
      return;
  }
  // Shift turns a caret move into a selecting one by adding a fixed offset. The test compares
  // numeric values, so renumbering the codes changes which keys extend the selection.
  if (shift && code <= kWordRight) code += kExtendSelection;
  AppendUtf8(typed_, code);
}

void Input::BeginFrame(double now) {
  ForgetLastFrame();
  // Events that cannot be shown in this frame (a pointer pressed again after it was lifted
  // in this frame) wait for the next one, so no phase is ever lost.
  std::vector<Raw> later;
  std::set<uint64_t> deferred;
  // With the last event at 9.9 and now at 10.0, a time of 9.8 becomes 9.9, while 10.2 and -1 both
  // become 10.0.
  for (auto& r : raw_) {
    // Times come from the backend's clock; one that cannot be told is now. They never go back.
    const double t = std::max(last_event_time_, r.time >= 0 ? std::min(r.time, now) : now);
    r.time = t;  // kept if the event waits for the next frame
    const bool pointer = r.kind == Raw::Down || r.kind == Raw::Move || r.kind == Raw::Up;
    // Once one event of a source waits, its later ones must wait too, or a lift could be applied
    // before the press it belongs to. Other sources carry on.
    if (pointer && deferred.count(r.source)) {
      later.push_back(r);
      continue;
    }
    if (pointer && !ApplyPointer(r, t)) {
      deferred.insert(r.source);
      later.push_back(r);
    } else if (!pointer) {
      ApplyOther(r, t);
    }
  }
  // Waiting events go back into the queue in their old order and are tried first next frame.
  raw_.swap(later);
  PublishTouches();
}

void Input::ForgetLastFrame() {
  events_.clear();
  // Touches that ended last frame are gone now.
  for (auto it = tracked_.begin(); it != tracked_.end();)
    it = (it->second.ended && !it->second.began) || it->second.canceled ? tracked_.erase(it) : std::next(it);
  for (auto& [s, t] : tracked_) {
    t.began = false;  // a touch that began and ended last frame reports its end now
    t.moved = false;
    // Movement is measured from here, so the published delta covers one frame only.
    t.prev = t.pos;
  }
  pressed_.clear();
  released_.clear();
  repeated_.clear();
  scan_pressed_.clear();
  scan_released_.clear();
  scan_pressed_order_.clear();
  typed_.clear();
  wheel_ = 0;
  focus_changed_ = false;
}

// Returns false only when the event must wait. For press, lift, press of one source within a
// frame, the second press waits: the first touch shows Began now and Ended in the next frame, and
// only in the frame after that is it erased and the new press accepted.
bool Input::ApplyPointer(const Raw& r, double t) {
  auto it = tracked_.find(r.source);
  switch (r.kind) {
    case Raw::Down: {
      last_used_ = r.source == kMouse ? Device::Mouse : Device::Touch;
      // Already down: a repeat is ignored, a press after this frame's lift waits.
      if (it != tracked_.end()) return !it->second.ended;
      Tracked tr;
      tr.id = FreeId();
      tr.pos = tr.prev = r.pos;
      tr.began = true;
      tracked_[r.source] = tr;
      Emit(InputEvent::Kind::PointerDown, t, tr.id, r.pos);
      last_event_time_ = t;
      return true;
    }
    case Raw::Move:
      if (it == tracked_.end() || it->second.ended) return true;
      // Every real change of position gets its own event, while the published touch shows just the
      // sum. A move to the same spot leaves the touch stationary.
      if (it->second.pos != r.pos) {
        it->second.moved = true;
        Emit(InputEvent::Kind::PointerMove, t, it->second.id, r.pos);
        last_event_time_ = t;
      }
      it->second.pos = r.pos;
      return true;
    case Raw::Up:
      if (it == tracked_.end() || it->second.ended) return true;
      it->second.pos = r.pos;
      it->second.ended = true;
      Emit(InputEvent::Kind::PointerUp, t, it->second.id, r.pos);
      last_event_time_ = t;
      return true;
    default:
      return true;
  }
}

void Input::ApplyOther(const Raw& r, double t) {
  switch (r.kind) {
    case Raw::Cancel:
      for (auto& [s, tr] : tracked_) {
        if (!tr.ended) Emit(InputEvent::Kind::PointerCancel, t, tr.id, tr.pos);
        // A touch that began in this very frame is marked ended but not canceled, because
        // ForgetLastFrame erases canceled touches at once. It shows Began now and Ended next
        // frame.
        tr.canceled = !tr.began, tr.ended = true;
      }
      last_event_time_ = t;
      break;
    case Raw::KDown:
    case Raw::KRepeat:
    case Raw::KUp:
      ApplyKey(r, t);
      break;
    case Raw::Text:
      // Characters that equal an editing code are dropped, so entered text cannot act as a command
      // such as paste or erase.
      for (char32_t c : DecodeUtf8(r.text))
        if (!IsEditKey(c)) AppendUtf8(typed_, c);
      composition_.clear();  // committed
      break;
    case Raw::Compose:
      composition_ = r.text;
      break;
    case Raw::Wheel:
      // Steps add up over the frame; the position is that of the last wheel event.
      wheel_ += r.amount;
      wheel_pos_ = r.pos;
      break;
    case Raw::Focus:
      if (focus_ != r.flag) focus_changed_ = true;
      focus_ = r.flag;
      if (!r.flag) LoseFocus(t);
      break;
    default:
      break;
  }
}

void Input::ApplyKey(const Raw& r, double t) {
  switch (r.kind) {
    case Raw::KDown:
      last_used_ = Device::Keys;
      // A second press without a release between is no new press: it emits no event and types
      // nothing.
      if (!held_.count(r.key)) {
        Emit(InputEvent::Kind::KeyDown, t, -1, {0, 0}, r.key, r.scancode);
        last_event_time_ = t;
        pressed_.insert(r.key);
        TypeKey(r.key, true);
      }
      held_.insert(r.key);
      // Positions are tracked apart from keys, with their own held set. The list keeps the order
      // in which they were pressed.
      if (r.scancode > 0 && !scan_held_.count(r.scancode)) {
        scan_pressed_.insert(r.scancode);
        scan_pressed_order_.push_back(r.scancode);
      }
      if (r.scancode > 0) scan_held_.insert(r.scancode);
      break;
    case Raw::KRepeat:
      if (!held_.count(r.key)) break;  // the release came first
      repeated_.insert(r.key);
      TypeKey(r.key, false);
      break;
    case Raw::KUp:
      // A release of a key that is not held, for instance after LoseFocus has already released it,
      // is not reported again.
      if (held_.erase(r.key)) {
        released_.insert(r.key);
        Emit(InputEvent::Kind::KeyUp, t, -1, {0, 0}, r.key, r.scancode);
        last_event_time_ = t;
      }
      if (scan_held_.erase(r.scancode)) scan_released_.insert(r.scancode);
      break;
    default:
      break;
  }
}

// Keys and touches held while the app loses focus never report their release.
void Input::LoseFocus(double t) {
  composition_.clear();
  for (Key k : held_) {
    released_.insert(k);
    // held_ stores keys without their scancodes, so the event carries the US position;
    // scan_released_ gets the positions actually held.
    Emit(InputEvent::Kind::KeyUp, t, -1, {0, 0}, k, UsScancodeForKey(k));
  }
  held_.clear();
  for (int sc : scan_held_) scan_released_.insert(sc);
  scan_held_.clear();
  for (auto& [s, tr] : tracked_) {
    if (!tr.ended) Emit(InputEvent::Kind::PointerUp, t, tr.id, tr.pos);
    // The touches stay tracked so that PublishTouches can still show their end; ForgetLastFrame
    // erases them later.
    tr.ended = true;
  }
  last_event_time_ = t;
}

// Builds one Touch per tracked source, with a single phase each.
void Input::PublishTouches() {
  touches_.clear();
  for (auto& [s, t] : tracked_) {
    Touch out;
    out.id = t.id;
    out.position = t.pos;
    // Two moves in one frame, from x 100 to 110 and on to 125, give a delta of 25.
    out.delta = t.pos - t.prev;
    // The order of these tests decides which phase wins. Began comes first so that a quick tap is
    // seen starting before it is seen ending, and an end hides a move made in the same frame,
    // though the delta still includes it.
    if (t.began)
      out.phase = TouchPhase::Began;
    else if (t.canceled)
      out.phase = TouchPhase::Canceled;
    else if (t.ended)
      out.phase = TouchPhase::Ended;
    else if (t.moved)
      out.phase = TouchPhase::Moved;
    else
      out.phase = TouchPhase::Stationary;
    touches_.push_back(out);
  }
  // tracked_ is keyed by source, so sorting gives readers an order by id instead.
  std::sort(touches_.begin(), touches_.end(), [](const Touch& a, const Touch& b) { return a.id < b.id; });
}

}  // namespace lx
