/*
 * Checks the conversion of a player's old JSON record into the current player data.
 * ConvertLegacyJson takes the text and a catalogue, and gives back a status with either the data
 * or an error text. One test follows a full fixture record through profile, songs, items and
 * scores; the others use small texts for story rewards, missing lists, missing parts, lists sent
 * as objects and huge scores. The small made-up catalogue decides how each song unlocks, so the
 * expected keys depend on it as much as on the JSON.
 */
#include <gtest/gtest.h>

#include <limits>

#include "playerdata/legacy_player_data.h"
#include "playerdata/player_env.h"
#include "test_catalogue.h"

namespace lx {
namespace {

// Reduces the levels to plain flags, so that a whole song can be compared with one list.
std::vector<bool> Flags(const SongContentUnlockState& s) {
  std::vector<bool> v;
  for (const auto& l : s.levels) v.push_back(l.is_unlocked);
  return v;
}

// PlayerEnv is shared by the whole process, so it is reset before and after each test; the device
// id set here must turn up as recentDevice in the converted data.
class LegacyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlayerEnv::Reset();
    PlayerEnv::Instance().device_id = "dev-7";
  }
  void TearDown() override { PlayerEnv::Reset(); }
  LegacyConversion Convert(const std::string& json) { return ConvertLegacyJson(json, cat); }
  // In the test catalogue: 0, 1, 5 free; 2 and 7 Disc; 3 pack; 4 trigger; 6 Core; 8 removed.
  PlayerCatalogue cat = test::TestCatalogue();
};

