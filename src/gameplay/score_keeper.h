#pragma once
// Score, EX score, combo, judgment counts and the survival gauge of one play,
// and the decision of its outcome.
#include <array>
#include <cstdint>
#include <string>

#include "gameplay/play_records.h"

namespace lx {

enum class TextTint : int32_t { Initial = 0, White = 1, Green = 2 };

// Whole-number text with "," every three digits.
std::string FormatThousands(int64_t value);

// Gauge text parts: whole percent and its first decimal, cut after rounding the
// value to four decimals (so a float that holds 60.79999 still reads 60.8).
struct GaugeReading {
  int whole = 0;
  int tenth = 0;
};
GaugeReading ReadGauge(float gauge_percentage);
std::string GaugeText(float gauge_percentage);  // "{whole}<size=60>.{tenth}%</size>"

class ScoreKeeper {
 public:
  static constexpr std::array<int32_t, 5> score_segments{4, 8, 2, 3, 2};

  ScoreKeeper() = default;
  // fastslow: the option value (below 1 means never shown).
  ScoreKeeper(const GaugeValues& gauge, int fastslow, bool use_max_minus);

  // Totals of counted objects and their weights, from the note builder.
  void SetTotals(int32_t note_count_total, int64_t segment_count_total);

  // One judged object of kind up to 3. acc = judgment 0-7, is_late = the late bit.
  void ScoreData(bool is_late, int acc, int n_type, int seg, int n_kind, bool n_impacted);
  // The settings preview keeps the combo and FAST/SLOW only.
  void ComboData(bool is_late, int acc);
  void UpdateSurvivalGaugePercentage(int acc, int n_kind);

  // The outcome as it stood when the play was decided.
  bool decided() const { return decided_; }
  ClearState clear_state() const { return clear_state_; }
  GameRecordDetail Detail(int32_t total_note) const;

  // Display values.
  int64_t ScoreDisplayTarget() const { return score_display_target_; }
  std::string ExScoreText() const;
  std::string GaugeDisplayText() const { return GaugeText(gauge_percentage); }
  float GaugeBarHeight() const;   // 300 x (80 + 10 x whole percent) -> the height part
  float GaugeBarDrop() const;     // how far the bar moves down from its start

  // Set by the last ScoreData call: 0 none, 1 show "FAST", 2 show "SLOW".
  int fastslow_request = 0;
  // Set by the call that decided the play.
  bool decided_this_call = false;

  // Bookkeeping fields.
  float score = 0;
  int32_t ex_score = 0;
  int64_t segment_count_cur = 0;
  int64_t segment_count_total = 0;
  int32_t note_count_cur = 0;
  int32_t note_count_total = 0;
  std::array<int32_t, 8> note_count_by_accuracy{};
  std::array<int32_t, 2> note_count_by_fastslow{};
  int32_t note_count_extra_miss = 0;
  int32_t combo_cur = 0;
  int32_t combo_max = 0;
  float gauge_percentage = 100;
  float chain_trigger_gauge = 0;
  GaugeValues gauge{};
  bool state_FullCombo = false;
  bool state_Perfect = false;
  int fast_slow_option = 1000;
  bool use_max_minus = false;
  TextTint score_text_tint = TextTint::Initial;
  TextTint score_shadow_tint = TextTint::Initial;  // White here stands for the blue shadow
  TextTint ex_text_tint = TextTint::Initial;

 private:
  // 0 none, 1 FAST, 2 SLOW for a judgment under the option.
  int FastSlowOf(bool is_late, int acc) const;
  void Decide();

  bool decided_ = false;
  ClearState clear_state_ = ClearState::NotPlayed;
  GameRecordDetail decided_detail_{};
  int64_t score_display_target_ = 0;
};

}  // namespace lx
