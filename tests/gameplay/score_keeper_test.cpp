/*
 * Judgments go one at a time into a ScoreKeeper, and the score, ex score, gauge and clear state
 * that come out are compared with worked numbers. SetTotals comes first, because the score is the
 * earned weight as a share of the total, and the play is decided once its notes are judged or the
 * gauge runs empty. Play does both steps for a list of objects, while other tests call ScoreData
 * directly to look between judgments. Detail turns the keeper's state into a record, whose JSON
 * form and derived counts are tested near the end.
 */
#include "gameplay/score_keeper.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using lx::ClearState;
using lx::GaugeType;
using lx::GaugeValues;
using lx::ScoreKeeper;

// One judgment to feed. Of the acc values used here, 1 and 2 earn the full weight, 3 and 4 half of
// it, and 7 is a miss; for the ex score they give 3, 2, 1, 0 and 0. Type 2 is a mine.
struct Obj {
  int acc;
  int type = 0;
  int kind = 0;
  bool late = false;
  bool impact = false;
};

// The same weight must go into the totals and into ScoreData, or a flawless play would not come to
// exactly 1,000,000. Type is looked at before kind, so types 1 and 2 weigh nothing whatever their
// kind.
int Weight(const Obj& o) {
  if (o.type == 1 || o.type == 2) return 0;
  switch (o.kind) {
    case 0: return o.impact ? 8 : 4;
    case 3: return 3;
    default: return 2;
  }
}

// Totals counted from the objects that count; mines add nothing.
ScoreKeeper Play(const std::vector<Obj>& objs, GaugeType g = GaugeType::DefaultGauge, int fastslow = 0) {
  ScoreKeeper k(GaugeValues(g), fastslow, false);
  int notes = 0;
  int64_t seg = 0;
  for (const Obj& o : objs)
    if (o.type != 2) {
      // A type 1 object is counted as a note even though its weight is 0; type 2 leaves both
      // totals alone.
      ++notes;
      seg += Weight(o);
    }
  // The totals have to be in place before the first judgment, since score and decision are
  // measured against them.
  k.SetTotals(notes, seg);
  for (const Obj& o : objs) k.ScoreData(o.late, o.acc, o.type, Weight(o), o.kind, o.impact);
  return k;
}

TEST(Score, DocumentedOutcomes) {
  struct Row {
    const char* name;
    std::vector<Obj> objs;
    GaugeType gauge;
    float score;
    int ex;
    ClearState state;
  };
  // "All perfect" weighs 4 + 4 + 2 + 3 = 13 and earns all 13. The touched mine takes one point
  // from each score, 1000000 - 1 and 3 + 3 - 1, and costs the Perfect state. A best and a miss
  // earn 4 of 8, which still clears without a gauge, while 4 of 12 fails. Two goods earn 2 of 4
  // each and keep the full combo.
  const Row rows[] = {
      {"one great tap", {{3}}, GaugeType::DefaultGauge, 500000, 1, ClearState::FullCombo},
      {"best and miss, gauge", {{1}, {7}}, GaugeType::DefaultGauge, 500000, 3, ClearState::ClearedHard},
      {"best and miss, none", {{1}, {7}}, GaugeType::None, 500000, 3, ClearState::ClearedNormal},
      {"all perfect", {{1}, {2}, {1, 0, 1}, {1, 0, 3}}, GaugeType::DefaultGauge, 1000000, 3 + 2 + 3 + 3,
       ClearState::Perfect},
      {"all best", {{1}, {1}, {1}}, GaugeType::DefaultGauge, 1000000, 9, ClearState::Perfect},
      {"touched mine", {{1}, {7, 2}, {1}}, GaugeType::DefaultGauge, 999999, 5, ClearState::ClearedHard},
      {"below half, none", {{1}, {7}, {7}}, GaugeType::None, 333333, 3, ClearState::Failed},
      {"goods", {{4}, {4}}, GaugeType::DefaultGauge, 500000, 0, ClearState::FullCombo},
  };
  for (const Row& r : rows) {
    ScoreKeeper k = Play(r.objs, r.gauge);
    ASSERT_TRUE(k.decided()) << r.name;
    auto d = k.Detail(k.note_count_total);
    EXPECT_EQ(d.score, r.score) << r.name;
    EXPECT_EQ(d.ex_score, r.ex) << r.name;
    EXPECT_EQ(d.clear_state, static_cast<int>(r.state)) << r.name;
  }
}

