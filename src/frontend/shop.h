#pragma once
// The shop and its one purchase popup. ShopModel places the product cards in the four tabs
// and fills them; UnlockShopProduct previews a product or a set of songs, shows the wallet
// before and after and performs the purchase; RewardWindow shows what was new. Prices shown
// and charged both come from PriceForPlayer.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/content_load.h"
#include "catalogue/price_calculator.h"
#include "catalogue/shop_dt.h"
#include "playerdata/catalogue_view.h"
#include "playerdata/user_main_dt.h"

namespace lx {
class Lx_ItemDt;
class PrefsStore;
class ScriptCodes;
struct MainDataChange;
}  // namespace lx

namespace lx::frontend {

class PlayerDataPort;

// The one price of a product for this player (shop cards, collection cards, the popup and
// the purchase itself).
ProductPrice PriceForPlayer(const ShopProduct& product, const Lx_UserMainDt& main,
                            const std::vector<PlayerCatalogueMusicPack>& packs);

// What the shop's texts and pictures are made from: the player's data, the catalogues and
// the song views (titles in the chosen script, covers).
struct ShopContext {
  const Lx_UserMainDt* main = nullptr;
  const ShopProductDt* shop = nullptr;
  std::vector<PlayerCatalogueMusicPack> packs;  // MakeMusicPacks(shop->MusicPacks)
  const std::vector<SongContentLoad>* songs = nullptr;
  const Lx_ItemDt* items = nullptr;
  const ScriptCodes* texts = nullptr;  // null: keys stand for their texts
  std::string lang = "EN";

  bool Unobtainable(int32_t type, int32_t value) const;
  ProductPrice Price(const ShopProduct& p) const { return PriceForPlayer(p, *main, packs); }
  std::string Text(const std::string& key) const;
  const SongContentLoad* Song(int32_t num) const;
  // "Lumen Drift" (the song's title in the chosen script), the item's name in the language,
  // "5 Core", the pack's name.
  std::string SongTitle(int32_t num) const;
  std::string ItemName(int32_t type, int32_t value) const;
  std::string KindName(int32_t type) const;
  std::string CurrencyText(int32_t type, int32_t amount) const;
};

bool IsCurrencyType(int32_t type);  // 1 to 6

// ---- price boxes ----

int32_t DecimalDigits(int64_t value);
struct PriceBoxWidths {
  float price_box = 0.0f;
  float discount_box = 0.0f;  // 0 without a discount
};
PriceBoxWidths CardPriceBoxWidths(int32_t price_value, int32_t price_value_original, bool discounted);
float PopupDiscountBoxWidth(int32_t price_value_original);
// The count box of a currency entry: at least 44 units, 20 per character.
float CountBoxWidth(const std::string& count);

// ---- shop cards ----

enum class CardTemplate { CoreProduct, DiscProduct, CoreCollection, DiscCollection, CorePack, DiscPack, CoreSingle, DiscSingle };
enum class ProductList { ShopProducts, MusicCollections, MusicPacks, MusicSingles };
const char* CardTemplateName(CardTemplate t);

// The card template of a product in its list; none for a price that is neither Core nor Disc.
std::optional<CardTemplate> TemplateFor(ProductList list, int32_t price_type);

struct ShopProductInfo {
  ProductList list = ProductList::ShopProducts;
  int index = 0;  // position in its list
  CardTemplate card = CardTemplate::CoreProduct;
  int tab = 0, sub_tab = 0;
  bool display_type_on_name = false;
  std::string product_code;  // text key of a fixed name, set by the scene; empty: none
  std::vector<Rewards> products;
  int32_t price_type = 0;
  int32_t price_value = 0;
  int32_t price_value_original = 0;
  bool discounted = false;  // the undiscounted price is shown struck through
  bool obtained = false;    // the already-obtained mark; the purchase button is hidden
  std::string name, detail, image;
  PriceBoxWidths boxes;
};

const ShopProduct& ProductOf(const ShopProductDt& shop, ProductList list, int index);
// Fills a card from its product and the player's data as they are now.
void UpdateProductInfo(ShopProductInfo& card, const ShopProduct& p, const ShopContext& ctx);

struct ShopSceneData {
  // Sub-tabs the scene has per main tab; a code naming another sub-tab is skipped.
  std::array<int, 4> sub_tab_counts{3, 2, 5, 6};
};

// The shop's start-up (placing, filling, ordering), its tabs and the refresh after purchases.
class ShopModel {
 public:
  explicit ShopModel(ShopSceneData scene = {}) : scene_(scene) {}

