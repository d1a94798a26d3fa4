#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/enums.h"
#include "catalogue/table_issues.h"

namespace lx {

class AssetRootList;

struct ShopProductItem {
  int32_t item_type = 0;
  int32_t item_value = 0;
  int32_t price = 0;
};

// The fixed price a single song costs in the unlock popup, by its unlock type.
int32_t UnlockPopupSongPrice(int32_t unlock_type);
// The product item the unlock popup makes for one song (type Song, value = its num).
ShopProductItem SongUnlockItem(int32_t song_num, int32_t unlock_type);

// Shop tab code: hundreds = main tab, last two digits = sub-tab.
enum class ShopProductsTab : int32_t { MusicShop = 0, CoreDiscShop = 1, ProfileShop = 2, SkinShop = 3 };
// Main tab of a code, or -1 when it names none of the four tabs.
int32_t ShopTabMain(int32_t code);
int32_t ShopTabSub(int32_t code);

struct ShopProduct {
  std::vector<int32_t> tabs;
  bool use_product_name = false;
  std::string thumbnail;
  std::string product_name_KR, product_name_EN, product_name_JP, product_name_CN,
      product_name_TW, product_name_RU, product_name_VI, product_name_FR, product_name_ES,
      product_name_PT;
  bool allow_partial_discount = false;
  int32_t price_type = 0;
  float discount_rate = 0.0f;
  std::vector<ShopProductItem> Items;

  std::string GetItemName(std::string_view lang) const;
  // Only Core (1) and Disc (2) prices can be paid; anything else is not for sale.
  bool ForSale() const;
  int32_t TotalPrice() const;
};

class ShopProductDt {
 public:
  static constexpr const char* kSinglesResource = "Databases/MusicSingleData";
  static constexpr const char* kPacksResource = "Databases/MusicPackData";
  static constexpr const char* kCollectionsResource = "Databases/MusicCollectionData";
  static constexpr const char* kShopResource = "Databases/ShopProductData";

  std::vector<ShopProduct> MusicCollections, MusicPacks, MusicSingles, ShopProducts;

  // Singles, packs and collections, and the general products unless `music_only`. A list
  // whose file is missing or broken stays as it was and is reported.
  TableIssues LoadData(const AssetRootList& roots, bool music_only);
  static std::vector<ShopProduct> Parse(const std::string& text, const std::string& file,
                                        const char* member, TableIssues& issues);
  const ShopProduct* PackAt(int index) const;
};

}  // namespace lx