TEST(Score, ScoreArithmeticDoesNotOverflowOnLongCharts) {
  // 20,000 tick-weight objects: the earned weight times a million is far past 32 bits.
  std::vector<Obj> objs(20000, Obj{1, 0, 1});
  objs[10000].acc = 3;  // one Great joint: 1 of 2
  ScoreKeeper k = Play(objs);
  EXPECT_EQ(k.segment_count_total, 40000);
  EXPECT_EQ(k.segment_count_cur, 39999);
  EXPECT_EQ(k.score, 999975.0f);  // 39999 * 1e6 / 40000
  // The single Great rules out Perfect but does not break the combo.
  EXPECT_EQ(k.clear_state(), ClearState::FullCombo);
}

TEST(Score, MidPlayScoreIsTheEarnedShare) {
  ScoreKeeper k(GaugeValues(GaugeType::DefaultGauge), 0, false);
  k.SetTotals(3, 12);
  // The arguments are late, acc, type, weight, kind and impact. This one earns 4 of 12, and the
  // score drops the fraction of 333333.33.
  k.ScoreData(false, 1, 0, 4, 0, false);
  EXPECT_EQ(k.score, 333333.0f);
  k.ScoreData(true, 4, 0, 4, 0, false);  // Good: truncate(0.5 x 4) = 2
  EXPECT_EQ(k.segment_count_cur, 6);
  EXPECT_EQ(k.score, 500000.0f);
  // Index 1 counts late judgments, index 0 early ones.
  EXPECT_EQ(k.note_count_by_fastslow[1], 1);
  // Two of three notes are judged, so the play is still open.
  EXPECT_FALSE(k.decided());
}

TEST(Score, DecisionHappensOnceAndLaterJudgmentsChangeNothing) {
  ScoreKeeper k(GaugeValues(GaugeType::DefaultGauge), 0, false);
  k.SetTotals(2, 8);
  k.ScoreData(false, 1, 0, 4, 0, false);
  k.ScoreData(false, 7, 2, 0, 0, false);  // a touched mine before the end
  // The second note reaches the total of 2 and decides the play; the mine before it did not count
  // towards that total.
  k.ScoreData(false, 1, 0, 4, 0, false);
  ASSERT_TRUE(k.decided_this_call);
  auto before = k.Detail(2).ToJson();
  EXPECT_EQ(k.Detail(2).score, 999999.0f);
  // A mine touched while the music fades: no second decision, no second subtraction.
  k.ScoreData(false, 7, 2, 0, 0, false);
  // The flag describes the latest call alone, so it drops again although the play stays decided.
  EXPECT_FALSE(k.decided_this_call);
  EXPECT_EQ(k.Detail(2).ToJson(), before);
  EXPECT_EQ(k.score, 999999.0f);
  EXPECT_EQ(k.note_count_extra_miss, 1);
}

// Both scores would come to 0 - 3 = -3 here and are held at 0, while the three extra misses stay
// in the record.
TEST(Score, ExtraMissesNeverTakeTheScoreBelowZero) {
  ScoreKeeper k(GaugeValues(GaugeType::None), 0, false);
  k.SetTotals(1, 4);
  for (int i = 0; i < 3; ++i) k.ScoreData(false, 7, 2, 0, 0, false);
  k.ScoreData(true, 15 & 7, 0, 4, 0, false);  // the only note missed: score 0
  ASSERT_TRUE(k.decided());
  auto d = k.Detail(1);
  EXPECT_EQ(d.score, 0.0f);
  EXPECT_EQ(d.ex_score, 0);
  EXPECT_EQ(d.acc_extra_miss, 3);
  EXPECT_EQ(d.clear_state, static_cast<int>(ClearState::Failed));
  EXPECT_EQ(k.ScoreDisplayTarget(), 0);
  EXPECT_EQ(k.ExScoreText(), "0");
}

TEST(Gauge, TwentyTapMissesEmptyTheDefaultGauge) {
  ScoreKeeper k(GaugeValues(GaugeType::DefaultGauge), 0, false);
  k.SetTotals(40, 160);
  for (int i = 0; i < 19; ++i) {
    k.ScoreData(false, 7, 0, 4, 0, false);
    ASSERT_FALSE(k.decided()) << i;
  }
  // 19 misses at 5 each leave 100 - 95 = 5, so the next one empties the gauge and ends the play at
  // 20 of 40 notes.
  EXPECT_FLOAT_EQ(k.gauge_percentage, 5.0f);
  k.ScoreData(false, 7, 0, 4, 0, false);
  ASSERT_TRUE(k.decided());
  EXPECT_EQ(k.clear_state(), ClearState::Failed);
  // The 20 notes never judged are not counted as misses, even with the full total passed in.
  EXPECT_EQ(k.Detail(40).acc_miss, 20);
}

