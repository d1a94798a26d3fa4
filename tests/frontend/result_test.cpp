/*
 * Checks the result screen in two layers: plain functions that turn a finished play and its level
 * into rewards, texts, sprites and number animations, and the ResultUpdate flow that saves the
 * play and pays it out. For a counted play by a signed-in player, Run() merges the record, starts
 * the uploads and sends one cloud write, which stays open until the test calls Answer(). That gap
 * lets a test look at memory, saved files and popups before and after the reply. Level() and
 * Play() build the inputs, and Rig supplies a fresh player with 1000 Disc.
 */
#include <gtest/gtest.h>

#include <memory>

#include "frontend/popups.h"
#include "catalogue/reward_dt.h"
#include "frontend/result.h"
#include "fake_data_port.h"
#include "gameplay/play_records.h"
#include "gameplay/replay_file.h"
#include "playerdata/user_record_dt.h"

namespace lx::frontend {
namespace {

TEST(DiscReward, BaseTable) {
  // These are whole level constants, whereas Level() takes tenths, so 10 here matches 100 there.
  // Rows 0, 5 and 6 stay flat across the levels; the other rows never fall as the level rises.
  const float levels[] = {1, 5, 10, 13, 15};
  const int expected[7][5] = {{80, 80, 80, 80, 80},      {85, 94, 106, 113, 118}, {97, 97, 114, 128, 136},
                              {112, 112, 120, 144, 160}, {122, 122, 122, 158, 187}, {132, 132, 132, 132, 132},
                              {132, 132, 132, 132, 132}};
  for (int dif = 0; dif < 7; ++dif) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(GetDiscBase(dif, levels[i]), expected[dif][i]) << dif << " " << levels[i];
  }
}

// The default song number 2 must match the song that Rig puts in its catalogue and unlock state
// under "0002", or the update tests would look up a different record. best_clear is the best state
// before the play, on the same scale as PlayOutcome's: 1 is failed, 2 a clear, 4 a full combo, 5 a
// perfect.
LevelContentLoad Level(int dif, int p_level_tenths, int best_clear, int song_num = 2) {
  auto song = std::make_shared<SongContentLoad>();
  song->num = song_num;
  song->is_unlocked = true;
  LevelContentLoad l;
  l.parent = song;
  l.dif = dif;
  l.p_level = p_level_tenths;
  l.clear_state = best_clear;
  l.note_count = 500;
  l.is_valid = true;
  return l;
}

// Two EX points per note leave the play below the maximum of three: 500 notes give 1000 of 1500,
// which is where the expected max-minus of 500 comes from later on.
PlayOutcome Play(float score, int clear, int notes = 500) {
  PlayOutcome p;
  p.score = score;
  p.clear_state = clear;
  p.total_note_count = notes;
  p.ex_score = notes * 2;
  return p;
}

// The expected values fit c = (score / 10000 + 15) x base x 0.0025, rounded to the nearest whole
// number. For 950000 on base 114 that is 110 x 114 x 0.0025 = 31.35, so 31. Clear states 3 to 5
// scale c by 6/5 in integer arithmetic: base 144 at a full score gives 41, and 246 / 5 is 49.
TEST(DiscReward, Examples) {
  struct Case {
    int dif, p_level, best, clear;
    float score;
    int reward;
  };
  // The additions stack. State 4 adds 5 and state 5 adds 10 on every such play, while the first
  // clear (80), first full combo (25) and first perfect (25) are paid only when the earlier best
  // was below that state. Going from 0 straight to 5 therefore collects all three firsts.
  const Case cases[] = {
      {2, 100, 0, 2, 950000, 111},  // first clear: base 114 (level 10.0, stored as 100), c 31, +80
      {2, 100, 2, 2, 950000, 31},
      {3, 130, 0, 5, 1000000, 189},  // 49 + 10 + 80 + 25 + 25
      {3, 130, 5, 5, 1000000, 59},
      {3, 130, 4, 5, 1000000, 49 + 10 + 25},  // first perfect after a full combo
      {2, 100, 0, 1, 999999, 0},              // failed: nothing
      {2, 100, 0, 0, 0, 0},
      {0, 10, 3, 3, 800000, (6 * 19) / 5},    // base 80: c = (80+15) x 80 x 0.0025 = 19
      {1, 50, 2, 4, 900000, (6 * 25) / 5 + 5 + 25},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountRewardDisc(Level(c.dif, c.p_level, c.best), Play(c.score, c.clear)), c.reward)
        << c.dif << " " << c.p_level << " " << c.score;
  }
}

