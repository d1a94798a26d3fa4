/*
 * Decides from a path, a uid and JSON values whether a client call may go ahead, keeping no state
 * between calls. A realtime read is judged twice, by CanReadTree on the path and by CanSeeTree on
 * the value found. A realtime write is judged by CheckTreeWrite, while CheckPlayerId covers the
 * player ID that write leaves behind. CheckDocument joins permission and content, choosing the
 * content rules by the path's first key. Document fields are matched against fixed lists, so a new
 * field is refused until it is added here.
 */
#include "platform/cloud/common/access_rules.h"

#include <algorithm>
#include <cmath>

namespace lx::cloud {

namespace {

bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts whole numbers in any JSON number form: 3 and 3.0 pass, 3.5 does not. The unsigned test
// must come first because is_number_integer is also true for unsigned values, and one above
// INT64_MAX would turn negative when read as int64_t.
bool IsInt(const Json& v, int64_t lo, int64_t hi) {
  if (v.is_number_unsigned()) {
    const uint64_t x = v.get<uint64_t>();
    // Negative bounds must not be cast to unsigned: a lo of -1 would become the largest uint64_t
    // and refuse everything. So a negative hi fails at once and a lo of zero or less needs no
    // comparison.
    return hi >= 0 && x <= static_cast<uint64_t>(hi) && (lo <= 0 || x >= static_cast<uint64_t>(lo));
  }
  if (v.is_number_integer()) {
    const int64_t x = v.get<int64_t>();
    return x >= lo && x <= hi;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    return std::isfinite(d) && std::trunc(d) == d && d >= static_cast<double>(lo) && d <= static_cast<double>(hi);
  }
  return false;
}

bool IsNumberIn(const Json& v, double lo, double hi) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  return std::isfinite(d) && d >= lo && d <= hi;
}

// The limit counts bytes, so a name in multi-byte UTF-8 reaches it with fewer characters.
bool IsShortString(const Json& v, size_t max_bytes) { return v.is_string() && v.get_ref<const std::string&>().size() <= max_bytes; }

// Each field is optional and an empty map passes; what is refused is an unknown name or a value
// outside its range.
Verdict CheckLevelRecord(const Json& r) {
  if (!r.is_object()) return Verdict::Refuse("a level record must be a map");
  for (auto it = r.begin(); it != r.end(); ++it) {
    const std::string& k = it.key();
    const Json& v = it.value();
    bool good = false;
    if (k == "best_score") good = IsNumberIn(v, 0.0, kMaxScore);
    else if (k == "ex_score_max_minus") good = IsInt(v, -1, kMaxPrecision);
    else if (k == "clear_count" || k == "trial_count") good = IsInt(v, 0, INT32_MAX);
    else if (k == "clear_lamp") good = IsInt(v, 0, 5);
    else return Verdict::Refuse("unknown field " + k + " in a level record");
    if (!good) return Verdict::Refuse("field " + k + " of a level record is out of range");
  }
  return Verdict::Allow();
}

// Walks songs, song key, levels, level name, level record, as in {"songs": {"0012": {"levels":
// {"BASIC": {"clear_count": 3}}}}}. The caller must have checked that doc is a map, since it.key()
// throws on other JSON types. Missing fields and empty maps pass.
Verdict CheckRecordDocument(const Json& doc) {
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (it.key() == "lastsaved_unix") {
      if (!IsInt(it.value(), 0, INT64_MAX)) return Verdict::Refuse("lastsaved_unix must be a time");
      continue;
    }
    if (it.key() != "songs") return Verdict::Refuse("unknown field " + it.key() + " in a record document");
    if (!it.value().is_object()) return Verdict::Refuse("songs must be a map");
    for (auto s = it.value().begin(); s != it.value().end(); ++s) {
      if (!AccessRules::IsSongKey(s.key())) return Verdict::Refuse("not a song key: " + s.key());
      const Json& song = s.value();
      if (!song.is_object()) return Verdict::Refuse("a song record must be a map");
      for (auto f = song.begin(); f != song.end(); ++f) {
        if (f.key() != "levels" || !f.value().is_object()) return Verdict::Refuse("a song record holds a levels map");
        for (auto l = f.value().begin(); l != f.value().end(); ++l) {
          if (!AccessRules::IsLevelName(l.key())) return Verdict::Refuse("not a level name: " + l.key());
          // The first bad level record ends the walk, and its reason becomes the verdict for the
          // whole document.
          if (Verdict v = CheckLevelRecord(l.value()); !v.ok()) return v;
        }
      }
    }
  }
  return Verdict::Allow();
}

