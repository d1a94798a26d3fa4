/*
 * Holds the server's maintenance state and version limits, turns them to and from JSON, and
 * fetches them through the data store. The two version comparisons follow different rules.
 * VersionValue takes two to four non-negative parts and counts a missing part as lower, and
 * GetUpdateState builds on it. CheckVersion looks at three parts only and accepts signed numbers.
 * Both split with SplitDots and read numbers with ParseInt.
 */
#include "online/server_info.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "online/data_sync_manager.h"
#include "platform/log.h"

namespace lx {

namespace {

// Keeps empty parts, so "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// callers depend on ParseInt to refuse those.
std::vector<std::string> SplitDots(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (true) {
    size_t j = s.find('.', i);
    out.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return out;
}

// Succeeds only when the whole text is one number that fits T: "5a" stops before the end and a
// value too large sets ec. from_chars takes no leading plus, so it is stepped over first and "+5"
// reads as 5.
template <class T>
bool ParseInt(const std::string& s, T* out) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  if (*b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, *out);
  return ec == std::errc() && p == e;
}

}  // namespace

std::string Lx_ServerState::GetExpectedEndTimeForServerMaintenance(
    const std::function<std::string(const std::string&)>& text) const {
  if (expectedEndTime < 0) return text("popup_server_maintenance_unknown_time");
  static const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
  // The field is in milliseconds and time_t in seconds: 90061000 becomes 90061.
  std::time_t t = static_cast<std::time_t>(expectedEndTime / 1000);
  // tm_year counts from 1900, so the limit tested below is 8099.
  std::tm local{};
  // A time the calendar cannot hold, or one past year 9999, is as good as unknown.
  if (!localtime_r(&t, &local) || local.tm_year > 9999 - 1900) return text("popup_server_maintenance_unknown_time");
  // Long date with short time: "Thursday, January 1, 1970 12:00 AM".
  const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  char buf[96];
  // Hours 0 and 12 both print as 12 and only AM or PM tells them apart: 00:05 is "12:05 AM", 13:05
  // is "1:05 PM".
  std::snprintf(buf, sizeof buf, "%s, %s %d, %d %d:%02d %s", kDays[local.tm_wday % 7], kMonths[local.tm_mon % 12],
                local.tm_mday, local.tm_year + 1900, hour12, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
  return buf;
}

Result<VersionValue> VersionValue::Parse(const std::string& text) {
  using R = Result<VersionValue>;
  auto parts = SplitDots(text);
  if (parts.size() < 2 || parts.size() > 4) return R::Fail(ErrorCode::kInvalidArgument, "\"" + text + "\" needs two to four parts");
  VersionValue v;
  for (const auto& p : parts) {
    int32_t n = 0;
    // ParseInt goes first because it refuses an empty part, which makes p[0] a real character. It
    // would accept "+5", so the plus is refused here. As n has 32 bits, a part above 2147483647
    // fails too.
    if (!ParseInt(p, &n) || n < 0 || p[0] == '+')
      return R::Fail(ErrorCode::kInvalidArgument, "\"" + text + "\" has a part that is not a non-negative number");
    v.parts.push_back(n);
  }
  return R::Ok(std::move(v));
}

// Compares part by part as numbers, so "1.10" ranks above "1.9". When one side runs out first it
// is the lower: "1.2" against "1.2.0" gives -1 at the third part. Parse allows at most four parts,
// hence the bound.
int VersionValue::Compare(const VersionValue& o) const {
  for (size_t i = 0; i < 4; ++i) {
    const bool a = i < parts.size(), b = i < o.parts.size();
    if (!a && !b) return 0;
    if (a != b) return a ? 1 : -1;
    if (parts[i] != o.parts[i]) return parts[i] < o.parts[i] ? -1 : 1;
  }
  return 0;
}

// Compares the running version with the two Android limits. A text that does not parse, including
// a limit left empty because the record lacked it, yields UpToDate, so a broken record does not
// force an update.
UpdateState Lx_VersionInfo::GetUpdateState(const std::string& currentVersion) const {
  // The first text that does not read is the one reported.
  std::optional<std::string> why;
  auto read = [&](const std::string& text) {
    auto v = VersionValue::Parse(text);
    if (!v.ok() && !why) why = v.message();
    return v;
  };
  const auto cur = read(currentVersion);
  const auto req = read(androidRequired);
  const auto rec = read(androidRecommended);
  // Past this block all three results hold a value, which the value() calls below need.
  if (why) {
    LogInfo("VersionInfo", "Invalid version format: " + *why);
    return UpdateState::UpToDate;
  }
  // Required is tested first, as a version below both limits must get the stronger answer: 1.0.0
  // with 1.1.0 required and 1.2.0 recommended is Required.
  if (cur.value().Compare(req.value()) < 0) return UpdateState::Required;
  if (cur.value().Compare(rec.value()) < 0) return UpdateState::Recommended;
  return UpdateState::UpToDate;
}

std::optional<int> VersionChecker::CheckVersion(const std::string& v1_str, const std::string& v2_str) {
  auto a = SplitDots(v1_str), b = SplitDots(v2_str);
  if (a.size() < 3 || b.size() < 3) {
    LogFailed("VersionChecker", "CheckVersion", "a version needs at least three parts");
    return std::nullopt;
  }
  for (int i = 0; i < 3; ++i) {
    int32_t x = 0, y = 0;
    if (!ParseInt(a[i], &x) || !ParseInt(b[i], &y)) {
      LogFailed("VersionChecker", "CheckVersion", "a version part is not an integer");
      return std::nullopt;
    }
    if (x < y) {
      LogInfo("VersionChecker", "Version string v1 is lower than v2.");
      return -1;
    }
    if (x > y) {
      LogInfo("VersionChecker", "Version string v1 is higher than v2.");
      return 1;
    }
  }
  LogInfo("VersionChecker", "Version string v1 and v2 are the same. (Ignored the 4th digit)");
  return 0;
}

std::optional<Lx_ServerInfo> Lx_ServerInfo::FromJson(const std::string& json) {
  // With exceptions turned off, bad text comes back as a discarded value, which the next line
  // tests.
  auto j = nlohmann::ordered_json::parse(json, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  Lx_ServerInfo info;
  auto str = [](const nlohmann::ordered_json& o, const char* k, std::string& out) {
    // The contains test must come first: operator[] on a const object is undefined for a missing
    // key.
    if (o.contains(k) && o[k].is_string()) out = o[k].get<std::string>();
  };
  if (j.contains("serverState") && j["serverState"].is_object()) {
    const auto& s = j["serverState"];
    if (s.contains("underMaintenance") && s["underMaintenance"].is_boolean())
      info.serverState.underMaintenance = s["underMaintenance"].get<bool>();
    // A value of another type, such as 1.5 or a string, is passed over and the time stays -1,
    // unknown.
    if (s.contains("expectedEndTime") && s["expectedEndTime"].is_number_integer())
      info.serverState.expectedEndTime = s["expectedEndTime"].get<int64_t>();
  }
  if (j.contains("versionInfo") && j["versionInfo"].is_object()) {
    const auto& v = j["versionInfo"];
    str(v, "androidRecommended", info.versionInfo.androidRecommended);
    str(v, "androidRequired", info.versionInfo.androidRequired);
    str(v, "iosRecommended", info.versionInfo.iosRecommended);
    str(v, "iosRequired", info.versionInfo.iosRequired);
  }
  return info;
}

// Uses the key names FromJson reads, so its output reads back to the same values; a key renamed in
// one must be renamed in the other.
nlohmann::ordered_json Lx_ServerInfo::ToJsonValue() const {
  return {{"serverState", {{"underMaintenance", serverState.underMaintenance}, {"expectedEndTime", serverState.expectedEndTime}}},
          {"versionInfo",
           {{"androidRecommended", versionInfo.androidRecommended},
            {"androidRequired", versionInfo.androidRequired},
            {"iosRecommended", versionInfo.iosRecommended},
            {"iosRequired", versionInfo.iosRequired}}}};
}

void Lx_ServerInfo::GetServerInfo(DataSyncManager& store, std::function<void(bool)> done) {
  if (!store.IsInitialized() && !store.InitializeCloudInstances()) {
    // Not ready yet: look again next frame; a store that is not there never gets ready.
    if (!store.HasBackend()) {
      done(false);
      return;
    }
    if (auto* q = store.Queue()) {
      // Each round posts the next with no limit on rounds while the backend exists. Both this
      // object and the store are held by plain pointer or reference, so they must outlive the
      // wait.
      q->Post([this, &store, done] { GetServerInfo(store, done); });
      return;
    }
    done(false);
    return;
  }
  store.GetServerInfo([this, done](cloud::Result<Lx_ServerInfo> r) {
    if (!r.ok()) {
      done(false);
      return;
    }
    // Copied only on success; after a failed read the earlier state and limits stay in place.
    serverState = r.value().serverState;
    versionInfo = r.value().versionInfo;
    done(true);
  });
}

}  // namespace lx
