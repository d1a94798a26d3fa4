/*
 * Checks how the two local saves, main data and play records, are written, read back and
 * recovered. A save leaves Base64 text in one file and plain JSON in a raw twin, and the previous
 * good text becomes a .bak. A load that meets damage sets the bytes aside under a .corrupt name
 * and falls back to the backup. LocalUserDtSystem holds its folder as process-wide state, so the
 * fixture sets it before a test saves or loads. The last test kills a forked writer to show that a
 * save is whole or absent.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "platform/base64.h"
#include "platform/fs.h"
#include "playerdata/local_user_dt_system.h"
#include "playerdata/player_env.h"
#include "test_catalogue.h"

namespace lx {
namespace {

namespace stdfs = std::filesystem;

class LocalFilesTest : public ::testing::Test {
 protected:
  // The catalogue must be current before a load, because the placeholder for a missing file takes
  // its free songs from it.
  void SetUp() override {
    PlayerEnv::Reset();
    PlayerCatalogue::SetCurrent(std::make_shared<PlayerCatalogue>(test::TestCatalogue()));
    // The process id and test name keep tests that run in parallel processes out of each other's
    // folders.
    dir = fs::TempDir() / ("playerdata-" + std::to_string(::getpid()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can be reused, so leftovers of an earlier run are cleared; a stale save would
    // break the tests that expect an empty folder.
    stdfs::remove_all(dir);
    stdfs::create_directories(dir);
    LocalUserDtSystem::SetFolder(dir);
  }
  void TearDown() override {
    LocalUserDtSystem::SetFolder({});
    PlayerCatalogue::SetCurrent(nullptr);
    stdfs::remove_all(dir);
  }
  std::string Read(std::string_view name) { return fs::ReadText(LocalUserDtSystem::PathOf(name)).value_or("<none>"); }
  // A failed ASSERT here leaves this helper only; the test is marked as failed but runs on.
  void Write(std::string_view name, std::string_view text) {
    ASSERT_TRUE(fs::WriteTextAtomic(LocalUserDtSystem::PathOf(name), text));
  }
  // The rating serves as the version mark of a save: the id and time are fixed, so a test can tell
  // from the rating which save came back.
  static Lx_UserMainDt Main(int32_t rating) {
    Lx_UserMainDt d(100000000042, 1700000000000, test::TestCatalogue());
    d.rating = rating;
    return d;
  }
  stdfs::path dir;
};

TEST_F(LocalFilesTest, Codec) {
  struct Case { std::string json, b64; };
  // Covers both padding lengths: "{}" is 2 bytes and ends in one "=", while the 7 bytes of {"a":1}
  // leave one byte over and end in "==". The last case has a two-byte UTF-8 character.
  for (const Case& c : {Case{"", ""}, Case{"{}", "e30="}, Case{"{\"a\":1}", "eyJhIjoxfQ=="},
                        Case{"{\"n\":\"\xc3\xa9\"}", "eyJuIjoiw6kifQ=="}}) {
    EXPECT_EQ(LocalUserDtSystem::EncodeFileText(c.json), c.b64);
    EXPECT_EQ(LocalUserDtSystem::DecodeFileText(c.b64), c.json);
  }
  // In turn: padding missing, a character outside the alphabet, padding before data, and data
  // after padding. Decoding is strict, so a damaged file is refused early.
  for (const char* bad : {"e30", "e3@=", "=e30", "e30=e30=x"}) EXPECT_FALSE(LocalUserDtSystem::DecodeFileText(bad)) << bad;
  // File names carry their own leading slash, so they have to be appended as text: the path
  // operator "/" would treat such a name as absolute and drop the folder.
  EXPECT_EQ(LocalUserDtSystem::PathOf("/locdtm.dat").string(), dir.string() + "/locdtm.dat");
}

TEST_F(LocalFilesTest, FreshInstallGivesThePlaceholderAndWritesNothing) {
  PlayerEnv::Instance().app_version = "9.9.9";
  Lx_UserMainDt d = LocalUserDtSystem::LoadLocalUserMainDt();
  EXPECT_FALSE(d.profile->username);
  EXPECT_FALSE(d.profile->playerID);
  EXPECT_FALSE(d.profile->itemOnUse);
  EXPECT_EQ(d.unlockState->songs.size(), 3u);  // the free songs of the current catalogue
  EXPECT_EQ(d.wallet, Wallet{});
  EXPECT_EQ(d.appVersion, "9.9.9");
  Lx_UserRecordDt r = LocalUserDtSystem::LoadLocalUserRecordDt();
  EXPECT_TRUE(r.gamePlayRecord.songs.empty());
  EXPECT_TRUE(r.pendingSyncs.empty());
  // Checked after both loads, so neither may create a file or a backup for a player who has saved
  // nothing.
  EXPECT_TRUE(stdfs::is_empty(dir));
}

TEST_F(LocalFilesTest, SaveAndLoadBothPairs) {
  Lx_UserMainDt d = Main(777);
  d.unlockState->songs.erase("0005");  // a local file is read without the catalogue merge
  ASSERT_TRUE(LocalUserDtSystem::SaveLocalUserMainDt(d).ok());
  // The raw twin and the Base64 file must come from the same JSON text, byte for byte.
  EXPECT_EQ(Read("/rawlocdtm.dat"), d.ToJson());
  EXPECT_EQ(Read("/locdtm.dat"), Base64Encode(d.ToJson()));
  // Whole-record equality also proves the missing merge: free song 0005, erased above, would
  // otherwise be back.
  EXPECT_EQ(LocalUserDtSystem::LoadLocalUserMainDt(), d);

  Lx_UserRecordDt r;
  GamePlayRecordManager::MergePlayRecord(r, "0001", "ABYSS", LevelRecord{912345, 8, 1, 1, 3}, "uid", 5);
  ASSERT_TRUE(LocalUserDtSystem::SaveLocalUserRecordDt(r).ok());
  EXPECT_EQ(Read("/rawlocdtrc.dat"), r.ToJson());
  EXPECT_EQ(Read("/locdtrc.dat"), Base64Encode(r.ToJson()));
  EXPECT_EQ(LocalUserDtSystem::LoadLocalUserRecordDt(), r);
}

// Adding a play is a merge in memory: the player data's owner does the one save.
TEST_F(LocalFilesTest, AddingAPlayRecordTouchesNoFile) {
  Lx_UserRecordDt r;
  PendingReward reward;
  // The id takes milliseconds and the play record takes seconds; both stand for the same moment,
  // 1700000123000 / 1000 = 1700000123.
  reward.playId = PendingReward::NewPlayId(1700000123000);
  ASSERT_TRUE(GamePlayRecordManager::AddPlayRecord(r, "0002", "BASIC", LevelRecord{600000, 3, 1, 1, 2}, "uid",
                                                   1700000123, reward));
  ASSERT_EQ(r.pendingSyncs.size(), 1u);
  EXPECT_EQ(r.pendingSyncs[0].unixTime, 1700000123);
  EXPECT_EQ(r.pendingSyncs[0].accountId, "uid");
  EXPECT_EQ(r.pendingRewards, std::vector<PendingReward>{reward});
  EXPECT_FALSE(std::filesystem::exists(LocalUserDtSystem::PathOf(LocalUserDtSystem::kRecordFile)));
  // The result tells whether a reward was still pending, so settling the same play a second time
  // reports false and changes nothing.
  EXPECT_TRUE(GamePlayRecordManager::SettleReward(r, reward.playId));
  EXPECT_FALSE(GamePlayRecordManager::SettleReward(r, reward.playId));
  EXPECT_TRUE(r.pendingRewards.empty());
  EXPECT_FALSE(std::filesystem::exists(LocalUserDtSystem::PathOf(LocalUserDtSystem::kRecordFile)));
}

// Each fault on either saved file: the load takes the previous good save from the backup
// (never a fresh record), and the damaged bytes are kept, each under its own name.
TEST_F(LocalFilesTest, DamagedFileIsKeptAsideAndTheBackupUsed) {
  // The trial count is the version mark here, as the rating is for the main data.
  auto records = [](int32_t trials) {
    Lx_UserRecordDt r;
    GamePlayRecordManager::MergePlayRecord(r, "0001", "BASIC", LevelRecord{1, 1, 1, trials, 2}, "u", 1);
    return r;
  };
  // Lets one set of faults run over both files. Versions start at 1 because 0 stands for a fresh
  // record.
  struct File {
    std::string_view name;
    std::function<Done(int32_t)> save;
    std::function<int32_t()> load;  // which save came back (0: a fresh record)
    const char* wrong_shape;        // JSON of the wrong shape for this record
  };
  const File files[] = {
      {LocalUserDtSystem::kMainFile, [](int32_t v) { return LocalUserDtSystem::SaveLocalUserMainDt(Main(v)); },
       [] { return LocalUserDtSystem::LoadLocalUserMainDt().rating; }, R"({"wallet":"lots"})"},
      {LocalUserDtSystem::kRecordFile, [&](int32_t v) { return LocalUserDtSystem::SaveLocalUserRecordDt(records(v)); },
       [] {
         const LevelRecord* l = LocalUserDtSystem::LoadLocalUserRecordDt().gamePlayRecord.Find("0001", "BASIC");
         return l ? l->trial_count : 0;
       },
       R"({"gamePlayRecord":{"songs":{"0001":"lots"}}})"},
  };
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> damage;  // the good file's text -> the damaged one
  };
  // Keeps the leading part of the text: 0.25 of 100 characters leaves 25. A cut that lands on a
  // multiple of four is still valid Base64, so then the JSON reader has to catch it.
  auto cut = [](double part) {
    return [part](const std::string& g) { return g.substr(0, static_cast<size_t>(double(g.size()) * part)); };
  };
  // Overwrites bytes without changing the length. The position runs from 0 (start) to 1 (flush
  // with the end): one byte at 0.5 in 100 characters lands at 99 * 0.5, offset 49. The bytes must
  // not be longer than the file, as the unsigned subtraction would wrap.
  auto put = [](double at, std::string bytes) {
    return [at, bytes](const std::string& g) {
      std::string d = g;
      d.replace(static_cast<size_t>(double(d.size() - bytes.size()) * at), bytes.size(), bytes);
      return d;
    };
  };
  // Ignores the good text and yields valid Base64, so the fault is left for the JSON stage to
  // find.
  auto encoded = [](std::string json) { return [json](const std::string&) { return Base64Encode(json); }; };
  // The faults aim at different stages of a load. Two joined saves fail as data after padding, or,
  // where the first has no padding, as two JSON objects in a row. The long run of "A" decodes to
  // zero bytes. The deep nesting must be refused without exhausting the stack. The text with a
  // zero byte needs its length of 13 spelled out, or it would end at that byte.
  const std::vector<Case> cases = {
      {"empty", cut(0)},
      {"one byte", [](const std::string& g) { return g.substr(0, 1); }},
      {"cut at a quarter", cut(0.25)},
      {"cut at half", cut(0.5)},
      {"cut at nine tenths", cut(0.9)},
      {"not Base64 at the start", put(0, "@@")},
      {"not Base64 in the middle", put(0.5, "@")},
      {"not Base64 at the end", put(1, "!")},
      {"zero bytes in the middle", put(0.5, std::string(16, '\0'))},
      {"a block of 0xFF", put(0.3, std::string(64, '\xff'))},
      {"garbage after it", [](const std::string& g) { return g + "%%%%"; }},
      {"two saves in one file", [](const std::string& g) { return g + g; }},
      {"11 MB of zeros once decoded", [](const std::string&) { return std::string(11u << 20, 'A'); }},
      {"Base64 of broken JSON", encoded(R"({"profile":)")},
      {"Base64 of an array", encoded("[1,2,3]")},
      {"Base64 of a number", encoded("42")},
      {"Base64 of 100,000 nested arrays", encoded(std::string(100000, '[') + std::string(100000, ']'))},
      {"Base64 of JSON with bytes that are not UTF-8", encoded("{\"profile\":{\"username\":\"\xff\xfe\"}}")},
      {"Base64 of JSON with a zero byte", encoded(std::string("{\"rating\":1\0}", 13))},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    // Runs one fault through save, damage, load and save again. Its ASSERTs return from this
    // lambda, not from the test.
    auto run = [&](const char* what, const std::function<void()>& damage, bool kept_as_file) {
      SCOPED_TRACE(what);
      ASSERT_TRUE(f.save(1).ok());
      // Two saves are needed: the first has no earlier save to keep, and the second turns version
      // 1 into the backup that the load must find.
      ASSERT_TRUE(f.save(2).ok());
      damage();
      EXPECT_EQ(f.load(), 1);  // the previous good save, not a fresh record
      // The load moves the damaged file away and does not put the backup in its place; the name
      // stays free until the next save.
      EXPECT_FALSE(fs::Exists(LocalUserDtSystem::PathOf(f.name)));
      int kept = 0;
      for (const auto& e : stdfs::directory_iterator(dir))
        if (e.path().filename().string().rfind(std::string(f.name.substr(1)) + ".corrupt", 0) == 0) ++kept;
      // At least one, not exactly one, because the folder is not emptied between faults and
      // earlier files may still be there. The match drops the leading slash of the name and allows
      // any ending after ".corrupt".
      EXPECT_GE(kept, 1);
      if (!kept_as_file) return;
      // A new save over the damage works and is read back.
      ASSERT_TRUE(f.save(3).ok());
      EXPECT_EQ(f.load(), 3);
    };
    for (const Case& c : cases) {
      // Declared outside the run so that the exact bytes can be looked for afterwards.
      std::string damaged;
      run(c.what, [&] {
        damaged = c.damage(Read(f.name));
        Write(f.name, damaged);
      }, true);
      // The damaged bytes are there to look at.
      bool found = false;
      // Searched by content, since the name alone does not tell which fault a kept file came from.
      for (const auto& e : stdfs::directory_iterator(dir))
        if (e.path().filename().string().rfind(std::string(f.name.substr(1)) + ".corrupt", 0) == 0 &&
            fs::ReadText(e.path()) == damaged)
          found = true;
      EXPECT_TRUE(found) << c.what;
    }
    // The child folder makes it non-empty, so a plain remove or a rename over it would fail; it
    // has to be moved aside. It has no bytes to compare, hence its place outside the table.
    run("a folder in its place", [&] {
      stdfs::remove(LocalUserDtSystem::PathOf(f.name));
      stdfs::create_directories(LocalUserDtSystem::PathOf(std::string(f.name) + "/x"));
    }, true);
    // Kept out of the table because the wrong shape differs between the two files.
    run("JSON of the wrong shape", [&] { Write(f.name, Base64Encode(f.wrong_shape)); }, true);

    // With the backup damaged too: a fresh record, and both damaged files still there.
    Write(f.name, "broken");
    Write(std::string(f.name) + ".bak", "broken too");
    EXPECT_EQ(f.load(), 0);
    // An unreadable backup stays under its own name, while a damaged main file is moved aside.
    EXPECT_EQ(Read(std::string(f.name) + ".bak"), "broken too");
  }
}

TEST_F(LocalFilesTest, SavingOverADamagedFileKeepsTheGoodBackup) {
  Lx_UserRecordDt r1, r2;
  GamePlayRecordManager::MergePlayRecord(r1, "0001", "BASIC", LevelRecord{1, 1, 1, 1, 2}, "u", 1);
  GamePlayRecordManager::MergePlayRecord(r2, "0002", "BASIC", LevelRecord{2, 2, 1, 1, 2}, "u", 2);
  ASSERT_TRUE(LocalUserDtSystem::SaveLocalUserRecordDt(r1).ok());
  Write("/locdtrc.dat", "garbage");  // damaged after it was read
  // The save itself has to inspect what it replaces: the garbage goes to .corrupt and must not
  // become the backup. Only one good save came before, so there is no .bak at all.
  ASSERT_TRUE(LocalUserDtSystem::SaveLocalUserRecordDt(r2).ok());
  EXPECT_EQ(LocalUserDtSystem::LoadLocalUserRecordDt(), r2);
  EXPECT_EQ(Read("/locdtrc.dat.corrupt"), "garbage");
  EXPECT_FALSE(fs::Exists(LocalUserDtSystem::PathOf("/locdtrc.dat.bak")));
  // Now the replaced file is good (r2), and so it does become the backup.
  ASSERT_TRUE(LocalUserDtSystem::SaveLocalUserRecordDt(r1).ok());
  EXPECT_EQ(Read("/locdtrc.dat.bak"), Base64Encode(r2.ToJson()));
}

TEST_F(LocalFilesTest, UnwritableFolderFailsWithoutThrowing) {
  Write("/blocker", "x");
  // A plain file in the folder's place blocks writing even for root, whom permission bits would
  // not stop.
  LocalUserDtSystem::SetFolder(dir / "blocker");  // a file where the folder should be
  EXPECT_FALSE(LocalUserDtSystem::SaveLocalUserMainDt(Main(3)).ok());
  EXPECT_FALSE(LocalUserDtSystem::SaveLocalUserRecordDt(Lx_UserRecordDt{}).ok());
  EXPECT_FALSE(LocalUserDtSystem::LoadLocalUserMainDt().profile->playerID);
}

// A writer killed at random points leaves, for each file, the old or the new save.
TEST_F(LocalFilesTest, KilledWriterLeavesOldOrNewContent) {
  auto record_with = [](int32_t v) {
    Lx_UserRecordDt r;
    GamePlayRecordManager::MergePlayRecord(r, "0001", "BASIC", LevelRecord{1, 1, 1, v, 2}, "u", v);
    return r;
  };
  // A missing entry gives -1, which can match no saved version, since those start at 0.
  auto version_of_record = [](const Lx_UserRecordDt& r) {
    const LevelRecord* l = r.gamePlayRecord.Find("0001", "BASIC");
    return l ? l->trial_count : -1;
  };
  ASSERT_TRUE(LocalUserDtSystem::SaveLocalUserMainDt(Main(0)).ok());
  ASSERT_TRUE(LocalUserDtSystem::SaveLocalUserRecordDt(record_with(0)).ok());
  int32_t old_main = 0, old_rec = 0;

  // Kill within about two save rounds of the writer starting, whatever the speed
  // of this machine (sanitizer builds are several times slower).
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    LocalUserDtSystem::SaveLocalUserMainDt(Main(0));
    LocalUserDtSystem::SaveLocalUserRecordDt(record_with(0));
  }
  // Average time of one round of both saves. At 3000 microseconds the kill delay below is drawn
  // from 0 to 6000; on a very fast machine the upper end is held at 200.
  const auto round_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count() / 5;
  // A fixed seed repeats the sequence of draws, though where a kill lands still depends on timing.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<long> delay_us(0, std::max<long>(2 * round_us, 200));
  int mid_write_kills = 0;
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    // One past the larger version, so a new save cannot be mistaken for an old one: with main at 7
    // and record at 6 the writer starts at 8.
    const int32_t start = std::max(old_main, old_rec) + 1;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      // Tells the parent that the writer is running, so the delay does not include the cost of the
      // fork. -1 is no save version.
      const int32_t ready = -1;
      if (::write(fds[1], &ready, sizeof ready) != sizeof ready) ::_exit(1);
      for (int32_t v = start;; ++v) {
        LocalUserDtSystem::SaveLocalUserMainDt(Main(v));
        LocalUserDtSystem::SaveLocalUserRecordDt(record_with(v));
        // Sent after both saves have returned, so a number in the pipe means both files reached
        // that version. _exit skips the exit handlers and buffers copied from the parent.
        if (::write(fds[1], &v, sizeof v) != sizeof v) ::_exit(1);
      }
    }
    ::close(fds[1]);
    int32_t ready = 0;
    ASSERT_EQ(::read(fds[0], &ready, sizeof ready), static_cast<ssize_t>(sizeof ready));
    ::usleep(static_cast<useconds_t>(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // With the parent's write end closed and the child dead, reading ends once the pipe is
    // drained, and done holds the last finished round, or -1 if there was none.
    int32_t done = -1, v = 0;
    while (::read(fds[0], &v, sizeof v) == sizeof v) done = v;
    ::close(fds[0]);

    // Old: what was there before (nothing finished) or the last finished save;
    // new: the save that was under way.
    const int32_t main_old = done < 0 ? old_main : done;
    const int32_t rec_old = done < 0 ? old_rec : done;
    // If the writer starts at 8 and the pipe yields 8 and 9, the old version is 9 and the one
    // under way is 10. If it yields nothing, the old versions are those of the previous round and
    // 8 is under way.
    const int32_t underway = done < 0 ? start : done + 1;

    // The file itself, not only the loader with its backup, holds a whole save.
    auto main_text = fs::ReadText(LocalUserDtSystem::PathOf("/locdtm.dat"));
    ASSERT_TRUE(main_text) << "round " << round;
    auto main_json = LocalUserDtSystem::DecodeFileText(*main_text);
    ASSERT_TRUE(main_json) << "round " << round;
    auto main_direct = test::Opt(Lx_UserMainDt::ReadJson(*main_json));
    ASSERT_TRUE(main_direct) << "round " << round;

    Lx_UserMainDt m = LocalUserDtSystem::LoadLocalUserMainDt();
    Lx_UserRecordDt r = LocalUserDtSystem::LoadLocalUserRecordDt();
    // Equal ratings show that the loader used the file itself and did not fall back to the backup.
    ASSERT_EQ(m.rating, main_direct->rating);
    ASSERT_TRUE(m.rating == main_old || m.rating == underway)
        << "round " << round << ": main " << m.rating << ", expected " << main_old << " or " << underway;
    const int32_t rv = version_of_record(r);
    // Judged apart from the main data: a kill between the two saves leaves main at the new version
    // and the record at the old one.
    ASSERT_TRUE(rv == rec_old || rv == underway)
        << "round " << round << ": record " << rv << ", expected " << rec_old << " or " << underway;
    ASSERT_EQ(m.profile->playerID, "100000000042");
    // Either file at the version under way means that the kill came after a save took effect but
    // before the round was reported.
    if (m.rating == underway || rv == underway) ++mid_write_kills;
    old_main = m.rating;
    old_rec = rv;
  }
  // Some kills must have landed while a save was under way.
  RecordProperty("mid_write_kills", mid_write_kills);
  EXPECT_GT(mid_write_kills, 0);
}

}  // namespace
}  // namespace lx
