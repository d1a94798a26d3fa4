#pragma once
// Records of plays of players' own songs, kept in a file of their own beside the player's
// records: the same level records and merge rules as built-in songs, never uploaded, and a
// rating of their own from the songs' level values (shown as the player-songs rating).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "playerdata/user_record_dt.h"
#include "usersongs/user_songs.h"

namespace lx::usersongs {

// "U" followed by twelve lower-case hex digits.
bool IsUserSongKey(std::string_view key);

class UserSongRecords {
 public:
  static constexpr int32_t kVersion = 1;

  // Folds one play into the level's record; false for keys the store does not take.
  bool AddPlay(const std::string& song_key, int32_t dif, const LevelRecord& updater);
  const LevelRecord* Find(const std::string& song_key, int32_t dif) const;
  const GamePlayRecord& records() const { return records_; }

  // The rating rule of built-in songs over the records of songs in `library`, with each
  // level's own value as its constant.
  int32_t Rating(const Library& library) const;

  std::string ToJson() const;
  // Fails (kInvalidArgument, with the reason) for a text that is not a records file.
  static Result<UserSongRecords> FromJson(std::string_view text);

  // The file in the data folder. A missing file is an empty store; a damaged one is kept
  // aside and an empty store returned.
  static std::filesystem::path FilePath(const std::filesystem::path& data_dir);
  static UserSongRecords Load(const std::filesystem::path& data_dir);
  bool Save(const std::filesystem::path& data_dir) const;

 private:
  GamePlayRecord records_;
};

}  // namespace lx::usersongs
