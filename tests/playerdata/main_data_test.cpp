/*
 * Checks the player's main record in memory and as JSON: creation, reading and writing, merging
 * with the catalogue, and the methods that change the wallet, songs and items. Text goes through
 * ReadJson, which fills defaults and refuses wrong kinds, or through FromJson, which also brings
 * the record in line with a catalogue. The changing methods then act on the record and create
 * missing parts as they need them. Device, version and achievement reporting come from the shared
 * PlayerEnv, so the fixture resets it around every test.
 */
#include <gtest/gtest.h>

#include <climits>

#include "playerdata/player_env.h"
#include "playerdata/partial_builder.h"
#include "playerdata/user_main_dt.h"
#include "playerdata/user_record_dt.h"
#include "test_catalogue.h"

namespace lx {
namespace {

using player::ItemCategory;

// Reduces a level list to its flags, so that one comparison covers both the values and the length
// of the list.
std::vector<bool> Flags(const SongContentUnlockState& s) {
  std::vector<bool> v;
  for (const auto& l : s.levels) v.push_back(l.is_unlocked);
  return v;
}

// Returns the keys in the map's own iteration order, so the comparisons below check order as well
// as content. The auto parameter lets it take song maps and item maps alike.
std::vector<std::string> Keys(const auto& map) {
  std::vector<std::string> k;
  for (const auto& [key, v] : map) k.push_back(key);
  return k;
}

// The flags of a new song entry: seven levels, the first three open. Gaps in stored level lists
// are filled from the same pattern.
const std::vector<bool> kInitial = {true, true, true, false, false, false, false};

class MainDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlayerEnv::Reset();
    // Both values differ from the defaults, so a test can see whether a record took them from the
    // environment.
    PlayerEnv::Instance().device_id = "device-A";
    PlayerEnv::Instance().app_version = "1.2.3";
  }
  // One test stores a callback that refers to its own local vector; it must not stay in the shared
  // environment once that test has ended.
  void TearDown() override { PlayerEnv::Reset(); }
  PlayerCatalogue cat = test::TestCatalogue();
};

TEST_F(MainDataTest, NewPlayerRecord) {
  struct Case { int64_t code; const char* id; const char* name; };
  // The id is the code padded with zeros to 12 digits, and the name takes its last three digits:
  // 42 gives 000000000042 and #042, 123456789012 gives #012.
  for (const Case& c : {Case{100000000000, "100000000000", "Researcher #000"},
                        Case{42, "000000000042", "Researcher #042"},
                        Case{123456789012, "123456789012", "Researcher #012"}}) {
    Lx_UserMainDt d(c.code, 1700000000123, cat);
    ASSERT_TRUE(d.profile);
    EXPECT_EQ(d.profile->playerID, c.id);
    EXPECT_EQ(d.profile->username, c.name);
  }
  Lx_UserMainDt d(100000000000, 1700000000123, cat);
  // The expected equipment of a new player; fields not set here must be at their default. The icon
  // and title chosen here also appear among the owned items checked below.
  Lx_UserOnUses uses;
  uses.ProfileIcon = 6;
  uses.UserTitle1 = 1;
  uses.Background = 1;
  EXPECT_EQ(d.profile->itemOnUse, uses);
  // Free songs only, with the initial level list.
  EXPECT_EQ(Keys(d.unlockState->songs), (std::vector<std::string>{"0000", "0001", "0005"}));
  for (const auto& [k, s] : d.unlockState->songs) {
    EXPECT_TRUE(s.is_unlocked);
    EXPECT_FALSE(s.loved);
    EXPECT_EQ(Flags(s), kInitial);
  }
  EXPECT_EQ(Keys(*d.items->ProfileIcons), (std::vector<std::string>{"0000", "0006"}));
  EXPECT_EQ(Keys(*d.items->UserTitles1), (std::vector<std::string>{"0000", "0001"}));
  // Starting items carry time 0, not the creation time of the record.
  EXPECT_EQ(d.items->ProfileIcons->find("0006")->open_time, 0);
  EXPECT_EQ(d.rating, 0);
  EXPECT_EQ(d.recentTimestamp, 1700000000123);
  EXPECT_EQ(d.recentDevice, "device-A");
  // A new player's record does not take the version of the environment (1.2.3), unlike the
  // placeholder in the next test.
  EXPECT_EQ(d.appVersion, "0.0.0.0");
  ASSERT_TRUE(d.legacyRecord);
  // The legacy part exists but its song map is null, whereas the postbox exists and is empty; the
  // two states are written differently in JSON.
  EXPECT_FALSE(d.legacyRecord->songs);
  EXPECT_EQ(d.wallet, Wallet{});
  ASSERT_TRUE(d.postbox);
  EXPECT_TRUE(d.postbox->empty());
}

