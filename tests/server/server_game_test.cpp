// The game itself against the network server: `lumavex --cloud URL` signs in
// and saves there, not in the data folder's embedded store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "server/admin.h"
#include "server_process.h"

namespace lx::server::testing {
namespace {

int RunGame(const std::filesystem::path& data, const std::string& cloud, const std::filesystem::path& log,
            const std::string& extra = {}) {
  std::string cmd = std::string("LUMAVEX_TEST=1 timeout 120 '") + LX_GAME_BINARY + "' --headless --size 320x180 --data '" +
                    data.string() + "' --script '" + LX_REMOTE_ROAD_SCRIPT + "'";
  if (!cloud.empty()) cmd += " --cloud '" + cloud + "'";
  cmd += " " + extra;
  cmd += " >'" + log.string() + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(GameOnServer, AGuestSignInAndTheFirstSaveGoToTheServer) {
  auto dir = TempDir("game");
  TestDatabase db;
  ServerProcess srv(db.conninfo(), dir / "s");
  ASSERT_TRUE(srv.Start()) << srv.log();
  auto opened = ServerAdmin::Open(db.conninfo());
  ASSERT_TRUE(opened.ok()) << opened.message();
  auto admin = opened.take();
  EXPECT_TRUE(admin->ReadTree("ServerInfo").ok());  // seeded by the server on its first start

  ASSERT_EQ(RunGame(dir / "player", srv.url(), dir / "game.log"), 0) << Read(dir / "game.log");
  auto accounts = admin->Accounts().value();
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_TRUE(accounts[0].anonymous);
  auto main = admin->ReadTree("Lx_Users/" + accounts[0].uid + "/MainData");
  ASSERT_TRUE(main.ok()) << main.message();
  EXPECT_TRUE(main.value().contains("recentDevice"));
  EXPECT_FALSE(std::filesystem::exists(dir / "player" / "cloud.sqlite"));

  // Without --cloud the game keeps to its embedded store; the server sees nobody new.
  ASSERT_EQ(RunGame(dir / "other", "", dir / "game2.log"), 0) << Read(dir / "game2.log");
  EXPECT_EQ(admin->Accounts().value().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir / "other" / "cloud.sqlite"));
  std::filesystem::remove_all(dir);
}

// Over TLS the game checks the server's certificate; --cloud-ca trusts a server's own one.
TEST(GameOnServer, OverTlsWithTheServersOwnCertificate) {
  auto dir = TempDir("gametls");
  const auto cert = dir / "cert.pem", key = dir / "key.pem";
  ASSERT_TRUE(MakeTestCertificate(cert, key));
  TestDatabase db;
  ServerProcess srv(db.conninfo(), dir / "s", {"--tls-cert", cert.string(), "--tls-key", key.string()});
  ASSERT_TRUE(srv.Start()) << srv.log();
  const std::string url = "https://127.0.0.1:" + std::to_string(srv.port());
  auto opened = ServerAdmin::Open(db.conninfo());
  ASSERT_TRUE(opened.ok()) << opened.message();
  auto admin = opened.take();
  ASSERT_EQ(RunGame(dir / "player", url, dir / "game.log", "--cloud-ca '" + cert.string() + "'"), 0)
      << Read(dir / "game.log");
  EXPECT_EQ(admin->Accounts().value().size(), 1u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lx::server::testing