// The limit is exclusive: 870000 does not unlock and 870001 does. Difficulty 3 does not unlock
// anything even at 990000, because the rule belongs to ADVANCED, index 2.
TEST(ResultScreen, UpperLevelThreshold) {
  EXPECT_FALSE(UnlocksUpperLevels(Level(2, 100, 0), Play(870000, 2)));
  EXPECT_TRUE(UnlocksUpperLevels(Level(2, 100, 0), Play(870001, 2)));
  EXPECT_FALSE(UnlocksUpperLevels(Level(3, 100, 0), Play(990000, 2)));
}

// Each animation is sampled at a time in seconds, so one object can be checked before its delay
// ends, midway and after it has settled. A time past the end keeps the final value.
TEST(ResultScreen, NumberAnimations) {
  PlayOutcome p = Play(987654.9f, 3, 400);
  p.acc_perfect_best = 300;
  p.acc_perfect = 60;
  p.acc_great = 30;
  p.acc_good = 5;
  p.acc_miss = 3;
  p.acc_extra_miss = 2;
  p.ex_score = 1100;
  LevelContentLoad l = Level(2, 100, 2);
  // A previous EX best of 0 is the special case here; it is raised to 900 further down to bring
  // out the max-minus form.
  l.ex_score = 0;
  auto anims = ResultNumberAnimations(p, l, false, true);
  ASSERT_EQ(anims.size(), 11u);
  EXPECT_EQ(AnimatedText(anims[0], 0.0f), "0");
  EXPECT_EQ(AnimatedText(anims[0], 2.0f), "987,654");  // truncated, not rounded
  EXPECT_EQ(AnimatedValue(anims[2], 0.1f), 0);          // still in its delay
  EXPECT_EQ(AnimatedValue(anims[2], 1.2f), 360);        // EX display off: both perfect kinds
  EXPECT_EQ(AnimatedValue(anims[1], 5.0f), 0);
  EXPECT_EQ(AnimatedValue(anims[5], 9.0f), 5);
  EXPECT_EQ(AnimatedValue(anims[7], 9.0f), 400);
  // Previous best EX 0: the comma form even with max-minus on.
  EXPECT_EQ(anims[6].style, NumberStyle::Comma);
  EXPECT_EQ(AnimatedText(anims[6], 2.0f), "1,100");
  l.ex_score = 900;
  anims = ResultNumberAnimations(p, l, true, true);
  // In this style the animated number is the distance from the maximum, so it counts down. 400
  // notes x 3 is 1200 at the start, 1200 - 1100 leaves 100 at the end, and halfway is (1200 + 100)
  // / 2 = 650.
  EXPECT_EQ(anims[6].style, NumberStyle::MaxMinus);
  EXPECT_EQ(AnimatedText(anims[6], 0.0f), "MAX-1,200");
  EXPECT_EQ(AnimatedText(anims[6], 1.3f), "MAX-100");
  EXPECT_EQ(AnimatedValue(anims[6], 0.8f), 650);  // halfway
  EXPECT_EQ(AnimatedValue(anims[1], 5.0f), 300);

  // Turning the EX display off folds the best perfects into the plain ones: toggle[1] ends at 300
  // + 60 = 360 while toggle[0] runs from 300 down to 0, passing 150 at 0.25 seconds.
  const auto toggle = ExScoreToggleAnimations(p, false);
  EXPECT_EQ(AnimatedValue(toggle[1], 0.5f), 360);
  EXPECT_EQ(AnimatedValue(toggle[0], 0.25f), 150);

  // The curve fits 3t² - 2t³: at t = 0.25 that is 0.1875 - 0.03125 = 0.15625 of the 100
  // difference. Times beyond 1 are held at the target.
  EXPECT_EQ(SmoothCountValue(100, 200, 0.5f), 150);
  EXPECT_EQ(SmoothCountValue(100, 200, 0.25f), 116);  // 15.625 -> 16
  EXPECT_EQ(SmoothCountValue(100, 200, 3.0f), 200);
  // Ratings are whole numbers in thousandths: a gain of 1234 is shown as 1.234 with the fraction
  // in smaller type. No gain gives an empty text rather than "+0".
  EXPECT_EQ(RatingDeltaText(12000, 13234), "+1<size=28>.234</size>");
  EXPECT_EQ(RatingDeltaText(5, 5), "");
  EXPECT_EQ(DiscDeltaText(10, 121), "+111");
  EXPECT_EQ(DiscDeltaText(10, 10), "");
}