// The placeholder has no identity and time 0, yet offers the same three free songs as a new
// player, so the game has content before an account is known.
TEST_F(MainDataTest, PlaceholderHasEmptyProfileAndCurrentVersion) {
  Lx_UserMainDt d;
  d.InitNewUserMainData(cat);
  ASSERT_TRUE(d.profile);
  EXPECT_FALSE(d.profile->username);
  EXPECT_FALSE(d.profile->playerID);
  EXPECT_FALSE(d.profile->itemOnUse);
  EXPECT_EQ(d.unlockState->songs.size(), 3u);
  EXPECT_EQ(d.recentTimestamp, 0);
  EXPECT_EQ(d.appVersion, "1.2.3");
  EXPECT_EQ(d.recentDevice, "device-A");
  EXPECT_EQ(d.wallet, Wallet{});
}

// Builds a record that reaches the less common branches of the JSON code: escaped and non-ASCII
// text, a null map, nested optional maps and a float.
Lx_UserMainDt Sample(const PlayerCatalogue& cat) {
  Lx_UserMainDt d(123456789012, 1700000000000, cat);
  d.profile->username = "Mira \"quoted\" \u00e9";
  d.unlockState->songs["0002"] = SongContentUnlockState::Initial(true);
  d.unlockState->songs.find("0002")->loved = true;
  // Index 4 exists because Initial fills all seven levels.
  d.unlockState->songs.find("0002")->levels[4].is_unlocked = true;
  d.items->NoteSkins->set("0001", Lx_UserItem{1700000000999, true});
  d.items->AccSkins.reset();  // a null map stays null
  d.rating = 12345;
  d.wallet = Wallet{100, 2500, 3, 4, 20};
  Postbox p;
  p.key = "welcome";
  p.rewards = std::vector<Rewards>{{1, 50}, {12, 1}};
  p.due = -1;
  p.MessageEN = "Hello";
  d.postbox->set("m1", p);
  Legacy_GamePlayRecord legacy;
  // The legacy maps are optional and start out null, so each needs an empty map before anything
  // can be set in it.
  legacy.songs = OrderedMap<Legacy_SongRecord>{};
  Legacy_SongRecord ls;
  ls.levels = OrderedMap<Legacy_LevelRecord>{};
  // This score has no exact binary form, so the trip through text must keep enough digits to give
  // back the same float.
  ls.levels->set("PARALLEL", Legacy_LevelRecord{987654.3f, 60, 2, 3, 5});
  legacy.songs->set("0007", ls);
  d.legacyRecord = legacy;
  return d;
}