// Accepts an empty string or exactly 64 lower-case hex digits; upper-case digits are refused, so
// one hash has one spelling.
bool IsReplayHash(const Json& v) {
  if (!v.is_string()) return false;
  const auto& h = v.get_ref<const std::string&>();
  return h.empty() || (h.size() == 64 && std::all_of(h.begin(), h.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                       }));
}

// The order of checks matters: e is const, and operator[] on a const map must not be used for a
// missing key. Unknown names are refused first, then presence is established, and only then are
// the values read.
Verdict CheckLeaderboardEntry(const Json& e, const WriterFacts& w) {
  static const char* const kFields[] = {"userId",    "username",    "score",         "precision",
                                        "updatedAt", "clientVer",   "profile_icon",  "profile_title1",
                                        "profile_title2", "profile_nameplate"};
  // Added later, so optional (entries written before them stay valid), and only together.
  static const char* const kReplayFields[] = {"replayHash", "replayVersion"};
  // Takes the array by reference so that its length stays known and one lambda serves both field
  // lists. Comparing a std::string with a char pointer compares the text.
  auto known = [](const auto& fields, const std::string& k) {
    return std::find_if(std::begin(fields), std::end(fields), [&](const char* f) { return k == f; }) != std::end(fields);
  };
  for (auto it = e.begin(); it != e.end(); ++it)
    if (!known(kFields, it.key()) && !known(kReplayFields, it.key()))
      return Verdict::Refuse("unknown field " + it.key() + " in a leaderboard entry");
  // True when exactly one of the two is present; an entry with neither goes on to the remaining
  // checks.
  if (e.contains("replayHash") != e.contains("replayVersion"))
    return Verdict::Refuse("a leaderboard entry's replay hash and version come together");
  if (e.contains("replayHash")) {
    if (!IsReplayHash(e["replayHash"])) return Verdict::Refuse("replayHash must be a content hash or empty");
    if (!IsInt(e["replayVersion"], 0, 1000)) return Verdict::Refuse("replayVersion must be a format version");
  }
  // Every field is required: a merge into a stranger's half-written entry cannot slip by.
  for (const char* f : kFields)
    if (!e.contains(f)) return Verdict::Refuse(std::string("a leaderboard entry needs ") + f);
  if (!e["userId"].is_string() || e["userId"].get<std::string>() != w.uid)
    return Verdict::Refuse("a leaderboard entry names its writer");
  // The name must equal the stored profile name byte for byte. A writer without a profile name can
  // therefore only send an empty username.
  if (!IsShortString(e["username"], kMaxNameBytes) || e["username"].get<std::string>() != w.username)
    return Verdict::Refuse("a leaderboard entry carries the writer's profile name");
  if (!IsNumberIn(e["score"], 0.0, kMaxScore)) return Verdict::Refuse("score out of range");
  if (!IsInt(e["precision"], 0, kMaxPrecision)) return Verdict::Refuse("precision out of range");
  if (!IsInt(e["updatedAt"], 0, INT64_MAX)) return Verdict::Refuse("updatedAt must be the server time");
  if (!IsShortString(e["clientVer"], 64)) return Verdict::Refuse("clientVer must be a short text");
  for (const char* f : {"profile_icon", "profile_title1", "profile_title2", "profile_nameplate"})
    if (!IsInt(e[f], 0, 9999)) return Verdict::Refuse(std::string(f) + " must be an item number");
  return Verdict::Allow();
}

}  // namespace

bool AccessRules::IsPlayerIdKey(const std::string& key) { return key.size() >= 12 && key.size() <= 18 && AllDigits(key); }

bool AccessRules::IsSongKey(const std::string& key) { return key.size() == 4 && AllDigits(key); }

bool AccessRules::IsLevelName(const std::string& name) {
  static const char* const kNames[] = {"BASIC", "NORMAL", "ADVANCED", "ABYSS", "MIRAGE", "BOUNDLESS", "PARALLEL"};
  return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
}

// In "Song0012-ADVANCED" characters 0 to 3 are the word, 4 to 7 the song key, 8 the dash, and the
// level name starts at 9. The length test comes first so that name[8] and substr(9) stay inside
// the string.
bool AccessRules::IsLeaderboardName(const std::string& name) {
  if (name.size() < 10 || name.compare(0, 4, "Song") != 0 || name[8] != '-') return false;
  return IsSongKey(name.substr(4, 4)) && IsLevelName(name.substr(9));
}

Keys AccessRules::PlayerIdPath(const std::string& uid) { return {"Lx_Users", uid, "MainData", "profile", "playerID"}; }
Keys AccessRules::ProfileNamePath(const std::string& uid) { return {"Lx_Users", uid, "MainData", "profile", "username"}; }

