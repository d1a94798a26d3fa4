// The operator's tool as a process: what it refuses, what it makes, and that a new
// password typed at a terminal is not shown.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "local_harness.h"

namespace lx::cloud::testing {
namespace {

struct ToolRun {
  int status = -1;
  std::string out;  // stdout and stderr
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

ToolRun Tool(const std::vector<std::string>& args, const std::string& input = "") {
  std::string cmd = Quote(LX_CLOUD_TOOL);
  for (const auto& a : args) cmd += " " + Quote(a);
  cmd += " 2>&1";
  if (!input.empty()) cmd = "printf %s " + Quote(input) + " | " + cmd;
  ToolRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

class AdminTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tool keeps the real clock: the mail must be fresh by it.
    h.clock.now = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
    // A store with one account and a reset mail waiting.
    auto& c = h.NewLocalClient();
    std::optional<Result<UserInfo>> made;
    c.Auth().CreateUserWithEmail("tool@example.com", "secret-1", [&](Result<UserInfo> r) { made = r; });
    for (int i = 0; i < 20 && !made; ++i) h.Pump();
    ASSERT_TRUE(made && made->ok());
    std::optional<Done> sent;
    c.Auth().SendPasswordResetEmail("tool@example.com", [&](Done r) { sent = r; });
    for (int i = 0; i < 20 && !sent; ++i) h.Pump();
    ASSERT_TRUE(sent && sent->ok());
    dir = h.dir.path().string();
  }
  LocalHarness h;
  std::string dir;
};

TEST_F(AdminTool, RefusesWhatItCannotReadExactly) {
  const std::string missing = dir + "/no/such/dir";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"--data", missing, "accounts"}, 1, "no data folder"},
      {{"--data", missing, "serverinfo", "maintenance", "on"}, 1, "--create"},
      {{"--data", "", "accounts"}, 2, "needs a folder"},
      {{"--data", dir, "serverinfo", "maintenance", "on", "1e3"}, 1, "whole milliseconds"},
      {{"--data", dir, "serverinfo", "maintenance", "on", ""}, 1, "whole milliseconds"},
      {{"--data", dir, "serverinfo", "maintenance", "on", "12x"}, 1, "whole milliseconds"},
      {{"--data", dir, "analytics", "1e3"}, 1, "LIMIT"},
      {{"--data", dir, "analytics", "0"}, 1, "LIMIT"},
      {{"--data", dir, "analytics", ""}, 1, "LIMIT"},
      {{"--data", dir, "accounts", "extra"}, 2, "Try \'"},
      {{"--data", dir, "serverinfo", "get", "now"}, 2, "Try \'"},
      {{"--data", dir, "serverinfo", "maintenance", "maybe"}, 2, "Try \'"},
      {{"--data", dir, "follow"}, 2, "Try \'"},
      {{"--data", dir, "--bogus", "accounts"}, 2, "Try \'"},
      {{"--data", dir, "serverinfo", "set", std::string(30000, '[') + std::string(30000, ']')}, 1, "deeper"},
      {{"--data", dir, "serverinfo", "set", "[1]"}, 1, "not a JSON object"},
      {{"--data", dir, "follow", "lumavex-cloud://action?mode=resetPassword&code=zz"}, 1, "InvalidActionCode"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.args).substr(0, 120));
    const ToolRun r = Tool(k.args);
    EXPECT_EQ(r.status, k.status) << r.out;
    EXPECT_NE(r.out.find(k.says), std::string::npos) << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(std::filesystem::exists(dir + "/no"));
  // Nothing of the refused writes reached the store.
  auto info = h.admin().ReadTree("ServerInfo");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.value()["serverState"]["underMaintenance"], false);
}

TEST_F(AdminTool, ReadsWithoutChangingAndWritesWhatItWasGiven) {
  // An empty folder: reads find no store and make none.
  const std::string empty = dir + "/empty";
  std::filesystem::create_directories(empty);
  for (const char* cmd : {"accounts", "outbox", "achievements"}) {
    EXPECT_EQ(Tool({"--data", empty, cmd}).status, 1) << cmd;
  }
  EXPECT_TRUE(std::filesystem::is_empty(empty));

  ToolRun r = Tool({"--data", dir, "accounts"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("tool@example.com"), std::string::npos);
  r = Tool({"--data", dir, "serverinfo", "maintenance", "on", "1000"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(h.admin().ReadTree("ServerInfo/serverState/expectedEndTime").value(), 1000);
  EXPECT_EQ(Tool({"--data", dir, "analytics", "5"}).status, 0);

  // Asked to, it makes the folder (the player's alone) and the store.
  const std::string made = dir + "/new/data";
  r = Tool({"--data", made, "--create", "serverinfo", "versions", "1.0.0", "1.1.0"});
  EXPECT_EQ(r.status, 0) << r.out;
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(made + "/cloud.sqlite"));

  // A reset link with the new password on standard input.
  auto link = h.LatestMailLink("tool@example.com", "resetPassword");
  ASSERT_TRUE(link);
  r = Tool({"--data", dir, "follow", *link}, "brand-new-1\n");
  EXPECT_EQ(r.status, 0) << r.out;
  auto& c = h.NewLocalClient();
  std::optional<Result<UserInfo>> in;
  c.Auth().SignInWithEmail("tool@example.com", "brand-new-1", [&](Result<UserInfo> x) { in = x; });
  for (int i = 0; i < 20 && !in; ++i) h.Pump();
  EXPECT_TRUE(in && in->ok());
}

// Typed at a terminal, the new password never appears on it.
TEST_F(AdminTool, ReadsANewPasswordWithoutEcho) {
  auto link = h.LatestMailLink("tool@example.com", "resetPassword");
  ASSERT_TRUE(link);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(LX_CLOUD_TOOL, LX_CLOUD_TOOL, "--data", dir.c_str(), "follow", link->c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  // False once the terminal is closed (the tool has gone): poll then no longer waits.
  auto read_some = [&](int ms) {
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
      char buf[512];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<size_t>(n));
      if (seen.find("New password:") != std::string::npos && ms > 0) break;
    }
    return true;
  };
  // Starting the tool and opening its store can take seconds on a loaded machine.
  for (int i = 0; i < 12 && seen.find("New password:") == std::string::npos; ++i)
    if (!read_some(5000)) break;
  ASSERT_NE(seen.find("New password:"), std::string::npos) << seen;
  const std::string secret = "Hidden-Secret-42\n";
  ASSERT_EQ(::write(master, secret.data(), secret.size()), static_cast<ssize_t>(secret.size()));
  int st = 0;
  bool reaped = false;
  for (int i = 0; i < 1200 && !reaped; ++i) {  // a minute: the machine may be busy
    reaped = ::waitpid(pid, &st, WNOHANG) == pid;
    if (!reaped && !read_some(50)) ::usleep(50 * 1000);
  }
  // The tool's last line may still be on its way through the terminal when it is reaped:
  // read until the terminal reports it closed, not just what has arrived.
  for (int i = 0; i < 100 && reaped && read_some(100);) ++i;
  ::close(master);
  if (!reaped) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &st, 0);
  }
  ASSERT_TRUE(reaped) << seen;
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << seen;
  EXPECT_EQ(seen.find("Hidden-Secret-42"), std::string::npos) << seen;
  EXPECT_NE(seen.find("password reset"), std::string::npos) << seen;
}

}  // namespace
}  // namespace lx::cloud::testing
