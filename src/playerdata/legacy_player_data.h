#pragma once
// The save layout of the previous version and its conversion into the current
// main data. Only the fields the conversion reads are kept.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playerdata/catalogue_view.h"
#include "playerdata/user_main_dt.h"

namespace lx {

struct Legacy_ItemStatus {
  bool loved = false;
  int64_t time = 0;  // below 0: not owned
};

struct Legacy_ItemData {
  // Entry n is item n; a missing or null entry is none.
  std::optional<std::vector<std::optional<Legacy_ItemStatus>>> backgrounds;
  std::optional<std::vector<std::optional<Legacy_ItemStatus>>> nameplates;
  std::optional<std::vector<std::optional<Legacy_ItemStatus>>> noteskins;
  std::optional<std::vector<std::optional<Legacy_ItemStatus>>> usertitles;
};

struct Legacy_LevelStats {
  int32_t clearlamp = 0;
  int32_t clearlamp_hard = 0;
  int32_t count = 0;
  bool is_open = false;
  bool is_purchased = false;
  int32_t playcount = 0;
  double score = 0.0;
  double score_hard = 0.0;
};

struct Legacy_SongData {
  std::optional<std::string> id;
  bool is_hidden = false;
  // BASIC, NORMAL, ADVANCED, ABYSS, PARALLEL; a null entry is a missing level.
  std::optional<std::vector<std::optional<Legacy_LevelStats>>> levels;
};

struct Legacy_UseData {
  int32_t background = 0;
  int32_t nameplate = 0;
  int32_t noteskin = 0;
  int32_t usertitle = 0;
};

struct Legacy_WalletData {
  int32_t adpoint = 0;
  int32_t core = 0;
  int32_t core_ev = 0;
  int32_t disc = 0;
  int32_t trialticket = 0;
};

enum class LegacyCheckResult : int32_t { Success = 0, NoData = 1, Error = 2 };

struct LegacyPlayerData {
  std::optional<std::string> AccountCode;
  std::optional<Legacy_ItemData> items;
  // Entry i belongs to catalogue song i; a null entry is a missing one.
  std::optional<std::vector<std::optional<Legacy_SongData>>> songs;
  std::optional<std::string> username;
  std::optional<Legacy_UseData> uses;
  std::optional<std::string> version;
  std::optional<Legacy_WalletData> wallet;
  int32_t story_pts = 0;

  // None when the text is not the legacy layout (logged).
  static std::optional<LegacyPlayerData> FromJson(std::string_view json);
};

// The play records of the legacy layout.
Legacy_GamePlayRecord ConvertLegacyGamePlayRecord(const LegacyPlayerData& legacyData, const PlayerCatalogue& SongData);

// The whole conversion; none (with the reason) when a part it reads is missing.
std::optional<Lx_UserMainDt> ConvertLegacyPlayerData(const LegacyPlayerData& legacy, const PlayerCatalogue& catalogue,
                                                     std::string* error = nullptr);

// Text to main data in one step, as the migration does it: Success with the
// record, or Error (never a crash) when the text does not convert.
struct LegacyConversion {
  LegacyCheckResult Status = LegacyCheckResult::Error;
  std::optional<Lx_UserMainDt> Data;
  std::string Error;
};
LegacyConversion ConvertLegacyJson(std::string_view json, const PlayerCatalogue& catalogue);

}  // namespace lx
