/*
 * Sets up gauge amounts by gauge type, and packs a play's final counts into a record that converts
 * to and from JSON.
 */
#include "gameplay/play_records.h"

#include <cmath>
#include <limits>

namespace lx {

GaugeValues::GaugeValues(GaugeType gauge) {
  type = static_cast<int32_t>(gauge);
  if (gauge == GaugeType::DefaultGauge) return;  // member defaults are the default gauge
  // Types other than the default get rate 1, whether or not their amounts are then zeroed.
  reward_bonus_rate = 1.0f;
  if (gauge != GaugeType::None) return;  // unknown types keep the default amounts
  chain_trigger_basepoint_acc1 = 0;
  chain_trigger_basepoint_acc2 = 0;
  gauge_charge_basepoint_acc1 = 0;
  gauge_charge_basepoint_acc2 = 0;
  gauge_charge_bonus_starts = 0;
  gauge_charge_bonus_mtp = 0;
  gauge_miss_basepoint = 0;
  gauge_charge_mtp_for_nonclick = 0;
  gauge_miss_mtp_for_nonclick = 0;
}

// Slots 0 and 1 of `acc` merge into one count: {3, 10, 4, 2, 1, 0, 0, 5} gives 13 perfect best, 4
// perfect, 2 great, 1 good and 5 misses.
GameRecordDetail::GameRecordDetail(float score_, int32_t ex_score_, int32_t clear_state_,
                                   const std::array<int32_t, 8>& acc, int32_t extra_miss,
                                   const std::array<int32_t, 2>& fastslow, int32_t combo_max_,
                                   int32_t total_note_count_)
    : score(score_),
      ex_score(ex_score_),
      clear_state(clear_state_),
      total_note_count(total_note_count_),
      acc_perfect_best(acc[0] + acc[1]),
      acc_perfect(acc[2]),
      acc_great(acc[3]),
      acc_good(acc[4]),
      acc_miss(acc[7]),
      acc_extra_miss(extra_miss),
      combo_max(combo_max_),
      fast(fastslow[0]),
      slow(fastslow[1]) {}

// Extra misses are kept apart from acc_miss: counts 13, 4, 2, 1 and 5 with 2 extra misses give 25,
// or 27 with the flag.
int32_t GameRecordDetail::GetTotalProcessedNotes(bool add_extra_misses) const {
  int32_t n = acc_perfect_best + acc_perfect + acc_great + acc_good + acc_miss;
  return add_extra_misses ? n + acc_extra_miss : n;
}

nlohmann::ordered_json GameRecordDetail::ToJson() const { return json::ToJson(*this); }

GameRecordDetail GameRecordDetail::FromJson(const nlohmann::ordered_json& j) {
  // Fields that the JSON reader leaves untouched keep their defaults.
  GameRecordDetail d;
  json::FromJson(j, d);
  return d;
}

}  // namespace lx
