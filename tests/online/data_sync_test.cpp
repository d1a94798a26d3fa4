// The data store client against the embedded backend: loads, saves, partial
// writes, records, the leaderboard, player IDs, the one-device rule, and what
// injected failures leave behind.
#include <fstream>
#include <limits>
#include <set>

#include <sqlite3.h>

#include "online_fixture.h"
#include "online/device_recovery.h"
#include "playerdata/local_user_dt_system.h"

namespace lx::testing {
namespace {

using cloud::local::FaultKind;
using cloud::local::FaultRule;

class DataSyncTest : public OnlineTest {
 protected:
  bool WriteChange(Device& d, MainDataChange change) {
    std::optional<bool> ok;
    d.sync->WriteMainDataChange(d.auth->GetUserID(), std::move(change), [&](bool s) { ok = s; });
    PumpUntil([&] { return ok.has_value(); });
    return ok.value_or(false);
  }
  // A purchase: spends cores and unlocks a song, built from the data at the head of the queue.
  static MainDataChange Buy(int32_t song, int32_t cores) {
    return {[=](const Lx_UserMainDt& cur) { return PartialUserMainDtBuilder::UnlockSongs(cur, {song}, -cores, 0); },
            [=](Lx_UserMainDt& cur) { cur.UnlockSongs({song}, -cores, 0); }};
  }
  static MainDataChange Grant(int32_t cores) {
    return {[=](const Lx_UserMainDt& cur) { return PartialUserMainDtBuilder::UnlockSongs(cur, {}, cores, 0); },
            [=](Lx_UserMainDt& cur) { cur.UnlockSongs({}, cores, 0); }};
  }
  // A device that is signed in with a saved main record holding `cores`.
  std::string Ready(Device& d, int32_t cores) {
    const std::string uid = Guest(d);
    EXPECT_EQ(LoadMain(d), LoadOutcome::NotFound);
    d.sync->userMainData.EnsureWallet().core = cores;
    d.sync->SaveLocalData();
    EXPECT_TRUE(SaveMain(d));
    return uid;
  }
  int32_t CloudCore(const std::string& uid) {
    auto v = CloudMain(uid);
    return v.ok() ? v.value()["wallet"]["core"].get<int32_t>() : -1;
  }
  int32_t LocalFileCore() { return LocalUserDtSystem::LoadLocalUserMainDt().EnsureWallet().core; }
};

TEST_F(DataSyncTest, NewPlayerGetsAClaimedIdAndItsFullSaveLoadsElsewhere) {
  auto& a = NewDevice("dev-a", [] { return int64_t{100000000777}; });
  const std::string uid = SignUpEmail(a, "one@example.com", "secret-1");
  ASSERT_EQ(LoadMain(a), LoadOutcome::NotFound);
  const std::string id = DataSyncManager::PlayerIdText(100000000777);
  EXPECT_EQ(a.sync->userMainData.profile->playerID, id);
  EXPECT_EQ(h.admin().ReadTree("AccountCodes/" + id).value(), uid);
  EXPECT_EQ(LocalUserDtSystem::LoadLocalUserMainDt().profile->playerID, id);
  EXPECT_TRUE(CloudMain(uid).no_value());  // the new record reaches the cloud with the full save

  a.sync->userMainData.EnsureWallet().core = 120;
  ASSERT_TRUE(SaveMain(a));
  auto stored = CloudMain(uid);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored.value()["recentDevice"], "dev-a");
  EXPECT_EQ(stored.value()["appVersion"], "1.2.0");
  EXPECT_EQ(stored.value()["wallet"]["core"], 120);
  EXPECT_EQ(a.sync->userMainData.appVersion, "0.0.0.0");  // the save wrote a copy

