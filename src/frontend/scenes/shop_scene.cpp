// The shop: four tabs with their sub-tabs, product cards eight to a page, the purchase popup
// and the reward window.
#include <algorithm>
#include <memory>

#include "frontend/data_port.h"
#include "frontend/scenes/game_world.h"
#include "frontend/scenes/menu_scene.h"
#include "frontend/scenes/menu_widgets.h"
#include "frontend/scenes/scenes.h"
#include "frontend/scenes/shop_popup.h"
#include "platform/prefs_store.h"

namespace lx::scenes {

namespace {

using frontend::ShopProductInfo;

// With the two to four columns that fit the canvas, a page holds four to eight cards.
constexpr int kRowsPerPage = 2;
// The step is measured from one card's left edge to the next, which leaves a gap of 40 between
// cards.
constexpr float kCardW = 340, kCardH = 380, kCardStep = 380;
constexpr float kLeftColumn = 280;  // the tab column along the left edge

// Used in the cards' node names, as in "Card_MusicPacks_3". The list is part of the name because
// an index is counted within its own list and could repeat across lists.
const char* ListName(frontend::ProductList l) {
  switch (l) {
    case frontend::ProductList::ShopProducts: return "ShopProducts";
    case frontend::ProductList::MusicCollections: return "MusicCollections";
    case frontend::ProductList::MusicPacks: return "MusicPacks";
    case frontend::ProductList::MusicSingles: return "MusicSingles";
  }
  return "?";
}

// The sub-tab captions of each tab, in container order.
std::vector<std::string> SubTabCaptions(int tab) {
  // The order has to match the model's sub-tab numbers, since a button passes its position
  // straight to ChangeSecondaryTab. The default case serves the last tab.
  switch (tab) {
    case 0: return {TextKey("shopsub_singles"), TextKey("shopsub_packs"), TextKey("shopsub_collections")};
    case 1: return {TextKey("item_core"), TextKey("item_disc")};
    case 2: return {TextKey("shopsub_all"), TextKey("item_illustrations"), TextKey("item_profileicons"), TextKey("item_nameplates"),
                    TextKey("shopsub_titles")};
    default: return {TextKey("shopsub_all"), TextKey("item_lanegears"), TextKey("item_backgrounds"), TextKey("item_noteskins"),
                     TextKey("item_comboskins"), TextKey("item_accskins")};
  }
}

// The model holds the products and the chosen tabs, this scene holds the page number, and
// ShowCards draws from both. A card's button opens the popup through SetProductPopup, the popup's
// button starts the purchase, and Finished closes the popup and rebuilds everything from the
// player's new data. While busy_ is set, another purchase, closing the popup and going back are
// all refused.
class ShopScene final : public MenuScene {
 public:
  ShopScene() : MenuScene("Lx_ShopProducts", {.header = true, .music = true}) {}

