#pragma once
// The small song file ("song.json") beside a player's charts and music: title, artist,
// tempo text, music and cover file names, where the preview starts, and the levels. Read
// leniently: absent keys keep their defaults.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_record.h"
#include "platform/result.h"

namespace lx::usersongs {

inline constexpr const char* kSongFileName = "song.json";

struct SongFileLevel {
  std::string difficulty;    // "BASIC" ... "PARALLEL"; empty: the next free slot
  std::string chart;         // file in the folder: the game's .txt, or .bms/.bme/.bml/.osu
  std::string level;         // as shown ("7", "12+"); empty: taken from the chart
  int32_t level_value = 0;   // tenths, for sorting and the rating; 0: from `level`
  std::string designer;
  std::string label;         // the level's own name; empty: the difficulty's
};

struct SongFile {
  std::string title;
  std::string artist;
  std::string genre;
  std::string bpm;           // as shown ("150", "120-180")
  std::string music;         // file in the folder (OGG, FLAC, WAV or MP3)
  std::string cover;         // file in the folder, optional
  double preview_start = -1; // seconds into the music; negative: chosen for you
  std::vector<SongFileLevel> levels;
};

LX_JSON_RECORD(SongFileLevel, difficulty, chart, level, level_value, designer, label)
LX_JSON_RECORD(SongFile, title, artist, genre, bpm, music, cover, preview_start, levels)

// Fails (kInvalidArgument, with the reason) when the text is not a JSON object.
Result<SongFile> ReadSongFile(std::string_view text);
std::string WriteSongFile(const SongFile& song);

// "BASIC" -> 0 ... "PARALLEL" -> 6, case ignored; -1 for anything else.
int32_t DifficultyFromName(std::string_view name);
// "12" -> 120, "12.5" -> 125, "9+" -> 95, "?" -> 0: the tenths a level text stands for.
int32_t LevelValueFromText(std::string_view text);

}  // namespace lx::usersongs
