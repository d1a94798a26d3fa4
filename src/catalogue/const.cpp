#include "catalogue/const.h"

#include <cstdio>

namespace lx {

namespace {
// The position in this list is the difficulty index, and kDiffColors follows the same order, so
// the two must change together.
constexpr const char* kDiffNames[kMaxLevels] = {"BASIC", "NORMAL", "ADVANCED", "ABYSS",
                                                "MIRAGE", "BOUNDLESS", "PARALLEL"};
constexpr Rgba kDiffColors[kMaxLevels] = {
    {0x96, 0xEB, 0x62, 255}, {0x2A, 0xAB, 0xFA, 255}, {0xFE, 0x6E, 0x20, 255},
    {0xA7, 0x5B, 0xF5, 255}, {0xF0, 0x94, 0xC4, 255}, {0x14, 0x34, 0x4A, 255},
    {0xDD, 0x00, 0xFF, 255}};
// Equal to the BOUNDLESS entry above, so colour alone does not tell an unknown difficulty from
// that one.
constexpr Rgba kUnknownDiffColor = {0x14, 0x34, 0x4A, 255};
}  // namespace

// Pads to four digits but never cuts: 12 gives "0012", 12345 stays "12345" and -7 gives "-0007".
// GetCustomizableItemSprite builds thumbnail paths with it, so changing the width also changes
// which picture files are looked for.
std::string FourDigits(int value) {
  char buf[16];
  if (value < 0) {
    // The value is widened before it is negated because the positive counterpart of the smallest
    // int does not fit in an int.
    std::snprintf(buf, sizeof buf, "-%04lld", -static_cast<long long>(value));
  } else {
    std::snprintf(buf, sizeof buf, "%04d", value);
  }
  return buf;
}

std::string Const::DiffStr(int index) {
  if (index < 0 || index >= kMaxLevels) return "???";
  return kDiffNames[index];
}

Rgba Const::DiffColor(int index) {
  if (index < 0 || index >= kMaxLevels) return kUnknownDiffColor;
  return kDiffColors[index];
}

// The whole key must match, case included: "ADVANCED" gives 2, "advanced" gives -1.
int Const::DiffIndex(std::string_view level_key) {
  for (int i = 0; i < kMaxLevels; ++i) {
    if (level_key == kDiffNames[i]) return i;
  }
  return -1;
}

bool Const::GetInitUnlockStateForSong(int unlock_type) {
  return unlock_type == static_cast<int>(SongUnlockType::Free);
}

std::array<bool, kMaxLevels> Const::GetInitUnlockStateForLevels(int) {
  // The same for every unlock type: the three easier levels are open.
  return {true, true, true, false, false, false, false};
}

// The range test depends on the order of the enum: a kind inserted between Core and AdPoint would
// count as a currency here.
std::string Const::CurrencyStr(ItemType type) {
  // The five currencies share their text keys with the item kinds; nothing else is one.
  const bool currency = type >= ItemType::Core && type <= ItemType::AdPoint;
  return currency ? ItemKindTextKey(type) : "???";
}

// Counts as one trial, so this form never returns the "none" picture.
std::string Const::GetRankSprite(float score, int clear_state) {
  return GetRankSprite(1, score, clear_state);
}

std::string Const::GetRankSprite(int trial_count, float score, int clear_state) {
  const std::string base = "Lx_Image/RankSprites/Rank/";
  if (trial_count <= 0) return base + "none";
  struct Step { float min; const char* name; };
  // Must stay sorted from high to low, because the first line the score reaches wins: 985000
  // misses 990000 and stops at 970000, which gives Rank_S+.
  static constexpr Step kSteps[] = {
      {1000000.0f, "Rank_P"}, {995000.0f, "Rank_V+"}, {990000.0f, "Rank_V0"},
      {970000.0f, "Rank_S+"}, {950000.0f, "Rank_S0"}, {920000.0f, "Rank_A+"},
      {870000.0f, "Rank_A0"}, {800000.0f, "Rank_B+"}, {700000.0f, "Rank_B0"},
      {500000.0f, "Rank_C0"}};
  for (const Step& s : kSteps) {
    if (score >= s.min) return base + s.name;
  }
  // Below the C line a hard clear still earns a letter; a normal clear does not.
  constexpr int kClearedHard = 3;  // ClearState::ClearedHard
  // A score of 480000 gives Rank_F with clear state 2 and Rank_D0 with 3.
  if (clear_state < kClearedHard) return base + "Rank_F";
  return base + "Rank_D0";
}

std::string Const::GetClearStateSprite(bool vertical_image, int clear_state) {
  std::string path = vertical_image ? "Lx_Image/RankSprites/ClearState_Side"
                                    : "Lx_Image/RankSprites/ClearState";
  // Both folders use the same file names, so only the folder depends on vertical_image. State 0
  // and unknown states end at "none".
  switch (clear_state) {
    case 1: return path + "/ClearState_Fail";
    case 2: return path + "/ClearState_ClearNormal";
    case 3: return path + "/ClearState_ClearHard";
    case 4: return path + "/ClearState_FullCombo";
    case 5: return path + "/ClearState_Perfect";
    default: return path + "/none";
  }
}

std::string Const::GetCurrencyItemSprite(ItemType type) {
  const std::string base = "Lx_Image/Items/ItemWallet/";
  switch (type) {
    case ItemType::Core:
    case ItemType::CoreEvent: return base + "item_core";
    case ItemType::Disc: return base + "item_disc";
    case ItemType::StoryPoint: return base + "item_storypoint";
    case ItemType::TrialTicket: return base + "item_trialticket";
    case ItemType::AdPoint: return base + "item_adpoint";
    default: return base + "item_unknown";
  }
}

std::string Const::GetCustomizableItemSprite(ItemType type, int item_index) {
  const std::string base = "Lx_Image/CustomizableItems/Thumbnails";
  const char* folder = nullptr;
  switch (type) {
    case ItemType::LaneGears: folder = "/LaneGears/"; break;
    case ItemType::Backgrounds: folder = "/Backgrounds/"; break;
    case ItemType::NoteSkins: folder = "/NoteSkins/"; break;
    case ItemType::ComboSkins: folder = "/ComboSkins/"; break;
    case ItemType::AccSkins: folder = "/AccSkins/"; break;
    case ItemType::Illustrations: folder = "/Illustrations/"; break;
    case ItemType::ProfileIcons: folder = "/ProfileIcons/"; break;
    case ItemType::Nameplates: folder = "/NamePlates/"; break;
    // Both title kinds share one picture whatever the index, so they return before a number is
    // appended.
    case ItemType::UserTitles1:
    case ItemType::UserTitles2: return base + "/UserTitle";
    default: return base + "/item_unknown";
  }
  // A folder is set whenever this line is reached, since the other cases have returned. LaneGears
  // with index 12 ends in "/LaneGears/0012".
  return base + folder + FourDigits(item_index);
}

// A kind added here also needs its number in the list in CatalogueTextKeys, or the text check will
// not demand its key.
std::string Const::ItemKindTextKey(ItemType type) {
  switch (type) {
    case ItemType::Core: return "item_core";
    case ItemType::Disc: return "item_disc";
    case ItemType::StoryPoint: return "item_storypoint";
    case ItemType::TrialTicket: return "item_trialticket";
    case ItemType::AdPoint: return "item_adpoint";
    case ItemType::CoreEvent: return "item_core";
    case ItemType::LaneGears: return "item_lanegears";
    case ItemType::Backgrounds: return "item_backgrounds";
    case ItemType::NoteSkins: return "item_noteskins";
    case ItemType::ComboSkins: return "item_comboskins";
    case ItemType::AccSkins: return "item_accskins";
    case ItemType::Illustrations: return "item_illustrations";
    case ItemType::ProfileIcons: return "item_profileicons";
    case ItemType::Nameplates: return "item_nameplates";
    case ItemType::UserTitles1: return "item_usertitles1";
    case ItemType::UserTitles2: return "item_usertitles2";
    default: return "item_unknown";
  }
}

}  // namespace lx
