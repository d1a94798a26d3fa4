#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "catalogue/enums.h"

namespace lx {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// Shared lookups of the catalogue: names, colours, initial unlock states and picture paths.
struct Const {
  static std::string DiffStr(int index);
  static Rgba DiffColor(int index);
  // Index of a level key ("BASIC".."PARALLEL"), or -1 for anything else.
  static int DiffIndex(std::string_view level_key);

  static bool GetInitUnlockStateForSong(int unlock_type);
  static std::array<bool, kMaxLevels> GetInitUnlockStateForLevels(int unlock_type);

  static std::string CurrencyStr(ItemType type);
  static std::string GetRankSprite(float score, int clear_state);
  static std::string GetRankSprite(int trial_count, float score, int clear_state);
  static std::string GetClearStateSprite(bool vertical_image, int clear_state);
  static std::string GetCurrencyItemSprite(ItemType type);
  static std::string GetCustomizableItemSprite(ItemType type, int item_index);

  // Text-table key of an item kind or currency name ("item_core", "item_lanegears", ...).
  static std::string ItemKindTextKey(ItemType type);
};

// "0012" for 12: the key of songs and items in player data.
std::string FourDigits(int value);

}  // namespace lx