 private:
  void Build() override {
    // The context must be filled before the model is built from it, and the model built before a
    // shortcut can choose one of its tabs. ShowCards comes last because it uses nearly all the
    // nodes created here.
    world_.Refresh();
    model_.Build(world_.ctx);
    model_.ApplyShortcut(PrefsStore::Instance());

    // The tabs keep to the left edge; the cards fill what the screen's width leaves.
    auto& left = main().Add<Node>("TabColumn");
    // Anchored to the middle of the left edge and moved in by half its width, so the column stays
    // at the edge on a canvas of any width.
    left.SetLayout(RectLayout::At({0, 0.5f}, {kLeftColumn / 2, 0}, {kLeftColumn, 1080}));
    AddLabel(left, "ShopTitle", TextKey("shop_title"), 44, theme::kMagenta, {0, 360}, {240, 60}, HAlign::Center, true);
    const char* tab_keys[] = {"shoptab_music", "shoptab_currency", "shoptab_profile", "shoptab_skin"};
    for (int i = 0; i < 4; ++i) {
      auto& b = AddButton(left, "ShopTab" + std::to_string(i), TextKey(tab_keys[i]), {0, 250.f - i * 120.f}, {230, 100},
                          [this, i] {
                            PlayTick();
                            model_.ChangeTab(i);
                            // Back to the first page, as the new tab has its own number of cards.
                            // The sub-tab buttons do the same.
                            page_ = 0;
                            ShowCards();
                          },
                          ButtonStyle::Secondary, theme::kMagenta, 28);
      b.caption->SetFitToWidth(kTitleMinScale);
      tabs_.push_back(&b);
    }
    AddButton(left, "BackButton", "BACK", {0, -440}, {230, 80}, [this] { OnBack(); }, ButtonStyle::Ghost,
              theme::kTextDim, 28);
    // Six buttons, enough for the tab with the most sub-tabs. Their x and width here are
    // provisional; ShowCards sets both and hides the ones a tab doesn't need.
    for (int i = 0; i < 6; ++i) {
      auto& b = AddButton(main(), "SubTab" + std::to_string(i), "", {-520.f + i * 240.f, 350}, {228, 64},
                          [this, i] {
                            PlayTick();
                            model_.ChangeSecondaryTab(i);
                            page_ = 0;
                            ShowCards();
                          },
                          ButtonStyle::Secondary, theme::kCyan, 24);
      b.caption->SetFitToWidth(kTitleMinScale);
      subtabs_.push_back(&b);
    }
    prev_ = &AddButton(main(), "CardsPrev", "<", {-690, -90}, {56, 130}, [this] { Page(-1); }, ButtonStyle::Ghost,
                       theme::kCyan, 36);
    next_ = &AddButton(main(), "CardsNext", ">", {920, -90}, {56, 130}, [this] { Page(1); }, ButtonStyle::Ghost,
                       theme::kCyan, 36);
    page_label_ = &AddLabel(main(), "PageLabel", "", 24, theme::kTextDim, {110, -500}, {300, 34});
    empty_ = &AddLabel(main(), "NoProducts", TextKey("shop_empty"), 36, theme::kTextDim, {110, -90}, {900, 60});
    cards_root_ = &main().Add<Node>("Cards");

    popup_ = std::make_unique<UnlockPopupNode>(
        main(), UnlockPopupNode::Actions{[this] { OnClickPurchaseItem(); },
                                         [this] {
                                           // Already in the shop: open the currency tab here.
                                           unlock_.GotoShop(PrefsStore::Instance());
                                           // Reads the same store GotoShop was just given, so the
                                           // two calls must stay in this order. ClosePopup then
                                           // redraws the cards for the new tab.
                                           model_.ApplyShortcut(PrefsStore::Instance());
                                           page_ = 0;
                                           ClosePopup();
                                         },
                                         [this] { ClosePopup(); }});
    rewards_node_ = std::make_unique<RewardWindowNode>(main(), [this] {
      // Each press asks for the next page and shows it in the same window, until a page without a
      // window hides it.
      rewards_node_->Show(rewards_.ProceedRewardWindow(world_.ctx));
    });
    ShowCards();
  }

  // Columns that fit beside the tab column (four on a wide screen, three on 4:3).
  int Columns() const { return std::clamp(static_cast<int>((app().CanvasSize().x - kLeftColumn - 100) / kCardStep), 2, 4); }
  // Changes with the canvas: at 1920 wide (1920 - 280 - 100) / 380 gives 4 columns and 8 cards, at
  // 1600 it gives 3 columns and 6.
  int PerPage() const { return Columns() * kRowsPerPage; }

  void Page(int d) {
    const int count = static_cast<int>(model_.Cards(model_.current_tab(), CurrentSub()).size());
    // Rounds up, so 17 cards at 8 to a page make 3 pages. An empty list still counts as one page,
    // which keeps the upper limit below from going negative.
    const int pages = std::max(1, (count + PerPage() - 1) / PerPage());
    page_ = std::clamp(page_ + d, 0, pages - 1);
    ShowCards();
  }

  int CurrentSub() const { return model_.current_sub_tab(model_.current_tab()); }

