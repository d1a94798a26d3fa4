/*
 * Checks the song table: parsing, the lookup of a level's constant, the small text formats inside
 * it and the validation messages. Level, Song and Table build a correct document, which a test
 * parses as it is or damages in one place first. Parse returns the songs and reports problems
 * through the TableIssues it is given, so a test looks at the issues before it relies on the
 * songs.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "catalogue/song_dt.h"

namespace lx {
namespace {

using Json = nlohmann::ordered_json;

Json Level(bool valid, int p_level) {
  // An invalid level gets no notes and an empty graph, which the parser accepts; a note_count
  // above 0 is asked of valid levels only.
  return {{"valid", valid}, {"diff_label", "X"}, {"s_level", std::to_string(p_level / 10)},
          {"p_level", p_level}, {"note_count", valid ? 100 : 0},
          {"note_graph", valid ? "123|456" : ""}};
}

Json Song(int num, const std::string& dir, int levels) {
  // nlohmann reads a list of pairs that each begin with a string as an object, so these braces do
  // not give nested arrays.
  Json s = {{"num", std::to_string(num)}, {"dir_str", dir}, {"music_title", dir},
            {"unlock_type", 0}, {"Level", Json::array()}};
  // Level i has p_level 10 + 20 * i, so an expected constant gives away its index: 50 is level 2,
  // ADVANCED. Index 5 is invalid and exists only in songs with six or more levels.
  for (int i = 0; i < levels; ++i) s["Level"].push_back(Level(i != 5, 10 + i * 20));
  return s;
}

Json Table(std::vector<Json> songs) { return {{"Songs", songs}}; }

TEST(SongDt, GetLevelConstantNeverReadsOutOfRange) {
  Lx_SongDt dt;
  TableIssues issues;
  dt.Songs = Lx_SongDt::Parse(Table({Song(0, "a", 5), Song(1, "b", 7)}).dump(), "t", issues);
  ASSERT_TRUE(issues.ok()) << issues.errors.front();
  // Done after parsing, so the level keeps its p_level of 70 and the 0 expected for ABYSS can come
  // only from the valid flag.
  dt.Songs[0].Level[3].valid = false;
  struct Case { const char* song; const char* level; float want; };
  // The 0 for BOUNDLESS and PARALLEL is not due to missing levels: song 0001 has seven, and the
  // last is valid with p_level 130.
  const Case cases[] = {
      {"0000", "BASIC", 10.0f},   {"0000", "MIRAGE", 90.0f},  {"0001", "ADVANCED", 50.0f},
      {"0000", "ABYSS", 0.0f},    // invalid level
      {"0001", "BOUNDLESS", 0.0f}, {"0001", "PARALLEL", 0.0f},  // never count
      {"0000", "PARALLEL", 0.0f}, // list shorter than seven
      {"0002", "BASIC", 0.0f},    {"9999", "BASIC", 0.0f},    // unknown song
      {"abcd", "BASIC", 0.0f},    {"-001", "BASIC", 0.0f},    {"", "BASIC", 0.0f},
      {"0000", "basic", 0.0f},    {"0000", "", 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dt.GetLevelConstant(c.song, c.level), c.want) << c.song << " " << c.level;
  }
}

TEST(SongDt, ShortLevelListCountsMissingLevelsAsInvalid) {
  SongContent s;
  // resize fills in default levels, which are not valid, so index 4 is the only valid one.
  s.Level.resize(5);
  s.Level[4].valid = true;
  EXPECT_TRUE(s.LevelValid(4));
  EXPECT_FALSE(s.LevelValid(5));
  EXPECT_FALSE(s.LevelValid(6));
  EXPECT_FALSE(s.LevelValid(-1));
  EXPECT_EQ(s.LevelAt(6), nullptr);
}

TEST(SongDt, NumbersAndCoverPath) {
  // The whole text must be digits: leading zeros are fine, a sign, blank or letter is not.
  // 99999999999 does not fit 32 bits and gives -1 too, instead of a wrapped number.
  const std::pair<const char*, int> nums[] = {{"0", 0}, {"12", 12}, {"0012", 12}, {"", -1},
                                              {"1a", -1}, {"-3", -1}, {" 1", -1},
                                              {"99999999999", -1}};
  for (auto [text, want] : nums) EXPECT_EQ(ParseCatalogueNumber(text), want) << text;
  SongContent s;
  s.dir_str = "Glass_Orbit";
  EXPECT_EQ(s.PathImage(), "CoverImage/Glass_Orbit/cover");
}

TEST(SongDt, NoteGraphShape) {
  // 123||56 has a separator in the middle and three characters on each side, so it fails only
  // because a row must consist of digits.
  const std::pair<const char*, bool> cases[] = {{"123|456", true}, {"1|2", true}, {"12|3", false},
                                                {"123456", false}, {"", false}, {"12a|456", false},
                                                {"123||56", false}};
  for (auto [g, ok] : cases) EXPECT_EQ(IsWellFormedNoteGraph(g), ok) << g;
}

TEST(SongDt, ValidationNamesFileAndEntry) {
  struct Case { std::function<void(Json&)> brk; std::string line; };
  const Case cases[] = {
      {[](Json& t) { t["Songs"][1]["num"] = "2"; },
       "SongData: Songs[1] (b): num \"2\" does not equal its position 1"},
      {[](Json& t) { t["Songs"][1]["num"] = "x"; },
       "SongData: Songs[1] (b): num \"x\" does not equal its position 1"},
      {[](Json& t) { t["Songs"][0]["Level"].erase(4); },
       "SongData: Songs[0] (a): has 4 levels; a song has 5 to 7"},
      {[](Json& t) { t["Songs"][1]["Level"].push_back(Level(true, 10)); },
       "SongData: Songs[1] (b): has 8 levels; a song has 5 to 7"},
      {[](Json& t) { t["Songs"][0]["dir_str"] = "../a"; },
       "SongData: Songs[0] (../a): dir_str \"../a\" is not a plain file or folder name"},
      {[](Json& t) { t["Songs"][0]["Level"][2]["alt_cover"] = "x/y"; },
       "SongData: Songs[0] (a): Level[2 ADVANCED]: alt_cover \"x/y\" is not a plain file or folder name"},
      {[](Json& t) { t["Songs"][0]["unlock_type"] = "free"; },
       "SongData: Songs[0] (a): member \"unlock_type\" is not a 32-bit integer"},
      {[](Json& t) { t["Songs"][0]["unlock_type"] = 9; },
       "SongData: Songs[0] (a): unlock_type 9 is unknown"},
      {[](Json& t) { t["Songs"][0]["Level"][1]["note_graph"] = "12|3"; },
       "SongData: Songs[0] (a): Level[1 NORMAL]: note_graph \"12|3\" is not two digit rows of equal length with one separator"},
      {[](Json& t) { t["Songs"][1]["Level"][0]["note_count"] = 0; },
       "SongData: Songs[1] (b): Level[0 BASIC]: a valid level needs a note_count above 0"},
      {[](Json& t) { t["Songs"][1].erase("Level"); },
       "SongData: Songs[1] (b): member \"Level\" is missing or not a list"},
      {[](Json& t) { t = Json::array(); }, "SongData: expected one JSON object"},
      {[](Json& t) { t.erase("Songs"); }, "SongData: member \"Songs\" is missing or not a list"},
  };
  for (const Case& c : cases) {
    // Built anew for each case so that damage does not pile up. Song a has 5 levels and b has 7,
    // the two limits, so removing or adding a single level breaks the rule.
    Json t = Table({Song(0, "a", 5), Song(1, "b", 7)});
    c.brk(t);
    TableIssues issues;
    Lx_SongDt::Parse(t.dump(), "SongData", issues);
    // The message is also built when there are no errors at all, where front() would be undefined,
    // hence the check on ok().
    ASSERT_EQ(issues.errors.size(), 1u) << c.line << "\nfirst: "
                                        << (issues.ok() ? "" : issues.errors.front());
    EXPECT_EQ(issues.errors.front(), c.line);
  }
  TableIssues issues;
  // Written by hand, since dump cannot produce broken JSON: the colon after dir_str is left out on
  // the third line.
  Lx_SongDt::Parse("{\"Songs\": [\n{\"num\": \"0\",\n\"dir_str\" \"a\"}]}", "SongData", issues);
  EXPECT_EQ(issues.errors, std::vector<std::string>{"SongData: not valid JSON (line 3)"});
}

TEST(SongDt, AbsentMembersKeepDefaults) {
  TableIssues issues;
  // Five empty levels are enough: an absent valid means false, so no note_count is asked for. The
  // unknown member extra is passed over without a message.
  auto songs = Lx_SongDt::Parse(
      R"({"Songs":[{"num":"0","dir_str":"a","Level":[{},{},{},{},{}],"extra":1}]})", "t", issues);
  ASSERT_TRUE(issues.ok()) << issues.errors.front();
  ASSERT_EQ(songs.size(), 1u);
  EXPECT_EQ(songs[0].unlock_type, 0);
  EXPECT_EQ(songs[0].music_title, "");
  EXPECT_FALSE(songs[0].Level[0].valid);
  EXPECT_EQ(songs[0].Num(), 0);
}

}  // namespace
}  // namespace lx