  auto& b = NewDevice("dev-b");
  SignInEmail(b, "one@example.com", "secret-1");
  ASSERT_EQ(LoadMain(b), LoadOutcome::Loaded);
  EXPECT_EQ(b.sync->userMainData.EnsureWallet().core, 120);
  EXPECT_EQ(b.sync->userMainData.profile->playerID, id);
  EXPECT_EQ(b.sync->userMainData.recentDevice, "dev-b");
}

TEST_F(DataSyncTest, AFailedReadIsNotANewPlayer) {
  auto& a = NewDevice("dev-a");
  const std::string uid = Ready(a, 300);
  // Another session of the game starts from its files; the cloud read keeps failing.
  a.sync->LoadLocalData();
  const Lx_UserMainDt before = a.sync->userMainData;
  a.backend->Faults().Add({"rt.get", "Lx_Users/" + uid, FaultKind::Fail, 3});
  EXPECT_EQ(LoadMain(a), LoadOutcome::Failed);
  EXPECT_EQ(a.sync->userMainData, before);
  EXPECT_EQ(LocalFileCore(), 300);
  EXPECT_EQ(CloudCore(uid), 300);
  // No second player ID was claimed for the account.
  auto codes = h.admin().ReadTree("AccountCodes");
  ASSERT_TRUE(codes.ok());
  EXPECT_EQ(codes.value().size(), 1u);

  // A read that never answers is a failure too, once its deadline passes.
  a.backend->Faults().Add({"rt.get", "Lx_Users/" + uid, FaultKind::Timeout, 3});
  std::optional<LoadOutcome> out;
  a.sync->GetUserMainDataFromServer(uid, [&](LoadOutcome o) { out = o; });
  for (int i = 0; i < 3 && !out; ++i) PassDeadline();
  EXPECT_EQ(out, LoadOutcome::Failed);

  // One passing failure is retried.
  a.backend->Faults().Add({"rt.get", "Lx_Users/" + uid, FaultKind::Fail, 1});
  EXPECT_EQ(LoadMain(a), LoadOutcome::Loaded);
}

TEST_F(DataSyncTest, PlayerIdClaimTriesOtherIdsAndNeverUsesAFailedClaim) {
  // Candidates come from the device's random source; the test hands them out in order.
  int64_t next = 100000001000;
  struct Case {
    int taken;  // how many candidates from the first are owned by someone else
    std::optional<int64_t> expect;
  };
  for (const Case& k : {Case{0, 100000001000}, Case{3, 100000001003}, Case{19, 100000001019}, Case{20, std::nullopt}}) {
    SCOPED_TRACE(k.taken);
    next = 100000001000;
    auto& d = NewDevice("dev-" + std::to_string(devices.size()), [&] { return next++; });
    const std::string uid = Guest(d);
    for (int i = 0; i < k.taken; ++i)
      h.AdminSet("AccountCodes/" + DataSyncManager::PlayerIdText(100000001000 + i), "someone-else");
    const LoadOutcome out = LoadMain(d);
    if (k.expect) {
      EXPECT_EQ(out, LoadOutcome::NotFound);
      EXPECT_EQ(d.sync->userMainData.profile->playerID, DataSyncManager::PlayerIdText(*k.expect));
      EXPECT_EQ(h.admin().ReadTree("AccountCodes/" + DataSyncManager::PlayerIdText(*k.expect)).value(), uid);
    } else {
      EXPECT_EQ(out, LoadOutcome::Failed);
      EXPECT_EQ(next, 100000001020) << "the 21st candidate is never tried";
    }
    h.AdminSet("AccountCodes", nullptr);
  }

  // The claim itself fails: no record is made on a made-up ID; the retry later succeeds,
  // and the account ends with one ID.
  auto& d = NewDevice("dev-claim", [&] { return next++; });
  const std::string uid = Guest(d);
  next = 100000002000;
  const Lx_UserMainDt before = d.sync->userMainData;
  d.backend->Faults().Add({"rt.transaction", "AccountCodes", FaultKind::ApplyThenFail});
  EXPECT_EQ(LoadMain(d), LoadOutcome::Failed);
  EXPECT_EQ(d.sync->userMainData, before);
  EXPECT_EQ(LoadMain(d), LoadOutcome::NotFound);
  EXPECT_EQ(d.sync->userMainData.profile->playerID, DataSyncManager::PlayerIdText(100000002001));
  auto codes = h.admin().ReadTree("AccountCodes");
  ASSERT_TRUE(codes.ok());
  EXPECT_EQ(codes.value(), cloud::Json({{"100000002001", uid}}));
}

TEST(PlayerIds, RandomIdsAreTwelveDigitsAndSpread) {
  std::set<int64_t> seen;
  for (int i = 0; i < 200; ++i) {
    const int64_t id = DataSyncManager::RandomPlayerId();
    EXPECT_GE(id, 100000000000);
    EXPECT_LE(id, 999999999999);
    seen.insert(id);
  }
  EXPECT_GT(seen.size(), 195u);  // no clock, no run of neighbours
}

TEST_F(DataSyncTest, QueuedChangesBuildTheirPathsWhenTheyReachTheHead) {
  auto& a = NewDevice("dev-a");
  const std::string uid = Ready(a, 1000);
  // A purchase made while the result screen's write is still in flight.
  std::vector<bool> results;
  a.sync->WriteMainDataChange(uid, Grant(40), [&](bool ok) { results.push_back(ok); });
  a.sync->WriteMainDataChange(uid, Buy(2, 300), [&](bool ok) { results.push_back(ok); });
  PumpUntil([&] { return results.size() == 2; });
  EXPECT_EQ(results, (std::vector<bool>{true, true}));
  EXPECT_EQ(a.sync->userMainData.EnsureWallet().core, 740);
  EXPECT_EQ(CloudCore(uid), 740);
  EXPECT_EQ(LocalFileCore(), 740);
  auto cloud_song = CloudMain(uid).value()["unlockState"]["songs"]["0002"]["is_unlocked"];
  EXPECT_EQ(cloud_song, true);
  EXPECT_TRUE(a.sync->userMainData.unlockState->CheckUnlockedSongForTargetKey("0002"));

  // Every partial write stamps the server time and this device.
  h.clock.now += 5000;
  ASSERT_TRUE(WriteChange(a, Grant(1)));
  auto v = CloudMain(uid).value();
  EXPECT_EQ(v["recentDevice"], "dev-a");
  EXPECT_EQ(v["recentTimestamp"], h.clock.now);
}

TEST_F(DataSyncTest, InjectedWriteFailuresLeaveMemoryFilesAndCloudInAgreement) {
  struct Case {
    FaultKind kind;
    bool lands;
  };
  auto& a = NewDevice("dev-a");
  const std::string uid = Ready(a, 1000);
  int32_t expected = 1000;
  for (const Case& k : {Case{FaultKind::Fail, false}, Case{FaultKind::Timeout, false},
                        Case{FaultKind::ApplyThenFail, true}, Case{FaultKind::ApplyThenTimeout, true}}) {
    SCOPED_TRACE(static_cast<int>(k.kind));
    a.backend->Faults().Add({"rt.update", "Lx_Users/" + uid, k.kind});
    std::optional<bool> ok;
    a.sync->WriteMainDataChange(uid, Grant(10), [&](bool s) { ok = s; });
    Pump();
    if (!ok) PassDeadline();
    PumpUntil([&] { return ok.has_value(); });
    ASSERT_TRUE(ok.has_value());
    EXPECT_FALSE(*ok);
    if (k.lands) expected += 10;
    EXPECT_EQ(CloudCore(uid), expected);
    EXPECT_EQ(a.sync->userMainData.EnsureWallet().core, expected);
    EXPECT_EQ(LocalFileCore(), expected);
    EXPECT_FALSE(a.sync->NeedsReload());
  }

  // The write's answer is lost and the read-back fails too: the next change reads first.
  a.backend->Faults().Add({"rt.update", "Lx_Users/" + uid, FaultKind::ApplyThenFail});
  a.backend->Faults().Add({"rt.get", "Lx_Users/" + uid, FaultKind::Fail, 3});
  EXPECT_FALSE(WriteChange(a, Grant(5)));
  EXPECT_TRUE(a.sync->NeedsReload());
  EXPECT_EQ(a.sync->userMainData.EnsureWallet().core, expected);  // memory still behind the cloud
  ASSERT_TRUE(WriteChange(a, Grant(1)));
  expected += 5 + 1;  // the lost write is picked up before the new one is built
  EXPECT_EQ(CloudCore(uid), expected);
  EXPECT_EQ(a.sync->userMainData.EnsureWallet().core, expected);
  EXPECT_EQ(LocalFileCore(), expected);
}

TEST_F(DataSyncTest, PlaysAndRewardsKeptOnTheDeviceGoOutOnceAtTheNextSignIn) {
  // The game died after saving a play's record and its reward: before either went out,
  // or after the reward landed but before the device heard. A play of another account
  // that used this device waits for that account.
  struct Case {
    const char* what;
    bool landed;
    bool own;
  };
  for (const Case& k : {Case{"not sent", false, true}, Case{"landed unheard", true, true},
                        Case{"another account's", false, false}}) {
    SCOPED_TRACE(k.what);
    auto& a = NewDevice(std::string("dev-") + k.what);
    const std::string uid = Ready(a, 0);
    PendingReward p;
    p.playId = PendingReward::NewPlayId(h.clock.now);
    p.accountId = k.own ? uid : "someone-else";
    p.disc = 150;
    if (k.landed) {
      ASSERT_TRUE(WriteChange(a, PlayRewardChange(p, 0, h.clock.now)));
    }
    a.sync->userRecordData = Lx_UserRecordDt{};  // the records of this account only
    GamePlayRecordManager::MergePlayRecord(a.sync->userRecordData, "0001", "BASIC",
                                           GamePlayRecordManager::FromPlay(900000.0f, 300, 850, 2), p.accountId, 100);
    a.sync->userRecordData.pendingRewards = {p};
    LocalUserDtSystem::SaveLocalUserRecordDt(a.sync->userRecordData);

    // The next start: the files, then the sign-in reads.
    a.sync->LoadLocalData();
    ASSERT_EQ(LoadMain(a), LoadOutcome::Loaded);
    std::optional<LoadOutcome> records;
    a.sync->GetUserRecordDataFromServer(uid, [&](LoadOutcome o) { records = o; });
    PumpUntil([&] {
      return records.has_value() &&
             (!k.own || (a.sync->userRecordData.pendingRewards.empty() && a.sync->userRecordData.pendingSyncs.empty()));
    });
    Pump();

    const int32_t disc = k.own ? 150 : 0;
    auto cloud = CloudMain(uid);
    ASSERT_TRUE(cloud.ok());
    EXPECT_EQ(cloud.value()["wallet"]["disc"], disc);
    EXPECT_EQ(a.sync->userMainData.EnsureWallet().disc, disc);
    EXPECT_EQ(LocalUserDtSystem::LoadLocalUserMainDt().EnsureWallet().disc, disc);
    EXPECT_EQ(cloud.value().contains("rewardedPlays"), k.own);
    EXPECT_EQ(LocalUserDtSystem::LoadLocalUserRecordDt().pendingRewards.size(), k.own ? 0u : 1u);
    EXPECT_EQ(LocalUserDtSystem::LoadLocalUserRecordDt().pendingSyncs.size(), k.own ? 0u : 1u);
    auto doc = h.admin().ReadDocument("users/" + uid);
    const auto trials = doc.ok() ? doc.value().value("/songs/0001/levels/BASIC/trial_count"_json_pointer, 0) : 0;
    EXPECT_EQ(trials, k.own ? 1 : 0) << (doc.ok() ? doc.value().dump() : doc.message());
  }
}

TEST_F(DataSyncTest, ReadBackKeepsSettingsNotSentYet) {
  auto& a = NewDevice("dev-a");
  const std::string uid = Ready(a, 50);
  a.sync->userMainData.profile->username = "Nova";
  PartialUserMainDtBuilder::UpdateUpdater("/profile/username", "Nova");
  a.backend->Faults().Add({"rt.update", "Lx_Users/" + uid, FaultKind::ApplyThenFail});
  EXPECT_FALSE(WriteChange(a, Grant(10)));
  EXPECT_EQ(a.sync->userMainData.EnsureWallet().core, 60);
  EXPECT_EQ(a.sync->userMainData.profile->username, "Nova");
  // The settings queue goes out through the same client.
  PartialUserMainDtBuilder::UpdatePartialUserMainDt();
  Pump(10);
  EXPECT_EQ(CloudMain(uid).value()["profile"]["username"], "Nova");
  EXPECT_TRUE(PartialUserMainDtBuilder::UpdaterDic().empty());
}

TEST_F(DataSyncTest, RecordsLoadTellsFoundMissingAndFailedApart) {
  auto& a = NewDevice("dev-a");
  const std::string uid = Guest(a);
  auto load = [&] {
    std::optional<LoadOutcome> out;
    a.sync->GetUserRecordDataFromServer(uid, [&](LoadOutcome o) { out = o; });
    PumpUntil([&] { return out.has_value(); });
    return out.value_or(LoadOutcome::Failed);
  };
  GamePlayRecordManager::MergePlayRecord(a.sync->userRecordData, "0001", "BASIC",
                                         GamePlayRecordManager::FromPlay(900000.0f, 300, 850, 2), uid, 100);
  EXPECT_EQ(load(), LoadOutcome::NotFound);
  ASSERT_EQ(a.sync->userRecordData.pendingSyncs.size(), 1u);  // offline progress survives the load

  std::optional<bool> up;
  a.sync->SyncPendingRecordsAsync(uid, [&](bool ok) { up = ok; });
  PumpUntil([&] { return up.has_value(); });
  ASSERT_TRUE(up.value_or(false));
  EXPECT_TRUE(a.sync->userRecordData.pendingSyncs.empty());

  a.sync->userRecordData = Lx_UserRecordDt{};
  EXPECT_EQ(load(), LoadOutcome::Loaded);
  ASSERT_NE(a.sync->userRecordData.gamePlayRecord.Find("0001", "BASIC"), nullptr);
  EXPECT_FLOAT_EQ(a.sync->userRecordData.gamePlayRecord.Find("0001", "BASIC")->best_score, 900000.0f);

  const Lx_UserRecordDt before = a.sync->userRecordData;
  LocalUserDtSystem::SaveLocalUserRecordDt(before);
  a.backend->Faults().Add({"doc.get", "users/" + uid, FaultKind::Fail, 3});
  EXPECT_EQ(load(), LoadOutcome::Failed);
  EXPECT_EQ(a.sync->userRecordData, before);
  EXPECT_EQ(LocalUserDtSystem::LoadLocalUserRecordDt(), before);
}

TEST_F(DataSyncTest, PendingRecordsUploadInOneBatchAndTheLastEntryWins) {
  auto& a = NewDevice("dev-a");
  const std::string uid = Guest(a);
  auto add = [&](float score, int ex) {
    LevelRecord r = GamePlayRecordManager::FromPlay(score, 400, ex, 2);
    a.sync->userRecordData.AddPending({SyncType::SongLevelRecordUpdate, "0003", "ABYSS", r, 10, uid});
  };
  add(800000.0f, 900);
  add(950000.0f, 1140);
  ASSERT_TRUE(h.admin().ReadDocument("users/" + uid).no_value());
  auto sync = [&] {
    std::optional<bool> up;
    a.sync->SyncPendingRecordsAsync(uid, [&](bool ok) { up = ok; });
    PumpUntil([&] { return up.has_value(); });
    return up.value_or(false);
  };

  // A failing upload sends nothing and the list stays for the next attempt.
  a.backend->Faults().Add({"doc.batch", "users/" + uid, FaultKind::Fail});
  EXPECT_FALSE(sync());
  EXPECT_EQ(a.sync->userRecordData.pendingSyncs.size(), 2u);
  EXPECT_TRUE(h.admin().ReadDocument("users/" + uid).no_value());

  ASSERT_TRUE(sync());
  EXPECT_TRUE(a.sync->userRecordData.pendingSyncs.empty());
  EXPECT_TRUE(LocalUserDtSystem::LoadLocalUserRecordDt().pendingSyncs.empty());
  auto doc = h.admin().ReadDocument("users/" + uid);
  ASSERT_TRUE(doc.ok());
  const auto& lvl = doc.value()["songs"]["0003"]["levels"]["ABYSS"];
  EXPECT_EQ(lvl["best_score"], 950000.0);
  EXPECT_EQ(lvl["ex_score_max_minus"], 60);
  EXPECT_TRUE(doc.value()["lastsaved_unix"].is_number_integer());

  // A later entry for another level leaves this one as it is.
  a.sync->userRecordData.AddPending({SyncType::SongLevelRecordUpdate, "0003", "BASIC",
                                     GamePlayRecordManager::FromPlay(1.0f, 10, 1, 1), 11, uid});
  ASSERT_TRUE(sync());
  doc = h.admin().ReadDocument("users/" + uid);
  EXPECT_EQ(doc.value()["songs"]["0003"]["levels"]["ABYSS"]["best_score"], 950000.0);
  EXPECT_TRUE(doc.value()["songs"]["0003"]["levels"].contains("BASIC"));
}

// Ten thousand plays kept offline go out without the caller's thread touching the store:
// while the operator's tool holds the write lock the call returns and frames only pump
// answers; once it lets go, every level reaches the cloud and the list empties. (How long
// such frames take is in bench/cloud.)
TEST_F(DataSyncTest, AnUploadOfTenThousandPlaysWaitsForTheStoreOffTheCallersThread) {
  auto& a = NewDevice("dev-a");
  const std::string uid = Guest(a);
  auto& rec = a.sync->userRecordData;
  for (int i = 0; i < 10000; ++i) {  // 100 songs of 7 levels, each played about 14 times
    char song[8];
    std::snprintf(song, sizeof song, "%04d", (i / 7) % 100);
    ASSERT_TRUE(GamePlayRecordManager::MergePlayRecord(rec, song, player::DiffStr(i % 7),
                                                       LevelRecord{900000.0f + float(i), 10, 1, 1, 2}, uid,
                                                       1700000000 + i));
  }
  ASSERT_EQ(rec.pendingSyncs.size(), 10000u);

  sqlite3* tool = nullptr;
  ASSERT_EQ(sqlite3_open(cloud::local::DefaultDbPath(h.dir.path()).c_str(), &tool), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(tool, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::optional<bool> up;
  a.sync->SyncPendingRecordsAsync(uid, [&](bool ok) { up = ok; });
  for (int i = 0; i < 5; ++i) {  // frames: they poll and pump, never wait for the store
    a.backend->Poll();
    h.queue.Pump();
  }
  EXPECT_FALSE(up.has_value()) << "the upload was done (or failed) on the caller's thread";
  EXPECT_EQ(rec.pendingSyncs.size(), 10000u);
  ASSERT_EQ(sqlite3_exec(tool, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(tool);

  PumpUntil([&] { return up.has_value(); });
  ASSERT_TRUE(up.value_or(false));
  EXPECT_TRUE(rec.pendingSyncs.empty());
  EXPECT_TRUE(LocalUserDtSystem::LoadLocalUserRecordDt().pendingSyncs.empty());
  auto doc = h.admin().ReadDocument("users/" + uid);
  ASSERT_TRUE(doc.ok());
  const auto& songs = doc.value()["songs"];
  EXPECT_EQ(songs.size(), 100u);
  for (const char* song : {"0000", "0042", "0099"}) {
    SCOPED_TRACE(song);
    EXPECT_EQ(songs[song]["levels"].size(), 7u);
  }
  // Scores rise with i, so a level's best is its last play: for song 0099's seventh level, i = 9799.
  EXPECT_EQ(songs["0099"]["levels"][player::DiffStr(6)]["best_score"], 909799.0);
  EXPECT_EQ(songs["0099"]["levels"][player::DiffStr(6)]["trial_count"], 14);
}

TEST_F(DataSyncTest, OfflineTheUploadAndTheLeaderboardDoNothing) {
  auto& a = NewDevice("dev-a");
  const std::string uid = Guest(a);
  bool online = false;
  DataSyncManager::Config sc;
  sc.backend = a.backend;
  sc.queue = &h.queue;
  sc.auth = a.auth.get();
  sc.prefs = a.prefs.get();
  sc.device_id = "dev-a";
  sc.is_online = [&] { return online; };
  DataSyncManager offline(sc);
  offline.userRecordData.AddPending({SyncType::SongLevelRecordUpdate, "0001", "BASIC", LevelRecord{}, 1, uid});
  std::optional<bool> up;
  offline.SyncPendingRecordsAsync(uid, [&](bool ok) { up = ok; });
  std::optional<DataSyncTaskResult> lb;
  offline.SubmitBestScoreAsync(uid, {1, "BASIC", 1.0f, 10, 1}, Profile{}, [&](DataSyncTaskResult r) { lb = r; });
  Pump();
  EXPECT_EQ(up, false);
  ASSERT_TRUE(lb.has_value());
  EXPECT_FALSE(lb->Success);
  EXPECT_EQ(lb->ErrorMessage, "Unauthentiated");
  EXPECT_EQ(offline.userRecordData.pendingSyncs.size(), 1u);
  EXPECT_TRUE(h.admin().ReadDocument("users/" + uid).no_value());
  EXPECT_TRUE(h.admin().ReadDocument("leaderboards/Song0001-BASIC/entries/" + uid).no_value());
}

TEST_F(DataSyncTest, LeaderboardRefusesKeysThatWouldChangeTheDocumentPath) {
  auto& a = NewDevice("dev-a");
  const std::string uid = Guest(a);
  struct Case {
    int32_t song;
    const char* difficulty;
  };
  for (const Case& k : {Case{1, "BASIC/../../users/x"}, Case{1, "basic"}, Case{1, ""}, Case{-1, "BASIC"},
                        Case{10000, "BASIC"}}) {
    SCOPED_TRACE(std::to_string(k.song) + " " + k.difficulty);
    std::optional<DataSyncTaskResult> r;
    a.sync->SubmitBestScoreAsync(uid, {k.song, k.difficulty, 1.0f, 10, 1}, Profile{},
                                 [&](DataSyncTaskResult x) { r = x; });
    PumpUntil([&] { return r.has_value(); });
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->Success);
  }
  EXPECT_TRUE(h.admin().ReadDocument("users/x").no_value());
  // A note count whose EX total does not fit 32 bits is no level's: the distance is not
  // wrapped into a small one, and the store refuses it as out of range.
  std::optional<DataSyncTaskResult> r;
  a.sync->SubmitBestScoreAsync(uid, {1, "BASIC", 1.0f, 1000000000, 0}, Profile{}, [&](DataSyncTaskResult x) { r = x; });
  PumpUntil([&] { return r.has_value(); });
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->Success);
  EXPECT_TRUE(h.admin().ReadDocument("leaderboards/Song0001-BASIC/entries/" + uid).no_value());
}

// A play goes into the records through their owner, which saves the record file once;
// the failure tells a device that cannot keep it from keys that are not the game's.
TEST_F(DataSyncTest, APlayIsAddedByTheOwnerWithOneSave) {
  auto& a = NewDevice("dev-a");
  const std::string uid = Guest(a);
  PendingReward reward;
  reward.playId = PendingReward::NewPlayId(h.clock.now);
  reward.accountId = uid;
  reward.disc = 7;
  ASSERT_TRUE(a.sync->AddPlayRecord("0001", "BASIC", LevelRecord{900000, 12, 1, 1, 2}, uid, reward).ok());
  Lx_UserRecordDt back = LocalUserDtSystem::LoadLocalUserRecordDt();
  ASSERT_EQ(back.pendingSyncs.size(), 1u);
  EXPECT_EQ(back.pendingSyncs[0].accountId, uid);
  EXPECT_EQ(back.pendingRewards, std::vector<PendingReward>{reward});
  EXPECT_EQ(back, a.sync->userRecordData);
  a.sync->SettleReward(reward.playId);
  EXPECT_TRUE(LocalUserDtSystem::LoadLocalUserRecordDt().pendingRewards.empty());

  EXPECT_EQ(a.sync->AddPlayRecord("12", "BASIC", LevelRecord{}, uid).code(), cloud::ErrorCode::kInvalidArgument);
  // A plain file where the folder should be: the play stays in memory and the failure says why.
  const auto blocked = files.path() / "not-a-folder";
  std::ofstream(blocked) << "x";
  LocalUserDtSystem::SetFolder(blocked);
  const auto r = a.sync->AddPlayRecord("0001", "BASIC", LevelRecord{950000, 10, 1, 1, 2}, uid);
  LocalUserDtSystem::SetFolder(files.path());
  EXPECT_TRUE(r.code() == cloud::ErrorCode::kStorageFault || r.code() == cloud::ErrorCode::kStorageFull) << r.code();
  EXPECT_EQ(a.sync->userRecordData.gamePlayRecord.Find("0001", "BASIC")->best_score, 950000.0f);
}

// The local files of one account are never overwritten with another's: they are kept
// aside by account, and a new store on this device takes every such account back.
TEST_F(DataSyncTest, AnotherAccountsDataNeverOverwritesTheFirstsFiles) {
  auto& d = NewDevice("dev-a");
  const std::string first = Guest(d);
  ASSERT_EQ(LoadMain(d), LoadOutcome::NotFound);
  d.sync->userMainData.EnsureWallet().core = 50;
  ASSERT_TRUE(d.sync->SaveLocalData());
  ASSERT_TRUE(SaveMain(d));
  ASSERT_EQ(LocalUserDtSystem::LoadOwner().value_or(LocalOwner{}).uid, first);

  const std::string second = SignUpEmail(d, "second@example.com", "secret-1");
  ASSERT_EQ(LoadMain(d), LoadOutcome::NotFound);
  const auto owner = LocalUserDtSystem::LoadOwner();
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->uid, second);
  EXPECT_EQ(owner->email, "second@example.com");
  EXPECT_FALSE(owner->anonymous);
  const auto accounts = LocalUserDtSystem::DeviceAccounts();
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_TRUE(accounts[0].current);
  EXPECT_EQ(accounts[1].owner.uid, first);
  EXPECT_TRUE(accounts[1].owner.anonymous);
  auto kept = LocalUserDtSystem::LoadMainFrom(accounts[1].folder);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->EnsureWallet().core, 50);
  EXPECT_EQ(LocalFileCore(), 0);  // the second account's own data

  // The store is lost: a new one on this device takes both accounts back, and the files'
  // owner is signed in again.
  cloud::testing::LocalHarness fresh;
  auto& c = fresh.NewLocalClient("dev-a");
  ASSERT_TRUE(c.Device() && c.Device()->IsNew());
  std::optional<int> restored;
  online::RestoreDeviceAccounts(c, fresh.clock.now, [&](int n) { restored = n; });
  for (int i = 0; i < 20 && !restored; ++i) fresh.Pump();
  EXPECT_EQ(restored, 2);
  EXPECT_EQ(fresh.admin().ReadTree("Lx_Users/" + first + "/MainData/wallet/core").value(), 50);
  EXPECT_TRUE(fresh.admin().ReadTree("Lx_Users/" + second + "/MainData").ok());
  ASSERT_TRUE(c.Auth().CurrentUser());
  EXPECT_EQ(c.Auth().CurrentUser()->uid, second);
  const auto rows = fresh.admin().Accounts();
  ASSERT_EQ(rows.size(), 2u);
  // An account the store holds is not taken back a second time.
  std::optional<cloud::Done> again;
  c.Device()->RestoreAccount({first, "", true, cloud::Json::object(), cloud::Json::object(), false},
                             [&](cloud::Done r) { again = r; });
  for (int i = 0; i < 20 && !again; ++i) fresh.Pump();
  EXPECT_TRUE(again && again->failed());
}

TEST_F(DataSyncTest, SaveLocalDataTellsWhenAFileCouldNotBeWritten) {
  auto& a = NewDevice("dev-a");
  EXPECT_TRUE(a.sync->SaveLocalData());
  // A plain file where the folder should be: neither file can be written.
  const auto blocked = files.path() / "not-a-folder";
  std::ofstream(blocked) << "x";
  LocalUserDtSystem::SetFolder(blocked);
  EXPECT_FALSE(a.sync->SaveLocalData());
  LocalUserDtSystem::SetFolder(files.path());
}

TEST_F(DataSyncTest, LeaderboardKeepsTheBetterEntryByPrecisionThenScore) {
  auto& a = NewDevice("dev-a");
  const std::string uid = Guest(a);
  Profile profile;
  profile.username = "Ana";
  Lx_UserOnUses uses;
  uses.ProfileIcon = 6;
  uses.UserTitle1 = 2;
  uses.UserTitle2 = 3;
  uses.Nameplate = 4;
  profile.itemOnUse = uses;
  // The entry carries the name the cloud profile holds.
  std::optional<bool> named;
  a.sync->WritePartialUserMainDataToServer(uid, PathUpdateMap{{"/profile/username", "Ana"}}, [&](bool ok) { named = ok; });
  PumpUntil([&] { return named.has_value(); });
  ASSERT_EQ(named, true);
  const std::string doc = "leaderboards/Song0012-ADVANCED/entries/" + uid;
  const std::string replay(64, 'c');
  auto submit = [&](int32_t precision, float score, std::string replay_hash = {}) {
    // 3 x 500 notes = 1500; EX = 1500 - precision.
    std::optional<DataSyncTaskResult> r;
    a.sync->SubmitBestScoreAsync(uid, {12, "ADVANCED", score, 500, 1500 - precision, replay_hash, 1}, profile,
                                 [&](DataSyncTaskResult x) { r = x; });
    PumpUntil([&] { return r.has_value(); });
    EXPECT_TRUE(r && r->Success);
    return r && r->Updated;
  };
  ASSERT_TRUE(submit(10, 990000.0f, replay));
  auto entry = h.admin().ReadDocument(doc).value();
  std::vector<std::string> keys;
  for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"userId", "username", "score", "precision", "updatedAt", "clientVer",
                                            "profile_icon", "profile_title1", "profile_title2", "profile_nameplate",
                                            "replayHash", "replayVersion"}));
  EXPECT_EQ(entry["replayHash"], replay);
  EXPECT_EQ(entry["replayVersion"], 1);
  EXPECT_EQ(entry["username"], "Ana");
  EXPECT_EQ(entry["profile_nameplate"], 4);
  EXPECT_EQ(entry["clientVer"], "1.2.0");

  struct Case {
    int32_t precision;
    float score;
    bool replaces;
  };
  for (const Case& k : {Case{11, 999999.0f, false}, Case{10, 990000.0f, false}, Case{10, 990001.0f, true},
                        Case{10, 990000.5f, false}, Case{9, 1.0f, true}, Case{9, 0.5f, false}}) {
    SCOPED_TRACE(std::to_string(k.precision) + " " + std::to_string(k.score));
    EXPECT_EQ(submit(k.precision, k.score), k.replaces);
  }
  entry = h.admin().ReadDocument(doc).value();
  EXPECT_EQ(entry["precision"], 9);
  EXPECT_EQ(entry["score"], 1.0);
  // The better plays kept no replay: the entry no longer names the first one's.
  EXPECT_EQ(entry["replayHash"], "");
  EXPECT_EQ(entry["replayVersion"], 0);

  a.backend->Faults().Add({"doc.transaction", "", FaultKind::Fail});
  std::optional<DataSyncTaskResult> r;
  a.sync->SubmitBestScoreAsync(uid, {12, "ADVANCED", 1.0f, 500, 1500}, profile, [&](DataSyncTaskResult x) { r = x; });
  PumpUntil([&] { return r.has_value(); });
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->Success);
  EXPECT_EQ(h.admin().ReadDocument(doc).value()["precision"], 9);
}

