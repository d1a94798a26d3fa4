// Where a real run of the game keeps things, and what it says on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../platform/test_dir.h"
#include "programs.h"

namespace {

namespace fsys = std::filesystem;
using lx::testing::Shell;
using lx::testing::Slurp;

TEST(FoldersTest, ANormalRunSplitsItsFoldersLogsQuietlyAndMovesTheOldLayout) {
  lx::testing::TestDir dir;
  const fsys::path home = dir / "home";
  const fsys::path old_data = home / ".local/share/lumavex";
  fsys::create_directories(old_data);
  // A data folder as an earlier version left it: preferences beside the player data.
  std::ofstream(old_data / "prefs.json") << R"({"GamePlayTutorial_PartA":1,"SystemOptions_MainLanguage":"EN"})";
  std::ofstream(dir / "title.script") << "wait-scene Lx_TitleLogin 60\nquit 0\n";
  const std::string game = "env -i HOME='" + home.string() + "' '" LX_BIN_DIR "/lumavex' --headless --size 160x90 --fps 20 --script '" +
                           (dir / "title.script").string() + "'";
  ASSERT_EQ(Shell(game + " >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'"), 0)
      << Slurp(dir / "err");
  EXPECT_EQ(Slurp(dir / "err"), "") << "a normal start says nothing on stderr";
  EXPECT_EQ(Slurp(dir / "out"), "");
  EXPECT_TRUE(fsys::is_regular_file(home / ".config/lumavex/prefs.json"));
  EXPECT_FALSE(fsys::exists(old_data / "prefs.json"));
  EXPECT_TRUE(fsys::is_regular_file(old_data / "cloud.sqlite"));
  const std::string log = Slurp(home / ".local/state/lumavex/lumavex.log");
  EXPECT_NE(log.find("[SceneManager] Activate Lx_TitleLogin - Completed"), std::string::npos) << log;
  EXPECT_EQ(log.find("Login Failed"), std::string::npos) << "a guest start with no session is no failure";

  // --verbose puts the log on stderr as well.
  ASSERT_EQ(Shell(game + " --verbose >/dev/null 2>'" + (dir / "err").string() + "'"), 0);
  EXPECT_NE(Slurp(dir / "err").find("Lx_TitleLogin"), std::string::npos);
}

TEST(FoldersTest, WithoutAHomeTheGameSaysSoAndStops) {
  lx::testing::TestDir dir;
  EXPECT_EQ(Shell("cd '" + dir.path().string() + "' && env -i '" LX_BIN_DIR "/lumavex' --headless --at 0.1 2>'" +
                  (dir / "err").string() + "'"),
            1);
  EXPECT_EQ(Slurp(dir / "err").rfind("lumavex: no home folder", 0), 0u) << Slurp(dir / "err");
  EXPECT_TRUE(fsys::is_directory(dir.path()));
  // Nothing was written anywhere it could reach: not even a scratch folder of player data.
  EXPECT_EQ(std::distance(fsys::directory_iterator(dir.path()), {}), 1) << "only the captured stderr";
}

}  // namespace
