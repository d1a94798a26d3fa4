// Faults: the server killed mid-write, a client's connection cut before the
// answer, the database restarted under load.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "server_testkit.h"

namespace lx::server::testing {
namespace {

using cloud::Json;

// Both fields stay empty when the sign-in failed.
struct Player {
  std::string uid, token;
};

Player Guest(const std::string& url) {
  auto r = HttpCall("POST", url + "/v1/auth/anonymous", "{}");
  if (r.status != 200) return {};
  return {r.body["user"]["uid"], r.body["session"]["access_token"]};
}

// Writers that each keep a counter: every write sets three paths (and two
// documents) to the same number in one step; a write counts once answered.
struct Writers {
  // Fill this before Start: each thread keeps a reference into it, and its size sets the number of
  // threads.
  std::vector<Player> players;
  // Highest number per player for which both writes were answered. Each thread writes its own slot
  // without a lock, so read it after Stop has joined them.
  std::vector<int64_t> acked;
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0}, failed{0};
  std::vector<std::thread> threads;

  // `url` is called before each request, from several threads at once, so it must do its own
  // locking if the address can change. The counters go back to 0 here, so each run numbers its
  // writes from 1 again.
  void Start(std::function<std::string()> url) {
    acked.assign(players.size(), 0);
    for (size_t i = 0; i < players.size(); ++i) {
      threads.emplace_back([this, i, url] {
        const Player& p = players[i];
        // A failed write does --n before the loop's ++n, so the same number is tried again: 5
        // fails, n drops to 4, and the next round sends 5. Numbers therefore advance without gaps.
        for (int64_t n = acked[i] + 1; !stop; ++n) {
          const std::string base = "Lx_Users/" + p.uid + "/MainData";
          Json up = {{"base", base}, {"children", {{"/a", n}, {"/b", n}, {"/c/d", n}}}};
          auto r = HttpCall("POST", url() + "/v1/rt/update", up.dump(), p.token);
          if (r.status != 200) {
            ++failed;
            // Keeps the thread from spinning on refused connections while the server is down.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --n;
            continue;
          }
          // The second write goes to the documents, as a commit of its own. If it fails, the tree
          // may already hold n while the documents still hold n-1, which is why CheckStored
          // compares values within each store and not across the two.
          Json batch = {{"ops",
                         {{{"kind", 1}, {"path", "users/" + p.uid}, {"data", RecordDoc("0001", "BASIC", n)}},
                          {{"kind", 0},
                           {"path", "leaderboards/Song0001-BASIC/entries/" + p.uid},
                           {"data", BoardEntry(p.uid, static_cast<double>(n))}}}}};
          auto d = HttpCall("POST", url() + "/v1/doc/commit", batch.dump(), p.token);
          if (d.status != 200) {
            ++failed;
            --n;
            continue;
          }
          // Reached once both the update and the commit were answered with 200.
          acked[i] = n;
          ++answered;
        }
      });
    }
  }
  // Lets each thread finish the requests it has begun, then clears the flag so that Start can be
  // called again. After the join, `acked` no longer changes.
  void Stop() {
    stop = true;
    for (auto& t : threads) t.join();
    threads.clear();
    stop = false;
  }
};

// What is stored for every player: all paths of one step agree, and nothing
// answered is missing.
void CheckStored(ServerAdmin& admin, const Writers& w) {
  for (size_t i = 0; i < w.players.size(); ++i) {
    SCOPED_TRACE(i);
    auto v = admin.ReadTree("Lx_Users/" + w.players[i].uid + "/MainData");
    // With nothing answered, an empty store is correct. If something is there all the same, it
    // still has to agree with itself, so the checks below run.
    if (w.acked[i] == 0 && v.no_value()) continue;
    ASSERT_TRUE(v.ok());
    const int64_t a = v.value()["a"].get<int64_t>();
    EXPECT_EQ(v.value()["b"].get<int64_t>(), a);
    EXPECT_EQ(v.value()["c"]["d"].get<int64_t>(), a);
    // Not equality: a write can be stored although its answer was lost. With 5 acknowledged, 5 and
    // 6 are both right, but 4 would be a lost write.
    EXPECT_GE(a, w.acked[i]);
    auto d1 = admin.ReadDocument("users/" + w.players[i].uid);
    auto d2 = admin.ReadDocument("leaderboards/Song0001-BASIC/entries/" + w.players[i].uid);
    if (w.acked[i] == 0 && d1.no_value()) continue;
    ASSERT_TRUE(d1.ok() && d2.ok());
    const int64_t n1 = d1.value()["songs"]["0001"]["levels"]["BASIC"]["clear_count"].get<int64_t>();
    // The counter is an integer in the record and a double in the leaderboard entry, so one side
    // is converted before comparing.
    EXPECT_EQ(static_cast<double>(n1), d2.value()["score"].get<double>());
    EXPECT_GE(n1, w.acked[i]);
  }
}

TEST(ServerFaults, KilledMidWriteLosesNoAnsweredWriteAndLeavesNoHalfUpdate) {
  auto dir = TempDir("kill");
  TestDatabase db;
  auto opened = ServerAdmin::Open(db.conninfo());
  ASSERT_TRUE(opened.ok()) << opened.message();
  auto admin = opened.take();
  ServerProcess srv(db.conninfo(), dir / "s");
  ASSERT_TRUE(srv.Start()) << srv.log();
  Writers w;
  // The guests sign in once; their tokens have to stay good through all three kills.
  for (int i = 0; i < 6; ++i) w.players.push_back(Guest(srv.url()));
  std::mutex url_mu;
  std::string url = srv.url();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // `answered` adds up over the rounds, so each round measures its progress from here.
    const int before = w.answered;
    w.Start([&] {
      std::lock_guard lock(url_mu);
      return url;
    });
    // Let writes flow, then kill the process while they are in flight.
    for (int i = 0; i < 400 && w.answered < before + 30; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    srv.Kill(SIGKILL);
    // Gives the writers time to run into the dead server, so that the failure path is used as
    // well.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The threads must be joined before the check, because `acked` is read there without a lock.
    w.Stop();
    EXPECT_GT(w.answered, before);
    // Reads through the database while the server is still down, so a restarted server cannot have
    // repaired anything first.
    CheckStored(*admin, w);
    ASSERT_TRUE(srv.Start()) << srv.log();
    {
      std::lock_guard lock(url_mu);
      url = srv.url();
    }
  }
  // The restarted server serves the same sessions.
  auto r = HttpCall("POST", srv.url() + "/v1/rt/get",
                    Json{{"path", "Lx_Users/" + w.players[0].uid + "/MainData/a"}}.dump(), w.players[0].token);
  ASSERT_EQ(r.status, 200) << r.text;
  // At least the last answered write; one more may have landed unanswered.
  EXPECT_GE(r.body["value"].get<int64_t>(), w.acked[0]);
  std::filesystem::remove_all(dir);
}

// A loopback relay that can cut the connection once the server starts answering.
class CuttingRelay {
 public:
  // Binds to port 0, so the system picks a free port, and reads it back with getsockname. The
  // socket listens before the thread starts, so port() can be used as soon as the constructor
  // returns.
  explicit CuttingRelay(int target_port) : target_(target_port) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 16);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~CuttingRelay() {
    stop_ = true;
    shutdown(listen_, SHUT_RDWR);
    close(listen_);
    thread_.join();
  }
  int port() const { return port_; }
  // The next answers of the server are dropped, the connection closed.
  std::atomic<bool> cut{false};
  // Number of answers dropped; a test uses it to prove that the cut really happened.
  std::atomic<int> cuts{0};