// Of the trees named here, ServerInfo is the one open without sign-in. The others need at least
// two keys, so no client can read "Lx_Users" or "AccountCodes" as a whole and list other accounts.
bool AccessRules::CanReadTree(const Keys& p, const std::string& uid) {
  if (!p.empty() && p[0] == "ServerInfo") return true;
  if (uid.empty() || p.size() < 2) return false;
  if (p[0] == "Lx_Users" || p[0] == "Users_lumavex") return p[1] == uid;
  // Claims are read by the transaction that makes one (CanSeeTree hides others').
  if (p[0] == "AccountCodes") return p.size() == 2;
  return false;
}

// An absent value counts as visible, which lets a client learn that a player ID is still free. An
// ID that holds another uid is hidden.
bool AccessRules::CanSeeTree(const Keys& p, const std::string& uid, const std::optional<Json>& value) {
  if (p.size() == 2 && p[0] == "AccountCodes")
    return !value || (value->is_string() && value->get_ref<const std::string&>() == uid);
  return true;
}

// Below the writer's own Lx_Users node the content is not examined here; the player ID in it is
// the business of CheckPlayerId. Only the AccountCodes branch looks at the old and new values.
Verdict AccessRules::CheckTreeWrite(const Keys& p, const std::optional<Json>& old_value,
                                    const std::optional<Json>& new_value, const WriterFacts& w) {
  if (w.uid.empty()) return Verdict::Refuse("permission denied: nobody is signed in");
  if (p.size() >= 2 && p[0] == "Lx_Users") {
    if (p[1] != w.uid) return Verdict::Refuse("permission denied: " + JoinPath(p));
    return Verdict::Allow();
  }
  if (p.size() == 2 && p[0] == "AccountCodes") {
    if (!IsPlayerIdKey(p[1])) return Verdict::Refuse("not a player ID: " + p[1]);
    // Create only, and only naming oneself.
    if (old_value || !new_value || !new_value->is_string() || new_value->get_ref<const std::string&>() != w.uid)
      return Verdict::Refuse("permission denied: " + JoinPath(p));
    return Verdict::Allow();
  }
  // Everything else ends here, including ServerInfo and Users_lumavex, which CanReadTree lets
  // clients read but which they cannot write.
  return Verdict::Refuse("permission denied: " + JoinPath(p));
}

// Both directions count. A write to Lx_Users/u/MainData replaces the ID along with its parent, and
// one below playerID would turn the text into a map. A write to profile/username shares just part
// of the path and does not count.
bool AccessRules::TouchesPlayerId(const Keys& p, const std::string& uid) {
  const Keys id = PlayerIdPath(uid);
  return IsPrefix(p, id) || IsPrefix(id, p);
}

// A profile without an ID passes, so removing it is allowed. The comparison is on text, which is
// why an ID stored as a JSON number is refused before the search.
Verdict AccessRules::CheckPlayerId(const std::optional<Json>& id, const WriterFacts& w) {
  if (!id) return Verdict::Allow();
  if (!id->is_string()) return Verdict::Refuse("the profile's player ID must be text");
  const auto& s = id->get_ref<const std::string&>();
  if (std::find(w.claimed_ids.begin(), w.claimed_ids.end(), s) == w.claimed_ids.end())
    return Verdict::Refuse("the profile's player ID is not one this account claimed");
  return Verdict::Allow();
}

// Reading follows the write rule, so through this check a client reaches its own record document
// and its own leaderboard entries, not those of others.
bool AccessRules::CanReadDoc(const Keys& p, const std::string& uid) { return CanWriteDoc(p, uid); }

// The path length must match exactly: users/uid, or leaderboards/Song0012-ADVANCED/entries/uid.
// Collections and anything deeper are refused.
bool AccessRules::CanWriteDoc(const Keys& p, const std::string& uid) {
  if (uid.empty()) return false;
  if (p.size() == 2 && p[0] == "users") return p[1] == uid;
  if (p.size() == 4 && p[0] == "leaderboards" && p[2] == "entries") return IsLeaderboardName(p[1]) && p[3] == uid;
  return false;
}

// A deletion needs permission but no content check. The map test must precede both content
// checkers, which iterate by key. CanWriteDoc admits just two roots, so whatever is not "users"
// here is a leaderboard entry.
Verdict AccessRules::CheckDocument(const Keys& p, const std::optional<Json>& doc, const WriterFacts& w) {
  if (!CanWriteDoc(p, w.uid)) return Verdict::Refuse("permission denied: " + JoinPath(p));
  if (!doc) return Verdict::Allow();
  if (!doc->is_object()) return Verdict::Refuse("document data must be a map");
  if (p[0] == "users") return CheckRecordDocument(*doc);
  return CheckLeaderboardEntry(*doc, w);
}

}  // namespace lx::cloud
