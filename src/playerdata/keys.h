#pragma once
// Keys and codes shared by the player data: four-digit song and item keys,
// level names, item categories. Codes are plain 32-bit integers, as stored.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/precision.h"

namespace lx::player {

// ItemType codes of rewards, prices and item kinds.
inline constexpr int32_t kItemSong = 0;
inline constexpr int32_t kItemCore = 1;
inline constexpr int32_t kItemDisc = 2;
inline constexpr int32_t kItemStoryPoint = 3;
inline constexpr int32_t kItemTrialTicket = 4;
inline constexpr int32_t kItemAdPoint = 5;
inline constexpr int32_t kItemCoreEvent = 6;
inline constexpr int32_t kItemLaneGears = 10;
inline constexpr int32_t kItemBackgrounds = 11;
inline constexpr int32_t kItemNoteSkins = 12;
inline constexpr int32_t kItemComboSkins = 13;
inline constexpr int32_t kItemAccSkins = 14;
inline constexpr int32_t kItemIllustrations = 20;
inline constexpr int32_t kItemProfileIcons = 21;
inline constexpr int32_t kItemNameplates = 22;
inline constexpr int32_t kItemUserTitles1 = 23;
inline constexpr int32_t kItemUserTitles2 = 24;
inline constexpr int32_t kItemMusicPack = 50;
inline constexpr int32_t kItemMusicCollection = 100;

// SongUnlockType codes; a negative value marks a removed song.
inline constexpr int32_t kUnlockFree = 0;
inline constexpr int32_t kUnlockTriggerRequired = 1;
inline constexpr int32_t kUnlockWithDisc = 2;
inline constexpr int32_t kUnlockMusicPackCore = 3;
inline constexpr int32_t kUnlockWithCoreIndividual = 4;

// ClearState codes.
inline constexpr int32_t kClearNotPlayed = 0;
inline constexpr int32_t kClearFailed = 1;
inline constexpr int32_t kClearNormal = 2;
inline constexpr int32_t kClearHard = 3;
inline constexpr int32_t kClearFullCombo = 4;
inline constexpr int32_t kClearPerfect = 5;

inline constexpr int kLevelCount = 7;  // BASIC .. PARALLEL

// The ten owned-item categories in the order of Lx_UserItemsDt.
enum class ItemCategory : int32_t {
  Illustrations, ProfileIcons, Nameplates, UserTitles1, UserTitles2,
  LaneGears, Backgrounds, NoteSkins, ComboSkins, AccSkins,
};
inline constexpr int kItemCategoryCount = 10;

// Map name in "/items/<category>/..." and in the JSON form.
std::string_view CategoryName(ItemCategory c);
// Field of Lx_UserOnUses for the category ("LaneGear", "Illustration", ...).
std::string_view OnUseFieldName(ItemCategory c);
// Category of an item ItemType code (10-14, 20-24); none for any other code.
std::optional<ItemCategory> CategoryOfItemType(int32_t item_type);

// "BASIC" .. "PARALLEL" for 0..6, "???" otherwise.
std::string DiffStr(int index);
// Level index of a level name, none when the name is not one of the seven.
std::optional<int> LevelIndexOfName(std::string_view name);
bool IsLevelName(std::string_view name);

// Four-digit zero-padded key ("0012"); wider numbers keep all their digits.
std::string FourDigitKey(int64_t n);
// A song or item key as written by the game: exactly four ASCII digits.
bool IsFourDigitKey(std::string_view key);
// A player's own song: "U" followed by twelve lower-case hex digits (its file's hash).
bool IsPlayerSongKey(std::string_view key);
// The number a four-digit key names, none for any other text.
std::optional<int> ParseFourDigitKey(std::string_view key);

// Player ID text: at least twelve digits, zero padded.
std::string TwelveDigitId(int64_t n);

using ::lx::Precision;

}  // namespace lx::player
