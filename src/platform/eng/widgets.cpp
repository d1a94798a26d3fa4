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
  label = &Add<Label>("Text");
  label->SetPlain(true);  // whatever the player types is shown as typed
  label->SetAlign(HAlign::Left, VAlign::Middle);
  label->layout = RectLayout::Stretch(12);
  label->color = Color::Black();
}

void InputField::SetText(const std::string& t) {
  std::string v = t;
  if (char_limit > 0) {
    auto cps = DecodeUtf8(v);
    if (static_cast<int>(cps.size()) > char_limit) {
      v.clear();
      for (int i = 0; i < char_limit; ++i) AppendUtf8(v, cps[i]);
    }
  }
  if (v == text_) return;
  text_ = v;
  if (on_changed) on_changed(text_);
}

void InputField::Focus(App& app) {
  if (focused_) return;
  if (auto* other = app.events().Focused(); other && other != this) other->Blur(app);
  focused_ = true;
  blink_ = 0;
  app.events().SetFocused(this);
  app.device().StartTextInput();
  const glm::vec2 centre = app.CanvasToScreen(glm::vec2(WorldPosition()));
  const glm::vec2 half = size * 0.5f * app.PixelsPerUnit();
  app.device().SetTextInputArea(centre - half, centre + half);
}

void InputField::Blur(App& app) {
  if (!focused_) return;
  focused_ = false;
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
  return next;
}

void InputField::ApplyTyping(App& app, const std::u32string& typed, bool backwards) {
  // Applied in the order typed: an erase only takes what was there before it, and what
  // follows a Tab belongs to the next field. Other control characters are dropped.
  auto cps = DecodeUtf8(text_);
  for (size_t i = 0; i < typed.size(); ++i) {
    const char32_t cp = typed[i];
    if (cp == static_cast<char32_t>(Input::kErase)) {
      if (!cps.empty()) cps.pop_back();
    } else if (cp == static_cast<char32_t>(Input::kNextField)) {
      std::string v;
      for (char32_t c : cps) AppendUtf8(v, c);
      SetText(v);
      if (InputField* next = FocusNeighbour(app, backwards)) {
        // It may still be updated later this frame; this frame's typing is handed over here.
        next->typed_frame_ = app.time().FrameCount();
        next->ApplyTyping(app, typed.substr(i + 1), backwards);
      }
      return;
    } else if (cp >= 0x20 && cp != 0x7F && (char_limit <= 0 || static_cast<int>(cps.size()) < char_limit)) {
      cps.push_back(cp);
    }
  }
  std::string v;
  for (char32_t c : cps) AppendUtf8(v, c);
  SetText(v);
}

void InputField::OnClick(const PointerEvent&) {
  if (App* app = App::Current()) Focus(*app);
}

void InputField::OnUpdate(App& app) {
  if (focused_ && !Usable()) Blur(app);
  if (focused_ && typed_frame_ != app.time().FrameCount()) {
    Input& in = app.input();
    typed_frame_ = app.time().FrameCount();
    if (!in.TypedText().empty()) {
      const auto cps = DecodeUtf8(in.TypedText());
      ApplyTyping(app, std::u32string(cps.begin(), cps.end()), in.KeyHeld(Key::LeftShift) || in.KeyHeld(Key::RightShift));
      if (!focused_) return;
    }
    if (in.KeyPressed(Key::Return)) {
      Blur(app);
      if (on_submit) on_submit();
      return;
    }
    blink_ += app.time().UnscaledDeltaTime();
  }
  const bool caret = focused_ && std::fmod(blink_, 1.0) < 0.5;
  if (text_.empty() && !focused_) {
    label->SetText(placeholder);
    label->alpha = 0.5f;
  } else {
    // An input method's unfinished text shows where it will land, ahead of the caret.
    const std::string shown = focused_ ? text_ + app.input().Composition() : text_;
    label->SetText(caret ? shown + "|" : shown);
    label->alpha = 1.f;
  }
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
}

void EventSystem::Reset() {
  captures_.clear();
  focused_ = nullptr;
}

void EventSystem::Process(App& app, const std::vector<Layer>& layers, const std::vector<FlatItem>& items) {
  const glm::vec2 vp = app.ScreenSizeF();
  auto local_of = [&](const Control& c, glm::vec2 px) -> std::optional<glm::vec2> {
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
  };
  auto still_usable = [&](Control* c) {
    for (const auto& f : items)
      if (f.node == c) return f.interactable && c->Active();
    return false;
  };

  bool began_anywhere = false;
  bool began_on_focused = false;
  for (const Touch& t : app.input().Touches()) {
    switch (t.phase) {
      case TouchPhase::Began: {
        began_anywhere = true;
        auto hit = HitTop(layers, items, vp, t.position);
        if (!hit) break;
        Control* c = OwningControl(hit->node);
        if (!c || !hit->interactable || !c->InteractableInHierarchy()) break;
        if (c == focused_) began_on_focused = true;
        Capture cap;
        cap.control = c;
        cap.start = t.position;
        cap.last_local = local_of(*c, t.position).value_or(glm::vec2(0));
        captures_[t.id] = cap;
        c->pressed_ = true;
        c->OnPointerDown({t.id, t.position, cap.last_local, {0, 0}});
        break;
      }
      case TouchPhase::Moved:
      case TouchPhase::Stationary: {
        auto it = captures_.find(t.id);
        if (it == captures_.end() || t.phase == TouchPhase::Stationary) break;
        Capture& cap = it->second;
        if (!still_usable(cap.control)) {
          cap.control->pressed_ = false;
          captures_.erase(it);
          break;
        }
        if (!cap.dragging && !cap.control->WantsDrag() && glm::length(t.position - cap.start) > kDragThreshold) {
          // A press that moves far enough becomes a drag of the nearest container that scrolls.
          for (Node* p = cap.control->Parent(); p; p = p->Parent()) {
            auto* c = dynamic_cast<Control*>(p);
            if (c && c->WantsDrag() && c->InteractableInHierarchy()) {
              cap.control->pressed_ = false;
              cap.control = c;
              cap.last_local = local_of(*c, t.position - t.delta).value_or(glm::vec2(0));
              break;
            }
          }
          cap.dragging = true;
        }
        if (cap.control->WantsDrag()) {
          cap.dragging = true;
          const glm::vec2 local = local_of(*cap.control, t.position).value_or(cap.last_local);
          cap.control->OnDrag({t.id, t.position, local, local - cap.last_local});
          cap.last_local = local;
        }
        break;
      }
      case TouchPhase::Ended:
      case TouchPhase::Canceled: {
        auto it = captures_.find(t.id);
        if (it == captures_.end()) break;
        Capture cap = it->second;
        captures_.erase(it);
        Control* c = cap.control;
        c->pressed_ = false;
        const glm::vec2 local = local_of(*c, t.position).value_or(cap.last_local);
        PointerEvent e{t.id, t.position, local, local - cap.last_local};
        c->OnPointerUp(e);
        if (t.phase == TouchPhase::Canceled || cap.dragging || !still_usable(c)) break;
        // A click needs the release over the same control.
        auto hit = HitTop(layers, items, vp, t.position);
        if (hit && OwningControl(hit->node) == c) {
          if (auto* b = dynamic_cast<Button*>(c)) ++b->clicks;
          c->OnClick(e);
        }
        break;
      }
    }
  }
  // Touching anywhere else ends editing.
  if (focused_ && began_anywhere && !began_on_focused) focused_->Blur(app);
}

}  // namespace lx
