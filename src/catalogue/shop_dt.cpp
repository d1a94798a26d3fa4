/*
 * Reads the product tables from JSON, checks them, and answers small questions about prices, names
 * and shop tabs. LoadData fetches each table's text and passes it to Parse, which builds one
 * ShopProduct per entry and records problems as it goes. A list is replaced only when its own
 * table produced no problem, so readers of the lists see either the new table or the previous
 * contents.
 */
#include "catalogue/shop_dt.h"

#include <cmath>

#include "platform/asset_path.h"
#include "catalogue/json_fields.h"
#include "platform/log.h"

namespace lx {

using detail::FieldReader;
using detail::Json;

int32_t UnlockPopupSongPrice(int32_t unlock_type) {
  // A number that matches no case leaves the switch and gets the final -1, the same answer as
  // MusicPack_Core.
  switch (static_cast<SongUnlockType>(unlock_type)) {
    case SongUnlockType::Free:
    case SongUnlockType::TriggerRequired: return 0;
    case SongUnlockType::UnlockWithDisc: return 2000;
    case SongUnlockType::MusicPack_Core: return -1;
    case SongUnlockType::UnlockWithCoreIndiviudal: return 10;
  }
  return -1;
}

ShopProductItem SongUnlockItem(int32_t song_num, int32_t unlock_type) {
  return {static_cast<int32_t>(ItemType::Song), song_num, UnlockPopupSongPrice(unlock_type)};
}

int32_t ShopTabMain(int32_t code) {
  if (code < 0) return -1;
  // Integer division drops the sub-tab: 302 gives main tab 3, while 400 gives 4, which lies past
  // SkinShop and becomes -1.
  int32_t main = code / 100;
  return main <= static_cast<int32_t>(ShopProductsTab::SkinShop) ? main : -1;
}

// The main tab is not checked here, so 405 still gives 5 although ShopTabMain answers -1 for it.
int32_t ShopTabSub(int32_t code) { return code < 0 ? -1 : code % 100; }

std::string ShopProduct::GetItemName(std::string_view lang) const {
  if (lang == "KR") return product_name_KR;
  if (lang == "JP") return product_name_JP;
  if (lang == "CN") return product_name_CN;
  if (lang == "TW") return product_name_TW;
  if (lang == "RU") return product_name_RU;
  if (lang == "VI") return product_name_VI;
  if (lang == "FR") return product_name_FR;
  if (lang == "ES") return product_name_ES;
  if (lang == "PT") return product_name_PT;
  // Any code not listed above, \"EN\" included, gets the English name. A listed language whose
  // name is empty returns that empty string and does not fall back to English.
  return product_name_EN;
}

bool ShopProduct::ForSale() const {
  return price_type == static_cast<int32_t>(ItemType::Core) ||
         price_type == static_cast<int32_t>(ItemType::Disc);
}

int32_t ShopProduct::TotalPrice() const {
  // Summing in 64 bits keeps the total exact until the clamp below brings it into the 32-bit
  // range.
  int64_t sum = 0;
  for (const auto& it : Items) sum += it.price;
  // Tables are checked to keep prices small; clamp rather than wrap if one is not.
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(sum);
}

const ShopProduct* ShopProductDt::PackAt(int index) const {
  if (index < 0 || index >= static_cast<int>(MusicPacks.size())) return nullptr;
  return &MusicPacks[static_cast<size_t>(index)];
}

namespace {
bool KnownItemType(int32_t t) {
  switch (t) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6:
    case 10: case 11: case 12: case 13: case 14:
    case 20: case 21: case 22: case 23: case 24:
    case 50: case 100: return true;
    default: return false;
  }
}
}  // namespace

