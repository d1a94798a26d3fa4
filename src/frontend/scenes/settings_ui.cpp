/*
 * Builds the pieces that settings screens are made of: captions that follow the language, a box
 * that shrinks or stacks its columns, tab and option buttons, slider rows and a scrolling item
 * grid. The builders add nodes under a parent and keep plain pointers to them, so those pointers
 * are good while the parent keeps the nodes. A press is reported through a callback and does not
 * itself change how the buttons look. The owner updates its own state and then calls Sync or
 * Highlight, which restyle the nodes already there.
 */
#include "frontend/scenes/settings_ui.h"

#include <algorithm>
#include <cmath>

#include "frontend/scenes/game_world.h"
#include "playerdata/keys.h"

namespace lx::scenes {

// Sets the text at once and remembers the label with its key. Refresh writes through the stored
// pointer, so the label has to be alive whenever Refresh is called.
Label& LangPatches::Add(Label& label, std::string key) {
  label.SetText(Tr(key));
  entries_.push_back({&label, std::move(key)});
  return label;
}

void LangPatches::Refresh() {
  for (Entry& e : entries_) e.label->SetText(Tr(e.key));
}

// centre and size say where the column's content lies in the side by side design. The node itself
// stays at the origin there, so the caller places content at its design coordinates, and OnUpdate
// moves the whole node when stacking.
Node& FitBox::AddColumn(std::string name, glm::vec2 centre, glm::vec2 size) {
  Node& n = Add<Node>(std::move(name));
  columns_.push_back({&n, centre, size});
  return n;
}

// Runs each frame, so a resized or turned screen is picked up without a call. It ends in one of
// three ways: a box without columns zooms, columns keep their design and shrink together, or they
// are stacked.
void FitBox::OnUpdate(App& app) {
  const glm::vec2 canvas = app.CanvasSize();
  // Shrinks for a canvas narrower than the design and does not enlarge: half the design width
  // gives 0.5, twice the width still 1.
  const float s = canvas.x > 0 ? std::min(1.f, canvas.x / kDesignWidth) : 1.f;
  constexpr float kMargin = 24.f, kGap = 16.f;
  float k = 0, total = 0, widest = 0;
  if (columns_.empty() && zoom_size.x > 0 && zoom_size.y > 0) {
    const float room_h = canvas.y - top_reserve - bottom_reserve - 2 * kMargin;
    // The tightest limit wins. On a canvas 1248 wide, content 800 wide may grow to (1248 - 48) /
    // 800 = 1.5 if the height allows it. Taking the larger of this and s below keeps the zoom from
    // coming out smaller than the plain fit.
    const float z = std::min({2.f, canvas.y / App::kReferenceHeight, (canvas.x - 2 * kMargin) / zoom_size.x,
                              room_h / zoom_size.y});
    scale = glm::vec3(std::max(s, z), std::max(s, z), 1);
    return;
  }
  if (columns_.size() > 1) {
    for (const Column& c : columns_) total += c.size.y, widest = std::max(widest, c.size.x);
    // Gaps lie between columns, so there is one fewer than columns: heights 200, 300 and 100 make
    // 600 + 2 * 16 = 632. With a single column this block is skipped, k stays 0 and the box is not
    // stacked.
    total += kGap * float(columns_.size() - 1);
    const float room = canvas.y - top_reserve - bottom_reserve - 2 * kMargin;
    k = std::min((canvas.x - 2 * kMargin) / widest, room / total);
  }
  // Only worth it when the stack comes out clearly larger than the design side by side.
  stacked_ = k > s * 1.1f;
  if (!stacked_) {
    scale = glm::vec3(s, s, 1);
    // A stack made for an earlier canvas size left its own positions and scales on the columns;
    // they are put back before the box scales them as one.
    for (const Column& c : columns_) {
      c.node->position = {0, 0, 0};
      c.node->scale = {1, 1, 1};
    }
    return;
  }
  // Each column carries k itself, so the box must not scale a second time.
  scale = {1, 1, 1};
  const float top = canvas.y * 0.5f - top_reserve, bottom = -canvas.y * 0.5f + bottom_reserve;
  // The upper edge of the stack, centred in the room between the two reserves. y runs upwards and
  // is lowered column by column. The box's origin is taken to be the middle of the canvas.
  float y = (top + bottom) * 0.5f + total * k * 0.5f;
  for (const Column& c : columns_) {
    const glm::vec2 at{0, y - c.size.y * k * 0.5f};
    c.node->scale = {k, k, 1};
    // The content sits around c.centre inside its node, so that offset is taken out at the new
    // scale: with a centre of (-300, 50) and k 0.8 the node moves by (240, -40) from the target
    // point.
    c.node->position = glm::vec3(at - c.centre * k, 0);
    y -= (c.size.y + kGap) * k;
  }
}

// ---- tabs ----

void TabRow::Build(Node& parent, LangPatches& texts, const std::vector<std::string>& names,
                   const std::vector<std::string>& keys, glm::vec2 first, glm::vec2 step, glm::vec2 size,
                   std::function<void(int)> on_select, float font) {
  // Forgets the pointers of an earlier Build without destroying its buttons. keys needs at least
  // as many entries as names, since it is indexed by the same i.
  buttons_.clear();
  for (size_t i = 0; i < names.size(); ++i) {
    const int index = int(i);
    auto& b = AddButton(parent, names[i], "", first + step * float(i), size, [on_select, index] { on_select(index); },
                        ButtonStyle::Ghost, theme::kCyan, font);
    b.caption->SetFitToWidth(0.6f);
    texts.Add(*b.caption, keys[i]);
    buttons_.push_back(&b);
  }
}

// Restyles from the state of tabs, which decides what is open; a click by itself changes nothing
// here. Stops at the shorter of the two lists.
void TabRow::Sync(const SettingsGroupTabs& tabs) {
  for (int i = 0; i < int(buttons_.size()) && i < tabs.count(); ++i) {
    const GroupTabLook l = tabs.tab(i).Look();
    buttons_[size_t(i)]->selected = l.panel_visible;
    buttons_[size_t(i)]->style = l.panel_visible ? ButtonStyle::Primary : ButtonStyle::Ghost;
    buttons_[size_t(i)]->caption->color = l.panel_visible ? theme::kText : theme::kTextDim;
  }
}

// ---- option groups ----

void OptionButtonGroup::Build(Node& parent, const std::string& name, const std::vector<std::string>& captions,
                              glm::vec2 first, glm::vec2 step, glm::vec2 size, std::function<void(int)> on_select,
                              float font) {
  // The captions are set as given and not registered with LangPatches, so after a change of
  // language the owner passes new ones through SetCaption. Call Highlight after building, as that
  // is what leaves a single bar showing.
  root_ = &parent.Add<Node>(name);
  buttons_.clear();
  bars_.clear();
  for (size_t i = 0; i < captions.size(); ++i) {
    const int index = int(i);
    const glm::vec2 pos = first + step * float(i);
    auto& b = AddButton(*root_, "Option" + std::to_string(i), captions[i], pos, size,
                        [on_select, index] { on_select(index); }, ButtonStyle::Secondary, theme::kCyan, font);
    b.caption->SetFitToWidth(0.6f);
    buttons_.push_back(&b);
    bars_.push_back(&AddImage(*root_, "Bar" + std::to_string(i), UiSprites::Get().rounded,
                              pos + glm::vec2(0, -size.y * 0.5f + 5), {size.x - 36, 6}, theme::kCyan));
  }
}

// An index that fits no button, such as -1, leaves none chosen.
void OptionButtonGroup::Highlight(int index) {
  for (int i = 0; i < int(buttons_.size()); ++i) {
    const bool on = i == index;
    buttons_[size_t(i)]->selected = on;
    // The dark theme needs light text for the chosen button and a dim one for the rest.
    buttons_[size_t(i)]->caption->color = on ? theme::kText : theme::kTextDim;
    bars_[size_t(i)]->SetActive(on);
  }
}

// Unlike Highlight this does not accept a bad index: at() throws, for a negative one too, because
// the cast makes it huge.
void OptionButtonGroup::SetCaption(int i, std::string_view text) { buttons_.at(size_t(i))->caption->SetText(text); }

// The caption starts empty and the row holds no on or off state; the caller writes both the name
// and the current setting into it.
UiButton& AddToggleRow(Node& parent, std::string name, glm::vec2 pos, glm::vec2 size, std::function<void()> on_click) {
  auto& b = AddButton(parent, std::move(name), "", pos, size, std::move(on_click), ButtonStyle::Secondary,
                      theme::kViolet, 30);
  b.caption->SetAlign(HAlign::Left, VAlign::Middle);
  b.caption->layout = RectLayout::Stretch(24);
  b.caption->SetFitToWidth(0.6f);
  // Changes a copy and sets it back, so the font size and whatever else AddButton chose stay as
  // they are.
  TextStyle st = b.caption->Style();
  st.bold = false;
  b.caption->SetStyle(st);
  return b;
}

// ---- sliders ----

void HoldSlider::OnPointerDown(const PointerEvent& e) {
  // The hold is announced before the base class handles the press, so a value that jumps to the
  // finger already counts as held. OnPointerUp does the reverse, and the last change is in before
  // the hold ends. AddSliderRow builds on this order.
  if (on_hold) on_hold(true);
  Slider::OnPointerDown(e);
}

void HoldSlider::OnPointerUp(const PointerEvent& e) {
  Slider::OnPointerUp(e);
  if (on_hold) on_hold(false);
}

// Draws the track wider than the handle's travel by the overhang at both ends, with the fill
// reaching the handle's centre. For a rectangle from -100 to 100 and an overhang of 20 the track
// runs from -120 to 120, and a quarter of the range fills it up to -50.
void HoldSlider::Emit(DrawContext& ctx, const glm::mat4& world) {
  const auto& s = UiSprites::Get();
  const glm::vec2 travel_min = RectMin(), travel_max = RectMax();
  const glm::vec2 a{travel_min.x - track_overhang, travel_min.y}, b{travel_max.x + track_overhang, travel_max.y};
  const float mid = (a.y + b.y) * 0.5f;
  EmitSliced(ctx, world, s.rounded, {a.x, mid - 7}, {b.x, mid + 7}, 7, theme::kPanelDeep * color);
  const float x = travel_min.x + (travel_max.x - travel_min.x) * Normalized();
  // Without an overhang the lowest value leaves a fill of no width, which is not drawn.
  if (x > a.x + 1) EmitSliced(ctx, world, s.rounded, {a.x, mid - 7}, {x, mid + 7}, 7, theme::kCyan * color);
  EmitSliced(ctx, world, s.ring, {a.x, mid - 7}, {b.x, mid + 7}, 7, theme::kViolet.WithAlpha(0.6f) * color);
}

// on_change receives the value and whether it is final. The fixed parts take 660 units and the
// handle another 40, so width has to be above 700. At 1200 the caption ends at -200 and the track
// runs from -110 to 430, with 18 units between it and either button.
SliderRow AddSliderRow(Node& parent, std::string name, glm::vec2 pos, float width, float min, float max, float step,
                       std::function<void(float, bool)> on_change) {
  SliderRow r;
  r.root = &parent.Add<Node>(std::move(name));
  r.root->position = glm::vec3(pos, 0);
  r.caption = &AddLabel(*r.root, "Caption", "", 30, theme::kText, {-width * 0.5f + 200, 0}, {400, 50}, HAlign::Left);
  r.caption->SetFitToWidth(0.6f);
  const float track = width - 400 - 260;
  const float x0 = -width * 0.5f + 420;
  // The handle travels a radius short of the track's ends: at 0 or 100 it is clear of [-] and [+].
  constexpr float kHandleRadius = 20;
  auto& s = r.root->Add<HoldSlider>("Slider");
  s.position = {x0 + 70 + track * 0.5f, 0, 0};
  s.size = {track - 2 * kHandleRadius, 60};
  s.track_overhang = kHandleRadius;
  s.min_value = min;
  s.max_value = max;
  s.whole_numbers = true;
  auto& handle = AddImage(s, "Handle", UiSprites::Get().circle, {0, 0}, {2 * kHandleRadius, 2 * kHandleRadius}, theme::kText);
  s.handle = &handle;
  r.slider = &s;
  HoldSlider* sp = &s;
  // Shared by both callbacks and needed long after this function returns, hence on the heap.
  auto held = std::make_shared<bool>(false);
  // While a finger holds the slider, changes arrive as not final; letting go reports the value
  // once more as final, even if it did not change. A drag from 30 to 55 thus ends with (55, true),
  // the moment to save. A change that comes while nothing is held is final at once.
  s.on_hold = [sp, held, on_change](bool h) {
    *held = h;
    if (!h) on_change(sp->Value(), true);
  };
  s.on_changed = [held, on_change](float v) { on_change(v, !*held); };
  r.minus = &AddButton(*r.root, "Minus", "-", {x0 + 20, 0}, {64, 64}, [sp, step] {
    sp->SetValue(sp->Value() - step);
  }, ButtonStyle::Ghost, theme::kCyan, 34);
  r.plus = &AddButton(*r.root, "Plus", "+", {x0 + 120 + track, 0}, {64, 64}, [sp, step] {
    sp->SetValue(sp->Value() + step);
  }, ButtonStyle::Ghost, theme::kCyan, 34);
  r.value = &AddLabel(*r.root, "Value", "", 32, theme::kCyan, {width * 0.5f - 60, 0}, {120, 50}, HAlign::Right, true);
  return r;
}

// ---- item grids ----

void ItemGridView::Build(Node& parent, const std::string& name, glm::vec2 pos, glm::vec2 view_size, Callbacks cb) {
  // The content's origin is put on the view's upper edge, and boxes hang down from it with
  // negative y. The buttons made later capture this, so the grid object must stay where it is
  // while they exist.
  cb_ = std::move(cb);
  view_ = &parent.Add<ScrollView>(name);
  view_->position = glm::vec3(pos, 0);
  view_->size = view_size;
  view_->content->size = {view_size.x, view_size.y};
  view_->content->position = {0, view_size.y * 0.5f, 0};
}

// Replaces all boxes and scrolls back to the top. Build has to come first, as view_ is used
// without a test.
void ItemGridView::SetBoxes(const std::vector<ItemboxInfo>& boxes, float content_height) {
  Node& content = *view_->content;
  for (Box& b : boxes_) b.root->Destroy();
  boxes_.clear();
  // At least as tall as the view, so a short list has nothing to scroll.
  content.size = {view_->size.x, std::max(content_height, view_->size.y)};
  content.position.y = view_->RectMax().y;
  const float left = -view_->size.x * 0.5f;
  for (const ItemboxInfo& info : boxes) {
    Box b;
    b.num = info.inum;
    b.root = &content.Add<Node>("Item_" + player::FourDigitKey(info.inum));
    // info gives the left and top edges, nodes are placed by their centre. In a view 900 wide, x
    // 20 and width 200 give -450 + 20 + 100 = -330; y -100 and height 150 give -175.
    b.root->position = {left + info.x + info.width * 0.5f, info.y - info.height * 0.5f, 0};
    const glm::vec2 sz{info.width, info.height};
    // Copied because the button outlives info, which belongs to the caller's list.
    const int32_t num = info.inum;
    b.button = &AddButton(*b.root, "Box", "", {0, 0}, sz, [this, num] {
      if (cb_.press) cb_.press(num);
    }, ButtonStyle::Secondary, theme::kViolet, 26);
    b.button->caption->SetActive(false);
    const bool thumb = !info.thumbnail.empty();
    if (thumb) {
      auto& img = AddImage(*b.button, "Thumbnail", LoadSprite(info.thumbnail), {0, 22}, {sz.x - 24, sz.y - 70});
      FitInto(img, {sz.x - 24, sz.y - 70});
    }
    auto& name_label = AddLabel(*b.button, "Name", info.TargetItemLoad.name, thumb ? 24.f : 32.f, theme::kText,
                                thumb ? glm::vec2(0, -sz.y * 0.5f + 24) : glm::vec2(0, 0), {sz.x - 90, 40},
                                HAlign::Center, !thumb);
    name_label.SetPlain(true);
    name_label.SetFitToWidth(0.6f);
    b.in_use = &b.root->Add<Node>("InUse");
    b.in_use->overlap_siblings = true;
    AddPanel(*b.in_use, "Badge", {-sz.x * 0.5f + 62, sz.y * 0.5f - 24}, {108, 34}, theme::kCyan, std::nullopt, 10);
    AddLabel(*b.in_use, "Text", Tr("item_in_use"), 20, theme::kBackground, {-sz.x * 0.5f + 62, sz.y * 0.5f - 24},
             {100, 30}, HAlign::Center, true)
        .SetFitToWidth(0.6f);
    b.locked = &b.root->Add<Node>("Locked");
    b.locked->overlap_siblings = true;
    auto& shade = AddPanel(*b.locked, "Shade", {0, 0}, sz, Color(0.02f, 0.02f, 0.06f, 0.7f), std::nullopt, 16);
    // The shade covers the whole box but takes no touches. What blocks a locked item is Sync,
    // which makes its button not interactable.
    shade.raycast_target = false;
    // Over the picture in its middle; below a name in its corner, so the name stays readable.
    if (thumb)
      AddLabel(*b.locked, "Text", Tr("item_locked"), 26, theme::kGold, {0, 22}, {sz.x - 20, 40}, HAlign::Center, true)
          .SetFitToWidth(0.6f);
    else
      AddLabel(*b.locked, "Text", Tr("item_locked"), 20, theme::kGold, {sz.x * 0.5f - 80, -sz.y * 0.5f + 22},
               {140, 30}, HAlign::Right, true)
          .SetFitToWidth(0.6f);
    // Without this callback the grid has no hearts, and fav_on stays null, which Sync tests. Both
    // hearts share one spot and Sync shows at most one of them. A press passes on the wish, and
    // the picture changes with the owner's next Sync.
    if (cb_.loved) {
      const glm::vec2 at{sz.x * 0.5f - 32, sz.y * 0.5f - 30};
      b.fav_on = &AddButton(*b.root, "FavouriteOn", "\u2661", at, {52, 48}, [this, num] { cb_.loved(num, true); },
                            ButtonStyle::Ghost, theme::kMagenta, 30);
      b.fav_off = &AddButton(*b.root, "FavouriteOff", "\u2665", at, {52, 48}, [this, num] { cb_.loved(num, false); },
                             ButtonStyle::Ghost, theme::kMagenta, 30);
      b.fav_off->caption->color = theme::kMagenta;
      b.fav_on->overlap_siblings = b.fav_off->overlap_siblings = true;  // on the box's corner
    }
    boxes_.push_back(b);
  }
  // New boxes carry the badge and the lock at once, so the real state is applied before they are
  // drawn.
  Sync(boxes);
}

// Pairs boxes with infos by position and does not compare numbers, so the list must keep the order
// given to SetBoxes. A different set of items needs SetBoxes again.
void ItemGridView::Sync(const std::vector<ItemboxInfo>& boxes) {
  for (size_t i = 0; i < boxes_.size() && i < boxes.size(); ++i) {
    Box& b = boxes_[i];
    const ItemboxInfo& info = boxes[i];
    b.root->SetActive(info.active);
    // A hidden box keeps its old look; the Sync that shows it again brings the rest up to date.
    if (!info.active) continue;
    b.in_use->SetActive(info.in_use);
    b.button->selected = info.in_use;
    b.button->interactable = info.owned;
    b.locked->SetActive(!info.owned);
    if (b.fav_on) {
      b.fav_on->SetActive(info.owned && !info.loved);
      b.fav_off->SetActive(info.owned && info.loved);
    }
  }
}

// 0 at the top and growing as the list moves down; also 0 before Build.
float ItemGridView::ScrollPosition() const {
  return view_ ? view_->content->position.y - view_->RectMax().y : 0.0f;
}

void ItemGridView::Wheel(App& app) {
  if (!view_ || !view_->ActiveInHierarchy()) return;
  const Input& in = app.input();
  if (in.WheelSteps() == 0) return;
  const glm::vec2 p = app.ScreenToCanvas(in.WheelPosition());
  const glm::mat4 world = view_->WorldMatrix();
  const glm::vec3 c = glm::vec3(world[3]);
  // The length of the matrix's x axis is the scale on screen: at 0.5, a view 600 wide takes the
  // wheel up to 150 units from its centre. One factor serves both axes, as FitBox scales them
  // alike.
  const float k = glm::length(glm::vec3(world[0]));  // a FitBox may have shrunk the view
  if (std::fabs(p.x - c.x) > view_->size.x * 0.5f * k || std::fabs(p.y - c.y) > view_->size.y * 0.5f * k) return;
  // Turned away from the player the list goes back up.
  view_->content->position.y -= in.WheelSteps() * 120.f;
  const float top = view_->RectMax().y;
  // How far the content can move: 1000 tall in a view of 600 leaves 400. Four steps down from the
  // top ask for 480 and are held at 400. Content no taller than the view gives 0 and stays at the
  // top.
  const float over = std::max(0.f, view_->content->size.y - view_->size.y);
  view_->content->position.y = std::clamp(view_->content->position.y, top, top + over);
}

}  // namespace lx::scenes