TEST_F(MainDataTest, JsonRoundTripKeepsEveryFieldAndOrder) {
  Lx_UserMainDt d = Sample(cat);
  std::string text = d.ToJson();
  // rfind with position 0 tests for a prefix without searching the rest of the text.
  EXPECT_EQ(text.rfind("{\"profile\":{\"username\":", 0), 0u) << text;
  // Top-level keys in declaration order, no indentation.
  size_t last = 0;
  for (const char* k : {"\"profile\"", "\"unlockState\"", "\"items\"", "\"rating\"", "\"recentTimestamp\"",
                        "\"recentDevice\"", "\"appVersion\"", "\"legacyRecord\"", "\"wallet\"", "\"postbox\""}) {
    // The quotes are part of the search, so "profile" cannot match inside a longer key such as
    // ProfileIcons. It sits at offset 1, just after the opening brace.
    size_t at = text.find(k);
    ASSERT_NE(at, std::string::npos) << k;
    EXPECT_GT(at, last == 0 ? 0 : last) << k;
    last = at;
  }
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // A null map is written out as null and not left out, which lets the reader tell it from an
  // absent key.
  EXPECT_NE(text.find("\"AccSkins\":null"), std::string::npos);
  EXPECT_NE(text.find("\"levels\":[{\"is_unlocked\":true}"), std::string::npos);

  auto back = test::Opt(Lx_UserMainDt::ReadJson(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, d);
  // Writing the record again gives the same text, so repeated loads and saves do not alter it.
  EXPECT_EQ(back->ToJson(), text);
  EXPECT_EQ(back->legacyRecord->songs->find("0007")->levels->find("PARALLEL")->best_score, 987654.3f);
}

TEST_F(MainDataTest, RewardMarksKeepTheNewestAndRoundTrip) {
  Lx_UserMainDt d;
  // A play id begins with its time in milliseconds and a dash, so a larger i makes a newer play.
  auto id = [](int i) { return PendingReward::NewPlayId(1700000000000LL + i); };
  // Marked out of order: the oldest by time leave first, not the first marked.
  d.MarkPlayRewarded(id(500), 1);
  // Together with the mark for 500 this fills the list exactly to its limit: 1 + (limit - 1)
  // marks.
  for (int i = 1; i < static_cast<int>(Lx_UserMainDt::kRewardedPlaysKept); ++i) d.MarkPlayRewarded(id(i), 1);
  // At the limit the method already names the mark that the next one will push out; here it is the
  // play at time 1, although 500 was marked first.
  ASSERT_EQ(d.RewardMarksToDrop().size(), 1u);
  EXPECT_EQ(d.RewardMarksToDrop()[0].rfind("1700000000001-", 0), 0u);
  const std::string newest = id(1000);
  // One mark in and one out, so the size stays at the limit.
  d.MarkPlayRewarded(newest, 2);
  ASSERT_EQ(d.rewardedPlays->size(), Lx_UserMainDt::kRewardedPlaysKept);
  EXPECT_TRUE(d.PlayRewarded(newest));
  EXPECT_FALSE(d.PlayRewarded(id(1)));
  EXPECT_EQ(*d.rewardedPlays->find(newest), 2);
  // Compared by the time prefix, because an id holds more than its time.
  for (const auto& [k, v] : *d.rewardedPlays) EXPECT_NE(k.rfind("1700000000001-", 0), 0u) << k;

  auto back = test::Opt(Lx_UserMainDt::ReadJson(d.ToJson()));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, d);
  // A record written before the marks existed has none, and writes none.
  EXPECT_EQ(Lx_UserMainDt{}.ToJson().find("rewardedPlays"), std::string::npos);
  // A mark must be a number; a wrong one fails the whole read and is not skipped.
  EXPECT_FALSE(test::Opt(Lx_UserMainDt::ReadJson(R"({"rewardedPlays":{"x":"when"}})")));
}

