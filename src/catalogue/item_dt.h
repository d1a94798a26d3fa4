#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/enums.h"
#include "catalogue/table_issues.h"

namespace lx {

class AssetRootList;

struct Item {
  std::string num;
  int32_t rareity = 0;
  std::string name_KR, name_EN, name_JP, name_CN, name_TW, name_RU, name_VI, name_FR, name_ES,
      name_PT;
  bool init_open = false;
  std::string exp_str;
  bool extra_support1 = false;
  bool extra_support2 = false;

  std::string GetItemName(std::string_view lang) const;
  int32_t Num() const;
};

// The ten item kinds in catalogue order, with their table file, member and thumbnail word.
struct ItemKindInfo {
  ItemType type;
  const char* member;       // "Illustrations", also the list's member in its file
  const char* resource;     // "Databases/Items/Item_Illustrations"
  int default_index;        // the item a new player wears; it must exist and be open
};
inline constexpr int kItemKindCount = 10;
const std::array<ItemKindInfo, kItemKindCount>& ItemKinds();
// Position of a kind in ItemKinds(), -1 when the type is no item kind.
int ItemKindSlot(ItemType type);

class Lx_ItemDt {
 public:
  std::vector<Item> Illustrations, ProfileIcons, Nameplates, UserTitles1, UserTitles2,
      LaneGears, Backgrounds, NoteSkins, ComboSkins, AccSkins;

  // Loads the ten kinds in order; a kind whose file is missing or broken keeps its list and
  // is reported.
  TableIssues GetItemData(const AssetRootList& roots);
  static std::vector<Item> Parse(const std::string& text, const std::string& file,
                                 const ItemKindInfo& kind, TableIssues& issues);

  std::vector<Item>* ListOf(ItemType type);
  const std::vector<Item>* ListOf(ItemType type) const;
  // The item at a position of a kind's list, or none when out of range.
  const Item* ItemAt(ItemType type, int index) const;
};

}  // namespace lx
