#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/enums.h"
#include "catalogue/table_issues.h"

namespace lx {

class AssetRootList;

struct LevelContent {
  bool valid = false;
  std::string diff_label;
  std::string pattern_designer;
  std::string s_level;
  int32_t p_level = 0;  // tenths
  std::string alt_music_title;
  std::string alt_music_title_in_abc;
  std::string alt_music_title_append;
  std::string alt_artist;
  std::string alt_bpm;
  std::string alt_genre;
  std::string alt_cover_designer;
  std::string alt_music_file;
  std::string alt_music_p_file;
  std::string alt_cover;
  int32_t note_count = 0;
  std::string note_graph;
};

struct SongContent {
  std::string num;
  std::string dir_str;
  std::string music_title;
  std::string music_title_in_abc;
  std::string music_title_append;
  std::vector<std::string> tag;
  int32_t collection_index = 0;
  int32_t unlock_type = 0;
  int32_t unlock_type_append = 0;
  std::string artist;
  std::string bpm;
  std::string genre;
  std::string cover_designer;
  std::vector<LevelContent> Level;
  std::string alters;

  std::string PathImage() const;
  // `num` as a decimal number; -1 when it does not parse.
  int32_t Num() const;
  // A level outside the stored list counts as not valid.
  bool LevelValid(int dif) const;
  const LevelContent* LevelAt(int dif) const;
  bool IsRemovedType() const { return unlock_type < 0; }
};

// Decimal digits only, in int32 range; -1 otherwise.
int32_t ParseCatalogueNumber(std::string_view text);

// True when a note graph is two digit strings of equal length joined by one separator.
bool IsWellFormedNoteGraph(std::string_view graph);

class Lx_SongDt {
 public:
  static constexpr const char* kResource = "Databases/SongData";

  std::vector<SongContent> Songs;

  // Loads the catalogue from the asset roots. On any problem Songs is left unchanged and
  // the problems are returned (and logged).
  TableIssues GetSongData(const AssetRootList& roots);
  // Parses and validates the table text; `file` names the table in problem lines.
  static std::vector<SongContent> Parse(const std::string& text, const std::string& file,
                                        TableIssues& issues);

  // The level constant used by the rating: p_level of a valid level among BASIC..MIRAGE,
  // 0 for an invalid or missing level, an unknown song or any other level key.
  float GetLevelConstant(std::string_view songKey, std::string_view levelKey) const;

  const SongContent* SongAt(int index) const;
};

}  // namespace lx