TEST(ResultScreen, StaticView) {
  LevelContentLoad l = Level(6, 130, 0);
  l.music_title_displayed = "ABCDEFGHIJKLMNOP";
  l.music_title_append = "ex";
  // The old best and the new score differ only in their fraction, 0.6 against 0.9, so a comparison
  // of the raw floats would wrongly report a new best.
  l.score = 912345.6f;
  l.ex_score = 50;
  PlayOutcome p = Play(912345.9f, 2);
  p.ex_score = 51;
  ResultStaticView v = BuildResultView(p, l, true, true);
  EXPECT_EQ(v.picture_index, 6);
  EXPECT_TRUE(v.parallel_box);
  EXPECT_EQ(v.title_line, "ABCDEFGHIJKLMNOP\n<size=36>ex</size>");
  EXPECT_FALSE(v.new_best_score);  // equal once truncated
  EXPECT_TRUE(v.new_best_ex);
  EXPECT_EQ(v.score_best_text, "912,345");
  // The best texts show the record from before this play: 500 x 3 - 50 = 1450, where the new EX
  // score of 51 would give 1449.
  EXPECT_EQ(v.ex_best_text, "MAX-1,450");
  EXPECT_EQ(v.rank_sprite, "Lx_Image/RankSprites/Rank/Rank_A0");
  EXPECT_EQ(v.clear_state_sprite, "Lx_Image/RankSprites/ClearState/ClearState_ClearNormal");
  // Difficulty 9 lies beyond the picture set, so the index is held at 7.
  l.dif = 9;
  EXPECT_EQ(BuildResultView(Play(1000000, 5), l, false, false).picture_index, 7);
  EXPECT_EQ(BuildResultView(Play(1000000, 5), l, false, false).rank_sprite, "Lx_Image/RankSprites/Rank/Rank_P");
}

TEST(ResultScreen, ShareText) {
  ShareResults s;
  // The share text truncates the score as the screen does but leaves out the thousands separator.
  s.SetStringData(&test::EnglishTexts(), "Lumen Drift", "Remix", "ADVANCED", 987654.4f);
  EXPECT_EQ(s.title_displayed, "Lumen Drift (Remix) [ADVANCED]");
  EXPECT_EQ(s.score_str, "987654");
  EXPECT_EQ(s.shared_message, "I scored 987654 on Lumen Drift (Remix) [ADVANCED] in Lumavex!");
}