  // Redraws the whole view from the model: lit tabs, sub-tabs, page arrows and cards. Called after
  // every change of tab, page, canvas width or product data, and needs all nodes from Build to
  // exist.
  void ShowCards() {
    const int tab = model_.current_tab();
    for (int i = 0; i < 4; ++i) tabs_[static_cast<size_t>(i)]->selected = i == tab;
    const auto captions = SubTabCaptions(tab);
    const int subs = model_.scene().sub_tab_counts[static_cast<size_t>(tab)];
    const int columns = Columns(), per_page = PerPage();
    const float canvas_w = app().CanvasSize().x;
    // Remembered so that Tick can tell when the width has changed since this layout.
    laid_out_w_ = canvas_w;
    // The last column needs no gap after it: four columns take 4 * 380 - 40 = 1480.
    const float grid_w = columns * kCardStep - (kCardStep - kCardW);
    // Centres the grid in the space right of the tab column. At 1920 wide: -960 + 280 + (1640 -
    // 1480) / 2 = -600.
    const float left_x = -canvas_w / 2 + kLeftColumn + (canvas_w - kLeftColumn - grid_w) / 2;  // the grid's left edge
    // Shares the grid's width with gaps of 12, up to 228 a button. Six sub-tabs over three columns
    // get (1100 - 60) / 6, about 173. The lower limit of 1 avoids dividing by zero.
    const float tab_w = std::min(228.f, (grid_w - 12.f * (subs - 1)) / std::max(1, subs));
    for (int i = 0; i < static_cast<int>(subtabs_.size()); ++i) {
      UiButton& b = *subtabs_[static_cast<size_t>(i)];
      b.SetActive(i < subs);
      b.size.x = tab_w;
      b.caption->size.x = tab_w - 12;
      b.position.x = left_x + tab_w / 2 + i * (tab_w + 12);
      b.selected = i == CurrentSub();
      // The captions and the model's count come from different places, so the index is checked
      // before it is used.
      if (i < static_cast<int>(captions.size())) b.caption->SetText(captions[static_cast<size_t>(i)]);
    }
    const auto cards = model_.Cards(tab, CurrentSub());
    const int pages = std::max(1, (static_cast<int>(cards.size()) + per_page - 1) / per_page);
    // The page may have vanished since it was chosen, when a wider canvas fits more cards on a
    // page or the list became shorter.
    page_ = std::clamp(page_, 0, pages - 1);
    prev_->position.x = left_x - 40;
    next_->position.x = left_x + grid_w + 40;
    page_label_->position.x = left_x + grid_w / 2;
    empty_->position.x = left_x + grid_w / 2;
    prev_->SetActive(page_ > 0);
    next_->SetActive(page_ + 1 < pages);
    page_label_->SetText(pages > 1 ? std::to_string(page_ + 1) + " / " + std::to_string(pages) : "");
    empty_->SetActive(cards.empty());

    // Cards are rebuilt rather than updated. Any pointer to a card's nodes is dead after this, so
    // none is kept.
    cards_root_->Destroy();
    cards_root_ = &main().Add<Node>("Cards");
    for (int k = 0; k < per_page; ++k) {
      const size_t i = static_cast<size_t>(page_ * per_page + k);
      // The last page may be only partly filled.
      if (i >= cards.size()) break;
      // Fills row by row from the left. With four columns, k = 5 is the second card of the second
      // row: x = -600 + 170 + 380 = -50 and y = 110 - 410 = -300.
      const glm::vec2 pos{left_x + kCardW / 2 + (k % columns) * kCardStep, 110.f - (k / columns) * 410.f};
      AddCard(*cards[i], pos);
    }
  }

