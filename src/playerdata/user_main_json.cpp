// JSON form of the main data: keys are the field names in declaration order,
// null parts written as null; reading leaves absent keys at their defaults.
#include <exception>

#include "platform/log.h"
#include "playerdata/json_read.h"
#include "playerdata/user_main_dt.h"

namespace lx {

using namespace player;

namespace {

// Turns an empty optional into null and passes a present one through f, so the key stays in the
// output even when the part is missing. ReadOpt is the reverse.
template <typename T, typename F>
Json OptJson(const std::optional<T>& v, F&& f) {
  return v ? f(*v) : Json(nullptr);
}

Json StrJson(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// Json is the ordered variant, so the order of these assignments is the order of keys in the text.
// ReadOnUses finds the same fields through OnUseFieldName, so the names must agree for a value to
// survive a round trip.
Json OnUsesJson(const Lx_UserOnUses& u) {
  Json j = Json::object();
  j["Illustration"] = u.Illustration;
  j["ProfileIcon"] = u.ProfileIcon;
  j["Nameplate"] = u.Nameplate;
  j["UserTitle1"] = u.UserTitle1;
  j["UserTitle2"] = u.UserTitle2;
  j["LaneGear"] = u.LaneGear;
  j["Background"] = u.Background;
  j["NoteSkin"] = u.NoteSkin;
  j["ComboSkin"] = u.ComboSkin;
  j["AccSkin"] = u.AccSkin;
  return j;
}

Json ProfileJson(const Profile& p) {
  Json j = Json::object();
  j["username"] = StrJson(p.username);
  j["playerID"] = StrJson(p.playerID);
  j["itemOnUse"] = OptJson(p.itemOnUse, OnUsesJson);
  return j;
}

// Levels are written as an array, whose positions are the level indexes, so no entry may be left
// out. ReadLevelList accepts this form as well as the keyed one.
Json SongUnlockJson(const SongContentUnlockState& s) {
  Json j = Json::object();
  j["is_unlocked"] = s.is_unlocked;
  j["loved"] = s.loved;
  Json lv = Json::array();
  for (const auto& l : s.levels) lv.push_back(l.ConvertToDic());
  j["levels"] = std::move(lv);
  return j;
}

Json UnlockStateJson(const ContentUnlockState& u) {
  Json songs = Json::object();
  // Songs keep the order of the map, which after a catalogue merge is the catalogue's order.
  for (const auto& [k, v] : u.songs) songs[k] = SongUnlockJson(v);
  Json j = Json::object();
  j["songs"] = std::move(songs);
  return j;
}

Json ItemMapJson(const UserItemMap& m) {
  Json j = Json::object();
  for (const auto& [k, v] : m) j[k] = v.ConvertToDic();
  return j;
}

// Writes one key per category, with null for a category that has no map and an empty object for
// one whose map is empty. ReadItems restores that difference.
Json ItemsJson(const Lx_UserItemsDt& items) {
  Json j = Json::object();
  for (int i = 0; i < kItemCategoryCount; ++i) {
    auto c = static_cast<ItemCategory>(i);
    j[std::string(CategoryName(c))] = OptJson(items.Of(c), ItemMapJson);
  }
  return j;
}

Json RewardJson(const Rewards& r) {
  Json j = Json::object();
  j["rewardtype"] = r.rewardtype;
  j["rewardvalue"] = r.rewardvalue;
  return j;
}

Json PostboxJson(const Postbox& p) {
  Json j = Json::object();
  j["key"] = StrJson(p.key);
  // Null rewards and an empty list stay distinct: the first is written as null, the second as an
  // empty array.
  j["rewards"] = OptJson(p.rewards, [](const std::vector<Rewards>& rs) {
    Json a = Json::array();
    for (const auto& r : rs) a.push_back(RewardJson(r));
    return a;
  });
  j["due"] = p.due;
  j["MessageKR"] = StrJson(p.MessageKR);
  j["MessageEN"] = StrJson(p.MessageEN);
  j["MessageJP"] = StrJson(p.MessageJP);
  return j;
}

Json LegacyRecordJson(const Legacy_GamePlayRecord& r) {
  Json j = Json::object();
  // Two optionals are nested here, so songs may be null as a whole, and a song that is present may
  // still have null levels.
  j["songs"] = OptJson(r.songs, [](const OrderedMap<Legacy_SongRecord>& songs) {
    Json s = Json::object();
    for (const auto& [k, song] : songs) {
      Json sj = Json::object();
      sj["levels"] = OptJson(song.levels, LevelRecordMapJson<Legacy_LevelRecord>);
      s[k] = std::move(sj);
    }
    return s;
  });
  return j;
}

// ---- reading ----

template <typename T, typename F>
void ReadOpt(const Json& obj, const char* key, std::optional<T>& out, F&& read) {
  const Json* v = Member(obj, key);
  // An absent key leaves out untouched, while an explicit null clears it. The results differ only
  // if out already held a value.
  if (!v) return;
  if (v->is_null()) {
    out.reset();
    return;
  }
  out = read(*v);
}

Lx_UserOnUses ReadOnUses(const Json& j) {
  ExpectObject(j, "itemOnUse");
  Lx_UserOnUses u;
  for (int i = 0; i < kItemCategoryCount; ++i) {
    auto c = static_cast<ItemCategory>(i);
    // The temporary string supplies a terminated name and lives until the call ends. Field returns
    // a reference, so the value lands directly in u, and an absent key keeps the 0 it started
    // with.
    ReadInt(j, std::string(OnUseFieldName(c)).c_str(), u.Field(c));
  }
  return u;
}

Profile ReadProfile(const Json& j) {
  ExpectObject(j, "profile");
  Profile p;
  ReadString(j, "username", p.username);
  ReadString(j, "playerID", p.playerID);
  // A null or absent itemOnUse stays null rather than becoming a set of zeros.
  ReadOpt(j, "itemOnUse", p.itemOnUse, ReadOnUses);
  return p;
}

// The cloud hands level lists back as arrays or as objects keyed "0".."6",
// sparse or with nulls; a gap takes the initial flag of its position.
std::vector<LevelContentUnlockState> ReadLevelList(const Json& v) {
  std::vector<LevelContentUnlockState> out;
  // Each slot is a pointer to the entry at that index, or null for a gap, so the loop can keep
  // positions intact.
  auto slots = ReadIndexedList(v, kLevelCount);
  for (size_t i = 0; i < slots.size(); ++i) {
    // Starts from the initial flag, so a level object without is_unlocked also falls back to it.
    // If slot 1 is a gap, level 1 comes out open; if slot 4 is, level 4 comes out closed.
    LevelContentUnlockState l{InitialLevelUnlocked(static_cast<int>(i))};
    if (slots[i]) {
      ExpectObject(*slots[i], "a level");
      ReadBool(*slots[i], "is_unlocked", l.is_unlocked);
    }
    out.push_back(l);
  }
  return out;
}

SongContentUnlockState ReadSongUnlock(const Json& j) {
  ExpectObject(j, "a song");
  SongContentUnlockState s;
  ReadBool(j, "is_unlocked", s.is_unlocked);
  ReadBool(j, "loved", s.loved);
  // Missing or null levels leave the list empty instead of filling in the initial one.
  // UnlockLevels copes with that by extending a short list when it needs to.
  if (const Json* lv = Member(j, "levels"); lv && !lv->is_null()) s.levels = ReadLevelList(*lv);
  return s;
}

ContentUnlockState ReadUnlockState(const Json& j) {
  ExpectObject(j, "unlockState");
  ContentUnlockState u;
  // The inner map is not optional, so a null songs value reads as an empty map and is written back
  // as an empty object.
  if (const Json* songs = Member(j, "songs"); songs && !songs->is_null())
    ReadKeyedMap(*songs, u.songs, ReadSongUnlock);
  return u;
}

Lx_UserItem ReadItem(const Json& j) {
  ExpectObject(j, "an item");
  Lx_UserItem it;
  ReadInt(j, "open_time", it.open_time);
  ReadBool(j, "loved", it.loved);
  return it;
}

UserItemMap ReadItemMap(const Json& j) {
  UserItemMap m;
  ReadKeyedMap(j, m, ReadItem);
  return m;
}

Lx_UserItemsDt ReadItems(const Json& j) {
  ExpectObject(j, "items");
  Lx_UserItemsDt items;
  for (int i = 0; i < kItemCategoryCount; ++i) {
    auto c = static_cast<ItemCategory>(i);
    // Uses the same CategoryName keys as ItemsJson; both loops must cover the same range or a
    // category would be lost between writing and reading.
    ReadOpt(j, std::string(CategoryName(c)).c_str(), items.Of(c), ReadItemMap);
  }
  return items;
}

Wallet ReadWallet(const Json& j) {
  ExpectObject(j, "wallet");
  // Starts at zero, so a wallet stored without one of these keys reads that balance as 0.
  Wallet w;
  ReadInt(j, "core", w.core);
  ReadInt(j, "disc", w.disc);
  ReadInt(j, "trialticket", w.trialticket);
  ReadInt(j, "adpoint", w.adpoint);
  ReadInt(j, "core_ev", w.core_ev);
  return w;
}

Rewards ReadReward(const Json& j) {
  ExpectObject(j, "a reward");
  Rewards r;
  ReadInt(j, "rewardtype", r.rewardtype);
  ReadInt(j, "rewardvalue", r.rewardvalue);
  return r;
}

Postbox ReadPostbox(const Json& j) {
  ExpectObject(j, "a postbox entry");
  Postbox p;
  ReadString(j, "key", p.key);
  ReadOpt(j, "rewards", p.rewards, [](const Json& a) {
    std::vector<Rewards> rs;
    // Null entries are dropped and the rest close up, unlike in ReadLevelList, because the
    // position of a reward carries no meaning here. 4096 is the limit handed to the list reader.
    for (const Json* e : ReadIndexedList(a, 4096)) {
      if (e) rs.push_back(ReadReward(*e));
    }
    return rs;
  });
  ReadInt(j, "due", p.due);
  ReadString(j, "MessageKR", p.MessageKR);
  ReadString(j, "MessageEN", p.MessageEN);
  ReadString(j, "MessageJP", p.MessageJP);
  return p;
}

Legacy_GamePlayRecord ReadLegacyRecord(const Json& j) {
  ExpectObject(j, "legacyRecord");
  Legacy_GamePlayRecord r;
  // Mirrors LegacyRecordJson level by level, so null songs or null levels come back as null and
  // not as empty maps.
  ReadOpt(j, "songs", r.songs, [](const Json& s) {
    OrderedMap<Legacy_SongRecord> songs;
    ReadKeyedMap(s, songs, [](const Json& sj) {
      ExpectObject(sj, "a song record");
      Legacy_SongRecord song;
      ReadOpt(sj, "levels", song.levels, ReadLevelRecordMap<Legacy_LevelRecord>);
      return song;
    });
    return songs;
  });
  return r;
}

}  // namespace

// Values are copied as they stand, with no catalogue merge and no new timestamp, so callers stamp
// the record first if the output should carry one.
Json Lx_UserMainDt::ToJsonValue() const {
  Json j = Json::object();
  j["profile"] = OptJson(profile, ProfileJson);
  j["unlockState"] = OptJson(unlockState, UnlockStateJson);
  j["items"] = OptJson(items, ItemsJson);
  j["rating"] = rating;
  j["recentTimestamp"] = recentTimestamp;
  j["recentDevice"] = StrJson(recentDevice);
  j["appVersion"] = StrJson(appVersion);
  j["legacyRecord"] = OptJson(legacyRecord, LegacyRecordJson);
  j["wallet"] = OptJson(wallet, [](const Wallet& w) { return w.Dic(); });
  j["postbox"] = OptJson(postbox, [](const OrderedMap<Postbox>& m) {
    Json pj = Json::object();
    for (const auto& [k, v] : m) pj[k] = PostboxJson(v);
    return pj;
  });
  // Unlike the other optional parts, this key is left out when null. ReadJson leaves an absent key
  // null, so the record still compares equal after a round trip.
  if (rewardedPlays) {
    Json rp = Json::object();
    for (const auto& [k, v] : *rewardedPlays) rp[k] = v;
    j["rewardedPlays"] = std::move(rp);
  }
  return j;
}

std::string Lx_UserMainDt::ToJson() const { return lx::json::DumpJson(ToJsonValue()); }

// Starts from a default record and fills in what the text holds, so a missing part stays null and
// a missing number stays zero. Without the merge, songs and items the catalogue does not list are
// kept.
Result<Lx_UserMainDt> Lx_UserMainDt::ReadJson(std::string_view text) {
  return ReadDocument(text, [](const Json& j) {
    ExpectObject(j, "the main data");
    Lx_UserMainDt d;
    ReadOpt(j, "profile", d.profile, ReadProfile);
    ReadOpt(j, "unlockState", d.unlockState, ReadUnlockState);
    ReadOpt(j, "items", d.items, ReadItems);
    ReadInt(j, "rating", d.rating);
    ReadInt(j, "recentTimestamp", d.recentTimestamp);
    ReadString(j, "recentDevice", d.recentDevice);
    ReadString(j, "appVersion", d.appVersion);
    ReadOpt(j, "legacyRecord", d.legacyRecord, ReadLegacyRecord);
    ReadOpt(j, "wallet", d.wallet, ReadWallet);
    ReadOpt(j, "postbox", d.postbox, [](const Json& p) {
      ExpectObject(p, "postbox");
      OrderedMap<Postbox> m;
      ReadKeyedMap(p, m, ReadPostbox);
      return m;
    });
    ReadOpt(j, "rewardedPlays", d.rewardedPlays, [](const Json& p) {
      ExpectObject(p, "rewardedPlays");
      OrderedMap<int64_t> m;
      // Values are the grant times in milliseconds, so they need the full 64 bits.
      ReadKeyedMap(p, m, [](const Json& v) { return ToInt64(v, "a rewarded play"); });
      return m;
    });
    return d;
  });
}

Result<Lx_UserMainDt> Lx_UserMainDt::FromJson(std::string_view json) {
  return FromJson(json, *PlayerCatalogue::Current());
}

// Returns the failed result before the merge, since there is no record to update. On success the
// merge edits the record inside the result, so songs and items outside the given catalogue are
// gone from what the caller receives.
Result<Lx_UserMainDt> Lx_UserMainDt::FromJson(std::string_view json, const PlayerCatalogue& catalogue) {
  auto d = ReadJson(json);
  if (!d.ok()) {
    LogFailed("Lx_UserMainDt", "DeserializeObject", d.message());
    return d;
  }
  LogInfo("Lx_UserMainDt", "DeserializeObject done");
  d.value().UpdateNewContentsForUserMainData(catalogue);
  return d;
}

}  // namespace lx
