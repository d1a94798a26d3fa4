/*
 * Holds play records for players' own songs, rates them, and moves them to and from one JSON file.
 * AddPlay folds plays into records_, which Find, Rating and ToJson read. Load and Save go through
 * FromJson and ToJson; AddPlay changes memory only, so its plays reach the disk when the caller
 * runs Save.
 */
#include "usersongs/user_song_records.h"

#include "platform/fs.h"
#include "platform/json_record.h"
#include "platform/log.h"
#include "playerdata/catalogue_view.h"
#include "playerdata/keys.h"

namespace lx::usersongs {

namespace {
constexpr const char* kTag = "UserSongRecords";
}

bool IsUserSongKey(std::string_view key) { return player::IsPlayerSongKey(key); }

bool UserSongRecords::AddPlay(const std::string& song_key, int32_t dif, const LevelRecord& updater) {
  if (!IsUserSongKey(song_key) || dif < 0 || dif > 6) return false;
  // Indexing makes the song and level entries on a first play, so the key and slot are checked
  // before it; a refused play leaves no empty record behind.
  SongRecord& song = records_.songs[song_key];
  LevelRecord& rec = song.levels[player::DiffStr(dif)];
  GamePlayRecordManager::MergeLevel(rec, updater);
  return true;
}

const LevelRecord* UserSongRecords::Find(const std::string& song_key, int32_t dif) const {
  const SongRecord* s = records_.songs.find(song_key);
  return s ? s->levels.find(player::DiffStr(dif)) : nullptr;
}

int32_t UserSongRecords::Rating(const Library& library) const {
  // The same computation as the built-in rating: the songs stand in a catalogue of their
  // own, by position, with their level values as constants.
  PlayerCatalogue cat;
  // Records are re-keyed from the song's key to its index, the number cs.num also carries, so the
  // rating can pair them up. Records whose song is not in the library are not copied and add
  // nothing.
  GamePlayRecord by_position;
  for (size_t i = 0; i < library.songs.size(); ++i) {
    const UserSong& s = library.songs[i];
    PlayerCatalogueSong cs;
    cs.num = static_cast<int32_t>(i);
    // One entry for each slot 0 to 6, since l.dif is used as an index below.
    cs.levels.resize(7);
    for (const auto& l : s.levels) cs.levels[static_cast<size_t>(l.dif)] = {true, l.level_value, l.note_count};
    cat.songs.push_back(std::move(cs));
    if (const SongRecord* r = records_.songs.find(s.key)) by_position.songs[player::FourDigitKey(static_cast<int64_t>(i))] = *r;
  }
  return by_position.GetRatingValue(cat);
}

std::string UserSongRecords::ToJson() const {
  json::Json j = json::Json::object();
  j["version"] = kVersion;
  j["gamePlayRecord"] = records_.ToJsonValue();
  return json::DumpJson(j);
}

Result<UserSongRecords> UserSongRecords::FromJson(std::string_view text) {
  auto j = json::ParseJson(text);
  if (!j || !j->is_object()) return Result<UserSongRecords>::Fail(ErrorCode::kInvalidArgument, "not a JSON object");
  UserSongRecords out;
  // A JSON object without this member gives an empty store, not a failure.
  auto it = j->find("gamePlayRecord");
  if (it == j->end()) return Result<UserSongRecords>::Ok(std::move(out));
  auto rec = GamePlayRecord::FromJsonValue(*it);
  if (!rec.ok()) return rec.Forward<UserSongRecords>();
  // Keys of another form would never match a song; they are left out.
  for (const auto& [key, song] : rec.value().songs)
    if (IsUserSongKey(key)) out.records_.songs[key] = song;
  return Result<UserSongRecords>::Ok(std::move(out));
}

std::filesystem::path UserSongRecords::FilePath(const std::filesystem::path& data_dir) {
  return data_dir / "usersongs" / "records.json";
}

UserSongRecords UserSongRecords::Load(const std::filesystem::path& data_dir) {
  const auto path = FilePath(data_dir);
  if (!fs::Exists(path)) return {};
  const auto text = fs::ReadText(path);
  auto rec = text ? FromJson(*text) : Result<UserSongRecords>::Fail(ErrorCode::kStorageFault, "unreadable");
  if (!rec.ok()) {
    LogFailed(kTag, "Load", rec.message());
    // Save writes to this same path, so the damaged file is put aside first; otherwise the next
    // save would replace it.
    fs::KeepAside(path);
    return {};
  }
  return rec.take();
}

bool UserSongRecords::Save(const std::filesystem::path& data_dir) const {
  if (!fs::WriteTextAtomic(FilePath(data_dir), ToJson())) {
    LogFailed(kTag, "Save", "the file could not be written");
    return false;
  }
  return true;
}

}  // namespace lx::usersongs