 private:
  void Loop() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      // The short timeout makes the loop look at stop_ about every 50 ms, even if no client
      // connects.
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(listen_, nullptr, nullptr);
      if (c < 0) continue;
      // One thread per connection, so a connection that stays open does not hold up the next one.
      std::thread([this, c] { Pipe(c); }).detach();
    }
  }
  void Pipe(int c) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(target_));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(c);
      close(s);
      return;
    }
    char buf[65536];
    for (;;) {
      pollfd p[2] = {{c, POLLIN, 0}, {s, POLLIN, 0}};
      // Waits on both directions at once; the 100 ms limit is there so that stop_ is noticed on an
      // idle connection.
      if (poll(p, 2, 100) < 0 || stop_) break;
      if (p[0].revents) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0 || write(s, buf, static_cast<size_t>(n)) != n) break;
      }
      if (p[1].revents) {
        ssize_t n = read(s, buf, sizeof buf);
        if (n <= 0) break;
        // The flag is looked at when bytes arrive from the server, not when the client connects.
        // By then the request has been passed on, which gives the case under test: applied by the
        // server, unanswered for the client.
        if (cut) {
          ++cuts;
          break;  // the request reached the server; its answer never comes back
        }
        if (write(c, buf, static_cast<size_t>(n)) != n) break;
      }
    }
    close(c);
    close(s);
  }

  int target_, port_ = 0, listen_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(ServerFaults, ACutConnectionIsAFailureAndTheValueReadAfterwardsIsTheAppliedOne) {
  auto dir = TempDir("cut");
  TestDatabase db;
  ServerProcess srv(db.conninfo(), dir / "s");
  ASSERT_TRUE(srv.Start()) << srv.log();
  CuttingRelay relay(srv.port());
  TestClient c("http://127.0.0.1:" + std::to_string(relay.port()));
  auto settle = [&] { c.Settle(); };
  const std::string uid = c.SignInGuest();
  ASSERT_FALSE(uid.empty());
  const std::string base = "Lx_Users/" + uid + "/MainData";

  // Set after the sign-in, which needs its answer.
  relay.cut = true;
  // Stays empty if the callback does not run, which tells a missing answer from a reported
  // failure.
  std::optional<cloud::Done> wrote;
  c->Realtime().Update(base, {{"/wallet", Json{{"core", 7}}}, {"/recentDevice", "dev"}},
                       [&](cloud::Done r) { wrote = r; });
  settle();
  ASSERT_TRUE(wrote.has_value());
  EXPECT_TRUE(wrote->failed());  // never reported as done, never silently dropped
  EXPECT_EQ(wrote->code(), cloud::ErrorCode::kUnavailable);
  EXPECT_GE(relay.cuts.load(), 1);

  // The reload the game makes after a failed write finds what the server applied.
  relay.cut = false;
  std::optional<cloud::Result<Json>> now;
  c->Realtime().Get(base, [&](cloud::Result<Json> r) { now = r; });
  settle();
  ASSERT_TRUE(now && now->ok()) << (now ? now->message() : "no answer");
  EXPECT_EQ(now->value()["wallet"]["core"], 7);
  EXPECT_EQ(now->value()["recentDevice"], "dev");
  std::filesystem::remove_all(dir);
}