// One play can earn several achievements at once, so the test looks names up in the returned list
// and does not depend on its order. Difficulty 6 brings "parallel", and 995000 passes the 990k
// mark while staying short of the perfect one.
TEST(ResultScreen, Achievements) {
  GamePlayRecord rec;
  PlayOutcome p = Play(995000, 4);
  p.gauge_type = 1;
  p.acc_miss = 1;
  auto r = CheckAchievements(p, 6, rec);
  auto has = [&](const std::string& n) {
    return std::any_of(r.begin(), r.end(), [&](const AchievementReport& a) { return a.name == n; });
  };
  EXPECT_TRUE(has("clear"));
  EXPECT_TRUE(has("gauge_clear"));
  EXPECT_TRUE(has("parallel"));
  EXPECT_TRUE(has("full_combo"));
  EXPECT_TRUE(has("score_990k"));
  EXPECT_TRUE(has("one_miss"));
  EXPECT_FALSE(has("failed"));
  EXPECT_FALSE(has("perfect_1m"));
  EXPECT_FALSE(has("one_great_good"));
}

// ---- the update ----

struct Rig {
  // Members are built in this order and destroyed in reverse, so the temporary folder exists
  // before the data port and outlives it.
  test::TempDataFolder folder;
  test::FakeDataPort data;
  PopupStack popups{nullptr, nullptr};
  Rig() {
    // Song 2 with an ADVANCED level of constant 10.0.
    PlayerCatalogueSong s;
    // The constants come out as 50, 75 and 100 tenths, which puts 10.0 at index 2, the ADVANCED
    // slot that the tests play. The 500 notes agree with Level().
    for (int i = 0; i < 3; ++i) s.levels.push_back({true, 50 + 25 * i, 500});
    data.catalogue.songs.resize(3);
    data.catalogue.songs[2] = s;
    data.catalogue.songs[2].num = 2;
    data.main.wallet->disc = 1000;
    data.main.unlockState->songs.set("0002", SongContentUnlockState::Initial(true));
  }
};

// Walks the normal path in two halves around Answer(true). Up to that call only the record, the
// uploads and the outgoing write may have changed; wallet, rating and the local save must wait for
// the reply.
TEST(ResultUpdate, CloudFirstThenMemoryAndFiles) {
  Rig r;
  PlayOutcome play = Play(950000, 2);
  play.replay_hash = std::string(64, 'd');
  ResultUpdate u(r.data, r.popups, Level(2, 100, 0), play);
  u.Run();
  // The record is merged and queued before anything else.
  const LevelRecord* rec = r.data.records.gamePlayRecord.Find("0002", "ADVANCED");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->trial_count, 1);
  EXPECT_EQ(rec->clear_count, 1);
  EXPECT_EQ(rec->ex_score_max_minus, 500);
  ASSERT_EQ(r.data.records.pendingSyncs.size(), 1u);
  EXPECT_EQ(r.data.records.pendingSyncs[0].accountId, "uid-1");
  EXPECT_EQ(r.data.uploads, (std::vector<std::string>{"records", "best:2/ADVANCED"}));
  ASSERT_EQ(r.data.entries.size(), 1u);
  EXPECT_EQ(r.data.entries[0].replay_hash, play.replay_hash);  // the entry names its replay
  EXPECT_EQ(r.data.entries[0].replay_version, kReplayVersion);
  EXPECT_TRUE(u.upload_finished());

  ASSERT_EQ(r.data.writes.size(), 1u);
  const PathUpdateMap& w = r.data.writes[0];
  // The wallet path carries the resulting total, 1000 + 111, and not the amount gained.
  EXPECT_EQ(w["/wallet"]["disc"], 1111);
  EXPECT_TRUE(w.contains("/rating"));
  EXPECT_TRUE(w.contains("/unlockState/songs/0002/levels/3/is_unlocked"));  // ADVANCED above 870,000
  EXPECT_EQ(u.reward(), 111);
  // Nothing in memory before the cloud answers.
  EXPECT_EQ(r.data.main.wallet->disc, 1000);
  EXPECT_EQ(r.data.local_saves, 0);
  EXPECT_TRUE(u.view().rating_animating);  // the rating animation does not wait
  EXPECT_EQ(u.view().rating_from, 0);
  EXPECT_EQ(u.view().rating_to, r.data.records.gamePlayRecord.GetRatingValue(r.data.catalogue));

  r.data.Answer(true);
  EXPECT_EQ(u.step(), ResultUpdate::Step::Applied);
  EXPECT_EQ(r.data.main.wallet->disc, 1111);
  EXPECT_EQ(r.data.main.rating, u.view().rating_to);
  EXPECT_EQ(r.data.local_saves, 1);
  EXPECT_TRUE(u.view().wallet_shown);
  EXPECT_EQ(u.view().disc_from, 1000);
  EXPECT_EQ(u.view().disc_to, 1111);
  EXPECT_EQ(u.view().disc_delta_text, "+111");
}