  // Expects a reference to an element of the model's own card list, because the index for the buy
  // button is worked out from its address.
  void AddCard(const ShopProductInfo& c, glm::vec2 pos) {
    const bool core = c.price_type == static_cast<int32_t>(ItemType::Core);
    const Color accent = core ? theme::kMagenta : theme::kCyan;
    auto& card = AddPanel(*cards_root_, std::string("Card_") + ListName(c.list) + "_" + std::to_string(c.index), pos,
                          {kCardW, kCardH}, theme::kPanel, accent.WithAlpha(c.obtained ? 0.3f : 0.7f), 22);
    if (!c.obtained) card.glow = accent.WithAlpha(0.08f);
    AddPanel(card, "ImageFrame", {0, 88}, {300, 180}, theme::kPanelDeep, std::nullopt, 16);
    auto& img = AddImage(card, "Image", LoadSprite(c.image), {0, 88}, {170, 170});
    img.SetActive(img.sprite != nullptr);
    // Fitted only when there is a sprite; a card without one shows the bare frame.
    if (img.sprite) FitInto(img, {280, 170});
    auto& name = AddLabel(card, "Name", c.name, 28, theme::kText, {0, -20}, {316, 40}, HAlign::Center, true);
    name.SetPlain(true);
    name.SetFitToWidth(kTitleMinScale);
    // Three lines of the contents; the popup shows everything.
    std::string detail;
    int lines = 0;
    // Takes up to three lines and skips empty ones, which don't count: "a", "", "b", "c", "d"
    // gives a, b and c.
    for (size_t at = 0; at <= c.detail.size() && lines < 3;) {
      size_t end = c.detail.find('\n', at);
      if (end == std::string::npos) end = c.detail.size();
      if (end > at) detail += (lines++ ? "\n" : "") + c.detail.substr(at, end - at);
      at = end + 1;
      // Text remains after the third line, so that line ends in an ellipsis. With exactly three
      // lines `at` lies past the end and none is added.
      if (lines == 3 && at < c.detail.size()) detail += " \u2026";
    }
    auto& d = AddLabel(card, "Detail", detail, 17, theme::kTextDim, {0, -70}, {316, 70});
    d.SetPlain(true);
    d.SetLineSpacing(1.05f);
    if (c.obtained) {
      AddPanel(card, "ObtainedMark", {0, -152}, {220, 50}, theme::kPanelDeep, theme::kGreen.WithAlpha(0.7f), 16);
      AddLabel(card, "ObtainedText", TextKey("shop_obtained"), 26, theme::kGreen, {0, -152}, {200, 40}, HAlign::Center, true);
      // An obtained product gets its mark where the button would be, and nothing to press.
      return;
    }
    // The position in the full list, not in the tab on view. The button keeps this number instead
    // of a reference, and SetProductPopup looks the card up again when pressed.
    const size_t index = static_cast<size_t>(&c - &model_.AllCards()[0]);
    auto& buy = AddButton(card, "BuyButton", std::to_string(c.price_value), {0, -152}, {c.boxes.price_box, 56},
                          [this, index] { SetProductPopup(index); }, ButtonStyle::Accent, accent, 30);
    // Moves the price right to make room for the currency icon, and further when the old price
    // stands between them: a discount box of 100 shifts it by 66 instead of 18.
    buy.caption->position.x = c.discounted ? c.boxes.discount_box / 2 + 16 : 18;
    // The caption gets its own place and size here, so the layout it came with is dropped.
    buy.caption->layout.reset();
    buy.caption->size = {c.boxes.price_box - 40, 50};
    AddImage(buy, "Currency", LoadSprite(Const::GetCurrencyItemSprite(static_cast<ItemType>(c.price_type))),
             {-c.boxes.price_box / 2 + 26, 0}, {36, 36});
    if (c.discounted) {
      // Starts 52 from the button's left edge. The icon, 36 wide and centred at 26, ends at 44,
      // which leaves a gap of 8.
      auto& box = AddPanel(buy, "DiscountBox", {-c.boxes.price_box / 2 + 52 + c.boxes.discount_box / 2, 0},
                           {c.boxes.discount_box, 34}, theme::kPanelDeep, std::nullopt, 8);
      AddLabel(box, "Original", std::to_string(c.price_value_original), 20, theme::kTextDim, {0, 0},
               {c.boxes.discount_box, 30});
      AddImage(box, "Strike", UiSprites::Get().rounded, {0, 0}, {c.boxes.discount_box - 6, 2}, theme::kDanger);
    }
  }

  // ---- purchase ----

  void SetProductPopup(size_t card) {
    if (busy_) return;
    const ShopProductInfo* c = model_.Card(card);
    // The number may no longer name a card; the press then does nothing, not even the tick.
    if (!c) return;
    PlayTick();
    // The details must be set first, as the view shown next is made from them.
    unlock_.SetPopupDetails(frontend::ProductOf(*world_.ctx.shop, c->list, c->index), world_.ctx);
    popup_->Show(unlock_.View());
  }

