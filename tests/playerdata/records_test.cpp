/*
 * Checks how plays are folded into a player's record, how the rating is worked out from it, and
 * how the record and its waiting uploads survive syncing and JSON. A merge does two things at
 * once: it folds the play into gamePlayRecord and adds an entry to pendingSyncs. Uploads then
 * select entries by account and remove them after success, while a cloud record is adopted by
 * folding this account's waiting entries into it. The JSON tests separate input that loses one odd
 * entry from input that fails the whole read.
 */
#include <gtest/gtest.h>

#include "catalogue/content_load.h"
#include "playerdata/user_record_dt.h"
#include "test_catalogue.h"

namespace lx {
namespace {

// The order is best score, EX distance from the maximum, clears, trials, lamp. The rows below are
// easiest to read with that in mind.
LevelRecord Rec(float best, int32_t ex, int32_t clears, int32_t trials, int32_t lamp) {
  return LevelRecord{best, ex, clears, trials, lamp};
}

// The account becomes the owner of the pending entry and t its time. The result is false when the
// song or level key is refused.
bool Merge(Lx_UserRecordDt& d, const std::string& song, const std::string& level, const LevelRecord& u,
           const std::string& account = "uid-1", int64_t t = 1000) {
  return GamePlayRecordManager::MergePlayRecord(d, song, level, u, account, t);
}

TEST(RecordFold, ExScoreRule) {
  // A negative value means there is no EX score, otherwise the smaller distance wins: 3 against 5
  // gives 3, and 7 against 5 keeps 5. Zero is a real value, the best there is, so it must not be
  // taken for a missing one.
  struct Case { int32_t updater, record, want; };
  for (const Case& c : {Case{-1, 5, 5}, Case{3, 5, 3}, Case{7, 5, 5}, Case{4, -1, 4}, Case{-1, -1, -1},
                        Case{0, 5, 0}, Case{5, 0, 0}})
    EXPECT_EQ(GamePlayRecordManager::UpdateExScore(c.updater, c.record), c.want) << c.updater << " " << c.record;
}

TEST(RecordFold, PlayUpdater) {
  // The distance is three points a note less the EX score: 400 notes give 1200, and 1200 - 900 =
  // 300. Lamp 1 counts as a trial without a clear, while lamps 2 and 5 count as both.
  EXPECT_EQ(GamePlayRecordManager::FromPlay(420000.0f, 400, 900, 1), Rec(420000.0f, 300, 0, 1, 1));
  EXPECT_EQ(GamePlayRecordManager::FromPlay(1000000.0f, 400, 1200, 5), Rec(1000000.0f, 0, 1, 1, 5));
  EXPECT_EQ(GamePlayRecordManager::FromPlay(800000.0f, 10, 3, 2), Rec(800000.0f, 27, 1, 1, 2));
}

// The precision of a play, a level's content and a record come from one formula, which
// saturates rather than wrapping on numbers no chart has.
TEST(RecordFold, PrecisionIsOneFormulaEverywhere) {
  struct Case { int64_t notes, ex; int32_t want; };
  // The last two rows go past 32 bits on either side. Three times 2^40 notes stops at INT32_MAX,
  // and an EX score of 2^40 with no notes stops at INT32_MIN.
  for (const Case& c : {Case{400, 1140, 60}, Case{400, 1200, 0}, Case{0, 0, 0}, Case{10, 3, 27},
                        Case{int64_t{1} << 40, 0, INT32_MAX}, Case{0, int64_t{1} << 40, INT32_MIN}}) {
    SCOPED_TRACE(std::to_string(c.notes) + " notes, EX " + std::to_string(c.ex));
    EXPECT_EQ(player::Precision(c.notes, c.ex), c.want);
    // The level content and FromPlay take 32-bit numbers, so the oversized rows would be cut by
    // the casts below and check something else. For them only Precision is compared.
    if (c.notes > INT32_MAX / 3 || c.ex > INT32_MAX) continue;
    LevelContentLoad level;
    level.note_count = static_cast<int32_t>(c.notes);
    level.ex_score = static_cast<int32_t>(c.ex);
    EXPECT_EQ(level.MaxMinus(), c.want);
    EXPECT_EQ(GamePlayRecordManager::FromPlay(1.0f, level.note_count, level.ex_score, 1).ex_score_max_minus, c.want);
  }
}

TEST(RecordFold, SequenceOfPlaysFoldsEachFieldOnItsOwn) {
  struct Step { LevelRecord updater; LevelRecord want; };
  const Step steps[] = {
      // A failed first play.
      {Rec(420000, 300, 0, 1, 1), Rec(420000, 300, 0, 1, 1)},
      // Lower score, better lamp and a smaller EX distance: each field on its own.
      {Rec(410000, 250, 1, 1, 2), Rec(420000, 250, 1, 2, 2)},
      // An updater without an EX score never changes the stored one.
      {Rec(990000, -1, 1, 1, 4), Rec(990000, 250, 2, 3, 4)},
      {Rec(100, 400, 0, 1, 1), Rec(990000, 250, 2, 4, 4)},
  };
  Lx_UserRecordDt d;
  // One record runs through all the steps, so each expected value builds on the row before. In the
  // third step the best score rises to 990000, clears go from 1 to 2, trials from 2 to 3 and the
  // lamp from 2 to 4, while the distance stays 250.
  for (const Step& s : steps) {
    ASSERT_TRUE(Merge(d, "0003", "ABYSS", s.updater));
    EXPECT_EQ(*d.gamePlayRecord.Find("0003", "ABYSS"), s.want);
  }
  // A fresh record's -1 is replaced by the first non-negative value.
  ASSERT_TRUE(Merge(d, "0004", "BASIC", Rec(0, -1, 0, 1, 1)));
  EXPECT_EQ(d.gamePlayRecord.Find("0004", "BASIC")->ex_score_max_minus, -1);
  ASSERT_TRUE(Merge(d, "0004", "BASIC", Rec(0, 12, 0, 1, 1)));
  EXPECT_EQ(d.gamePlayRecord.Find("0004", "BASIC")->ex_score_max_minus, 12);
  // Counts stop at the 32-bit bound.
  d.gamePlayRecord.songs.find("0004")->levels.find("BASIC")->trial_count = INT32_MAX;
  ASSERT_TRUE(Merge(d, "0004", "BASIC", Rec(0, 12, 0, 1, 1)));
  EXPECT_EQ(d.gamePlayRecord.Find("0004", "BASIC")->trial_count, INT32_MAX);
}

TEST(RecordFold, KeysOutsideTheGameFormsAreRejected) {
  Lx_UserRecordDt d;
  // A song key has exactly four digits, and level names are case sensitive. A refused merge must
  // leave no trace, neither a song in the record nor a pending entry, which the checks after the
  // loop cover.
  for (auto [song, level] : std::initializer_list<std::pair<const char*, const char*>>{
           {"12", "BASIC"}, {"0012", "basic"}, {"0012", "???"}, {"../x", "BASIC"}, {"00120", "BASIC"}, {"0012", ""}}) {
    EXPECT_FALSE(Merge(d, song, level, Rec(1, 1, 1, 1, 2))) << song << " " << level;
  }
  EXPECT_TRUE(d.gamePlayRecord.songs.empty());
  EXPECT_TRUE(d.pendingSyncs.empty());
}

TEST(Rating, ConvertScoreToRating) {
  struct Case { float score, constant, want; };
  // At a full score the rows fit 9.25 + 0.075 times the constant: 0 gives 9.25, 10 gives 10 and 20
  // gives 10.75. A score of 500000 or less gives nothing, 750000 gives half of the full value, and
  // a score above 1000000 counts as 1000000.
  for (const Case& c : {Case{1000000, 10, 10.0f}, Case{750000, 10, 5.0f}, Case{500000, 40, 0.0f},
                        Case{420000, 40, 0.0f}, Case{1000000, 0, 9.25f}, Case{1000000, 20, 10.75f},
                        Case{1200000, 10, 10.0f}})
    EXPECT_FLOAT_EQ(GamePlayRecord::ConvertScoreToRating(c.score, c.constant), c.want) << c.score << " " << c.constant;
}

TEST(Rating, Examples) {
  PlayerCatalogue cat = test::TestCatalogue();
  // BASIC constants are 10 in the test catalogue; song 2's MIRAGE is made invalid.
  cat.songs[2].levels[4].valid = false;
  // Each call fills a new record, but the catalogue is captured by reference, so songs changed or
  // added in the test count from then on.
  auto rating = [&](std::initializer_list<std::tuple<const char*, const char*, LevelRecord>> recs) {
    GamePlayRecord g;
    for (const auto& [song, level, r] : recs) g.songs[song].levels.set(level, r);
    return g.GetRatingValue(cat);
  };
  const LevelRecord top = Rec(1000000, 0, 1, 1, 5);
  EXPECT_EQ(rating({}), 0);
  // The sum is divided by 30 however few levels there are, then scaled by 1000 and cut to a whole
  // number: 10 / 30 gives 333.
  EXPECT_EQ(rating({{"0000", "BASIC", top}}), 333);
  EXPECT_EQ(rating({{"0007", "PARALLEL", top}}), 308);  // 9.25 / 30
  EXPECT_EQ(rating({{"0006", "BOUNDLESS", top}}), 308);
  EXPECT_EQ(rating({{"0002", "MIRAGE", top}}), 308);    // invalid level: constant 0
  // The score is full, but a level with no clear adds nothing to the rating.
  EXPECT_EQ(rating({{"0000", "BASIC", Rec(1000000, 0, 0, 3, 1)}}), 0);  // failed only
  EXPECT_EQ(rating({{"0000", "BASIC", Rec(500000, 0, 1, 1, 2)}}), 0);
  EXPECT_EQ(rating({{"0000", "NORMAL", top}}), 358);  // constant 20: 10.75 / 30
  // Removed and unknown songs read as constant 0 instead of beyond the catalogue.
  EXPECT_EQ(rating({{"0008", "BASIC", top}}), 308);
  EXPECT_EQ(rating({{"0099", "BASIC", top}}), 308);
  // Two levels at 9.25 make 18.5 / 30, or 616.67. The result 616 shows that the fraction is
  // dropped at the end, as rounding would give 617. Keys that are not numbers are tolerated as
  // well.
  EXPECT_EQ(rating({{"9999", "ABYSS", top}, {"x", "BASIC", top}}), 616);

  // Thirty perfect BASIC levels (constant 10) on songs 9..38.
  for (int i = 0; i < 30; ++i) cat.songs.push_back(test::Song(static_cast<int>(cat.songs.size()), 0));
  GamePlayRecord g;
  for (int i = 0; i < 30; ++i) g.songs[player::FourDigitKey(9 + i)].levels.set("BASIC", top);
  // Thirty times 10 divided by 30 is 10, which scales to 10000.
  EXPECT_EQ(g.GetRatingValue(cat), 10000);
  // A 31st, weaker level does not lower the average of the best 30.
  g.songs["0000"].levels.set("BASIC", Rec(600000, 0, 1, 1, 2));
  EXPECT_EQ(g.GetRatingValue(cat), 10000);
}

TEST(Rating, AchievementCounters) {
  GamePlayRecord g;
  g.songs["0000"].levels.set("BASIC", Rec(1, 1, 3, 4, 4));
  g.songs["0000"].levels.set("NORMAL", Rec(1, 1, 0, 2, 1));
  g.songs["0001"].levels.set("ABYSS", Rec(1, 1, 5, 5, 5));
  // Clears are summed over all songs and levels: 3 + 0 + 5.
  EXPECT_EQ(g.GetTotalClearCount(), 8);
  // Lamps count from the given value upward. Of 4, 1 and 5, two reach 4, and a bound of 0 takes in
  // all three.
  EXPECT_EQ(g.GetLevelCountByClearLamp(4), 2);
  EXPECT_EQ(g.GetLevelCountByClearLamp(0), 3);
}

TEST(Pending, TwoPlaysOfOneLevelBothCarryTheLatestRecord) {
  Lx_UserRecordDt d;
  Merge(d, "0001", "NORMAL", Rec(800000, 100, 1, 1, 2), "uid-1", 10);
  Merge(d, "0001", "NORMAL", Rec(900000, 50, 1, 1, 3), "uid-1", 20);
  ASSERT_EQ(d.pendingSyncs.size(), 2u);
  for (const PendingSync& p : d.pendingSyncs) {
    // The second merge also rewrites the record in the first entry. Both now hold the folded
    // values, with clears and trials at 1 + 1 = 2, so sending the older entry cannot bring back an
    // older state. Only the times stay apart.
    EXPECT_EQ(p.levelRecord, Rec(900000, 50, 2, 2, 3));
    EXPECT_EQ(p.accountId, "uid-1");
    EXPECT_EQ(p.songId, "0001");
    EXPECT_EQ(p.levelId, "NORMAL");
  }
  EXPECT_EQ(d.pendingSyncs[0].unixTime, 10);
  EXPECT_EQ(d.pendingSyncs[1].unixTime, 20);
}

TEST(Pending, UploadSendsOnlyTheCurrentAccountAndRemovesOnlyWhatWasSent) {
  Lx_UserRecordDt d;
  Merge(d, "0001", "NORMAL", Rec(800000, 100, 1, 1, 2), "uid-1");
  Merge(d, "0002", "BASIC", Rec(700000, 100, 1, 1, 2), "uid-2");
  Merge(d, "0003", "ABYSS", Rec(600000, 100, 1, 1, 2), "uid-1");

  // Entries without an owner carry an empty account id, so an empty account must not select them.
  EXPECT_TRUE(d.PendingForUpload("").empty());
  // The batch keeps the entries as they were at this moment. RemoveSent needs that to tell an
  // entry that was sent from one that changed afterwards.
  auto sent = d.PendingForUpload("uid-1");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].songId, "0001");
  EXPECT_EQ(sent[1].songId, "0003");

