// lumavex-cloud over the network server's database.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "server_process.h"

namespace lx::server::testing {
namespace {

using cloud::Json;

// `code` is the exit status, or -1 when the command could not be started or did not exit normally;
// `out` holds stdout and stderr mixed.
struct Run {
  int code = -1;
  std::string out;
};

Run Tool(const std::string& args, const std::string& input = {}) {
  std::string cmd = std::string("'") + LX_CLOUD_TOOL + "' " + args + " 2>&1";
  // `input` reaches the tool's stdin as one line. It sits inside single quotes, so it must not
  // contain one. The tool is the last stage of the pipe, so the exit status is still the tool's.
  if (!input.empty()) cmd = "printf '%s\\n' '" + input + "' | " + cmd;
  Run r;
  FILE* f = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf{};
  while (f && fgets(buf.data(), buf.size(), f)) r.out += buf.data();
  const int rc = f ? pclose(f) : -1;
  r.code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

TEST(AdminToolOnServer, ServerInfoAccountsAndMailLinks) {
  auto dir = TempDir("tool");
  TestDatabase db;
  ServerProcess srv(db.conninfo(), dir / "s");
  ASSERT_TRUE(srv.Start()) << srv.log();
  const std::string on = "--db '" + db.conninfo() + "' ";

  auto m = Tool(on + "serverinfo maintenance on 1800000000000");
  ASSERT_EQ(m.code, 0) << m.out;
  // The tool wrote straight to the database; the running server has to show the change without a
  // restart.
  auto info = HttpCall("GET", srv.url() + "/v1/server-info", "");
  EXPECT_EQ(info.body["value"]["serverState"]["underMaintenance"], true);
  EXPECT_EQ(info.body["value"]["serverState"]["expectedEndTime"], 1800000000000LL);
  EXPECT_EQ(Tool(on + "serverinfo versions 2.0.0 2.1.0").code, 0);
  EXPECT_NE(Tool(on + "serverinfo get").out.find("\"androidRecommended\": \"2.1.0\""), std::string::npos);

  auto up = HttpCall("POST", srv.url() + "/v1/auth/signup", Json{{"email", "op@example.com"}, {"password", "secret-1"}}.dump());
  ASSERT_EQ(up.status, 200) << up.text;
  const std::string token = up.body["session"]["access_token"];
  ASSERT_EQ(HttpCall("POST", srv.url() + "/v1/auth/verify-email", "{}", token).status, 200);
  ASSERT_EQ(HttpCall("POST", srv.url() + "/v1/auth/reset-password", Json{{"email", "op@example.com"}}.dump()).status, 200);
  auto outbox = Tool(on + "outbox");
  ASSERT_EQ(outbox.code, 0) << outbox.out;
  // Cuts the link of the first mail with this mode out of the listing: back to the tab before it,
  // forward to the end of the line. This relies on the link being the last column, and the mode
  // must be present.
  auto link_of = [&](const std::string& mode) {
    auto at = outbox.out.find("mode=" + mode);
    auto start = outbox.out.rfind('\t', at) + 1;
    return outbox.out.substr(start, outbox.out.find('\n', at) - start);
  };
  EXPECT_EQ(Tool(on + "follow '" + link_of("verifyEmail") + "'").code, 0);
  auto reset = Tool(on + "follow '" + link_of("resetPassword") + "'", "brand-new-7");
  EXPECT_EQ(reset.code, 0) << reset.out;
  EXPECT_EQ(Tool(on + "follow '" + link_of("resetPassword") + "'", "again-8").code, 1);  // once only
  EXPECT_EQ(HttpCall("POST", srv.url() + "/v1/auth/signin",
                     Json{{"email", "op@example.com"}, {"password", "brand-new-7"}}.dump()).status, 200);
  auto accounts = Tool(on + "accounts");
  EXPECT_NE(accounts.out.find("op@example.com\t-\tverified\tpassword"), std::string::npos) << accounts.out;

  // Exit code 1 stands for a run that failed, here an unreachable database, and 2 for a command
  // line that names both --db and --data.
  EXPECT_EQ(Tool("--db 'host=127.0.0.1 port=1 dbname=none connect_timeout=2' accounts").code, 1);
  EXPECT_EQ(Tool(on + "--data /tmp accounts").code, 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lx::server::testing
