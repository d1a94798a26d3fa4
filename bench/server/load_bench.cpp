// Load test of the network server, loopback only and bounded: N simulated
// players each sign in, load their data, open a subscription, and play 20
// times (record upload, leaderboard submit, main-data write), a play every
// three seconds (a song lasts two minutes: the load of 40 times as many
// players). Players arrive spread over the first interval. Reports throughput and p50/p99 latency per call, then checks that
// every answered write is in the database.
//
//   build/bin/bench/server_load_bench                       100, 1,000 and 5,000 players, one server
//   build/bin/bench/server_load_bench --benchmark_filter=/1000/
// LX_LOAD_PLAY_MS sets the time between plays (default 3000).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/cloud/completion_queue.h"
#include "platform/cloud/remote/remote_backend.h"
#include "server/admin.h"
#include "server_process.h"

namespace {

using lx::cloud::Json;
namespace cloud = lx::cloud;
namespace st = lx::server::testing;
using Clock = std::chrono::steady_clock;

// With the default pause a player needs 19 pauses of 3 s, about 57 s, and the last one arrives
// nearly 3 s late, so a level takes at least about 60 s of the 240 s allowed. Raising this or
// LX_LOAD_PLAY_MS eats into that margin.
constexpr int kPlays = 20;
constexpr int64_t kLevelTimeLimitMs = 240000;

// Zero-padded to four digits, so play 7 gives "0007". The upload and the check after the run both
// build the key here and have to agree.
std::string SongOf(int play) {
  char key[16];
  std::snprintf(key, sizeof key, "%04d", play);
  return key;
}

// Text that is not a number reads as 0 and negative values are raised to 0; both mean no pause
// between plays.
int64_t PlayPauseMs() {
  const char* v = std::getenv("LX_LOAD_PLAY_MS");
  return v ? std::max(0, std::atoi(v)) : 3000;
}

// One durable cluster and database for every run of this program.
struct Env {
  std::filesystem::path dir = st::TempDir("load");
  st::PgCluster* cluster = nullptr;
  std::unique_ptr<st::TestDatabase> db;
  std::vector<std::unique_ptr<st::ServerProcess>> servers;
  std::unique_ptr<lx::server::ServerAdmin> admin;
  std::string error;

  Env() {
    rlimit files{};
    // Raises the soft limit on open files to the hard one, because thousands of clients in one
    // process need many sockets. It comes before any server is started, so the child processes
    // inherit the higher limit.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
      files.rlim_cur = files.rlim_max;
      setrlimit(RLIMIT_NOFILE, &files);
    }
    cluster = new st::PgCluster(dir / "pg", /*durable=*/true);
    if (cluster->conninfo().empty()) {
      error = "PostgreSQL did not start";
      return;
    }
    db = std::make_unique<st::TestDatabase>(cluster->conninfo());
    auto opened = lx::server::ServerAdmin::Open(db->conninfo());
    if (opened.ok()) admin = opened.take();
    else error = opened.message();
  }
  // Takes things down in order of dependence: servers and admin use the database, the database
  // lives in the cluster, and the cluster's files are under dir. The explicit resets are needed
  // because members would otherwise be destroyed only after this body, when the cluster is already
  // deleted.
  ~Env() {
    servers.clear();
    admin.reset();
    db.reset();
    delete cluster;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Only ever adds servers, so a later level reuses those already running and a level with two
  // servers starts just the missing one. A failed start leaves its text in error, which makes
  // every later level skip too.
  bool Servers(int n) {
    while (static_cast<int>(servers.size()) < n) {
      auto s = std::make_unique<st::ServerProcess>(
          db->conninfo(), dir / ("server" + std::to_string(servers.size())),
          std::vector<std::string>{"--threads", "16", "--db-connections", "16"});
      if (!s->Start()) {
        error = "lumavex-server did not start: " + s->log();
        return false;
      }
      servers.push_back(std::move(s));
    }
    return true;
  }
};

Env& TheEnv() {
  static Env env;
  return env;
}

// Latencies and failures of one level, shared by all its players.
struct Stats {
  std::mutex mu;
  std::vector<double> ms;
  std::atomic<int> failures{0};
  void Add(double v) {
    std::lock_guard lock(mu);
    ms.push_back(v);
  }
  // Nearest-rank lookup that sorts the samples in place. With 200 samples, 0.99 picks index 198;
  // 1.0 would give index 200 and is clamped to 199, the maximum.
  double Pct(double p) {
    std::lock_guard lock(mu);
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, static_cast<size_t>(p * static_cast<double>(ms.size())))];
  }
};