  // While the batch is in flight: a new play and a replay of a sent level.
  Merge(d, "0004", "BASIC", Rec(500001, 100, 1, 1, 2), "uid-1");
  Merge(d, "0003", "ABYSS", Rec(650000, 90, 1, 1, 2), "uid-1");
  // An entry goes only if it still equals the one sent. That holds for 0001, but the replay gave
  // the first 0003 entry a best score of 650000 and a distance of 90.
  d.RemoveSent(sent);

  std::vector<std::pair<std::string, std::string>> left;
  for (const PendingSync& p : d.pendingSyncs) left.emplace_back(p.songId, p.accountId);
  // The first 0003 entry changed after it was sent, so it stays with the new one.
  EXPECT_EQ(left, (std::vector<std::pair<std::string, std::string>>{
                      {"0002", "uid-2"}, {"0003", "uid-1"}, {"0004", "uid-1"}, {"0003", "uid-1"}}));
  // A failed upload removes nothing: nothing is called, and a second select sees all of uid-1.
  EXPECT_EQ(d.PendingForUpload("uid-1").size(), 3u);
}

TEST(Pending, UnownedEntriesAreClaimedOnlyOnRequest) {
  // The entry has no accountId, which reads as an empty owner. It stays out of every upload until
  // AdoptUnownedPending gives it to an account, and from then on other accounts do not see it.
  auto d = test::Opt(Lx_UserRecordDt::ReadJson(
      R"({"gamePlayRecord":{"songs":{}},"pendingSyncs":[
         {"type":0,"songId":"0001","levelId":"BASIC","levelRecord":{"best_score":1.0,"ex_score_max_minus":3,
          "clear_count":1,"trial_count":1,"clear_lamp":2},"unixTime":5}]})"));
  ASSERT_TRUE(d);
  ASSERT_EQ(d->pendingSyncs.size(), 1u);
  EXPECT_EQ(d->pendingSyncs[0].accountId, "");
  EXPECT_TRUE(d->PendingForUpload("uid-1").empty());
  d->AdoptUnownedPending("uid-1");
  EXPECT_EQ(d->PendingForUpload("uid-1").size(), 1u);
  EXPECT_TRUE(d->PendingForUpload("uid-2").empty());
}

