#pragma once
// One play as it was played: every frame the core stepped (whether the clock ran, the clock,
// the clock it was shown for, the touch and key changes with their own times), what the core
// was built from (the chart's hash and random draw, the settings that shape judgment), and
// its outcome. Stepping a new core through the same frames gives the same outcome: a replay.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gameplay/play_core.h"
#include "gameplay/play_records.h"

namespace lx {

struct RecordedFrame {
  bool audio_started = false;
  bool dt_step = false;  // stepped by a time step (`clock` holds it) with no touches
  float clock = 0;
  float show_clock = 0;
  std::vector<TouchEvent> events;
  bool operator==(const RecordedFrame&) const = default;
};

struct PlayRecording {
  std::string chart;  // the chart's address as the play read it (an asset path or a file)
  std::string chart_hash;
  uint64_t chart_seed = 0;
  PlaySettings settings;
  std::array<float, 6> lane_edges{};  // screen x of the lane edges, for the lanes of the touches
  std::vector<RecordedFrame> frames;
  std::vector<float> tap_offsets;  // every timed tap, in order
  GameRecordDetail outcome;
  bool finished = false;  // the play ran to its end (a quit play has no outcome)
};

// Kept by the play: each step it takes goes through here.
class PlayRecorder {
 public:
  void Begin(std::string chart, std::string chart_hash, uint64_t chart_seed, const PlaySettings& settings,
             const std::array<float, 6>& lane_edges);
  void DtStep(bool audio_started, float dt);
  void Step(bool audio_started, const FrameInput& in, const FrameOutput& out);
  void Finish(const GameRecordDetail& outcome);
  const PlayRecording& recording() const { return r_; }
  std::shared_ptr<const PlayRecording> Take() const { return std::make_shared<PlayRecording>(r_); }

 private:
  PlayRecording r_;
};

struct Rejudged {
  GameRecordDetail detail;
  std::vector<float> tap_offsets;
};
// Steps `core` (new, built from the recording's chart, seed and settings) through its frames.
Result<Rejudged> Rejudge(const PlayRecording& recording, std::unique_ptr<PlayCore> core);

// The outcomes are the same, field by field.
bool SameOutcome(const GameRecordDetail& a, const GameRecordDetail& b);

}  // namespace lx