TEST(ServerFaults, APushConnectionThatDropsComesBackWithTheCurrentValue) {
  auto dir = TempDir("push");
  TestDatabase db;
  ServerProcess srv(db.conninfo(), dir / "s");
  ASSERT_TRUE(srv.Start()) << srv.log();
  TestClient c(srv.url());
  auto settle = [&] { c.Settle(); };
  const std::string uid = c.SignInGuest();
  ASSERT_FALSE(uid.empty());
  const std::string dev = "Lx_Users/" + uid + "/MainData/recentDevice";
  std::vector<Json> seen;
  c->Realtime().Subscribe(dev, [&](cloud::Result<Json> r) {
    if (r.ok()) seen.push_back(r.value());
  });
  c->Realtime().Set(dev, "one", nullptr);
  settle();
  ASSERT_EQ(seen, std::vector<Json>{"one"});
  c->DropPushConnection();
  // Written while the push connection is down.
  auto w = HttpCall("POST", srv.url() + "/v1/rt/set", Json{{"path", dev}, {"value", "two"}}.dump(),
                    "");  // refused: nobody signed in
  EXPECT_EQ(w.status, 403);
  c->Realtime().Set(dev, "two", nullptr);
  // Reconnecting takes a while, so this polls up to 100 times, 20 ms apart, and ends as soon as
  // the new value has arrived.
  for (int i = 0; i < 100 && (seen.empty() || seen.back() != "two"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    settle();
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "two");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), Json("one")), 1);  // no repeat of an unchanged value
  std::filesystem::remove_all(dir);
}

