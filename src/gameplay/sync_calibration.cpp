/*
 * Turns tap timing into a recommended offset in two independent ways. SyncCalibration gathers
 * deltas and recomputes an outlier-trimmed average on each new one, while QuickSyncTest walks
 * through four beats, each closed by a valid tap or by its deadline, and averages the valid
 * offsets. The quick test needs Start, then StartCounting; until then Advance and Tap do nothing.
 */
#include "gameplay/sync_calibration.h"

#include <cmath>
#include <cstdio>

namespace lx {

namespace {

int RoundMs(float seconds) {
  const int r = static_cast<int>(std::nearbyint(seconds * 1000.0f));
  return r == 0 ? 0 : r;
}

}  // namespace

std::optional<SyncRecommendation> GetRecommendedSync(std::span<const float> samples, float note_sync) {
  double sum = 0.0;
  int n = 0;
  for (float s : samples) {
    if (!std::isfinite(s)) continue;
    sum += s;
    ++n;
  }
  if (n == 0) return std::nullopt;
  const double mean = sum / n;
  double var = 0.0;
  for (float s : samples)
    if (std::isfinite(s)) var += (s - mean) * (s - mean);
  // For 10, 10, 10, 10 and 100 ms the mean is 28 and sigma 36, so the limit is 54: the 100 lies 72
  // away and is dropped, leaving an average of 10.
  const double sigma = std::sqrt(var / n);
  double kept_sum = 0.0;
  int kept = 0;
  for (float s : samples) {
    if (std::isfinite(s) && std::fabs(s - mean) <= 1.5 * sigma) {
      kept_sum += s;
      ++kept;
    }
  }
  SyncRecommendation r;
  if (kept > 0 && std::isfinite(kept_sum / kept)) {
    r.average = static_cast<float>(kept_sum / kept);
    r.kept = kept;
  } else {
    r.average = static_cast<float>(mean);
    r.kept = n;
  }
  r.recommended_sync = r.average + (std::isfinite(note_sync) ? note_sync : 0.0f);
  if (!std::isfinite(r.recommended_sync)) r.recommended_sync = r.average;
  return r;
}

std::string RecommendedSyncText(const SyncRecommendation& rec) {
  const int r = RoundMs(rec.recommended_sync);
  const int d = RoundMs(rec.average);
  const std::string written = (r < 1 ? std::to_string(r) : "+" + std::to_string(r)) + " ms";
  if (d > 0) return written + " <color=#83CEFF>(+" + std::to_string(d) + " ms)</color>";
  if (d == 0) return written + " (" + std::to_string(d) + " ms)";
  return written + " <color=#FF8484>(" + std::to_string(d) + " ms)</color>";
}

std::string CalibrationTapText(float delta_seconds) {
  const int m = RoundMs(delta_seconds);
  if (m > 0) return "<color=#83CEFF>+" + std::to_string(m) + " ms</color>";
  if (m < 0) return "<color=#FF8484>" + std::to_string(m) + " ms</color>";
  return "0 ms";
}

// A delta that is not finite is not stored, but the recommendation is still recomputed for the
// given note_sync.
std::optional<SyncRecommendation> SyncCalibration::AddSample(float delta, float note_sync) {
  if (std::isfinite(delta)) samples_.push_back(delta);
  last_ = GetRecommendedSync(samples_, note_sync);
  return last_;
}

std::string ThreeDecimals(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", double(v));
  std::string s = buf;
  // Tiny negatives such as -0.0004 would otherwise print a signed zero.
  if (s == "-0.000") s = "0.000";
  return s;
}

void QuickSyncTest::Start(float stored_sync_time) {
  stored_ = std::isfinite(stored_sync_time) ? stored_sync_time : 0.0f;
  index_ = 0;
  time_ = 0.0f;
  counting_ = false;
  result_shown_ = false;
  offsets_ = {};
  valid_ = {};
  texts_.fill("-");
  result_.reset();
}

// Callers record the beat's text and validity first, because closing the fourth beat forms the
// result from them at once.
void QuickSyncTest::Next() {
  ++index_;
  if (index_ < 4) return;
  float sum = 0.0f;
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    if (valid_[size_t(i)]) {
      sum += *offsets_[size_t(i)];
      ++n;
    }
  }
  result_ = n > 0 ? sum / float(n) : stored_;
  counting_ = false;
}

void QuickSyncTest::Advance(float dt) {
  if (!counting_) return;
  time_ += dt;
  // One long frame can pass several deadlines: reaching 8.5 s with no tap marks the first three
  // beats missed.
  while (index_ < 4 && time_ >= kDeadlines[size_t(index_)]) {
    texts_[size_t(index_)] = "\u00D7";
    Next();
  }
}

bool QuickSyncTest::Tap() {
  if (!counting_ || index_ >= 4) return false;
  // Larger means earlier: a tap at 3.1 s on the first beat gives 3 - 3.1 + 0.2 = 0.1.
  const float offset = kReferences[size_t(index_)] - time_ + kTapBias;
  offsets_[size_t(index_)] = offset;
  // An out-of-range tap leaves index_ alone, so the same beat can still be answered until its
  // deadline.
  if (offset < kValidMin || offset > kValidMax) return false;
  valid_[size_t(index_)] = true;
  texts_[size_t(index_)] = ThreeDecimals(offset);
  Next();
  return true;
}

std::string QuickSyncTest::ResultText(const std::string& caption) const {
  if (!result_) return {};
  return caption + "\n" + ThreeDecimals(*result_);
}

}  // namespace lx
