#include "server_testkit.h"

#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace lx::server::testing {

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string RandomName(const std::string& prefix) {
  static std::mt19937_64 rng{std::random_device{}()};
  static const char* kHex = "0123456789abcdef";
  std::string s = prefix;
  for (int i = 0; i < 12; ++i) s += kHex[rng() % 16];
  return s;
}

int RunScript(const std::vector<std::string>& args) {
  std::string cmd;
  for (const auto& a : args) cmd += "'" + a + "' ";
  cmd += ">/dev/null 2>&1";
  return std::system(cmd.c_str());
}

size_t Collect(char* d, size_t s, size_t n, void* out) {
  static_cast<std::string*>(out)->append(d, s * n);
  return s * n;
}

}  // namespace

fs::path TempDir(const std::string& tag) {
  fs::path base = fs::temp_directory_path() / RandomName("lx-" + tag + "-");
  fs::create_directories(base);
  return base;
}

std::string PgCluster::SharedConninfo() {
  const char* dir = std::getenv("LX_TEST_PG_DIR");
  return Trim(ReadAll(fs::path(dir ? dir : LX_TEST_PG_DIR) / "conninfo"));
}

PgCluster::PgCluster(fs::path dir) : dir_(std::move(dir)) { Start(); }

bool PgCluster::Start() {
  if (RunScript({LX_PG_CLUSTER_SCRIPT, "start", dir_.string()}) != 0) return false;
  conninfo_ = Trim(ReadAll(dir_ / "conninfo"));
  return true;
}

PgCluster::~PgCluster() { RunScript({LX_PG_CLUSTER_SCRIPT, "stop", dir_.string()}); }
bool PgCluster::Restart() { return RunScript({LX_PG_CLUSTER_SCRIPT, "restart", dir_.string()}) == 0; }
bool PgCluster::Kill() { return RunScript({LX_PG_CLUSTER_SCRIPT, "kill", dir_.string()}) == 0; }

TestDatabase::TestDatabase(const std::string& cluster) : cluster_(cluster), name_(RandomName("lxt_")) {
  pg::Conn c(cluster_);
  c.Run("CREATE DATABASE " + name_);  // name made here, never from input
  conninfo_ = cluster_ + " dbname=" + name_;
}

TestDatabase::~TestDatabase() {
  try {
    pg::Conn c(cluster_);
    c.Run("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (...) {
  }
}

std::vector<std::string> TestServerArgs(const fs::path& clock_file) {
  return {"--pwhash-ops",   "1",      "--pwhash-mem",   "8192",   "--threads",     "4",
          "--db-connections", "6",    "--rate-requests", "1000000", "--rate-signins", "100000",
          "--rate-signups", "100000", "--rate-writes",  "100000", "--test-clock",  clock_file.string()};
}

ServerProcess::ServerProcess(std::string conninfo, fs::path work_dir, std::vector<std::string> extra)
    : conninfo_(std::move(conninfo)), dir_(std::move(work_dir)), extra_(std::move(extra)) {
  fs::create_directories(dir_);
  port_file_ = dir_ / "port";
  clock_file_ = dir_ / "clock";
  log_file_ = dir_ / "server.log";
  if (!fs::exists(clock_file_)) std::ofstream(clock_file_) << 0 << "\n";
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) Kill(SIGKILL);
}

std::string ServerProcess::log() const { return ReadAll(log_file_); }

bool ServerProcess::Start() {
  std::error_code ec;
  fs::remove(port_file_, ec);
  std::vector<std::string> args = {LX_SERVER_BIN, "--listen", "127.0.0.1:" + std::to_string(port_), "--port-file",
                                   port_file_.string()};
  for (auto& a : TestServerArgs(clock_file_)) args.push_back(a);
  for (auto& a : extra_) args.push_back(a);
  pid_ = fork();
  if (pid_ == 0) {
    setenv("LUMAVEX_SERVER_DB", conninfo_.c_str(), 1);
    FILE* log = std::fopen(log_file_.c_str(), "a");
    if (log) {
      dup2(fileno(log), 1);
      dup2(fileno(log), 2);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  for (int i = 0; i < 400; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (fs::exists(port_file_)) {
      port_ = std::atoi(ReadAll(port_file_).c_str());
      // A TLS server is up once it has bound its port.
      if (std::find(extra_.begin(), extra_.end(), "--tls-cert") != extra_.end()) return true;
      if (HttpCall("GET", url() + "/healthz", "").status == 200) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

void ServerProcess::Kill(int sig) {
  if (pid_ <= 0) return;
  ::kill(pid_, sig);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

HttpReply HttpCall(const std::string& method, const std::string& url, const std::string& body,
                   const std::string& bearer, const std::string& content_type) {
  HttpReply r;
  CURL* h = curl_easy_init();
  std::string out;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
  curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + content_type).c_str());
  if (!bearer.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + bearer).c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  if (method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  } else if (method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (curl_easy_perform(h) == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  r.text = out;
  r.body = cloud::Json::parse(out, nullptr, false);
  return r;
}

// ---- harness -------------------------------------------------------------------

RemoteHarness::RemoteHarness(int servers) : dir_(TempDir("remote")) {
  db_ = std::make_unique<TestDatabase>();
  std::string err;
  admin_ = ServerAdmin::Open(db_->conninfo(), &err);
  if (!admin_) throw std::runtime_error("database: " + err);
  for (int i = 0; i < servers; ++i) {
    auto s = std::make_unique<ServerProcess>(db_->conninfo(), dir_ / ("server" + std::to_string(i)));
    if (!s->Start()) throw std::runtime_error("lumavex-server did not start:\n" + s->log());
    servers_.push_back(std::move(s));
  }
}

RemoteHarness::~RemoteHarness() {
  clients_.clear();
  queue.Drain();
  servers_.clear();
  admin_.reset();
  db_.reset();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

cloud::remote::RemoteBackend& RemoteHarness::NewRemoteClient(int server) {
  const int i = server >= 0 ? server : next_++ % static_cast<int>(servers_.size());
  cloud::remote::RemoteBackendOptions o;
  o.base_url = servers_[static_cast<size_t>(i)]->url();
  o.queue = &queue;
  o.state_dir = dir_ / ("client" + std::to_string(clients_.size()));
  o.clock_ms = [this] { return clock.now; };
  std::string err;
  auto c = cloud::remote::RemoteBackend::Open(o, &err);
  if (!c) throw std::runtime_error(err);
  clients_.push_back(std::move(c));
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
  for (const auto& m : admin_->Outbox())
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
  auto r = HttpCall("POST", link.substr(0, q),
                    cloud::Json{{"mode", mode}, {"code", code}, {"new_password", new_password}}.dump());
  if (r.status == 200) return cloud::Result<std::string>::Ok(r.body.value("result", ""));
  if (r.body.is_object() && r.body.contains("error"))
    return cloud::Result<std::string>::Fail(r.body["error"].value("code", 1), r.body["error"].value("message", ""));
  return cloud::Result<std::string>::Fail(cloud::ErrorCode::kUnavailable, "no answer");
}

}  // namespace lx::server::testing
