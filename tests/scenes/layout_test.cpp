// Every menu screen of the tour, at the window shapes players use (16:9, 4:3, 21:9 and a
// portrait phone) and in a Latin and a CJK language: nothing runs off the screen and no two
// things lie on each other that should not (the game's own layout check, run by the script).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace lx {
namespace {

namespace fsys = std::filesystem;

struct Shape {
  const char* size;
  const char* language;
};

class LayoutTest : public ::testing::TestWithParam<Shape> {};

TEST_P(LayoutTest, EveryMenuScreenFitsWithNothingOnTopOfAnother) {
  const Shape s = GetParam();
  const fsys::path dir = fsys::temp_directory_path() /
                         ("lx_layout_" + std::to_string(::getpid()) + "_" + s.size + "_" + s.language);
  fsys::remove_all(dir);
  fsys::create_directories(dir / "data");
  std::ofstream(dir / "data" / "prefs.json") << R"({"AUTOPLAY":1,"SystemOptions_MainLanguage":")" << s.language
                                             << R"("})";
  const std::string cmd = "cd '" + dir.string() + "' && LUMAVEX_DATA_DIR='" + (dir / "data").string() + "' '" +
                          LX_GAME_BINARY + "' --headless --size " + s.size + " --fps 30 --script '" +
                          LX_SCENE_SCRIPTS + "/tour.script' > run.log 2>&1";
  const int st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "see " << (dir / "run.log");
  std::ifstream log(dir / "run.log");
  std::string line, issues;
  int shots = 0;
  while (std::getline(log, line)) {
    if (line.rfind("layout-issue ", 0) == 0) issues += line.substr(13) + "\n";
  }
  for (const auto& e : fsys::directory_iterator(dir))
    if (e.path().extension() == ".png" && fsys::file_size(e.path()) > 0) ++shots;
  EXPECT_EQ(issues, "") << s.size << " " << s.language;
  EXPECT_GE(shots, 30) << "the tour stopped early";
  if (!HasFailure()) fsys::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LayoutTest,
                         ::testing::Values(Shape{"1280x720", "EN"}, Shape{"1024x768", "EN"}, Shape{"1680x720", "EN"},
                                           Shape{"720x1280", "EN"}, Shape{"1280x720", "JP"}, Shape{"1024x768", "JP"},
                                           Shape{"1680x720", "JP"}, Shape{"720x1280", "JP"}),
                         [](const auto& info) {
                           std::string n = std::string(info.param.size) + "_" + info.param.language;
                           for (char& c : n)
                             if (c == 'x') c = '_';
                           return n;
                         });

}  // namespace
}  // namespace lx