TEST_F(MainDataTest, ReadingKeepsDefaultsForAbsentKeysAndRejectsWrongKinds) {
  auto empty = test::Opt(Lx_UserMainDt::ReadJson("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, Lx_UserMainDt{});

  // Parts that are given may be incomplete: the other wallet counts become 0. 7.0 passes as an
  // integer since nothing is lost, and null is allowed for an optional text.
  auto partial = test::Opt(Lx_UserMainDt::ReadJson(R"({"wallet":{"core":5},"profile":{"username":null},"rating":7.0})"));
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->wallet, (Wallet{5, 0, 0, 0, 0}));
  EXPECT_EQ(partial->rating, 7);
  EXPECT_FALSE(partial->profile->username);

  // 3.5 would lose its fraction, unlike 7.0 above. 99999999999 exceeds the 32-bit maximum of
  // 2147483647, and is refused, not clamped.
  for (const char* bad : {"not json", "[]", "{\"rating\":\"x\"}", "{\"wallet\":3}", "{\"rating\":3.5}",
                          "{\"wallet\":{\"core\":99999999999}}", "{\"profile\":{\"username\":12}}",
                          "{\"unlockState\":{\"songs\":{\"0000\":{\"levels\":5}}}}", "{\"profile\":",
                          // beyond the float range: it would be written back as null and lost
                          "{\"legacyRecord\":{\"songs\":{\"0001\":{\"levels\":{\"BASIC\":{\"best_score\":1e39}}}}}}"}) {
    // Bad input comes back as a result with a code and a message, not as an exception, and no
    // half-filled record is handed out.
    const auto read = Lx_UserMainDt::ReadJson(bad);
    EXPECT_TRUE(read.failed()) << bad;
    EXPECT_EQ(read.code(), ErrorCode::kInvalidArgument) << bad;
    EXPECT_FALSE(read.message().empty()) << bad;
  }
  EXPECT_TRUE(Lx_UserMainDt::FromJson("{{", cat).failed());
}

TEST_F(MainDataTest, LevelListsInEveryFormTheCloudSendsBack) {
  // The expected flags also fix the length of the list, which is the highest index present plus
  // one and not always seven.
  struct Case { const char* levels; std::vector<bool> want; };
  // Worked example for the object with only "6" and "1": index 6 makes the list seven long, 1 is
  // false as stored, 0 and 2 become true and 3 to 5 false from the initial flags.
  const Case cases[] = {
      {R"([{"is_unlocked":true},{"is_unlocked":true},{"is_unlocked":true},{"is_unlocked":false},
          {"is_unlocked":true},{"is_unlocked":false},{"is_unlocked":false}])",
       {true, true, true, false, true, false, false}},
      {R"({"0":{"is_unlocked":true},"1":{"is_unlocked":true},"2":{"is_unlocked":false},"3":{"is_unlocked":true},
          "4":{"is_unlocked":false},"5":{"is_unlocked":false},"6":{"is_unlocked":true}})",
       {true, true, false, true, false, false, true}},
      // Only one level written by a path update: the gaps take the initial flags.
      {R"({"3":{"is_unlocked":true}})", {true, true, true, true}},
      {R"([null,null,null,{"is_unlocked":true}])", {true, true, true, true}},
      {R"({"6":{"is_unlocked":true},"1":{"is_unlocked":false}})", {true, false, true, false, false, false, true}},
      // Keys that are not level indices are ignored, whatever their size.
      {R"({"x":{"is_unlocked":true},"99999999":{"is_unlocked":true},"2":{"is_unlocked":false}})",
       {true, true, false}},
      {R"([])", {}},
      {R"(null)", {}},
  };
  for (const Case& c : cases) {
    // Wraps the level list in the smallest record that can hold it; the four closing braces end
    // the song, songs, unlockState and the record.
    std::string json = std::string(R"({"unlockState":{"songs":{"0001":{"is_unlocked":true,"levels":)") + c.levels +
                       "}}}}";
    auto d = test::Opt(Lx_UserMainDt::ReadJson(json));
    ASSERT_TRUE(d) << c.levels;
    EXPECT_EQ(Flags(*d->unlockState->songs.find("0001")), c.want) << c.levels;
  }
}

TEST_F(MainDataTest, SongAndItemMapsReturnedAsArrays) {
  // The cloud may turn a map with number-like keys into an array.
  auto d = test::Opt(Lx_UserMainDt::ReadJson(
      R"({"unlockState":{"songs":[{"is_unlocked":true,"levels":[]},null,{"is_unlocked":false,"levels":[]}]},
          "items":{"NoteSkins":[null,{"open_time":5,"loved":true}]}})"));
  ASSERT_TRUE(d);
  // An array index becomes a four-digit key, so index 2 is "0002". A null element is a hole left
  // by the conversion and makes no entry.
  EXPECT_EQ(Keys(d->unlockState->songs), (std::vector<std::string>{"0000", "0002"}));
  EXPECT_EQ(*d->items->NoteSkins->find("0001"), (Lx_UserItem{5, true}));
}

TEST_F(MainDataTest, CloudFixtureMergesWithCatalogue) {
  // Takes the catalogue as well as the text, so the result is the merged record and not merely the
  // stored one.
  auto d = test::Opt(Lx_UserMainDt::FromJson(test::ReadFixture("cloud_main.json"), cat));
  ASSERT_TRUE(d);
  // Catalogue order; the free song 5 the record lacked is added; "0099" (not in
  // the catalogue) is dropped; the bought Disc song 2 keeps its stored levels.
  EXPECT_EQ(Keys(d->unlockState->songs), (std::vector<std::string>{"0000", "0001", "0002", "0005"}));
  EXPECT_EQ(Flags(*d->unlockState->songs.find("0005")), kInitial);
  // Five stored flags stay five: the merge does not pad a list to seven levels.
  EXPECT_EQ(Flags(*d->unlockState->songs.find("0002")), (std::vector<bool>{true, true, true, true, false}));
  EXPECT_TRUE(d->unlockState->songs.find("0001")->loved);
  // Items: stored ones kept (time and mark), initial ones added, unknown ones dropped.
  EXPECT_EQ(Keys(*d->items->NoteSkins), (std::vector<std::string>{"0000", "0001"}));
  EXPECT_EQ(*d->items->NoteSkins->find("0001"), (Lx_UserItem{1700000000000, true}));
  EXPECT_EQ(*d->items->NoteSkins->find("0000"), (Lx_UserItem{0, false}));
  EXPECT_FALSE(d->items->Backgrounds->contains("0007"));
  EXPECT_EQ(d->wallet, (Wallet{120, 3400, 2, 0, 15}));
  EXPECT_EQ(d->profile->playerID, "100000000042");
}

