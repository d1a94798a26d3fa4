// How long a frame of the game takes while the embedded cloud works: an upload of 10,000
// pending plays (over 700 levels), and a write while the operator's tool holds the store's write lock. Each
// runs twice: as the game runs it (the work on the backend's thread, frames only pump
// answers), and with every frame waiting for that work, as a backend working on the
// caller's thread would make it. Counters: the longest frame and the whole time, in ms.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "online/auth_manager.h"
#include "online/data_sync_manager.h"
#include "platform/cloud/completion_queue.h"
#include "platform/cloud/local/local_backend.h"
#include "platform/prefs_store.h"
#include "playerdata/catalogue_view.h"
#include "playerdata/local_user_dt_system.h"

namespace lx {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Rig {
  std::filesystem::path dir;
  cloud::PumpedCompletionQueue queue;
  std::unique_ptr<cloud::local::LocalBackend> backend;
  std::unique_ptr<PrefsStore> prefs;
  std::unique_ptr<AuthManager> auth;
  std::unique_ptr<DataSyncManager> sync;
  std::string uid;

  Rig() {
    std::string t = (std::filesystem::temp_directory_path() / "lx_cloud_bench_XXXXXX").string();
    dir = mkdtemp(t.data());
    LocalUserDtSystem::SetFolder(dir);
    PlayerCatalogue::SetCurrent(std::make_shared<PlayerCatalogue>());
    cloud::local::LocalBackendOptions o;
    o.db_path = cloud::local::DefaultDbPath(dir);
    o.outbox_dir = cloud::local::DefaultOutboxDir(dir);
    o.queue = &queue;
    backend = cloud::local::LocalBackend::Open(o).take();
    prefs = std::make_unique<PrefsStore>(dir / "prefs.json");
    AuthManager::Config ac;
    ac.auth = &backend->Auth();
    ac.games = &backend->Games();
    ac.queue = &queue;
    ac.prefs = prefs.get();
    auth = std::make_unique<AuthManager>(ac);
    DataSyncManager::Config sc;
    sc.backend = backend.get();
    sc.queue = &queue;
    sc.auth = auth.get();
    sc.prefs = prefs.get();
    sc.device_id = "bench";
    sync = std::make_unique<DataSyncManager>(sc);
    std::optional<bool> in;
    auth->SignInAnonymously([&](bool ok, AuthTaskResult, const std::string&) { in = ok; });
    while (!in) Frame(true);
    uid = auth->GetUserID();
  }
  ~Rig() {
    sync.reset();
    auth.reset();
    backend.reset();
    LocalUserDtSystem::SetFolder({});
    PlayerCatalogue::SetCurrent(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // One frame of the game's loop; `wait` makes it wait for the cloud's work first.
  void Frame(bool wait) {
    if (wait) backend->WaitForPendingWork();
    backend->Poll();
    queue.Pump();
    sync->InitializeCloudInstances();
  }
};

struct Frames {
  double longest = 0;
  Clock::time_point start = Clock::now();
  template <class Done>
  void Run(Rig& r, bool wait, Done done) {
    while (!done()) {
      const auto t = Clock::now();
      r.Frame(wait);
      longest = std::max(longest, Ms(Clock::now() - t));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the rest of a frame
    }
  }
};

void BM_FrameDuringAnUploadOf10000Plays(benchmark::State& state) {
  const bool wait = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    Rig r;
    // Ten thousand plays kept offline over a catalogue's worth of levels (100 songs, 7 each).
    for (int i = 0; i < 10000; ++i) {
      char song[8];
      std::snprintf(song, sizeof song, "%04d", (i / 7) % 100);
      GamePlayRecordManager::MergePlayRecord(r.sync->userRecordData, song, player::DiffStr(i % 7),
                                             LevelRecord{900000.0f + float(i % 1000), 10, 1, 1, 2}, r.uid,
                                             1700000000);
    }
    state.ResumeTiming();
    Frames f;
    std::optional<bool> ok;
    const auto t = Clock::now();
    r.sync->SyncPendingRecordsAsync(r.uid, [&](bool x) { ok = x; });
    f.longest = Ms(Clock::now() - t);  // the call itself is part of its frame
    state.counters["call_ms"] = f.longest;
    f.Run(r, wait, [&] { return ok.has_value(); });
    state.counters["longest_frame_ms"] = f.longest;
    state.counters["upload_ms"] = Ms(Clock::now() - f.start);
    if (!ok || !*ok) state.SkipWithError("the upload failed");
  }
}
BENCHMARK(BM_FrameDuringAnUploadOf10000Plays)->Arg(0)->Arg(1)->ArgName("frames_wait")->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FrameWhileTheToolHoldsTheWriteLock(benchmark::State& state) {
  const bool wait = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    Rig r;
    sqlite3* tool = nullptr;
    sqlite3_open(cloud::local::DefaultDbPath(r.dir).c_str(), &tool);
    sqlite3_exec(tool, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    std::thread release([tool] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      sqlite3_exec(tool, "ROLLBACK", nullptr, nullptr, nullptr);
    });
    state.ResumeTiming();
    Frames f;
    std::optional<bool> ok;
    r.sync->WritePartialUserMainDataToServer(r.uid, PathUpdateMap{{"/rating", 3}}, [&](bool x) { ok = x; });
    f.Run(r, wait, [&] { return ok.has_value(); });
    state.counters["longest_frame_ms"] = f.longest;
    state.counters["write_ms"] = Ms(Clock::now() - f.start);
    release.join();
    sqlite3_close(tool);
    if (!ok || !*ok) state.SkipWithError("the write failed");
  }
}
BENCHMARK(BM_FrameWhileTheToolHoldsTheWriteLock)->Arg(0)->Arg(1)->ArgName("frames_wait")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lx
