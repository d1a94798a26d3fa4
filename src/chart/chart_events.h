#pragma once
// Keyed value records (built from key definitions such as "#BPM01 150"),
// the timed event records the reader appends while it reads, and the event
// pointer that walks one list of them during a play.
//
// Layout: every event kind is a plain value type stored by value in its
// pointer's EventInfo vector, in the order the reader appended it. Nothing
// points into those vectors until SetNextEventTrigger hands out an address;
// the lists must not grow after that.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lx {

// ---- keyed value records ----

struct TempoSpeed {
  float bpm = 0.0f;
};

struct ScrollSpeed {
  bool is_absolute = false;
  float scroll_speed = 0.0f;
};

struct Stopping {
  int32_t bit = 0;  // stop length in bits
  void ReplaceBits(int32_t bits) { bit = bits; }
};

struct LaneAngle {
  float delta = 0.0f;  // degrees
  int32_t bits = -1;
  float curve = 1.0f;
  void ReplaceBits(int32_t b) { bits = b; }
};

struct LaneAlpha {
  int32_t delta = 0;  // alpha units, 0-255
  int32_t bits = -1;
  float curve = 1.0f;
  void ReplaceBits(int32_t b) { bits = b; }
};

struct BackgroundEffect {
  int32_t index = 1;
  int32_t bits = 0;
  void ReplaceBits(int32_t b) { bits = b; }
};

struct TextDisplay {
  std::string txt;  // already localised
  int32_t bits = -1;
  void ReplaceBits(int32_t b) { bits = b; }
};

struct GuideHandPos {
  int32_t pos_start = 0;  // 1-5 lanes, 6 off screen
  int32_t pos_end = 0;
  void ReplaceEndPos(int32_t pos) { pos_end = pos; }
};

struct GuideHandSize {
  float size_start = 0.0f;
  float size_end = 0.0f;
  void ReplaceEndSize(float size) { size_end = size; }
};

// ---- event records ----

struct ChartEventInfo {
  int32_t trigger_bit = 0;     // global bit index
  int32_t duration_bits = -1;  // -1: not known or not positive

  ChartEventInfo() = default;
  ChartEventInfo(int32_t trigger, int32_t duration) : trigger_bit(trigger), duration_bits(duration) {}
  ChartEventInfo(const ChartEventInfo&) = default;
  ChartEventInfo(ChartEventInfo&&) = default;
  ChartEventInfo& operator=(const ChartEventInfo&) = default;
  ChartEventInfo& operator=(ChartEventInfo&&) = default;
  virtual ~ChartEventInfo() = default;

  // Only the guide-hand events know an end point; the others ignore it.
  virtual void SetEndPointAndDuration(int32_t end_trigger, int32_t end_pos) {}
  virtual void SetEndPointAndDuration(int32_t end_trigger, float end_size) {}

  void SetDuration(int32_t end_trigger) {
    const int64_t d = int64_t{end_trigger} - trigger_bit;
    duration_bits = d > 0 ? static_cast<int32_t>(d) : -1;
  }
};

struct ChartEventPartialAuto : ChartEventInfo {
  using ChartEventInfo::ChartEventInfo;
};

struct ChartEventGuideHandPos : ChartEventInfo {
  GuideHandPos guideHandPos;
  ChartEventGuideHandPos() = default;
  ChartEventGuideHandPos(int32_t trigger, GuideHandPos pos) : ChartEventInfo(trigger, -1), guideHandPos(pos) {}
  using ChartEventInfo::SetEndPointAndDuration;
  void SetEndPointAndDuration(int32_t end_trigger, int32_t end_pos) override {
    SetDuration(end_trigger);
    if (duration_bits > 0) guideHandPos.ReplaceEndPos(end_pos);
  }
};

struct ChartEventGuideHandSize : ChartEventInfo {
  GuideHandSize guideHandSize;
  ChartEventGuideHandSize() = default;
  ChartEventGuideHandSize(int32_t trigger, GuideHandSize size)
      : ChartEventInfo(trigger, -1), guideHandSize(size) {}
  using ChartEventInfo::SetEndPointAndDuration;
  void SetEndPointAndDuration(int32_t end_trigger, float end_size) override {
    SetDuration(end_trigger);
    if (duration_bits > 0) guideHandSize.ReplaceEndSize(end_size);
  }
};

struct ChartEventTempoSpeed : ChartEventInfo {
  TempoSpeed tempoSpeed;
  ChartEventTempoSpeed() = default;
  ChartEventTempoSpeed(int32_t trigger, TempoSpeed t) : ChartEventInfo(trigger, 0), tempoSpeed(t) {}
};

struct ChartEventScrollSpeed : ChartEventInfo {
  ScrollSpeed scrollSpeed;
  ChartEventScrollSpeed() = default;
  ChartEventScrollSpeed(int32_t trigger, ScrollSpeed s) : ChartEventInfo(trigger, 0), scrollSpeed(s) {}
};

struct ChartEventStopping : ChartEventInfo {
  Stopping stopping;
  ChartEventStopping() = default;
  ChartEventStopping(int32_t trigger, Stopping s) : ChartEventInfo(trigger, 0), stopping(s) {}
};

struct ChartEventLaneAngle : ChartEventInfo {
  LaneAngle laneAngle;
  ChartEventLaneAngle() = default;
  ChartEventLaneAngle(int32_t trigger, LaneAngle a) : ChartEventInfo(trigger, a.bits), laneAngle(a) {}
};

struct ChartEventLaneAlpha : ChartEventInfo {
  LaneAlpha laneAlpha;
  ChartEventLaneAlpha() = default;
  ChartEventLaneAlpha(int32_t trigger, LaneAlpha a) : ChartEventInfo(trigger, a.bits), laneAlpha(a) {}
};

