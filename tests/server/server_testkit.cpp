/*
 * Runs real lumavex-server processes against a fresh database and drives remote clients against
 * them, either one client by hand or several behind the conformance suite's harness. The harness's
 * clients share one queue, so their callbacks are delivered together when it is pumped. Time is
 * simulated on both sides: clients read the harness clock, and servers read an offset from a file.
 * Setup failures are thrown as exceptions, so a test never starts with half a harness.
 */
#include "server_testkit.h"

#include <fstream>
#include <sstream>

namespace lx::server::testing {

namespace fs = std::filesystem;

TestClient::TestClient(const std::string& url, const std::string& ca_file) {
  cloud::remote::RemoteBackendOptions o;
  o.base_url = url;
  o.queue = &queue;
  o.ca_file = ca_file;
  auto opened = cloud::remote::RemoteBackend::Open(o);
  if (!opened.ok()) throw std::runtime_error(opened.message());
  backend = opened.take();
}

// The drain comes last so that callbacks for both the replies and the pushed values run in it.
void TestClient::Settle() {
  backend->WaitIdle(10000);
  backend->SyncPushes(3000);
  queue.Drain();
}

std::string TestClient::SignInGuest() {
  // Cleared first, so an earlier sign-in can't pass for this one when no answer comes.
  last_sign_in.reset();
  backend->Auth().SignInAnonymously([this](cloud::Result<cloud::UserInfo> r) { last_sign_in = r; });
  Settle();
  return last_sign_in && last_sign_in->ok() ? last_sign_in->value().uid : std::string();
}

// ---- harness -------------------------------------------------------------------

RemoteHarness::RemoteHarness(int servers) : dir_(TempDir("remote")) {
  db_ = std::make_unique<TestDatabase>();
  auto opened = ServerAdmin::Open(db_->conninfo());
  if (!opened.ok()) throw std::runtime_error("database: " + opened.message());
  admin_ = opened.take();
  for (int i = 0; i < servers; ++i) {
    auto s = std::make_unique<ServerProcess>(db_->conninfo(), dir_ / ("server" + std::to_string(i)));
    if (!s->Start()) throw std::runtime_error("lumavex-server did not start:\n" + s->log());
    servers_.push_back(std::move(s));
  }
}

RemoteHarness::~RemoteHarness() {
  // Clients go first because they use the queue and the servers; the drain then runs what they
  // left behind. The servers and the admin connection go before the database is dropped. The error
  // code overload keeps a failed removal from throwing out of the destructor.
  clients_.clear();
  queue.Drain();
  servers_.clear();
  admin_.reset();
  db_.reset();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

cloud::remote::RemoteBackend& RemoteHarness::NewRemoteClient(int server) {
  // With two servers, successive calls without an index use 0, 1, 0, 1. An explicit index leaves
  // next_ alone.
  const int i = server >= 0 ? server : next_++ % static_cast<int>(servers_.size());
  cloud::remote::RemoteBackendOptions o;
  o.base_url = servers_[static_cast<size_t>(i)]->url();
  o.queue = &queue;
  o.state_dir = dir_ / ("client" + std::to_string(clients_.size()));
  o.clock_ms = [this] { return clock.now; };
  auto c = cloud::remote::RemoteBackend::Open(o);
  if (!c.ok()) throw std::runtime_error(c.message());
  clients_.push_back(c.take());
  return *clients_.back();
}

void RemoteHarness::Pump() {
  for (auto& c : clients_) {
    c->WaitIdle(10000);
    c->SyncPushes(5000);
  }
  queue.Pump();
}

void RemoteHarness::AdvanceClock(int64_t ms) {
  clock.now += ms;
  offset_ms_ += ms;
  for (auto& s : servers_) {
    // The file holds the total offset: two steps of 1000 write 1000, then 2000. Renaming a
    // finished temporary file over the old one replaces it in one step on POSIX, so a server never
    // reads a half-written number.
    const auto tmp = s->clock_file().string() + ".tmp";
    std::ofstream(tmp) << offset_ms_ << "\n";
    fs::rename(tmp, s->clock_file());
  }
}

void RemoteHarness::AdminSet(const std::string& path, const cloud::Json& value) {
  auto r = admin_->WriteTree(path, value);
  if (!r.ok()) throw std::runtime_error(r.message());
}

std::optional<std::string> RemoteHarness::LatestMailLink(const std::string& email, const std::string& kind) {
  std::optional<std::string> link;
  auto outbox = admin_->Outbox();
  if (!outbox.ok()) throw std::runtime_error(outbox.message());
  // Later matches overwrite earlier ones, so the last in outbox order is returned, or nothing if
  // none matches.
  for (const auto& m : outbox.value())
    if (m.to == email && m.kind == kind) link = m.link;
  return link;
}

cloud::Result<std::string> RemoteHarness::FollowLink(const std::string& link, const std::string& new_password) {
  auto q = link.find('?');
  if (q == std::string::npos) return cloud::Result<std::string>::Fail(cloud::ErrorCode::kInvalidActionCode, "no query");
  std::string mode, code;
  std::stringstream ss(link.substr(q + 1));
  std::string kv;
  while (std::getline(ss, kv, '&')) {
    auto eq = kv.find('=');
    if (kv.substr(0, eq) == "mode") mode = kv.substr(eq + 1);
    if (kv.substr(0, eq) == "code") code = kv.substr(eq + 1);
  }
  // Posts to the part of the link before the question mark, with mode and code moved from the
  // query into the body.
  auto r = HttpCall("POST", link.substr(0, q),
                    cloud::Json{{"mode", mode}, {"code", code}, {"new_password", new_password}}.dump());
  if (r.status == 200) return cloud::Result<std::string>::Ok(r.body.value("result", ""));
  if (r.body.is_object() && r.body.contains("error"))
    return cloud::Result<std::string>::Fail(r.body["error"].value("code", 1), r.body["error"].value("message", ""));
  return cloud::Result<std::string>::Fail(cloud::ErrorCode::kUnavailable, "no answer");
}

}  // namespace lx::server::testing
