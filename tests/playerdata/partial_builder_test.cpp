/*
 * Checks the path-to-value maps the builders make for unlocks and purchases, and the queue that
 * holds such updates until a writer confirms them. The queue and the writer are static and outlive
 * a test, so the fixture clears both before and after each one and starts from a fresh record d.
 * The first three tests hold builder output against expected paths and against the same change
 * made in memory. The last two drive the queue: UpdateUpdater fills it, UpdatePartialUserMainDt
 * hands a copy to the writer, and the writer's callback decides what leaves.
 */
#include <gtest/gtest.h>

#include "playerdata/partial_builder.h"
#include "playerdata/player_env.h"
#include "test_catalogue.h"

namespace lx {
namespace {

using J = nlohmann::ordered_json;

// The keys keep the order of the map, so comparing with an expected list also checks the order in
// which a builder adds its paths.
std::vector<std::string> Paths(const PathUpdateMap& m) {
  std::vector<std::string> p;
  for (auto it = m.begin(); it != m.end(); ++it) p.push_back(it.key());
  return p;
}

class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlayerEnv::Reset();
    PartialUserMainDtBuilder::ClearUpdater();
    PartialUserMainDtBuilder::SetWriter(nullptr);
    d = Lx_UserMainDt(1, 0, test::TestCatalogue());
    // In the order core, disc, trialticket, adpoint, core_ev. The 20 core_ev matter: a Core cost
    // uses them up before it touches core.
    d.wallet = Wallet{100, 3000, 2, 0, 20};
    // Song 2 gets a locked entry with one open level. It is the case where a grant has to set a
    // single flag, while songs without an entry get a whole one.
    d.unlockState->songs["0002"] = SongContentUnlockState::Initial(false);
    d.unlockState->songs.find("0002")->levels[3].is_unlocked = true;
  }
  void TearDown() override {
    PartialUserMainDtBuilder::ClearUpdater();
    PartialUserMainDtBuilder::SetWriter(nullptr);
  }
  Lx_UserMainDt d;
};

