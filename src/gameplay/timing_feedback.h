#pragma once
// How early or late the player hits: the judged taps' offsets, the hit-error bar that shows
// the latest ones fading with their running mean, the result's histogram with mean and
// standard deviation, and the offer to move the timing offset by what the taps say.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "gameplay/play_core.h"
#include "gameplay/sync_calibration.h"

namespace lx {

// A tap (or slide start) judged by a touch from Perfect to Good: its offset counts. Misses,
// auto-play and the window judgments of slide points and traces do not.
bool IsTimedTap(const JudgmentEvent& j);
// The note's time minus the clock it was hit at, seconds: positive is early (FAST).
inline float TapOffset(const JudgmentEvent& j) { return j.note_time - j.clock; }

// The bar's scale: a Good at either end.
inline constexpr float kHitErrorRange = 0.15f;
// Left (-1) for early, right (+1) for late.
float HitErrorX(float offset);

class HitErrorTrack {
 public:
  static constexpr float kFadeSeconds = 3.0f;
  static constexpr size_t kMeanOf = 20;  // the running mean's taps

  void Add(float offset, int32_t judgment, float now);
  void Clear() { ticks_.clear(), recent_.clear(); }

  struct Tick {
    float x = 0;      // HitErrorX of the offset
    float alpha = 1;  // 1 when hit, 0 when faded
    int32_t judgment = 1;
  };
  std::vector<Tick> Ticks(float now) const;
  // HitErrorX of the mean of the last kMeanOf offsets; none before the first tap.
  std::optional<float> MeanX() const;

 private:
  struct Entry {
    float x;
    float at;
    int32_t judgment;
  };
  std::deque<Entry> ticks_;
  std::deque<float> recent_;
};

struct TimingSummary {
  static constexpr int kBins = 30;  // early (left) to late (right)
  static constexpr int kBinMs = 10;
  int32_t count = 0;
  float mean_ms = 0;  // positive: early, as the calibration counts
  float sd_ms = 0;    // population standard deviation
  std::array<int32_t, kBins> bins{};  // offsets beyond the range go to the end bins
  int32_t tallest = 0;
};
TimingSummary SummarizeTiming(std::span<const float> offsets);

// The calibration's rule over a whole play: with at least kMinTaps taps and its
// recommendation more than kMinShift away from the current offset, the offset it
// recommends. None otherwise.
inline constexpr int32_t kSyncOfferMinTaps = 30;
inline constexpr float kSyncOfferMinShift = 0.010f;
std::optional<SyncRecommendation> SyncOffer(std::span<const float> offsets, float note_sync);

}  // namespace lx
