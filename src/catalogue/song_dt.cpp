/*
 * Loads the song catalogue from JSON, validates it and looks up songs, levels and rating
 * constants. GetSongData reads the text and calls Parse, which builds each song through ReadSong
 * and each level through ReadLevel, all adding to one shared issue list. A single problem anywhere
 * keeps the old Songs in place. Validation ties a song's num to its position in the list, and
 * GetLevelConstant depends on that when it uses the number as an index.
 */
#include "catalogue/song_dt.h"

#include <charconv>

#include "platform/asset_path.h"
#include "catalogue/const.h"
#include "catalogue/json_fields.h"
#include "platform/log.h"

namespace lx {

using detail::FieldReader;
using detail::Json;

int32_t ParseCatalogueNumber(std::string_view text) {
  if (text.empty()) return -1;
  // The digit check comes first because from_chars would accept a leading minus sign. Leading
  // zeros are fine: \"007\" gives 7.
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
  }
  int32_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Digits alone can still overflow: \"2147483648\" is one above the int32 maximum, so from_chars
  // reports an error and the result is -1.
  if (ec != std::errc() || p != text.data() + text.size()) return -1;
  return v;
}

bool IsWellFormedNoteGraph(std::string_view graph) {
  // Two equal rows and one separator make an odd length, and the shortest possible graph has three
  // characters.
  if (graph.size() < 3 || graph.size() % 2 == 0) return false;
  // For \"012-345\" the size is 7 and half is 3, so index 3 must not be a digit and every other
  // index must be one.
  size_t half = graph.size() / 2;
  for (size_t i = 0; i < graph.size(); ++i) {
    bool digit = graph[i] >= '0' && graph[i] <= '9';
    if (i == half ? digit : !digit) return false;
  }
  return true;
}

std::string SongContent::PathImage() const { return "CoverImage/" + dir_str + "/cover"; }

int32_t SongContent::Num() const { return ParseCatalogueNumber(num); }

// Gives a pointer into Level, or null when out of range. It stops being valid once the Level
// vector is changed or destroyed.
const LevelContent* SongContent::LevelAt(int dif) const {
  if (dif < 0 || dif >= static_cast<int>(Level.size())) return nullptr;
  return &Level[static_cast<size_t>(dif)];
}

bool SongContent::LevelValid(int dif) const {
  const LevelContent* lv = LevelAt(dif);
  return lv != nullptr && lv->valid;
}

const SongContent* Lx_SongDt::SongAt(int index) const {
  if (index < 0 || index >= static_cast<int>(Songs.size())) return nullptr;
  return &Songs[static_cast<size_t>(index)];
}

