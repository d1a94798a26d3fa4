// The game killed (SIGKILL) at the points of the first road where something is being
// saved, then started again on the same data folder: nothing earned may be lost or
// counted twice. The first run freezes itself at a named stop point (a point in the save
// path, or a `log` line of its script) and is killed there, so the kill lands at the same
// place on a loaded machine too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/asset_path.h"
#include "catalogue/item_dt.h"
#include "catalogue/song_dt.h"
#include "frontend/result.h"
#include "platform/cloud/local/local_admin.h"
#include "platform/cloud/local/local_backend.h"
#include "playerdata/catalogue_adapter.h"
#include "playerdata/local_user_dt_system.h"

extern char** environ;

namespace lx {
namespace {

namespace fsys = std::filesystem;

constexpr const char* kName = "Road <b>Tester</b>";

enum class Unseen {
  None,
  // The music selection: its first-visit dialogue comes, and the song is picked as the
  // road picks it.
  Selection,
  // The lobby's story with the name entry (the name never reached the cloud), then the
  // selection.
  Lobby,
};

struct KillPoint {
  const char* label;
  // The stop point the first run freezes at.
  const char* stop;
  // For a script point: "log <stop>" goes in after the Nth line starting with this text.
  const char* after = nullptr;
  int nth = 1;
  float wait = 0;  // seconds of the game's clock between that line and the stop
  // Where the restarted game's first visits still come.
  Unseen unseen = Unseen::None;
  // What the kill left: the play's record on the device, its reward in the device's
  // files and in the cloud.
  bool record_saved = false;
  bool paid_on_device = false;
  bool paid_in_cloud = false;
};

std::ostream& operator<<(std::ostream& os, const KillPoint& k) { return os << k.label; }

std::string ReadFile(const fsys::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fsys::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The road script with the stop line put in for a script point.
std::string FirstRunScript(const KillPoint& k) {
  std::istringstream in(ReadFile(LX_ROAD_SCRIPT));
  std::string out, line;
  int seen = 0;
  bool placed = k.after == nullptr;
  while (std::getline(in, line)) {
    out += line + "\n";
    if (k.after && line.rfind(k.after, 0) == 0 && ++seen == k.nth) {
      if (k.wait > 0) out += "wait " + std::to_string(k.wait) + "\n";
      out += std::string("log ") + k.stop + "\n";
      placed = true;
    }
  }
  EXPECT_TRUE(placed) << "no line for the stop point of " << k.label;
  return out;
}

// The game after the restart: the guest is still signed in; the title, the lobby, the
// same song and level again, its result, and back to the selection.
std::string RestartScript(Unseen unseen) {
  std::string s =
      "perfect-play on\n"
      "tap TouchToStart 60\n"
      "wait-scene Lx_MainMenuLobby 30\n";
  if (unseen == Unseen::Lobby)
    s += std::string("tap SkipButton 30\ntap UsernameInput\nclear UsernameInput\ntype ") + kName +
         "\ntap ConfirmUsername\ntap SkipButton 30\n";
  else  // the day's notice, on the first lobby visit of a session after the story
    s += "wait-for GuideNext 30\nkey escape\n";
  s +=
      "tap PlayButton 30\n"
      "wait-scene Lx_SelectMusic 30\n";
  if (unseen != Unseen::None) s += "tap SkipButton 30\ntap ScrollDown\ntap ScrollDown\nwait 0.5\n";
  s +=
      "wait-for PlayButton 30\n"
      "log selection-reached\n"
      "tap PlayButton\n"
      "wait-scene Lx_GamePlay 30\n"
      "wait-scene Lx_ResultScore 300\n"
      "wait 3\n"
      "tap ResultNext 30\n"
      "wait-scene Lx_SelectMusic 30\n"
      "wait-for PlayButton 30\n"
      "quit 0\n";
  return s;
}

// Starts the game on `data` with `script` (frozen at the stop point `stop`, if any), its
// output appended to `log`. The process id, or -1 with the reason in `why`.
pid_t SpawnGame(const fsys::path& data, const fsys::path& script, const fsys::path& log, const std::string& stop,
                std::string& why, rlim_t file_size_limit = RLIM_INFINITY) {
  std::vector<std::string> args = {LX_GAME_BINARY, "--headless", "--size", "160x90", "--fps", "10",
                                   "--data",       data.string(), "--script", script.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("LUMAVEX_STOP_AT=", 0) != 0 && v.rfind("LUMAVEX_DATA_DIR=", 0) != 0) env_text.push_back(v);
  }
  env_text.push_back("LUMAVEX_DATA_DIR=" + data.string());
  if (!stop.empty()) env_text.push_back("LUMAVEX_STOP_AT=" + stop);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  // A device that is full: no file of the game grows past the limit (the child inherits
  // it, and ignores the signal so that a write fails as on a full disk).
  rlimit old_limit {};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  void (*old_handler)(int) = SIG_DFL;
  if (file_size_limit != RLIM_INFINITY) {
    old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit l = old_limit;
    l.rlim_cur = file_size_limit;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  if (file_size_limit != RLIM_INFINITY) {
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
  }
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    why = "cannot start the game";
    return -1;
  }
  return pid;
}

// Runs the game on `data` with `script` until it freezes at the stop point `stop`. Then
// without `at_stop` it is killed; with it, `at_stop` looks at the folder while the game
// stands still, and the game goes on to its end. Returns the exit status, or the killing
// signal negated; `why` tells what went wrong.
int RunGame(const fsys::path& data, const fsys::path& script, const fsys::path& log, const std::string& stop,
            const std::function<void()>& at_stop, std::string& why) {
  const pid_t pid = SpawnGame(data, script, log, stop, why);
  if (pid < 0) return 0;
  // Generous: the whole road takes a few seconds; a loaded machine may be slower.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int st = 0;
  bool stopped = false;
  for (;;) {
    const pid_t r = waitpid(pid, &st, WNOHANG | WUNTRACED);
    if (r == pid && WIFSTOPPED(st)) {
      stopped = true;
      if (at_stop) {
        at_stop();
        kill(pid, SIGCONT);
        continue;
      }
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return WIFSIGNALED(st) ? -WTERMSIG(st) : WEXITSTATUS(st);
    }
    if (r == pid) {
      if (!stopped && !stop.empty()) why = "the game ended before it reached the stop point " + stop;
      return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      why = "the game did not finish in time";
      return -SIGKILL;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Every saved file of the folder decodes as its record (no backup needed, nothing set
// aside as damaged).
void ExpectFilesRead(const fsys::path& dir, const std::string& when) {
  for (const char* name : {"locdtm.dat", "locdtrc.dat"}) {
    const fsys::path p = dir / name;
    ASSERT_TRUE(fsys::exists(p)) << when << ": " << name << " is missing";
    const auto json = LocalUserDtSystem::DecodeFileText(ReadFile(p));
    ASSERT_TRUE(json) << when << ": " << name << " is not Base64";
    const Done reads = std::string(name) == "locdtm.dat" ? Lx_UserMainDt::ReadJson(*json).Forward<Unit>()
                                                         : Lx_UserRecordDt::ReadJson(*json).Forward<Unit>();
    EXPECT_FALSE(reads.failed()) << when << ": " << name << ": " << reads.message();
  }
  for (const auto& e : fsys::directory_iterator(dir))
    EXPECT_EQ(e.path().string().find("damaged"), std::string::npos) << when << ": " << e.path();
}

struct Earned {
  int trials = 0, clears = 0, lamp = 0;
  float best = 0;
  int disc = 0, rating = 0, records_rating = 0;
  size_t waiting = 0;  // uploads and rewards the device still has to send
  std::string name;
  int cloud_disc = 0, cloud_rating = 0, cloud_trials = 0;
  std::string cloud_name;
};

Earned ReadEarned(const fsys::path& dir, const PlayerCatalogue& catalogue) {
  LocalUserDtSystem::SetFolder(dir);
  Earned e;
  const Lx_UserRecordDt records = LocalUserDtSystem::LoadLocalUserRecordDt();
  e.records_rating = records.gamePlayRecord.GetRatingValue(catalogue);
  e.waiting = records.pendingSyncs.size() + records.pendingRewards.size();
  if (const LevelRecord* r = records.gamePlayRecord.Find("0000", "BASIC")) {
    e.trials = r->trial_count;
    e.clears = r->clear_count;
    e.lamp = r->clear_lamp;
    e.best = r->best_score;
  }
  const Lx_UserMainDt main = LocalUserDtSystem::LoadLocalUserMainDt();
  e.disc = main.wallet ? main.wallet->disc : 0;
  e.rating = main.rating;
  if (main.profile && main.profile->username) e.name = *main.profile->username;
  LocalUserDtSystem::SetFolder({});

  cloud::local::AdminOptions o;
  o.db_path = cloud::local::DefaultDbPath(dir);
  o.outbox_dir = cloud::local::DefaultOutboxDir(dir);
  o.read_only = true;
  auto admin = cloud::local::LocalAdmin::Open(o).take();
  if (!admin) return e;
  auto users = admin->ReadTree("Lx_Users");
  if (!users.ok() || users.value().size() != 1) return e;
  const auto& m = users.value().begin().value()["MainData"];
  e.cloud_disc = m.contains("wallet") ? m["wallet"].value("disc", 0) : 0;
  e.cloud_rating = m.value("rating", 0);
  e.cloud_name = m.contains("profile") ? m["profile"].value("username", std::string()) : std::string();
  auto doc = admin->ReadDocument("users/" + users.value().begin().key());
  if (doc.ok()) {
    const auto level = doc.value().value("/songs/0000/levels/BASIC"_json_pointer, cloud::Json::object());
    e.cloud_trials = level.value("trial_count", 0);
  }
  return e;
}

class KillRestartTest : public ::testing::TestWithParam<KillPoint> {};

TEST_P(KillRestartTest, NothingEarnedIsLostOrCountedTwice) {
  const KillPoint& k = GetParam();
  std::string id = k.stop;
  for (char& c : id)
    if (c == '#' || c == ':') c = '_';
  const fsys::path dir = fsys::temp_directory_path() / ("lx_kill_" + std::to_string(::getpid()) + "_" + id);
  fsys::remove_all(dir);
  fsys::create_directories(dir);
  const fsys::path log = dir / "run.log";

  // What one perfect play of the first song's BASIC earns, against the lamp before it.
  Lx_SongDt songs;
  Lx_ItemDt items;
  ASSERT_TRUE(songs.GetSongData(AssetRootList::Default()).ok());
  items.GetItemData(AssetRootList::Default());
  const PlayerCatalogue catalogue = MakePlayerCatalogue(songs, items);
  auto reward = [&](int lamp_before) {
    LevelContentLoad level;
    level.dif = 0;
    level.p_level = songs.Songs[0].Level[0].p_level;
    level.clear_state = lamp_before;
    frontend::PlayOutcome play;
    play.score = 1000000.0f;
    play.clear_state = 5;
    return frontend::CountRewardDisc(level, play);
  };

  WriteFile(dir / "first.script", FirstRunScript(k));
  std::string why;
  const int first = RunGame(dir, dir / "first.script", log, k.stop, {}, why);
  ASSERT_TRUE(why.empty()) << why << "; see " << log;
  ASSERT_EQ(first, -SIGKILL);
  ExpectFilesRead(dir, "after the kill");
  {
    const Earned e = ReadEarned(dir, catalogue);
    EXPECT_EQ(e.trials, k.record_saved ? 1 : 0) << "after the kill";
    EXPECT_EQ(e.disc, k.paid_on_device ? reward(0) : 0) << "after the kill";
    EXPECT_EQ(e.cloud_disc, k.paid_in_cloud ? reward(0) : 0) << "after the kill";
    // The typed name is in the cloud, or (never sent) the lobby asks for it again.
    EXPECT_EQ(e.cloud_name == kName, k.unseen != Unseen::Lobby) << "after the kill";
  }

  // Signed in again and at the selection: what the kill left has been settled, once.
  auto settled = [&] {
    const Earned e = ReadEarned(dir, catalogue);
    const int disc = k.record_saved ? reward(0) : 0;
    EXPECT_EQ(e.trials, k.record_saved ? 1 : 0) << "after the sign-in";
    EXPECT_EQ(e.cloud_trials, k.record_saved ? 1 : 0) << "after the sign-in";
    EXPECT_EQ(e.disc, disc) << "after the sign-in";
    EXPECT_EQ(e.cloud_disc, disc) << "after the sign-in";
    EXPECT_EQ(e.rating, e.records_rating) << "after the sign-in";
  };
  WriteFile(dir / "again.script", RestartScript(k.unseen));
  ASSERT_EQ(RunGame(dir, dir / "again.script", log, "selection-reached", settled, why), 0) << why << "; see " << log;
  ExpectFilesRead(dir, "after the restart");

  // One play more than the kill left, each earned once.
  const int plays = k.record_saved ? 2 : 1;
  const Earned e = ReadEarned(dir, catalogue);
  EXPECT_EQ(e.trials, plays);
  EXPECT_EQ(e.cloud_trials, plays);
  EXPECT_EQ(e.clears, plays);
  EXPECT_EQ(e.lamp, 5);
  EXPECT_FLOAT_EQ(e.best, 1000000.0f);
  const int disc = k.record_saved ? reward(0) + reward(5) : reward(0);
  EXPECT_EQ(e.disc, disc);
  EXPECT_EQ(e.cloud_disc, disc);
  // The rating is the one the records give, the first play's included.
  EXPECT_GT(e.rating, 0);
  EXPECT_EQ(e.rating, e.records_rating);
  EXPECT_EQ(e.cloud_rating, e.rating);
  EXPECT_EQ(e.name, kName);
  EXPECT_EQ(e.cloud_name, kName);
  EXPECT_EQ(e.waiting, 0u) << "nothing left for a later sign-in to send again";

  if (!HasFailure()) fsys::remove_all(dir);
}

// In the order the first road passes them.
const KillPoint kKillPoints[] = {
    // label, stop point, script line and pass, wait, unseen; record, paid on device, in cloud.
    // The lobby's name write is about to go out (the name is in memory only).
    {"BeforeNameSent", "main-paths-sending", nullptr, 1, 0, Unseen::Lobby, false, false, false},
    // The name write has reached the cloud; nothing local was saved after it.
    {"NameSent", "main-paths-sent", nullptr, 1, 0, Unseen::Selection, false, false, false},
    {"DuringPlay", "during-play", "wait-scene Lx_GamePlay", 2, 20, Unseen::None, false, false, false},
    // The record, its upload and its reward are saved on the device; nothing has gone out.
    {"ResultRecordSaved", "result-record-saved", nullptr, 1, 0, Unseen::None, true, false, false},
    // The cloud holds the record and (the embedded cloud applies writes at once) the
    // reward; the device has heard neither.
    {"RecordsUploaded", "records-uploaded", nullptr, 1, 0, Unseen::None, true, false, true},
    {"RewardSentToCloud", "main-change-sent", nullptr, 1, 0, Unseen::None, true, false, true},
    // Both main files saved; the record file still lists the reward as waiting.
    {"RewardSaved", "main-change-saved", nullptr, 1, 0, Unseen::None, true, true, true},
    // During the shutter back to the selection, everything written.
    {"LeavingResult", "leaving-result", "tap ResultNext", 1, 0.3f, Unseen::None, true, true, true},
};

INSTANTIATE_TEST_SUITE_P(Road, KillRestartTest, ::testing::ValuesIn(kKillPoints),
                         [](const auto& info) { return std::string(info.param.label); });

// What one perfect play of the first song's BASIC pays, against the lamp before it.
struct Pay {
  Lx_SongDt songs;
  Lx_ItemDt items;
  PlayerCatalogue catalogue;
  Pay() {
    songs.GetSongData(AssetRootList::Default());
    items.GetItemData(AssetRootList::Default());
    catalogue = MakePlayerCatalogue(songs, items);
  }
  int operator()(int lamp_before) const {
    LevelContentLoad level;
    level.dif = 0;
    level.p_level = songs.Songs[0].Level[0].p_level;
    level.clear_state = lamp_before;
    frontend::PlayOutcome play;
    play.score = 1000000.0f;
    play.clear_state = 5;
    return frontend::CountRewardDisc(level, play);
  }
};

fsys::path FreshFolder(const std::string& name) {
  const fsys::path dir = fsys::temp_directory_path() / ("lx_" + name + "_" + std::to_string(::getpid()));
  fsys::remove_all(dir);
  fsys::create_directories(dir);
  return dir;
}

int WaitExit(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int st = 0;
  for (;;) {
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return -SIGKILL;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The same second-launch road started twice on one folder, 0.3 s apart: the second game
// says another one is running and leaves; the first one's play and its reward land once.
TEST(SharedFolder, ASecondGameOnTheFolderSaysSoAndNothingIsLost) {
  const Pay pay;
  const fsys::path dir = FreshFolder("two_games");
  const fsys::path log = dir / "run.log";
  std::string why;
  WriteFile(dir / "first.script", ReadFile(LX_ROAD_SCRIPT));
  ASSERT_EQ(RunGame(dir, dir / "first.script", log, "", {}, why), 0) << why << "; see " << log;
  WriteFile(dir / "again.script", RestartScript(Unseen::None));
  const pid_t a = SpawnGame(dir, dir / "again.script", dir / "a.log", "", why);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const pid_t b = SpawnGame(dir, dir / "again.script", dir / "b.log", "", why);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  const int sb = WaitExit(b, 120);
  const int sa = WaitExit(a, 120);
  EXPECT_EQ(sa, 0) << ReadFile(dir / "a.log");
  EXPECT_EQ(sb, 1);
  EXPECT_NE(ReadFile(dir / "b.log").find("another Lumavex is running"), std::string::npos) << ReadFile(dir / "b.log");

  const Earned e = ReadEarned(dir, pay.catalogue);
  EXPECT_EQ(e.trials, 2);
  EXPECT_EQ(e.cloud_trials, 2);
  EXPECT_EQ(e.disc, pay(0) + pay(5));
  EXPECT_EQ(e.cloud_disc, e.disc);
  EXPECT_EQ(e.waiting, 0u);
  ExpectFilesRead(dir, "after both");
  if (!HasFailure()) fsys::remove_all(dir);
}

// The embedded store lost or damaged between two launches: the device's files take the
// account back into a new store, so the second launch goes on as the same player with
// the same records, and one more play counts once.
TEST(LostStore, TheDevicesFilesBringTheAccountBack) {
  const Pay pay;
  struct Case {
    const char* what;
    std::function<void(const fsys::path&)> damage;
    bool kept_aside;
  };
  const Case cases[] = {
      {"deleted", [](const fsys::path& db) { fsys::remove(db); }, false},
      {"emptied", [](const fsys::path& db) { WriteFile(db, ""); }, false},
      {"garbage", [](const fsys::path& db) { WriteFile(db, std::string(20000, 'Z')); }, true},
      {"a folder in its place", [](const fsys::path& db) { fsys::remove(db); fsys::create_directories(db / "x"); }, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const fsys::path dir = FreshFolder(std::string("lost_store_") + std::to_string(&k - cases));
    const fsys::path log = dir / "run.log";
    std::string why;
    WriteFile(dir / "first.script", ReadFile(LX_ROAD_SCRIPT));
    ASSERT_EQ(RunGame(dir, dir / "first.script", log, "", {}, why), 0) << why << "; see " << log;
    LocalUserDtSystem::SetFolder(dir);
    const Lx_UserMainDt before = LocalUserDtSystem::LoadLocalUserMainDt();
    LocalUserDtSystem::SetFolder({});
    ASSERT_TRUE(before.profile && before.profile->playerID);

    const fsys::path db = cloud::local::DefaultDbPath(dir);
    for (const char* j : {"-wal", "-shm"}) fsys::remove(db.string() + j);
    k.damage(db);
    WriteFile(dir / "again.script", RestartScript(Unseen::None));
    ASSERT_EQ(RunGame(dir, dir / "again.script", log, "", {}, why), 0) << why << "; see " << log;

    LocalUserDtSystem::SetFolder(dir);
    const Lx_UserMainDt after = LocalUserDtSystem::LoadLocalUserMainDt();
    LocalUserDtSystem::SetFolder({});
    ASSERT_TRUE(after.profile && after.profile->playerID);
    EXPECT_EQ(*after.profile->playerID, *before.profile->playerID) << "a new player was made";
    const Earned e = ReadEarned(dir, pay.catalogue);
    EXPECT_EQ(e.trials, 2);
    EXPECT_EQ(e.cloud_trials, 2);
    EXPECT_EQ(e.disc, pay(0) + pay(5));
    EXPECT_EQ(e.cloud_disc, e.disc);
    EXPECT_EQ(e.name, kName);
    EXPECT_EQ(e.cloud_name, kName);
    EXPECT_EQ(e.waiting, 0u);
    EXPECT_EQ(fsys::exists(db.string() + ".damaged"), k.kept_aside);
    if (!HasFailure()) fsys::remove_all(dir);
  }
}

// A store that cannot be made (the device is full): the boot no longer waits for ever; it
// says why, retrying fails the same way, and Quit ends the game.
TEST(LostStore, AStoreThatCannotBeMadeStopsTheBootWithTheReason) {
  const fsys::path dir = FreshFolder("store_full");
  const fsys::path log = dir / "run.log";
  WriteFile(dir / "full.script",
            "wait-for Button2 30\n"
            "log store-failed-shown\n"
            "tap Button1 10\n"
            "wait 0.5\n"
            "wait-for Button2 30\n"
            "log store-failed-again\n"
            "tap Button2 10\n"
            "wait 30\n");
  std::string why;
  const pid_t pid = SpawnGame(dir, dir / "full.script", log, "", why, 48 * 1024);
  ASSERT_GT(pid, 0) << why;
  const int status = WaitExit(pid, 60);
  const std::string out = ReadFile(log);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("store-failed-shown"), std::string::npos) << out;
  EXPECT_NE(out.find("store-failed-again"), std::string::npos) << out;
  // The game's own log names what failed.
  EXPECT_NE(ReadFile(dir / "lumavex.log").find("OpenBackend - Failed: sqlite"), std::string::npos);
  if (!HasFailure()) fsys::remove_all(dir);
}

// The wallet's Disc achievements reach the platform game service in the game: a play that
// takes the Disc past 1,000 reports that achievement as done.
TEST(Achievements, ThePlayThatPassesADiscMarkReportsIt) {
  const fsys::path dir = FreshFolder("achievements");
  const fsys::path log = dir / "run.log";
  std::string why;
  WriteFile(dir / "first.script", ReadFile(LX_ROAD_SCRIPT));
  ASSERT_EQ(RunGame(dir, dir / "first.script", log, "", {}, why), 0) << why << "; see " << log;
  {
    cloud::local::AdminOptions o;
    o.db_path = cloud::local::DefaultDbPath(dir);
    o.outbox_dir = cloud::local::DefaultOutboxDir(dir);
    auto admin = cloud::local::LocalAdmin::Open(o).take();
    ASSERT_TRUE(admin);
    auto users = admin->ReadTree("Lx_Users");
    ASSERT_TRUE(users.ok());
    const std::string uid = users.value().begin().key();
    ASSERT_TRUE(admin->WriteTree("Lx_Users/" + uid + "/MainData/wallet/disc", 990).ok());
    for (const auto& a : admin->Achievements()) EXPECT_EQ(a.achievement_id.rfind("disc_", 0), std::string::npos);
  }
  WriteFile(dir / "again.script", RestartScript(Unseen::None));
  ASSERT_EQ(RunGame(dir, dir / "again.script", log, "", {}, why), 0) << why << "; see " << log;
  cloud::local::AdminOptions o;
  o.db_path = cloud::local::DefaultDbPath(dir);
  o.outbox_dir = cloud::local::DefaultOutboxDir(dir);
  o.read_only = true;
  auto admin = cloud::local::LocalAdmin::Open(o).take();
  ASSERT_TRUE(admin);
  bool disc_1000 = false, disc_5000 = false;
  for (const auto& a : admin->Achievements()) {
    if (a.achievement_id == "disc_1000") disc_1000 = a.percent == 100.0;
    if (a.achievement_id == "disc_5000") disc_5000 = true;
  }
  EXPECT_TRUE(disc_1000) << "see " << log;
  EXPECT_FALSE(disc_5000);
  if (!HasFailure()) fsys::remove_all(dir);
}

}  // namespace
}  // namespace lx