struct ChartEventBackgroundEffect : ChartEventInfo {
  BackgroundEffect backgroundEffect;
  ChartEventBackgroundEffect() = default;
  ChartEventBackgroundEffect(int32_t trigger, BackgroundEffect b)
      : ChartEventInfo(trigger, b.bits), backgroundEffect(b) {}
};

struct ChartEventTextDisplay : ChartEventInfo {
  int32_t key = 0;  // the TXT key, also the key into TextEventKeys
  TextDisplay textDisplay;
  ChartEventTextDisplay() = default;
  ChartEventTextDisplay(int32_t trigger, int32_t k, TextDisplay t)
      : ChartEventInfo(trigger, t.bits), key(k), textDisplay(std::move(t)) {}
};

// ---- event pointer ----

// Cursor over one event list. Of several events on one bit only the first in
// sorted order is returned, except for background effects, which may stack
// on a bit (kReturnsEqualTriggers).
template <class Event, bool kReturnsEqualTriggers = false>
class ChartEventPointer {
 public:
  int32_t p = -1;                 // index of the event last returned
  int32_t next_bit_trigger = -1;  // trigger bit of that event; -1 before the first and after the end
  std::vector<Event> EventInfo;

  // Ascending trigger bits; events on the same bit keep their read order so
  // that a replay of the same chart behaves the same.
  void SortEventInfoListByTriggerBit() {
    std::stable_sort(EventInfo.begin(), EventInfo.end(),
                     [](const Event& a, const Event& b) { return a.trigger_bit < b.trigger_bit; });
  }

  // Calls fn(event) for every event SetNextEventTrigger would hand out after a sort,
  // in that order, without sorting the list or moving the pointer.
  template <class Fn>
  void ForEachInPlayOrder(Fn&& fn) const {
    auto by_bit = [](const Event& a, const Event& b) { return a.trigger_bit < b.trigger_bit; };
    int32_t last = -1;
    auto visit = [&](const Event& e) {
      const bool skip = kReturnsEqualTriggers ? e.trigger_bit < last : e.trigger_bit <= last;
      if (skip) return;
      last = e.trigger_bit;
      fn(e);
    };
    if (std::is_sorted(EventInfo.begin(), EventInfo.end(), by_bit)) {
      for (const Event& e : EventInfo) visit(e);
      return;
    }
    // Lines of one bar interleave their bits (one impact effect per impact note): most
    // lists span few bits for their length, and a counting sort by bit keeps the read order
    // of equal bits, as a stable sort would.
    const auto [lo, hi] = std::minmax_element(EventInfo.begin(), EventInfo.end(), by_bit);
    const int32_t base = lo->trigger_bit;
    const int64_t span = static_cast<int64_t>(hi->trigger_bit) - base + 1;
    if (span <= 4 * static_cast<int64_t>(EventInfo.size()) + 4096) {
      std::vector<uint32_t> start(static_cast<size_t>(span) + 1, 0);
      for (const Event& e : EventInfo) ++start[static_cast<size_t>(e.trigger_bit - base) + 1];
      for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
      std::vector<uint32_t> order(EventInfo.size());
      for (size_t i = 0; i < EventInfo.size(); ++i)
        order[start[static_cast<size_t>(EventInfo[i].trigger_bit - base)]++] = static_cast<uint32_t>(i);
      for (uint32_t i : order) visit(EventInfo[i]);
      return;
    }
    // Sorted as (bit, read position) in one number: the same order as a stable sort,
    // without chasing pointers to compare.
    std::vector<uint64_t> order;
    order.reserve(EventInfo.size());
    for (size_t i = 0; i < EventInfo.size(); ++i) {
      const uint64_t bit = static_cast<uint32_t>(EventInfo[i].trigger_bit) ^ 0x80000000u;  // negatives first
      order.push_back(bit << 32 | static_cast<uint32_t>(i));
    }
    std::sort(order.begin(), order.end());
    for (uint64_t k : order) visit(EventInfo[static_cast<size_t>(k & 0xffffffffu)]);
  }

  // The next event to apply, or nullptr when the list is exhausted.
  Event* SetNextEventTrigger() {
    for (;;) {
      if (p < static_cast<int32_t>(EventInfo.size())) ++p;
      if (p >= static_cast<int32_t>(EventInfo.size())) {
        next_bit_trigger = -1;
        return nullptr;
      }
      Event& e = EventInfo[static_cast<size_t>(p)];
      const bool skip = kReturnsEqualTriggers ? e.trigger_bit < next_bit_trigger
                                              : e.trigger_bit <= next_bit_trigger;
      if (skip) continue;
      next_bit_trigger = e.trigger_bit;
      return &e;
    }
  }
};

using ChartEventPointerPartialAuto = ChartEventPointer<ChartEventPartialAuto>;
using ChartEventPointerGuideHandPos = ChartEventPointer<ChartEventGuideHandPos>;
using ChartEventPointerGuideHandSize = ChartEventPointer<ChartEventGuideHandSize>;
using ChartEventPointerTempoSpeed = ChartEventPointer<ChartEventTempoSpeed>;
using ChartEventPointerScrollSpeed = ChartEventPointer<ChartEventScrollSpeed>;
using ChartEventPointerStopping = ChartEventPointer<ChartEventStopping>;
using ChartEventPointerLaneAngle = ChartEventPointer<ChartEventLaneAngle>;
using ChartEventPointerLaneAlpha = ChartEventPointer<ChartEventLaneAlpha>;
using ChartEventPointerBackgroundEffect = ChartEventPointer<ChartEventBackgroundEffect, true>;
using ChartEventPointerTextDisplay = ChartEventPointer<ChartEventTextDisplay>;

}  // namespace lx