// A default record has null song and item parts, which the merge has to create. Only these two are
// compared, because the merge sets no identity or time.
TEST_F(MainDataTest, MergeWithoutStoredMapsMatchesNewPlayer) {
  Lx_UserMainDt d;
  d.UpdateNewContentsForUserMainData(cat);
  Lx_UserMainDt n(1, 0, cat);
  EXPECT_EQ(d.unlockState, n.unlockState);
  EXPECT_EQ(d.items, n.items);
}

TEST_F(MainDataTest, WalletSpendsEventCoreFirstAndSaturates) {
  // A wallet literal lists core, disc, trialticket, adpoint and core_ev, in that order.
  struct Case { Wallet before; int op; int32_t value; Wallet after; };
  enum { Cores, EventCores, Spend, Discs };
  // Spending 30 from 100 core and 20 core_ev uses the 20 first and takes the other 10 from core,
  // leaving 90 and 0. UpdateCores takes a signed change and adds gains to core alone, while
  // SpendCores takes a positive amount and does nothing for 0 or less. A change of INT_MIN cannot
  // be negated in 32 bits, so the sums need a wider type before they are clamped.
  const Case cases[] = {
      {{100, 0, 0, 0, 20}, Cores, -30, {90, 0, 0, 0, 0}},
      {{100, 0, 0, 0, 20}, Cores, -15, {100, 0, 0, 0, 5}},
      {{100, 0, 0, 0, 20}, Cores, -20, {100, 0, 0, 0, 0}},
      {{100, 0, 0, 0, 20}, Cores, 7, {107, 0, 0, 0, 20}},
      {{100, 0, 0, 0, 20}, Cores, 0, {100, 0, 0, 0, 20}},
      {{5, 0, 0, 0, 0}, Cores, -10, {-5, 0, 0, 0, 0}},  // callers check first; no lower bound
      {{100, 0, 0, 0, 20}, EventCores, 5, {100, 0, 0, 0, 25}},
      {{100, 0, 0, 0, 20}, EventCores, -30, {90, 0, 0, 0, 0}},
      {{100, 0, 0, 0, 20}, Spend, 30, {90, 0, 0, 0, 0}},
      {{100, 0, 0, 0, 20}, Spend, 0, {100, 0, 0, 0, 20}},
      {{100, 0, 0, 0, 20}, Spend, -5, {100, 0, 0, 0, 20}},
      {{0, 10, 0, 0, 0}, Discs, -4, {0, 6, 0, 0, 0}},
      // 32-bit bounds hold instead of wrapping.
      {{INT_MAX - 1, 0, 0, 0, 0}, Cores, 10, {INT_MAX, 0, 0, 0, 0}},
      {{0, 0, 0, 0, INT_MAX}, EventCores, INT_MAX, {0, 0, 0, 0, INT_MAX}},
      {{INT_MIN + 5, 0, 0, 0, 0}, Cores, INT_MIN, {INT_MIN, 0, 0, 0, 0}},
      {{INT_MIN + 5, 0, 0, 0, 3}, Spend, INT_MAX, {INT_MIN, 0, 0, 0, 0}},
      {{0, INT_MAX, 0, 0, 0}, Discs, 1000, {0, INT_MAX, 0, 0, 0}},
      {{0, INT_MIN + 1, 0, 0, 0}, Discs, -1000, {0, INT_MIN, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Wallet w = c.before;
    switch (c.op) {
      case Cores: w.UpdateCores(c.value); break;
      case EventCores: w.UpdateEventCores(c.value); break;
      case Spend: w.SpendCores(c.value); break;
      case Discs: w.UpdateDiscs(c.value); break;
    }
    EXPECT_EQ(w, c.after) << "op " << c.op << " value " << c.value << " core " << c.before.core;
  }
  // The total of both core counts is 64 bits wide: here 4294967294, which a 32-bit sum could not
  // hold.
  EXPECT_EQ((Wallet{INT_MAX, 0, 0, 0, INT_MAX}).CoresAvailable(), 2LL * INT_MAX);
}

TEST_F(MainDataTest, DiscAchievementsReportedFromTheTotal) {
  std::vector<std::string> reported;
  // Listed from the highest mark to the lowest, which is also the order in which the reports
  // arrive.
  PlayerEnv::Instance().disc_achievement_ids = {"disc10k", "disc5k", "disc1k"};
  PlayerEnv::Instance().report_achievement = [&](const std::string& id, double pct) {
    EXPECT_EQ(pct, 100.0);
    reported.push_back(id);
  };
  struct Case { int32_t start, add; std::vector<std::string> want; };
  // The total after the change decides, and a mark counts once it is reached: 4000 + 1500 = 5500
  // reports the 5k and 1k marks. 11000 + 1000 reports all three again although they were passed
  // before, so the receiver must accept repeats. 12000 - 11500 = 500 reports none.
  for (const Case& c : {Case{0, 999, {}}, Case{0, 1000, {"disc1k"}}, Case{4000, 1500, {"disc5k", "disc1k"}},
                        Case{11000, 1000, {"disc10k", "disc5k", "disc1k"}}, Case{12000, -11500, {}}}) {
    reported.clear();
    Wallet w{0, c.start, 0, 0, 0};
    w.UpdateDiscs(c.add);
    EXPECT_EQ(reported, c.want) << c.start << "+" << c.add;
  }
  // A play's Disc reward is built into the cloud update before it is reported: the total
  // it leaves counts, so the play that crosses a mark reports it.
  Lx_UserMainDt d(1, 0, cat);
  // 990 + 20 = 1010, just past the first mark.
  d.wallet = Wallet{0, 990, 0, 0, 0};
  reported.clear();
  PartialUserMainDtBuilder::UnlockItems(d, {{player::kItemDisc, 20}}, 0, 0);
  EXPECT_EQ(reported, std::vector<std::string>{"disc1k"});
}

TEST_F(MainDataTest, UnlockItemsGrantsEachRewardInOrder) {
  Lx_UserMainDt d(1, 0, cat);
  d.wallet = Wallet{100, 50, 1, 2, 20};
  d.unlockState->songs["0002"] = SongContentUnlockState::Initial(false);
  d.unlockState->songs.find("0002")->levels[3].is_unlocked = true;  // bought ABYSS earlier
  d.items->NoteSkins->set("0001", Lx_UserItem{111, true});

  // Each pair is a reward type and a value: for songs and items the value is the index, for
  // currencies the amount. The arguments after the list are the core change, the disc change and
  // the time given to granted items.
  d.UnlockItems({{0, 2},       // existing entry: only the song flag
                 {0, 3},       // no entry: a new unlocked entry
                 {1, 5}, {2, 6}, {4, 1}, {5, 3}, {6, 4},
                 {12, 1},      // already owned: new time, mark kept
                 {21, 3},      // new item
                 {3, 9}, {50, 0}, {100, 0}, {77, 1},  // no effect
                 {20, -1}, {0, -3}},                  // negative values ignored
                -30, 10, 5000);
  const auto& songs = d.unlockState->songs;
  EXPECT_TRUE(songs.find("0002")->is_unlocked);
  // The level bought earlier stays open; replacing the entry with a new one would have lost it.
  EXPECT_EQ(Flags(*songs.find("0002")), (std::vector<bool>{true, true, true, true, false, false, false}));
  ASSERT_TRUE(songs.find("0003"));
  EXPECT_TRUE(songs.find("0003")->is_unlocked);
  EXPECT_EQ(Flags(*songs.find("0003")), kInitial);
  // "-003" is the key that a negative index would produce if it were formatted and not ignored.
  EXPECT_FALSE(songs.contains("-003"));
  // core_ev pays the 30 before the grant adds 4 to it.
  EXPECT_EQ(d.wallet, (Wallet{105 - 10, 66, 2, 5, 4}));
  EXPECT_EQ(*d.items->NoteSkins->find("0001"), (Lx_UserItem{5000, true}));
  EXPECT_EQ(*d.items->ProfileIcons->find("0003"), (Lx_UserItem{5000, false}));
  EXPECT_FALSE(d.items->Illustrations->contains("-001"));

  // Granting the same song again only sets its flag.
  auto before = *songs.find("0003");
  // The later time 6000 leaves no trace, since a song entry keeps no time of its own.
  d.UnlockItems({{0, 3}}, 0, 0, 6000);
  EXPECT_EQ(*d.unlockState->songs.find("0003"), before);
}

TEST_F(MainDataTest, UnlockItemsOnARecordWithNullParts) {
  // Each grant must create the part it needs: the song map, the wallet and the item map.
  Lx_UserMainDt d;  // everything null
  d.UnlockItems({{0, 1}, {1, 3}, {11, 2}}, 0, 0, 9);
  EXPECT_TRUE(d.unlockState->songs.find("0001")->is_unlocked);
  EXPECT_EQ(d.wallet->core, 3);
  EXPECT_EQ(d.items->Backgrounds->find("0002")->open_time, 9);
}

TEST_F(MainDataTest, UnlockLevelsAndSongs) {
  Lx_UserMainDt d(1, 0, cat);
  d.wallet = Wallet{0, 5000, 0, 0, 0};
  // The last two arguments are the changes to core and disc, so this purchase takes disc from 5000
  // to 3000.
  d.UnlockLevels(0, {3, 4}, 0, -2000);
  EXPECT_EQ(Flags(*d.unlockState->songs.find("0000")), (std::vector<bool>{true, true, true, true, true, false, false}));
  EXPECT_EQ(d.wallet->disc, 3000);

  // A song with no entry (played on a trial) gets a locked entry holding the level.
  d.UnlockLevels(7, {6}, 0, 0);
  const auto* s7 = d.unlockState->songs.find("0007");
  ASSERT_TRUE(s7);
  EXPECT_FALSE(s7->is_unlocked);
  EXPECT_EQ(Flags(*s7), (std::vector<bool>{true, true, true, false, false, false, true}));

  // A short stored list grows to hold the level; indices outside 0..6 are ignored.
  d.unlockState->songs.find("0001")->levels.resize(5);
  d.UnlockLevels(1, {6, 7, -1}, 0, 0);
  EXPECT_EQ(Flags(*d.unlockState->songs.find("0001")), (std::vector<bool>{true, true, true, false, false, false, true}));

  // Core falls from 0 to -10, because the record applies the price without checking it; the caller
  // has to make sure the player can pay. The ticket below behaves the same way.
  d.UnlockSongs({2, 6}, -10, 0);
  EXPECT_TRUE(d.unlockState->songs.find("0002")->is_unlocked);
  EXPECT_EQ(Flags(*d.unlockState->songs.find("0002")), kInitial);
  EXPECT_TRUE(d.unlockState->songs.find("0006")->is_unlocked);
  EXPECT_EQ(d.wallet->core, -10);

  d.SpendTrialTicket(1);
  EXPECT_EQ(d.wallet->trialticket, -1);
}

TEST_F(MainDataTest, ItemUnobtainable) {
  Lx_UserMainDt d(1, 0, cat);
  d.unlockState->songs["0003"] = SongContentUnlockState::Initial(false);
  d.unlockState->songs["0004"] = SongContentUnlockState::Initial(true);
  // A time of -1 marks an item as not owned, so having an entry is not enough to count as owning
  // it.
  d.items->NoteSkins->set("0005", Lx_UserItem{-1, false});  // listed but not owned
  // A pack is judged by its songs alone: the first one counts as used up although its item of type
  // 12 is not owned. A pack without songs counts as used up too.
  std::vector<PlayerCatalogueMusicPack> packs = {
      {{{0, 0}, {0, 1}, {12, 1}}},  // all songs unlocked
      {{{0, 0}, {0, 2}}},           // song 2 has no entry
      {{{0, 0}, {0, 3}}},           // song 3 locked
      {{{2, 100}, {12, 0}}},        // no songs at all
  };
  struct Case { int32_t type, value; bool want; };
  // True means that the offer would give nothing new. Currencies can be had again, so they give
  // false, except with a negative value. Unknown types and pack numbers past the end give true,
  // which keeps them from being offered.
  const Case cases[] = {
      {3, 0, true},   {2, 100, false}, {1, 0, false}, {4, 1, false}, {5, 1, false}, {6, 1, false},
      {2, -1, true},  {0, 0, true},    {0, 2, false}, {0, 3, false}, {0, 4, true},
      {12, 0, true},  {12, 1, false},  {12, 5, false}, {21, 6, true}, {21, 5, false},
      {50, 0, true},  {50, 1, false},  {50, 2, false}, {50, 3, true}, {50, 4, true},  // beyond the list
      {100, 0, true}, {999, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(d.ItemUnobtainable(c.type, c.value, packs), c.want) << c.type << "/" << c.value;

  Lx_UserMainDt empty;  // null maps never crash
  // With no song or item maps nothing is owned, so even the starting item 0 and the first pack are
  // still obtainable.
  EXPECT_FALSE(empty.ItemUnobtainable(0, 1, packs));
  EXPECT_FALSE(empty.ItemUnobtainable(12, 0, packs));
  EXPECT_FALSE(empty.ItemUnobtainable(50, 0, packs));
}

TEST_F(MainDataTest, SmallRecordHelpers) {
  Profile p;
  // Without equipped items the answer is index 0, not an error.
  EXPECT_EQ(p.GetItemIndexOnUse(12), 0);
  Lx_UserOnUses u;
  // Ten different values, so two swapped fields in the mapping would show up. Types that are not
  // equipment, such as 0 and 50, give 0.
  u.LaneGear = 1, u.Background = 2, u.NoteSkin = 3, u.ComboSkin = 4, u.AccSkin = 5;
  u.Illustration = 6, u.ProfileIcon = 7, u.Nameplate = 8, u.UserTitle1 = 9, u.UserTitle2 = 10;
  p.itemOnUse = u;
  const std::pair<int, int> on_use[] = {{10, 1}, {11, 2}, {12, 3}, {13, 4}, {14, 5}, {20, 6},
                                        {21, 7}, {22, 8}, {23, 9}, {24, 10}, {0, 0}, {50, 0}};
  for (auto [type, want] : on_use) EXPECT_EQ(p.GetItemIndexOnUse(type), want) << type;

  Postbox box;
  box.MessageKR = "kr";
  box.MessageEN = "en";
  box.MessageJP = "jp";
  EXPECT_EQ(box.GetMessage("KR"), "kr");
  EXPECT_EQ(box.GetMessage("JP"), "jp");
  // A language without a text of its own falls back to English.
  EXPECT_EQ(box.GetMessage("FR"), "en");
  box.due = 100;
  // The due time itself is still valid, and -1 means no end.
  EXPECT_TRUE(box.CheckTimeValid(100));
  EXPECT_FALSE(box.CheckTimeValid(101));
  box.due = -1;
  EXPECT_TRUE(box.CheckTimeValid(1LL << 50));

  Rewards r{1, 50};
  // A used reward gets type -1 and value 0, so it can no longer match a real reward type.
  r.DeactivateRewards();
  EXPECT_EQ(r, (Rewards{-1, 0}));

  // Here the levels are an object keyed by index, while ToJson writes an array. With keys, a path
  // update can address a single level; ReadJson accepts both forms.
  auto dic = SongContentUnlockState::Initial(true).ConvertToDic();
  EXPECT_EQ(dic.dump(),
            R"({"is_unlocked":true,"loved":false,"levels":{"0":{"is_unlocked":true},"1":{"is_unlocked":true},)"
            R"("2":{"is_unlocked":true},"3":{"is_unlocked":false},"4":{"is_unlocked":false},)"
            R"("5":{"is_unlocked":false},"6":{"is_unlocked":false}}})");
  EXPECT_EQ((Lx_UserItem{7, true}).ConvertToDic().dump(), R"({"open_time":7,"loved":true})");
  // Five different values tie every key to its position in the wallet literals used above.
  EXPECT_EQ((Wallet{1, 2, 3, 4, 5}).Dic().dump(), R"({"core":1,"disc":2,"trialticket":3,"adpoint":4,"core_ev":5})");
}

}  // namespace
}  // namespace lx
