#pragma once
// PostgreSQL clusters, databases and lumavex-server processes on loopback, for
// the tests and the load benchmark.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/cloud/json_value.h"

namespace lx::server::testing {

// The suite's cluster (started by the fixture), or a private one for tests
// that restart it.
class PgCluster {
 public:
  // The suite's cluster; its connection string from LX_TEST_PG_DIR.
  static std::string SharedConninfo();
  // A cluster of its own in dir, stopped and removed with this object.
  // Durable: fsync on, as a real database runs (the load test).
  explicit PgCluster(std::filesystem::path dir, bool durable = false);
  ~PgCluster();
  const std::string& conninfo() const { return conninfo_; }
  bool Restart();
  bool Kill();
  bool Start();

 private:
  std::filesystem::path dir_;
  std::string conninfo_;
  bool durable_ = false;
};

// A database of its own for one test, dropped afterwards.
class TestDatabase {
 public:
  explicit TestDatabase(const std::string& cluster_conninfo = PgCluster::SharedConninfo());
  ~TestDatabase();
  const std::string& conninfo() const { return conninfo_; }

 private:
  std::string cluster_, name_, conninfo_;
};

struct ServerFlags {
  std::vector<std::string> extra;  // appended to the defaults
};

class ServerProcess {
 public:
  ServerProcess(std::string conninfo, std::filesystem::path work_dir, std::vector<std::string> extra_args = {});
  ~ServerProcess();
  bool Start();                  // waits until it answers
  void Kill(int sig);            // no wait for it to stop beyond reaping
  bool Running() const { return pid_ > 0; }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& clock_file() const { return clock_file_; }
  std::string log() const;

 private:
  std::string conninfo_;
  std::filesystem::path dir_, port_file_, clock_file_, log_file_;
  std::vector<std::string> extra_;
  pid_t pid_ = -1;
  int port_ = 0;  // kept across restarts
};

struct HttpReply {
  long status = 0;  // 0: no answer
  cloud::Json body;
  std::string text;
};
HttpReply HttpCall(const std::string& method, const std::string& url, const std::string& body,
                   const std::string& bearer = {}, const std::string& content_type = "application/json");

// The default flags of test servers: cheap password hashes, high per-address
// limits (every test client comes from 127.0.0.1), the test clock.
std::vector<std::string> TestServerArgs(const std::filesystem::path& clock_file);

std::filesystem::path TempDir(const std::string& tag);

// A self-signed certificate for localhost and 127.0.0.1 (openssl); false when it failed.
bool MakeTestCertificate(const std::filesystem::path& cert, const std::filesystem::path& key);

// Documents of the shapes the game writes (the access rules refuse others).
inline cloud::Json RecordDoc(const std::string& song, const std::string& level, int64_t clear_count) {
  cloud::Json out = cloud::Json::object();
  out["songs"][song]["levels"][level] = {{"best_score", 900000.0}, {"ex_score_max_minus", 3},
                                         {"clear_count", clear_count}, {"trial_count", 0}, {"clear_lamp", 2}};
  return out;
}
inline cloud::Json BoardEntry(const std::string& uid, double score) {
  return {{"userId", uid},     {"username", ""},     {"score", score},        {"precision", 3},
          {"updatedAt", cloud::ServerTimestamp()},                     {"clientVer", "1.0.0"},
          {"profile_icon", 0}, {"profile_title1", 0}, {"profile_title2", 0}, {"profile_nameplate", 0}};
}

}  // namespace lx::server::testing
