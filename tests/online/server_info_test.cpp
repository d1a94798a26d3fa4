/*
 * Covers the update decision for a client version, the plain comparison of two versions, and the
 * parsing and display of server status. The version tests run tables of cases and print the inputs
 * on a mismatch. The last test switches the process time zone to get fixed date texts, then
 * restores it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

#include "online/server_info.h"

namespace lx {
namespace {

TEST(VersionGate, RequiredRecommendedAndUpToDate) {
  struct Case {
    const char* required;
    const char* recommended;
    const char* current;
    UpdateState expect;
  };
  // The required limit wins over the recommended one: 1.9.9 is below both and gives Required. Two
  // to four parts are accepted, while a current version with one or five parts counts as malformed
  // and gives UpToDate.
  for (const Case& k : {
           Case{"2.0.0", "2.0.0", "1.9.9", UpdateState::Required},
           Case{"2.0.0", "2.0.1", "2.0.0", UpdateState::Recommended},
           Case{"2.0.0", "2.0.1", "2.0.1", UpdateState::UpToDate},
           Case{"2.0", "2.0", "2.0.0", UpdateState::UpToDate},      // a missing part ranks lowest
           Case{"2.0.0", "2.0.0", "2.0", UpdateState::Required},
           Case{"1.10.0", "1.10.0", "1.9.0", UpdateState::Required},  // numbers, not text
           Case{"1.2.3.4", "1.2.3.4", "1.2.3", UpdateState::Required},
           Case{"", "2.0.0", "1.0.0", UpdateState::UpToDate},        // malformed limits let the game start
           Case{"abc", "2.0.0", "1.0.0", UpdateState::UpToDate},
           Case{"2.0.0", "x.1", "1.0.0", UpdateState::UpToDate},
           Case{"2.0.0", "2.0.0", "1", UpdateState::UpToDate},
           Case{"2.0.0", "2.0.0", "1.0.0.0.0", UpdateState::UpToDate},
           Case{"-1.0", "2.0.0", "1.0.0", UpdateState::UpToDate},
       }) {
    // Only the Android limits are filled in, so the expected states rest on those two fields.
    Lx_VersionInfo v;
    v.androidRequired = k.required;
    v.androidRecommended = k.recommended;
    EXPECT_EQ(v.GetUpdateState(k.current), k.expect) << k.required << " / " << k.recommended << " / " << k.current;
  }
}

TEST(VersionChecker, ComparesTheFirstThreePartsAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    // Holds -1, 0 or 1, or nothing when either side can't be compared: too few parts, a
    // non-number, or a number too large for a 32-bit int. Unlike the gate above, two parts are not
    // enough here, while a fourth is ignored, so 2.1.3 equals 2.1.3.9.
    std::optional<int> expect;
  };
  for (const Case& k : {Case{"2.1.3", "2.1.3.9", 0}, Case{"2.1.3", "2.2.0.0", -1}, Case{"10.0.0", "9.9.9", 1},
                        Case{"0.0.0.0", "1.2.0", -1}, Case{"2.0.0.0", "2.0.0", 0}, Case{"1.2", "1.2.0", std::nullopt},
                        Case{"1.a.0", "1.2.0", std::nullopt}, Case{"", "1.2.0", std::nullopt},
                        Case{"99999999999.0.0", "1.0.0", std::nullopt}}) {
    EXPECT_EQ(VersionChecker::CheckVersion(k.a, k.b), k.expect) << k.a << " vs " << k.b;
  }
}

TEST(ServerInfo, ReadsFieldsByNameAndShowsTheMaintenanceEnd) {
  // The unknown key x must be ignored, and the absent fields must keep their defaults.
  auto info = Lx_ServerInfo::FromJson(R"({"serverState":{"underMaintenance":true},"versionInfo":{"iosRequired":"3.0.0"},"x":1})");
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->serverState.underMaintenance);
  EXPECT_EQ(info->serverState.expectedEndTime, -1);
  EXPECT_EQ(info->versionInfo.iosRequired, "3.0.0");
  // Valid JSON is not enough: the top level must be an object, so an array is refused like broken
  // text.
  EXPECT_FALSE(Lx_ServerInfo::FromJson("[1,2]"));
  EXPECT_FALSE(Lx_ServerInfo::FromJson("not json"));
  auto round = Lx_ServerInfo::FromJson(info->ToJsonValue().dump());
  ASSERT_TRUE(round);
  EXPECT_EQ(round->versionInfo.iosRequired, "3.0.0");

  // Echoes the key with a prefix, which proves that the message came through the lookup.
  auto text = [](const std::string& key) { return "text:" + key; };
  Lx_ServerState s;
  s.expectedEndTime = -1;
  EXPECT_EQ(s.GetExpectedEndTimeForServerMaintenance(text), "text:popup_server_maintenance_unknown_time");
  // Other negative values count as unknown too, not just the default -1.
  s.expectedEndTime = -5;
  EXPECT_EQ(s.GetExpectedEndTimeForServerMaintenance(text), "text:popup_server_maintenance_unknown_time");
  const char* old_tz = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv. Afterwards old_tz only tells
  // whether the variable was set.
  std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // Zero is a real time, the epoch, and must not be taken for unknown.
  s.expectedEndTime = 0;
  EXPECT_EQ(s.GetExpectedEndTimeForServerMaintenance(text), "Thursday, January 1, 1970 12:00 AM");
  s.expectedEndTime = 1700000000000;  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(s.GetExpectedEndTimeForServerMaintenance(text), "Tuesday, November 14, 2023 10:13 PM");
  // End times no calendar date can show read as unknown, never as a wrapped year.
  for (int64_t far : {int64_t{253402300800000}, std::numeric_limits<int64_t>::max()}) {
    // The first value is the start of year 10000 in UTC, one second after the last time that is
    // still shown.
    s.expectedEndTime = far;
    EXPECT_EQ(s.GetExpectedEndTimeForServerMaintenance(text), "text:popup_server_maintenance_unknown_time") << far;
  }
  s.expectedEndTime = 253402300799000;  // the last second of year 9999
  EXPECT_EQ(s.GetExpectedEndTimeForServerMaintenance(text), "Friday, December 31, 9999 11:59 PM");
  // POSIX offsets count westward, so -9 means nine hours ahead of UTC and the epoch shows as 9:00
  // AM.
  setenv("TZ", "KST-9", 1);  // POSIX form: no zone database needed
  tzset();
  s.expectedEndTime = 0;
  EXPECT_EQ(s.GetExpectedEndTimeForServerMaintenance(text), "Thursday, January 1, 1970 9:00 AM");
  // An unset variable is removed again, as an empty one is not the same. The checks made since the
  // switch don't abort on failure, so this line is still reached.
  if (old_tz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace lx