TEST_F(LegacyTest, FixtureConvertsWholeRecord) {
  LegacyConversion c = Convert(test::ReadFixture("legacy_player.json"));
  // Stops the test on failure, because Data is empty then and is dereferenced next.
  ASSERT_EQ(c.Status, LegacyCheckResult::Success) << c.Error;
  const Lx_UserMainDt& d = *c.Data;

  EXPECT_EQ(d.profile->username, "Old Hand");
  EXPECT_EQ(d.profile->playerID, "123456789012");
  // Slots not set here keep their defaults, so the comparison also proves that the conversion left
  // them alone.
  Lx_UserOnUses uses;
  uses.Nameplate = 5;
  uses.ProfileIcon = 6;
  uses.UserTitle1 = 1;
  uses.Background = 1;
  EXPECT_EQ(d.profile->itemOnUse, uses);
  EXPECT_EQ(d.wallet, (Wallet{150, 4200, 2, 4, 25}));
  EXPECT_EQ(d.rating, 0);
  EXPECT_EQ(d.recentTimestamp, 0);
  EXPECT_EQ(d.recentDevice, "dev-7");
  EXPECT_EQ(d.appVersion, "2.0.0.0");
  EXPECT_TRUE(d.postbox && d.postbox->empty());

  // Songs by unlock type; locked conversions get no entry.
  struct Song { const char* key; bool present; std::vector<bool> levels; };
  // The old record has up to five levels for a song and the new one has seven flags. Old levels 0
  // to 3 keep their place and the fifth, PARALLEL, moves to 6, which is why a free song with all
  // old levels open shows true at 0 to 3 and at 6.
  const Song songs[] = {
      {"0000", true, {true, true, true, true, false, false, true}},  // free: every legacy level counts
      {"0001", true, {true, true, true, true, false, false, true}},
      {"0002", true, {true, true, true, true, false, false, false}},  // Disc: level 1 open; ABYSS from level 3
      {"0003", true, {true, true, true, false, false, false, false}},  // pack: level 0 purchased
      {"0004", false, {}},                                              // trigger, hidden
      {"0005", true, {true, true, true, false, false, false, false}},   // null legacy entry: free-song rule
      {"0006", false, {}},                                              // Core, not bought
      {"0007", false, {}},                                              // Disc, level 1 closed
      {"0008", false, {}},                                              // removed, beyond the legacy list
  };
  for (const Song& s : songs) {
    const SongContentUnlockState* e = d.unlockState->songs.find(s.key);
    // A missing entry is the expected result for locked songs, so presence is checked before the
    // pointer is used.
    ASSERT_EQ(e != nullptr, s.present) << s.key;
    if (!e) continue;
    EXPECT_TRUE(e->is_unlocked) << s.key;
    EXPECT_FALSE(e->loved) << s.key;
    EXPECT_EQ(Flags(*e), s.levels) << s.key;
  }

  // Items: catalogue starting items, legacy nameplates 1..27 and titles 14..15, story rewards.
  const auto& plates = *d.items->Nameplates;
  EXPECT_EQ(*plates.find("0001"), (Lx_UserItem{1600000000000, true}));
  EXPECT_FALSE(plates.contains("0002"));  // time below 0
  // A time of exactly 0 still counts as owned; only a time below 0 means that the item is missing.
  EXPECT_EQ(*plates.find("0004"), (Lx_UserItem{0, false}));
  EXPECT_EQ(*plates.find("0005"), (Lx_UserItem{1600000000500, false}));
  EXPECT_EQ(*plates.find("0028"), (Lx_UserItem{0, false}));
  EXPECT_FALSE(plates.contains("0029"));
  EXPECT_EQ(*d.items->UserTitles2->find("0014"), (Lx_UserItem{1600000001000, true}));
  EXPECT_FALSE(d.items->UserTitles2->contains("0015"));
  EXPECT_TRUE(d.items->UserTitles2->contains("0016"));
  EXPECT_TRUE(d.items->UserTitles1->contains("0015"));
  EXPECT_FALSE(d.items->UserTitles1->contains("0007"));  // other titles are not carried over
  // Passes when the item is absent or when it has another time than 5; the first half also keeps
  // find from being dereferenced when there is no entry.
  EXPECT_FALSE(d.items->Backgrounds->contains("0001") && d.items->Backgrounds->find("0001")->open_time == 5);

  // Play records.
  const auto& rec = *d.legacyRecord->songs;
  const Legacy_LevelRecord& b = *rec.find("0000")->levels->find("BASIC");
  EXPECT_EQ(b.clear_lamp, 5);  // lamp 1 and hard lamp 3: perfect
  EXPECT_EQ(b.best_score, 950000.0f);
  // The field holds the distance from the highest possible score, three points a note, so 0 is
  // perfect and 15 means 15 points short.
  EXPECT_EQ(b.ex_score_max_minus, 300 - 285);  // 100 notes: 950000 x 300 / 1e6 = 285
  EXPECT_EQ(b.clear_count, 3);
  EXPECT_EQ(b.trial_count, 4);
  const Legacy_LevelRecord& n = *rec.find("0000")->levels->find("NORMAL");
  // The -1 marks a distance that is not known, which keeps it apart from 0, a perfect result.
  EXPECT_EQ(n.ex_score_max_minus, -1);  // no hard score, however high the score
  EXPECT_EQ(n.clear_lamp, 4);
  EXPECT_FALSE(rec.find("0000")->levels->contains("ADVANCED"));  // never played
  EXPECT_EQ(rec.find("0000")->levels->find("ABYSS")->clear_lamp, 0);
  // Song 0 has five catalogue levels, so its legacy PARALLEL (level 6) has nowhere to go.
  EXPECT_FALSE(rec.find("0000")->levels->contains("PARALLEL"));
  // 400 notes at ABYSS: 1200 - 1140.
  EXPECT_EQ(rec.find("0002")->levels->find("ABYSS")->ex_score_max_minus, 60);
  EXPECT_EQ(rec.find("0002")->levels->find("ABYSS")->clear_lamp, 4);
  // A song gets no record at all when none of its levels was played, even though it is unlocked.
  EXPECT_FALSE(rec.contains("0001"));  // nothing played
  // Song 7 has seven levels: the legacy fifth level is its PARALLEL (700 notes).
  const Legacy_LevelRecord& p = *rec.find("0007")->levels->find("PARALLEL");
  EXPECT_EQ(p.clear_lamp, 5);
  EXPECT_EQ(p.best_score, 1000000.0f);
  // Needs rounding, not truncation: cutting 2099.99895 down to 2099 would leave a distance of 1 on
  // a perfect play.
  EXPECT_EQ(p.ex_score_max_minus, 2100 - 2100);  // 2099.99895 rounds to 2100
}

