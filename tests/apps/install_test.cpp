// `cmake --install` into a fresh prefix: the usual layout, and a game that starts from there
// on its own, knowing nothing of the build tree.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "../platform/test_dir.h"
#include "programs.h"

namespace {

namespace fsys = std::filesystem;
using lx::testing::Shell;
using lx::testing::Slurp;



// Installs the build into an empty prefix, checks the files found there, then runs the installed
// program. The layout checks use EXPECT, so one run lists each missing file, while a failed
// install stops the test and prints its log.
TEST(InstallTest, UsualLayoutAndTheInstalledGameReachesTheTitleAlone) {
  lx::testing::TestDir dir;
  const fsys::path prefix = dir / "prefix";
  ASSERT_EQ(Shell("cmake --install '" LX_BUILD_DIR "' --prefix '" + prefix.string() + "' >'" +
                  (dir / "install.log").string() + "' 2>&1"), 0)
      << Slurp(dir / "install.log");
  for (const char* f : {"bin/lumavex", "share/applications/lumavex.desktop",
                        "share/metainfo/example.lumavex.Lumavex.metainfo.xml", "share/man/man6/lumavex.6.gz",
                        "share/doc/lumavex/LICENSE", "share/doc/lumavex/copyright",
                        "share/icons/hicolor/16x16/apps/lumavex.png", "share/icons/hicolor/256x256/apps/lumavex.png",
                        "share/lumavex/Databases/SongData.json", "share/lumavex/music/neon_tide/neon_tide.ogg",
                        "share/lumavex/music/neon_tide/neon_tide1.txt"})
    EXPECT_TRUE(fsys::is_regular_file(prefix / f)) << f;
  EXPECT_FALSE(fsys::exists(prefix / "share/lumavex/scores")) << "the recipes are no content";

  // Nothing may point the game back at the build or source tree: a plain environment, a
  // data folder of a returning player, and the title must come up.
  const fsys::path data = dir / "data";
  fsys::create_directories(data);
  std::ofstream(data / "prefs.json") << R"({"GamePlayTutorial_PartA":1,"SystemOptions_MainLanguage":"EN"})";
  std::ofstream(dir / "title.script") << "wait-scene Lx_TitleLogin 60\nquit 0\n";
  // The working directory is / and env -i drops all inherited variables, so LUMAVEX_ASSETS_DIR is
  // unset and nothing is found by luck relative to where the tests run. The string ends in a space
  // because each use appends its options straight to it.
  const std::string run = "cd / && env -i HOME='" + dir.path().string() + "' LUMAVEX_DATA_DIR='" + data.string() +
                          "' '" + (prefix / "bin/lumavex").string() + "' ";
  EXPECT_EQ(Shell(run + "--version >'" + (dir / "v.txt").string() + "'"), 0);
  EXPECT_EQ(Slurp(dir / "v.txt"), "lumavex " LX_PROJECT_VERSION "\n");
  // The script quits with 0 after its wait for the title scene, so the exit code tells whether the
  // game got through it.
  EXPECT_EQ(Shell(run + "--headless --size 320x180 --fps 20 --script '" + (dir / "title.script").string() + "' >'" +
                  (dir / "game.log").string() + "' 2>&1"), 0)
      << Slurp(dir / "game.log");
}

// Works from the help to the man page, so an option that only the man page has goes unnoticed
// here.
TEST(InstallTest, TheManPageNamesEveryOptionOfTheHelp) {
  lx::testing::TestDir dir;
  ASSERT_EQ(Shell("'" LX_BUILD_DIR "/bin/lumavex' --help >'" + (dir / "help.txt").string() + "'"), 0);
  const std::string help = Slurp(dir / "help.txt");
  const std::string man = Slurp(LX_BUILD_DIR "/packaging/lumavex.6");
  std::set<std::string> options;
  static const std::regex kOption(R"(--([a-z][a-z-]*))");
  for (std::sregex_iterator m(help.begin(), help.end(), kOption), end; m != end; ++m) options.insert((*m)[1]);
  // Guards the loop below, which would pass without checking anything if the help were empty or
  // the pattern matched nothing.
  EXPECT_GT(options.size(), 10u);
  for (const auto& o : options) {
    std::string escaped;
    // The man page source writes a hyphen as \-, so the name is escaped the same way before the
    // search: an option dry-run would be looked up as \-\-dry\-run.
    for (char c : o) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.find("\\-\\-" + escaped), std::string::npos) << "--" << o << " is not in the man page";
  }
  for (const char* env : {"LUMAVEX_DATA_DIR", "LUMAVEX_ASSETS_DIR"}) {
    EXPECT_NE(help.find(env), std::string::npos) << env;
    EXPECT_NE(man.find(env), std::string::npos) << env;
  }
}

}  // namespace
