#pragma once
// Checks of the shipped content: every table reads and agrees with the others, every file a
// view derives exists with its exact case, and every text key exists in every language.
#include <set>
#include <string>
#include <vector>

#include "platform/asset_path.h"
#include "catalogue/item_dt.h"
#include "catalogue/shop_dt.h"
#include "catalogue/song_dt.h"
#include "catalogue/table_issues.h"

namespace lx {

struct ChartRef {
  std::string where;     // "Databases/SongData: Songs[0] (lumen_drift): Level[0 BASIC]"
  std::string resource;  // "music/lumen_drift/lumen_drift1"
  int song = -1;         // -1 for the tutorial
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
  // Every valid level's chart and the tutorial's, for the chart and play checks.
  std::vector<ChartRef> Charts() const;

  const std::vector<SongContent>& Songs() const { return songs_; }
  const Lx_ItemDt& Items() const { return items_; }
  const ShopProductDt& Shop() const { return shop_; }
  const AssetRootList& Roots() const { return roots_; }

 private:
  TableIssues CrossCheck() const;
  AssetRootList roots_;
  std::vector<SongContent> songs_;
  Lx_ItemDt items_;
  ShopProductDt shop_;
};

}  // namespace lx
