#include "platform/eng/widgets.h"

#include <algorithm>
#include <cmath>

#include "platform/eng/app.h"

namespace lx {

Control* OwningControl(Node* n) {
  for (; n; n = n->Parent())
    if (auto* c = dynamic_cast<Control*>(n)) return c;
  return nullptr;
}

void Button::OnUpdate(App&) {
  if (!InteractableInHierarchy())
    color = disabled_tint;
  else if (Pressed())
    color = pressed_tint;
  else
    color = normal_tint;
}

void Toggle::SetIsOn(bool on, bool notify) {
  if (on == on_) return;
  on_ = on;
  if (checkmark) checkmark->SetActive(on_);
  if (notify && on_changed) on_changed(on_);
}

void Slider::SetValue(float v, bool notify) {
  v = std::clamp(v, std::min(min_value, max_value), std::max(min_value, max_value));
  if (whole_numbers) v = std::nearbyint(v);
  if (v == value_) return;
  value_ = v;
  if (notify && on_changed) on_changed(value_);
}

bool Slider::OnKeyAdjust(App&, int dir) {
  float step = std::abs(max_value - min_value) / 20.f;
  if (whole_numbers) step = std::max(1.f, std::nearbyint(step));
  SetValue(value_ + (max_value >= min_value ? 1.f : -1.f) * float(dir) * step);
  return true;
}

float Slider::Normalized() const { return max_value == min_value ? 0.f : (value_ - min_value) / (max_value - min_value); }

void Slider::FromLocal(float x) {
  const float w = size.x;
  if (w <= 0) return;
  const float t = std::clamp((x - RectMin().x) / w, 0.f, 1.f);
  SetValue(min_value + t * (max_value - min_value));
}

void Slider::OnUpdate(App&) {
  const float t = Normalized();
  if (fill) {
    fill->pivot = {0, 0.5f};
    fill->layout.reset();
    fill->size = {size.x * t, size.y};
    fill->position = {RectMin().x, (RectMin().y + RectMax().y) * 0.5f, fill->position.z};
  }
  if (handle) handle->position.x = RectMin().x + size.x * t;
}

InputField::InputField(std::string n, SpriteRef s) : Control(std::move(n), std::move(s)) {
  clip_children = true;  // a long text is cut at the field's edge and scrolls inside it
  selection_ = &Add<Image>("Selection");
  selection_->color = Color(0.35f, 0.55f, 1.f, 0.45f);
  selection_->pivot = {0, 0.5f};
  selection_->SetActive(false);
  label = &Add<Label>("Text");
  label->SetPlain(true);  // whatever the player types is shown as typed
  label->SetAlign(HAlign::Left, VAlign::Middle);
  label->layout = RectLayout::Stretch(12);
  label->color = Color::Black();
  caret_mark_ = &Add<Image>("Caret");
  caret_mark_->pivot = {0, 0.5f};
  caret_mark_->SetActive(false);
}

void InputField::SetText(const std::string& t) {
  std::string v = t;
  auto cps = DecodeUtf8(v);
  if (char_limit > 0 && static_cast<int>(cps.size()) > char_limit) {
    cps.resize(size_t(char_limit));
    v.clear();
    for (char32_t c : cps) AppendUtf8(v, c);
  }
  if (v == text_) return;
  text_ = v;
  caret_ = anchor_ = static_cast<int>(cps.size());
  if (on_changed) on_changed(text_);
}

void InputField::Select(int anchor, int caret) {
  const int n = static_cast<int>(DecodeUtf8(text_).size());
  anchor_ = std::clamp(anchor, 0, n);
  caret_ = std::clamp(caret, 0, n);
  blink_ = 0;
}

void InputField::Focus(App& app) {
  if (focused_) return;
  if (auto* other = app.events().Focused(); other && other != this) other->Blur(app);
  focused_ = true;
  blink_ = 0;
  if (select_on_focus) anchor_ = 0, caret_ = static_cast<int>(DecodeUtf8(text_).size());
  app.events().SetFocused(this);
  app.device().StartTextInput();
  const glm::vec2 centre = app.CanvasToScreen(glm::vec2(WorldPosition()));
  const glm::vec2 half = size * 0.5f * app.PixelsPerUnit();
  app.device().SetTextInputArea(centre - half, centre + half);
}

void InputField::Blur(App& app) {
  if (!focused_) return;
  focused_ = false;
  anchor_ = caret_;
  if (app.events().Focused() == this) app.events().SetFocused(nullptr);
  app.device().StopTextInput();
  app.input().Composing("");  // the input method drops what it was composing
  if (on_end_edit) on_end_edit(text_);
}

namespace {
void UsableFields(Node& n, std::vector<InputField*>& out) {
  if (!n.Active()) return;
  if (auto* f = dynamic_cast<InputField*>(&n); f && f->Usable()) out.push_back(f);
  for (const auto& c : n.Children()) UsableFields(*c, out);
}

bool IsSpace(char32_t c) { return c == ' ' || c == 0x3000 || c == 0xA0; }

// Where Ctrl+Left (Ctrl+Right) lands: the start (end) of the word before (after) the caret.
int WordLeft(const std::u32string& t, int i) {
  while (i > 0 && IsSpace(t[size_t(i - 1)])) --i;
  while (i > 0 && !IsSpace(t[size_t(i - 1)])) --i;
  return i;
}
int WordRight(const std::u32string& t, int i) {
  const int n = static_cast<int>(t.size());
  while (i < n && IsSpace(t[size_t(i)])) ++i;
  while (i < n && !IsSpace(t[size_t(i)])) ++i;
  return i;
}

std::string Utf8(const std::u32string& cps) {
  std::string v;
  for (char32_t c : cps) AppendUtf8(v, c);
  return v;
}
}  // namespace

InputField* InputField::FocusNeighbour(App& app, bool backwards) {
  Node* root = this;
  while (root->Parent()) root = root->Parent();
  std::vector<InputField*> fields;
  UsableFields(*root, fields);
  auto it = std::find(fields.begin(), fields.end(), this);
  if (fields.size() < 2 || it == fields.end()) return nullptr;
  const size_t i = static_cast<size_t>(it - fields.begin());
  InputField* next = fields[(i + (backwards ? fields.size() - 1 : 1)) % fields.size()];
  next->Focus(app);
  app.events().SetKeyFocus(next, app.events().KeyFocusVisible());
  return next;
}

void InputField::ApplyTyping(App& app, const std::u32string& typed, bool backwards) {
  // Applied in the order typed: an erase only takes what was there before it, and what
  // follows a Tab belongs to the next field. Other control characters are dropped.
  const auto d = DecodeUtf8(text_);
  std::u32string t(d.begin(), d.end());
  caret_ = std::clamp(caret_, 0, static_cast<int>(t.size()));
  anchor_ = std::clamp(anchor_, 0, static_cast<int>(t.size()));
  for (size_t i = 0; i < typed.size(); ++i) {
    const char32_t cp = typed[i];
    if (cp == static_cast<char32_t>(Input::kNextField)) {
      SetText(Utf8(t));
      if (const Scene* s = app.scenes().Active(); s && s->keyboard_navigation) {
        // The screen's focus order decides: the next field, or a button after the last one.
        Blur(app);
        app.events().RequestTab(this, backwards, typed.substr(i + 1));
        return;
      }
      if (InputField* next = FocusNeighbour(app, backwards)) {
        // It may still be updated later this frame; this frame's typing is handed over here.
        next->typed_frame_ = app.time().FrameCount();
        next->ApplyTyping(app, typed.substr(i + 1), backwards);
      }
      return;
    }
    if (cp == static_cast<char32_t>(Input::kErase) || Input::IsEditKey(cp))
      ApplyEditKey(app, t, cp);
    else
      Insert(app, t, std::u32string_view(&cp, 1));
    blink_ = 0;
  }
  const int caret = caret_, anchor = anchor_;
  SetText(Utf8(t));
  caret_ = caret, anchor_ = anchor;  // SetText put the caret at the end
}

bool InputField::EraseSelection(std::u32string& t) {
  if (caret_ == anchor_) return false;
  const int a = SelectionStart(), b = SelectionEnd();
  t.erase(size_t(a), size_t(b - a));
  caret_ = anchor_ = a;
  return true;
}

void InputField::Insert(App& app, std::u32string& t, std::u32string_view add) {
  EraseSelection(t);
  for (char32_t c : add) {
    if (c < 0x20 || c == 0x7F || Input::IsEditKey(c)) continue;
    if (char_limit > 0 && static_cast<int>(t.size()) >= char_limit) {
      limit_hit_ = app.time().UnscaledTime() + 1e-9;  // full: the rest is refused
      break;
    }
    t.insert(t.begin() + caret_, c);
    anchor_ = ++caret_;
  }
}

void InputField::ApplyEditKey(App& app, std::u32string& t, char32_t cp) {
  const bool extend = Input::IsEditKey(cp) && (cp & Input::kExtendSelection) && (cp & ~Input::kExtendSelection) <= Input::kWordRight;
  const char32_t cmd = extend ? (cp & ~Input::kExtendSelection) : cp;
  const int len = static_cast<int>(t.size());
  auto move = [&](int to) {
    if (!extend && caret_ != anchor_ && (cmd == Input::kCaretLeft || cmd == Input::kCaretRight))
      to = cmd == Input::kCaretLeft ? SelectionStart() : SelectionEnd();  // a move ends the selection at its side
    caret_ = std::clamp(to, 0, len);
    if (!extend) anchor_ = caret_;
  };
  if (cp == static_cast<char32_t>(Input::kErase)) {
    if (!EraseSelection(t) && caret_ > 0) {
      t.erase(size_t(caret_ - 1), 1);
      anchor_ = --caret_;
    }
  } else if (cp == Input::kEraseWord) {
    if (!EraseSelection(t)) {
      const int from = WordLeft(t, caret_);
      t.erase(size_t(from), size_t(caret_ - from));
      caret_ = anchor_ = from;
    }
  } else if (cp == Input::kDeleteForward) {
    if (!EraseSelection(t) && caret_ < len) t.erase(size_t(caret_), 1);
  } else if (cmd == Input::kCaretLeft) {
    move(caret_ - 1);
  } else if (cmd == Input::kCaretRight) {
    move(caret_ + 1);
  } else if (cmd == Input::kCaretHome) {
    move(0);
  } else if (cmd == Input::kCaretEnd) {
    move(len);
  } else if (cmd == Input::kWordLeft) {
    move(WordLeft(t, caret_));
  } else if (cmd == Input::kWordRight) {
    move(WordRight(t, caret_));
  } else if (cp == Input::kSelectAll) {
    anchor_ = 0;
    caret_ = len;
  } else if (cp == Input::kCopy || cp == Input::kCut) {
    if (caret_ != anchor_ && !masked) {
      app.device().SetClipboard(Utf8(t.substr(size_t(SelectionStart()), size_t(SelectionEnd() - SelectionStart()))));
      if (cp == Input::kCut) EraseSelection(t);
    }
  } else if (cp == Input::kPaste) {
    const auto paste = DecodeUtf8(app.device().Clipboard());
    std::u32string line;
    for (char32_t c : paste) line += (c == '\n' || c == '\r' || c == '\t') ? U' ' : c;  // one line
    Insert(app, t, line);
  }
}

void InputField::TakeTyping(App& app, const std::u32string& typed, bool backwards) {
  typed_frame_ = app.time().FrameCount();
  if (!typed.empty()) ApplyTyping(app, typed, backwards);
}

void InputField::OnClick(const PointerEvent& e) {
  App* app = App::Current();
  if (!app) return;
  const bool was_focused = focused_;
  Focus(*app);
  if (select_on_focus && !was_focused) return;  // the whole text stays selected
  click_x_ = e.local.x;
  place_caret_ = true;
}

std::string InputField::Shown(const std::u32string& cps) const {
  if (!masked) return Utf8(cps);
  std::string dots;
  for (size_t i = 0; i < cps.size(); ++i) dots += "\xE2\x80\xA2";
  return dots;
}

void InputField::Show(App& app) {
  const auto d = DecodeUtf8(text_);
  const std::u32string t(d.begin(), d.end());
  const bool caret_on = focused_ && std::fmod(blink_, 1.0) < 0.5;
  if (text_.empty() && !focused_) {
    label->SetText(placeholder);
    label->alpha = 0.5f;
    scroll_ = 0;
  } else {
    // An input method's unfinished text shows where it will land, at the caret.
    const std::string composing = focused_ ? app.input().Composition() : std::string();
    const int c = std::clamp(caret_, 0, static_cast<int>(t.size()));
    label->SetText(Shown(t.substr(0, size_t(c))) + composing + Shown(t.substr(size_t(c))));
    label->alpha = 1.f;
  }
  const float inner = std::max(1.f, size.x - 24);
  auto width_to = [&](int i) {
    const std::string before = Shown(t.substr(0, size_t(std::clamp(i, 0, static_cast<int>(t.size())))));
    const std::string composing = focused_ && i >= caret_ ? app.input().Composition() : std::string();
    return label->MeasurePlainWidth(before + composing);
  };
  if (place_caret_) {
    // The click's place among the characters, nearest gap first.
    place_caret_ = false;
    const float x = click_x_ - (RectMin().x + 12) + scroll_;
    int best = 0;
    float best_d = 1e30f;
    for (int i = 0; i <= static_cast<int>(t.size()); ++i) {
      const float dd = std::abs(label->MeasurePlainWidth(Shown(t.substr(0, size_t(i)))) - x);
      if (dd < best_d) best_d = dd, best = i;
    }
    caret_ = anchor_ = best;
    blink_ = 0;
  }
  const bool editing = focused_ && !(text_.empty() && !focused_);
  float caret_x = 0;
  if (editing) {
    caret_x = width_to(caret_);
    const float total = label->MeasurePlainWidth(label->Text());
    if (caret_x - scroll_ > inner - 4) scroll_ = caret_x - inner + 4;
    if (caret_x - scroll_ < 0) scroll_ = caret_x;
    scroll_ = std::clamp(scroll_, 0.f, std::max(0.f, total - inner + 4));
  } else {
    scroll_ = 0;
  }
  if (label->layout) label->layout->anchored_position.x = -scroll_;
  const float left = RectMin().x + 12 - scroll_;
  const float line_h = std::min(size.y - 16, label->Style().size * 1.2f);
  caret_mark_->SetActive(editing && caret_on);
  caret_mark_->color = label->color;
  caret_mark_->position = {left + caret_x - 1, (RectMin().y + RectMax().y) * 0.5f, 0};
  caret_mark_->size = {3, line_h};
  const bool has_selection = focused_ && caret_ != anchor_;
  selection_->SetActive(has_selection);
  if (has_selection) {
    const float a = width_to(SelectionStart()), b = width_to(SelectionEnd());
    selection_->position = {left + a, (RectMin().y + RectMax().y) * 0.5f, 0};
    selection_->size = {b - a, line_h};
  }
}

void InputField::OnUpdate(App& app) {
  if (focused_ && !Usable()) Blur(app);
  if (focused_ && typed_frame_ != app.time().FrameCount()) {
    Input& in = app.input();
    typed_frame_ = app.time().FrameCount();
    if (!in.TypedText().empty()) {
      const auto cps = DecodeUtf8(in.TypedText());
      ApplyTyping(app, std::u32string(cps.begin(), cps.end()), in.KeyHeld(Key::LeftShift) || in.KeyHeld(Key::RightShift));
      // The field used these; the focus keys must not move on with them.
      for (Key k : {Key::Tab, Key::Left, Key::Right, Key::Home, Key::End, Key::Space}) in.Consume(k);
      if (!focused_) return;
    }
    if (in.KeyPressed(Key::Return)) {
      in.Consume(Key::Return);
      Blur(app);
      if (on_submit) on_submit();
      return;
    }
    blink_ += app.time().UnscaledDeltaTime();
  }
  Show(app);
}

ScrollView::ScrollView(std::string n) : Control(std::move(n)) {
  clip_children = true;
  color = Color::Clear();
  content = &Add<Node>("Content");
  content->pivot = {0.5f, 1.f};
}

void ScrollView::OnDrag(const PointerEvent& e) {
  if (!content) return;
  if (vertical) content->position.y += e.delta.y;
  if (horizontal) content->position.x += e.delta.x;
  Clamp();
}

void ScrollView::Clamp() {
  if (!content) return;
  // Content hangs from the top edge; it may move up until its bottom reaches ours.
  const float top = RectMax().y;
  const float over_y = std::max(0.f, content->size.y - size.y);
  if (vertical) content->position.y = std::clamp(content->position.y, top, top + over_y);
  const float over_x = std::max(0.f, content->size.x - size.x);
  if (horizontal) content->position.x = std::clamp(content->position.x, -over_x * 0.5f, over_x * 0.5f);
}

void ScrollView::SetNormalizedPosition(float t) {
  if (!content) return;
  const float over_y = std::max(0.f, content->size.y - size.y);
  content->position.y = RectMax().y + over_y * std::clamp(t, 0.f, 1.f);
}

// ---- EventSystem ----

void EventSystem::Forget(const Node* n) {
  for (auto it = captures_.begin(); it != captures_.end();)
    it = it->second.control == n ? captures_.erase(it) : std::next(it);
  if (focused_ == n) focused_ = nullptr;
  if (key_focus_ == n) key_focus_ = nullptr;
  if (before_box_ == n) before_box_ = nullptr;
}

namespace {
bool DeadOrDying(const Node* n) {
  for (; n; n = n->Parent())
    if (n->Destroyed()) return true;
  return false;
}
}  // namespace

void EventSystem::DropDestroyed() {
  for (auto it = captures_.begin(); it != captures_.end();)
    it = DeadOrDying(it->second.control) ? captures_.erase(it) : std::next(it);
  if (focused_ && DeadOrDying(focused_)) focused_ = nullptr;
  if (key_focus_ && DeadOrDying(key_focus_)) key_focus_ = nullptr;
  if (before_box_ && DeadOrDying(before_box_)) before_box_ = nullptr;
}

void EventSystem::Reset() {
  captures_.clear();
  focused_ = nullptr;
  key_focus_ = before_box_ = nullptr;  // the keys stay in use: the next screen shows its focus
}

struct EventSystem::PointerFrame {
  App& app;
  const std::vector<Layer>& layers;
  const std::vector<FlatItem>& items;
  glm::vec2 vp;