  void OnClickPurchaseItem() {
    if (busy_) return;
    // What is new is decided before the purchase changes it.
    rewards_.Init(unlock_.products(), world_.ctx);
    // A copy of the shared flag, which outlives the scene. The answer may come after the scene has
    // closed, so the callback checks the flag before it touches `self`.
    auto alive = alive_;
    ShopScene* self = this;
    const bool started = unlock_.OnClickPurchase(GameWorld::Get()->data_port(), [self, alive](bool ok) {
      if (!*alive) return;
      self->Finished(ok);
    });
    // A purchase that didn't start leaves the popup open and the scene free, with no overlay to
    // take away later.
    if (!started) return;
    busy_ = true;
    popup_->Show(unlock_.View());  // the purchase button held
    SetOverlay(true);
  }

  void Finished(bool ok) {
    // Cleared first, because ClosePopup below does nothing while it is set.
    busy_ = false;
    SetOverlay(false);
    if (ok) {
      popups().SetPopup(frontend::PopupCases::purchaseCompleted, [this] {
        // The first reward page waits until the completed message calls back. The pages come from
        // what Init noted before the purchase.
        rewards_node_->Show(rewards_.ProceedRewardWindow(world_.ctx));
      });
    } else {
      popups().SetPopup(frontend::PopupCases::processFailed);
    }
    ClosePopup();
    if (header()) header()->Refresh();
    // World, then model, then cards: each is built from the one before. ClosePopup has already
    // drawn the cards once, but from the old data, so they are drawn again here. A failed purchase
    // goes through the same steps.
    world_.Refresh();
    model_.Refresh(world_.ctx);
    ShowCards();
  }

  void ClosePopup() {
    if (busy_) return;
    unlock_.Close();
    popup_->Hide();
    ShowCards();
  }

  void OnBack() override {
    if (busy_) return;
    // Back closes an open popup first; only the next press leaves the shop.
    if (popup_->Visible()) {
      ClosePopup();
      return;
    }
    shutter().GoBack(false);
  }

  void Tick() override {
    // A resized window lays the cards out again.
    if (app().CanvasSize().x != laid_out_w_) ShowCards();
    popup_->Tick(app());
    Input& in = app().input();
    // Pages turn only while nothing lies over the cards and no purchase is running.
    if (!popups().AnyOpen() && !busy_ && !popup_->Visible() && !rewards_node_->Visible()) {
      // Page keys turn the pages; so do Left and Right while the keys are not moving a focus.
      const bool focus = app().events().KeyFocusVisible();
      // The comma keeps both calls under the condition, so the arrow is consumed only when a page
      // turn was asked for.
      if (in.KeyPressed(Key::PageDown) || (!focus && in.KeyPressed(Key::Right))) Page(1), in.Consume(Key::Right);
      if (in.KeyPressed(Key::PageUp) || (!focus && in.KeyPressed(Key::Left))) Page(-1), in.Consume(Key::Left);
    }
  }

  // From here on a late purchase answer is dropped. The callback holds its own share of the flag,
  // so it can still read it once the scene is gone.
  void Closing() override { *alive_ = false; }

  ShopWorld world_;
  frontend::ShopModel model_;
  frontend::UnlockShopProduct unlock_;
  // The same numbers as the song and item slots that RewardWindowNode builds.
  frontend::RewardWindowPopup rewards_{3, 4};
  std::unique_ptr<UnlockPopupNode> popup_;
  std::unique_ptr<RewardWindowNode> rewards_node_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool busy_ = false;
  int page_ = 0;
  // Starts at 0, a width no real canvas has; ShowCards sets it at the end of Build.
  float laid_out_w_ = 0;
  std::vector<UiButton*> tabs_, subtabs_;
  UiButton *prev_ = nullptr, *next_ = nullptr;
  Label *page_label_ = nullptr, *empty_ = nullptr;
  Node* cards_root_ = nullptr;
};

}  // namespace

// The scene's class is local to this file, so other code gets it through this function and sees it
// only as a Scene.
std::unique_ptr<Scene> MakeShopScene() { return std::make_unique<ShopScene>(); }

}  // namespace lx::scenes
