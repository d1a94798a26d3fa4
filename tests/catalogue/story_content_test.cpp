// The story part of `lumavex-content check`: scripts, dialogue texts, portraits, credits and
// guide pages, checked on a copy of the pack with one fault of each kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include <nlohmann/json.hpp>


namespace fs = std::filesystem;

namespace lx {
namespace {

// A throwaway copy of the asset pack that a test may damage; it lives as long as the object. Check
// runs the content tool on it as a separate process, so changed files must be written and closed
// before the call.
struct StoryPack {
  fs::path dir;
  StoryPack() {
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer and not a
    // literal.
    std::string tmpl = (fs::temp_directory_path() / "lx_story_XXXXXX").string();
    if (char* made = mkdtemp(tmpl.data())) dir = made;
    // fs::copy does not create missing parent folders of its target, so assets has to exist first.
    fs::create_directories(dir / "assets");
    fs::copy(fs::path(LX_ASSETS_SRC) / "Databases", dir / "assets/Databases", fs::copy_options::recursive);
    // Charts are not what this test is about: the committed ones are used as they are.
    fs::copy(fs::path(LX_ASSETS_SRC) / "music", dir / "assets/music", fs::copy_options::recursive);
  }
  ~StoryPack() {
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the program.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path Root() const { return dir / "assets"; }
  // Problem lines of a check of the copy over the build's generated pictures.
  std::vector<std::string> Check() const {
    // Two roots joined by a colon: the copy, then the generated pictures, which were not copied.
    // stderr is dropped, so only lines on stdout are compared.
    const std::string cmd = "LUMAVEX_ASSETS_DIR=" + Root().string() + ":" + std::string(LX_GENERATED_ASSETS_DIR) +
                            " " + LX_CONTENT_BIN + " check " + Root().string() + " 2>/dev/null";
    std::vector<std::string> lines;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      while (fgets(buf, sizeof buf, p)) {
        std::string l(buf);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        lines.push_back(l);
      }
      pclose(p);
    }
    return lines;
  }
};

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

TEST(StoryContent, ShippedStoryPassesAndEachFaultIsNamed) {
  StoryPack pack;
  // The untouched copy must give no lines at all; otherwise the faults below could not be told
  // from problems already there.
  EXPECT_EQ(pack.Check(), std::vector<std::string>{});

  const fs::path dlg = pack.Root() / "Databases/Dialogues";
  {
    // The header is row 1, so ENTER is row 2 in the messages. The temporary stream closes at the
    // end of its statement, which hands the text over before Check runs.
    std::ofstream(dlg / "Scenarios/extra_scene.csv") << "Command,TargetId,Param\r\n"
                                                         "ENTER,nobody,x=0 y=0\r\n"
                                                         "SHOW,guide_lanes,x=1.2.3 y=0\r\n"
                                                         "DLG,name_mira,no_such_line\r\n"
                                                         "OPTION,nowhere,d01_opt_yes\r\n"
                                                         "EXIT,pip,\r\n"
                                                         "JUMP,a,b\r\n";
    std::ofstream(dlg / "Scenarios/headless.csv") << "command,target\nDLG,name_mira,d01_01\n";
    // One language loses a line.
    const fs::path fr = dlg / "DialogueLocalization_FR.json";
    std::ifstream in(fr);
    auto j = nlohmann::json::parse(in);
    in.close();
    auto& list = j["ScriptCodeSet"];
    // erase invalidates the iterator, so the loop has to stop right after it. list refers into j,
    // so the shortened array is what gets written back below.
    for (auto it = list.begin(); it != list.end(); ++it)
      if ((*it)["key"] == "tg_02") {
        list.erase(it);
        break;
      }
    std::ofstream(fr) << j.dump(1);
    std::ofstream(pack.Root() / "Databases/CreditsText.json") << R"({"creditsTexts":[]})";
  }
  const auto lines = pack.Check();
  const std::string s = "Databases/Dialogues/Scenarios/";
  // The plain literals are wrapped in std::string because the elements of the braced list must
  // share one type. Only presence is asked for, as one fault can give several lines: the removed
  // tg_02 shows up as a missing key and again in the script that uses it.
  for (const std::string& want : {
           s + "extra_scene.csv: row 2: picture Lx_Prefabs/DialogueObjects/Characters/nobody.png is missing",
           s + "extra_scene.csv: row 3: position \"x=1.2.3 y=0\" does not read",
           s + "extra_scene.csv: row 4: text \"no_such_line\" is missing in Databases/Dialogues/DialogueLocalization_EN",
           s + "extra_scene.csv: row 5: the choice jumps to \"nowhere\", no LABEL",
           s + "extra_scene.csv: row 6: \"pip\" leaves without having come on",
           s + "extra_scene.csv: row 7: unknown command \"JUMP\"",
           s + "headless.csv: the header needs the columns command, targetId and param",
           std::string("Databases/Dialogues/DialogueLocalization_FR: key \"tg_02\" is missing"),
           s + "tutorial_GaugeOn.csv: row 5: text \"tg_02\" is missing in Databases/Dialogues/DialogueLocalization_FR",
           std::string("Databases/CreditsText: no pages (or not a credits list)"),
       })
    EXPECT_TRUE(Has(lines, want)) << want;
}

}  // namespace
}  // namespace lx