// An auto-played play (the whole of it, or a chart's auto-played part) is shown but
// changes nothing: no record, upload, reward, rating, level unlock, achievement or best mark.
TEST(ResultUpdate, AnAutoPlayedPlayChangesNothing) {
  Rig r;
  // A full-score perfect on a level never played would trigger every reward and mark, so anything
  // that slipped past the auto-play check would show up here.
  PlayOutcome p = Play(1000000, 5);
  p.auto_played = true;
  ResultUpdate u(r.data, r.popups, Level(2, 100, 0), p);
  u.Run();
  EXPECT_EQ(u.step(), ResultUpdate::Step::AutoPlayed);
  EXPECT_EQ(r.data.records.gamePlayRecord.Find("0002", "ADVANCED"), nullptr);
  EXPECT_TRUE(r.data.records.pendingSyncs.empty());
  EXPECT_TRUE(r.data.uploads.empty());
  EXPECT_TRUE(r.data.writes.empty());
  EXPECT_EQ(u.reward(), 0);
  EXPECT_EQ(r.data.main.wallet->disc, 1000);
  EXPECT_EQ(r.data.local_saves, 0);
  EXPECT_FALSE(u.view().rating_animating);
  EXPECT_TRUE(CheckAchievements(p, 2, r.data.records.gamePlayRecord).empty());
  const ResultStaticView v = BuildResultView(p, Level(2, 100, 0), false, false);
  EXPECT_FALSE(v.new_best_score);
  EXPECT_FALSE(v.new_best_ex);
  // The same play by hand counts.
  p.auto_played = false;
  EXPECT_TRUE(BuildResultView(p, Level(2, 100, 0), false, false).new_best_score);
  EXPECT_FALSE(CheckAchievements(p, 2, r.data.records.gamePlayRecord).empty());
}

// Each table is indexed by difficulty and each first is paid separately. From state 0 to 4 on
// difficulty 3 this gives 3 + 3 = 6; from 1 to 5 on difficulty 4 it gives 4 + 4 + 5 = 13, since a
// failed best of 1 still counts as not cleared.
TEST(ResultUpdate, FirstClearsFullCombosAndPerfectsPayTheTablesCore) {
  Lx_RewardDt rules;
  rules.core_first_clear = {1, 1, 2, 3, 4, 4, 4};
  rules.core_first_full_combo = {1, 2, 2, 3, 4, 4, 4};
  rules.core_first_perfect = {2, 2, 3, 4, 5, 5, 5};
  // The reward tables are global to the process, so the test puts empty ones back at its end to
  // keep these Core amounts out of other tests.
  Lx_RewardDt::SetCurrent(rules);
  struct Case {
    int dif, before, now, core;
  };
  const Case cases[] = {
      {2, 0, 1, 0},   // failed: nothing
      {2, 0, 2, 2},   // first clear
      {2, 2, 2, 0},   // cleared again
      {3, 0, 4, 6},   // first clear and first full combo
      {3, 4, 5, 4},   // only the first perfect is new
      {4, 1, 5, 13},  // all three
      {0, 5, 5, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountRewardCore(Level(c.dif, 100, c.before), Play(1000000, c.now)), c.core)
        << c.dif << " " << c.before << " " << c.now;
  }
  // The Core goes out in the same write as the Disc and lands with it.
  Rig r;
  r.data.main.wallet->core = 7;
  ResultUpdate u(r.data, r.popups, Level(3, 100, 0), Play(990000, 4));
  u.Run();
  ASSERT_EQ(r.data.writes.size(), 1u);
  // The player starts with 7 Core and this play earns 6, again sent as a total.
  EXPECT_EQ(r.data.writes[0]["/wallet"]["core"], 13);
  r.data.Answer(true);
  EXPECT_EQ(r.data.main.wallet->core, 13);
  Lx_RewardDt::SetCurrent({});
}

