#pragma once
// Players' own songs: folders under the songs folder (and any extra folders they name), each
// with charts, music, an optional cover and an optional song file. A folder is read on its
// own: what it lacks is derived from its charts and music where possible, charts in the two
// common five-key formats are imported on the way, and a folder that cannot be played is
// listed with its reason instead. Nothing here touches the built-in catalogue.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chart/import/importers.h"

namespace lx::usersongs {

struct UserLevel {
  int32_t dif = 0;                    // a Difficulty: the level's slot
  std::string chart_name;             // the chart file in the song folder
  std::filesystem::path chart_path;   // the game's chart text to play (imports: in the cache)
  bool imported = false;
  std::string level_text;             // "7", "?"
  int32_t level_value = 0;            // tenths; 0 unknown
  std::string designer;
  std::string label;
  int32_t note_count = 0;
  std::string note_graph;
  std::string chart_hash;             // of the chart text played
};

struct UserSong {
  std::string key;                    // "U" + 12 hex digits: records and replays
  std::filesystem::path folder;
  std::string title;
  std::string artist;
  std::string genre;
  std::string bpm;
  std::filesystem::path music;
  std::filesystem::path cover;        // empty: none
  double preview_start = 0;
  bool derived = false;               // no song file: read from the charts and the music
  std::vector<UserLevel> levels;      // by slot
  // What the scan found worth saying: import reports, levels that were skipped.
  std::vector<std::string> notes;
  const UserLevel* LevelAt(int32_t dif) const;
};

struct BrokenFolder {
  std::filesystem::path folder;
  std::string reason;
};

struct FolderScan {
  std::optional<UserSong> song;
  std::optional<BrokenFolder> broken;
};

// The folders that may hold a song: every direct sub-folder of each root, by name; roots
// that do not exist give none.
std::vector<std::filesystem::path> ListSongFolders(const std::vector<std::filesystem::path>& roots);

// Reads one song folder. Imported charts are written to `cache_root`/<key>/. Never throws.
FolderScan ScanSongFolder(const std::filesystem::path& folder, const std::filesystem::path& cache_root);

// The library a whole scan gives.
struct Library {
  std::vector<UserSong> songs;
  std::vector<BrokenFolder> broken;
  const UserSong* Find(const std::string& key) const;
};

// The songs folder in the data folder, then the extra folders (one per line, blank lines and
// duplicates skipped).
std::vector<std::filesystem::path> SongRoots(const std::filesystem::path& data_dir, const std::string& extra_folders);
std::filesystem::path CacheRoot(const std::filesystem::path& data_dir);

// A chart of another format imported from its folder. The music is `given_music` when
// set; otherwise the chart's own background track, or, when the chart plays its music as key
// sounds, the one long sound of `mixed_track`.
struct FileImport {
  chart_import::ImportResult result;
  std::optional<std::filesystem::path> music;  // the music file found for it
  std::optional<std::filesystem::path> cover;
};
FileImport ImportChartFile(const std::filesystem::path& file, const std::optional<std::filesystem::path>& given_music,
                           const std::optional<std::filesystem::path>& mixed_track);
// The folder's one sound long enough to be a song (key sounds are short); none when there
// are several or none.
std::optional<std::filesystem::path> FindMixedTrack(const std::filesystem::path& folder);

// Hex digest of a chart text: what replays and records name the chart by.
std::string ChartHash(const std::string& chart_text);

// Length of a music file in seconds; none when it is not a sound libsndfile reads.
std::optional<double> MusicSeconds(const std::filesystem::path& file);

}  // namespace lx::usersongs
