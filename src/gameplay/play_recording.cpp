/*
 * Stores each core step as a frame and can later feed those frames to a new core. Begin empties
 * the recorder, the step calls append one frame each in call order, and Finish adds the outcome.
 * Recording and rejudging pick taps with the same test, so their offset lists can be compared
 * entry by entry.
 */
#include "gameplay/play_recording.h"

#include "gameplay/timing_feedback.h"

namespace lx {

void PlayRecorder::Begin(std::string chart, std::string chart_hash, uint64_t chart_seed, const PlaySettings& settings,
                         const std::array<float, 6>& lane_edges) {
  r_ = PlayRecording{};
  r_.chart = std::move(chart);
  r_.chart_hash = std::move(chart_hash);
  r_.lane_edges = lane_edges;
  r_.chart_seed = chart_seed;
  r_.settings = settings;
}

void PlayRecorder::DtStep(bool audio_started, float dt) {
  RecordedFrame f;
  f.audio_started = audio_started;
  f.dt_step = true;
  f.clock = dt;
  r_.frames.push_back(std::move(f));
}

void PlayRecorder::Step(bool audio_started, const FrameInput& in, const FrameOutput& out) {
  RecordedFrame f;
  f.audio_started = audio_started;
  f.clock = in.clock;
  f.show_clock = in.show_clock;
  // The input only views the caller's events, so they are copied to outlast the frame.
  f.events.assign(in.events.begin(), in.events.end());
  r_.frames.push_back(std::move(f));
  for (const JudgmentEvent& j : out.judgments)
    if (IsTimedTap(j)) r_.tap_offsets.push_back(TapOffset(j));
}

void PlayRecorder::Finish(const GameRecordDetail& outcome) {
  r_.outcome = outcome;
  r_.finished = true;
}

Result<Rejudged> Rejudge(const PlayRecording& rec, std::unique_ptr<PlayCore> core) {
  if (!core) return Result<Rejudged>::Fail(ErrorCode::kInvalidArgument, "no play to step");
  Rejudged r;
  for (const RecordedFrame& f : rec.frames) {
    // Set before the step, because the core runs its clock only while started.
    core->SetAudioStarted(f.audio_started);
    if (f.dt_step) {
      core->Step(f.clock, {});
      // Offsets are not collected here because DtStep stores none either; adding them on one side
      // would shift the lists.
      continue;
    }
    const FrameOutput& out = core->Step(FrameInput{f.clock, f.show_clock, f.events});
    for (const JudgmentEvent& j : out.judgments)
      if (IsTimedTap(j)) r.tap_offsets.push_back(TapOffset(j));
  }
  r.detail = core->Detail();
  return Result<Rejudged>::Ok(std::move(r));
}

// Values must match exactly, with no tolerance for the score.
bool SameOutcome(const GameRecordDetail& a, const GameRecordDetail& b) {
  return a.score == b.score && a.ex_score == b.ex_score && a.clear_state == b.clear_state &&
         a.total_note_count == b.total_note_count && a.acc_perfect_best == b.acc_perfect_best &&
         a.acc_perfect == b.acc_perfect && a.acc_great == b.acc_great && a.acc_good == b.acc_good &&
         a.acc_miss == b.acc_miss && a.acc_extra_miss == b.acc_extra_miss && a.combo_max == b.combo_max &&
         a.fast == b.fast && a.slow == b.slow;
}

}  // namespace lx