TEST_F(LegacyTest, StoryPointRewards) {
  struct Case { int pts; std::vector<const char*> plates; bool titles; };
  // Rewards add up: 1 point gives both titles, 150 adds plate 0028, 1500 adds 0029 and 5000 adds
  // 0030, while 0 points give nothing.
  const Case cases[] = {{0, {}, false},
                        {1, {}, true},
                        {150, {"0028"}, true},
                        {1500, {"0028", "0029"}, true},
                        {5000, {"0028", "0029", "0030"}, true}};
  for (const Case& c : cases) {
    std::string json = R"({"items":{"nameplates":[],"usertitles":[]},"uses":{},"wallet":{},"story_pts":)" +
                       std::to_string(c.pts) + "}";
    LegacyConversion r = Convert(json);
    ASSERT_EQ(r.Status, LegacyCheckResult::Success) << r.Error;
    const auto& plates = *r.Data->items->Nameplates;
    for (const char* k : {"0028", "0029", "0030"}) {
      // The text is turned into a std::string because comparing two const char pointers would
      // compare addresses.
      bool want = std::find_if(c.plates.begin(), c.plates.end(), [&](const char* p) { return std::string(p) == k; }) !=
                  c.plates.end();
      // Plates that are not earned are checked as well, so a reward given too early fails.
      EXPECT_EQ(plates.contains(k), want) << c.pts << " " << k;
    }
    EXPECT_EQ(r.Data->items->UserTitles1->contains("0015"), c.titles) << c.pts;
    EXPECT_EQ(r.Data->items->UserTitles2->contains("0016"), c.titles) << c.pts;
  }
}

TEST_F(LegacyTest, ShortOrMissingSongListUsesTheFreeSongRule) {
  LegacyConversion none = Convert(R"({"items":{"nameplates":[],"usertitles":[]},"uses":{},"wallet":{}})");
  ASSERT_EQ(none.Status, LegacyCheckResult::Success);
  std::vector<std::string> keys;
  for (const auto& [k, s] : none.Data->unlockState->songs) keys.push_back(k);
  // These are the free songs of the test catalogue; with no old song list, the Disc, pack, trigger
  // and Core songs stay locked.
  EXPECT_EQ(keys, (std::vector<std::string>{"0000", "0001", "0005"}));
  ASSERT_TRUE(none.Data->legacyRecord->songs);
  // The record list exists but is empty, which is not the same as having no list.
  EXPECT_TRUE(none.Data->legacyRecord->songs->empty());

  // One legacy song (a locked free song still unlocks); the rest follow the free-song rule.
  LegacyConversion one = Convert(
      R"({"items":{"nameplates":[],"usertitles":[]},"uses":{},"wallet":{},"songs":[{"levels":[{"is_open":false}]}]})");
  ASSERT_EQ(one.Status, LegacyCheckResult::Success);
  keys.clear();
  for (const auto& [k, s] : one.Data->unlockState->songs) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"0000", "0001", "0005"}));
}

