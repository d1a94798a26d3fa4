/*
 * Builds and drives the purchase popup and the reward window, and gathers the player data their
 * views are made from. The constructors create the nodes once and leave them hidden; a later Show
 * copies a ready-made view into them, and the root's active flag serves as the visible state.
 * ShopWorld::Refresh has to run before its context is used, and again after the song data has
 * changed. The purchase popup also needs Tick each frame for scrolling, while the reward window
 * moves on only when its button calls back for the next page.
 */
#include "frontend/scenes/shop_popup.h"

#include <algorithm>

#include "frontend/online_ports.h"
#include "frontend/scenes/game_world.h"
#include "frontend/scenes/menu_audio.h"
#include "frontend/scenes/settings_ui.h"
#include "online/data_sync_manager.h"
#include "platform/prefs_store.h"
#include "playerdata/catalogue_adapter.h"

namespace lx::scenes {

namespace {
// Box and preview sizes in design units. FitBox scales the whole box, so the child coordinates
// below stay fixed whatever the screen.
constexpr float kBoxW = 1240, kBoxH = 940;
constexpr float kViewW = 1040, kViewH = 410;

// Returns the label it was given, so it can be wrapped around an AddLabel call. Used for names,
// titles and headings, whose length varies with the data.
Label& Plain(Label& l) {
  l.SetPlain(true);
  l.SetFitToWidth(kTitleMinScale);
  return l;
}
}  // namespace

// Looks the text up at the moment of the call. A caption filled once in a constructor therefore
// keeps that text until something sets it again.
std::string TextKey(const char* key) { return Lx_MainPlayerRef::s().GetScriptValue(key); }

// Needs a living GameWorld, since the pointer is used unchecked. The title setting counts as on
// only when it is stored as exactly 1; a missing setting reads as 0.
void ShopWorld::Refresh() {
  GameWorld& w = *GameWorld::Get();
  const bool abc = PrefsStore::Instance().GetInt("SystemOptions_MusicTitleInABC", 0) == 1;
  songs = frontend::BuildPlayerSongViews(Lx_MainPlayerRef::SongData(), w.data_port(), abc);
  ctx.main = &w.data_port().MainData();
  ctx.shop = &Lx_MainPlayerRef::ShopData();
  ctx.packs = MakeMusicPacks(Lx_MainPlayerRef::ShopData().MusicPacks);
  // Points at this object's own member. Refreshing in place keeps the address, but a copied
  // ShopWorld would still point at the songs of the one it came from until its own Refresh.
  ctx.songs = &songs;
  ctx.items = &Lx_MainPlayerRef::ItemData();
  ctx.texts = &Lx_MainPlayerRef::s();
  ctx.lang = Lx_MainPlayerRef::language_code;
}

// Returns the window hidden. The caller adds its content to `box`, then activates `root` and calls
// Restart on `box` to get the opening animation.
MenuWindow AddMenuWindow(Node& parent, const std::string& name, glm::vec2 size, Color accent) {
  MenuWindow w;
  w.root = &AddDimmedWindow(parent, name, 90);
  auto& fit = w.root->Add<FitBox>("Fit");
  fit.zoom_size = size;
  w.box = &fit.Add<PopIn>("Box");
  AddPanel(*w.box, "Panel", {0, 0}, size, theme::kPanel, accent, 26).glow = accent.WithAlpha(0.12f);
  w.root->SetActive(false);
  return w;
}

void PopIn::OnUpdate(App& app) {
  // Goes from 0 to 1 in 0.22 seconds of unscaled time and stops there. A node that was never
  // restarted begins at 1, so it shows at full size.
  t_ = std::min(1.0, t_ + app.time().UnscaledDeltaTime() / 0.22);
  // Quick at first, slow at the end: halfway through, t_ = 0.5 gives u = 0.75, a scale of 0.98 and
  // an alpha of 0.75.
  const float u = float(1 - (1 - t_) * (1 - t_));  // ease out
  scale = {0.92f + 0.08f * u, 0.92f + 0.08f * u, 1};
  alpha = u;
}

// ---- the purchase popup ----

UnlockPopupNode::UnlockPopupNode(Node& parent, Actions actions) {
  // The three actions are copied into the buttons and called without a check, so each must hold a
  // function. Nodes whose content changes with the product are kept in members for Show; fixed
  // ones are added and forgotten.
  root_ = &AddDimmedWindow(parent, "UnlockShopProduct", 90);
  auto& fit = root_->Add<FitBox>("Fit");  // grows on a tall screen
  fit.zoom_size = {kBoxW, kBoxH};
  auto& box = fit.Add<PopIn>("Box");
  box_ = &box;
  AddPanel(box, "Panel", {0, 0}, {kBoxW, kBoxH}, theme::kPanel, theme::kMagenta, 26).glow =
      theme::kMagenta.WithAlpha(0.15f);
  heading_ = &Plain(AddLabel(box, "Heading", "", 42, theme::kMagenta, {0, 400}, {1100, 60}, HAlign::Center, true));  // room under the border
  // The preview: a clipped window over the entries, scrolled by the wheel.
  AddPanel(box, "PreviewFrame", {0, 150}, {kViewW + 24, kViewH + 24}, theme::kPanelDeep, theme::kViolet.WithAlpha(0.4f),
           18);
  viewport_ = &box.Add<Node>("Preview");
  viewport_->position = {0, 150, 0};
  viewport_->size = {kViewW, kViewH};
  // Entries that scroll past the frame are cut off here. Only the content node moves, the viewport
  // stays put.
  viewport_->clip_children = true;
  // An empty node to begin with, so that BuildPreview can destroy the old content without asking
  // whether there is one.
  content_ = &viewport_->Add<Node>("Content");

  // Wallet before and after.
  auto wallet_line = [&](const char* name, float y, const char* sprite, Label*& out) {
    // Only the label is handed back through `out`; the icon never changes after this.
    AddImage(box, std::string(name) + "Icon", LoadSprite(sprite), {-520, y}, {48, 48});
    out = &AddLabel(box, name, "", 34, theme::kText, {-270, y}, {420, 50}, HAlign::Left, true);
  };
  AddLabel(box, "WalletCaption", TextKey("wallet_before_after"), 24, theme::kTextFaint, {-300, -100}, {440, 30}, HAlign::Left);
  wallet_line("CoreLine", -150, "Lx_Image/Items/ItemWallet/item_core", core_);
  wallet_line("DiscLine", -210, "Lx_Image/Items/ItemWallet/item_disc", disc_);

  // The price, with the undiscounted price struck through beside it.
  auto& price_box = AddPanel(box, "PriceBox", {330, -180}, {460, 130}, theme::kPanelLight, theme::kGold.WithAlpha(0.7f), 22);
  // No sprite yet: the currency depends on the product, so Show loads it.
  currency_ = &AddImage(price_box, "Currency", nullptr, {-170, 0}, {70, 70});
  price_ = &AddLabel(price_box, "Price", "", 56, theme::kGold, {40, -8}, {300, 70}, HAlign::Left, true);
  discount_box_ = &AddPanel(price_box, "DiscountBox", {60, 42}, {120, 36}, theme::kPanelDeep, std::nullopt, 10);
  original_ = &AddLabel(*discount_box_, "Original", "", 26, theme::kTextDim, {0, 0}, {200, 34});
  // Must stay the second child of the discount box, after the label, because Show reaches it as
  // Child(1) to resize it.
  AddImage(*discount_box_, "Strike", UiSprites::Get().rounded, {0, 0}, {110, 3}, theme::kDanger);

  text_ = &AddLabel(box, "MainText", "", 32, theme::kText, {0, -300}, {1100, 50});
  purchase_ = &AddButton(box, "PurchaseButton", TextKey("btntext_purchase"), {-220, -395}, {380, 92},
                         [a = actions.purchase] { a(); }, ButtonStyle::Accent, theme::kMagenta, 34);
  // Lies on the same spot as the purchase button. The view's two visibility flags decide which of
  // them appears.
  goto_shop_ = &AddButton(box, "GotoShopButton", TextKey("btntext_goto_shop"), {-220, -395}, {380, 92},
                          [a = actions.goto_shop] { a(); }, ButtonStyle::Primary, theme::kGold, 30);
  AddButton(box, "CancelButton", TextKey("btntext_cancel"), {220, -395}, {380, 92}, [a = actions.cancel] { a(); },
            ButtonStyle::Secondary, theme::kViolet, 32);
  root_->SetActive(false);
}

bool UnlockPopupNode::Visible() const { return root_->Active(); }
// Leaves the old content in place; the next Show overwrites the texts and rebuilds the preview.
void UnlockPopupNode::Hide() { root_->SetActive(false); }

// Also called while the popup is already open, to show a changed state such as a purchase under
// way. The error sound and the opening animation therefore depend on the root still being
// inactive, and both tests have to come before it is activated.
void UnlockPopupNode::Show(const frontend::UnlockPopupView& v) {
  // Opening on a price the wallet cannot pay: the box says so by ear as well.
  if (!root_->Active() && !v.affordable && !v.all_obtained) PlayUiSound(UiSound::Error);
  if (!root_->Active()) box_->Restart();
  root_->SetActive(true);
  heading_->SetText(v.heading.empty() ? TextKey("headtxt_purchase") : v.heading);
  // Rebuilds the entries on each Show, which also puts the scroll back to the top.
  BuildPreview(v);
  core_->SetText(v.core_line);
  disc_->SetText(v.disc_line);
  currency_->sprite = LoadSprite(v.currency_image);
  // Without a sprite the image is hidden rather than drawn empty.
  currency_->SetActive(currency_->sprite != nullptr);
  price_->SetText(std::to_string(v.price_value));
  discount_box_->SetActive(v.discounted);
  // The box takes the width the view worked out for the old price. The strike is kept 16 shorter,
  // 8 at each end: a box of 120 gets a line of 104.
  discount_box_->size.x = v.discount_box;
  original_->SetText(std::to_string(v.price_value_original));
  if (auto* strike = discount_box_->Child(1)) strike->size.x = v.discount_box - 16;
  text_->SetText(v.all_obtained ? TextKey("popup_already_owned") : v.main_text);
  // Visible and enabled are separate, so the button can stay in sight while it takes no presses.
  purchase_->SetActive(v.purchase_visible);
  purchase_->interactable = v.purchase_enabled;
  goto_shop_->SetActive(v.goto_shop_visible);
}

// Turns the view's entries into nodes under a fresh content node. Positions come from the view
// already laid out; this only converts them and picks a look for each kind.
void UnlockPopupNode::BuildPreview(const frontend::UnlockPopupView& v) {
  content_->Destroy();
  content_ = &viewport_->Add<Node>("Content");
  content_h_ = v.content_height;
  scroll_ = 0;
  // Layout units are the viewport's, from its top-left corner.
  const glm::vec2 origin{-kViewW / 2, kViewH / 2};
  auto centre = [&](const frontend::PreviewEntry& e, glm::vec2 base) {
    // Entries are placed by their top-left corner with y growing upwards, nodes by their centre.
    // An entry at (0, 0) of 1040 x 40 in the viewport, whose corner is (-520, 205), gets its
    // centre at (0, 185).
    return base + glm::vec2{e.x + e.w / 2, e.y - e.h / 2};
  };
  // A std::function rather than a plain lambda, because a pack calls it again for the songs inside
  // it.
  std::function<void(Node&, const frontend::PreviewEntry&, glm::vec2)> add = [&](Node& into,
                                                                                 const frontend::PreviewEntry& e,
                                                                                 glm::vec2 base) {
    const glm::vec2 c = centre(e, base);
    using K = frontend::PreviewKind;
    switch (e.kind) {
      case K::GroupHeader: {
        AddLabel(into, "GroupHeader", e.text, 28, theme::kCyan, c, {e.w, e.h}, HAlign::Left, true);
        AddImage(into, "Rule", UiSprites::Get().hgrad, c + glm::vec2{0, -e.h / 2 + 2}, {e.w, 2}, theme::kCyan);
        break;
      }
      case K::Song: {
        auto& p = AddPanel(into, "SongEntry", c, {e.w, e.h}, theme::kPanelLight, theme::kViolet.WithAlpha(0.4f), 14);
        AddImage(p, "Cover", LoadSprite(e.image), {-e.w / 2 + 56, 0}, {96, 96});
        Plain(AddLabel(p, "Title", e.title, 28, theme::kText, {50, 30}, {e.w - 150, 36}, HAlign::Left, true));
        Plain(AddLabel(p, "Artist", e.artist, 22, theme::kTextDim, {50, -2}, {e.w - 150, 30}, HAlign::Left));
        AddLabel(p, "Levels", e.levels, 22, theme::kText, {50, -34}, {e.w - 150, 30}, HAlign::Left, true);
        if (e.obtained) AddLabel(p, "Obtained", TextKey("shop_obtained"), 20, theme::kGreen, {e.w / 2 - 60, 36}, {110, 26});
        break;
      }
      case K::MusicPack: {
        auto& p = AddPanel(into, "PackBlock", c, {e.w, e.h}, theme::kPanelDeep, theme::kMagenta.WithAlpha(0.5f), 16);
        Plain(AddLabel(p, "PackName", e.text, 28, theme::kMagenta, {0, e.h / 2 - 24}, {e.w - 40, 36}, HAlign::Left,
                       true));
        // Songs are placed from the pack's own top-left corner and become children of its panel,
        // so here the base is half the pack's size instead of the viewport's origin.
        for (const auto& s : e.songs) add(p, s, {-e.w / 2, e.h / 2});
        break;
      }
      case K::Currency: {
        auto& p = AddPanel(into, "CurrencyEntry", c, {e.w, e.h}, theme::kPanelLight, theme::kGold.WithAlpha(0.5f), 14);
        AddImage(p, "Image", LoadSprite(e.image), {0, 22}, {80, 80});
        Plain(AddLabel(p, "Name", e.text, 24, theme::kText, {0, -50}, {e.w - 20, 32}));
        // Held to the top right by its right edge, 10 in from the card's edge, so a wider count
        // grows to the left.
        auto& count = AddPanel(p, "CountBox", {e.w / 2 - e.count_box / 2 - 10, e.h / 2 - 22}, {e.count_box, 32},
                               theme::kPanelDeep, theme::kGold.WithAlpha(0.6f), 10);
        AddLabel(count, "Count", e.count, 20, theme::kGold, {0, 0}, {e.count_box, 30}, HAlign::Center, true);
        break;
      }
      case K::Cosmetic: {
        auto& p = AddPanel(into, "ItemEntry", c, {e.w, e.h}, theme::kPanelLight, theme::kViolet.WithAlpha(0.4f), 14);
        auto& img = AddImage(p, "Thumbnail", LoadSprite(e.image), {0, 22}, {90, 90});
        // Cosmetic images are fitted into 150 x 90 after loading, so the 90 x 90 given above is
        // only a starting size.
        FitInto(img, {150, 90});
        Plain(AddLabel(p, "Kind", e.text, 20, theme::kTextDim, {0, -36}, {e.w - 20, 26}));
        Plain(AddLabel(p, "Name", e.item_name, 24, theme::kText, {0, -60}, {e.w - 20, 30}, HAlign::Center, true));
        if (e.obtained) AddLabel(p, "Obtained", TextKey("shop_obtained"), 20, theme::kGreen, {e.w / 2 - 60, e.h / 2 - 20},
                                 {110, 26});
        break;
      }
    }
  };
  for (const auto& e : v.preview) add(*content_, e, origin);
}

void UnlockPopupNode::Tick(App& app) {
  if (!Visible()) return;
  Input& in = app.input();
  // Content of 900 in the 410 high view can scroll 490. Content that fits gives 0, which the clamp
  // below turns into no scrolling at all.
  const float max_scroll = std::max(0.0f, content_h_ - kViewH);
  if (in.WheelSteps() != 0) scroll_ -= float(in.WheelSteps()) * 80.0f;
  // A finger that starts on the preview drags it.
  for (const Touch& t : in.Touches()) {
    // Only the touch with id 0 drags; further fingers are ignored.
    if (t.id != 0) continue;
    const glm::vec2 c = app.ScreenToCanvas(t.position);
    const glm::vec2 at{viewport_->position.x, viewport_->position.y};
    if (t.phase == TouchPhase::Began) {
      // Decided once, where the touch begins. A drag that started inside goes on when the finger
      // leaves the frame, and one that started outside never scrolls.
      dragging_ = std::abs(c.x - at.x) < kViewW / 2 && std::abs(c.y - at.y) < kViewH / 2;
    } else if (dragging_ && t.phase == TouchPhase::Moved) {
      // Both ends of the movement are converted and then subtracted, which gives the distance in
      // canvas units rather than screen units.
      scroll_ += app.ScreenToCanvas(t.position).y - app.ScreenToCanvas(t.position - t.delta).y;
    } else if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
      dragging_ = false;
    }
  }
  // Clamped after wheel and drag have both been added, so neither can push the content past its
  // ends.
  scroll_ = std::clamp(scroll_, 0.0f, max_scroll);
  content_->position = {0, scroll_, 0};
}