TEST_F(DataSyncTest, AnotherDeviceSigningInKicksThisOneAndNothingMoreIsSent) {
  auto& a = NewDevice("dev-a");
  auto& b = NewDevice("dev-b");
  const std::string uid = SignUpEmail(a, "kick@example.com", "secret-1");
  ASSERT_EQ(LoadMain(a), LoadOutcome::NotFound);
  a.sync->userMainData.EnsureWallet().core = 10;
  ASSERT_TRUE(SaveMain(a));
  // Another device's value is in place before A watches: A's own write comes first.
  h.AdminSet(RealtimeDbPaths::GetRecentDevicePath(uid), "dev-old");
  std::optional<bool> started;
  a.sync->StartDeviceMonitoring(uid, [&](bool ok) { started = ok; });
  PumpUntil([&] { return started.has_value(); });
  ASSERT_TRUE(started.value_or(false));
  Pump();
  EXPECT_FALSE(a.sync->IsKicked);
  // Watching again drops the earlier watch (one watcher only).
  started.reset();
  a.sync->StartDeviceMonitoring(uid, [&](bool ok) { started = ok; });
  PumpUntil([&] { return started.has_value(); });
  EXPECT_TRUE(a.sync->IsWatchingDevice());

  SignInEmail(b, "kick@example.com", "secret-1");
  ASSERT_EQ(LoadMain(b), LoadOutcome::Loaded);
  std::optional<bool> partial;
  b.sync->WritePartialUserMainDataToServer(uid, PathUpdateMap::object(), [&](bool ok) { partial = ok; });
  PumpUntil([&] { return partial.has_value(); });
  ASSERT_TRUE(partial.value_or(false));
  Pump();
  EXPECT_TRUE(a.sync->IsKicked);
  EXPECT_EQ(a.kicked_calls, 1);
  EXPECT_TRUE(a.auth->GetUserID().empty());
  EXPECT_EQ(a.prefs->GetInt("ban_auto_login", 0), 1);
  EXPECT_FALSE(a.sync->IsWatchingDevice());
  EXPECT_TRUE(a.sync->SendingStopped());

  // Whatever A still tries, nothing reaches the cloud under that account.
  const cloud::Json before = CloudMain(uid).value();
  std::vector<bool> results;
  a.sync->WritePartialUserMainDataToServer(uid, PathUpdateMap{{"/rating", 99}}, [&](bool ok) { results.push_back(ok); });
  a.sync->WriteMainDataChange(uid, Grant(500), [&](bool ok) { results.push_back(ok); });
  a.sync->SaveUserMainDataToServer(uid, [&](bool ok) { results.push_back(ok); });
  PumpUntil([&] { return results.size() == 3; });
  EXPECT_EQ(results, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(CloudMain(uid).value(), before);
  EXPECT_EQ(a.kicked_calls, 1);

  // B's own watch does not fire on its own writes.
  started.reset();
  b.sync->StartDeviceMonitoring(uid, [&](bool ok) { started = ok; });
  PumpUntil([&] { return started.has_value(); });
  ASSERT_TRUE(started.value_or(false));
  Pump();
  EXPECT_FALSE(b.sync->IsKicked);

  // Signing in again (taking the account back) lets A send again and kicks B.
  a.sync->ClearKickFlag();
  SignInEmail(a, "kick@example.com", "secret-1");
  EXPECT_FALSE(a.sync->SendingStopped());
  started.reset();
  a.sync->StartDeviceMonitoring(uid, [&](bool ok) { started = ok; });
  PumpUntil([&] { return started.has_value(); });
  Pump();
  EXPECT_TRUE(b.sync->IsKicked);
  EXPECT_FALSE(a.sync->IsKicked);
}

TEST_F(DataSyncTest, SignOutStopsTheWatchWithoutAKick) {
  auto& a = NewDevice("dev-a");
  auto& b = NewDevice("dev-b");
  const std::string uid = SignUpEmail(a, "out@example.com", "secret-1");
  std::optional<bool> started;
  a.sync->StartDeviceMonitoring(uid, [&](bool ok) { started = ok; });
  PumpUntil([&] { return started.has_value(); });
  a.sync->UnrefBeforeLogout();
  a.auth->Logout();
  EXPECT_TRUE(a.auth->GetUserID().empty());
  SignInEmail(b, "out@example.com", "secret-1");
  std::optional<bool> b_started;
  b.sync->StartDeviceMonitoring(uid, [&](bool ok) { b_started = ok; });
  PumpUntil([&] { return b_started.has_value(); });
  Pump();
  EXPECT_FALSE(a.sync->IsKicked);
  EXPECT_EQ(a.kicked_calls, 0);
}

TEST_F(DataSyncTest, ServerInfoAndRawJson) {
  auto& a = NewDevice("dev-a");
  h.AdminSet("ServerInfo", nullptr);  // the store's own first record is gone
  Lx_ServerInfo info;
  std::optional<bool> got;
  info.GetServerInfo(*a.sync, [&](bool ok) { got = ok; });
  PumpUntil([&] { return got.has_value(); });
  EXPECT_EQ(got, false);
  h.AdminSet("ServerInfo", cloud::Json::parse(R"({"serverState":{"underMaintenance":true,"expectedEndTime":5},
      "versionInfo":{"androidRequired":"1.0.0","androidRecommended":"1.3.0","unknownKey":1}})"));
  got.reset();
  info.GetServerInfo(*a.sync, [&](bool ok) { got = ok; });
  PumpUntil([&] { return got.has_value(); });
  ASSERT_EQ(got, true);
  EXPECT_TRUE(info.serverState.underMaintenance);
  EXPECT_EQ(info.serverState.expectedEndTime, 5);
  EXPECT_EQ(info.versionInfo.GetUpdateState("1.2.0"), UpdateState::Recommended);
  EXPECT_EQ(info.versionInfo.iosRequired, "");

  // A failed read keeps the record as it was and says so.
  a.backend->Faults().Add({"rt.get", "ServerInfo", FaultKind::Fail, 3});
  got.reset();
  info.GetServerInfo(*a.sync, [&](bool ok) { got = ok; });
  PumpUntil([&] { return got.has_value(); });
  EXPECT_EQ(got, false);
  EXPECT_TRUE(info.serverState.underMaintenance);

  const std::string uid = Guest(a);
  std::optional<bool> set;
  a.sync->SetJsonAsync("Lx_Users/" + uid + "/x", "{\"a\":1}", [&](bool ok) { set = ok; });
  PumpUntil([&] { return set.has_value(); });
  EXPECT_EQ(set, true);
  std::optional<cloud::Result<std::string>> raw;
  a.sync->GetJsonAsync("Lx_Users/" + uid + "/x", [&](cloud::Result<std::string> r) { raw = r; });
  PumpUntil([&] { return raw.has_value(); });
  EXPECT_EQ(raw->value(), "{\"a\":1}");
  raw.reset();
  a.sync->GetJsonAsync("Lx_Users/" + uid + "/none", [&](cloud::Result<std::string> r) { raw = r; });
  PumpUntil([&] { return raw.has_value(); });
  EXPECT_TRUE(raw->no_value());
  raw.reset();
  a.sync->GetJsonAsync("Lx_Users/someone-else/x", [&](cloud::Result<std::string> r) { raw = r; });
  PumpUntil([&] { return raw.has_value(); });
  EXPECT_TRUE(raw->failed());
}

TEST_F(DataSyncTest, LegacyDataIsFoundMissingOrFailed) {
  auto& a = NewDevice("dev-a");
  const std::string uid = Guest(a);
  auto read = [&] {
    std::optional<LegacyDataResponse> r;
    a.sync->GetLegacyJsonAsync(uid, [&](LegacyDataResponse x) { r = x; });
    PumpUntil([&] { return r.has_value(); });
    return r.value_or(LegacyDataResponse{});
  };
  EXPECT_EQ(read().Status, LegacyCheckResult::NoData);
  h.AdminSet("Users_lumavex/" + uid, cloud::Json::parse(R"({"AccountCode":"000000000042","username":"Old",
      "items":{"backgrounds":[{"loved":false,"time":-1}],"nameplates":[{"loved":false,"time":-1}],
               "noteskins":[{"loved":false,"time":-1}],"usertitles":[{"loved":false,"time":-1}]},
      "uses":{"background":0,"nameplate":2,"noteskin":0,"usertitle":0},
      "wallet":{"adpoint":0,"core":77,"core_ev":0,"disc":5,"trialticket":1},"story_pts":0})"));
  auto r = read();
  ASSERT_EQ(r.Status, LegacyCheckResult::Success);
  EXPECT_TRUE(r.Json.has_value());
  EXPECT_EQ(a.sync->userMainData.EnsureWallet().core, 77);
  EXPECT_EQ(a.sync->userMainData.profile->playerID, "000000000042");
  EXPECT_EQ(LocalFileCore(), 77);
  // The old ID is claimed for the account, so the full save that follows is taken.
  EXPECT_EQ(h.admin().ReadTree("AccountCodes/000000000042").value(), uid);
  EXPECT_TRUE(SaveMain(a));

  // An old ID another account holds is not taken over: the new record's claimed ID stays.
  auto& b = NewDevice("dev-b", [] { return int64_t{100000000555}; });
  const std::string ub = Guest(b);
  ASSERT_EQ(LoadMain(b), LoadOutcome::NotFound);
  h.AdminSet("Users_lumavex/" + ub, h.admin().ReadTree("Users_lumavex/" + uid).value());
  std::optional<LegacyDataResponse> rb;
  b.sync->GetLegacyJsonAsync(ub, [&](LegacyDataResponse x) { rb = x; });
  PumpUntil([&] { return rb.has_value(); });
  ASSERT_EQ(rb.value_or(LegacyDataResponse{}).Status, LegacyCheckResult::Success);
  EXPECT_EQ(b.sync->userMainData.profile->playerID, "100000000555");
  EXPECT_EQ(b.sync->userMainData.EnsureWallet().core, 77);
  EXPECT_TRUE(SaveMain(b));

  a.backend->Faults().Add({"rt.get", "Users_lumavex", FaultKind::Fail, 3});
  EXPECT_EQ(read().Status, LegacyCheckResult::Error);
  h.AdminSet("Users_lumavex/" + uid, cloud::Json{{"username", "no wallet"}});
  EXPECT_EQ(read().Status, LegacyCheckResult::Error);
}

}  // namespace
}  // namespace lx::testing