// With this type the points for a miss are 0, so 50 misses take nothing and cannot end the play
// early.
TEST(Gauge, NoneNeverMoves) {
  ScoreKeeper k(GaugeValues(GaugeType::None), 0, false);
  k.SetTotals(100, 400);
  for (int i = 0; i < 50; ++i) k.ScoreData(false, 7, 0, 4, 0, false);
  EXPECT_EQ(k.gauge_percentage, 100.0f);
  EXPECT_FALSE(k.decided());
}

// Good judgments first fill the chain, and only a full chain lets later ones charge the gauge. The
// totals are far larger than the notes played, which keeps the play undecided throughout.
TEST(Gauge, ChainThenChargeWithBonus) {
  ScoreKeeper k(GaugeValues(GaugeType::DefaultGauge), 0, false);
  k.SetTotals(1000, 4000);
  k.ScoreData(false, 7, 0, 4, 0, false);  // 95, chain 0
  k.ScoreData(false, 7, 0, 2, 1, false);  // joint miss: 0.6 x 5 = 3
  EXPECT_FLOAT_EQ(k.gauge_percentage, 92.0f);
  for (int i = 0; i < 49; ++i) k.ScoreData(false, 1, 0, 4, 0, false);
  // 49 judgments at 2 each make 98, one step short of full, so the gauge has not moved from 92.
  EXPECT_FLOAT_EQ(k.chain_trigger_gauge, 98.0f);
  EXPECT_FLOAT_EQ(k.gauge_percentage, 92.0f);
  k.ScoreData(false, 4, 0, 4, 0, false);  // Good: neither adds nor breaks
  EXPECT_FLOAT_EQ(k.chain_trigger_gauge, 98.0f);
  k.ScoreData(false, 2, 0, 4, 0, false);  // chain full
  EXPECT_FLOAT_EQ(k.chain_trigger_gauge, 100.0f);
  // The judgment that fills the chain does not charge the gauge itself; charging starts with the
  // next one.
  EXPECT_FLOAT_EQ(k.gauge_percentage, 92.0f);
  k.ScoreData(false, 1, 0, 4, 0, false);  // above 40: 0.8 x 2
  EXPECT_FLOAT_EQ(k.gauge_percentage, 93.6f);
  k.ScoreData(false, 3, 0, 4, 0, false);  // Great: 0.4 x 2
  EXPECT_FLOAT_EQ(k.gauge_percentage, 94.4f);
  k.ScoreData(false, 1, 0, 2, 1, false);  // joint: 0.3 x 0.8 x 2
  EXPECT_FLOAT_EQ(k.gauge_percentage, 94.88f);
  // 20 times 1.6 is 32, far more than the 5.12 still lacking.
  for (int i = 0; i < 20; ++i) k.ScoreData(false, 1, 0, 4, 0, false);
  EXPECT_EQ(k.gauge_percentage, 100.0f);  // clamped
  k.ScoreData(false, 7, 0, 4, 0, false);
  // One miss empties the whole chain, so charging has to be earned again from zero.
  EXPECT_EQ(k.chain_trigger_gauge, 0.0f);
}

// 13 misses take 65 and leave 35, then 50 judgments at 2 fill the chain without moving the gauge.
// The next adds the plain 0.8, where above 40 it would be doubled to 1.6.
TEST(Gauge, BelowFortyChargesWithoutBonus) {
  ScoreKeeper k(GaugeValues(GaugeType::DefaultGauge), 0, false);
  k.SetTotals(1000, 4000);
  for (int i = 0; i < 13; ++i) k.ScoreData(false, 7, 0, 4, 0, false);  // 35
  for (int i = 0; i < 50; ++i) k.ScoreData(false, 1, 0, 4, 0, false);  // chain 100
  EXPECT_FLOAT_EQ(k.gauge_percentage, 35.0f);
  k.ScoreData(false, 1, 0, 4, 0, false);
  EXPECT_FLOAT_EQ(k.gauge_percentage, 35.8f);
}

