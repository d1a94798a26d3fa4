// What only the embedded backend has: fault injection, the file itself,
// sessions kept across restarts, the outbox and the admin views.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "local_harness.h"
#include "platform/cloud/local/sqlite_db.h"
#include "platform/fs.h"

namespace lx::cloud::testing {
namespace {

using local::FaultKind;
using local::FaultRule;

// Tests share one harness, which holds the temporary folder, the callback queue and the open
// clients. Try gives an answer or its absence as a value, which suits tests where silence is the
// expected outcome.
class LocalBackendTest : public ::testing::Test {
 protected:
  // The outer optional is empty if no callback came within 20 pumps, and the inner result tells
  // success from failure. Keeping the two apart lets a test distinguish a timeout from an error.
  template <class T, class Start>
  std::optional<Result<T>> Try(Start start) {
    std::optional<Result<T>> out;
    start([&out](Result<T> r) { out = std::move(r); });
    for (int i = 0; i < 20 && !out; ++i) h.Pump();
    return out;
  }
  // Gives an empty string both when no answer came and when sign-in failed, so callers that depend
  // on the uid can check it for emptiness.
  std::string Guest(CloudBackend& c) {
    auto r = Try<UserInfo>([&](auto cb) { c.Auth().SignInAnonymously(cb); });
    return r && r->ok() ? r->value().uid : std::string();
  }
  // Reads the -wal file as well, because in WAL mode recent commits may stand there and not yet in
  // the main file. A file that is not there adds nothing.
  std::string FileBytes() {
    std::string all;
    for (const char* suffix : {"", "-wal"}) {
      std::ifstream in(local::DefaultDbPath(h.dir.path()).string() + suffix, std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }
  LocalHarness h;
};

TEST_F(LocalBackendTest, InjectedFaultsFailTimeOutOrApplyThenReport) {
  // The two flags are independent: answers says whether the callback comes, and applied whether
  // the value reached the store. The four kinds of fault cover all four combinations.
  struct Case {
    FaultKind kind;
    bool answers;
    bool applied;
  };
  auto& c = h.NewLocalClient();
  const std::string uid = Guest(c);
  const std::string path = "Lx_Users/" + uid + "/MainData/rating";
  // Each round writes a new number, so a value left by an earlier round cannot pass for this one.
  // The first two rounds leave nothing, the third leaves 3 and the fourth leaves 4.
  int value = 0;
  for (const Case& k : {Case{FaultKind::Fail, true, false}, Case{FaultKind::Timeout, false, false},
                        Case{FaultKind::ApplyThenFail, true, true}, Case{FaultKind::ApplyThenTimeout, false, true}}) {
    SCOPED_TRACE(static_cast<int>(k.kind));
    ++value;
    // The rule fires once and names a path above the one written, so it has to match what lies
    // below it. It names rt.set only, which lets the Get that follows read the true state.
    c.Faults().Add({"rt.set", "Lx_Users/" + uid, k.kind, 1, ErrorCode::kUnavailable, "boom"});
    auto r = Try<Unit>([&](auto cb) { c.Realtime().Set(path, value, cb); });
    EXPECT_EQ(r.has_value(), k.answers);
    if (r) {
      EXPECT_TRUE(r->failed());
      EXPECT_EQ(r->code(), ErrorCode::kUnavailable);
    }
    auto now = Try<Json>([&](auto cb) { c.Realtime().Get(path, cb); });
    ASSERT_TRUE(now.has_value());
    // The value is looked at only if the read succeeded, since after the first two rounds nothing
    // has been stored under this path.
    EXPECT_EQ(now->ok() && now->value() == value, k.applied);
  }
  // A rule used up no longer fires; other operations and paths are not matched.
  c.Faults().Add({"rt.update", "Lx_Users/someone", FaultKind::Fail});
  EXPECT_TRUE(Try<Unit>([&](auto cb) { c.Realtime().Update("Lx_Users/" + uid, {{"x", 1}}, cb); })->ok());
  // The star and the empty path match any operation and path, and the count of 2 is shared: the
  // tree read and the document read use it up, so the third call succeeds.
  c.Faults().Add({"*", "", FaultKind::Fail, 2});
  EXPECT_TRUE(Try<Json>([&](auto cb) { c.Realtime().Get(path, cb); })->failed());
  EXPECT_TRUE(Try<Json>([&](auto cb) { c.Documents().Get("users/" + uid, cb); })->failed());
  EXPECT_TRUE(Try<Json>([&](auto cb) { c.Realtime().Get(path, cb); })->ok());
}

TEST_F(LocalBackendTest, SessionSurvivesARestartOfTheClient) {
  // The name ties a client to its session file, so opening the same name again stands for a
  // restart and another name for another device.
  auto& c = h.NewLocalClient("device-1");
  const std::string uid = Guest(c);
  ASSERT_FALSE(uid.empty());
  h.Close(c);
  auto& again = h.NewLocalClient("device-1");
  ASSERT_TRUE(again.Auth().CurrentUser().has_value());
  EXPECT_EQ(again.Auth().CurrentUser()->uid, uid);
  auto& elsewhere = h.NewLocalClient("device-2");
  EXPECT_FALSE(elsewhere.Auth().CurrentUser().has_value());

  // Only the stored token resumes: a session file that names the account, another
  // client's key, a made-up token or a token signed out since, resumes nobody.
  const std::string kept = fs::ReadText(h.dir.path() / "session-device-1").value_or("");
  const Json file = Json::parse(kept);
  // The file is read while its token still works. It must be saved before the sign-out below,
  // because the same bytes then serve as the token signed out since.
  ASSERT_TRUE(file.contains("token"));
  h.Close(again);
  auto& out = h.NewLocalClient("device-1");
  out.Auth().SignOut();
  h.Close(out);
  // Rows that are JSON keep the real client key, so what is wrong with them is the token or its
  // absence, or that the key belongs to another client.
  const std::vector<std::pair<const char*, std::string>> forged = {
      {"the uid as the token", Json{{"client", file["client"]}, {"token", uid}}.dump()},
      {"a made-up token", Json{{"client", file["client"]}, {"token", std::string(64, 'a')}}.dump()},
      {"a token signed out since", kept},
      {"no token", Json{{"client", file["client"]}}.dump()},
      {"not JSON", "{{"},
  };
  int n = 0;
  for (const auto& [what, text] : forged) {
    SCOPED_TRACE(what);
    const std::string name = "forged-" + std::to_string(n++);
    // The file has to be in place before the client of that name opens, because it is on opening
    // that a kept session would be resumed.
    ASSERT_TRUE(fs::WriteTextAtomic(h.dir.path() / ("session-" + name), text));
    EXPECT_FALSE(h.NewLocalClient(name).Auth().CurrentUser().has_value());
  }
}

TEST_F(LocalBackendTest, PasswordsAreStoredOnlyAsArgon2idHashes) {
  auto& c = h.NewLocalClient();
  // An unusual text, so that finding it in the file could not be chance.
  const std::string pw = "Very-Distinct-Secret-771";
  ASSERT_TRUE(Try<UserInfo>([&](auto cb) { c.Auth().CreateUserWithEmail("hash@example.com", pw, cb); })->ok());
  // The new password contains the old one, so a single search for pw covers both, including
  // anything left over from before the change.
  ASSERT_TRUE(Try<Unit>([&](auto cb) { c.Auth().UpdatePassword(pw + "x", cb); })->ok());
  const std::string bytes = FileBytes();
  EXPECT_EQ(bytes.find(pw), std::string::npos);
  // Finding a hash shows that the right files were read. Without it, an empty read would pass the
  // search for the plain password.
  EXPECT_NE(bytes.find("$argon2id$"), std::string::npos);
}

TEST_F(LocalBackendTest, MailsAreFilesAndANewerMailRetiresTheOlderLink) {
  auto& c = h.NewLocalClient();
  ASSERT_TRUE(Try<UserInfo>([&](auto cb) { c.Auth().CreateUserWithEmail("out@example.com", "secret-1", cb); })->ok());
  ASSERT_TRUE(Try<Unit>([&](auto cb) { c.Auth().SendEmailVerification(cb); })->ok());
  auto first = h.LatestMailLink("out@example.com", "verifyEmail");
  h.AdvanceClock(1000);
  ASSERT_TRUE(Try<Unit>([&](auto cb) { c.Auth().SendEmailVerification(cb); })->ok());
  auto second = h.LatestMailLink("out@example.com", "verifyEmail");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  auto mails = h.admin().Outbox();
  // Exactly two, one for each request: creating the account sends no mail of its own.
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(mails[0].file));
  EXPECT_EQ(mails[0].to, "out@example.com");
  // The older link is tried before the newer one is used, so its refusal comes from being replaced
  // and not from the address being verified already.
  EXPECT_EQ(h.FollowLink(*first, "").code(), ErrorCode::kInvalidActionCode);
  EXPECT_TRUE(h.FollowLink(*second, "").ok());
  // Garbage and tampered links are refused.
  EXPECT_FALSE(h.FollowLink("http://elsewhere/?mode=verifyEmail&code=00", "").ok());
  EXPECT_FALSE(h.FollowLink(second->substr(0, second->size() - 2) + "zz", "").ok());

  // Mails are rate limited per account.
  int32_t code = 0;
  // Leaves the exact limit open and asks only that it is reached within ten more requests. The
  // loop does not advance the clock itself.
  for (int i = 0; i < 10 && code != ErrorCode::kTooManyRequests; ++i)
    code = Try<Unit>([&](auto cb) { c.Auth().SendEmailVerification(cb); })->code();
  EXPECT_EQ(code, ErrorCode::kTooManyRequests);
}

TEST_F(LocalBackendTest, ASubscriberFarBehindThePrunedChangeLogReadsAfresh) {
  auto opts = h.Options("writer");
  // A short log makes pruning certain: each burst below makes 300 writes against 64 entries kept.
  // The writer is opened by hand because this option has to be set first.
  opts.change_log_keep = 64;
  h.clients.push_back(local::LocalBackend::Open(opts).take());
  ASSERT_TRUE(h.clients.back());
  // The pointer is to the backend and not to the vector's slot, so it stays good when more clients
  // are added and the vector grows.
  local::LocalBackend* writer = h.clients.back().get();
  auto& reader = h.NewLocalClient("reader");
  const std::string uid = Guest(*writer);
  ASSERT_TRUE(Try<UserInfo>([&](auto cb) { reader.Auth().SignInAnonymously(cb); }));
  // The reader watches its own path; the writer churns the log past the limit.
  std::vector<Json> seen;
  const std::string ru = reader.Auth().CurrentUser()->uid;
  ASSERT_TRUE(Try<Unit>([&](auto cb) { reader.Realtime().Set("Lx_Users/" + ru + "/v", 1, cb); })->ok());
  reader.Realtime().Subscribe("Lx_Users/" + ru + "/v", [&](Result<Json> r) {
    if (r.ok()) seen.push_back(r.value());
  });
  h.Settle();
  // The first value has to be delivered before the churn starts, or the reader would see only the
  // later one and the sequence at the end would not match.
  h.queue.Drain();
  for (int i = 0; i < 300; ++i) writer->Realtime().Set("Lx_Users/" + uid + "/n", i, nullptr);
  // Waits for the writer's queued work without polling the reader, so the reader falls behind the
  // log.
  writer->WaitForPendingWork();
  // Another connection writes the watched value while the reader is not polling.
  h.clients.push_back(local::LocalBackend::Open(h.Options("reader")).take());
  // Opened with the reader's own options, this connection resumes the same account and may
  // therefore write the watched path, while the reader itself is told nothing.
  local::LocalBackend* other = h.clients.back().get();
  ASSERT_TRUE(other);
  other->Realtime().Set("Lx_Users/" + ru + "/v", 2, nullptr);
  other->WaitForPendingWork();
  // A second burst pushes the change to the watched value out of the log. The offset of 1000 gives
  // values that differ from the first burst.
  for (int i = 0; i < 300; ++i) writer->Realtime().Set("Lx_Users/" + uid + "/n", i + 1000, nullptr);
  writer->WaitForPendingWork();
  h.queue.Drain();
  reader.Poll();
  h.Settle();
  h.queue.Drain();
  // Exactly two values: a missing 2 would mean the pruned change was lost, and a repeated 1 that
  // reading afresh reported a value already seen.
  EXPECT_EQ(seen, (std::vector<Json>{1, 2}));
}

TEST_F(LocalBackendTest, AdminSeesAchievementsAnalyticsAndAccounts) {
  auto& c = h.NewLocalClient();
  c.Games().Activate();
  ASSERT_TRUE(Try<GamePlayer>([&](auto cb) { c.Games().Authenticate(cb); })->ok());
  ASSERT_TRUE(Try<Unit>([&](auto cb) { c.Games().ReportProgress("clears_10", 40, cb); })->ok());
  ASSERT_TRUE(Try<Unit>([&](auto cb) { c.Games().ReportProgress("clears_10", 20, cb); })->ok());
  ASSERT_TRUE(Try<Unit>([&](auto cb) { c.Games().ReportProgress("thanks", 250, cb); })->ok());
  auto ach = h.admin().Achievements();
  ASSERT_EQ(ach.size(), 2u);
  EXPECT_EQ(ach[0].achievement_id, "clears_10");
  // 40 was reported first and 20 after it, and the higher one stands. In the next line, 250 has
  // been cut to 100.
  EXPECT_DOUBLE_EQ(ach[0].percent, 40);  // progress never goes back
  EXPECT_DOUBLE_EQ(ach[1].percent, 100);
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix.
  EXPECT_EQ(ach[0].player_id.rfind("os-", 0), 0u) << "the platform player is this device's user";

  c.Analytics().SetUserId("uid-1");
  c.Analytics().SetUserProperty("login_type", "anonymous");
  // The user id is set before this event, because the row is expected to carry it. The two
  // parameters also check that a text with leading zeros stays text and an integer stays a number.
  c.Analytics().LogEvent("song_selected", {{"song_id", std::string("0002")}, {"is_locked", int64_t{1}}});
  auto rows = h.admin().AnalyticsRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].kind, "user_property");
  EXPECT_EQ(rows[2].name, "song_selected");
  EXPECT_EQ(Json::parse(rows[2].value), Json({{"song_id", "0002"}, {"is_locked", 1}}));
  EXPECT_EQ(rows[2].user_id, "uid-1");