TEST_F(BuilderTest, PathsEachBuilderProduces) {
  const J whole_song = SongContentUnlockState::Initial(true).ConvertToDic();
  struct Case {
    const char* name;
    PathUpdateMap got;
    std::vector<std::string> paths;
  };
  // Rows 0, 3 and 4 are picked by index below, so they must keep their places. In the third row
  // levels 9 and -1 add no path, and in the items row {3, 1} and {50, 0} add none to the items or
  // songs. UnlockItems ends with the wallet even at zero cost, but UnlockLevels without a cost
  // leaves it out.
  const Case cases[] = {
      {"songs", PartialUserMainDtBuilder::UnlockSongs(d, {2, 3}, -10, 0),
       {"/unlockState/songs/0002/is_unlocked", "/unlockState/songs/0003", "/wallet"}},
      {"levels, no cost", PartialUserMainDtBuilder::UnlockLevels(d, 0, {3, 4, 5, 6}),
       {"/unlockState/songs/0000/levels/3/is_unlocked", "/unlockState/songs/0000/levels/4/is_unlocked",
        "/unlockState/songs/0000/levels/5/is_unlocked", "/unlockState/songs/0000/levels/6/is_unlocked"}},
      {"levels, with cost", PartialUserMainDtBuilder::UnlockLevels(d, 1, {3, 9, -1}, 0, -500),
       {"/unlockState/songs/0001/levels/3/is_unlocked", "/wallet"}},
      {"levels of a song with no entry", PartialUserMainDtBuilder::UnlockLevels(d, 7, {6}),
       {"/unlockState/songs/0007"}},
      {"items", PartialUserMainDtBuilder::UnlockItems(d, {{0, 2}, {0, 4}, {12, 1}, {23, 15}, {3, 1}, {50, 0}}, 0, 0),
       {"/unlockState/songs/0002/is_unlocked", "/unlockState/songs/0004", "/items/NoteSkins/0001/open_time",
        "/items/NoteSkins/0001/loved", "/items/UserTitles1/0015/open_time", "/items/UserTitles1/0015/loved",
        "/wallet"}},
      {"disc reward of 0", PartialUserMainDtBuilder::UnlockItems(d, {{2, 0}}, 0, 0), {"/wallet"}},
      {"trial ticket", PartialUserMainDtBuilder::SpendTrialTicket(d, 1), {"/wallet"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Paths(c.got), c.paths) << c.name;

  // Whole entries where the song has none, single flags where it has one.
  EXPECT_EQ(cases[0].got["/unlockState/songs/0003"], whole_song);
  EXPECT_EQ(cases[0].got["/unlockState/songs/0002/is_unlocked"], true);
  EXPECT_EQ(cases[4].got["/unlockState/songs/0004"], whole_song);
  // The open time is a marker for the server to fill in, not a time taken on this device, so only
  // its kind can be checked.
  EXPECT_TRUE(IsServerTimestamp(cases[4].got["/items/NoteSkins/0001/open_time"]));
  EXPECT_EQ(cases[4].got["/items/NoteSkins/0001/loved"], false);
  // A locked entry that holds the bought level, as the in-memory unlock makes it.
  const J& locked = cases[3].got["/unlockState/songs/0007"];
  EXPECT_EQ(locked["is_unlocked"], false);
  EXPECT_EQ(locked["levels"]["6"]["is_unlocked"], true);
  EXPECT_EQ(locked["levels"]["3"]["is_unlocked"], false);
  // The change goes onto a copy, because d is the record the builders read and has to stay as it
  // was.
  Lx_UserMainDt applied = d;
  applied.UnlockLevels(7, {6}, 0, 0);
  EXPECT_EQ(locked, applied.unlockState->songs.find("0007")->ConvertToDic());
}

TEST_F(BuilderTest, WalletValuesMatchTheInMemoryChange) {
  struct Case {
    PathUpdateMap got;
    std::function<void(Lx_UserMainDt&)> apply;
  };
  const std::vector<Rewards> rewards = {{1, 5}, {2, 6}, {4, 1}, {5, 3}, {6, 4}};
  const Case cases[] = {
      {PartialUserMainDtBuilder::UnlockSongs(d, {3}, -30, 0), [](Lx_UserMainDt& m) { m.UnlockSongs({3}, -30, 0); }},
      {PartialUserMainDtBuilder::UnlockLevels(d, 0, {3}, 0, -2000),
       [](Lx_UserMainDt& m) { m.UnlockLevels(0, {3}, 0, -2000); }},
      {PartialUserMainDtBuilder::UnlockItems(d, rewards, -25, 7),
       [&](Lx_UserMainDt& m) { m.UnlockItems(rewards, -25, 7, 0); }},
      {PartialUserMainDtBuilder::SpendTrialTicket(d, 2), [](Lx_UserMainDt& m) { m.SpendTrialTicket(2); }},
  };
  // Each row starts from its own copy of d, so the costs of one row never add up with those of the
  // next.
  for (const Case& c : cases) {
    Lx_UserMainDt m = d;
    c.apply(m);
    EXPECT_EQ(c.got["/wallet"], m.wallet->Dic());
  }
  // Builders never change the record they read.
  EXPECT_EQ(d.wallet, (Wallet{100, 3000, 2, 0, 20}));
  // A cost of 30 takes the 20 core_ev first and the other 10 from core, so 100 becomes 90 and
  // core_ev ends at 0.
  EXPECT_EQ(cases[0].got["/wallet"], (J{{"core", 90}, {"disc", 3000}, {"trialticket", 2}, {"adpoint", 0}, {"core_ev", 0}}));
}

TEST_F(BuilderTest, SongGrantKeepsExistingLevelUnlocksInMemoryAndInTheCloud) {
  // Song 2 has ABYSS bought while the song itself is locked.
  PathUpdateMap m = PartialUserMainDtBuilder::UnlockItems(d, {{0, 2}}, 0, 0);
  // The key is matched whole, so the longer path ending in is_unlocked does not trip this. A whole
  // entry written here would replace the levels in the cloud and lose the one already bought.
  EXPECT_FALSE(m.contains("/unlockState/songs/0002"));
  d.UnlockItems({{0, 2}}, 0, 0, 0);
  EXPECT_TRUE(d.unlockState->songs.find("0002")->levels[3].is_unlocked);
}

TEST_F(BuilderTest, QueueKeepsTheLatestValuePerPath) {
  PartialUserMainDtBuilder::UpdateUpdater("/profile/username", "A");
  PartialUserMainDtBuilder::UpdateUpdater("/profile/itemOnUse/NoteSkin", 3);
  PartialUserMainDtBuilder::UpdateUpdater("/profile/username", "B");
  PartialUserMainDtBuilder::UpdateUpdater(J{{"/items/NoteSkins/0003/loved", true}, {"/profile/itemOnUse/NoteSkin", 4}});
  // Ordered objects compare in order too: an overwritten path keeps the place of its first insert,
  // so the username stays in front.
  EXPECT_EQ(PartialUserMainDtBuilder::UpdaterDic(),
            (J{{"/profile/username", "B"}, {"/profile/itemOnUse/NoteSkin", 4}, {"/items/NoteSkins/0003/loved", true}}));
}

TEST_F(BuilderTest, QueueRemovesOnlyWhatWasSent) {
  std::vector<std::pair<PathUpdateMap, std::function<void(bool)>>> inflight;
  // The writer answers nothing by itself. It stores each map with its callback, so the test can
  // pick the moment and the result of each write. The map comes by value, and the stamps added to
  // it must not turn up in the queue.
  PartialUserMainDtBuilder::SetWriter([&](PathUpdateMap m, std::function<void(bool)> done) {
    // The cloud write stamps the map it is given.
    m["/recentTimestamp"] = ServerTimestamp();
    m["/recentDevice"] = "dev";
    inflight.emplace_back(std::move(m), std::move(done));
  });

  // Without a writer's answer nothing leaves; a failure keeps everything.
  PartialUserMainDtBuilder::UpdateUpdater("/profile/username", "A");
  PartialUserMainDtBuilder::UpdatePartialUserMainDt();
  ASSERT_EQ(inflight.size(), 1u);
  inflight[0].second(false);
  EXPECT_EQ(PartialUserMainDtBuilder::UpdaterDic(), (J{{"/profile/username", "A"}}));

  // Changes made while a write is in flight survive its success.
  PartialUserMainDtBuilder::UpdateUpdater("/profile/itemOnUse/NoteSkin", 2);
  PartialUserMainDtBuilder::UpdatePartialUserMainDt();
  ASSERT_EQ(inflight.size(), 2u);
  EXPECT_EQ(Paths(inflight[1].first), (std::vector<std::string>{"/profile/username", "/profile/itemOnUse/NoteSkin",
                                                                 "/recentTimestamp", "/recentDevice"}));
  PartialUserMainDtBuilder::UpdateUpdater("/profile/username", "C");           // changed in flight
  PartialUserMainDtBuilder::UpdateUpdater("/items/NoteSkins/0002/loved", true);  // added in flight
  // An entry leaves only if path and value both match what was sent. The username went out as A
  // and is now C, so it stays; NoteSkin is still 2 and goes; the loved flag was never in this
  // write and stays.
  inflight[1].second(true);
  EXPECT_EQ(PartialUserMainDtBuilder::UpdaterDic(),
            (J{{"/profile/username", "C"}, {"/items/NoteSkins/0002/loved", true}}));

  // No writer: a logged failure, nothing lost.
  PartialUserMainDtBuilder::SetWriter(nullptr);
  PartialUserMainDtBuilder::UpdatePartialUserMainDt();
  EXPECT_EQ(PartialUserMainDtBuilder::UpdaterDic().size(), 2u);
}

}  // namespace
}  // namespace lx