// Three decisions are independent: the unlock follows difficulty and score alone, so even the
// failed play at 990000 opens the upper levels; the rating path needs a rise; the wallet path is
// present in every case.
TEST(ResultUpdate, UpperLevelsAndRatingRules) {
  struct Case {
    int dif;
    float score;
    int clear;
    int old_rating;
    bool upper;
    bool rating_path;
  };
  const Case cases[] = {
      {2, 870001, 2, 0, true, true},
      {2, 870000, 2, 0, false, true},
      {1, 990000, 2, 0, false, true},
      {2, 990000, 2, 999999, true, false},  // rating not rising: not sent, not animated
      {2, 990000, 1, 0, true, false},       // a failed play counts no rating and no Disc
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dif) + " " + std::to_string(c.score));
    Rig r;
    r.data.main.rating = c.old_rating;
    ResultUpdate u(r.data, r.popups, Level(c.dif, 100, 0), Play(c.score, c.clear));
    u.Run();
    const PathUpdateMap& w = r.data.writes.at(0);
    EXPECT_EQ(w.contains("/unlockState/songs/0002/levels/3/is_unlocked"), c.upper);
    EXPECT_EQ(w.contains("/unlockState/songs/0002/levels/6/is_unlocked"), c.upper);
    EXPECT_EQ(w.contains("/rating"), c.rating_path);
    EXPECT_EQ(u.view().rating_animating, c.rating_path);
    EXPECT_TRUE(w.contains("/wallet"));  // even a reward of 0 is written
    r.data.Answer(true);
    const auto* song = r.data.main.unlockState->songs.find("0002");
    // The player's level list may be shorter than the catalogue's, so its size is checked before
    // index 3 is read.
    EXPECT_EQ(song->levels.size() > 3 && song->levels[3].is_unlocked, c.upper);
    if (!c.rating_path) {
      // Set even when it did not rise, as the records say.
      EXPECT_EQ(r.data.main.rating, r.data.records.gamePlayRecord.GetRatingValue(r.data.catalogue));
    }
  }
}

// The retry must add the reward to the wallet as it is when the button is pressed. Resending the
// first write would set Disc to 1111 and wipe out the change to 400; the right total is 400 + 111
// = 511.
TEST(ResultUpdate, FailedWriteOffersARetryBuiltFromTheWalletThen) {
  Rig r;
  ResultUpdate u(r.data, r.popups, Level(2, 100, 0), Play(950000, 2));
  u.Run();
  r.data.Answer(false);
  EXPECT_EQ(u.step(), ResultUpdate::Step::RetryOffered);
  EXPECT_EQ(r.data.main.wallet->disc, 1000);  // nothing applied
  EXPECT_EQ(r.data.local_saves, 0);
  EXPECT_FALSE(u.view().wallet_shown);
  // Left unanswered, the reward waits for the next sign-in.
  EXPECT_EQ(LocalUserDtSystem::LoadLocalUserRecordDt().pendingRewards.size(), 1u);
  ASSERT_TRUE(r.popups.Top());
  EXPECT_EQ(r.popups.Top()->code, 1000);

  // Meanwhile something else changed the wallet: the retry starts from that.
  r.data.main.wallet->disc = 400;
  const int box = r.popups.Top()->id;
  r.popups.Press(box, 1);
  // A second press on the same box must do nothing: exactly two writes are expected, the first
  // attempt and one retry.
  r.popups.Press(box, 1);
  ASSERT_EQ(r.data.writes.size(), 2u);
  EXPECT_EQ(r.data.writes[1]["/wallet"]["disc"], 511);
  r.data.Answer(true);
  EXPECT_EQ(r.data.main.wallet->disc, 511);
  EXPECT_FALSE(r.popups.AnyOpen());
  EXPECT_EQ(r.data.records.pendingSyncs.size(), 1u);  // the play itself is counted once
}

