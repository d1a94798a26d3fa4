#pragma once
// The records of one play: gauge constants going in, the outcome coming out.
#include <array>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/json_record.h"
#include "platform/precision.h"

namespace lx {

enum class GaugeType : int32_t { None = 0, DefaultGauge = 1 };

enum class ClearState : int32_t {
  NotPlayed = 0,
  Failed = 1,
  ClearedNormal = 2,
  ClearedHard = 3,
  FullCombo = 4,
  Perfect = 5,
};

// Gauge constants of one play. None zeroes every amount, so the gauge stays full.
struct GaugeValues {
  int32_t type = 1;
  float reward_bonus_rate = 1.1f;
  float chain_trigger_basepoint_acc1 = 2.0f;
  float chain_trigger_basepoint_acc2 = 0.8f;
  float gauge_charge_basepoint_acc1 = 0.8f;
  float gauge_charge_basepoint_acc2 = 0.4f;
  float gauge_charge_bonus_starts = 40.0f;
  float gauge_charge_bonus_mtp = 2.0f;
  float gauge_miss_basepoint = 5.0f;
  float gauge_charge_mtp_for_nonclick = 0.3f;
  float gauge_miss_mtp_for_nonclick = 0.6f;

  GaugeValues() = default;
  explicit GaugeValues(GaugeType gauge);
  explicit GaugeValues(int32_t gauge_type) : GaugeValues(static_cast<GaugeType>(gauge_type)) {}
};

// Outcome of one play, read by the result screen and the records.
struct GameRecordDetail {
  float score = 0;
  int32_t ex_score = 0;
  int32_t clear_state = 0;
  int32_t total_note_count = 0;
  int32_t acc_perfect_best = 0;
  int32_t acc_perfect = 0;
  int32_t acc_great = 0;
  int32_t acc_good = 0;
  int32_t acc_miss = 0;
  int32_t acc_extra_miss = 0;
  int32_t combo_max = 0;
  int32_t fast = 0;
  int32_t slow = 0;

  GameRecordDetail() = default;
  GameRecordDetail(float score, int32_t ex_score, int32_t clear_state,
                   const std::array<int32_t, 8>& note_count_by_accuracy,
                   int32_t note_count_extra_miss,
                   const std::array<int32_t, 2>& note_count_by_fastslow, int32_t combo_max,
                   int32_t total_note_count);

  int32_t GetTotalProcessedNotes(bool add_extra_misses) const;
  int32_t GetMaxExScorePossible() const { return total_note_count * 3; }
  int32_t ExScoreMaxMinus() const { return Precision(total_note_count, ex_score); }
  int32_t GetAllPerfects() const { return acc_perfect_best + acc_perfect; }
  int32_t GetAllMisses() const { return acc_miss + acc_extra_miss; }

  // Keys are the field names, in declaration order.
  nlohmann::ordered_json ToJson() const;
  static GameRecordDetail FromJson(const nlohmann::ordered_json& j);  // lenient
};
LX_JSON_RECORD(GameRecordDetail, score, ex_score, clear_state, total_note_count, acc_perfect_best, acc_perfect,
               acc_great, acc_good, acc_miss, acc_extra_miss, combo_max, fast, slow)

}  // namespace lx
