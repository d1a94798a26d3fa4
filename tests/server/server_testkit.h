#pragma once
// Servers for the tests: a fresh database on the suite's throw-away cluster,
// lumavex-server processes on free loopback ports, and clients of the remote
// backend pointed at them.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conformance.h"
#include "platform/cloud/completion_queue.h"
#include "platform/cloud/remote/remote_backend.h"
#include "server/admin.h"

namespace lx::server::testing {

// The suite's cluster (started by the fixture), or a private one for tests
// that restart it.
class PgCluster {
 public:
  // The suite's cluster; its connection string from LX_TEST_PG_DIR.
  static std::string SharedConninfo();
  // A cluster of its own in dir, stopped and removed with this object.
  explicit PgCluster(std::filesystem::path dir);
  ~PgCluster();
  const std::string& conninfo() const { return conninfo_; }
  bool Restart();
  bool Kill();
  bool Start();

 private:
  std::filesystem::path dir_;
  std::string conninfo_;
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

class RemoteHarness : public cloud::testing::BackendHarness {
 public:
  explicit RemoteHarness(int servers);
  ~RemoteHarness() override;

  cloud::CloudBackend& NewClient() override { return NewRemoteClient(); }
  // Clients take the servers in turn, so neighbours talk to different processes.
  cloud::remote::RemoteBackend& NewRemoteClient(int server = -1);
  void Pump() override;
  void AdvanceClock(int64_t ms) override;
  void AdminSet(const std::string& path, const cloud::Json& value) override;
  std::optional<std::string> LatestMailLink(const std::string& email, const std::string& kind) override;
  cloud::Result<std::string> FollowLink(const std::string& link, const std::string& new_password) override;

  ServerAdmin& admin() { return *admin_; }
  ServerProcess& server(int i) { return *servers_[static_cast<size_t>(i)]; }
  std::filesystem::path dir() const { return dir_; }

  cloud::ManualClock clock;
  cloud::PumpedCompletionQueue queue{clock.AsClock()};

 private:
  std::filesystem::path dir_;
  std::unique_ptr<TestDatabase> db_;
  std::vector<std::unique_ptr<ServerProcess>> servers_;
  std::unique_ptr<ServerAdmin> admin_;
  std::vector<std::unique_ptr<cloud::remote::RemoteBackend>> clients_;
  int64_t offset_ms_ = 0;
  int next_ = 0;
};

std::filesystem::path TempDir(const std::string& tag);

}  // namespace lx::server::testing