// The embedded backend's fault rules work on the remote client too, so the
// game's failure paths can be tried against a real server.
TEST(ServerFaults, InjectedFaultsOfTheRemoteClient) {
  auto dir = TempDir("inject");
  TestDatabase db;
  ServerProcess srv(db.conninfo(), dir / "s");
  ASSERT_TRUE(srv.Start()) << srv.log();
  TestClient c(srv.url());
  const std::string uid = c.SignInGuest();
  ASSERT_FALSE(uid.empty());
  const std::string base = "Lx_Users/" + uid + "/MainData";
  struct Case {
    cloud::local::FaultKind kind;
    // `answered` says whether the callback runs at all, `applied` whether the value is stored
    // afterwards. The four kinds cover all four combinations.
    bool answered, applied;
  };
  int n = 0;
  for (const Case& k : {Case{cloud::local::FaultKind::Fail, true, false},
                        Case{cloud::local::FaultKind::Timeout, false, false},
                        Case{cloud::local::FaultKind::ApplyThenFail, true, true},
                        Case{cloud::local::FaultKind::ApplyThenTimeout, false, true}}) {
    SCOPED_TRACE(n);
    // A new path for each case, k0 to k3, so a value found there can come from this case alone.
    const std::string path = base + "/k" + std::to_string(n++);
    // The rule is for rt.set, so the Get below is not hit by it and shows what is really stored.
    c->Faults().Add({"rt.set", base, k.kind, 1, cloud::ErrorCode::kUnavailable, "injected"});
    std::optional<cloud::Done> r;
    c->Realtime().Set(path, 1, [&](cloud::Done d) { r = d; });
    c.Settle();
    EXPECT_EQ(r.has_value(), k.answered);
    if (r) {
      EXPECT_EQ(r->code(), cloud::ErrorCode::kUnavailable);
    }
    std::optional<cloud::Result<Json>> now;
    c->Realtime().Get(path, [&](cloud::Result<Json> g) { now = g; });
    c.Settle();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->ok(), k.applied);
  }
  std::filesystem::remove_all(dir);
}

TEST(ServerFaults, ADatabaseRestartUnderLoadRecoversWithoutRestartingTheServer) {
  auto dir = TempDir("pgrestart");
  // A cluster of its own, because restarting the shared one would disturb other tests. Declared
  // first and so destroyed last: the server goes, then the database is dropped, then the cluster
  // stops.
  PgCluster cluster(dir / "pg");
  ASSERT_FALSE(cluster.conninfo().empty());
  TestDatabase db(cluster.conninfo());
  std::string err;
  ServerProcess srv(db.conninfo(), dir / "s");
  ASSERT_TRUE(srv.Start()) << srv.log();

  auto watcher = std::make_unique<TestClient>(srv.url());
  auto settle = [&] { watcher->Settle(); };
  Writers w;
  for (int i = 0; i < 4; ++i) w.players.push_back(Guest(srv.url()));
  const std::string uid = watcher->SignInGuest();
  ASSERT_FALSE(uid.empty());
  const std::string dev = "Lx_Users/" + uid + "/MainData/recentDevice";
  std::vector<Json> seen;
  (*watcher)->Realtime().Subscribe(dev, [&](cloud::Result<Json> r) {
    if (r.ok()) seen.push_back(r.value());
  });
  settle();

  const std::string url = srv.url();
  w.Start([url] { return url; });
  for (int i = 0; i < 400 && w.answered < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(cluster.Restart());
  // Counted after the restart has returned, so the 20 further answers show writes passing through
  // the recovered database.
  const int after_restart = w.answered;
  // Writes carry on through the same server process once the database is back.
  for (int i = 0; i < 1000 && w.answered < after_restart + 20; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  w.Stop();
  EXPECT_GE(w.answered, after_restart + 20) << srv.log();
  EXPECT_TRUE(srv.Running());

  // Pushes come again too: the server's listener reconnected.
  auto other = Guest(srv.url());
  (void)other;
  bool delivered = false;
  // Each try writes a different value, so a push is matched to its own write: try 3 waits for
  // "after-3". Early tries may be lost while the listener is still reconnecting.
  for (int i = 0; i < 100 && !delivered; ++i) {
    (*watcher)->Realtime().Set(dev, "after-" + std::to_string(i), nullptr);
    settle();
    delivered = !seen.empty() && seen.back() == "after-" + std::to_string(i);
    if (!delivered) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(delivered) << srv.log();

  auto opened = ServerAdmin::Open(db.conninfo());
  ASSERT_TRUE(opened.ok()) << opened.message();
  auto admin = opened.take();
  CheckStored(*admin, w);
  // The client goes before the server it is connected to; being able to do this early is why it is
  // held by pointer.
  watcher.reset();
  srv.Kill(SIGTERM);
}

}  // namespace
}  // namespace lx::server::testing
