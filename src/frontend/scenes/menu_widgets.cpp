/*
 * Builds the bar along the top of a menu screen, the message boxes and the busy spinner as node
 * trees. The header creates its nodes once and then fills them through Refresh, which reads the
 * player's data anew and can run again after a purchase or a language switch. The message boxes
 * follow the scene's PopupStack: each update copies its open and enabled flags onto the nodes, and
 * a button press goes back to the stack by box id. The spinner derives its look from the clock
 * alone, so it keeps no state between frames.
 */
#include "frontend/scenes/menu_widgets.h"

#include <memory>
#include <optional>

#include <cmath>

#include "frontend/scenes/game_world.h"
#include "frontend/scenes/menu_audio.h"
#include "frontend/scenes/menu_scene.h"
#include "frontend/scenes/settings_ui.h"
#include "online/data_sync_manager.h"
#include "platform/eng/animation.h"
#include "platform/prefs_store.h"

namespace lx::scenes {

// ---- header bar ----

HeaderBar::HeaderBar(MenuScene& scene) : Node("HeaderBar"), scene_(scene) {
  // Anchored to the whole top edge: 124 high with its centre 62 below, so it ends flush with the
  // top. The music selection keeps the same 124 free through top_reserve, so the two numbers have
  // to change together.
  SetLayout(RectLayout{{0, 1}, {1, 1}, {0, -62}, {0, 124}});
  auto& strip = Add<Panel>("Strip");
  strip.layout = RectLayout::Stretch();
  strip.fill = theme::kPanelDeep.WithAlpha(0.85f);
  strip.border = std::nullopt;
  strip.radius = 0;
  auto& line = Add<Image>("Line", UiSprites::Get().hgrad);
  line.SetLayout(RectLayout{{0, 0}, {1, 0}, {0, 1}, {0, 3}});
  line.color = theme::kCyan.WithAlpha(0.7f);
  line.raycast_target = false;

  BuildProfile();
  BuildRating();
  // Right: wallet and shortcuts.
  BuildWallet();
  BuildShortcuts();
  // Last, because Refresh writes through the label and image pointers that the four build steps
  // set.
  Refresh();
}

// Left: icon and nameplate.
void HeaderBar::BuildProfile() {
  auto& left = Add<Node>("Profile");
  left.SetLayout(RectLayout::At({0, 0.5f}, {330, 0}, {620, 110}));
  auto& plate_bg = left.Add<Panel>("PlateFrame");
  plate_bg.size = {520, 96};
  plate_bg.position = {40, 0, 0};
  plate_bg.fill = theme::kPanelLight;
  plate_bg.border = theme::kCyan.WithAlpha(0.6f);
  plate_bg.radius = 14;
  // Starts without a sprite; Refresh loads the player's nameplate and hides this image when none
  // loads, which leaves the frame panel behind it showing.
  plate_ = &AddImage(left, "Nameplate", nullptr, {40, 0}, {512, 88}, Color(1, 1, 1, 0.55f));
  // The icon sits on the plate's left end.
  AddPanel(left, "IconFrame", {-250, 0}, {100, 100}, theme::kPanelDeep, theme::kCyan, 16).overlap_siblings = true;
  icon_ = &AddImage(left, "ProfileIcon", nullptr, {-250, 0}, {88, 88});
  icon_->overlap_siblings = true;
  name_ = &AddLabel(left, "Username", "", 38, theme::kText, {50, 16}, {470, 50}, HAlign::Left, true);
  name_->SetPlain(true);
  name_->SetFitToWidth(kTitleMinScale);
  name_->SetShadow(Color(0, 0, 0, 0.8f), {2, -2});
  title_ = &AddLabel(left, "UserTitle", "", 24, theme::kTextDim, {50, -24}, {470, 34}, HAlign::Left);
  title_->SetPlain(true);
  title_->SetFitToWidth(kTitleMinScale);
  title_->SetShadow(Color(0, 0, 0, 0.8f), {1, -1});
}

void HeaderBar::BuildRating() {
  // The caption and the value hang under one node so that Refresh can hide the whole rating by
  // switching off this box.
  rating_box_ = &Add<Node>("Rating");
  rating_box_->SetLayout(RectLayout::At({0, 0.5f}, {780, 0}, {220, 100}));
  AddLabel(*rating_box_, "RatingCaption", Tr("header_rating"), 20, theme::kTextDim, {0, 26}, {220, 30});
  rating_ = &AddLabel(*rating_box_, "RatingValue", "", 44, theme::kGold, {0, -12}, {220, 56}, HAlign::Center, true);
  rating_->SetShadow(theme::kGold.WithAlpha(0.35f), {0, 0});
}

void HeaderBar::BuildWallet() {
  auto& wallet = Add<Node>("Wallet");
  wallet.SetLayout(RectLayout::At({1, 0.5f}, {-700, 0}, {520, 90}));
  // The label pointer is taken by reference, so each call fills core_ or disc_ for Refresh and
  // ShowWallet to write to later. The pills are 240 wide at -130 and 130, which leaves a gap of 20
  // between them.
  auto pill = [&](const char* name, float x, const char* sprite, Label*& out, Color c) {
    auto& p = AddPanel(wallet, name, {x, 0}, {240, 64}, theme::kPanelDeep, c.WithAlpha(0.6f), 30);
    AddImage(p, "Icon", LoadSprite(sprite), {-90, 0}, {52, 52});
    out = &AddLabel(p, "Value", "0", 32, theme::kText, {22, 0}, {170, 50}, HAlign::Right, true);
  };
  pill("Core", -130, "Lx_Image/Items/ItemWallet/item_core", core_, theme::kMagenta);
  pill("Disc", 130, "Lx_Image/Items/ItemWallet/item_disc", disc_, theme::kCyan);
}

void HeaderBar::BuildShortcuts() {
  auto& buttons = Add<Node>("ButtonGroups");
  buttons.SetLayout(RectLayout::At({1, 0.5f}, {-60, 0}, {100, 100}));
  struct Shortcut {
    const char* name;
    const char* caption;
    const char* screen;
  };
  const Shortcut list[] = {{"Settings", "header_settings", "Lx_SystemSettings"},
                           {"Profile", "header_profile", "Lx_ProfileSettings"},
                           {"Shop", "header_shop", "Lx_ShopProducts"}};
  // All three shortcuts are shown, so each flag is true; a button that got no position would fall
  // back to the centre through value_or(0).
  std::vector<bool> active(std::size(list), true);
  const auto xs = frontend::ArrangeActiveButtons(active);
  for (size_t i = 0; i < std::size(list); ++i) {
    // Copied because the click handler outlives this function and its local list. The copy holds
    // only pointers to string literals, which last as long as the program.
    const Shortcut s = list[i];
    MenuScene* sc = &scene_;
    auto& b = AddButton(buttons, s.name, Tr(s.caption), {xs[i].value_or(0) * 1.12f, 0}, {96, 76},
                        [sc, s] {
                          sc->PlayTick();
                          if (std::string_view(s.screen) == "Lx_ShopProducts") {
                            // The shop asks first; "yes" leaves for it on the shop's first tab.
                            frontend::GotoShopPopupConfirm(sc->popups(), sc->shutter(), PrefsStore::Instance(), 0,
                                                           true);
                            return;
                          }
                          // The shop has returned above, so only the settings and the profile get
                          // here. A scene that is not registered falls through to the notice, and
                          // that is why two names are enough there.
                          if (sc->app().scenes().Has(s.screen)) {
                            // Not from the screen itself: going there again would only reload it.
                            if (sc->app().scenes().ActiveName() != s.screen) sc->shutter().Goto(s.screen, true);
                            return;
                          }
                          sc->ComingSoon(Tr(std::string_view(s.screen) == "Lx_ProfileSettings" ? "screen_profile"
                                                                                                 : "screen_system_settings"));
                        },
                        ButtonStyle::Secondary, theme::kViolet, 24);
    b.caption->SetFitToWidth(0.55f);
  }
}

// Rewrites every value the bar shows, so callers need not say what changed. Without a GameWorld it
// leaves the bar as it is.
void HeaderBar::Refresh() {
  GameWorld* w = GameWorld::Get();
  if (!w) return;
  // The captions follow a language switch too.
  if (auto* c = FindAs<Label>("Rating/RatingCaption")) c->SetText(Tr("header_rating"));
  // These paths repeat the node names given in BuildShortcuts. A renamed node is skipped without
  // an error and would keep its old language.
  for (auto [name, key] : {std::pair{"ButtonGroups/Settings/Caption", "header_settings"},
                           std::pair{"ButtonGroups/Profile/Caption", "header_profile"},
                           std::pair{"ButtonGroups/Shop/Caption", "header_shop"}})
    if (auto* c = FindAs<Label>(name)) c->SetText(Tr(key));
  const auto& data = w->data_port().MainData();
  const bool show_rating = PrefsStore::Instance().GetInt("SystemOptions_ShowRating", 1) == 1;
  const frontend::HeaderBarView v =
      frontend::BuildHeaderBar(data, Lx_MainPlayerRef::ItemData(), Lx_MainPlayerRef::language_code, show_rating);
  name_->SetText(v.username);
  title_->SetText(v.user_title);
  if (v.text_colour) {
    name_->color = theme::FromRgba(*v.text_colour);
    title_->color = theme::FromRgba(*v.text_colour).WithAlpha(0.85f);
  }
  if (v.shadow_colour) {
    name_->SetShadow(theme::FromRgba(*v.shadow_colour), {2, -2});
    title_->SetShadow(theme::FromRgba(*v.shadow_colour), {1, -1});
  }
  icon_->sprite = LoadSprite(v.profile_icon_sprite);
  icon_->SetActive(icon_->sprite != nullptr);
  plate_->sprite = LoadSprite(v.nameplate_sprite);
  plate_->SetActive(plate_->sprite != nullptr);
  rating_box_->SetActive(v.rating_visible);
  rating_->SetText(v.rating_text);
  core_->SetText(v.core_text);
  disc_->SetText(v.disc_text);
}

// Changes only the two labels; the next Refresh puts the values of the player's data back.
void HeaderBar::ShowWallet(const std::string& core, const std::string& disc) {
  core_->SetText(core);
  disc_->SetText(disc);
}

// ---- message boxes ----

PopupLayer::PopupLayer(frontend::PopupStack& stack) : Node("Popups"), stack_(stack) {
  layout = RectLayout::Stretch();
}

// Runs once per box id, called by Sync. Texts, colours and the number of buttons are fixed at what
// the view held then; afterwards Sync changes only visibility and the enabled flags.
PopupLayer::Box PopupLayer::Build(const frontend::PopupBoxView& v) {
  Box b;
  auto& root = Add<Node>("Popup" + std::to_string(v.buttons) + "_" + std::to_string(v.code));
  root.layout = RectLayout::Stretch();
  b.root = &root;
  // The backdrop takes every touch below the box.
  auto& back = root.Add<Image>("Backdrop");
  back.layout = RectLayout::Stretch();
  back.color = theme::kPopupDim;
  // The box grows on tall screens; the opening animation scales the box inside.
  auto& fit = root.Add<FitBox>("Fit");
  fit.zoom_size = {860, 470};
  auto& box = fit.Add<Node>("Box");
  box.size = {860, 470};
  // The heading key decides the red look. A warning heading or the lack-of-currency body further
  // down also sounds the error, but keeps the cyan accent.
  const bool error = v.head_key == "headtxt_error" || v.head_key == "headtxt_login_fail";
  const Color accent = error ? theme::kDanger : theme::kCyan;
  auto& panel = AddPanel(box, "Panel", {0, 0}, {860, 470}, theme::kPanel, accent.WithAlpha(0.85f), 24);
  panel.glow = accent.WithAlpha(0.18f);
  // The heading keeps a padding under the box's top edge, the rule a gap under the heading.
  AddImage(box, "HeadBand", UiSprites::Get().hgrad, {0, 138}, {780, 4}, accent);
  // A box that only has template texts gets the general notice heading, an empty body and the
  // confirm caption on its buttons.
  const std::string head = v.template_texts ? Tr("headtxt_notice") : v.head;
  const std::string body = v.template_texts ? "" : v.body;
  AddLabel(box, "HeadText", head, 40, accent, {0, 180}, {780, 60}, HAlign::Center, true);
  auto& main = AddLabel(box, "MainText", body, 32, theme::kText, {0, 24}, {780, 200});
  main.SetLineSpacing(1.15f);
  // Only the id goes into the button handlers, since they live longer than the view passed in. The
  // stack receives it with 1 for the first button or 2 for the second.
  const int id = v.id;
  auto press = [this, id](int n) {
    return [this, id, n] { stack_.Press(id, n); };
  };
  const std::string c1 = v.template_texts ? Tr("btntext_confirm") : v.caption1;
  // With one button b2 stays null, which Sync checks. In both layouts the first button takes the
  // default focus.
  if (v.buttons == 1) {
    b.b1 = &AddButton(box, "Button", c1, {0, -160}, {320, 90}, press(1), ButtonStyle::Accent, accent, 32);
    b.b1->default_focus = true;
  } else {
    const std::string c2 = v.template_texts ? Tr("btntext_confirm") : v.caption2;
    b.b1 = &AddButton(box, "Button1", c1, {-190, -160}, {330, 90}, press(1), ButtonStyle::Accent, accent, 32);
    b.b1->default_focus = true;
    b.b2 = &AddButton(box, "Button2", c2, {190, -160}, {330, 90}, press(2), ButtonStyle::Secondary, theme::kViolet,
                      32);
    b.b2->sound = UiSound::Cancel;  // the second choice is the "no"
  }
  // A box that says something went wrong says it by ear too.
  if (error || v.head_key == "headtxt_warning" || v.body_key == "popup_lack_currency") PlayUiSound(UiSound::Error);
  // "popup_opens": a quick rise and fade in.
  AnimationClip open("popup_opens", 0.22f);
  // The paths start at the root and must match the names above. Only the inner box grows, from
  // 0.86 to full size in 0.22 s; the empty path fades the root with its backdrop, which is opaque
  // by 0.16 s.
  open.Track("Fit/Box", AnimProperty::Scale).Key(0, glm::vec3(0.86f, 0.86f, 1)).Key(0.22f, glm::vec3(1, 1, 1));
  open.Track("", AnimProperty::Alpha).Key(0, 0.f).Key(0.16f, 1.f);
  // On unscaled time the box still opens while game time is slowed or stopped.
  root.Anim().unscaled_time = true;
  root.Anim().Add(open);
  root.Anim().Play("popup_opens");
  return b;
}

void PopupLayer::Sync() {
  for (const auto& v : stack_.Boxes()) {
    auto it = boxes_.find(v.id);
    // Build runs only when the id is new, so the opening animation and the error sound are not
    // repeated. Closed boxes keep their entry and are just hidden.
    if (it == boxes_.end()) it = boxes_.emplace(v.id, Build(v)).first;
    Box& b = it->second;
    b.root->SetActive(v.open);
    if (b.b1) b.b1->interactable = v.button1_enabled;
    if (b.b2) b.b2->interactable = v.button2_enabled;
  }
}

// The stack is read on each update, so code that opens or closes a box only has to change the
// stack.
void PopupLayer::OnUpdate(App& app) {
  t_ += app.time().UnscaledDeltaTime();
  Sync();
}

// Ten dots stand 36 degrees apart on a circle of radius 38: the first at {38, 0}, the second at
// about {30.7, 22.3}.
Spinner::Spinner(std::string name) : Node(std::move(name)) {
  for (int i = 0; i < 10; ++i) {
    auto& d = Add<Image>("Dot", UiSprites::Get().circle);
    const float a = float(i) / 10 * 6.2831853f;
    d.position = {std::cos(a) * 38, std::sin(a) * 38, 0};
    d.size = {14, 14};
    d.raycast_target = false;
  }
}

void Spinner::OnUpdate(App& app) {
  const float t = float(app.time().UnscaledTime());
  for (size_t i = 0; i < Children().size(); ++i) {
    // The phase is 0 at the brightest dot and grows towards 1 as a dot fades; the bright spot goes
    // round 1.4 times a second. At time 0 dot 0 has phase 0 and alpha 1, dot 5 has phase 0.5 and
    // alpha 0.575. Adding 10 keeps the value positive, because fmod keeps the sign of its first
    // argument.
    const float ph = std::fmod(t * 1.4f - float(i) / Children().size() + 10.f, 1.f);
    Child(i)->color = tint.WithAlpha(0.15f + 0.85f * (1.f - ph));
  }
}

}  // namespace lx::scenes
