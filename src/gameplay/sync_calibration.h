#pragma once
// Timing calibration of the settings preview: the taps' offsets, the recommended timing
// offset made from them, and the separate quick sync test with its four reference beats.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lx {

struct SyncRecommendation {
  float average = 0.0f;          // of the samples kept
  float recommended_sync = 0.0f; // average + the current note_sync
  int kept = 0;
};

// Mean and population standard deviation of the samples, then the average of those within
// 1.5 sigma of the mean. When that cannot be formed (one sample, all equal, none kept) the
// plain mean is used; samples that are not finite are ignored, so the result is always
// finite. None without a usable sample.
std::optional<SyncRecommendation> GetRecommendedSync(std::span<const float> samples, float note_sync);

// "+31 ms <color=#83CEFF>(+12 ms)</color>" and its variants (markup).
std::string RecommendedSyncText(const SyncRecommendation& r);
// One tap's offset: "<color=#83CEFF>+12 ms</color>", "<color=#FF8484>-3 ms</color>", "0 ms".
std::string CalibrationTapText(float delta_seconds);

// The samples of one calibration run; an offset change discards them.
class SyncCalibration {
 public:
  // A hit with its timing difference (positive: tapped early). Returns the new recommendation.
  std::optional<SyncRecommendation> AddSample(float delta, float note_sync);
  void Reset() { samples_.clear(), last_.reset(); }
  const std::vector<float>& samples() const { return samples_; }
  const std::optional<SyncRecommendation>& recommendation() const { return last_; }

 private:
  std::vector<float> samples_;
  std::optional<SyncRecommendation> last_;
};

// The quick sync test: four reference beats at 3, 5, 7 and 9 s, each answered by one tap
// before its deadline (4, 6, 8, 10 s); the result is only shown.
class QuickSyncTest {
 public:
  static constexpr std::array<float, 4> kReferences = {3.0f, 5.0f, 7.0f, 9.0f};
  static constexpr std::array<float, 5> kDeadlines = {4.0f, 6.0f, 8.0f, 10.0f, 100.0f};
  static constexpr float kTapBias = 0.2f;
  static constexpr float kValidMin = -0.8f, kValidMax = 1.2f;

  // `stored_sync_time` is the preference "sync_time", shown when no tap is valid.
  void Start(float stored_sync_time);
  // Counting begins (the music was scheduled 0.4 s ahead and that time has passed).
  void StartCounting() { counting_ = true; }
  void Advance(float dt);
  // A touch began or a key went down. True when it answered the current reference (the
  // screen plays the touch animation and the key sound).
  bool Tap();
  // The music ended: the result panel shows and the test hides.
  void MusicFinished() { result_shown_ = true; }

  int index() const { return index_; }
  float time() const { return time_; }
  bool counting() const { return counting_; }
  bool finished() const { return index_ >= 4; }
  bool result_shown() const { return result_shown_; }
  // "-" until answered, "0.123" for a valid tap, "×" for a missed one.
  const std::array<std::string, 4>& offset_texts() const { return texts_; }
  // Average of the valid offsets, or the stored value; set once the fourth reference is done.
  std::optional<float> result() const { return result_; }
  // `caption` is the table's "settings_recommendedsync": caption, a line break, the value.
  std::string ResultText(const std::string& caption) const;

 private:
  void Next();
  float stored_ = 0.0f;
  int index_ = 0;
  float time_ = 0.0f;
  bool counting_ = false;
  bool result_shown_ = false;
  std::array<std::optional<float>, 4> offsets_;  // the last tap's offset, valid or not
  std::array<bool, 4> valid_{};
  std::array<std::string, 4> texts_;
  std::optional<float> result_;
};

// Three decimals, as the quick test shows its numbers ("-0.050").
std::string ThreeDecimals(float v);

}  // namespace lx
