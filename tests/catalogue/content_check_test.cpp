/*
 * Checks the content checker from two sides: through ContentChecker in this process, and through
 * the content command as a user runs it. Most tests copy the shipped tables into a TempDir, break
 * something with Edit, and compare the problems reported with the exact lines expected. Wherever a
 * ContentChecker is built, CheckTables runs before its other checks, which work on the tables. The
 * command tests start from BuildCompletePack or a bare copy of the tables and read the output back
 * through RunCommand or RunCheck.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "catalogue/content_check.h"
#include "catalogue/settings_content.h"

namespace fs = std::filesystem;

namespace lx {
namespace {

using Json = nlohmann::ordered_json;

// Owns a fresh folder under the system's temporary path for the length of a scope. The destructor
// deletes the whole tree, so paths taken from it must not be used after the object is gone.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string of its own
    // and not a literal.
    std::string tmpl = (fs::temp_directory_path() / "lx_catalogue_XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    // On failure path_ stays empty, and the destructor then has nothing to remove.
    if (made != nullptr) path_ = made;
  }
  ~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A copy of the shipped tables, to break one thing at a time.
fs::path CopyTables(const TempDir& dir) {
  fs::path root = dir.path() / "assets";
  fs::create_directories(root);
  // Only the Databases folder is copied. A root made this way has no charts, music or pictures, so
  // a test that looks at derived files has to supply them or expect them to be reported.
  fs::copy(fs::path(LX_ASSETS_SRC) / "Databases", root / "Databases",
           fs::copy_options::recursive);
  return root;
}

// Rewrites one JSON table through a callback. The ordered JSON type keeps the keys in their order,
// and a file that does not parse throws and so fails the test.
void Edit(const fs::path& file, const std::function<void(Json&)>& change) {
  std::ifstream in(file);
  Json j = Json::parse(in);
  // Closed before the same path is opened for writing below, which truncates it.
  in.close();
  change(j);
  std::ofstream(file) << j.dump(1);
}

// Writes a single byte, enough for checks that ask only whether a file exists; it would not load
// as a chart, sound or picture.
void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

TEST(ContentCheck, ShippedTablesAreConsistent) {
  ContentChecker checker(AssetRootList({fs::path(LX_ASSETS_SRC)}));
  TableIssues issues = checker.CheckTables();
  for (const auto& e : issues.errors) ADD_FAILURE() << e;
  EXPECT_EQ(checker.Songs().size(), 9u);

  // The pack covers every unlock type and a removed song; levels rise in difficulty.
  std::set<int> types;
  for (const auto& s : checker.Songs()) {
    types.insert(s.unlock_type);
    int last = -1;
    // Every song must have the first five difficulties. Starting from -1 lets the first level be
    // 0, and each later one must be strictly higher than the one before.
    for (size_t d = 0; d < 5; ++d) {
      ASSERT_TRUE(s.Level[d].valid) << s.dir_str << " " << d;
      EXPECT_GT(s.Level[d].p_level, last) << s.dir_str << " " << d;
      last = s.Level[d].p_level;
    }
  }
  EXPECT_EQ(types, (std::set<int>{-1, 0, 1, 2, 3, 4}));
  EXPECT_TRUE(checker.Songs()[6].LevelValid(5));  // BOUNDLESS
  EXPECT_TRUE(checker.Songs()[7].LevelValid(6));  // PARALLEL
  for (const ItemKindInfo& kind : ItemKinds()) {
    EXPECT_GE(checker.Items().ListOf(kind.type)->size(), 2u) << kind.member;
  }
}

// Each case breaks one table and lists the complete set of lines that must follow. Since the whole
// list is compared, an extra complaint fails the test as much as a missing one, and lines that
// follow from the same break have to be listed too.
TEST(ContentCheck, BrokenCopiesGiveAPreciseLine) {
  struct Case { const char* file; std::function<void(Json&)> brk; std::vector<std::string> lines; };
  // Positions count from 0, so num "4" at index 3 is wrong. In the profile icon case the second
  // erase(6) removes what was item 7, because the list has moved up by one; that is why the shop
  // line about item 7 appears as well.
  const Case cases[] = {
      {"SongData", [](Json& j) { j["Songs"][3]["num"] = "4"; },
       {"Databases/SongData: Songs[3] (glass_orbit): num \"4\" does not equal its position 3"}},
      {"SongData", [](Json& j) { j["Songs"][0]["Level"].erase(4); },
       {"Databases/SongData: Songs[0] (lumen_drift): has 4 levels; a song has 5 to 7"}},
      {"SongData", [](Json& j) { j["Songs"][2]["unlock_type_append"] = 1500; },
       {"Databases/SongData: Songs[2] (paper_comet): unlock_type_append 1500 disagrees with the unlock popup's price 2000"}},
      {"SongData", [](Json& j) { j["Songs"][6]["unlock_type_append"] = 20; },
       {"Databases/SongData: Songs[6] (ember_circuit): unlock_type_append 20 disagrees with the unlock popup's price 10"}},
      {"SongData", [](Json& j) { j["Songs"][3]["unlock_type_append"] = 9; },
       {"Databases/SongData: Songs[3] (glass_orbit): unlock_type_append 9 names no music pack"}},
      {"SongData", [](Json& j) { j["Songs"][3]["unlock_type_append"] = 1; },
       {"Databases/SongData: Songs[3] (glass_orbit): music pack 1 does not sell this song",
        "Databases/SongData: Songs[3] (glass_orbit): music pack 1 should be priced in Core"}},
      {"SongData", [](Json& j) { j["Songs"][1]["collection_index"] = 40; },
       {"Databases/SongData: Songs[1] (neon_tide): collection_index 40 has no music collection"}},
      {"Items/Item_ProfileIcons", [](Json& j) { j["ProfileIcons"].erase(6); j["ProfileIcons"].erase(6); },
       {"Databases/Items/Item_ProfileIcons: ProfileIcons lacks the default item 0006 that a new player wears",
        // and the shop still sells the last icon
        "Databases/ShopProductData: ShopProducts[8]: Items[0]: item 7 is not in Databases/Items/Item_ProfileIcons"}},
      {"Items/Item_Backgrounds", [](Json& j) { j["Backgrounds"][1]["init_open"] = false; },
       {"Databases/Items/Item_Backgrounds: Backgrounds[1]: the default item must have init_open true"}},
      {"MusicCollectionData", [](Json& j) { j["MusicCollections"][4]["Items"][0]["item_value"] = 99; },
       {"Databases/MusicCollectionData: MusicCollections[4]: Items[0]: song 99 is not in the song table"}},
      {"MusicCollectionData", [](Json& j) { j["MusicCollections"][3]["Items"][0]["item_value"] = 5; },
       {"Databases/MusicCollectionData: MusicCollections[3]: Items[0]: music pack 5 is not in Databases/MusicPackData"}},
      {"ShopProductData", [](Json& j) { j["ShopProducts"][4]["Items"][0]["item_value"] = 3; },
       {"Databases/ShopProductData: ShopProducts[4]: Items[0]: item 3 is not in Databases/Items/Item_Illustrations"}},
      {"ShopProductData", [](Json& j) { j["ShopProducts"][0]["price_type"] = 3; },
       {"Databases/ShopProductData: ShopProducts[0] (Core Shard): price_type 3 is neither Core (1) nor Disc (2); use a negative value for not for sale"}},
      {"ShopProductData", [](Json& j) { j["ShopProducts"][1]["tabs"][0] = 501; },
       {"Databases/ShopProductData: ShopProducts[1]: tab code 501 names no shop tab"}},
      {"MusicPackData", [](Json& j) { j["MusicPacks"][0]["Items"][1] = {{"item_type", 2}, {"item_value", 100}, {"price", 1}}; },
       {"Databases/MusicPackData: MusicPacks[0]: Items[1]: a music pack may hold only songs"}},
  };
  for (const Case& c : cases) {
    // A new copy for each case keeps the breaks from adding up.
    TempDir dir;
    fs::path root = CopyTables(dir);
    Edit(root / "Databases" / (std::string(c.file) + ".json"), c.brk);
    ContentChecker checker(AssetRootList({root}));
    TableIssues issues = checker.CheckTables();
    EXPECT_EQ(issues.errors, c.lines);
  }
}

// Asks whether a player can find and afford everything: first with the shipped tables, then with
// one table broken at a time, and last with both sources of Core removed together.
TEST(ContentCheck, ShopCoversEveryCardAndTabAndEverythingCanBeEarned) {
  // Stands in for the game's own reward rule with round figures: 200 Disc when the third argument
  // is 0, which is a first play, and 50 for a repeat.
  const DiscForPlay some_disc = [](int32_t, int32_t, int32_t before, int32_t, float) { return before == 0 ? 200 : 50; };
  {
    ContentChecker checker(AssetRootList({fs::path(LX_ASSETS_SRC)}));
    ASSERT_TRUE(checker.CheckTables().ok());
    EXPECT_EQ(checker.CheckShopCoverage().errors, std::vector<std::string>{});
    const Reachability r = checker.CheckReachability(some_disc);
    EXPECT_EQ(r.issues.errors, std::vector<std::string>{});
    EXPECT_GT(r.core_from_firsts, r.core_needed);  // Core drops by playing
    EXPECT_GT(r.plays, r.levels);
    // One play for each level, then enough repeats at 50 Disc to cover what is still lacking,
    // rounded up by the 49. If 120 were lacking, (120 + 49) / 50 gives 3 repeats.
    EXPECT_EQ(r.plays, r.levels + (r.disc_needed - r.disc_from_firsts + 49) / 50);
  }
  struct Case {
    const char* file;
    std::function<void(Json&)> brk;
    const char* line;  // a part of the one line expected
    DiscForPlay disc;
  };
  // An empty line means the change must do no harm. Losing the Core drops or the shard alone is
  // such a case, because the other source still supplies Core. Without the shard, a rule that pays
  // no Disc at all is a problem of its own.
  const Case cases[] = {
      {"MusicSingleData", [](Json& j) { j["MusicSingles"][2]["tabs"] = Json::array(); j["MusicSingles"][3]["tabs"] = Json::array(); },
       "shop: no Core-priced product of MusicSingles is placed in a tab", some_disc},
      {"ShopProductData", [](Json& j) { for (auto& p : j["ShopProducts"]) if (p["tabs"].size() && p["tabs"][0].get<int>() >= 300) p["tabs"] = Json::array(); },
       "shop: the skin tab has no product", some_disc},
      {"ShopProductData", [](Json& j) { j["ShopProducts"].erase(25); },
       "Databases/Items/Item_ProfileIcons: ProfileIcons[0]: can never be obtained: no product sells it for Core or Disc",
       some_disc},
      {"RewardData", [](Json& j) { for (auto& [k, v] : j["PlayRewards"].items()) v = Json::array({0, 0, 0, 0, 0, 0, 0}); },
       "", some_disc},  // without Core drops the shard still sells Core for Disc
      {"ShopProductData", [](Json& j) { j["ShopProducts"][0]["price_type"] = -1; },
       "", some_disc},  // without the shard, playing pays the Core
      {"ShopProductData", [](Json& j) { j["ShopProducts"][0]["price_type"] = -1; },
       "a repeated play pays none", [](int32_t, int32_t, int32_t, int32_t, float) { return 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    fs::path root = CopyTables(dir);
    Edit(root / "Databases" / (std::string(c.file) + ".json"), c.brk);
    ContentChecker checker(AssetRootList({root}));
    checker.CheckTables();
    TableIssues issues = checker.CheckShopCoverage();
    // Both reports are joined before counting, so a break must show up exactly once across the two
    // checks and not once in each.
    issues.Append(checker.CheckReachability(c.disc).issues);
    if (!*c.line) {
      EXPECT_EQ(issues.errors, std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(issues.errors.size(), 1u) << (issues.errors.empty() ? "" : issues.errors[0]);
    EXPECT_NE(issues.errors[0].find(c.line), std::string::npos) << issues.errors[0];
  }
  // No Core drops and nothing selling Core: the Core-priced songs could never be bought.
  TempDir dir;
  // The two edits that passed one by one above are made together here, which leaves no source of
  // Core.
  fs::path root = CopyTables(dir);
  Edit(root / "Databases/RewardData.json",
       [](Json& j) { for (auto& [k, v] : j["PlayRewards"].items()) v = Json::array({0, 0, 0, 0, 0, 0, 0}); });
  Edit(root / "Databases/ShopProductData.json", [](Json& j) { j["ShopProducts"][0]["price_type"] = -1; });
  ContentChecker checker(AssetRootList({root}));
  checker.CheckTables();
  const auto errors = checker.CheckReachability(some_disc).issues.errors;
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("playing pays only 0 (Databases/RewardData) and no product sells Core for Disc"),
            std::string::npos)
      << errors[0];
}

TEST(ContentCheck, MissingOrDamagedTablesAreNamed) {
  TempDir dir;
  fs::path root = CopyTables(dir);
  fs::remove(root / "Databases/Items/Item_AccSkins.json");
  // A list cut off after its opening bracket. The checker must name the file and the line and go
  // on to the other tables.
  std::ofstream(root / "Databases/MusicSingleData.json") << "{\"MusicSingles\": [";
  ContentChecker checker(AssetRootList({root}));
  TableIssues issues = checker.CheckTables();
  EXPECT_EQ(issues.errors, (std::vector<std::string>{
                               "Databases/Items/Item_AccSkins: not found in the asset roots",
                               "Databases/MusicSingleData: not valid JSON (line 1)",
                               // the accessory product now names an item that is not there
                               "Databases/ShopProductData: ShopProducts[23]: Items[0]: item 1 is not in Databases/Items/Item_AccSkins"}));
}

// Fills two roots the way a real setup does, with charts beside the tables and the rest in a
// generated folder, then spoils three files and expects a line for each.
TEST(ContentCheck, DerivedFilesMustExistWithExactCase) {
  TempDir dir;
  fs::path root = CopyTables(dir);
  fs::path generated = dir.path() / "generated";
  ContentChecker checker(AssetRootList({root, generated}));
  ASSERT_TRUE(checker.CheckTables().ok());
  std::vector<RequiredFile> files = checker.RequiredFiles();
  // Every song level's chart, music, preview and cover, the tutorial and the pictures.
  EXPECT_GT(files.size(), 9u * 4u);
  for (const RequiredFile& f : files) {
    // Charts are committed; music and pictures come from the build.
    bool committed = f.exts.front() == ".txt";
    // Takes the last extension a resource allows, while BuildCompletePack takes the first. A
    // preview thus lands here as p.wav, which shows that the second choice is accepted too.
    Touch((committed ? root : generated) / (f.resource + f.exts.back()));
  }
  EXPECT_TRUE(checker.CheckPaths().ok());

  // Only the case of the name changes, and that must count as missing. Several levels can share a
  // cover, but the line comes once, under the first level that uses it.
  fs::rename(generated / "CoverImage/neon_tide/cover.png", generated / "CoverImage/neon_tide/Cover.png");
  fs::rename(root / "music/tidal_lattice/tidal_lattice7.txt", root / "music/tidal_lattice/Tidal_Lattice7.txt");
  // The file is .wav because the loop above wrote the last allowed extension.
  fs::remove(generated / "MusicPreview/old_signal/p.wav");
  TableIssues issues = checker.CheckPaths();
  EXPECT_EQ(issues.errors, (std::vector<std::string>{
      "Databases/SongData: Songs[1] (neon_tide): Level[0 BASIC]: cover CoverImage/neon_tide/cover (.png) is missing or differs in case",
      "Databases/SongData: Songs[7] (tidal_lattice): Level[6 PARALLEL]: chart music/tidal_lattice/tidal_lattice7 (.txt) is missing or differs in case",
      "Databases/SongData: Songs[8] (old_signal): Level[0 BASIC]: preview MusicPreview/old_signal/p (.ogg or .wav) is missing or differs in case"}));
}

// Replaces the shipped texts with small sets that differ by language: EN has one key more, VI has
// one empty text, RU has no file and the others hold just the catalogue keys.
TEST(ContentCheck, TextKeysInEveryLanguage) {
  TempDir dir;
  fs::path root = CopyTables(dir);
  fs::remove_all(root / "Databases/ScriptCodes");
  fs::create_directories(root / "Databases/ScriptCodes");
  for (const char* lang : kLanguages) {
    Json set = Json::array();
    int n = 0;
    for (const std::string& key : CatalogueTextKeys()) {
      set.push_back({{"num", n++}, {"key", key}, {"script", key + " " + lang}});
    }
    // This key is not in the required set. The other languages are still reported for lacking it,
    // because one language has it.
    if (std::string(lang) == "EN") set.push_back({{"num", n++}, {"key", "btntext_yes"}, {"script", "Yes"}});
    // The first entry belongs to the smallest key, since the set is walked in sorted order; the
    // expected line below takes the same key with begin().
    if (std::string(lang) == "VI") set[0]["script"] = "";
    if (std::string(lang) != "RU") {
      std::ofstream(root / ("Databases/ScriptCodes/ScriptCodes_" + std::string(lang) + ".json"))
          << Json{{"ScriptCodeSet", set}}.dump();
    }
  }
  ContentChecker checker(AssetRootList({root}));
  ASSERT_TRUE(checker.CheckTables().ok());
  std::set<std::string> required = CatalogueTextKeys();
  // No language has this key, so each file that exists must be reported for it.
  required.insert("headtxt_error");
  TableIssues issues = checker.CheckTexts(required);
  std::vector<std::string> want;
  for (const char* lang : kLanguages) {
    std::string file = std::string("Databases/ScriptCodes/ScriptCodes_") + lang;
    // A file that is missing gets a single line of its own and no line for each key.
    if (std::string(lang) == "RU") continue;
    if (std::string(lang) != "EN") want.push_back(file + ": key \"btntext_yes\" is missing");
    want.push_back(file + ": key \"headtxt_error\" is missing");
    if (std::string(lang) == "VI") want.push_back(file + ": key \"" + *CatalogueTextKeys().begin() + "\" has an empty text");
  }
  std::vector<std::string> got = issues.errors;
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "Databases/ScriptCodes/ScriptCodes_RU: not found in the asset roots");
  // The missing file has to come first. The other lines are sorted on both sides, so their order
  // among the languages does not matter.
  got.erase(got.begin());
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST(ContentCheck, ItemAndProductNamesInEveryLanguage) {
  TempDir dir;
  fs::path root = CopyTables(dir);
  Edit(root / "Databases/Items/Item_LaneGears.json", [](Json& j) { j["LaneGears"][2]["name_VI"] = ""; });
  // The field is removed here and only blanked in the edit above; both must be reported as empty.
  Edit(root / "Databases/MusicPackData.json", [](Json& j) { j["MusicPacks"][1].erase("product_name_TW"); });
  ContentChecker checker(AssetRootList({root}));
  ASSERT_TRUE(checker.CheckTables().ok());
  TableIssues issues = checker.CheckTexts({});
  std::vector<std::string> names;
  for (const auto& e : issues.errors) {
    // Lines about the script tables are left out, so this test depends only on the names inside
    // the item and product tables.
    if (e.rfind("Databases/ScriptCodes/", 0) != 0) names.push_back(e);
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Databases/Items/Item_LaneGears: LaneGears[2]: name_VI is empty",
                       "Databases/MusicPackData: MusicPacks[1]: product_name_TW is empty"}));
}

// Runs a shell command and collects its standard output; stderr is caught only if the command
// redirects it. The code is -1 when the command could not be started or did not exit normally.
std::pair<int, std::string> RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return {-1, out};
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // Called only after the output has been read to its end, so the child cannot block on a full
  // pipe while this waits for it.
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(ContentCheck, CommandReportsOneLinePerProblemAndFails) {
  TempDir dir;
  fs::path root = CopyTables(dir);
  // Two breaks in different tables, on top of the charts that a bare copy of the tables lacks. One
  // run must report all three kinds and not stop at the first.
  Edit(root / "Databases/SongData.json", [](Json& j) { j["Songs"][5]["num"] = "6"; });
  fs::remove(root / "Databases/ScriptCodes/ScriptCodes_EN.json");
  // The variable is set for this command alone, so a value inherited from the surroundings of the
  // test does not apply.
  const std::string bin = std::string("LUMAVEX_ASSETS_DIR= ") + LX_CONTENT_BIN;
  auto [code, out] = RunCommand(bin + " check " + root.string() + " 2>/dev/null");
  EXPECT_EQ(code, 1);
  for (const char* line : {
           "Databases/SongData: Songs[5] (long_way_home): num \"6\" does not equal its position 5\n",
           "Databases/SongData: Songs[5] (long_way_home): Level[0 BASIC]: chart music/long_way_home/long_way_home1 (.txt) is missing or differs in case\n",
           "Databases/ScriptCodes/ScriptCodes_EN: not found in the asset roots\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  // One problem per line, each naming its table.
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    std::string line = out.substr(start, end - start);
    EXPECT_TRUE(line.rfind("Databases/", 0) == 0 || line.rfind("tutorial level: ", 0) == 0 ||
                line.rfind("gameplay settings: ", 0) == 0)
        << line;
    // A last line without a newline gives npos, and adding 1 to that would wrap to 0 and start
    // over from the beginning.
    start = end == std::string::npos ? out.size() : end + 1;
  }

  // Exit code 2 marks a command that could not be carried out, such as an unknown word or a folder
  // that does not exist, as against 1 for problems found in the content.
  EXPECT_EQ(RunCommand(bin + " frobnicate 2>/dev/null").first, 2);
  EXPECT_EQ(RunCommand(bin + " check " + (dir.path() / "none").string() + " 2>/dev/null").first, 2);
}

// Splits the checker's output into problem lines and its own notes ("lumavex-content: ...").
struct CheckOutput {
  int code = -1;
  std::vector<std::string> problems;
  std::string notes;
};
// Joins stderr to stdout so that the notes are caught whichever stream they use, then sorts the
// lines by their prefix. Whatever is not a known note counts as a problem, so unexpected output
// makes a comparison fail.
CheckOutput RunCheck(const std::string& cmd) {
  auto [code, out] = RunCommand(cmd + " 2>&1");
  CheckOutput r;
  r.code = code;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    // libpng says what it dislikes in a broken picture on its own, besides the problem line.
    if (line.rfind("lumavex-content: ", 0) == 0 || line.rfind("libpng ", 0) == 0) {
      r.notes += line + "\n";
    } else {
      r.problems.push_back(line);
    }
    start = end + 1;
  }
  return r;
}

constexpr int kMinimalChartNotes = 6;  // notes in tests/data/catalogue/minimal_chart.txt

// A pack whose every derived file exists: charts readable (all the minimal chart), the rest
// placeholders. Returns the command that checks it.
std::string BuildCompletePack(const TempDir& dir) {
  fs::path root = CopyTables(dir);
  fs::path generated = dir.path() / "generated";
  const fs::path data = fs::path(LX_TEST_DATA) / "catalogue";
  // Every playable level gets the same chart below, so the counts in the table are set to match
  // it. NoteCountMustBeTheChartsOwn relies on this when it changes a single count.
  Edit(root / "Databases/SongData.json", [](Json& j) {
    for (auto& song : j["Songs"]) {
      for (auto& level : song["Level"]) {
        if (level["valid"].get<bool>()) level["note_count"] = kMinimalChartNotes;
      }
    }
  });
  ContentChecker checker(AssetRootList({root}));
  EXPECT_TRUE(checker.CheckTables().ok());
  for (const RequiredFile& f : checker.RequiredFiles()) {
    // The first allowed extension decides both the root and the sample file: .txt goes beside the
    // tables, .ogg and pictures go to the generated folder.
    fs::path target = (f.exts.front() == ".txt" ? root : generated) / (f.resource + f.exts.front());
    fs::create_directories(target.parent_path());
    if (f.resource == kSettingsSampleChart) {
      // The settings' sample has a shape of its own (four looping sections): the shipped one.
      fs::copy_file(fs::path(LX_SOURCE_DIR) / "assets" / (f.resource + ".txt"), target,
                    fs::copy_options::overwrite_existing);
    } else if (f.exts.front() == ".txt") {
      fs::copy_file(data / "minimal_chart.txt", target, fs::copy_options::overwrite_existing);
    } else {
      // Three seconds of sound, a 4 x 4 picture: small files that load as the game loads them.
      fs::copy_file(data / (f.exts.front() == ".ogg" ? "tiny.ogg" : "tiny.png"), target,
                    fs::copy_options::overwrite_existing);
    }
  }
  // Portraits, guide pages and the credits pictures come from the build's own generated assets.
  return std::string("LUMAVEX_ASSETS_DIR=") + root.string() + ":" + generated.string() + ":" +
         LX_GENERATED_ASSETS_DIR + " " + LX_CONTENT_BIN + " check " + root.string();
}

// Takes one pack through three runs: a clean check, the notes command, and a check after one chart
// has been damaged.
TEST(ContentCheck, CompletePackPassesAndAnUnreadableChartFails) {
  TempDir dir;
  const std::string bin = BuildCompletePack(dir);
  CheckOutput ok = RunCheck(bin);
  EXPECT_EQ(ok.code, 0) << ok.notes;
  EXPECT_EQ(ok.problems, std::vector<std::string>{});
  EXPECT_NE(ok.notes.find("lumavex-content: 0 problems\n"), std::string::npos) << ok.notes;

  // The figures for refreshing the song table: one line per valid level.
  std::string notes_cmd = bin;
  // The last " check " is the one to replace, since only the root path follows it. The length 7
  // counts both spaces.
  notes_cmd.replace(notes_cmd.rfind(" check "), 7, " notes ");
  auto [notes_code, notes_out] = RunCommand(notes_cmd + " 2>/dev/null");
  EXPECT_EQ(notes_code, 0);
  std::istringstream lines(notes_out);
  std::string line;
  int levels = 0;
  while (std::getline(lines, line)) {
    // With exceptions turned off, a line that is not JSON gives a value that is no object, so the
    // next assertion can show the line.
    Json j = Json::parse(line, nullptr, false);
    ASSERT_TRUE(j.is_object()) << line;
    EXPECT_TRUE(j["readable"].get<bool>()) << line;
    EXPECT_TRUE(IsWellFormedNoteGraph(j["note_graph"].get<std::string>())) << line;
    int count = j["note_count"].get<int>();
    EXPECT_TRUE(count == -1 || count == kMinimalChartNotes) << line;
    ++levels;
  }
  // Nine songs with five levels each and the two extra ones make 47.
  EXPECT_EQ(levels, 9 * 5 + 2);  // plus BOUNDLESS of one song and PARALLEL of another

  // Chart files are numbered from 1 and levels from 0, so paper_comet4.txt belongs to Level[3
  // ABYSS] in the line expected below.
  fs::copy_file(fs::path(LX_TEST_DATA) / "catalogue/broken_chart.txt",
                dir.path() / "assets/music/paper_comet/paper_comet4.txt",
                fs::copy_options::overwrite_existing);
  CheckOutput broken = RunCheck(bin);
  EXPECT_EQ(broken.code, 1);
  ASSERT_EQ(broken.problems.size(), 1u);
  // Only the start of the line is compared, up to the line number in the chart; the wording of the
  // reason may change.
  EXPECT_EQ(broken.problems[0].rfind("Databases/SongData: Songs[2] (paper_comet): Level[3 ABYSS]: chart "
                                     "music/paper_comet/paper_comet4.txt: line 4: ", 0),
            0u)
      << broken.problems[0];
}

// A sound or picture that is there but would not load is named with what is wrong, the way
// the game would say it.
TEST(ContentCheck, FilesThatDoNotLoadAreNamed) {
  const fs::path data = fs::path(LX_TEST_DATA) / "catalogue";
  auto bytes = [](const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string ogg = bytes(data / "tiny.ogg"), png = bytes(data / "tiny.png");
  // A header that claims 20000 x 20000 pixels (the size is all the game may read of it).
  std::string huge = png.substr(0, 33);
  // In a PNG the width is at byte 16 and the height at byte 20, each four bytes with the highest
  // first: 0x4e20 is 20000. The length 4 is given because the text begins with zero bytes and
  // would otherwise end at once.
  for (int i : {16, 20}) huge.replace(i, 4, std::string("\x00\x00\x4e\x20", 4));
  struct Case {
    const char* name;
    const char* file;  // under the generated folder
    std::string content;
    const char* problem;
  };
  // Kept as named strings because the cases hold bare pointers from c_str(), which stay valid only
  // as long as these live.
  const std::string music = "music/neon_tide/neon_tide.ogg", cover = "CoverImage/neon_tide/cover.png";
  const std::string where = "Databases/SongData: Songs[1] (neon_tide): Level[0 BASIC]: ";
  const Case cases[] = {
      {"garbage music", music.c_str(), std::string(300, '\x5a'),
       "music neon_tide.ogg is not a sound file the game reads (Format not recognised.)"},
      {"empty music", music.c_str(), "", "music neon_tide.ogg is empty"},
      {"header-only music", music.c_str(), ogg.substr(0, 200), "music neon_tide.ogg is not a sound file the game reads"},
      {"truncated music", music.c_str(), ogg.substr(0, ogg.size() * 3 / 5), "music neon_tide.ogg is cut short: "},
      {"garbage cover", cover.c_str(), std::string(300, '\x5a'), "cover cover.png is not a PNG or JPEG picture"},
      {"truncated cover", cover.c_str(), png.substr(0, 45), "cover cover.png cannot be decoded ("},
      {"huge cover", cover.c_str(), huge, "cover cover.png is 20000 x 20000 pixels; at most 8192 on a side"},
      {"truncated preview", "MusicPreview/neon_tide/p.ogg", ogg.substr(0, ogg.size() / 2),
       "preview p.ogg is cut short: "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    // Starts from a complete pack each time, so the one file replaced below is the only thing
    // wrong.
    const std::string bin = BuildCompletePack(dir);
    std::ofstream(dir.path() / "generated" / k.file, std::ios::binary | std::ios::trunc) << k.content;
    const CheckOutput out = RunCheck(bin);
    EXPECT_EQ(out.code, 1);
    // Must hold before problems[0] is read. More than one line is allowed, but the loop below ties
    // each to the same song and level.
    ASSERT_GE(out.problems.size(), 1u);
    // The file is found once whichever levels name it, and named by the first.
    EXPECT_EQ(out.problems[0].rfind(where + k.problem, 0), 0u) << out.problems[0];
    for (const auto& p : out.problems) EXPECT_EQ(p.rfind(where, 0), 0u) << p;
  }
}

TEST(ContentCheck, NoteCountMustBeTheChartsOwn) {
  TempDir dir;
  const std::string bin = BuildCompletePack(dir);
  // The table now says 7 for a chart with 6 notes. Level index 2 is the file neon_tide3.txt.
  Edit(dir.path() / "assets/Databases/SongData.json",
       [](Json& j) { j["Songs"][1]["Level"][2]["note_count"] = kMinimalChartNotes + 1; });
  CheckOutput counted = RunCheck(bin);
  // Without a simulator the notes are not counted, so the wrong figure could not be noticed; the
  // test is skipped then and does not fail.
  if (counted.notes.find("no auto-play simulator") != std::string::npos) {
    GTEST_SKIP() << "this build has no simulator to count and play the charts";
  }
  EXPECT_EQ(counted.code, 1);
  EXPECT_EQ(counted.problems,
            (std::vector<std::string>{
                "Databases/SongData: Songs[1] (neon_tide): Level[2 ADVANCED]: note_count 7 but chart "
                "music/neon_tide/neon_tide3.txt has 6 notes"}));
}

}  // namespace
}  // namespace lx
