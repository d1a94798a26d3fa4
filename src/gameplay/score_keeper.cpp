/*
 * Turns note judgments into the score, combo, gauge and final clear state of a play, and formats
 * those values for display. SetTotals has to come before the first judgment, because the totals
 * scale the score and tell when the last note has been counted. ScoreData then takes each judgment
 * through gauge, counters and score, and freezes a result record once the gauge is empty or the
 * notes run out. ComboData moves only the combo and the fast/slow request, and Detail hands out
 * the frozen record or, before a decision, the current state.
 */
#include "gameplay/score_keeper.h"

#include <algorithm>
#include <cmath>

namespace lx {

std::string FormatThousands(int64_t value) {
  bool neg = value < 0;
  // Negating in unsigned arithmetic keeps the most negative int64_t defined, since its magnitude
  // does not fit the signed type.
  uint64_t v = neg ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(v);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  // Digits in the short leading group: "1234567" has lead 1, so commas go in before indexes 1 and
  // 4, giving 1,234,567.
  int lead = static_cast<int>(digits.size() % 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (static_cast<int>(i) - lead) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return neg ? "-" + out : out;
}

GaugeReading ReadGauge(float g) {
  // Integer ten-thousandths first, so the cut to one decimal works on the value
  // the player sees rather than on the float's binary approximation.
  int64_t n = static_cast<int64_t>(std::nearbyint(static_cast<double>(g) * 10000.0));
  if (n < 0) n = 0;
  // The tenth is cut, not rounded: 69.99 becomes 699900, which reads as 69 and 9.
  return {static_cast<int>(n / 10000), static_cast<int>((n / 1000) % 10)};
}

std::string GaugeText(float g) {
  GaugeReading r = ReadGauge(g);
  return std::to_string(r.whole) + "<size=60>." + std::to_string(r.tenth) + "%</size>";
}

// An option below 1 becomes 1000, above every accuracy FastSlowOf compares it with, so no
// fast/slow mark is requested.
ScoreKeeper::ScoreKeeper(const GaugeValues& g, int fastslow, bool max_minus)
    : gauge(g), fast_slow_option(fastslow < 1 ? 1000 : fastslow), use_max_minus(max_minus) {}

void ScoreKeeper::SetTotals(int32_t notes, int64_t segments) {
  note_count_total = notes;
  segment_count_total = segments;
}

// The gauge charges in two stages: hits first fill the chain trigger, and only once it has reached
// 100 do later hits raise the gauge. The hit that completes the trigger adds nothing to the gauge
// itself. A miss (7) empties the trigger and drains the gauge, while accuracy 4 moves neither.
void ScoreKeeper::UpdateSurvivalGaugePercentage(int acc, int n_kind) {
  float mc = 1.0f, mm = 1.0f;
  if (n_kind != 0) {
    mc = gauge.gauge_charge_mtp_for_nonclick;
    mm = gauge.gauge_miss_mtp_for_nonclick;
  }
  if (acc == 7) {
    chain_trigger_gauge = 0;
    gauge_percentage -= mm * gauge.gauge_miss_basepoint;
  } else if (chain_trigger_gauge < 100) {
    if (acc <= 2)
      chain_trigger_gauge += mc * gauge.chain_trigger_basepoint_acc1;
    else if (acc == 3)
      chain_trigger_gauge += mc * gauge.chain_trigger_basepoint_acc2;
  } else {
    float b = gauge_percentage >= gauge.gauge_charge_bonus_starts ? gauge.gauge_charge_bonus_mtp
                                                                   : 1.0f;
    if (acc <= 2)
      gauge_percentage += mc * gauge.gauge_charge_basepoint_acc1 * b;
    else if (acc == 3)
      gauge_percentage += mc * gauge.gauge_charge_basepoint_acc2 * b;
  }
  gauge_percentage = std::clamp(gauge_percentage, 0.0f, 100.0f);
}

void ScoreKeeper::ScoreData(bool is_late, int acc, int n_type, int seg, int n_kind,
                            bool n_impacted) {
  // Cleared before the early returns, so a caller never sees the previous call's request or
  // decision again.
  fastslow_request = 0;
  decided_this_call = false;
  if (acc == 0) return;
  // The outcome is fixed once decided; judgments while the music fades change nothing.
  if (decided_) return;

  if (acc == 7) {
    combo_cur = 0;
    score_text_tint = TextTint::White;
    ex_text_tint = TextTint::White;
    score_shadow_tint = TextTint::White;
  } else {
    ++combo_cur;
  }
  UpdateSurvivalGaugePercentage(acc, n_kind);
  combo_max = std::max(combo_max, combo_cur);
  // Type 2 judgments stay out of the note count, so they cannot bring the play to its last note;
  // they are charged as penalty points instead.
  if (n_type == 2) {
    ++note_count_extra_miss;
  } else {
    ++note_count_cur;
    ++note_count_by_accuracy[acc & 7];
  }
  if (acc >= 2 && acc <= 4) {
    ++note_count_by_fastslow[is_late ? 1 : 0];
    fastslow_request = FastSlowOf(is_late, acc);
    ex_text_tint = TextTint::White;
    // White is final here: after a miss has set it, later hits do not turn the score green.
    if (acc >= 3 && score_text_tint != TextTint::White) {
      score_text_tint = TextTint::Green;
      score_shadow_tint = TextTint::Green;
    }
  }

  // Weight times a million overflows 32 bits after a few hundred notes.
  static constexpr int ratio_tenths[8] = {0, 10, 10, 7, 5, 0, 0, 0};
  // Integer division drops the fraction per judgment: 5 segments at accuracy 3 earn 35 / 10 = 3.
  segment_count_cur += static_cast<int64_t>(seg) * ratio_tenths[acc & 7] / 10;
  int64_t new_score = 0;
  if (segment_count_cur == segment_count_total)
    new_score = 1000000;
  else if (segment_count_total > 0)
    new_score = segment_count_cur * 1000000 / segment_count_total;
  score = static_cast<float>(std::min<int64_t>(new_score, 1000000));
  // The displayed score shows the penalty at once, while score itself keeps it out until Decide
  // subtracts it.
  score_display_target_ = std::max<int64_t>(new_score - note_count_extra_miss, 0);

  if (seg > 0) {
    static constexpr int ex_points[8] = {0, 3, 2, 1, 0, 0, 0, 0};
    ex_score += ex_points[acc & 7];
  }

  // The empty gauge is tested first, so draining it on the very last note is still a failure.
  if (gauge_percentage <= 0) {
    clear_state_ = ClearState::Failed;
    decided_ = true;
  } else if (note_count_cur == note_count_total) {
    Decide();
  }
  if (decided_) {
    decided_this_call = true;
    // A copy is kept because ComboData can still raise combo_max after the decision.
    decided_detail_ = GameRecordDetail(score, ex_score, static_cast<int32_t>(clear_state_),
                                       note_count_by_accuracy, note_count_extra_miss,
                                       note_count_by_fastslow, combo_max, note_count_total);
  }
}

int ScoreKeeper::FastSlowOf(bool is_late, int acc) const {
  // The option is the best accuracy that stays unmarked: at 2, accuracies 3 and 4 are marked and 2
  // is not.
  if (acc < 2 || acc > 4 || fast_slow_option >= acc) return 0;
  return is_late ? 2 : 1;
}

void ScoreKeeper::ComboData(bool is_late, int acc) {
  fastslow_request = 0;
  decided_this_call = false;
  if (acc == 0) return;
  combo_cur = acc == 7 ? 0 : combo_cur + 1;
  combo_max = std::max(combo_max, combo_cur);
  fastslow_request = FastSlowOf(is_late, acc);
}

// The penalty comes off before the 500000 threshold is tested, so 500000 with one extra miss ends
// as 499999 and fails. Perfect and full combo are tested earlier and do not depend on the score.
void ScoreKeeper::Decide() {
  const auto& a = note_count_by_accuracy;
  int perfects = a[0] + a[1] + a[2];
  state_Perfect = perfects == note_count_cur && note_count_extra_miss == 0;
  state_FullCombo = a[7] == 0 && note_count_extra_miss == 0;
  // Touched mines cost a point each, but never below zero.
  score = std::max(score - static_cast<float>(note_count_extra_miss), 0.0f);
  ex_score = std::max(ex_score - note_count_extra_miss, 0);
  if (state_Perfect)
    clear_state_ = ClearState::Perfect;
  else if (state_FullCombo)
    clear_state_ = ClearState::FullCombo;
  else if (score >= 500000)
    clear_state_ = gauge.type != static_cast<int32_t>(GaugeType::None) ? ClearState::ClearedHard
                                                                       : ClearState::ClearedNormal;
  else
    clear_state_ = ClearState::Failed;
  decided_ = true;
}

GameRecordDetail ScoreKeeper::Detail(int32_t total_note) const {
  GameRecordDetail d = decided_
                           ? decided_detail_
                           : GameRecordDetail(score, ex_score, static_cast<int32_t>(clear_state_),
                                              note_count_by_accuracy, note_count_extra_miss,
                                              note_count_by_fastslow, combo_max, total_note);
  d.total_note_count = total_note;
  return d;
}

std::string ScoreKeeper::ExScoreText() const {
  if (use_max_minus) {
    // Three points is the most a note can give: 10 notes with 28 points and no extra misses read
    // "MAX-2".
    int64_t lost = 3LL * note_count_cur + note_count_extra_miss - ex_score;
    return lost == 0 ? "MAX" : "MAX-" + FormatThousands(lost);
  }
  return FormatThousands(std::max(ex_score - note_count_extra_miss, 0));
}

float ScoreKeeper::GaugeBarHeight() const {
  return 80.0f + 10.0f * static_cast<float>(ReadGauge(gauge_percentage).whole);
}

// Half of what the bar lacks from its full height of 1080: at 70 percent the height is 780 and the
// drop 150. Both use the whole percent, so they step together.
float ScoreKeeper::GaugeBarDrop() const {
  return (1000.0f - 10.0f * static_cast<float>(ReadGauge(gauge_percentage).whole)) / 2.0f;
}

}  // namespace lx
