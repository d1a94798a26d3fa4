/*
 * Turns judged taps into feedback on early and late hits, in three separate forms. HitErrorTrack
 * keeps recent ticks and offsets while a song runs, SummarizeTiming reduces a whole list of
 * offsets to a histogram, mean and spread, and SyncOffer decides whether a new timing offset is
 * worth proposing. Offsets are in seconds with early positive, so both the bar and the histogram
 * negate them to put early on the left.
 */
#include "gameplay/timing_feedback.h"

#include <algorithm>
#include <cmath>

#include "gameplay/notes.h"

namespace lx {

bool IsTimedTap(const JudgmentEvent& j) {
  const int32_t judgment = j.code & 7;
  return !j.auto_played && j.n_kind == 0 && (j.n_type == 0 || j.n_type == 3 || j.n_type == 4) && judgment >= 1 && judgment <= 4;
}

float HitErrorX(float offset) { return std::clamp(-offset / kHitErrorRange, -1.0f, 1.0f); }

void HitErrorTrack::Add(float offset, int32_t judgment, float now) {
  // A NaN let into recent_ would spoil the mean until twenty newer taps had pushed it out.
  if (!std::isfinite(offset)) return;
  while (!ticks_.empty() && now - ticks_.front().at >= kFadeSeconds) ticks_.pop_front();
  ticks_.push_back({HitErrorX(offset), now, judgment});
  recent_.push_back(offset);
  if (recent_.size() > kMeanOf) recent_.pop_front();
}

std::vector<HitErrorTrack::Tick> HitErrorTrack::Ticks(float now) const {
  std::vector<Tick> out;
  for (const Entry& e : ticks_) {
    const float age = now - e.at;
    if (age < 0 || age >= kFadeSeconds) continue;
    out.push_back({e.x, 1.0f - age / kFadeSeconds, e.judgment});
  }
  return out;
}

std::optional<float> HitErrorTrack::MeanX() const {
  if (recent_.empty()) return std::nullopt;
  double sum = 0;
  for (float v : recent_) sum += v;
  return HitErrorX(static_cast<float>(sum / static_cast<double>(recent_.size())));
}

TimingSummary SummarizeTiming(std::span<const float> offsets) {
  TimingSummary s;
  double sum = 0, sq = 0;
  for (float v : offsets) {
    if (!std::isfinite(v)) continue;
    ++s.count;
    sum += v;
    sq += static_cast<double>(v) * v;
    // Early (positive) offsets fill the left half; in double, so that a tap right on time
    // is not rounded into the early bin.
    const int bin = static_cast<int>(std::floor(-static_cast<double>(v) * 1000.0 / TimingSummary::kBinMs)) +
                    TimingSummary::kBins / 2;
    ++s.bins[static_cast<size_t>(std::clamp(bin, 0, TimingSummary::kBins - 1))];
  }
  if (s.count == 0) return s;
  const double mean = sum / s.count;
  s.mean_ms = static_cast<float>(mean * 1000);
  // Rounding can leave the variance of nearly equal offsets slightly below zero, which sqrt would
  // turn into NaN.
  s.sd_ms = static_cast<float>(std::sqrt(std::max(0.0, sq / s.count - mean * mean)) * 1000);
  s.tallest = *std::max_element(s.bins.begin(), s.bins.end());
  return s;
}

std::optional<SyncRecommendation> SyncOffer(std::span<const float> offsets, float note_sync) {
  const auto finite = std::count_if(offsets.begin(), offsets.end(), [](float v) { return std::isfinite(v); });
  if (finite < kSyncOfferMinTaps) return std::nullopt;
  auto r = GetRecommendedSync(offsets, note_sync);
  if (!r || std::fabs(r->average) <= kSyncOfferMinShift) return std::nullopt;
  return r;
}

}  // namespace lx