// ---- the reward window ----

RewardWindowNode::RewardWindowNode(Node& parent, std::function<void()> proceed) {
  // Builds all slots ahead, three for songs and four for items, under two parents of which Show
  // activates one. Pages then only fill and hide slots. `proceed` is called without a check, so it
  // must be set.
  root_ = &AddDimmedWindow(parent, "RewardWindow", 120);
  auto& fit = root_->Add<FitBox>("Fit");
  fit.zoom_size = {1400, 640};
  auto& box = fit.Add<PopIn>("Box");
  box_ = &box;
  AddPanel(box, "Panel", {0, 0}, {1400, 640}, theme::kPanel, theme::kGold, 28).glow = theme::kGold.WithAlpha(0.18f);
  AddLabel(box, "Heading", TextKey("headtxt_rewards"), 46, theme::kGold, {0, 260}, {1200, 64}, HAlign::Center, true);
  songs_ = &box.Add<Node>("Songs");
  items_ = &box.Add<Node>("Items");
  for (int i = 0; i < 3; ++i) {
    Slot s;
    s.root = &songs_->Add<Node>("Song" + std::to_string(i));
    s.root->position = {-420.f + i * 420.f, 20, 0};
    AddPanel(*s.root, "Frame", {0, 40}, {300, 300}, theme::kPanelDeep, theme::kGold.WithAlpha(0.6f), 18);
    s.image = &AddImage(*s.root, "Cover", nullptr, {0, 40}, {280, 280});
    s.title = &Plain(AddLabel(*s.root, "Title", "", 30, theme::kText, {0, -140}, {380, 40}, HAlign::Center, true));
    s.sub = &Plain(AddLabel(*s.root, "Artist", "", 24, theme::kTextDim, {0, -178}, {380, 32}));
    song_slots_.push_back(s);
  }
  for (int i = 0; i < 4; ++i) {
    Slot s;
    s.root = &items_->Add<Node>("Item" + std::to_string(i));
    s.root->position = {-480.f + i * 320.f, 20, 0};
    AddPanel(*s.root, "Frame", {0, 50}, {240, 240}, theme::kPanelDeep, theme::kGold.WithAlpha(0.6f), 18);
    s.image = &AddImage(*s.root, "Image", nullptr, {0, 50}, {200, 200});
    s.count = &AddPanel(*s.root, "CountBox", {80, 150}, {44, 36}, theme::kPanelLight, theme::kGold, 10);
    // Only item slots have a count box and its label. In song slots both pointers stay null, so
    // Show may touch them on item pages only.
    s.value = &AddLabel(*s.count, "Count", "", 22, theme::kGold, {0, 0}, {200, 32}, HAlign::Center, true);
    s.title = &Plain(AddLabel(*s.root, "Name", "", 26, theme::kText, {0, -110}, {300, 36}, HAlign::Center, true));
    s.sub = &AddLabel(*s.root, "Detail", "", 22, theme::kGreen, {0, -146}, {300, 30});
    item_slots_.push_back(s);
  }
  AddButton(box, "RewardContinue", TextKey("btntext_next"), {0, -250}, {360, 86}, [p = std::move(proceed)] { p(); },
            ButtonStyle::Accent, theme::kGold, 32);
  root_->SetActive(false);
}