// One simulated player: each step starts when the previous one answered.
struct Player : std::enable_shared_from_this<Player> {
  cloud::remote::RemoteBackend* c = nullptr;
  cloud::PumpedCompletionQueue* q = nullptr;
  Stats* stats = nullptr;
  std::function<void()> finished;
  std::string uid, device;
  int play = 0;
  int acked_main = 0, acked_records = 0, acked_board = 0;
  Clock::time_point t0;

  void Begin() { t0 = Clock::now(); }
  // Failed calls are timed as well, so they count in the percentiles and in the number of calls.
  // Passes ok through, so callers can branch on it.
  bool End(bool ok) {
    stats->Add(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!ok) ++stats->failures;
    return ok;
  }

  void Start() {
    auto self = shared_from_this();
    Begin();
    c->Auth().SignInAnonymously([self](cloud::Result<cloud::UserInfo> r) {
      // A failed sign-in ends the player at once, since every later path needs the uid. Failures
      // of later calls are only counted and the sequence goes on.
      if (!self->End(r.ok())) return self->finished();
      self->uid = r.value().uid;
      self->LoadMain();
    });
  }
  std::string Main() const { return "Lx_Users/" + uid + "/MainData"; }
  void LoadMain() {
    auto self = shared_from_this();
    Begin();
    c->Realtime().GetRaw(Main(), [self](cloud::Result<std::string> r) {
      // Tests failed() and not ok(): a result can be neither, and that is not counted as a failure
      // here.
      self->End(!r.failed());
      self->Begin();
      self->c->Documents().Get("users/" + self->uid, [self](cloud::Result<Json> d) {
        self->End(!d.failed());
        // The one-device watch every signed-in game keeps open.
        self->c->Realtime().Subscribe(self->Main() + "/recentDevice", [](cloud::Result<Json>) {});
        self->Next();
      });
    });
  }
  // Counts the play before it runs, so plays are numbered 1 to kPlays and the first starts without
  // a pause. The pause begins when the previous play's last call has answered, so the real
  // interval is the pause plus the latency of the three calls.
  void Next() {
    if (play == kPlays) return finished();
    ++play;
    const int64_t pause = play == 1 ? 0 : PlayPauseMs();
    auto self = shared_from_this();
    q->PostAfter(pause, [self] { self->UploadRecord(); });
  }
  void UploadRecord() {
    cloud::WriteBatch b;
    // One song per play, so that every upload must be there afterwards.
    Json doc = st::RecordDoc(SongOf(play), "ADVANCED", play);
    doc["lastsaved_unix"] = cloud::ServerTimestamp();
    // A merge, because the check after the run expects the songs of all the earlier plays to be in
    // the same document still.
    b.Merge("users/" + uid, doc);
    auto self = shared_from_this();
    Begin();
    c->Documents().Commit(b, [self](cloud::Done r) {
      if (self->End(r.ok())) self->acked_records = self->play;
      self->SubmitBoard();
    });
  }
  // All players write below the same leaderboard, each to the entry named by its own uid.
  void SubmitBoard() {
    const std::string entry = "leaderboards/Song0001-ADVANCED/entries/" + uid;
    const int p = play;
    const std::string u = uid;
    auto self = shared_from_this();
    Begin();
    c->Documents().RunTransaction(
        [entry, p, u](cloud::DocumentTransaction& tx) {
          auto cur = tx.Get(entry);
          if (cur.failed()) return false;
          const float best = cur.ok() ? cur.value().value("score", -1.0f) : -1.0f;
          if (best >= static_cast<float>(900000 + p)) return false;
          tx.Merge(entry, st::BoardEntry(u, 900000.0 + p));
          return true;
        },
        [self](cloud::Result<bool> r) {
          if (self->End(r.ok())) self->acked_board = self->play;
          self->WriteMain();
        });
  }
  void WriteMain() {
    auto self = shared_from_this();
    Begin();
    // Stores the play number as the disc count, so the check can tell from that one value which
    // play was written last. Each update also writes recentDevice, the path the player subscribed
    // to in LoadMain.
    c->Realtime().Update(Main(), {{"/wallet", Json{{"disc", play}, {"core", 0}}},
                                  {"/recentTimestamp", cloud::ServerTimestamp()},
                                  {"/recentDevice", device}},
                         [self](cloud::Done r) {
                           if (self->End(r.ok())) self->acked_main = self->play;
                           self->Next();
                         });
  }
};

