#pragma once
#include <cstdint>

// Shared enumerations of the catalogue; stored and compared as 32-bit integers.
// ClearState and GaugeType belong to the play records (gameplay/play_records.h).
namespace lx {

enum class Difficulty : int32_t {
  BASIC = 0, NORMAL = 1, ADVANCED = 2, ABYSS = 3, MIRAGE = 4, BOUNDLESS = 5, PARALLEL = 6
};

enum class ItemType : int32_t {
  Song = 0, Core = 1, Disc = 2, StoryPoint = 3, TrialTicket = 4, AdPoint = 5, CoreEvent = 6,
  LaneGears = 10, Backgrounds = 11, NoteSkins = 12, ComboSkins = 13, AccSkins = 14,
  Illustrations = 20, ProfileIcons = 21, Nameplates = 22, UserTitles1 = 23, UserTitles2 = 24,
  MusicPack = 50, MusicCollection = 100
};

enum class SongUnlockType : int32_t {
  Free = 0, TriggerRequired = 1, UnlockWithDisc = 2, MusicPack_Core = 3,
  UnlockWithCoreIndiviudal = 4
};

enum class LevelMode : int32_t { REGULAR = 0, BOUNDLESS = 1, PARALLEL = 2 };

enum class SortMusicListBy : int32_t { LevelValue = 0, ReleasedDate = 1, AlphabeticOrder = 2, Score = 3 };

constexpr int32_t kMaxLevels = 7;
constexpr int32_t kMinLevels = 5;

// The ten interface languages, in the order of the name fields of items and products.
inline constexpr const char* kLanguages[] = {"KR", "EN", "JP", "CN", "TW", "RU", "VI", "FR", "ES", "PT"};
inline constexpr int kLanguageCount = 10;

}  // namespace lx