namespace {

// Optional names may be empty, as the alt_ members of a level are; dir_str is required because
// PathImage builds a folder path from it.
void CheckNamePart(const std::string& where, const char* member, const std::string& value,
                   bool may_be_empty, TableIssues& issues) {
  if (value.empty() && may_be_empty) return;
  if (!IsSafeNamePart(value)) {
    issues.Add(where + ": " + member + " \"" + value +
               "\" is not a plain file or folder name");
  }
}

LevelContent ReadLevel(const Json& j, const std::string& where, TableIssues& issues) {
  LevelContent lv;
  if (!j.is_object()) {
    issues.Add(where + ": not an object");
    return lv;
  }
  FieldReader r(j, where, issues);
  r.Bool("valid", lv.valid);
  r.Str("diff_label", lv.diff_label);
  r.Str("pattern_designer", lv.pattern_designer);
  r.Str("s_level", lv.s_level);
  r.Int("p_level", lv.p_level);
  r.Str("alt_music_title", lv.alt_music_title);
  r.Str("alt_music_title_in_abc", lv.alt_music_title_in_abc);
  r.Str("alt_music_title_append", lv.alt_music_title_append);
  r.Str("alt_artist", lv.alt_artist);
  r.Str("alt_bpm", lv.alt_bpm);
  r.Str("alt_genre", lv.alt_genre);
  r.Str("alt_cover_designer", lv.alt_cover_designer);
  r.Str("alt_music_file", lv.alt_music_file);
  r.Str("alt_music_p_file", lv.alt_music_p_file);
  r.Str("alt_cover", lv.alt_cover);
  r.Int("note_count", lv.note_count);
  r.Str("note_graph", lv.note_graph);

  CheckNamePart(where, "alt_music_file", lv.alt_music_file, true, issues);
  CheckNamePart(where, "alt_music_p_file", lv.alt_music_p_file, true, issues);
  CheckNamePart(where, "alt_cover", lv.alt_cover, true, issues);
  // These checks apply only to levels marked valid, so an unused slot may leave its note data
  // blank without failing the whole table.
  if (lv.valid) {
    if (lv.p_level < 0) issues.Add(where + ": p_level " + std::to_string(lv.p_level) + " is negative");
    if (lv.note_count <= 0) {
      issues.Add(where + ": a valid level needs a note_count above 0");
    }
    if (!IsWellFormedNoteGraph(lv.note_graph)) {
      issues.Add(where + ": note_graph \"" + lv.note_graph +
                 "\" is not two digit rows of equal length with one separator");
    }
  }
  return lv;
}

// Builds one song and reports every problem it finds. It returns a song even for a malformed
// entry, so the entries after it keep their positions.
SongContent ReadSong(const Json& j, size_t pos, const std::string& file, TableIssues& issues) {
  SongContent s;
  std::string where = file + ": Songs[" + std::to_string(pos) + "]";
  if (!j.is_object()) {
    issues.Add(where + ": not an object");
    return s;
  }
  FieldReader r(j, where, issues);
  r.Str("num", s.num);
  r.Str("dir_str", s.dir_str);
  where += " (" + (s.dir_str.empty() ? std::string("num \"") + s.num + "\"" : s.dir_str) + ")";
  // The folder name is known only after the two reads above, so a second reader is made with the
  // longer prefix. Without a dir_str the prefix shows the num instead.
  FieldReader rw(j, where, issues);
  rw.Str("music_title", s.music_title);
  rw.Str("music_title_in_abc", s.music_title_in_abc);
  rw.Str("music_title_append", s.music_title_append);
  rw.StrList("tag", s.tag);
  rw.Int("collection_index", s.collection_index);
  rw.Int("unlock_type", s.unlock_type);
  rw.Int("unlock_type_append", s.unlock_type_append);
  rw.Str("artist", s.artist);
  rw.Str("bpm", s.bpm);
  rw.Str("genre", s.genre);
  rw.Str("cover_designer", s.cover_designer);
  rw.Str("alters", s.alters);

  // This makes num usable as an index into Songs. The entry at position 12 must parse to 12; text
  // that does not parse gives -1 and can never match.
  if (s.Num() != static_cast<int32_t>(pos)) {
    issues.Add(where + ": num \"" + s.num + "\" does not equal its position " +
               std::to_string(pos));
  }
  CheckNamePart(where, "dir_str", s.dir_str, false, issues);
  // Only values above the last known type are reported. Negative ones pass because IsRemovedType
  // uses them to mark removed songs.
  if (s.unlock_type > static_cast<int32_t>(SongUnlockType::UnlockWithCoreIndiviudal)) {
    issues.Add(where + ": unlock_type " + std::to_string(s.unlock_type) + " is unknown");
  }
  if (s.collection_index < 0) {
    issues.Add(where + ": collection_index " + std::to_string(s.collection_index) +
               " is negative");
  }

  const Json* levels = rw.Get("Level");
  if (levels == nullptr || !levels->is_array()) {
    issues.Add(where + ": member \"Level\" is missing or not a list");
    return s;
  }
  for (size_t i = 0; i < levels->size(); ++i) {
    s.Level.push_back(ReadLevel((*levels)[i], where + ": Level[" + std::to_string(i) + " " +
                                                  Const::DiffStr(static_cast<int>(i)) + "]",
                                issues));
  }
  // The count is checked after reading, so problems inside surplus levels are reported as well.
  if (s.Level.size() < static_cast<size_t>(kMinLevels) ||
      s.Level.size() > static_cast<size_t>(kMaxLevels)) {
    issues.Add(where + ": has " + std::to_string(s.Level.size()) +
               " levels; a song has 5 to 7");
  }
  return s;
}

}  // namespace

std::vector<SongContent> Lx_SongDt::Parse(const std::string& text, const std::string& file,
                                          TableIssues& issues) {
  std::vector<SongContent> songs;
  Json doc;
  const Json* arr = detail::ParseTableArray(text, file, "Songs", doc, issues);
  if (arr == nullptr) return songs;
  songs.reserve(arr->size());
  for (size_t i = 0; i < arr->size(); ++i) songs.push_back(ReadSong((*arr)[i], i, file, issues));
  return songs;
}

TableIssues Lx_SongDt::GetSongData(const AssetRootList& roots) {
  TableIssues issues;
  auto text = roots.ReadText(kResource);
  if (!text) {
    issues.Add(std::string(kResource) + ": not found in the asset roots");
  } else {
    auto songs = Parse(*text, kResource, issues);
    // Reached with an empty issue list only, so one bad level is enough to keep the entire
    // previous catalogue.
    if (issues.ok()) Songs = std::move(songs);
  }
  if (issues.ok()) {
    LogCompleted("Lx_SongDt", "GetSongData");
  } else {
    LogFailed("Lx_SongDt", "GetSongData", issues.errors.front());
  }
  return issues;
}

float Lx_SongDt::GetLevelConstant(std::string_view songKey, std::string_view levelKey) const {
  int dif = Const::DiffIndex(levelKey);
  // Only the five regular levels count towards the rating.
  if (dif < 0 || dif > static_cast<int>(Difficulty::MIRAGE)) return 0.0f;
  // A key that does not parse becomes -1, for which SongAt returns null, so bad and unknown keys
  // both end in 0.
  const SongContent* song = SongAt(ParseCatalogueNumber(songKey));
  if (song == nullptr) return 0.0f;
  const LevelContent* lv = song->LevelAt(dif);
  if (lv == nullptr || !lv->valid) return 0.0f;
  // The value stays in tenths: a p_level of 125 is returned as 125.0, not 12.5.
  return static_cast<float>(lv->p_level);
}

}  // namespace lx