// Collects as many problems as it can instead of stopping at the first. Products and items with
// bad values are still added to the returned list, so the caller has to look at the issues before
// using it.
std::vector<ShopProduct> ShopProductDt::Parse(const std::string& text, const std::string& file,
                                              const char* member, TableIssues& issues) {
  std::vector<ShopProduct> list;
  Json doc;
  const Json* arr = detail::ParseTableArray(text, file, member, doc, issues);
  if (arr == nullptr) return list;
  for (size_t i = 0; i < arr->size(); ++i) {
    const Json& j = (*arr)[i];
    std::string where = file + ": " + member + "[" + std::to_string(i) + "]";
    ShopProduct p;
    if (!j.is_object()) {
      issues.Add(where + ": not an object");
      // A blank product holds the place, so later entries keep the index they have in the table.
      list.push_back(p);
      continue;
    }
    FieldReader r(j, where, issues);
    r.IntList("tabs", p.tabs);
    r.Bool("use_product_name", p.use_product_name);
    r.Str("thumbnail", p.thumbnail);
    r.Str("product_name_KR", p.product_name_KR);
    r.Str("product_name_EN", p.product_name_EN);
    r.Str("product_name_JP", p.product_name_JP);
    r.Str("product_name_CN", p.product_name_CN);
    r.Str("product_name_TW", p.product_name_TW);
    r.Str("product_name_RU", p.product_name_RU);
    r.Str("product_name_VI", p.product_name_VI);
    r.Str("product_name_FR", p.product_name_FR);
    r.Str("product_name_ES", p.product_name_ES);
    r.Str("product_name_PT", p.product_name_PT);
    r.Bool("allow_partial_discount", p.allow_partial_discount);
    r.Int("price_type", p.price_type);
    r.Float("discount_rate", p.discount_rate);
    // Problem lines from here on also carry the English name, which is easier to find in the table
    // than an index alone.
    if (!p.product_name_EN.empty()) where += " (" + p.product_name_EN + ")";

    // Written as a negated range so that a NaN, which fails both comparisons, is reported too.
    if (!(p.discount_rate >= 0.0f && p.discount_rate <= 1.0f)) {
      issues.Add(where + ": discount_rate should lie between 0 and 1");
    }
    // Negative values are exempt because they mark a product as not for sale; 0 is not exempt and
    // gets reported.
    if (p.price_type >= 0 && !p.ForSale()) {
      issues.Add(where + ": price_type " + std::to_string(p.price_type) +
                 " is neither Core (1) nor Disc (2); use a negative value for not for sale");
    }
    if (!p.thumbnail.empty() && !IsSafeNamePart(p.thumbnail)) {
      issues.Add(where + ": thumbnail \"" + p.thumbnail + "\" is not a plain file name");
    }
    const Json* items = r.Get("Items");
    if (items == nullptr || !items->is_array()) {
      issues.Add(where + ": member \"Items\" is missing or not a list");
    } else {
      for (size_t k = 0; k < items->size(); ++k) {
        std::string iw = where + ": Items[" + std::to_string(k) + "]";
        ShopProductItem pi;
        if (!(*items)[k].is_object()) {
          issues.Add(iw + ": not an object");
          // Unlike a product, an item that is not an object is dropped, so the positions in Items
          // can shift against the table.
          continue;
        }
        FieldReader ir((*items)[k], iw, issues);
        ir.Int("item_type", pi.item_type);
        ir.Int("item_value", pi.item_value);
        ir.Int("price", pi.price);
        if (!KnownItemType(pi.item_type)) {
          issues.Add(iw + ": item_type " + std::to_string(pi.item_type) + " is unknown");
        }
        // Keeps every sum of prices well inside 32 bits and floats exact.
        if (pi.price < 0 || pi.price > 1000000) {
          issues.Add(iw + ": price " + std::to_string(pi.price) + " should lie in 0..1000000");
        }
        p.Items.push_back(pi);
      }
    }
    list.push_back(std::move(p));
  }
  return list;
}

TableIssues ShopProductDt::LoadData(const AssetRootList& roots, bool music_only) {
  TableIssues all;
  struct Part { const char* resource; const char* member; std::vector<ShopProduct>* list; };
  std::vector<Part> parts = {{kSinglesResource, "MusicSingles", &MusicSingles},
                             {kPacksResource, "MusicPacks", &MusicPacks},
                             {kCollectionsResource, "MusicCollections", &MusicCollections}};
  // With music_only set, ShopProducts is not touched and keeps whatever it held.
  if (!music_only) parts.push_back({kShopResource, "ShopProducts", &ShopProducts});
  for (const Part& part : parts) {
    // Each table gets its own issue list, so a broken pack file does not stop the singles from
    // being replaced. The shared list gathers them all for the log and the return value.
    TableIssues issues;
    auto text = roots.ReadText(part.resource);
    if (!text) {
      issues.Add(std::string(part.resource) + ": not found in the asset roots");
    } else {
      auto list = Parse(*text, part.resource, part.member, issues);
      if (issues.ok()) *part.list = std::move(list);
    }
    all.Append(issues);
  }
  if (all.ok()) {
    LogCompleted("ShopProductDt", "LoadData");
  } else {
    // Only the first problem goes to the log here; the caller receives the full list.
    LogFailed("ShopProductDt", "LoadData", all.errors.front());
  }
  return all;
}

}  // namespace lx
