// The story played through headless in two languages (tests/scenes/story.script): the lobby's
// first visit with a choice and the name entry, the three tutorials, a guide page and the
// credits from the system settings to their end; what it leaves behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/prefs_store.h"

namespace lx {
namespace {

namespace fsys = std::filesystem;

struct StoryRun {
  fsys::path dir;
  std::string log;
  int code = -1;
  explicit StoryRun(const std::string& locale) {
    dir = fsys::temp_directory_path() / ("lx_story_" + locale + "_" + std::to_string(::getpid()));
    fsys::remove_all(dir);
    fsys::create_directories(dir);
    // The first boot takes its language from the system's.
    const std::string cmd = "cd '" + dir.string() + "' && LC_ALL=" + locale + " LUMAVEX_DATA_DIR='" + dir.string() +
                            "' '" LX_GAME_BINARY "' --headless --size 640x360 --fps 20 --script '" LX_SCENE_SCRIPTS
                            "/story.script' > run.log 2>&1";
    const int st = std::system(cmd.c_str());
    code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    // The game's log lines go to its log file in the data folder.
    std::ifstream in(dir / "lumavex.log");
    log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ~StoryRun() {
    PrefsStore::ResetInstance();
    fsys::remove_all(dir);
  }
  size_t Count(const std::string& what) const {
    size_t n = 0;
    for (size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1)) ++n;
    return n;
  }
};

class StoryTest : public ::testing::TestWithParam<const char*> {};

TEST_P(StoryTest, PlaysTheStoryTheTutorialsAndTheCreditsToTheirEnds) {
  StoryRun run(GetParam());
  ASSERT_EQ(run.code, 0) << run.log.substr(run.log.size() > 3000 ? run.log.size() - 3000 : 0);

  // Every line was typed and tapped through: 9 in the first scene (the second choice adds
  // one), 5 after the name, then 5, 5 and 4 in the tutorials.
  EXPECT_EQ(run.Count("[DialogueDirector] targetId:"), 28u);
  EXPECT_EQ(run.Count("Failed to Load Prefab"), 0u);
  EXPECT_EQ(run.Count("Cannot Find Target Jump Point"), 0u);
  EXPECT_EQ(run.Count("no table for"), 0u) << "the dialogue table of the language loaded";
  const size_t credits = run.log.find("Activate Lx_Credits - Completed");
  ASSERT_NE(credits, std::string::npos);
  EXPECT_NE(run.log.find("Activate Lx_SystemSettings - Completed", credits), std::string::npos)
      << "the roll ran to its end and went back to the settings";

  PrefsStore::UseFile(run.dir / "prefs.json");
  PrefsStore& prefs = PrefsStore::Instance();
  for (const char* key : {"DialogueTutorial_PartA", "DialogueTutorial_PartB", "DialogueTutorial_Parallel",
                          "DialogueTutorial_GaugeOn"})
    EXPECT_EQ(prefs.GetInt(key, 0), 1) << key;
  EXPECT_EQ(prefs.GetString("SystemOptions_MainLanguage", ""), std::string(GetParam()).substr(0, 2) == "ja" ? "JP" : "EN");

  for (const char* shot : {"story_typing.png", "story_choice.png", "tutorial_partb.png", "tutorial_parallel.png",
                           "tutorial_gauge.png", "guide_page.png", "credits_page.png"}) {
    std::error_code ec;
    EXPECT_GT(fsys::file_size(run.dir / shot, ec), 1000u) << shot;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, StoryTest, ::testing::Values("en_US.UTF-8", "ja_JP.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param).substr(0, 2) == "ja" ? "JP" : "EN";
                         });

}  // namespace
}  // namespace lx