bool RewardWindowNode::Visible() const { return root_->Active(); }

void RewardWindowNode::Show(const frontend::RewardPageView& page) {
  using W = frontend::RewardPageView::Window;
  box_->Restart();  // each page opens anew
  // A page with no window closes this one; that is how the sequence of pages ends.
  root_->SetActive(page.window != W::None);
  songs_->SetActive(page.window == W::Songs);
  items_->SetActive(page.window == W::Items);
  auto& slots = page.window == W::Songs ? song_slots_ : item_slots_;
  // The slots in use sit centred in the window.
  int used = 0;
  for (const auto& v : page.slots) used += v.visible ? 1 : 0;
  const float step = page.window == W::Songs ? 420.f : 320.f;
  // Centres the visible slots: two songs land at -210 and 210, three at -420, 0 and 420. This
  // counts on the visible slots coming first in the page.
  for (size_t i = 0; i < slots.size(); ++i) slots[i].root->position.x = (float(i) - (used - 1) / 2.f) * step;
  for (size_t i = 0; i < slots.size(); ++i) {
    // A page may carry fewer slots than were built; a default view then stands in, so nothing is
    // read past the end.
    const frontend::RewardSlotView v = i < page.slots.size() ? page.slots[i] : frontend::RewardSlotView{};
    Slot& s = slots[i];
    s.root->SetActive(v.visible);
    if (!v.visible) continue;
    s.image->sprite = LoadSprite(v.image);
    s.image->SetActive(s.image->sprite != nullptr);
    if (page.window == W::Songs) {
      s.title->SetText(v.title);
      s.sub->SetText(v.artist);
    } else {
      // Has to follow the sprite change, as the fit is made for the image just loaded. Covers skip
      // this and keep their square size.
      FitInto(*s.image, {200, 200});
      s.title->SetText(v.name);
      s.sub->SetText(v.detail);
      // An item without a value loses the whole count box, label included.
      s.count->SetActive(!v.value.empty());
      s.count->size.x = v.count_box;
      s.value->SetText(v.value);
    }
  }
}

}  // namespace lx::scenes
