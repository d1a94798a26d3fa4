/*
 * Turns the codes and enum values of the player data into key texts, and such texts back into
 * numbers. The name tables are indexed by category or level index, so their order must match the
 * enum and the level numbering.
 */
#include "playerdata/keys.h"

#include <algorithm>
#include <limits>

#include <cstdio>

namespace lx::player {

namespace {
// Positions follow ItemCategory, so reordering the enum means reordering this table and the next.
// MakePlayerCatalogue also matches item kinds against these names.
constexpr std::array<std::string_view, kItemCategoryCount> kCategoryNames = {
    "Illustrations", "ProfileIcons", "Nameplates", "UserTitles1", "UserTitles2",
    "LaneGears",     "Backgrounds",  "NoteSkins",  "ComboSkins",  "AccSkins"};
constexpr std::array<std::string_view, kItemCategoryCount> kOnUseNames = {
    "Illustration", "ProfileIcon", "Nameplate", "UserTitle1", "UserTitle2",
    "LaneGear",     "Background",  "NoteSkin",  "ComboSkin",  "AccSkin"};
// The position is the level index: "ABYSS" is 3 and "PARALLEL" is 6.
constexpr std::array<std::string_view, kLevelCount> kLevelNames = {
    "BASIC", "NORMAL", "ADVANCED", "ABYSS", "MIRAGE", "BOUNDLESS", "PARALLEL"};
}  // namespace

// There is no range check here or in OnUseFieldName: c must be one of the ten categories.
std::string_view CategoryName(ItemCategory c) { return kCategoryNames[static_cast<int>(c)]; }
std::string_view OnUseFieldName(ItemCategory c) { return kOnUseNames[static_cast<int>(c)]; }

std::optional<ItemCategory> CategoryOfItemType(int32_t item_type) {
  switch (item_type) {
    case kItemLaneGears: return ItemCategory::LaneGears;
    case kItemBackgrounds: return ItemCategory::Backgrounds;
    case kItemNoteSkins: return ItemCategory::NoteSkins;
    case kItemComboSkins: return ItemCategory::ComboSkins;
    case kItemAccSkins: return ItemCategory::AccSkins;
    case kItemIllustrations: return ItemCategory::Illustrations;
    case kItemProfileIcons: return ItemCategory::ProfileIcons;
    case kItemNameplates: return ItemCategory::Nameplates;
    case kItemUserTitles1: return ItemCategory::UserTitles1;
    case kItemUserTitles2: return ItemCategory::UserTitles2;
    default: return std::nullopt;
  }
}

std::string DiffStr(int index) {
  if (index < 0 || index >= kLevelCount) return "???";
  return std::string(kLevelNames[index]);
}

std::optional<int> LevelIndexOfName(std::string_view name) {
  for (int i = 0; i < kLevelCount; ++i)
    if (kLevelNames[i] == name) return i;
  return std::nullopt;
}

bool IsLevelName(std::string_view name) { return LevelIndexOfName(name).has_value(); }

std::string FourDigitKey(int64_t n) {
  char buf[32];
  // Four is a minimum width: 12 gives "0012", while 12345 gives "12345", which ParseFourDigitKey
  // refuses.
  std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(n));
  return buf;
}

bool IsPlayerSongKey(std::string_view key) {
  if (key.size() != 13 || key[0] != 'U') return false;
  // The size check above leaves exactly twelve characters here. Upper-case hex is refused, so a
  // song has one spelling of its key.
  for (char c : key.substr(1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool IsFourDigitKey(std::string_view key) {
  if (key.size() != 4) return false;
  for (char ch : key)
    if (ch < '0' || ch > '9') return false;
  return true;
}

std::optional<int> ParseFourDigitKey(std::string_view key) {
  if (!IsFourDigitKey(key)) return std::nullopt;
  int n = 0;
  // "0123" goes 0, 1, 12, 123. Four digits keep the result within 0..9999, so it cannot overflow.
  for (char ch : key) n = n * 10 + (ch - '0');
  return n;
}

std::string TwelveDigitId(int64_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%012lld", static_cast<long long>(n));
  return buf;
}

}  // namespace lx::player