TEST(ResultUpdate, TheRewardWaitsInTheRecordFileUntilTheCloudTakesIt) {
  Rig r;
  ResultUpdate u(r.data, r.popups, Level(2, 100, 0), Play(950000, 2));
  u.Run();
  // Saved with the play's record, before the cloud answers: a crash now keeps both.
  const Lx_UserRecordDt saved = LocalUserDtSystem::LoadLocalUserRecordDt();
  ASSERT_NE(saved.gamePlayRecord.Find("0002", "ADVANCED"), nullptr);
  ASSERT_EQ(saved.pendingRewards.size(), 1u);
  // The reward is keyed by a play id and bound to the account that earned it. The same id names
  // the mark in the cloud write, which is how a later attempt can tell that the play was already
  // paid.
  const PendingReward p = saved.pendingRewards[0];
  EXPECT_TRUE(PendingReward::IsPlayId(p.playId)) << p.playId;
  EXPECT_EQ(p.accountId, "uid-1");
  EXPECT_EQ(p.disc, 111);
  EXPECT_EQ(p.upperLevelsSong, 2);
  // The play's mark goes out with the reward.
  EXPECT_TRUE(r.data.writes.at(0).contains("/rewardedPlays/" + p.playId));

  r.data.Answer(true);
  EXPECT_TRUE(r.data.main.PlayRewarded(p.playId));
  EXPECT_TRUE(r.data.records.pendingRewards.empty());
  EXPECT_TRUE(LocalUserDtSystem::LoadLocalUserRecordDt().pendingRewards.empty());
}

// A device that cannot keep the data says so; only a lost connection reads as the network.
TEST(ResultUpdate, AFullDeviceIsToldApartFromTheNetwork) {
  struct Case {
    const char* what;
    int32_t write_code;   // the cloud write's failure
    bool record_refused;  // the record file's save fails too
    int32_t popup;        // the box the screen opens first
  };
  const Case cases[] = {
      {"lost connection", cloud::ErrorCode::kTimeout, false, 1000},
      {"cloud store full", cloud::ErrorCode::kStorageFull, false, 1021},
      {"cloud store read-only", cloud::ErrorCode::kStorageFault, false, 1021},
      {"device full", cloud::ErrorCode::kTimeout, true, 1021},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Rig r;
    if (k.record_refused)
      r.data.record_save_result = cloud::Done::Fail(cloud::ErrorCode::kStorageFull, "No space left on device");
    ResultUpdate u(r.data, r.popups, Level(2, 100, 0), Play(950000, 2));
    u.Run();
    // The play is kept in memory and goes to the cloud all the same.
    EXPECT_EQ(r.data.records.pendingSyncs.size(), 1u);
    ASSERT_EQ(r.data.writes.size(), 1u);
    r.data.Answer(cloud::Done::Fail(k.write_code, "refused"));
    ASSERT_TRUE(r.popups.Top());
    // The first box opened is checked, not the top one: in the last case the record save fails
    // during Run(), before the cloud write times out, so the storage message has to come first.
    EXPECT_EQ(r.popups.OpenBoxes().front()->code, k.popup);
    EXPECT_EQ(u.step(), ResultUpdate::Step::RetryOffered);
  }
}

