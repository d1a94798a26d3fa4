#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lx {

struct SongContentLoad;

// One difficulty level of a song as a screen or the play sees it: catalogue
// entry, the player's unlock state and best records, and the chosen title script.
struct LevelContentLoad {
  // The owning song (its song-level fields; its Level list is left empty so
  // that views do not own each other). Shared so that a level handed to the
  // play or the result screen keeps it after the list it came from is gone.
  // None for the tutorial.
  std::shared_ptr<const SongContentLoad> parent;
  bool is_valid = false;
  bool is_unlocked = false;
  int32_t dif = 0;  // a Difficulty: position in the song's level list
  std::string diff_label;
  std::string pattern_designer;
  std::string s_level;
  int32_t p_level = 0;  // level constant in tenths
  std::string music_title_displayed;
  std::string music_title_append;
  std::string artist;
  std::string bpm;
  std::string genre;
  std::string cover_designer;
  std::string music_file_path;    // "music/<dir>/<stem>", lower case
  std::string music_p_file_path;  // "MusicPreview/<dir>/p" or the level's own preview
  std::string cover_path;         // "CoverImage/<dir>/cover" or the level's own cover
  float preview_start = 0.0f;     // seconds into the preview clip (players' songs preview their music)
  std::string chart_path;         // music_file_path + (dif + 1)
  int32_t note_count = 0;
  std::string note_graph;
  float score = 0.0f;
  int32_t ex_score = 0;
  int32_t clear_state = 0;  // a ClearState
  int32_t trial_count = 0;

  // Distance of the best extended score below its maximum (3 per note).
  int32_t MaxMinus() const;

  // The built-in tutorial level, which has no catalogue entry and no song.
  static LevelContentLoad Tutorial();
};

// A song as the screens see it.
struct SongContentLoad {
  int32_t num = -1;  // catalogue number; -1 when the catalogue's text does not parse
  bool is_unlocked = false;
  bool is_loved = false;
  std::string dir_str;
  std::string music_title_displayed;
  std::string music_title_append;
  std::vector<std::string> tag;
  int32_t collection_index = 0;
  int32_t unlock_type = 0;  // a SongUnlockType; negative marks a removed song
  int32_t unlock_type_append = 0;
  std::string artist;
  std::string bpm;
  std::string genre;
  std::string cover_designer;
  std::vector<LevelContentLoad> Level;
  // Players' own songs: the song's key ("U..."); empty for the catalogue's songs.
  std::string user_song_key;
  bool IsUserSong() const { return !user_song_key.empty(); }

  // A removed song the player never unlocked: left out of every list.
  bool IsRemovedContent() const;

  // Points every level's parent at one shared copy of this song's own fields.
  // Call once the song fields are final.
  void LinkLevels();
};

}  // namespace lx