void BM_Players(benchmark::State& state) {
  const int players = static_cast<int>(state.range(0));
  const int nservers = static_cast<int>(state.range(1));
  Env& env = TheEnv();
  if (!env.error.empty() || !env.Servers(nservers)) {
    state.SkipWithError(env.error.c_str());
    return;
  }
  for (auto _ : state) {
    // The queue, runtime and stats are declared before the clients and players that point to them,
    // so they are destroyed after them.
    cloud::PumpedCompletionQueue queue;
    cloud::remote::RemoteRuntime runtime(128);
    Stats stats;
    std::vector<std::unique_ptr<cloud::remote::RemoteBackend>> clients;
    std::vector<std::shared_ptr<Player>> list;
    std::mutex done_mu;
    std::condition_variable done_cv;
    int done = 0;
    for (int i = 0; i < players; ++i) {
      cloud::remote::RemoteBackendOptions o;
      // Deals the players out to the servers in turn: with two servers, even numbers go to the
      // first and odd ones to the second.
      o.base_url = env.servers[static_cast<size_t>(i % nservers)]->url();
      o.queue = &queue;
      o.runtime = &runtime;
      clients.push_back(cloud::remote::RemoteBackend::Open(o).take());
      auto p = std::make_shared<Player>();
      p->c = clients.back().get();
      p->q = &queue;
      p->stats = &stats;
      p->device = "bench-device-" + std::to_string(i);
      // Runs once per player, after the last play or after a failed sign-in, so the "finished"
      // counter includes players that never signed in. The references it captures are locals of
      // this iteration.
      p->finished = [&] {
        std::lock_guard lock(done_mu);
        ++done;
        done_cv.notify_all();
      };
      list.push_back(p);
    }
    std::atomic<bool> pumping{true};
    std::thread pump([&] {
      while (pumping) {
        // Sleeps only when nothing was ready, which keeps an idle loop from using a whole core and
        // adds little to the measured latencies.
        if (queue.Pump() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    const auto start = Clock::now();
    // At least one second, so that even a pause of 0 does not make everyone arrive together.
    const int64_t spread = std::max<int64_t>(1000, PlayPauseMs());
    for (int i = 0; i < players; ++i) {
      auto p = list[static_cast<size_t>(i)];
      // Multiplies before dividing. Of 5,000 players over 3,000 ms, player 2,500 starts at 1,500
      // ms, whereas 3000 / 5000 in integers would be 0 and start them all at once.
      queue.PostAfter(static_cast<int64_t>(i) * spread / players, [p] { p->Start(); });
    }
    {
      std::unique_lock lock(done_mu);
      // Gives up at the time limit and still reports the level; "finished" is then below
      // "players".
      done_cv.wait_for(lock, std::chrono::milliseconds(kLevelTimeLimitMs), [&] { return done == players; });
    }
    // Includes the arrivals and the pauses, so calls_per_s is the load the players offered, not
    // the most a server could take.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    pumping = false;
    // With the pump thread joined, the players' fields can be read below without a lock.
    pump.join();
    state.SetIterationTime(seconds);

    // Every answered write must be there.
    int missing = 0;
    for (const auto& p : list) {
      if (p->uid.empty()) continue;
      auto main = env.admin->ReadTree("Lx_Users/" + p->uid + "/MainData/wallet/disc");
      const int64_t disc = main.ok() ? main.value().get<int64_t>() : 0;
      // A higher value than acknowledged is fine, because a write whose answer was lost may still
      // have arrived. A failed read counts as 0 and so as missing once any write was acknowledged.
      if (disc < p->acked_main) ++missing;
      auto rec = env.admin->ReadDocument("users/" + p->uid);
      for (int k = 1; k <= p->acked_records; ++k)
        if (!rec.ok() || !rec.value()["songs"].contains(SongOf(k))) ++missing;
      auto board = env.admin->ReadDocument("leaderboards/Song0001-ADVANCED/entries/" + p->uid);
      const double score = board.ok() ? board.value().value("score", 0.0) : 0.0;
      if (p->acked_board > 0 && score < 900000.0 + p->acked_board) ++missing;
    }
    // A player that signs in and finishes makes 63 timed calls: the sign-in, two reads and three
    // calls in each of 20 plays. 100 players give 6,300.
    const double calls = static_cast<double>(stats.ms.size());
    state.counters["players"] = players;
    state.counters["servers"] = nservers;
    state.counters["calls"] = calls;
    state.counters["calls_per_s"] = calls / seconds;
    state.counters["p50_ms"] = stats.Pct(0.50);
    state.counters["p99_ms"] = stats.Pct(0.99);
    state.counters["max_ms"] = stats.Pct(1.0);
    state.counters["failed_calls"] = stats.failures.load();
    state.counters["finished"] = done;
    state.counters["missing_writes"] = missing;
    if (missing > 0) state.SkipWithError("answered writes are missing");
    // The clients go first and the queue is emptied next, while the stats, the mutex and the
    // counter that the callbacks refer to still exist.
    clients.clear();
    queue.Drain();
  }
}

// The arguments are players and servers. The pair with two servers comes last, so the levels
// before it run against a single one. Manual time keeps setup and the database check out of the
// result.
BENCHMARK(BM_Players)
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Args({1000, 2})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
