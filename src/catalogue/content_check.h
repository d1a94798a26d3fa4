#pragma once
// Checks of the shipped content: every table reads and agrees with the others, every file a
// view derives exists with its exact case, and every text key exists in every language.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/asset_path.h"
#include "catalogue/item_dt.h"
#include "catalogue/reward_dt.h"
#include "catalogue/shop_dt.h"
#include "catalogue/song_dt.h"
#include "catalogue/table_issues.h"

namespace lx {

inline constexpr int kSettingsSampleSong = -2;

struct ChartRef {
  std::string where;     // "Databases/SongData: Songs[0] (lumen_drift): Level[0 BASIC]"
  std::string resource;  // "music/lumen_drift/lumen_drift1"
  int song = -1;         // -1 for the tutorial, kSettingsSampleSong for the settings' sample
  int dif = 0;
  int note_count = 0;    // catalogue value; 0 for the tutorial
};

// A file the views derive from the tables; `exts` are tried in order.
struct RequiredFile {
  std::string where;
  std::string what;  // "chart", "music", "preview", "cover", "thumbnail", "rarity image"
  std::string resource;
  std::vector<std::string> exts;
};

// Keys every language must hold because catalogue code names them (item kinds, currencies).
std::set<std::string> CatalogueTextKeys();

// Whether everything the shop sells can be had by playing, and roughly how long it takes.
struct Reachability {
  TableIssues issues;
  int64_t disc_needed = 0;       // Disc for everything, Core bought with Disc included
  int64_t core_needed = 0;       // Core prices of what only Core buys
  int64_t core_from_firsts = 0;  // Core paid by the firsts of every level
  int64_t disc_from_firsts = 0;  // Disc of one full combo on every level
  int64_t disc_per_play = 0;     // a repeated full combo on a middle level
  int32_t levels = 0, songs = 0, items = 0;
  int64_t plays = 0;
  std::string Summary() const;
};
// The Disc one play pays: difficulty, level constant in tenths, best clear state before,
// this play's clear state and score.
using DiscForPlay = std::function<int32_t(int32_t dif, int32_t p_level, int32_t before, int32_t now, float score)>;

class ContentChecker {
 public:
  explicit ContentChecker(AssetRootList roots) : roots_(std::move(roots)) {}

  // Reads and validates every table, then checks them against each other.
  TableIssues CheckTables();
  // Files derived from the tables: charts, music, previews, covers, thumbnails. Call after
  // CheckTables.
  TableIssues CheckPaths() const;
  // The files CheckPaths looks for, each once, under the first entry that needs it.
  std::vector<RequiredFile> RequiredFiles() const;
  // Every key in `required` and every key of any language exists, non-empty, in all ten.
  TableIssues CheckTexts(const std::set<std::string>& required) const;
  // The shop's products show every card template (Core and Disc priced products, collections,
  // packs and singles) and fill every tab.
  TableIssues CheckShopCoverage() const;
  // Every song that is not free and every item not owned from the start is sold for Core or
  // Disc, and the Core and Disc they cost can be earned by playing. Call after CheckTables.
  Reachability CheckReachability(const DiscForPlay& disc_for_play) const;
  // Every valid level's chart and the tutorial's, for the chart and play checks.
  std::vector<ChartRef> Charts() const;

  const std::vector<SongContent>& Songs() const { return songs_; }
  const Lx_ItemDt& Items() const { return items_; }
  const ShopProductDt& Shop() const { return shop_; }
  const Lx_RewardDt& Rewards() const { return rewards_; }
  const AssetRootList& Roots() const { return roots_; }

 private:
  TableIssues CrossCheck() const;
  void CrossCheckSongs(TableIssues& issues) const;
  void CrossCheckProducts(TableIssues& issues) const;
  void CountPlayEarnings(const DiscForPlay& disc_for_play, Reachability& r) const;
  AssetRootList roots_;
  std::vector<SongContent> songs_;
  Lx_ItemDt items_;
  ShopProductDt shop_;
  Lx_RewardDt rewards_;
};

}  // namespace lx
