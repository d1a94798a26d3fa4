/*
 * Reads a player record in the legacy JSON layout and converts it to the current main data.
 * ConvertLegacyJson runs the two steps in order: the text is parsed into structs full of
 * optionals, then these are joined with the catalogue to build the profile, unlocks, items, wallet
 * and legacy play record. Songs are matched by list position, so position i must mean the same
 * song in the legacy list and in the catalogue. Helpers throw on bad or missing parts, and each
 * step turns a throw into a logged failure without a result.
 */
#include "playerdata/legacy_player_data.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "platform/log.h"
#include "playerdata/json_read.h"
#include "playerdata/player_env.h"

namespace lx {

using namespace player;

namespace {

// Generous bounds: the cloud may hand lists back as objects with numeric keys,
// and a stray huge key must not turn into a huge allocation.
constexpr size_t kMaxSongs = 100000;
constexpr size_t kMaxItems = 100000;
// ReadIndexedList ignores list positions from this bound up.
constexpr size_t kMaxLevels = 16;

// An absent key and null both give nullopt, which is distinct from an empty list. Gaps are kept as
// empty slots because the position is the identity of a song, level or item: an object with keys
// "0" and "2" gives three slots, the middle one empty.
template <typename T, typename F>
std::optional<std::vector<std::optional<T>>> ReadList(const Json& obj, const char* key, size_t max_len, F&& read) {
  const Json* v = Member(obj, key);
  if (!v || v->is_null()) return std::nullopt;
  std::vector<std::optional<T>> out;
  for (const Json* e : ReadIndexedList(*v, max_len)) {
    if (e) out.push_back(read(*e));
    else out.push_back(std::nullopt);
  }
  return out;
}

Legacy_ItemStatus ReadItemStatus(const Json& j) {
  // Needed before the field reads: ReadField returns quietly on a non-object, which would pass off
  // a wrong value as a default status.
  ExpectObject(j, "an item status");
  Legacy_ItemStatus s;
  ReadBool(j, "loved", s.loved);
  ReadInt(j, "time", s.time);
  return s;
}

Legacy_LevelStats ReadLevelStats(const Json& j) {
  ExpectObject(j, "level stats");
  Legacy_LevelStats l;
  ReadInt(j, "clearlamp", l.clearlamp);
  ReadInt(j, "clearlamp_hard", l.clearlamp_hard);
  ReadInt(j, "count", l.count);
  ReadBool(j, "is_open", l.is_open);
  ReadBool(j, "is_purchased", l.is_purchased);
  ReadInt(j, "playcount", l.playcount);
  ReadDouble(j, "score", l.score);
  ReadDouble(j, "score_hard", l.score_hard);
  return l;
}

Legacy_SongData ReadSongData(const Json& j) {
  ExpectObject(j, "song data");
  Legacy_SongData s;
  ReadString(j, "id", s.id);
  ReadBool(j, "is_hidden", s.is_hidden);
  s.levels = ReadList<Legacy_LevelStats>(j, "levels", kMaxLevels, ReadLevelStats);
  return s;
}

// Null stands for a missing level list, an index past its end and an empty slot alike. The pointer
// refers into s and is valid only as long as s is unchanged.
const Legacy_LevelStats* LevelAt(const Legacy_SongData& s, size_t j) {
  if (!s.levels || j >= s.levels->size() || !(*s.levels)[j]) return nullptr;
  return &*(*s.levels)[j];
}

struct ConvertError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// For levels the unlock decision cannot do without. The throw ends the whole conversion, and the
// text with song and level reaches the caller through ConvertLegacyPlayerData.
const Legacy_LevelStats& RequireLevel(const Legacy_SongData& s, size_t j, size_t song) {
  const Legacy_LevelStats* l = LevelAt(s, j);
  if (!l) throw ConvertError("song " + std::to_string(song) + " has no level " + std::to_string(j));
  return *l;
}

// The order of the checks matters. Free songs need no level data, and disc songs look at level 1
// alone. A hidden song is then locked before its levels are required, except for the two
// core-bought types, which ignore is_hidden. Whatever is left depends on level 0 being open or
// purchased.
bool LegacySongUnlocked(const Legacy_SongData& s, int32_t u, size_t i) {
  if (u == kUnlockFree) return true;
  if (u == kUnlockWithDisc) return RequireLevel(s, 1, i).is_open;
  if (u != kUnlockMusicPackCore && u != kUnlockWithCoreIndividual && s.is_hidden) return false;
  const Legacy_LevelStats& l0 = RequireLevel(s, 0, i);
  return l0.is_open || l0.is_purchased;
}

SongContentUnlockState ConvertSong(const Legacy_SongData& s, int32_t u, size_t i) {
  if (!s.levels) throw ConvertError("song " + std::to_string(i) + " has no level list");
  SongContentUnlockState out;
  out.is_unlocked = LegacySongUnlocked(s, u, i);
  out.loved = false;
  out.levels = InitialLevelList();
  for (int lv = 0; lv < kLevelCount; ++lv) {
    // PARALLEL is level 6 now but sat at legacy position 4. Levels 4 and 5 give -1 and keep the
    // state from InitialLevelList.
    int j = lv <= 3 ? lv : (lv == 6 ? 4 : -1);  // MIRAGE and BOUNDLESS had no legacy level
    if (j < 0) continue;
    const Legacy_LevelStats* l = LevelAt(s, static_cast<size_t>(j));
    if (!l) continue;
    // A purchase opens a level only for the two core-bought types; the remaining types go by
    // is_open alone.
    bool flag = u == kUnlockFree ? true
                : (u == kUnlockMusicPackCore || u == kUnlockWithCoreIndividual) ? (l->is_open || l->is_purchased)
                                                                                 : l->is_open;
    // Combined with the initial state, so a level that starts open stays open when the legacy flag
    // is false.
    out.levels[static_cast<size_t>(lv)].is_unlocked = out.levels[static_cast<size_t>(lv)].is_unlocked || flag;
  }
  return out;
}

void OpenLegacyItems(UserItemMap& map, const std::vector<std::optional<Legacy_ItemStatus>>& list, size_t from,
                     size_t to) {
  // Both ends are inclusive, and a shorter list ends the loop early. The list position becomes the
  // key, so position 14 is stored as "0014". Empty slots and entries with a negative time are not
  // added.
  for (size_t n = from; n <= to && n < list.size(); ++n) {
    if (!list[n] || list[n]->time < 0) continue;
    map.set(FourDigitKey(static_cast<int64_t>(n)), Lx_UserItem{list[n]->time, list[n]->loved});
  }
}

}  // namespace

std::optional<LegacyPlayerData> LegacyPlayerData::FromJson(std::string_view text) {
  // ReadDocument catches what the parser and the readers throw, so a single value of the wrong
  // kind rejects the whole record.
  auto read = ReadDocument(text, [](const Json& j) {
    ExpectObject(j, "the legacy record");
    LegacyPlayerData d;
    ReadString(j, "AccountCode", d.AccountCode);
    // Absent or null items still let the read succeed; ConvertLegacyPlayerData is the step that
    // refuses a record without them. The same goes for uses and wallet below.
    if (const Json* items = Member(j, "items"); items && !items->is_null()) {
      ExpectObject(*items, "items");
      Legacy_ItemData it;
      it.backgrounds = ReadList<Legacy_ItemStatus>(*items, "backgrounds", kMaxItems, ReadItemStatus);
      it.nameplates = ReadList<Legacy_ItemStatus>(*items, "nameplates", kMaxItems, ReadItemStatus);
      it.noteskins = ReadList<Legacy_ItemStatus>(*items, "noteskins", kMaxItems, ReadItemStatus);
      it.usertitles = ReadList<Legacy_ItemStatus>(*items, "usertitles", kMaxItems, ReadItemStatus);
      d.items = std::move(it);
    }
    d.songs = ReadList<Legacy_SongData>(j, "songs", kMaxSongs, ReadSongData);
    ReadString(j, "username", d.username);
    if (const Json* u = Member(j, "uses"); u && !u->is_null()) {
      ExpectObject(*u, "uses");
      Legacy_UseData uses;
      ReadInt(*u, "background", uses.background);
      ReadInt(*u, "nameplate", uses.nameplate);
      ReadInt(*u, "noteskin", uses.noteskin);
      ReadInt(*u, "usertitle", uses.usertitle);
      d.uses = uses;
    }
    ReadString(j, "version", d.version);
    if (const Json* w = Member(j, "wallet"); w && !w->is_null()) {
      ExpectObject(*w, "wallet");
      Legacy_WalletData wallet;
      ReadInt(*w, "adpoint", wallet.adpoint);
      ReadInt(*w, "core", wallet.core);
      ReadInt(*w, "core_ev", wallet.core_ev);
      ReadInt(*w, "disc", wallet.disc);
      ReadInt(*w, "trialticket", wallet.trialticket);
      d.wallet = wallet;
    }
    ReadInt(j, "story_pts", d.story_pts);
    return d;
  });
  if (!read.ok()) {
    LogFailed("LegacyPlayerData", "DeserializeObject", read.message());
    return std::nullopt;
  }
  LogInfo("LegacyPlayerData", "DeserializeObject done");
  return read.take();
}

Legacy_GamePlayRecord ConvertLegacyGamePlayRecord(const LegacyPlayerData& legacyData, const PlayerCatalogue& SongData) {
  static const char* kNames[5] = {"BASIC", "NORMAL", "ADVANCED", "ABYSS", "PARALLEL"};
  Legacy_GamePlayRecord out;
  // Set before the early return, so a record without songs yields an empty map instead of no map.
  out.songs = OrderedMap<Legacy_SongRecord>{};
  if (!legacyData.songs) return out;
  for (size_t i = 0; i < legacyData.songs->size(); ++i) {
    const auto& song = (*legacyData.songs)[i];
    if (!song || !song->levels) continue;
    Legacy_SongRecord rec;
    rec.levels = OrderedMap<Legacy_LevelRecord>{};
    for (size_t j = 0; j < song->levels->size(); ++j) {
      const auto& l = (*song->levels)[j];
      if (!l) continue;
      // A level with no count and no score adds nothing, and a song left with no levels is not
      // stored at all.
      if (!(l->count > 0 || l->score > 0 || l->score_hard > 0)) continue;
      size_t jc = j == 4 ? 6 : j;  // the legacy PARALLEL is level 6 now
      // The catalogue must know the level, since its note count is needed below.
      if (i >= SongData.songs.size() || jc >= SongData.songs[i].levels.size()) continue;
      std::string name = j < 5 ? kNames[j] : "???";

      Legacy_LevelRecord r;
      int32_t lamp = std::max(l->clearlamp, l->clearlamp_hard);
      // The better of the two lamps is translated: clearlamp 1 with clearlamp_hard 2 gives 2,
      // stored as kClearFullCombo. Values outside 1..3 become 0, the code for not played.
      r.clear_lamp = lamp == 1 ? kClearNormal : lamp == 2 ? kClearFullCombo : lamp == 3 ? kClearPerfect : 0;
      if (l->score_hard <= 0) {
        // -1 stands for no hard score, because 0 would mean that no points were lost.
        r.ex_score_max_minus = -1;
      } else {
        // The score out of 1000000 is turned back into points at three per note, and the shortfall
        // is stored. With 500 notes n is 1500; a hard score of 990000 gives e = 1485 and a
        // shortfall of 15.
        double n = 3.0 * SongData.songs[i].levels[jc].note_count;
        double e = std::nearbyint(l->score_hard * n / 1000000.0);
        // Clamped while still a double, because converting an out-of-range double to int32_t is
        // undefined.
        double diff = std::clamp(n - e, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                 static_cast<double>(std::numeric_limits<int32_t>::max()));
        r.ex_score_max_minus = static_cast<int32_t>(diff);
      }
      // A score beyond the float range would be stored as infinity, which the record
      // form cannot hold.
      r.best_score = static_cast<float>(
          std::min(std::max(l->score, l->score_hard), static_cast<double>(std::numeric_limits<float>::max())));
      r.clear_count = l->playcount;
      r.trial_count = l->count;
      rec.levels->set(name, r);
    }
    if (!rec.levels->empty()) out.songs->set(FourDigitKey(static_cast<int64_t>(i)), std::move(rec));
  }
  return out;
}

// Builds the new data section by section in a local value. A throw discards it, so the caller gets
// either the complete data or nullopt, with the reason in error when that pointer is given.
std::optional<Lx_UserMainDt> ConvertLegacyPlayerData(const LegacyPlayerData& legacy, const PlayerCatalogue& catalogue,
                                                     std::string* error) {
  try {
    // These checks come first because the code below dereferences the same optionals untested.
    // Legacy backgrounds and noteskins are not required, as nothing here reads them.
    if (!legacy.items || !legacy.items->usertitles || !legacy.items->nameplates)
      throw ConvertError("the item lists are missing");
    if (!legacy.uses) throw ConvertError("the items in use are missing");
    if (!legacy.wallet) throw ConvertError("the wallet is missing");

    Lx_UserMainDt d;
    Profile p;
    p.username = legacy.username;
    p.playerID = legacy.AccountCode;
    Lx_UserOnUses uses;
    // Of the legacy items in use only the nameplate carries over; the icon, first title and
    // background get fixed numbers.
    uses.Nameplate = legacy.uses->nameplate;
    uses.ProfileIcon = 6;
    uses.UserTitle1 = 1;
    uses.Background = 1;
    p.itemOnUse = uses;
    d.profile = std::move(p);

    ContentUnlockState unlock;
    for (size_t i = 0; i < catalogue.songs.size(); ++i) {
      const PlayerCatalogueSong& cs = catalogue.songs[i];
      // Without a parsed number there is no key to store the song under.
      if (cs.num < 0) continue;
      std::string key = FourDigitKey(cs.num);
      const Legacy_SongData* ls =
          legacy.songs && i < legacy.songs->size() && (*legacy.songs)[i] ? &*(*legacy.songs)[i] : nullptr;
      if (ls) {
        // A listed song that lacks its level list, or a level its unlock type requires, fails the
        // whole conversion here. A song missing from the legacy list is merely left out unless it
        // is free.
        SongContentUnlockState s = ConvertSong(*ls, cs.unlock_type, i);
        if (s.is_unlocked) unlock.songs.set(key, std::move(s));
      } else if (cs.unlock_type == kUnlockFree) {
        unlock.songs.set(key, SongContentUnlockState::Initial(true));
      }
    }
    d.unlockState = std::move(unlock);

    Lx_UserItemsDt items = Lx_UserItemsDt::FromCatalogue(catalogue, nullptr);
    // These references point into items, so they must not be used once items is moved into d.
    // FromCatalogue has to have filled all three maps, as they are dereferenced unchecked.
    UserItemMap& titles1 = *items.UserTitles1;
    UserItemMap& titles2 = *items.UserTitles2;
    UserItemMap& plates = *items.Nameplates;
    OpenLegacyItems(titles2, *legacy.items->usertitles, 14, 15);
    OpenLegacyItems(plates, *legacy.items->nameplates, 1, 27);
    const Lx_UserItem story{0, false};
    // The thresholds add up: 1500 points give "0029" and "0028" plus both titles below, while 149
    // points give the titles alone.
    if (legacy.story_pts > 4999) plates.set("0030", story);
    if (legacy.story_pts > 1499) plates.set("0029", story);
    if (legacy.story_pts > 149) plates.set("0028", story);
    if (legacy.story_pts >= 1) {
      titles1.set("0015", story);
      titles2.set("0016", story);
    }
    d.items = std::move(items);

    d.rating = 0;
    d.recentTimestamp = 0;
    d.recentDevice = PlayerEnv::Instance().device_id;
    d.appVersion = "2.0.0.0";
    d.legacyRecord = ConvertLegacyGamePlayRecord(legacy, catalogue);
    Wallet w;
    w.core = legacy.wallet->core;
    w.disc = legacy.wallet->disc;
    w.trialticket = legacy.wallet->trialticket;
    w.adpoint = legacy.wallet->adpoint;
    w.core_ev = legacy.wallet->core_ev;
    d.wallet = w;
    d.postbox = OrderedMap<Postbox>{};
    return d;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    LogFailed("LegacyPlayerData", "Convert", e.what());
    return std::nullopt;
  }
}

LegacyConversion ConvertLegacyJson(std::string_view json, const PlayerCatalogue& catalogue) {
  LegacyConversion out;
  auto legacy = LegacyPlayerData::FromJson(json);
  if (!legacy) {
    // Status is not assigned on this path and keeps its default. The caller gets this fixed text,
    // while the detailed reason goes to the log in FromJson.
    out.Error = "the legacy record does not read";
    return out;
  }
  out.Data = ConvertLegacyPlayerData(*legacy, catalogue, &out.Error);
  out.Status = out.Data ? LegacyCheckResult::Success : LegacyCheckResult::Error;
  return out;
}

}  // namespace lx