// Further digits are cut: 94.88 shows .8 and 59.99 does not become 60.0. A value only a float
// error below a tenth still shows that tenth, as 0.2999999 gives .3.
TEST(Gauge, TextShowsTheRoundedTenth) {
  struct Row {
    float g;
    const char* text;
  };
  const Row rows[] = {
      {60.8f, "60<size=60>.8%</size>"},  {100.0f, "100<size=60>.0%</size>"},
      {0.0f, "0<size=60>.0%</size>"},    {94.88f, "94<size=60>.8%</size>"},
      {35.8f, "35<size=60>.8%</size>"},  {0.2999999f, "0<size=60>.3%</size>"},
      {60.84f, "60<size=60>.8%</size>"}, {59.99f, "59<size=60>.9%</size>"},
  };
  for (const Row& r : rows) EXPECT_EQ(lx::GaugeText(r.g), r.text) << r.g;
  // The float nearest 60.8 lies below it; a plain cut would show 60.7.
  ASSERT_LT(static_cast<double>(60.8f), 60.8);
}

TEST(Score, FastSlowCountsAndDisplayOption) {
  struct Row {
    int option;
    int acc;
    bool late;
    int request;
  };
  // Option 0 asks for no display, option 1 from acc 2 on and option 2 from acc 3 on. The request
  // is 1 for early and 2 for late.
  const Row rows[] = {
      {0, 2, false, 0}, {0, 4, true, 0},  {1, 1, false, 0}, {1, 2, false, 1},
      {1, 3, true, 2},  {2, 2, true, 0},  {2, 3, false, 1}, {2, 4, true, 2},
  };
  for (const Row& r : rows) {
    ScoreKeeper k(GaugeValues(GaugeType::DefaultGauge), r.option, false);
    k.SetTotals(10, 40);
    k.ScoreData(r.late, r.acc, 0, 4, 0, false);
    EXPECT_EQ(k.fastslow_request, r.request) << r.option << " " << r.acc;
    // Counting ignores the option: acc 2 to 4 are counted even where nothing is displayed.
    int counted = r.acc >= 2 && r.acc <= 4 ? 1 : 0;
    EXPECT_EQ(k.note_count_by_fastslow[r.late ? 1 : 0], counted);
  }
}

TEST(Score, ExScoreTexts) {
  ScoreKeeper plain(GaugeValues(GaugeType::DefaultGauge), 0, false);
  plain.SetTotals(2000, 8000);
  ScoreKeeper maxminus(GaugeValues(GaugeType::DefaultGauge), 0, true);
  maxminus.SetTotals(2000, 8000);
  EXPECT_EQ(maxminus.ExScoreText(), "MAX");
  for (int i = 0; i < 400; ++i) {
    plain.ScoreData(false, 1, 0, 4, 0, false);
    // The last of the 400 is a Great worth 1 instead of 3, which gives MAX-2. The distance is
    // taken from the notes judged so far, not from all 2000.
    maxminus.ScoreData(false, i < 399 ? 1 : 3, 0, 4, 0, false);
  }
  EXPECT_EQ(plain.ExScoreText(), "1,200");
  EXPECT_EQ(maxminus.ExScoreText(), "MAX-2");
  // A mine costs one ex point without raising the maximum, so the distance grows from 2 to 3.
  maxminus.ScoreData(false, 7, 2, 0, 0, false);
  EXPECT_EQ(maxminus.ExScoreText(), "MAX-3");
  EXPECT_EQ(lx::FormatThousands(0), "0");
  EXPECT_EQ(lx::FormatThousands(999), "999");
  EXPECT_EQ(lx::FormatThousands(1000000), "1,000,000");
  EXPECT_EQ(lx::FormatThousands(12345), "12,345");
}

// The score text only moves on, from Initial to Green at a Great and to White at a miss; a better
// judgment afterwards does not bring a colour back.
TEST(Score, TextTintsFollowTheWorstJudgment) {
  ScoreKeeper k(GaugeValues(GaugeType::DefaultGauge), 0, false);
  k.SetTotals(10, 40);
  k.ScoreData(false, 2, 0, 4, 0, false);
  EXPECT_EQ(k.score_text_tint, lx::TextTint::Initial);
  EXPECT_EQ(k.ex_text_tint, lx::TextTint::White);
  k.ScoreData(false, 3, 0, 4, 0, false);
  EXPECT_EQ(k.score_text_tint, lx::TextTint::Green);
  k.ScoreData(false, 7, 0, 4, 0, false);
  EXPECT_EQ(k.score_text_tint, lx::TextTint::White);
  k.ScoreData(false, 4, 0, 4, 0, false);
  EXPECT_EQ(k.score_text_tint, lx::TextTint::White);  // white stays white
}

