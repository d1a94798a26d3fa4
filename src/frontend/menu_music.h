#pragma once
// Menu music: an intro, then a loop repeated without a gap, each clip scheduled on the audio
// device's clock about a second before it starts, alternating between two sources.
#include <optional>
#include <vector>

#include "frontend/scene_flow.h"

namespace lx::frontend {

enum class MusicSource { A, B };
enum class MusicClip { Intro, Loop };

struct ScheduledClip {
  MusicSource source;
  MusicClip clip;
  double start_dsp;  // seconds on the device clock
  bool operator==(const ScheduledClip&) const = default;
};

class AudioLoopScheduler {
 public:
  static constexpr double kLeadSeconds = 1.0;
  // Widened from the single-precision constant, as the start offset always was.
  static constexpr double kStartDelay = static_cast<double>(0.1f);
  // At most this many loop clips are queued in one pass, so a very short loop cannot stall
  // a frame; the next pass queues the rest.
  static constexpr int kMaxClipsPerPass = 64;

  // Lengths in seconds. A loop clip of no length (or a broken length) is never scheduled:
  // the intro plays once and the scene stays silent after it instead of hanging.
  AudioLoopScheduler(double intro_length, double loop_length);

  // Schedules the intro on source A; returns what to schedule.
  std::vector<ScheduledClip> StartBgm(double dsp_now);
  // One pass of the scheduler: the clips to queue now. `wait_seconds` gets the real time
  // to wait before the next pass (none when there is nothing more to schedule).
  std::vector<ScheduledClip> Poll(double dsp_now, std::optional<double>& wait_seconds);

  double next_start_dsp() const { return next_start_dsp_; }
  bool loop_usable() const { return loop_usable_; }

 private:
  double intro_length_;
  double loop_length_;
  bool loop_usable_;
  bool started_ = false;
  bool use_a_ = true;  // true: the next loop goes to source B
  double next_start_dsp_ = 0.0;
};

// The fade of both menu music sources when the shutter closes; an absent source is left
// alone. Once done, both present sources are stopped.
class MusicFadeOut {
 public:
  MusicFadeOut(std::optional<float> volume_a, std::optional<float> volume_b,
               float duration = ShutterController::kMusicFadeSeconds,
               float power = ShutterController::kMusicFadePower);
  void Step(float unscaled_dt);
  std::optional<float> VolumeA() const;
  std::optional<float> VolumeB() const;
  bool Stopped() const { return fade_a_ ? fade_a_->Stopped() : (fade_b_ ? fade_b_->Stopped() : true); }

 private:
  std::optional<VolumeFade> fade_a_;
  std::optional<VolumeFade> fade_b_;
};

}  // namespace lx::frontend
