#include "gameplay/play_records.h"

#include <cmath>
#include <limits>

namespace lx {

GaugeValues::GaugeValues(GaugeType gauge) {
  type = static_cast<int32_t>(gauge);
  if (gauge == GaugeType::DefaultGauge) return;  // member defaults are the default gauge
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

int32_t GameRecordDetail::GetTotalProcessedNotes(bool add_extra_misses) const {
  int32_t n = acc_perfect_best + acc_perfect + acc_great + acc_good + acc_miss;
  return add_extra_misses ? n + acc_extra_miss : n;
}

nlohmann::ordered_json GameRecordDetail::ToJson() const {
  nlohmann::ordered_json j;
  j["score"] = score;
  j["ex_score"] = ex_score;
  j["clear_state"] = clear_state;
  j["total_note_count"] = total_note_count;
  j["acc_perfect_best"] = acc_perfect_best;
  j["acc_perfect"] = acc_perfect;
  j["acc_great"] = acc_great;
  j["acc_good"] = acc_good;
  j["acc_miss"] = acc_miss;
  j["acc_extra_miss"] = acc_extra_miss;
  j["combo_max"] = combo_max;
  j["fast"] = fast;
  j["slow"] = slow;
  return j;
}

namespace {
// Lenient: a value of another kind, or one the field cannot hold, keeps the default
// (converting it would wrap, or be undefined for a float).
void Take(const nlohmann::ordered_json& j, const char* key, int32_t& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return;
  if (it->is_number_unsigned()) {
    const uint64_t u = it->get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) out = static_cast<int32_t>(u);
  } else if (it->is_number_integer()) {
    const int64_t v = it->get<int64_t>();
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
      out = static_cast<int32_t>(v);
  } else {
    // Cut toward zero, as before, when the whole part fits.
    const double d = std::trunc(it->get<double>());
    if (d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max())
      out = static_cast<int32_t>(d);
  }
}

void Take(const nlohmann::ordered_json& j, const char* key, float& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return;
  // Below 0x1.ffffffp127 a double still rounds to at most the largest float.
  const double d = it->get<double>();
  if (std::fabs(d) < 0x1.ffffffp127) out = static_cast<float>(d);
}
}  // namespace

GameRecordDetail GameRecordDetail::FromJson(const nlohmann::ordered_json& j) {
  GameRecordDetail d;
  if (!j.is_object()) return d;
  Take(j, "score", d.score);
  Take(j, "ex_score", d.ex_score);
  Take(j, "clear_state", d.clear_state);
  Take(j, "total_note_count", d.total_note_count);
  Take(j, "acc_perfect_best", d.acc_perfect_best);
  Take(j, "acc_perfect", d.acc_perfect);
  Take(j, "acc_great", d.acc_great);
  Take(j, "acc_good", d.acc_good);
  Take(j, "acc_miss", d.acc_miss);
  Take(j, "acc_extra_miss", d.acc_extra_miss);
  Take(j, "combo_max", d.combo_max);
  Take(j, "fast", d.fast);
  Take(j, "slow", d.slow);
  return d;
}

}  // namespace lx
