/*
 * Drives an AnalyticsManager against the embedded backend and checks what it sends by reading the
 * stored analytics rows back through the admin view. The manager is built on a device's analytics
 * and auth services, so signing in or out on that device changes the reported properties without a
 * call to the manager itself. Nothing is recorded until InitializeAsync has run, and the queue is
 * pumped after initialisation and after sign-in changes, before the rows are read. A separate
 * table test covers the static choice of login provider, which needs no backend.
 */
#include "online/analytics_manager.h"
#include "online_fixture.h"

namespace lx::testing {
namespace {

class AnalyticsTest : public OnlineTest {
 protected:
  // Later rows overwrite earlier ones of the same name, so the map ends with the newest value of
  // each property. Values are stored as JSON text, hence the parse.
  std::map<std::string, std::string> LastProperties() {
    std::map<std::string, std::string> out;
    for (const auto& r : h.admin().AnalyticsRows())
      if (r.kind == "user_property") out[r.name] = cloud::Json::parse(r.value).get<std::string>();
    return out;
  }
  std::string LastUserId() {
    // The marker tells an id that was never sent from one that was cleared, which is stored as an
    // empty string.
    std::string id = "(none)";
    for (const auto& r : h.admin().AnalyticsRows())
      if (r.kind == "user_id") id = cloud::Json::parse(r.value).get<std::string>();
    return id;
  }
};

TEST_F(AnalyticsTest, NothingIsSentBeforeInitialisation) {
  auto& d = NewDevice("dev-a");
  AnalyticsManager m({&d.backend->Analytics(), &d.backend->Auth(), "1.2.0", "Linux", "English", [] { return 42; }});
  m.LogSongSelectScreenOpened();
  m.LogPlayStarted("0001", "BASIC", 1, 2.5);
  m.SetPlayerId("000000000007");
  EXPECT_TRUE(h.admin().AnalyticsRows().empty());
  // With no analytics service, InitializeAsync must leave the manager uninitialised rather than
  // fail.
  AnalyticsManager none({nullptr, &d.backend->Auth(), "1.2.0", "Linux", "English", {}});
  none.InitializeAsync();
  EXPECT_FALSE(none.IsInitialized());
}

TEST_F(AnalyticsTest, PropertiesFollowTheSignInState) {
  auto& d = NewDevice("dev-a");
  AnalyticsManager m({&d.backend->Analytics(), &d.backend->Auth(), "1.2.0", "Linux", "English", [] { return 42; }});
  m.InitializeAsync();
  Pump();
  // Indexing this copy with a missing name yields an empty string, so an unsent property shows up
  // as a mismatch below.
  auto p = LastProperties();
  EXPECT_EQ(p["app_version"], "1.2.0");
  EXPECT_EQ(p["platform"], "Linux");
  EXPECT_EQ(p["locale"], "English");
  EXPECT_EQ(p["login_state"], "guest");
  EXPECT_EQ(p["login_type"], "none");

  const std::string uid = Guest(d);
  Pump();
  p = LastProperties();
  EXPECT_EQ(p["login_state"], "logged_in");
  EXPECT_EQ(p["login_type"], "anonymous");
  EXPECT_EQ(LastUserId(), uid);
  m.SetPlayerId("000000000007");
  EXPECT_EQ(LastProperties()["player_id"], "000000000007");

  d.auth->Logout();
  Pump();
  // Signing out resets the login type and sends an empty user id, but the player id set earlier
  // stays.
  p = LastProperties();
  EXPECT_EQ(p["login_type"], "none");
  EXPECT_EQ(p["player_id"], "000000000007");
  EXPECT_EQ(LastUserId(), "");

  SignUpEmail(d, "an@example.com", "secret-1");
  Pump();
  EXPECT_EQ(LastProperties()["login_type"], cloud::kServiceProviderId);  // the service lists its own entry first

  m.LogSongSelectScreenOpened();
  m.LogPlayResult("0001", "ADVANCED", 990000, 12, "FullCombo", 400, 390, 10, 0, 0, 123.5, true);
  auto rows = h.admin().AnalyticsRows();
  // The two events just logged must be the last rows; the size check guards the index two from the
  // end.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[rows.size() - 2].name, "song_select_opened");
  // 42 comes from the clock function given to the constructor, so the time is exact.
  EXPECT_EQ(cloud::Json::parse(rows[rows.size() - 2].value), cloud::Json({{"opened_at_unix", 42}}));
  auto last = cloud::Json::parse(rows.back().value);
  std::vector<std::string> keys;
  for (auto it = last.begin(); it != last.end(); ++it) keys.push_back(it.key());
  // The comparison includes order: the keys must come out as the event lists them, not sorted.
  EXPECT_EQ(keys, (std::vector<std::string>{"song_id", "difficulty", "score", "precision", "clear_state", "max_combo",
                                            "perfect_count", "great_count", "good_count", "miss_count",
                                            "play_duration_sec", "is_new_record"}));
  // The flag passed as true is sent as the number 1.
  EXPECT_EQ(last["is_new_record"], 1);
  EXPECT_EQ(last["play_duration_sec"], 123.5);
}

// The first non-empty id as the service lists them: its own entry is not skipped.
TEST(AnalyticsLoginProvider, FirstNonEmptyProviderAsListed) {
  struct Case {
    bool guest;
    std::vector<std::string> ids;
    std::string expect;
  };
  // The guest flag wins even when ids are listed; an empty id is passed over, and a list with
  // nothing usable gives "unknown".
  const Case cases[] = {
      {true, {cloud::kServiceProviderId, cloud::kEmailProviderId}, "anonymous"},
      {false, {cloud::kServiceProviderId, cloud::kGameServiceProviderId}, cloud::kServiceProviderId},
      {false, {"", cloud::kGameServiceProviderId}, cloud::kGameServiceProviderId},
      {false, {"", ""}, "unknown"},
      {false, {}, "unknown"},
  };
  for (const auto& k : cases) {
    cloud::UserInfo u;
    u.is_anonymous = k.guest;
    u.provider_ids = k.ids;
    EXPECT_EQ(AnalyticsManager::LoginProvider(u), k.expect) << ::testing::PrintToString(k.ids);
  }
}

}  // namespace
}  // namespace lx::testing
