/*
 * Checks a chart after reading and names the first broken rule in a short text. A failed read is
 * checked only for a usable error and for leaving no content. A good read is checked from the
 * outside in: bar lengths must add up to the total bits, the note table must have one entry per
 * bit, and every event must fall on one of those bits. The dump is checked separately and skips
 * charts that failed to read.
 */
#pragma once
// What must hold after any read, good or bad; shared by the fuzz harness and
// the corpus test. Returns an empty string when all is well.
#include <string>

#include "chart/chart_dump.h"
#include "chart/chart_system.h"

namespace lx::test {

inline bool ValidNoteValue(int v) {
  if (v == 1 || v == 2) return true;
  // In this range the last digit must be 1 to 3: 213 passes, 150 and 204 do not.
  if (v >= 101 && v <= 213) return v % 10 >= 1 && v % 10 <= 3;
  // Here the last two digits run from 00 to 35, so 1035 passes and 1036 does not.
  return v >= 1000 && v <= 3535 && v % 100 <= 35;
}

template <class Pointer>
std::string CheckTriggers(const Pointer& p, int total_bits, const char* what) {
  for (const auto& e : p.EventInfo)
    if (e.trigger_bit < 0 || e.trigger_bit >= total_bits) return std::string(what) + " event outside the chart";
  // Both must still be -1 after a read, or a play would begin with the pointer past its start.
  if (p.p != -1 || p.next_bit_trigger != -1) return std::string(what) + " pointer already stepped";
  return {};
}

inline std::string CheckChartInvariants(const Lx_ChartSystem& c) {
  if (!c.ok()) {
    if (c.error->line < 0) return "negative error line";
    if (c.error->reason.empty()) return "error without a reason";
    if (!c.BarInfos.empty() || !c.Notes.empty() || c.total_bits != 0 || c.total_bars != 0 ||
        !c.TempoChangeEvents.EventInfo.empty() || !c.TextEventKeys.empty())
      return "a failed read left content behind";
    return {};
  }
  if (c.bpm_on_start == 0.0f) return "read without a tempo";
  if (static_cast<int>(c.BarInfos.size()) != c.total_bars || c.total_bars < 1) return "bar count mismatch";
  // Wider than the int total, so the sum of many bars cannot wrap into a false match.
  long long sum = 0;
  for (const auto& b : c.BarInfos) {
    if (b.bits < 0 || b.bits > Cons::MAX_BAR_BITS) return "bar length out of range";
    sum += b.bits;
  }
  if (sum != c.total_bits || c.total_bits > Cons::MAX_TOTAL_BITS) return "total_bits mismatch";
  if (static_cast<long long>(c.Notes.size()) != sum) return "note table size mismatch";
  for (const auto& n : c.Notes) {
    if (n.curIndex < 0 || n.curIndex > Cons::MAX_NOTES_PER_BIT) return "note count out of range";
    // The count and both arrays must agree, which also lets the loop below read the arrays without
    // a null check.
    if ((n.curIndex == 0) != (n.note == nullptr) || (n.note == nullptr) != (n.channel == nullptr))
      return "note arrays present without notes or missing with notes";
    for (int i = 0; i < n.curIndex; ++i) {
      if (!ValidNoteValue(n.note[i])) return "note value " + std::to_string(n.note[i]) + " cannot come from a token";
      // Lane channels have two digits and end in 0 to 5: 15 passes, 16 does not.
      if (n.channel[i] < 10 || n.channel[i] > 99 || n.channel[i] % 10 > 5) return "note on a non-lane channel";
    }
  }
  // With a range of 0 or 1 only a negative draw is wrong; above that the draw must be less than
  // the range.
  if (c.randint < 0 || (c.randrange > 1 && c.randint >= c.randrange)) return "draw outside its range";
  std::string r;
  const int t = c.total_bits;
  if (!(r = CheckTriggers(c.TempoChangeEvents, t, "tempo")).empty()) return r;
  if (!(r = CheckTriggers(c.ScrollSpeedEvents, t, "scroll")).empty()) return r;
  if (!(r = CheckTriggers(c.StoppingEvents, t, "stop")).empty()) return r;
  if (!(r = CheckTriggers(c.BackgroundEffectEvents, t, "background")).empty()) return r;
  if (!(r = CheckTriggers(c.TextEvents, t, "text")).empty()) return r;
  if (!(r = CheckTriggers(c.PartialAutoEvents, t, "partial auto")).empty()) return r;
  for (const auto& p : c.GuideHandPosEvents)
    if (!(r = CheckTriggers(p, t, "guide position")).empty()) return r;
  for (const auto& p : c.GuideHandSizeEvents)
    if (!(r = CheckTriggers(p, t, "guide size")).empty()) return r;
  for (const auto& side : c.LaneAngleEvents)
    for (const auto& p : side)
      if (!(r = CheckTriggers(p, t, "lane angle")).empty()) return r;
  for (const auto& side : c.LaneAlphaEvents)
    for (const auto& p : side)
      if (!(r = CheckTriggers(p, t, "lane alpha")).empty()) return r;
  for (const auto& e : c.StoppingEvents.EventInfo)
    if (e.stopping.bit < 0) return "negative stop";
  for (const auto& e : c.TempoChangeEvents.EventInfo)
    if (e.tempoSpeed.bpm == 0.0f) return "tempo event of 0";
  return {};
}

// The dump must not throw, whatever bytes the texts hold.
inline std::string CheckDump(const Lx_ChartSystem& c) {
  if (!c.ok()) return {};
  // By default dump throws on invalid UTF-8, and chart texts may hold any bytes, so bad ones are
  // replaced instead.
  const std::string s = ChartToJson(c).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (s.empty() || s.front() != '{') return "dump is not an object";
  return {};
}

}  // namespace lx::test