TEST(Pending, CloudRecordAbsorbsOfflineProgress) {
  Lx_UserRecordDt d;
  Merge(d, "0001", "NORMAL", Rec(950000, 40, 3, 5, 4), "uid-1");
  Merge(d, "0002", "BASIC", Rec(700000, 10, 1, 1, 2), "uid-1");
  Merge(d, "0005", "ADVANCED", Rec(999999, 1, 1, 1, 5), "uid-2");  // another account's play

  GamePlayRecord cloud;
  cloud.songs["0001"].levels.set("NORMAL", Rec(980000, 60, 2, 9, 3));
  cloud.songs["0007"].levels.set("PARALLEL", Rec(600000, 200, 1, 1, 2));
  d.AdoptCloudRecord(cloud, "uid-1");

  // Each field takes the better side: score 980000 from the cloud, distance 40 from the device,
  // clears 3, trials 9, lamp 4. Unlike in a merge of a play, counts are not added, since the cloud
  // may already hold some of the same plays and a sum would count them twice.
  EXPECT_EQ(*d.gamePlayRecord.Find("0001", "NORMAL"), Rec(980000, 40, 3, 9, 4));
  // The cloud has no such song, so this record comes back from the pending entry alone.
  EXPECT_EQ(*d.gamePlayRecord.Find("0002", "BASIC"), Rec(700000, 10, 1, 1, 2));
  EXPECT_EQ(*d.gamePlayRecord.Find("0007", "PARALLEL"), Rec(600000, 200, 1, 1, 2));
  // A play of another account leaves the visible record, yet its pending entry stays untouched, so
  // that account can still upload it.
  EXPECT_FALSE(d.gamePlayRecord.Find("0005", "ADVANCED"));
  ASSERT_EQ(d.pendingSyncs.size(), 3u);
  // The entries now upload the folded record, never less than the cloud had.
  EXPECT_EQ(d.pendingSyncs[0].levelRecord, Rec(980000, 40, 3, 9, 4));
  EXPECT_EQ(d.pendingSyncs[2].levelRecord, Rec(999999, 1, 1, 1, 5));
  EXPECT_EQ(d.pendingSyncs[2].accountId, "uid-2");

  // No cloud document: an empty store, still holding this account's progress.
  Lx_UserRecordDt e;
  Merge(e, "0001", "NORMAL", Rec(950000, 40, 3, 5, 4), "uid-1");
  e.AdoptCloudRecord(std::nullopt, "uid-1");
  EXPECT_EQ(*e.gamePlayRecord.Find("0001", "NORMAL"), Rec(950000, 40, 3, 5, 4));
  EXPECT_EQ(e.pendingSyncs.size(), 1u);
}