  void Build(const ShopContext& ctx);
  // Reads "ShopTabShortcut", opens tab value / 100 on sub-tab value mod 100 when both exist,
  // and resets the key to 0 whatever it held.
  void ApplyShortcut(PrefsStore& prefs);
  // Recomputes every card's price and obtained mark (the cards stay where they are).
  void Refresh(const ShopContext& ctx);

  void ChangeTab(int tab);
  void ChangeSecondaryTab(int sub);
  int current_tab() const { return tab_; }
  int current_sub_tab(int tab) const { return sub_[static_cast<size_t>(tab)]; }
  const ShopSceneData& scene() const { return scene_; }

  // Cards of one container in display order.
  std::vector<const ShopProductInfo*> Cards(int tab, int sub) const;
  const std::vector<ShopProductInfo>& AllCards() const { return cards_; }
  const ShopProductInfo* Card(size_t i) const { return i < cards_.size() ? &cards_[i] : nullptr; }

 private:
  ShopSceneData scene_;
  std::vector<ShopProductInfo> cards_;
  // tab -> container -> card positions
  std::array<std::vector<std::vector<size_t>>, 4> containers_;
  int tab_ = 0;
  std::array<int, 4> sub_{};
};

// ---- the purchase popup ----

enum class PreviewKind { GroupHeader, Song, MusicPack, Currency, Cosmetic };

struct PreviewEntry {
  PreviewKind kind = PreviewKind::GroupHeader;
  float x = 0, y = 0, w = 0, h = 0;  // top-left corner, y grows upwards (rows go negative)
  std::string text;                  // header, pack name, currency amount and name, kind name
  std::string title, artist, levels;  // songs; `levels` is markup
  std::string image;
  std::string item_name;
  std::string count;  // currencies
  float count_box = 0;
  bool obtained = false;
  std::vector<PreviewEntry> songs;  // a pack's songs, placed inside the block
};

struct PreviewLayout {
  float width = 1040.0f;  // the content rectangle
  float spacing = 16.0f;
  float header_h = 44.0f;
  float song_h = 112.0f;
  float item_h = 150.0f;
  float pack_extra = 48.0f;  // a pack block is this much taller than its songs
};

// The levels of a song's valid difficulties, coloured, joined by " · " (markup).
std::string ColouredLevels(const SongContentLoad& song);

struct UnlockPopupView {
  bool open = false;
  bool for_songs = false;
  std::string heading;
  std::vector<PreviewEntry> preview;
  float content_height = 0;
  ItemType currency = ItemType::Disc;
  std::string currency_image;
  int32_t price_value = 0, price_value_original = 0;
  bool discounted = false;
  float discount_box = 0;
  std::string core_line, disc_line;  // markup
  std::string main_text;
  bool affordable = false;
  bool all_obtained = false;
  bool purchase_visible = false;
  bool purchase_enabled = false;
  bool goto_shop_visible = false;
};

class UnlockShopProduct {
 public:
  explicit UnlockShopProduct(PreviewLayout layout = {}) : layout_(layout) {}

  // A set of songs from music selection (fixed prices by unlock type, no discount).
  void SetPopupDetails(const std::vector<int32_t>& songs, ItemType price_type, const ShopContext& ctx);
  // A product from a shop card, a collection card or a pack unlock button.
  void SetPopupDetails(const ShopProduct& p, const ShopContext& ctx);
  void Close() { view_.open = false; }

  const UnlockPopupView& View() const { return view_; }
  // The rewards the purchase grants (a pack stands for its items).
  const std::vector<Rewards>& products() const { return products_; }
  ItemType targetCurrencyType() const { return view_.currency; }
  int32_t price_value() const { return view_.price_value; }
  bool purchasing() const { return state_ != nullptr; }