  Guest(c);
  // One account, the guest's: authenticating with the games service earlier added none.
  EXPECT_EQ(h.admin().Accounts().size(), 1u);
}

TEST_F(LocalBackendTest, OutsideTextNeverChangesWhatAQueryDoes) {
  auto& c = h.NewLocalClient();
  const std::string uid = Guest(c);
  const std::string base = "Lx_Users/" + uid + "/MainData";
  const std::string nasty = "x'); DROP TABLE rt_nodes; --";
  ASSERT_TRUE(Try<Unit>([&](auto cb) { c.Realtime().Set(base + "/" + nasty, nasty, cb); })->ok());
  auto r = Try<Json>([&](auto cb) { c.Realtime().Get(base, cb); });
  ASSERT_TRUE(r && r->ok());
  EXPECT_EQ(r->value()[nasty], nasty);
  // The quote and dashes in the address must be looked up as plain text, giving the same answer as
  // any address without an account.
  EXPECT_EQ(Try<UserInfo>([&](auto cb) { c.Auth().SignInWithEmail("a'--@example.com", nasty, cb); })->code(),
            ErrorCode::kWrongPassword);
  // A key that sorts just before the separator stays out of a sibling's subtree.
  ASSERT_TRUE(Try<Unit>([&](auto cb) { c.Realtime().Set(base + "/a-b", 1, cb); })->ok());
  ASSERT_TRUE(Try<Unit>([&](auto cb) { c.Realtime().Set(base + "/a/b", 2, cb); })->ok());
  // In byte order '-' comes before '/', so a-b lies between a and a/b. Removing everything from a
  // up to the end of a/ as one range would take a-b with it, which the next read would show.
  ASSERT_TRUE(Try<Unit>([&](auto cb) { c.Realtime().Remove(base + "/a", cb); })->ok());
  EXPECT_EQ(Try<Json>([&](auto cb) { c.Realtime().Get(base + "/a-b", cb); })->value(), 1);
}

// The store's work is never done on the caller's thread: while the operator's tool holds
// the write lock, a call returns at once and no answer comes until the lock goes.
TEST_F(LocalBackendTest, CallsNeverWaitForTheStoreOnTheCallersThread) {
  auto& c = h.NewLocalClient();
  const std::string uid = Guest(c);
  // A plain SQLite connection of its own plays the operator's tool, so its lock is held from
  // outside the backend.
  sqlite3* tool = nullptr;
  ASSERT_EQ(sqlite3_open(local::DefaultDbPath(h.dir.path()).c_str(), &tool), SQLITE_OK);
  // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first write and
  // block nobody yet.
  ASSERT_EQ(sqlite3_exec(tool, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::optional<Done> wrote;
  std::optional<Result<UserInfo>> made;
  c.Realtime().Set("Lx_Users/" + uid + "/MainData/rating", 5, [&](Done r) { wrote = r; });
  c.Auth().CreateUserWithEmail("late@example.com", "secret-1", [&](Result<UserInfo> r) { made = r; });
  // Pumping the queue would deliver any answer that was ready, so the two empty optionals show
  // that none was, neither success nor an error for the locked store.
  for (int i = 0; i < 5; ++i) h.queue.Pump();
  EXPECT_FALSE(wrote.has_value()) << "the write was done (or failed) on the caller's thread";
  EXPECT_FALSE(made.has_value());
  // Ends the transaction with nothing written, which frees the lock and lets both waiting calls
  // finish.
  ASSERT_EQ(sqlite3_exec(tool, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(tool);
  for (int i = 0; i < 20 && !(wrote && made); ++i) h.Pump();
  ASSERT_TRUE(wrote && made);
  EXPECT_TRUE(wrote->ok()) << wrote->message();
  EXPECT_TRUE(made->ok()) << made->message();
}

// Keeps the nine permission bits, to be compared with octal numbers. A failed stat gives -1, which
// no mode equals, so a missing file fails the check.
int Mode(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// The store holds addresses and password hashes, the outbox live reset links: only the
// player may read them, whatever the umask, and files of an older version are tightened.
TEST_F(LocalBackendTest, TheStoreAndTheMailsAreThePlayersAlone) {
  // With this umask, files made without further care would usually come out as 0644 and folders as
  // 0755. The checks therefore pass only if the store sets the modes itself. The old mask is put
  // back at the end, since it belongs to the whole process.
  const mode_t old_mask = ::umask(022);
  // Neither of the two levels exists yet, so opening the store has to create both, and the
  // parent's mode is checked as well.
  const auto dir = h.dir.path() / "fresh" / "data";
  local::LocalBackendOptions o = h.Options("private");
  o.db_path = local::DefaultDbPath(dir);
  o.outbox_dir = local::DefaultOutboxDir(dir);
  o.session_file = local::DefaultSessionFile(dir);
  h.clients.push_back(local::LocalBackend::Open(o).take());
  ASSERT_TRUE(h.clients.back());
  auto& c = *h.clients.back();
  ASSERT_TRUE(Try<UserInfo>([&](auto cb) { c.Auth().CreateUserWithEmail("own@example.com", "secret-1", cb); })->ok());
  ASSERT_TRUE(Try<Unit>([&](auto cb) { c.Auth().SendEmailVerification(cb); })->ok());
  EXPECT_EQ(Mode(dir), 0700);
  EXPECT_EQ(Mode(dir.parent_path()), 0700);
  // Checked while the client is open, because SQLite normally removes the -wal and -shm files when
  // the last connection closes.
  for (const char* name : {"cloud.sqlite", "cloud.sqlite-wal", "cloud.sqlite-shm", "cloud.session"})
    EXPECT_EQ(Mode(dir / name), 0600) << name;
  EXPECT_EQ(Mode(o.outbox_dir), 0700);
  int mails = 0;
  for (const auto& e : std::filesystem::directory_iterator(o.outbox_dir)) {
    EXPECT_EQ(Mode(e.path()), 0600) << e.path();
    ++mails;
  }
  // Shows that the loop met a file: an empty outbox would have passed the mode checks unnoticed.
  EXPECT_EQ(mails, 1);
  // The client is closed before the modes are loosened, so that tightening them is the work of the
  // next opening.
  h.clients.pop_back();

  // An older version's store and folder, open to everyone, are tightened on opening.
  std::filesystem::permissions(dir, std::filesystem::perms(0755));
  std::filesystem::permissions(dir / "cloud.sqlite", std::filesystem::perms(0644));
  h.clients.push_back(local::LocalBackend::Open(o).take());
  ASSERT_TRUE(h.clients.back());
  EXPECT_EQ(Mode(dir), 0700);
  EXPECT_EQ(Mode(dir / "cloud.sqlite"), 0600);
  ::umask(old_mask);
}

// A committed transaction must survive a power loss: the game deletes its own copy of a
// record once the cloud acknowledged it.
TEST(LocalStore, EveryCommitIsSyncedInFull) {
  TempFolder dir;
  // A real file is needed, because an in-memory database cannot use the WAL journal.
  local::SqliteDb db((dir.path() / "s.sqlite").string());
  // Both settings matter together: in WAL mode SQLite syncs the log at each commit only with FULL,
  // while NORMAL may lose the latest commits on a power loss.
  EXPECT_EQ(db.Pragma("synchronous"), "2");  // FULL
  EXPECT_EQ(db.Pragma("journal_mode"), "wal");
}

// A store that does not open is kept aside like a damaged file and a new one made, so the
// game never hangs on it; where no new one can be made the reason comes back.
TEST_F(LocalBackendTest, AStoreThatDoesNotOpenIsKeptAsideAndANewOneMade) {
  // A real store with an account, to damage in several ways.
  std::string good;
  {
    TempFolder src;
    local::LocalBackendOptions o = h.Options("src");
    o.db_path = local::DefaultDbPath(src.path());
    o.session_file = src.path() / "s";
    auto c = local::LocalBackend::Open(o).take();
    ASSERT_TRUE(c);
    std::optional<Result<UserInfo>> out;
    c->Auth().SignInAnonymously([&](Result<UserInfo> r) { out = r; });
    c->WaitForPendingWork();
    h.queue.Drain();
    ASSERT_TRUE(out && out->ok());
    // Closing the backend lets SQLite fold its log into the main file, so reading that one file
    // afterwards gives a complete store.
    c.reset();
    std::ifstream in(o.db_path, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The truncated row keeps half of this plus 100 bytes, for example 20,580 of 40,960, and is
  // meant to begin like a real store and then break off.
  ASSERT_GT(good.size(), 4096u);
  // make puts the damage at the database path, and kept_aside says whether something must have
  // been moved out of the way.
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    bool kept_aside;
  };
  auto write = [](const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  };
  // An empty or missing file counts as a first start and not as damage, so a new store is made
  // there with nothing to keep.
  const Case cases[] = {
      {"garbage", [&](const auto& p) { write(p, std::string(8192, '\x5a')); }, true},
      {"truncated", [&](const auto& p) { write(p, good.substr(0, good.size() / 2 + 100)); }, true},
      {"a bad header", [&](const auto& p) { write(p, "SQLite format 9\0" + good.substr(16)); }, true},
      {"a folder in its place", [&](const auto& p) { std::filesystem::create_directories(p / "x"); }, true},
      {"empty", [&](const auto& p) { write(p, ""); }, false},
      {"missing", [](const auto&) {}, false},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // A folder for each case, so that a store or a file kept aside by one row cannot influence the
    // next.
    const auto dir = h.dir.path() / ("case" + std::to_string(n++));
    std::filesystem::create_directories(dir);
    local::LocalBackendOptions o = h.Options(k.what);
    o.db_path = local::DefaultDbPath(dir);
    o.session_file = dir / "s";
    // The damage must be in place before Open, and the folder made above must exist before the
    // file can be written.
    k.make(o.db_path);
    auto opened = local::LocalBackend::Open(o);
    ASSERT_TRUE(opened.ok()) << opened.message();
    auto c = opened.take();
    ASSERT_TRUE(c->Device());
    // Also required of the truncated row, which holds part of a store with an account: nothing of
    // it may be carried over as if the device were known.
    EXPECT_TRUE(c->Device()->IsNew());
    EXPECT_EQ(!c->KeptAside().empty(), k.kept_aside);
    if (k.kept_aside) {
      EXPECT_TRUE(std::filesystem::exists(c->KeptAside()));
    }
    // The new store works.
    std::optional<Result<UserInfo>> out;
    c->Auth().SignInAnonymously([&](Result<UserInfo> r) { out = r; });
    // The work is finished first and the queue drained after it, because the answer reaches the
    // callback through the queue.
    c->WaitForPendingWork();
    h.queue.Drain();
    ASSERT_TRUE(out && out->ok()) << (out ? out->message() : "no answer");
  }
  // No folder can be made where a file stands: the reason comes back, nothing hangs.
  std::ofstream(h.dir.path() / "plain") << "x";
  local::LocalBackendOptions o = h.Options("blocked");
  // The path runs through a regular file, so the folder cannot be created, and neither can a
  // replacement store be made there.
  o.db_path = local::DefaultDbPath(h.dir.path() / "plain" / "data");
  const auto blocked = local::LocalBackend::Open(o);
  EXPECT_TRUE(blocked.failed());
  EXPECT_EQ(blocked.code(), ErrorCode::kStorageFault);
  EXPECT_FALSE(blocked.message().empty());
}

}  // namespace
}  // namespace lx::cloud::testing