TEST(ResultUpdate, ARetryAfterAWriteThatLandedUnheardPaysNothingMore) {
  Rig r;
  ResultUpdate u(r.data, r.popups, Level(2, 100, 0), Play(950000, 2));
  u.Run();
  // The cloud has taken the write but the client is told it failed. The play is therefore already
  // paid when the retry is offered, and sending the wallet path again would add another 111.
  r.data.AnswerLandedUnheard();
  EXPECT_EQ(r.data.main.wallet->disc, 1111);  // what the cloud holds now
  ASSERT_EQ(u.step(), ResultUpdate::Step::RetryOffered);
  const int box = r.popups.Top()->id;
  r.popups.Press(box, 1);
  ASSERT_EQ(r.data.writes.size(), 2u);
  EXPECT_FALSE(r.data.writes[1].contains("/wallet")) << r.data.writes[1].dump();
  r.data.Answer(true);
  EXPECT_EQ(u.step(), ResultUpdate::Step::Applied);
  EXPECT_EQ(r.data.main.wallet->disc, 1111);
  EXPECT_TRUE(LocalUserDtSystem::LoadLocalUserRecordDt().pendingRewards.empty());
}

// Three endings without a normal screen: no account, a screen closed while the write is open, and
// a ResultUpdate destroyed before the reply. In the last one the reply must reach the player data
// without touching the dead object.
TEST(ResultUpdate, NobodySignedInAndClosedScreen) {
  {
    Rig r;
    r.data.uid.clear();
    ResultUpdate u(r.data, r.popups, Level(2, 100, 0), Play(950000, 2));
    u.Run();
    EXPECT_EQ(u.step(), ResultUpdate::Step::Failed);
    EXPECT_FALSE(r.popups.AnyOpen());  // a retry could never succeed
    EXPECT_EQ(r.data.main.wallet->disc, 1000);
  }
  {
    Rig r;
    ResultUpdate u(r.data, r.popups, Level(2, 100, 0), Play(950000, 2));
    u.Run();
    u.OnSceneClosed();
    r.data.Answer(true);
    EXPECT_EQ(r.data.main.wallet->disc, 1111);  // the data change still lands
    EXPECT_EQ(r.data.local_saves, 1);
    EXPECT_FALSE(u.view().wallet_shown);  // no view touched
  }
  {
    Rig r;
    auto u = std::make_unique<ResultUpdate>(r.data, r.popups, Level(2, 100, 0), Play(950000, 2));
    u->Run();
    u.reset();
    r.data.Answer(true);  // the screen's object is gone; the reward still lands
    EXPECT_EQ(r.data.main.wallet->disc, 1111);
  }
}

// The gauge type and the auto-play flag are passed beside the detail, not read from it, and the
// flag is false unless the caller sets it.
TEST(ResultUpdate, OutcomeFromTheHandOff) {
  GameRecordDetail d(912345.0f, 1000, 3, {0, 300, 50, 20, 10, 0, 0, 5}, 2, {7, 9}, 250, 400);
  const PlayOutcome o = OutcomeFromDetail(d, 1);
  EXPECT_EQ(o.score, d.score);
  EXPECT_EQ(o.clear_state, 3);
  EXPECT_EQ(o.acc_perfect_best, d.acc_perfect_best);
  EXPECT_EQ(o.acc_miss, d.acc_miss);
  EXPECT_EQ(o.acc_extra_miss, 2);
  EXPECT_EQ(o.fast, d.fast);
  EXPECT_EQ(o.total_note_count, 400);
  EXPECT_EQ(o.gauge_type, 1);
  EXPECT_FALSE(o.auto_played);
  EXPECT_TRUE(OutcomeFromDetail(d, 1, true).auto_played);
}

}  // namespace
}  // namespace lx::frontend