TEST(Records, DetailJsonAndQueries) {
  // Indexed by acc. Slots 0 and 1 are added into acc_perfect_best, 1 + 10 = 11, and slot 7 holds
  // the misses. With 5, 3, 2 and 4 that makes the 25 processed notes; the 2 extra misses come on
  // top only when asked for.
  std::array<int32_t, 8> acc{1, 10, 5, 3, 2, 0, 0, 4};
  lx::GameRecordDetail d(912345.0f, 40, 3, acc, 2, {6, 4}, 12, 25);
  EXPECT_EQ(d.ToJson().dump(),
            R"({"score":912345.0,"ex_score":40,"clear_state":3,"total_note_count":25,)"
            R"("acc_perfect_best":11,"acc_perfect":5,"acc_great":3,"acc_good":2,"acc_miss":4,)"
            R"("acc_extra_miss":2,"combo_max":12,"fast":6,"slow":4})");
  EXPECT_EQ(d.GetTotalProcessedNotes(false), 25);
  EXPECT_EQ(d.GetTotalProcessedNotes(true), 27);
  // 25 notes at 3 points each; less the 40 earned, this gives the 35 below.
  EXPECT_EQ(d.GetMaxExScorePossible(), 75);
  EXPECT_EQ(d.ExScoreMaxMinus(), 35);
  EXPECT_EQ(d.GetAllPerfects(), 16);
  EXPECT_EQ(d.GetAllMisses(), 6);
  auto back = lx::GameRecordDetail::FromJson(d.ToJson());
  EXPECT_EQ(back.ToJson(), d.ToJson());
  // Keys that are absent leave their fields at the default instead of failing the read.
  auto partial = lx::GameRecordDetail::FromJson(nlohmann::ordered_json::parse(R"({"ex_score":7})"));
  EXPECT_EQ(partial.ex_score, 7);
  EXPECT_EQ(partial.score, 0.0f);
  // Values a field cannot hold (out of range, or not whole for a count) keep its default
  // instead of wrapping or being cut.
  auto odd = lx::GameRecordDetail::FromJson(nlohmann::ordered_json::parse(
      R"({"score":1e39,"ex_score":1e300,"combo_max":4294967296,"acc_miss":-2147483649,"fast":2.9,"slow":-3.5,)"
      R"("acc_good":18446744073709551615,"acc_great":2147483647})"));
  EXPECT_EQ(odd.score, 0.0f);
  EXPECT_EQ(odd.ex_score, 0);
  EXPECT_EQ(odd.combo_max, 0);
  EXPECT_EQ(odd.acc_miss, 0);
  EXPECT_EQ(odd.acc_good, 0);
  // The largest signed 32-bit value still fits and is kept, which marks the upper edge of the
  // accepted range.
  EXPECT_EQ(odd.acc_great, 2147483647);
  EXPECT_EQ(odd.fast, 0);
  EXPECT_EQ(odd.slow, 0);
}

// An unknown type keeps its number but takes the neutral bonus rate of 1.0, and its factor for
// misses on non-click objects is still 0.6.
TEST(Records, GaugeValuesByType) {
  GaugeValues def(GaugeType::DefaultGauge), none(GaugeType::None), other(7);
  EXPECT_EQ(def.type, 1);
  EXPECT_FLOAT_EQ(def.reward_bonus_rate, 1.1f);
  EXPECT_FLOAT_EQ(def.gauge_miss_basepoint, 5.0f);
  EXPECT_EQ(none.type, 0);
  EXPECT_FLOAT_EQ(none.reward_bonus_rate, 1.0f);
  EXPECT_EQ(none.gauge_miss_basepoint, 0.0f);
  EXPECT_EQ(none.chain_trigger_basepoint_acc1, 0.0f);
  EXPECT_EQ(other.type, 7);
  EXPECT_FLOAT_EQ(other.reward_bonus_rate, 1.0f);
  EXPECT_FLOAT_EQ(other.gauge_miss_mtp_for_nonclick, 0.6f);
}

}  // namespace
