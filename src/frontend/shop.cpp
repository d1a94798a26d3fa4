/*
 * Turns the shop table, the player's data and the text tables into shop cards, a purchase popup,
 * reward pages and collection cards, all as plain view data for a screen to draw. ShopModel builds
 * cards once and files their indexes under tabs, while UnlockShopProduct prices one product, lays
 * out its preview and then writes the purchase. The popup remembers the price it showed, and the
 * write works the price out again from the player data it is given, so a changed price or balance
 * stops the purchase. Ownership is asked through ItemUnobtainable throughout, for prices, marks
 * and grants alike.
 */
#include "frontend/shop.h"

#include <algorithm>
#include <cmath>

#include "catalogue/const.h"
#include "catalogue/item_dt.h"
#include "catalogue/text_table.h"
#include "frontend/data_port.h"
#include "frontend/header_bar.h"
#include "frontend/text_util.h"
#include "online/data_sync_manager.h"
#include "platform/log.h"
#include "platform/prefs_store.h"
#include "playerdata/partial_builder.h"

namespace lx::frontend {

namespace {
constexpr const char* kTag = "Lx_UnlockShopProduct";
constexpr const char* kSongMark = "[\u266C] ";

// The search resumes behind the inserted text, so a value that contains its own slot is not filled
// again and cannot loop forever.
std::string Format2(std::string pattern, const std::string& a, const std::string& b) {
  auto put = [&](const std::string& slot, const std::string& v) {
    for (size_t at = pattern.find(slot); at != std::string::npos; at = pattern.find(slot, at + v.size())) {
      pattern.replace(at, slot.size(), v);
    }
  };
  put("{0}", a);
  put("{1}", b);
  return pattern;
}

// A type other than Core or Disc has a balance of 0 here; callers that decide on a purchase check
// the currency separately, since a price of 0 would otherwise pass.
int64_t Balance(const Wallet& w, ItemType t) {
  if (t == ItemType::Core) return w.CoresAvailable();
  if (t == ItemType::Disc) return w.disc;
  return 0;
}
}  // namespace

// Pricing depends on what the player already has, so the ownership test is handed in as a
// callback. The cards, the popup and the write use the same calculation, which is what lets the
// write compare its result with the price shown.
ProductPrice PriceForPlayer(const ShopProduct& product, const Lx_UserMainDt& main,
                            const std::vector<PlayerCatalogueMusicPack>& packs) {
  return PriceOfProduct(product, [&](int32_t t, int32_t v) { return main.ItemUnobtainable(t, v, packs); });
}

bool IsCurrencyType(int32_t type) { return type >= 1 && type <= 6; }

// ---- context ----

bool ShopContext::Unobtainable(int32_t type, int32_t value) const { return main->ItemUnobtainable(type, value, packs); }

std::string ShopContext::Text(const std::string& key) const { return texts ? texts->GetScriptValue(key) : key; }

// Returns null without a song list and for a number outside it, so callers can pass numbers
// straight from product items. The pointer refers into the list and is good only while that list
// stays unchanged.
const SongContentLoad* ShopContext::Song(int32_t num) const {
  if (!songs || num < 0 || static_cast<size_t>(num) >= songs->size()) return nullptr;
  return &(*songs)[static_cast<size_t>(num)];
}

std::string ShopContext::SongTitle(int32_t num) const {
  const SongContentLoad* s = Song(num);
  return s ? s->music_title_displayed : std::string();
}

std::string ShopContext::KindName(int32_t type) const {
  return Text(Const::ItemKindTextKey(static_cast<ItemType>(type)));
}

// Packs are named by their own shop product, other kinds by the item table. An unknown entry or a
// missing table gives an empty name.
std::string ShopContext::ItemName(int32_t type, int32_t value) const {
  if (type == static_cast<int32_t>(ItemType::MusicPack)) {
    const ShopProduct* p = shop ? shop->PackAt(value) : nullptr;
    return p ? p->GetItemName(lang) : std::string();
  }
  const Item* it = items ? items->ItemAt(static_cast<ItemType>(type), value) : nullptr;
  return it ? it->GetItemName(lang) : std::string();
}

std::string ShopContext::CurrencyText(int32_t type, int32_t amount) const {
  return std::to_string(amount) + " " + KindName(type);
}

// ---- price boxes ----

int32_t DecimalDigits(int64_t value) {
  // The sign is not counted, and 0 has one digit because n starts at 1.
  if (value < 0) value = -value;
  int32_t n = 1;
  while (value >= 10) value /= 10, ++n;
  return n;
}

// Widths grow with the digits up to a cap. A price of 300 cut from 500 gives a discount box of 60
// and a price box of 60 + 72 + 100 = 232; without a discount the price box is 72 + 80 = 152 and
// the discount box keeps its default.
PriceBoxWidths CardPriceBoxWidths(int32_t price_value, int32_t price_value_original, bool discounted) {
  PriceBoxWidths w;
  if (discounted) {
    w.discount_box = std::min(20.0f * static_cast<float>(DecimalDigits(price_value_original)), 80.0f);
    w.price_box = std::min(w.discount_box + 24.0f * static_cast<float>(DecimalDigits(price_value)) + 100.0f, 300.0f);
  } else {
    w.price_box = std::min(24.0f * static_cast<float>(DecimalDigits(price_value)) + 80.0f, 300.0f);
  }
  return w;
}

float PopupDiscountBoxWidth(int32_t price_value_original) {
  return 24.0f * static_cast<float>(DecimalDigits(price_value_original)) + 48.0f;
}

// Counts code points rather than bytes, so a multi-byte character widens the box once. One or two
// characters stay at the minimum of 44, three give 60.
float CountBoxWidth(const std::string& count) {
  return std::max(44.0f, 20.0f * static_cast<float>(CodePointCount(count)));
}

// ---- cards ----

const char* CardTemplateName(CardTemplate t) {
  switch (t) {
    case CardTemplate::CoreProduct: return "CoreProduct";
    case CardTemplate::DiscProduct: return "DiscProduct";
    case CardTemplate::CoreCollection: return "CoreCollection";
    case CardTemplate::DiscCollection: return "DiscCollection";
    case CardTemplate::CorePack: return "CorePack";
    case CardTemplate::DiscPack: return "DiscPack";
    case CardTemplate::CoreSingle: return "CoreSingle";
    case CardTemplate::DiscSingle: return "DiscSingle";
  }
  return "?";
}

// An empty result means the product has no card design for its currency; Build leaves such a
// product out altogether.
std::optional<CardTemplate> TemplateFor(ProductList list, int32_t price_type) {
  const bool core = price_type == static_cast<int32_t>(ItemType::Core);
  const bool disc = price_type == static_cast<int32_t>(ItemType::Disc);
  if (!core && !disc) return std::nullopt;
  switch (list) {
    case ProductList::ShopProducts: return core ? CardTemplate::CoreProduct : CardTemplate::DiscProduct;
    case ProductList::MusicCollections: return core ? CardTemplate::CoreCollection : CardTemplate::DiscCollection;
    case ProductList::MusicPacks: return core ? CardTemplate::CorePack : CardTemplate::DiscPack;
    case ProductList::MusicSingles: return core ? CardTemplate::CoreSingle : CardTemplate::DiscSingle;
  }
  return std::nullopt;
}

// The index is not checked, so it must come from the same list of the same table, as the index
// stored in a card does. The result refers into the table rather than to a copy.
const ShopProduct& ProductOf(const ShopProductDt& shop, ProductList list, int index) {
  const std::vector<ShopProduct>* l = &shop.ShopProducts;
  switch (list) {
    case ProductList::ShopProducts: l = &shop.ShopProducts; break;
    case ProductList::MusicCollections: l = &shop.MusicCollections; break;
    case ProductList::MusicPacks: l = &shop.MusicPacks; break;
    case ProductList::MusicSingles: l = &shop.MusicSingles; break;
  }
  return (*l)[static_cast<size_t>(index)];
}

// Fills a card from its product and can be run again on the same card. It reads
// display_type_on_name and product_code from the card and leaves those and its place in the tabs
// alone, so they must be set before the call.
void UpdateProductInfo(ShopProductInfo& card, const ShopProduct& p, const ShopContext& ctx) {
  card.products.clear();
  for (const ShopProductItem& it : p.Items) card.products.push_back({it.item_type, it.item_value});
  const ProductPrice price = ctx.Price(p);
  card.price_type = p.price_type;
  card.price_value = price.price_value;
  card.price_value_original = price.price_value_original;
  card.discounted = price.price_value < price.price_value_original;
  card.obtained = price.all_obtained;
  card.boxes = CardPriceBoxWidths(card.price_value, card.price_value_original, card.discounted);

  // Name.
  card.name.clear();
  // A product's own name wins over one made from its first item. A product with neither an own
  // name nor items ends up unnamed unless it has a code.
  if (p.use_product_name) {
    card.name = p.GetItemName(ctx.lang);
  } else if (!p.Items.empty()) {
    const ShopProductItem& first = p.Items.front();
    if (first.item_type == static_cast<int32_t>(ItemType::Song)) {
      card.name = (card.display_type_on_name ? kSongMark : "") + ctx.SongTitle(first.item_value);
    } else if (IsCurrencyType(first.item_type)) {
      card.name = ctx.CurrencyText(first.item_type, first.item_value);
    } else {
      card.name = ctx.ItemName(first.item_type, first.item_value);
      if (card.display_type_on_name) card.name = ctx.KindName(first.item_type) + ": " + card.name;
    }
  }
  // A product code comes last because it replaces whichever name was chosen above.
  if (!card.product_code.empty()) card.name = ctx.Text(card.product_code);

  // Image.
  card.image.clear();
  // The product's thumbnail comes first, then a picture of the first item. A music pack without a
  // thumbnail has no picture to fall back on, so its image stays empty.
  if (!p.thumbnail.empty()) {
    card.image = "Lx_Image/ShopProducts/ItemThumbnails/" + p.thumbnail;
  } else if (!p.Items.empty()) {
    const ShopProductItem& first = p.Items.front();
    if (first.item_type == static_cast<int32_t>(ItemType::Song)) {
      if (const SongContentLoad* s = ctx.Song(first.item_value)) card.image = "CoverImage/" + s->dir_str + "/cover";
    } else if (IsCurrencyType(first.item_type)) {
      card.image = Const::GetCurrencyItemSprite(static_cast<ItemType>(first.item_type));
    } else if (first.item_type != static_cast<int32_t>(ItemType::MusicPack)) {
      card.image = Const::GetCustomizableItemSprite(static_cast<ItemType>(first.item_type), first.item_value);
    }
  }

  // Detail: one line per reward; a pack lists its songs.
  std::vector<std::string> lines;
  for (size_t i = 0; i < p.Items.size(); ++i) {
    const ShopProductItem& it = p.Items[i];
    // A negative value marks an item that is not granted, so it gets no line here, just as the
    // popup neither previews nor grants it.
    if (it.item_value < 0) continue;
    if (it.item_type == static_cast<int32_t>(ItemType::Song)) {
      lines.push_back(kSongMark + ctx.SongTitle(it.item_value));
    } else if (it.item_type == static_cast<int32_t>(ItemType::MusicPack)) {
      if (const ShopProduct* pack = ctx.shop ? ctx.shop->PackAt(it.item_value) : nullptr) {
        for (const ShopProductItem& s : pack->Items) {
          if (s.item_type == static_cast<int32_t>(ItemType::Song)) lines.push_back(kSongMark + ctx.SongTitle(s.item_value));
        }
      }
      // An empty line sets a pack's songs apart from what follows. The test looks at the position
      // in Items, so a pack in last place adds none.
      if (i + 1 < p.Items.size()) lines.emplace_back();
    } else if (IsCurrencyType(it.item_type)) {
      lines.push_back(ctx.CurrencyText(it.item_type, it.item_value));
    } else {
      lines.push_back(ctx.KindName(it.item_type) + ": " + ctx.ItemName(it.item_type, it.item_value));
    }
  }
  card.detail.clear();
  for (size_t i = 0; i < lines.size(); ++i) card.detail += (i ? "\n" : "") + lines[i];
}

// Rebuilds all cards and puts the selection back to the first tab. The context must have a shop
// table, as it is used without a check. The number of sub tabs comes from the scene, and a
// negative count is taken as none.
void ShopModel::Build(const ShopContext& ctx) {
  cards_.clear();
  for (size_t t = 0; t < 4; ++t) {
    containers_[t].assign(static_cast<size_t>(std::max(0, scene_.sub_tab_counts[t])), {});
  }
  auto place = [&](ProductList list, const std::vector<ShopProduct>& products, const std::vector<size_t>& order) {
    // The order holds positions in the product list, so the singles can be sorted without moving
    // the products, and card.index still finds the right one later.
    for (size_t k : order) {
      const ShopProduct& p = products[k];
      const auto tmpl = TemplateFor(list, p.price_type);
      if (!tmpl) continue;  // not sold for Core or Disc
      // A product gets one card for each tab code it carries, so the same product can stand in
      // several places, with its name written differently in each.
      for (int32_t code : p.tabs) {
        const int32_t tab = ShopTabMain(code);
        const int32_t sub = ShopTabSub(code);
        if (tab < 0 || sub < 0 || sub >= static_cast<int32_t>(containers_[static_cast<size_t>(tab)].size())) continue;
        ShopProductInfo card;
        card.list = list;
        card.index = static_cast<int>(k);
        card.card = *tmpl;
        card.tab = tab;
        card.sub_tab = sub;
        card.display_type_on_name = (tab == 2 || tab == 3) && sub == 0;
        UpdateProductInfo(card, p, ctx);
        // The size before the push is the index the new card will have. Indexes are kept instead
        // of pointers because cards_ may move its contents as it grows.
        containers_[static_cast<size_t>(tab)][static_cast<size_t>(sub)].push_back(cards_.size());
        cards_.push_back(std::move(card));
      }
    }
  };
  auto in_order = [](const std::vector<ShopProduct>& l) {
    std::vector<size_t> o(l.size());
    for (size_t i = 0; i < o.size(); ++i) o[i] = i;
    return o;
  };
  const ShopProductDt& shop = *ctx.shop;
  place(ProductList::ShopProducts, shop.ShopProducts, in_order(shop.ShopProducts));
  place(ProductList::MusicCollections, shop.MusicCollections, in_order(shop.MusicCollections));
  place(ProductList::MusicPacks, shop.MusicPacks, in_order(shop.MusicPacks));
  std::vector<size_t> singles = in_order(shop.MusicSingles);
  // Groups the singles by currency. The stable sort keeps the table's order among singles with the
  // same price type.
  std::stable_sort(singles.begin(), singles.end(), [&](size_t a, size_t b) {
    return shop.MusicSingles[a].price_type < shop.MusicSingles[b].price_type;
  });
  place(ProductList::MusicSingles, shop.MusicSingles, singles);

  // What can still be bought comes first, except in the currency tab.
  for (size_t t : {size_t{0}, size_t{2}, size_t{3}}) {
    for (auto& c : containers_[t]) {
      // Only the indexes move, so cards_ keeps its order. The stable split also keeps the build
      // order within the obtainable cards and within the obtained ones.
      std::stable_partition(c.begin(), c.end(), [&](size_t i) { return !cards_[i].obtained; });
    }
  }
  tab_ = 0;
  sub_.fill(0);
}

// Opens the tab that GotoShop left in the prefs. The value is tab * 100 + sub tab, so 101 opens
// tab 1 with sub tab 1. It is set to 0 before it is checked, so a shortcut works once, and an
// unusable one does not come back. It needs the containers, so Build has to run first.
void ShopModel::ApplyShortcut(PrefsStore& prefs) {
  const int32_t v = prefs.GetInt(std::string(kShopTabShortcutKey), 0);
  prefs.SetInt(std::string(kShopTabShortcutKey), 0);
  if (v < 0) return;
  const int tab = v / 100, sub = v % 100;
  if (tab > 3) return;
  ChangeTab(tab);
  if (sub < static_cast<int>(containers_[static_cast<size_t>(tab)].size())) ChangeSecondaryTab(sub);
}

// Updates prices, names and obtained marks in place. Cards are not sorted again, so one that has
// just been bought keeps its position until the next Build, and the selected tab stays too.
void ShopModel::Refresh(const ShopContext& ctx) {
  for (ShopProductInfo& c : cards_) UpdateProductInfo(c, ProductOf(*ctx.shop, c.list, c.index), ctx);
}

void ShopModel::ChangeTab(int tab) {
  if (tab >= 0 && tab < 4) tab_ = tab;
}

// Each main tab remembers its own sub tab, so going away and back finds it again. A number outside
// the current tab's containers is ignored.
void ShopModel::ChangeSecondaryTab(int sub) {
  const auto& c = containers_[static_cast<size_t>(tab_)];
  if (sub >= 0 && sub < static_cast<int>(c.size())) sub_[static_cast<size_t>(tab_)] = sub;
}

// The pointers refer into cards_ and stay valid until the next Build; after a Refresh they show
// the new values. A tab or sub tab out of range gives an empty list.
std::vector<const ShopProductInfo*> ShopModel::Cards(int tab, int sub) const {
  std::vector<const ShopProductInfo*> out;
  if (tab < 0 || tab >= 4) return out;
  const auto& t = containers_[static_cast<size_t>(tab)];
  if (sub < 0 || sub >= static_cast<int>(t.size())) return out;
  for (size_t i : t[static_cast<size_t>(sub)]) out.push_back(&cards_[i]);
  return out;
}

// ---- the popup ----

std::string ColouredLevels(const SongContentLoad& song) {
  static const char* kColours[] = {"#5CBC4C", "#2AABFA", "#FE6E20", "#A75BF5", "#F094C4", "#14344A"};
  std::string out;
  for (const LevelContentLoad& lv : song.Level) {
    // The colour table covers difficulties 0 to 5. Difficulty 6 is let through but has its own
    // colour and a fixed label below, so it never reads the table.
    if (!lv.is_valid || lv.dif < 0 || lv.dif > 6) continue;
    if (!out.empty()) out += " \u00B7 ";
    if (lv.dif == 6) {
      out += "<color=#DD00FF>PRL</color>";
    } else {
      out += std::string("<color=") + kColours[lv.dif] + ">" + EscapeMarkup(lv.s_level) + "</color>";
    }
  }
  return out;
}

// Wraps loose songs in a temporary product without any discount, so they run through the same
// preview, price and purchase steps as a shop product. The wallet lines must come last of the
// three, since they read the currency, the price and the affordability that InitPriceInfo sets.
void UnlockShopProduct::SetPopupDetails(const std::vector<int32_t>& songs, ItemType price_type,
                                        const ShopContext& ctx) {
  ShopProduct p;
  p.price_type = static_cast<int32_t>(price_type);
  p.allow_partial_discount = false;
  p.discount_rate = 0.0f;
  for (int32_t n : songs) {
    const SongContentLoad* s = ctx.Song(n);
    // A song number that is not in the list is still added, with unlock type -1, and the item made
    // from that decides how it is priced.
    p.Items.push_back(SongUnlockItem(n, s ? s->unlock_type : -1));
  }
  view_ = {};
  view_.open = true;
  view_.for_songs = true;
  view_.heading = ctx.Text("headtxt_unlock_music");
  InitItemPreviewInfo(p, ctx);
  InitPriceInfo(p, ctx);
  WalletLines(ctx, false);
  view_.main_text = ctx.Text(view_.affordable ? "popup_unlock_music" : "popup_lack_currency");
}

// Unlike the song form, this one shows in the wallet lines what the product would add to the other
// currency. The heading stays empty unless the product has a name of its own.
void UnlockShopProduct::SetPopupDetails(const ShopProduct& p, const ShopContext& ctx) {
  view_ = {};
  view_.open = true;
  view_.heading = p.use_product_name ? p.GetItemName(ctx.lang) : std::string();
  InitItemPreviewInfo(p, ctx);
  InitPriceInfo(p, ctx);
  WalletLines(ctx, true);
  view_.main_text = ctx.Text(view_.affordable ? "popup_purchase_product" : "popup_lack_currency");
}

// Works out the price and stores what the later purchase needs: the product, the packs, the
// rewards to grant and the price shown. OnClickPurchase uses these copies, so what gets bought is
// what the popup displayed.
void UnlockShopProduct::InitPriceInfo(const ShopProduct& p, const ShopContext& ctx) {
  product_ = p;
  packs_ = ctx.packs;
  products_.clear();
  view_.currency = static_cast<ItemType>(p.price_type);
  view_.purchase_visible = view_.purchase_enabled = view_.goto_shop_visible = false;
  bool priced_out = false;  // an item that cannot be sold at all (negative price)
  for (const ShopProductItem& it : p.Items) {
    if (it.item_value < 0) continue;  // neither priced nor granted
    if (it.price < 0) priced_out = true;
    if (it.item_type == static_cast<int32_t>(ItemType::MusicPack)) {
      if (const ShopProduct* pack = ctx.shop ? ctx.shop->PackAt(it.item_value) : nullptr) {
        // A pack is granted as its contents, so products_ holds its songs and items rather than
        // the pack itself. A pack that is not found in the table adds nothing.
        for (const ShopProductItem& s : pack->Items) {
          if (s.item_value >= 0) products_.push_back({s.item_type, s.item_value});
        }
      }
    } else {
      products_.push_back({it.item_type, it.item_value});
    }
  }
  expected_ = ctx.Price(p);
  view_.price_value = expected_.price_value;
  view_.price_value_original = expected_.price_value_original;
  view_.discounted = expected_.price_value < expected_.price_value_original;
  view_.discount_box = view_.discounted ? PopupDiscountBoxWidth(expected_.price_value_original) : 0.0f;
  view_.currency_image = Const::GetCurrencyItemSprite(view_.currency);
  view_.all_obtained = expected_.all_obtained;

  const Wallet w = ctx.main->wallet.value_or(Wallet{});
  const bool currency_ok = view_.currency == ItemType::Core || view_.currency == ItemType::Disc;
  // One item that cannot be sold blocks the whole product, even when the total could be paid. A
  // player without a wallet counts as having an empty one.
  view_.affordable = currency_ok && !priced_out && expected_.price_value >= 0 &&
                     Balance(w, view_.currency) >= expected_.price_value;
  // Nothing left to get is no purchase, whatever the price works out to.
  if (view_.all_obtained) {
    view_.goto_shop_visible = false;
    return;
  }
  // Exactly one of the two buttons shows: purchase when the balance is enough, otherwise the way
  // to the shop.
  view_.purchase_visible = view_.purchase_enabled = view_.affordable;
  view_.goto_shop_visible = !view_.affordable;
}

// Writes both balances, with an arrow to the new value where one is known. With 500 held and a
// price of 300, the paying currency reads 500 and then 200 behind the arrow; when it is not
// affordable, the balance alone is shown in red.
void UnlockShopProduct::WalletLines(const ShopContext& ctx, bool other_shows_grant) {
  const Wallet w = ctx.main->wallet.value_or(Wallet{});
  auto line = [&](ItemType t) {
    const int64_t bal = Balance(w, t);
    const std::string b = std::to_string(bal);
    if (t == view_.currency) {
      if (view_.affordable) return Format2("{0}<color=#F33448> \u2192 {1}</color>", b, std::to_string(bal - view_.price_value));
      return Format2("<color=#F33448>{0}</color>", b, "");
    }
    if (!other_shows_grant) return b;
    int64_t grant = 0;
    // Core has two reward types, and both count toward the Core line. The rewards come from
    // products_, so currency inside a pack is included.
    for (const Rewards& r : products_) {
      const bool core = r.rewardtype == static_cast<int32_t>(ItemType::Core) ||
                        r.rewardtype == static_cast<int32_t>(ItemType::CoreEvent);
      if ((t == ItemType::Core && core) || (t == ItemType::Disc && r.rewardtype == static_cast<int32_t>(ItemType::Disc))) {
        grant += r.rewardvalue;
      }
    }
    if (grant == 0) return b;
    // The sum can be negative as well, and is then shown in the same red as a payment.
    const char* colour = grant > 0 ? "#009820" : "#F33448";
    return Format2(std::string("{0}<color=") + colour + "> \u2192 {1}</color>", b, std::to_string(bal + grant));
  };
  view_.core_line = line(ItemType::Core);
  view_.disc_line = line(ItemType::Disc);
}

namespace {

PreviewEntry SongPreview(const ShopContext& ctx, int32_t num, float x, float top, float w, float h) {
  PreviewEntry e;
  e.kind = PreviewKind::Song;
  e.x = x, e.y = top, e.w = w, e.h = h;
  // An unknown song still takes its place in the layout, with its texts and picture left empty, so
  // the entries after it don't shift.
  if (const SongContentLoad* s = ctx.Song(num)) {
    e.title = s->music_title_displayed;
    e.artist = s->artist;
    e.levels = ColouredLevels(*s);
    e.image = "CoverImage/" + s->dir_str + "/cover";
  }
  e.obtained = ctx.Unobtainable(static_cast<int32_t>(ItemType::Song), num);
  return e;
}

// A music pack's block, as wide as the list, with its songs two a row inside.
PreviewEntry PackPreview(const ShopContext& ctx, const ShopProductItem& it, const PreviewLayout& L, float y, float w) {
  const ShopProduct* pack = ctx.shop ? ctx.shop->PackAt(it.item_value) : nullptr;
  PreviewEntry b;
  b.kind = PreviewKind::MusicPack;
  b.x = L.spacing, b.y = y, b.w = w;
  b.text = pack ? pack->GetItemName(ctx.lang) : std::string();
  b.image = pack && !pack->thumbnail.empty() ? "Lx_Image/ShopProducts/ItemThumbnails/" + pack->thumbnail : "";
  int n = 0;
  float content = 0;
  if (pack) {
    // Two columns share the block's width with three gaps: left, middle and right.
    const float song_w = (b.w - 3 * L.spacing) / 2;
    for (const ShopProductItem& s : pack->Items) {
      if (s.item_type != static_cast<int32_t>(ItemType::Song) || s.item_value < 0) continue;
      const int c = n % 2;
      // Offsets run downward as negative numbers. The fifth song has n = 4, so it goes to the left
      // column, two rows below the space kept for the pack's own heading.
      const float top = -L.pack_extra - (n / 2) * (L.song_h + L.spacing);
      // Inside the block the songs are placed relative to its top-left corner.
      b.songs.push_back(SongPreview(ctx, s.item_value, L.spacing + c * (song_w + L.spacing), top, song_w, L.song_h));
      ++n;
    }
    // An odd last song still needs a full row. Five songs make 3 rows, so the content is three
    // song heights, two gaps between them and one more at the bottom; a pack without songs is only
    // pack_extra high.
    const int rows = (n + 1) / 2;
    content = rows > 0 ? rows * L.song_h + (rows - 1) * L.spacing + L.spacing : 0;
  }
  b.h = content + L.pack_extra;
  b.obtained = ctx.Unobtainable(it.item_type, it.item_value);
  return b;
}

// A currency or a cosmetic item.
PreviewEntry ItemPreview(const ShopContext& ctx, const ShopProductItem& it, float x, float y, float w, float h) {
  PreviewEntry e;
  e.x = x, e.y = y, e.w = w, e.h = h;
  // Currency is never marked as obtained, since more of it can always be added; only the cosmetic
  // branch asks about ownership.
  if (IsCurrencyType(it.item_type)) {
    e.kind = PreviewKind::Currency;
    e.image = Const::GetCurrencyItemSprite(static_cast<ItemType>(it.item_type));
    e.text = ctx.CurrencyText(it.item_type, it.item_value);
    e.count = std::to_string(it.item_value);
    e.count_box = CountBoxWidth(e.count);
  } else {
    e.kind = PreviewKind::Cosmetic;
    e.image = Const::GetCustomizableItemSprite(static_cast<ItemType>(it.item_type), it.item_value);
    e.text = ctx.KindName(it.item_type);
    e.item_name = ctx.ItemName(it.item_type, it.item_value);
    e.obtained = ctx.Unobtainable(it.item_type, it.item_value);
  }
  return e;
}

}  // namespace

// Lays the items out from top to bottom in a single pass, in the product's order. Here y is the
// top of the open row and falls below zero as rows are added. Songs stand two in a row and other
// items three: with a width of 640 and a spacing of 20, inner is 600, a song is 290 wide and an
// item about 187.
void UnlockShopProduct::InitItemPreviewInfo(const ShopProduct& p, const ShopContext& ctx) {
  const PreviewLayout& L = layout_;
  view_.preview.clear();
  const float inner = L.width - 2 * L.spacing;
  const float song_w = (inner - L.spacing) / 2;
  const float item_w = (inner - 2 * L.spacing) / 3;
  enum class Group { None, Song, Pack, Item } group = Group::None;
  float y = -L.spacing;  // top of the next row
  int col = 0;           // entries in the open row
  float row_h = 0;

  // Moves below the open row by its tallest entry. With no entry in the row it does nothing to y,
  // so it can be called before every header and block without leaving a gap.
  auto close_row = [&] {
    if (col > 0) y -= row_h + L.spacing;
    col = 0;
    row_h = 0;
  };
  auto header = [&](const char* key) {
    close_row();
    PreviewEntry h;
    h.kind = PreviewKind::GroupHeader;
    h.x = L.spacing, h.y = y, h.w = inner, h.h = L.header_h;
    h.text = ctx.Text(key);
    view_.preview.push_back(h);
    y -= L.header_h + L.spacing;
  };

  for (const ShopProductItem& it : p.Items) {
    if (it.item_value < 0) continue;
    if (it.item_type == static_cast<int32_t>(ItemType::Song)) {
      // A header is written when the kind changes, not once per kind, so songs that follow an item
      // or a pack get a new one.
      if (group != Group::Song) header("itemgroup_song_list");
      group = Group::Song;
      if (col == 2) close_row();
      view_.preview.push_back(
          SongPreview(ctx, it.item_value, L.spacing + col * (song_w + L.spacing), y, song_w, L.song_h));
      row_h = std::max(row_h, L.song_h);
      ++col;
    } else if (it.item_type == static_cast<int32_t>(ItemType::MusicPack)) {
      // A pack takes the full width, so a half-filled row has to be closed first or the block
      // would overlap it. It brings its own title and gets no group header.
      close_row();
      group = Group::Pack;
      view_.preview.push_back(PackPreview(ctx, it, L, y, inner));
      y -= view_.preview.back().h + L.spacing;
    } else {
      if (group != Group::Item) header("itemgroup_item_list");
      group = Group::Item;
      if (col == 3) close_row();
      view_.preview.push_back(ItemPreview(ctx, it, L.spacing + col * (item_w + L.spacing), y, item_w, L.item_h));
      row_h = std::max(row_h, L.item_h);
      ++col;
    }
  }
  close_row();
  // y ends one spacing below the last entry, so its negative is the full height with the bottom
  // margin included.
  view_.content_height = -y;
}

// Stores the tab for ApplyShortcut to open: 100 is tab 1 with sub tab 0, and Disc adds 1 for sub
// tab 1.
int32_t UnlockShopProduct::GotoShop(PrefsStore& prefs) const {
  const int32_t v = 100 + (view_.currency == ItemType::Disc ? 1 : 0);
  prefs.SetInt(std::string(kShopTabShortcutKey), v);
  return v;
}

// Makes the two halves of a purchase: build works out the database update from the player data it
// is given, and apply makes the same change to the data in memory. Both capture their inputs by
// value, so they can run after the popup is gone, and they share the outcome, which also tells the
// caller what happened.
MainDataChange PurchaseChange(const ShopProduct& product, const std::vector<Rewards>& rewards,
                              std::vector<PlayerCatalogueMusicPack> packs, const ProductPrice& expected,
                              const std::string& mark, int64_t now_ms, std::shared_ptr<PurchaseOutcome> outcome) {
  const int32_t price = expected.price_value;
  const bool core = product.price_type == static_cast<int32_t>(ItemType::Core);
  // The price is taken off as a negative difference in one currency, with 0 for the other. A
  // product that is not priced in Core is charged in Disc.
  const int32_t core_diff = core ? -price : 0;
  const int32_t disc_diff = core ? 0 : -price;
  MainDataChange change;
  // The outcome is set afresh on each call, so running build again with newer data leaves nothing
  // behind from the earlier attempt.
  change.build = [=](const Lx_UserMainDt& main) {
    outcome->stale = false;
    outcome->already_landed = main.PlayRewarded(mark);
    outcome->granted.clear();
    // The mark is already in the player data, so an earlier try went through. The empty map
    // charges nothing again, and since stale stays false the purchase still counts as bought.
    if (outcome->already_landed) return PathUpdateMap::object();
    // The price must still be the one the player agreed to, and still be payable.
    const ProductPrice now = PriceForPlayer(product, main, packs);
    const Wallet w = main.wallet.value_or(Wallet{});
    const int64_t balance = core ? w.CoresAvailable() : static_cast<int64_t>(w.disc);
    // The number of valid items is compared too, because two different sets of remaining items can
    // come to the same price.
    if (now.price_value != expected.price_value || now.valid_item_count != expected.valid_item_count ||
        now.all_obtained || balance < price) {
      outcome->stale = true;
      return PathUpdateMap::object();
    }
    // Owned things are not granted again: their obtain time and marks stay as they are.
    for (const Rewards& r : rewards) {
      if (!main.ItemUnobtainable(r.rewardtype, r.rewardvalue, packs)) outcome->granted.push_back(r);
    }
    PathUpdateMap m = PartialUserMainDtBuilder::UnlockItems(main, outcome->granted, core_diff, disc_diff);
    // The marks that are no longer needed and the new one go into the same map as the items and
    // the payment, so the purchase and its proof are written together.
    for (const std::string& old : main.RewardMarksToDrop()) m["/rewardedPlays/" + old] = nullptr;
    m["/rewardedPlays/" + mark] = now_ms;
    return m;
  };
  // Relies on what build left in the outcome, so build has to run first. The mark is looked up
  // again here, so applying the change to data that already has it does not charge or grant twice.
  change.apply = [=](Lx_UserMainDt& main) {
    if (outcome->already_landed || outcome->stale || main.PlayRewarded(mark)) return;
    main.UnlockItems(outcome->granted, core_diff, disc_diff, now_ms);
    main.MarkPlayRewarded(mark, now_ms);
  };
  return change;
}

// Starts the write and returns at once; true means that done will get the result when the answer
// comes. It returns false, without calling done, while an earlier purchase is unanswered or when
// the popup does not allow one.
bool UnlockShopProduct::OnClickPurchase(PlayerDataPort& data, std::function<void(bool)> done) {
  if (state_ || !view_.open || !view_.purchase_enabled) return false;
  view_.purchase_enabled = false;
  // A retry of the same purchase keeps its mark, so a write that landed unheard is found.
  std::string key = std::to_string(product_.price_type) + "/" + std::to_string(expected_.price_value);
  // The key describes the purchase by its price and contents: price type 1, price 300 and a reward
  // of type 7 with value 12 give 1/300/7:12. If any part differs, it is another purchase and gets
  // a new mark.
  for (const Rewards& r : products_) key += "/" + std::to_string(r.rewardtype) + ":" + std::to_string(r.rewardvalue);
  if (key != last_key_ || last_id_.empty()) last_id_ = PendingReward::NewPlayId(data.NowMs());
  last_key_ = key;
  auto outcome = std::make_shared<PurchaseOutcome>();
  state_ = std::make_shared<bool>(false);  // true once answered
  // These are copied into the callback so that it can tell whether the popup still exists and
  // still waits for this answer. self must not be touched before alive has been checked.
  auto answered = state_;
  auto alive = alive_;
  UnlockShopProduct* self = this;
  MainDataChange change = PurchaseChange(product_, products_, packs_, expected_, last_id_, data.NowMs(), outcome);
  data.WriteMainDataChange(data.UserId(), std::move(change), [=](bool ok) {
    if (*answered) return;  // a repeated answer
    *answered = true;
    // A write can succeed and still buy nothing: when build found the price or balance changed, it
    // wrote an empty update and set stale.
    const bool bought = ok && !outcome->stale;
    if (!bought) LogInfo(kTag, "Song Unlock Failed");
    // If the popup has moved on to another purchase, state_ no longer equals this answer's flag,
    // and its state is left alone.
    if (*alive && self->state_ == answered) {
      self->state_.reset();
      // After a failure the id stays, because the write may have landed even though the answer
      // says otherwise; the retry then finds its mark.
      if (bought) self->last_id_.clear();  // the next purchase is a new one
    }
    // Called even when the popup is gone, so the caller always learns the result of the first
    // answer.
    done(bought);
  });
  return true;
}

// ---- reward window ----

void RewardWindowPopup::Init(const std::vector<Rewards>& rewards, const ShopContext& ctx) {
  songs_.clear();
  items_.clear();
  song_pos_ = item_pos_ = 0;
  page_ = {};
  for (const Rewards& r : rewards) {
    if (ctx.Unobtainable(r.rewardtype, r.rewardvalue)) continue;
    (r.rewardtype == static_cast<int32_t>(ItemType::Song) ? songs_ : items_).push_back(r);
  }
}

// Each call gives the next page: first the songs, then the items, then a page with no window,
// which means the rewards are used up. With 5 songs and 3 slots, the first page shows three and
// the second shows two and a hidden slot.
RewardPageView RewardWindowPopup::ProceedRewardWindow(const ShopContext& ctx) {
  RewardPageView v;
  if (song_pos_ < songs_.size()) {
    v.window = RewardPageView::Window::Songs;
    v.animation = "OpenRewardPopup_Songs";
    for (int i = 0; i < song_slots_; ++i) {
      RewardSlotView s;
      // Slots beyond the last reward are still added, but not visible, so the page always has as
      // many entries as the window has slots.
      if (song_pos_ < songs_.size()) {
        const int32_t num = songs_[song_pos_++].rewardvalue;
        s.visible = true;
        if (const SongContentLoad* song = ctx.Song(num)) {
          s.image = s.image2 = "CoverImage/" + song->dir_str + "/cover";
          s.title = song->music_title_displayed;
          s.artist = song->artist;
        }
      }
      v.slots.push_back(s);
    }
  } else if (item_pos_ < items_.size()) {
    v.window = RewardPageView::Window::Items;
    v.animation = "OpenRewardPopup_Items";
    for (int i = 0; i < item_slots_; ++i) {
      RewardSlotView s;
      if (item_pos_ < items_.size()) {
        const Rewards r = items_[item_pos_++];
        s.visible = true;
        if (IsCurrencyType(r.rewardtype)) {
          s.image = Const::GetCurrencyItemSprite(static_cast<ItemType>(r.rewardtype));
          s.name = ctx.KindName(r.rewardtype);
          s.value = std::to_string(r.rewardvalue);
          s.count_box = CountBoxWidth(s.value);
          s.detail = ctx.Text("popup_item_obtained");
        } else {
          s.image = Const::GetCustomizableItemSprite(static_cast<ItemType>(r.rewardtype), r.rewardvalue);
          s.name = ctx.KindName(r.rewardtype) + ": " + ctx.ItemName(r.rewardtype, r.rewardvalue);
          s.detail = ctx.Text("popup_item_unlocked");
        }
      }
      v.slots.push_back(s);
    }
  } else {
    // The lists are emptied at the end, so further calls keep giving the empty page until Init is
    // run again.
    songs_.clear();
    items_.clear();
    song_pos_ = item_pos_ = 0;
  }
  if (v.window != RewardPageView::Window::None) {
    // What the player was shown, for support and for scripted runs.
    std::string shown;
    for (const RewardSlotView& s : v.slots) {
      if (s.visible) shown += (shown.empty() ? "" : ", ") + (s.title.empty() ? s.name : s.title);
    }
    LogInfo("RewardWindowPopup", std::string("ProceedRewardWindow - ") +
                                     (v.window == RewardPageView::Window::Songs ? "songs: " : "items: ") + shown);
  }
  page_ = v;
  return v;
}

// ---- collection cards ----

CollectionContentInfo BuildCollectionCard(const ShopProduct& col, const ShopContext& ctx, int line_slots) {
  // Builds the card from the collection's product: price and purchase button first, then one line
  // per pack and a single line that sums up all loose songs.
  CollectionContentInfo c;
  c.image = "Lx_Image/MusicSelection/CollectionThumbnails/" + col.thumbnail;
  c.title = col.GetItemName(ctx.lang);
  const ProductPrice price = ctx.Price(col);
  c.price_type = col.price_type;
  c.price_value = price.price_value;
  c.price_value_original = price.price_value_original;
  c.discounted = price.price_value < price.price_value_original;
  // The button needs a real price type, a price above zero and something left to get, so a
  // collection that works out as free shows none.
  c.purchase_visible = col.price_type >= 0 && price.price_value > 0 && !price.all_obtained;

  std::vector<CollectionLineView> lines;
  int singles = 0;
  bool singles_owned = true;
  for (const ShopProductItem& it : col.Items) {
    if (it.item_type == static_cast<int32_t>(ItemType::MusicPack)) {
      const ShopProduct* pack = ctx.shop ? ctx.shop->PackAt(it.item_value) : nullptr;
      // A pack missing from the table gets no line, as there is no name to show.
      if (!pack) continue;
      lines.push_back({true, pack->GetItemName(ctx.lang), ctx.Unobtainable(it.item_type, it.item_value)});
    } else if (it.item_type == static_cast<int32_t>(ItemType::Song) && it.item_value >= 0) {
      ++singles;
      // The shared line counts as owned only if every loose song is; one missing song is enough to
      // clear it.
      singles_owned = singles_owned && ctx.Unobtainable(it.item_type, it.item_value);
    }
  }
  if (singles > 0) {
    std::string t = ctx.Text("collection_single_tracks");
    const std::string slot = "{count}";
    // The count goes into the first slot of the text. A text without the slot is used as it
    // stands.
    if (auto at = t.find(slot); at != std::string::npos) t.replace(at, slot.size(), std::to_string(singles));
    lines.push_back({true, t, singles_owned});
  }
  c.lines.assign(static_cast<size_t>(std::max(0, line_slots)), {});
  // The last lines sit at the bottom of the card; slots left over above are hidden.
  const size_t n = std::min(lines.size(), c.lines.size());
  // With 3 lines and 5 slots, n is 3 and the lines go to slots 2, 3 and 4. With more lines than
  // slots, the first ones are kept and the rest are left out.
  for (size_t i = 0; i < n; ++i) c.lines[c.lines.size() - n + i] = lines[i];
  return c;
}

}  // namespace lx::frontend
