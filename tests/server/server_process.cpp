/*
 * Gives the tests real surroundings: temporary folders, PostgreSQL clusters and databases, a
 * server child process, and a blocking HTTP client. A test makes a database first and hands its
 * conninfo to the server process, which talks back through files in its work folder: the port it
 * bound, its log, and the clock it reads. Start uses the HTTP client to learn when the server
 * answers. Destructors undo what was set up, so the server has to be declared after its database,
 * and the database after its cluster.
 */
#include "server_process.h"

#include "server/pg.h"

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

// A missing file reads as an empty string, which callers see as an empty conninfo or port 0.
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

// Seeded once per process from the system, so test programs running side by side do not collide.
// Lower-case hex digits also keep the result usable as an unquoted database name.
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

// libcurl may deliver a body in several pieces; returning less than s * n would make it abort the
// transfer.
size_t Collect(char* d, size_t s, size_t n, void* out) {
  static_cast<std::string*>(out)->append(d, s * n);
  return s * n;
}

}  // namespace

bool MakeTestCertificate(const fs::path& cert, const fs::path& key) {
  const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                          "-subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
                          key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

fs::path TempDir(const std::string& tag) {
  fs::path base = fs::temp_directory_path() / RandomName("lx-" + tag + "-");
  fs::create_directories(base);
  return base;
}

// The environment variable overrides the folder built in at compile time.
std::string PgCluster::SharedConninfo() {
  const char* dir = std::getenv("LX_TEST_PG_DIR");
  return Trim(ReadAll(fs::path(dir ? dir : LX_TEST_PG_DIR) / "conninfo"));
}

// A failed start is not reported here: conninfo() then stays empty, and the test has to check it.
PgCluster::PgCluster(fs::path dir, bool durable) : dir_(std::move(dir)), durable_(durable) { Start(); }

bool PgCluster::Start() {
  std::vector<std::string> args = {LX_PG_CLUSTER_SCRIPT, "start", dir_.string()};
  if (durable_) args.push_back("--durable");
  if (RunScript(args) != 0) return false;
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

// A destructor must not throw, so a failed drop is ignored. FORCE ends connections that are still
// open and would otherwise block the drop.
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
  // An existing clock is kept; a new one starts at 0.
  if (!fs::exists(clock_file_)) std::ofstream(clock_file_) << 0 << "\n";
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) Kill(SIGKILL);
}

std::string ServerProcess::log() const { return ReadAll(log_file_); }

bool ServerProcess::Start() {
  std::error_code ec;
  // Removes the file of an earlier run, so that one found below was written by this process.
  fs::remove(port_file_, ec);
  // After a first start port_ holds the bound port, so a restart asks for the same one and
  // addresses already handed out stay valid.
  std::vector<std::string> args = {LX_SERVER_BIN, "--listen", "127.0.0.1:" + std::to_string(port_), "--port-file",
                                   port_file_.string()};
  for (auto& a : TestServerArgs(clock_file_)) args.push_back(a);
  for (auto& a : extra_) args.push_back(a);
  pid_ = fork();
  if (pid_ == 0) {
    setenv("LUMAVEX_SERVER_DB", conninfo_.c_str(), 1);
    // Opened for appending, so the log keeps the output of every start.
    FILE* log = std::fopen(log_file_.c_str(), "a");
    if (log) {
      dup2(fileno(log), 1);
      dup2(fileno(log), 2);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached if execv failed. _exit skips the exit handlers and buffers copied from the test
    // program; the parent sees an early exit and Start returns false.
    _exit(127);
  }
  for (int i = 0; i < 400; ++i) {
    int status = 0;
    // The child ended early and is reaped here. Clearing pid_ keeps Kill from signalling a number
    // the system may have given to another process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (fs::exists(port_file_)) {
      port_ = std::atoi(ReadAll(port_file_).c_str());
      // A TLS server is up once it has bound its port.
      if (std::find(extra_.begin(), extra_.end(), "--tls-cert") != extra_.end()) return true;
      // The port file can appear before the server answers, so a failed call just leads to another
      // round. There are up to 400, 25 ms apart.
      if (HttpCall("GET", url() + "/healthz", "").status == 200) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// Waits until the process is gone, so its port is free for the next Start. Without a running child
// it does nothing.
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
  // Keeps libcurl from using signals for timeouts, which matters because tests call this from
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
  curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + content_type).c_str());
  if (!bearer.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + bearer).c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  if (method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps the pointer and does not copy the body, which therefore has to live until the
    // transfer is done.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  } else if (method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  // If the transfer fails, status keeps its initial value.
  if (curl_easy_perform(h) == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  r.text = out;
  // With exceptions off, text that is not JSON gives a discarded value instead of throwing; `text`
  // still has the raw answer.
  r.body = cloud::Json::parse(out, nullptr, false);
  return r;
}

}  // namespace lx::server::testing