TEST(RecordJson, RoundTripAndKeyChecks) {
  Lx_UserRecordDt d;
  Merge(d, "0001", "NORMAL", Rec(987654.3f, 40, 3, 5, 4), "uid-1", 1700000000);
  Merge(d, "0007", "PARALLEL", Rec(0.1f, -1, 0, 1, 1), "uid-2", 1700000001);
  std::string text = d.ToJson();
  // Searching backwards from position 0 only tests whether the text starts this way. It pins the
  // key order and the short float form: 987654.3, without the extra digits that widening to double
  // would bring.
  EXPECT_EQ(text.rfind(R"({"gamePlayRecord":{"songs":{"0001":{"levels":{"NORMAL":{"best_score":987654.3,)", 0), 0u)
      << text;
  EXPECT_NE(text.find(R"("pendingSyncs":[{"type":0,"songId":"0001","levelId":"NORMAL","levelRecord":{)"),
            std::string::npos);
  auto back = test::Opt(Lx_UserRecordDt::ReadJson(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, d);
  // Writing again must give the same bytes, which also catches a float that changes on its way
  // through the text.
  EXPECT_EQ(back->ToJson(), text);

  // Entries whose keys would become odd document paths are dropped on reading.
  auto odd = test::Opt(Lx_UserRecordDt::ReadJson(
      R"({"pendingSyncs":[
        {"type":0,"songId":"0001/../../x","levelId":"BASIC","levelRecord":{},"unixTime":1,"accountId":"u"},
        {"type":0,"songId":"0001","levelId":"BASIC/x","levelRecord":{},"unixTime":1,"accountId":"u"},
        {"type":0,"songId":"0001","levelId":"BASIC","levelRecord":null,"unixTime":1,"accountId":"u"},
        {"type":3,"songId":"0001","levelId":"BASIC","levelRecord":{},"unixTime":1,"accountId":"u"},
        null,
        {"type":0,"songId":"0002","levelId":"MIRAGE","levelRecord":{"best_score":5},"unixTime":1,"accountId":"u"}]})"));
  ASSERT_TRUE(odd);
  // Five entries each have one fault: song key, level key, null record, unknown type, and null in
  // place of an entry. Each is dropped alone, and the good last one is kept.
  ASSERT_EQ(odd->pendingSyncs.size(), 1u);
  EXPECT_EQ(odd->pendingSyncs[0].songId, "0002");
  // Absent fields of a level record take the fresh values.
  EXPECT_EQ(odd->pendingSyncs[0].levelRecord, Rec(5, -1, 0, 0, 0));

  // Here the faults are a missing document or a value of the wrong kind inside the structure, and
  // these fail the whole read instead of dropping one entry.
  for (const char* bad : {"", "[1]", R"({"pendingSyncs":{}})", R"({"gamePlayRecord":{"songs":{"0001":{"levels":[]}}}})",
                          R"({"gamePlayRecord":{"songs":{"0001":{"levels":{"BASIC":{"clear_lamp":"x"}}}}}})"})
    EXPECT_FALSE(test::Opt(Lx_UserRecordDt::ReadJson(bad))) << bad;
}