  std::optional<glm::vec2> LocalOf(const Control& c, glm::vec2 px) const {
    for (const auto& f : items) {
      if (f.node != &c) continue;
      const Ray r = ScreenRayFor(layers[f.layer].view_proj, vp, px);
      // Intersect with the control's plane without the bounds test, so drags past the edge
      // still report where the pointer is.
      glm::vec2 local;
      if (RayRect(r, f.world, glm::vec2(-1e30f), glm::vec2(1e30f), &local)) return local;
      return std::nullopt;
    }
    return std::nullopt;
  }
  bool StillUsable(Control* c) const {
    for (const auto& f : items)
      if (f.node == c) return f.interactable && c->Active();
    return false;
  }
};

void EventSystem::Process(App& app, const std::vector<Layer>& layers, const std::vector<FlatItem>& items) {
  const PointerFrame f{app, layers, items, app.ScreenSizeF()};
  bool began_anywhere = false;
  bool began_on_focused = false;
  for (const Touch& t : app.input().Touches()) {
    switch (t.phase) {
      case TouchPhase::Began:
        began_anywhere = true;
        if (TouchBegan(f, t)) began_on_focused = true;
        break;
      case TouchPhase::Moved:
        TouchMoved(f, t);
        break;
      case TouchPhase::Stationary:
        break;
      case TouchPhase::Ended:
      case TouchPhase::Canceled:
        TouchEnded(f, t);
        break;
    }
  }
  // Touching anywhere else ends editing.
  if (focused_ && began_anywhere && !began_on_focused) focused_->Blur(app);
}

bool EventSystem::TouchBegan(const PointerFrame& f, const Touch& t) {
  auto hit = HitTop(f.layers, f.items, f.vp, t.position);
  if (!hit) return false;
  Control* c = OwningControl(hit->node);
  if (!c || !hit->interactable || !c->InteractableInHierarchy()) return false;
  const bool on_focused = c == focused_;
  Capture cap;
  cap.control = c;
  cap.start = t.position;
  cap.last_local = f.LocalOf(*c, t.position).value_or(glm::vec2(0));
  captures_[t.id] = cap;
  c->pressed_ = true;
  c->OnPointerDown({t.id, t.position, cap.last_local, {0, 0}});
  return on_focused;
}

void EventSystem::TouchMoved(const PointerFrame& f, const Touch& t) {
  auto it = captures_.find(t.id);
  if (it == captures_.end()) return;
  Capture& cap = it->second;
  if (!f.StillUsable(cap.control)) {
    cap.control->pressed_ = false;
    captures_.erase(it);
    return;
  }
  if (!cap.dragging && !cap.control->WantsDrag() && glm::length(t.position - cap.start) > kDragThreshold) {
    // A press that moves far enough becomes a drag of the nearest container that scrolls.
    for (Node* p = cap.control->Parent(); p; p = p->Parent()) {
      auto* c = dynamic_cast<Control*>(p);
      if (c && c->WantsDrag() && c->InteractableInHierarchy()) {
        cap.control->pressed_ = false;
        cap.control = c;
        cap.last_local = f.LocalOf(*c, t.position - t.delta).value_or(glm::vec2(0));
        break;
      }
    }
    cap.dragging = true;
  }
  if (cap.control->WantsDrag()) {
    cap.dragging = true;
    const glm::vec2 local = f.LocalOf(*cap.control, t.position).value_or(cap.last_local);
    cap.control->OnDrag({t.id, t.position, local, local - cap.last_local});
    cap.last_local = local;
  }
}

void EventSystem::TouchEnded(const PointerFrame& f, const Touch& t) {
  auto it = captures_.find(t.id);
  if (it == captures_.end()) return;
  Capture cap = it->second;
  captures_.erase(it);
  Control* c = cap.control;
  c->pressed_ = false;
  const glm::vec2 local = f.LocalOf(*c, t.position).value_or(cap.last_local);
  PointerEvent e{t.id, t.position, local, local - cap.last_local};
  c->OnPointerUp(e);
  if (t.phase == TouchPhase::Canceled || cap.dragging || !f.StillUsable(c)) return;
  // A click needs the release over the same control.
  auto hit = HitTop(f.layers, f.items, f.vp, t.position);
  if (hit && OwningControl(hit->node) == c) {
    if (auto* b = dynamic_cast<Button*>(c)) ++b->clicks;
    c->OnClick(e);
  }
}

// ---- the keyboard focus ----

void EventSystem::SetKeyFocus(Control* c, bool visible) {
  key_focus_ = c;
  keys_in_use_ = c && visible;
  focus_set_frame_ = App::Current() ? App::Current()->time().FrameCount() : -1;
}

namespace {

struct Reachable {
  Control* control;
  ClipRect box;  // pixels, y down
  glm::vec2 Centre() const { return {box.x + box.w * 0.5f, box.y + box.h * 0.5f}; }
};

// Controls a touch at their centre would reach now, in drawing order.
std::vector<Reachable> ReachableControls(App& app, const std::vector<Layer>& layers,
                                         const std::vector<FlatItem>& items, bool focusable_only = true) {
  const glm::vec2 vp = app.ScreenSizeF();
  std::vector<Reachable> out;
  for (const FlatItem& f : items) {
    auto* c = dynamic_cast<Control*>(f.node);
    if (!c || (focusable_only && !c->Focusable()) || !f.interactable || !c->InteractableInHierarchy() || f.alpha <= 0.02f) continue;
    if (c->size.x <= 0 || c->size.y <= 0) continue;
    ClipRect b = ScreenBounds(*c, f.world, layers[size_t(f.layer)].view_proj, vp);
    if (f.clip) {  // a row scrolled out of its list is not there
      const int x0 = std::max(b.x, f.clip->x), y0 = std::max(b.y, f.clip->y);
      const int x1 = std::min(b.x + b.w, f.clip->x + f.clip->w), y1 = std::min(b.y + b.h, f.clip->y + f.clip->h);
      if (x1 - x0 < b.w / 2 || y1 - y0 < b.h / 2) continue;
    }
    if (b.x + b.w <= 0 || b.y + b.h <= 0 || b.x >= vp.x || b.y >= vp.y) continue;
    const glm::vec2 mid{b.x + b.w * 0.5f, vp.y - (b.y + b.h * 0.5f)};  // hit tests take y up
    const auto hit = HitTop(layers, items, vp, mid);
    if (!hit || !hit->interactable || OwningControl(hit->node) != c) continue;
    out.push_back({c, b});
  }
  return out;
}

// Reading order: rows from the top (things whose middles are within half a height of each
// other share a row), then from the left.
void SortForReading(std::vector<Reachable>& v) {
  std::stable_sort(v.begin(), v.end(), [](const Reachable& a, const Reachable& b) {
    const float dy = a.Centre().y - b.Centre().y;
    if (std::abs(dy) > std::min(a.box.h, b.box.h) * 0.5f) return dy < 0;
    return a.Centre().x < b.Centre().x;
  });
}

// The next control in a direction, as the eye finds it: only what lies past this control's
// edge that way (a wide button's neighbour below is not to its right); first what shares its
// row (its column for Up and Down), the nearest; else the nearest beyond, a step sideways
// weighing twice.
Control* Beyond(const std::vector<Reachable>& v, const Reachable& from, glm::vec2 dir) {
  const bool across = dir.x != 0;
  // A box's span along the move and across it, in pixels.
  auto along = [&](const ClipRect& b) { return across ? glm::vec2(b.x, b.x + b.w) : glm::vec2(b.y, b.y + b.h); };
  auto side = [&](const ClipRect& b) { return across ? glm::vec2(b.y, b.y + b.h) : glm::vec2(b.x, b.x + b.w); };
  const float sign = across ? dir.x : dir.y;
  const glm::vec2 a = along(from.box), as = side(from.box);
  Control* best = nullptr;
  bool best_in_line = false;
  float best_score = 1e30f;
  for (const Reachable& r : v) {
    if (r.control == from.control) continue;
    const glm::vec2 b = along(r.box), bs = side(r.box);
    // Boxes may touch or overlap a little (rows of a list), never by a quarter of the smaller.
    const float gap = sign > 0 ? b.x - a.y : a.x - b.y;
    if (gap < -0.25f * std::min(a.y - a.x, b.y - b.x)) continue;
    const float overlap = std::min(as.y, bs.y) - std::max(as.x, bs.x);
    const bool in_line = overlap > 0;
    const float centre_off = std::abs((bs.x + bs.y) - (as.x + as.y)) * 0.5f;
    // In line: nearest first, then the one most nearly straight ahead.
    const float score = in_line ? std::max(gap, 0.f) + centre_off * 1e-3f : std::max(gap, 0.f) + 2.f * -overlap;
    if ((in_line && !best_in_line) || (in_line == best_in_line && score < best_score))
      best = r.control, best_in_line = in_line, best_score = score;
  }
  return best;
}

}  // namespace

std::vector<std::pair<Control*, ClipRect>> EventSystem::TouchableNow(App& app, const std::vector<Layer>& layers,
                                                                   const std::vector<FlatItem>& items) {
  std::vector<std::pair<Control*, ClipRect>> out;
  for (const Reachable& r : ReachableControls(app, layers, items, false)) out.emplace_back(r.control, r.box);
  return out;
}

void EventSystem::ProcessKeys(App& app, const std::vector<Layer>& layers, const std::vector<FlatItem>& items) {
  Control* const before = key_focus_;
  MoveKeyFocus(app, layers, items);
  // A text field that the keys reach takes the typing at once.
  if (key_focus_ != before && keys_in_use_ && !focused_)
    if (auto* f = dynamic_cast<InputField*>(key_focus_)) f->Focus(app);
}

void EventSystem::MoveKeyFocus(App& app, const std::vector<Layer>& layers, const std::vector<FlatItem>& items) {
  Input& in = app.input();
  // A touch or a click hides the ring: the pointer is in use.
  if (!in.Touches().empty()) keys_in_use_ = false;
  KeyMove k;
  if (focused_) {
    key_focus_ = focused_;  // a text field has the keys, but Up and Down leave it
    if (!in.KeyPressedOrRepeated(Key::Up) && !in.KeyPressedOrRepeated(Key::Down)) return;
    focused_->Blur(app);
    k.leaving_field = true;
  }
  if (tab_from_) {
    TabOnFromField(app, layers, items);
    return;
  }
  k.tab = in.KeyPressedOrRepeated(Key::Tab);
  k.shift = in.KeyHeld(Key::LeftShift) || in.KeyHeld(Key::RightShift);
  if (in.KeyPressedOrRepeated(Key::Up)) k.dir = {0, -1};
  if (in.KeyPressedOrRepeated(Key::Down)) k.dir = {0, 1};
  if (in.KeyPressedOrRepeated(Key::Left)) k.dir = {-1, 0};
  if (in.KeyPressedOrRepeated(Key::Right)) k.dir = {1, 0};
  k.activate = in.KeyPressed(Key::Return) || in.KeyPressed(Key::Space);
  const bool moves = k.tab || k.dir != glm::vec2(0);
  if (!keys_in_use_ && !moves) return;
  // A control given the focus this frame (a window just opened) is laid out by the next draw.
  if (!moves && !k.activate && key_focus_ && focus_set_frame_ == app.time().FrameCount()) return;
  MoveAmong(app, layers, items, k);
}

// Tab typed in a field: on to the next control in reading order.
void EventSystem::TabOnFromField(App& app, const std::vector<Layer>& layers, const std::vector<FlatItem>& items) {
  InputField* from = tab_from_;
  tab_from_ = nullptr;
  std::vector<Reachable> v = ReachableControls(app, layers, items);
  SortForReading(v);
  auto at = std::find_if(v.begin(), v.end(), [from](const Reachable& r) { return r.control == from; });
  if (v.empty() || at == v.end()) return;
  const size_t i = size_t(at - v.begin()), n = v.size();
  Control* next = v[(i + (tab_back_ ? n - 1 : 1)) % n].control;
  SetKeyFocus(next, keys_in_use_ || !dynamic_cast<InputField*>(next));
  if (auto* f = dynamic_cast<InputField*>(next)) {
    f->Focus(app);
    f->TakeTyping(app, tab_rest_, tab_back_);
  }
}

void EventSystem::MoveAmong(App& app, const std::vector<Layer>& layers, const std::vector<FlatItem>& items,
                            const KeyMove& k) {
  const bool moves = k.tab || k.dir != glm::vec2(0);
  // Where the focus is now, or (when it went away: a box opened or closed, a new screen) the
  // control it was on before the box, the screen's first choice, or the first in reading order.
  std::vector<Reachable> v;
  bool listed = false;
  auto list = [&] {
    if (!listed) v = ReachableControls(app, layers, items), listed = true;
  };
  // (The list is made on first use, so this never hands out an iterator.)
  auto find = [&](const Control* c) -> const Reachable* {
    list();
    for (const Reachable& r : v)
      if (r.control == c) return &r;
    return nullptr;
  };
  const bool was_visible = keys_in_use_ || k.leaving_field;
  keys_in_use_ = true;
  if (!key_focus_ || !key_focus_->Usable() || moves || k.activate || !StillReachable(app, layers, items, key_focus_)) {
    if (!find(key_focus_)) {
      // Covered (still there, under a box) is remembered; gone is not.
      if (key_focus_ && key_focus_->Usable()) before_box_ = key_focus_;
      Control* pick = nullptr;
      if (before_box_ && find(before_box_) && before_box_ != key_focus_) pick = before_box_;
      if (!pick) {
        SortForReading(v);
        auto def = std::find_if(v.begin(), v.end(), [](const Reachable& r) { return r.control->default_focus; });
        if (def != v.end()) pick = def->control;
        else if (!v.empty()) pick = v.front().control;
      }
      key_focus_ = pick;
      if (!pick) keys_in_use_ = false;
      return;  // the key that showed the ring does nothing more
    }
  }
  if (!was_visible) return;  // the first key only shows where the focus is
  if (k.tab) {
    list();
    SortForReading(v);
    auto at = std::find_if(v.begin(), v.end(), [&](const Reachable& r) { return r.control == key_focus_; });
    const size_t n = v.size();
    if (n == 0 || at == v.end()) return;
    const size_t i = size_t(at - v.begin());
    key_focus_ = v[(i + (k.shift ? n - 1 : 1)) % n].control;
    return;
  }
  if (k.dir.x != 0 && key_focus_->OnKeyAdjust(app, int(k.dir.x))) return;
  if (k.dir != glm::vec2(0)) {
    const Reachable* at = find(key_focus_);
    if (!at) return;
    if (Control* next = Beyond(v, *at, k.dir)) key_focus_ = next;
    return;
  }
  if (k.activate && key_focus_) {
    if (auto* b = dynamic_cast<Button*>(key_focus_)) ++b->clicks;
    key_focus_->OnKeyActivate(app);
  }
}

bool EventSystem::StillReachable(App& app, const std::vector<Layer>& layers, const std::vector<FlatItem>& items,
                                 Control* c) {
  const glm::vec2 vp = app.ScreenSizeF();
  for (const FlatItem& f : items) {
    if (f.node != c) continue;
    if (!f.interactable || f.alpha <= 0.02f) return false;
    const ClipRect b = ScreenBounds(*c, f.world, layers[size_t(f.layer)].view_proj, vp);
    const auto hit = HitTop(layers, items, vp, {b.x + b.w * 0.5f, vp.y - (b.y + b.h * 0.5f)});
    return hit && hit->interactable && OwningControl(hit->node) == c;
  }
  return false;
}

}  // namespace lx