TEST_F(LegacyTest, MissingPartsGiveErrorNotACrash) {
  // The smallest item part that converts, so the cases built on it fail for the part they name and
  // not for missing items.
  const std::string base_items = R"("items":{"nameplates":[],"usertitles":[]})";
  struct Case { const char* what; std::string json; };
  // Songs are matched by position, so the last two cases put empty entries first to reach song 2
  // (Disc) and song 3 (pack). Free songs 0 and 1 accept an empty level list, but a Disc song needs
  // level 1 and a pack song level 0. In the pack case song 2 has two empty levels, which is enough
  // to get past it, and the null level of song 3 is what fails.
  const Case cases[] = {
      {"not JSON", "{oops"},
      {"not an object", "[1,2]"},
      {"wrong kind", R"({"wallet":"rich"})"},
      {"no items", R"({"uses":{},"wallet":{}})"},
      {"no title list", R"({"items":{"nameplates":[]},"uses":{},"wallet":{}})"},
      {"no nameplate list", R"({"items":{"usertitles":[]},"uses":{},"wallet":{}})"},
      {"no uses", "{" + base_items + R"(,"wallet":{}})"},
      {"no wallet", "{" + base_items + R"(,"uses":{}})"},
      {"song without levels", "{" + base_items + R"(,"uses":{},"wallet":{},"songs":[{"id":"x"}]})"},
      {"Disc song without level 1", "{" + base_items +
                                        R"(,"uses":{},"wallet":{},"songs":[{"levels":[]},{"levels":[]},)"
                                        R"({"levels":[{"is_open":true}]}]})"},
      {"pack song without level 0", "{" + base_items +
                                        R"(,"uses":{},"wallet":{},"songs":[{"levels":[]},{"levels":[]},)"
                                        R"({"levels":[{},{}]},{"levels":[null]}]})"},
  };
  for (const Case& c : cases) {
    LegacyConversion r = Convert(c.json);
    EXPECT_EQ(r.Status, LegacyCheckResult::Error) << c.what;
    // A failed conversion hands back no half-filled data.
    EXPECT_FALSE(r.Data) << c.what;
    EXPECT_FALSE(r.Error.empty()) << c.what;
  }
}

TEST_F(LegacyTest, ListsSentBackAsObjects) {
  // The cloud may return a list with number keys as an object, with gaps.
  LegacyConversion r = Convert(
      R"({"items":{"nameplates":{"3":{"loved":false,"time":9}},"usertitles":{}},"uses":{"nameplate":3},"wallet":{},
          "songs":{"2":{"levels":{"1":{"is_open":true},"3":{"is_open":true,"count":1,"score":600000}}}}})");
  ASSERT_EQ(r.Status, LegacyCheckResult::Success) << r.Error;
  // The object key "3" is used as the list position and becomes the item key "0003".
  EXPECT_EQ(r.Data->items->Nameplates->find("0003")->open_time, 9);
  const SongContentUnlockState* s2 = r.Data->unlockState->songs.find("0002");
  ASSERT_TRUE(s2);
  // Levels 0 and 2 are gaps in the old data and still come out open: level 1 being open unlocks
  // the Disc song with its first three levels, and old level 3 opens the fourth.
  EXPECT_EQ(Flags(*s2), (std::vector<bool>{true, true, true, true, false, false, false}));
  EXPECT_EQ(r.Data->legacyRecord->songs->find("0002")->levels->find("ABYSS")->best_score, 600000.0f);
}

TEST_F(LegacyTest, ScoresBeyondTheFloatRangeStayTheLargestFloat) {
  LegacyConversion r = Convert(
      R"({"items":{"nameplates":[],"usertitles":[]},"uses":{},"wallet":{},
          "songs":[{"levels":[{"count":1,"score":1e300,"score_hard":1e300,"clearlamp":1}]}]})");
  ASSERT_EQ(r.Status, LegacyCheckResult::Success) << r.Error;
  const Legacy_LevelRecord* basic = r.Data->legacyRecord->songs->find("0000")->levels->find("BASIC");
  ASSERT_TRUE(basic);
  // 1e300 is far above the largest float, about 3.4e38, and is held at that limit instead of
  // becoming infinite.
  EXPECT_EQ(basic->best_score, std::numeric_limits<float>::max());
  // The converted record is written and read back without losing the score.
  auto back = Lx_UserMainDt::ReadJson(r.Data->ToJson());
  ASSERT_TRUE(back.ok()) << back.message();
  // An infinite score would have no JSON number to be written as, so this comparison would fail if
  // the limit were not applied.
  EXPECT_EQ(back.value(), *r.Data);
}

}  // namespace
}  // namespace lx