TEST(RecordJson, PendingRewardsRoundTripAndOddIdsAreDropped) {
  Lx_UserRecordDt d;
  PendingReward r;
  r.playId = PendingReward::NewPlayId(1700000000123LL);
  r.accountId = "uid-1";
  r.disc = 167;
  r.upperLevelsSong = 12;
  d.pendingRewards = {r};
  // The id starts with the time it was given, followed by a dash and a part of its own.
  EXPECT_EQ(r.playId.rfind("1700000000123-", 0), 0u) << r.playId;
  EXPECT_TRUE(PendingReward::IsPlayId(r.playId));
  auto back = test::Opt(Lx_UserRecordDt::ReadJson(d.ToJson()));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, d);
  // No list written while nothing waits, as before rewards waited here.
  EXPECT_EQ(Lx_UserRecordDt{}.ToJson().find("pendingRewards"), std::string::npos);

  // The id becomes a cloud path.
  auto odd = test::Opt(Lx_UserRecordDt::ReadJson(
      R"({"pendingRewards":[{"playId":"1700000000123-0000000g","disc":5},{"playId":"../wallet","disc":5},
          {"disc":5},null,{"playId":"1700000000123-0000abcd","accountId":"u","disc":7}]})"));
  ASSERT_TRUE(odd);
  // An entry with a malformed or missing id is dropped by itself: the ending 0000000g is refused
  // while 0000abcd is read.
  ASSERT_EQ(odd->pendingRewards.size(), 1u);
  EXPECT_EQ(odd->pendingRewards[0].disc, 7);
  // A missing song reads as -1, because 0 is the number of a real song.
  EXPECT_EQ(odd->pendingRewards[0].upperLevelsSong, -1);
  EXPECT_FALSE(test::Opt(Lx_UserRecordDt::ReadJson(R"({"pendingRewards":{}})")));
}