  // Cloud first, then memory and the local files. The button stays disabled until the
  // answer; a second tap, a repeated answer or a retry of a write that landed unheard never
  // charges twice. `done(true)` only when the purchase is now the player's.
  // False (and `done` never called) when no purchase could start: one is under way, or the
  // popup offers none.
  bool OnClickPurchase(PlayerDataPort& data, std::function<void(bool ok)> done);
  // Stores the currency tab shortcut (100 Core, 101 Disc) and returns it.
  int32_t GotoShop(PrefsStore& prefs) const;

  ~UnlockShopProduct() { *alive_ = false; }
  UnlockShopProduct(const UnlockShopProduct&) = delete;
  UnlockShopProduct& operator=(const UnlockShopProduct&) = delete;

 private:
  void InitPriceInfo(const ShopProduct& p, const ShopContext& ctx);
  void InitItemPreviewInfo(const ShopProduct& p, const ShopContext& ctx);
  void WalletLines(const ShopContext& ctx, bool other_shows_grant);

  PreviewLayout layout_;
  UnlockPopupView view_;
  ShopProduct product_;  // what is priced and charged
  std::vector<PlayerCatalogueMusicPack> packs_;
  std::vector<Rewards> products_;
  ProductPrice expected_;          // the price shown, which the write must still find
  std::shared_ptr<bool> state_;    // the purchase under way
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::string last_id_;             // the mark of the last attempt, reused by its retry
  std::string last_key_;            // what that attempt bought
};

// The change one purchase writes: the obtainable rewards, the price and the purchase's mark
// in one update. Built from the data at the head of the write queue: when the price there
// differs from `price` (something was bought meanwhile) it writes nothing and `stale` is set.
struct PurchaseOutcome {
  bool stale = false;
  bool already_landed = false;  // the mark was there: an earlier try landed unheard
  std::vector<Rewards> granted;
};
MainDataChange PurchaseChange(const ShopProduct& product, const std::vector<Rewards>& rewards,
                              std::vector<PlayerCatalogueMusicPack> packs, const ProductPrice& expected,
                              const std::string& mark, int64_t now_ms, std::shared_ptr<PurchaseOutcome> outcome);

// ---- the reward window ----

struct RewardSlotView {
  bool visible = false;
  std::string image, image2;  // songs: both covers
  std::string title, artist;  // songs
  std::string name, value, detail;  // items: name, amount (currencies), obtained/unlocked text
  float count_box = 0;
};
struct RewardPageView {
  enum class Window { None, Songs, Items } window = Window::None;
  std::string animation;
  std::vector<RewardSlotView> slots;
};

class RewardWindowPopup {
 public:
  RewardWindowPopup(int song_slots = 3, int item_slots = 4) : song_slots_(song_slots), item_slots_(item_slots) {}
  // Keeps only what the player can still get (called before the purchase).
  void Init(const std::vector<Rewards>& rewards, const ShopContext& ctx);
  // The next page: songs first, then items; Window::None when nothing is left (closed).
  RewardPageView ProceedRewardWindow(const ShopContext& ctx);
  const std::vector<Rewards>& songs() const { return songs_; }
  const std::vector<Rewards>& items() const { return items_; }
  const RewardPageView& page() const { return page_; }

 private:
  int song_slots_, item_slots_;
  std::vector<Rewards> songs_, items_;
  size_t song_pos_ = 0, item_pos_ = 0;
  RewardPageView page_;
};

// ---- collection cards of music selection ----

struct CollectionLineView {
  bool visible = false;
  std::string text;
  bool owned = false;
};
struct CollectionContentInfo {
  std::string image, title, subtitle;
  int32_t price_type = 0;
  int32_t price_value = 0, price_value_original = 0;
  bool discounted = false;
  bool purchase_visible = false;
  std::vector<CollectionLineView> lines;  // top to bottom; filled from the bottom
};
CollectionContentInfo BuildCollectionCard(const ShopProduct& collection, const ShopContext& ctx, int line_slots);

}  // namespace lx::frontend
