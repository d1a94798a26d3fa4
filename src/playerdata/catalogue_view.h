#pragma once
// The few catalogue fields the player data reads: song numbers, unlock types and
// level constants, items open from the start, and the song items of music packs.
// Built once from the loaded catalogues; the player data never reads the tables
// themselves, which keeps this module free of loading code.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "playerdata/keys.h"

namespace lx {

struct PlayerCatalogueLevel {
  bool valid = false;
  int32_t p_level = 0;     // level constant in tenths
  int32_t note_count = 0;
};

struct PlayerCatalogueSong {
  int32_t num = -1;         // -1 when the catalogue's number did not parse
  int32_t unlock_type = 0;  // negative: removed song
  std::vector<PlayerCatalogueLevel> levels;
};

struct PlayerCatalogueItem {
  std::string num;  // four-digit key as written in the item table
  bool init_open = false;
};

struct PlayerCatalogueProductItem {
  int32_t item_type = 0;
  int32_t item_value = 0;
};

struct PlayerCatalogueMusicPack {
  std::vector<PlayerCatalogueProductItem> Items;
};

struct PlayerCatalogue {
  std::vector<PlayerCatalogueSong> songs;  // position = song number
  // One list per category, indexed by player::ItemCategory.
  std::array<std::vector<PlayerCatalogueItem>, player::kItemCategoryCount> items;

  const std::vector<PlayerCatalogueItem>& ItemsOf(player::ItemCategory c) const {
    return items[static_cast<int>(c)];
  }

  // The level constant used by the rating: p_level of a valid BASIC..MIRAGE level,
  // 0 for BOUNDLESS, PARALLEL, unknown names, songs outside the catalogue, and
  // removed songs.
  float GetLevelConstant(const std::string& songKey, const std::string& levelKey) const;

  // The process-wide catalogue (set at boot); an empty one until then.
  static std::shared_ptr<const PlayerCatalogue> Current();
  static void SetCurrent(std::shared_ptr<const PlayerCatalogue> catalogue);
};

}  // namespace lx