TEST(RecordJson, DocumentFormReadsIntoGamePlayRecord) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(
      R"({"songs":{"0012":{"levels":{"ADVANCED":{"best_score":912345,"ex_score_max_minus":33,"clear_count":2,
          "trial_count":4,"clear_lamp":3}}}},"lastsaved_unix":1700000000000})");
  auto g = test::Opt(GamePlayRecord::FromJsonValue(doc));
  ASSERT_TRUE(g);
  // The extra field lastsaved_unix in the document is ignored and does not fail the read.
  EXPECT_EQ(*g->Find("0012", "ADVANCED"), Rec(912345, 33, 2, 4, 3));
  EXPECT_FALSE(test::Opt(GamePlayRecord::FromJsonValue(nlohmann::ordered_json::parse(R"({"songs":7})"))));
}

// A song's own timing offset stays on this device in the record file; files without one
// (all files before there were offsets) read as they did and are written as they were.
TEST(RecordJson, SongOffsetsAreKeptLenientlyAndOnlyWhenSet) {
  Lx_UserRecordDt d;
  EXPECT_EQ(d.ToJson().find("songOffsets"), std::string::npos);
  EXPECT_TRUE(d.SetSongOffsetMs("0012", 25));
  EXPECT_TRUE(d.SetSongOffsetMs("0003", -9000));
  EXPECT_FALSE(d.SetSongOffsetMs("../x", 5));
  // Offsets are held within 500 ms either way, so -9000 was stored as -500. The setter still
  // returned true, as only a bad song key is refused.
  EXPECT_EQ(d.SongOffsetMs("0003"), -500);
  EXPECT_EQ(d.SongOffsetMs("0007"), 0);
  const std::string text = d.ToJson();
  // The map is sorted by key, so 0003 comes first although it was set second.
  EXPECT_EQ(text.find(R"("songOffsets":{"0003":-500,"0012":25})") != std::string::npos, true) << text;
  EXPECT_EQ(d.ToJsonValue()["gamePlayRecord"].dump().find("ffset"), std::string::npos)
      << "nothing of it goes into the song records the cloud keeps";
  auto back = test::Opt(Lx_UserRecordDt::ReadJson(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, d);
  // Setting 0 removes the entry rather than storing a zero, and a song without an entry reads as 0
  // anyway.
  d.SetSongOffsetMs("0012", 0);
  EXPECT_EQ(d.SongOffsetMs("0012"), 0);
  EXPECT_EQ(d.songOffsets.size(), 1u);
  auto odd = test::Opt(Lx_UserRecordDt::ReadJson(
      R"({"songOffsets":{"0001":40,"0002":"40","x":5,"0004":99999999999,"0005":-3.5,"0006":0}})"));
  ASSERT_TRUE(odd);
  // The string, the odd key, the fraction and the zero are left out one by one. The value
  // 99999999999 is limited to 500 and must not wrap when it is narrowed to 32 bits.
  EXPECT_EQ(odd->songOffsets, (std::map<std::string, int32_t>{{"0001", 40}, {"0004", 500}}));
  auto wrong = test::Opt(Lx_UserRecordDt::ReadJson(R"({"songOffsets":[1,2]})"));
  ASSERT_TRUE(wrong) << "a wrong kind of value is left out, the file still reads";
  EXPECT_TRUE(wrong->songOffsets.empty());
}

}  // namespace
}  // namespace lx
