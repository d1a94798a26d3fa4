/*
 * Does the bookkeeping for gapless menu music and its fade-out, returning clips and volumes for
 * the caller to apply. StartBgm must run before Poll, which queues loops at next_start_dsp_ and
 * moves it on by one loop length per clip.
 */
#include "frontend/menu_music.h"

#include <cmath>

#include "platform/log.h"

namespace lx::frontend {

// An intro without a usable length counts as 0, so the loop is due right at the start delay.
AudioLoopScheduler::AudioLoopScheduler(double intro_length, double loop_length)
    : intro_length_(std::isfinite(intro_length) && intro_length > 0.0 ? intro_length : 0.0),
      loop_length_(loop_length),
      loop_usable_(std::isfinite(loop_length) && loop_length > 0.0) {
  if (!loop_usable_) LogFailed("AudioLoops", "LoopScheduler", "loop clip has no length; not looping");
}

std::vector<ScheduledClip> AudioLoopScheduler::StartBgm(double dsp_now) {
  use_a_ = true;
  next_start_dsp_ = dsp_now + kStartDelay;
  std::vector<ScheduledClip> out{{MusicSource::A, MusicClip::Intro, next_start_dsp_}};
  next_start_dsp_ += intro_length_;
  started_ = true;
  return out;
}

std::vector<ScheduledClip> AudioLoopScheduler::Poll(double dsp_now, std::optional<double>& wait_seconds) {
  std::vector<ScheduledClip> out;
  wait_seconds.reset();
  if (!started_ || !loop_usable_) return out;
  int queued = 0;
  // With a 5 s intro started at 10.0, the first loop is due at 15.1 and gets queued on source B
  // from 14.1 on.
  while (next_start_dsp_ - dsp_now <= kLeadSeconds && queued < kMaxClipsPerPass) {
    const MusicSource src = use_a_ ? MusicSource::B : MusicSource::A;
    use_a_ = !use_a_;
    out.push_back({src, MusicClip::Loop, next_start_dsp_});
    next_start_dsp_ += loop_length_;
    ++queued;
  }
  // Zero when the clip limit ended the pass with more already due.
  const double wait = next_start_dsp_ - dsp_now - kLeadSeconds;
  wait_seconds = wait > 0.0 ? wait : 0.0;
  return out;
}

MusicFadeOut::MusicFadeOut(std::optional<float> volume_a, std::optional<float> volume_b, float duration,
                           float power) {
  if (volume_a) fade_a_.emplace(*volume_a, duration, power);
  if (volume_b) fade_b_.emplace(*volume_b, duration, power);
}

void MusicFadeOut::Step(float unscaled_dt) {
  if (fade_a_) fade_a_->Step(unscaled_dt);
  if (fade_b_) fade_b_->Step(unscaled_dt);
}

std::optional<float> MusicFadeOut::VolumeA() const {
  return fade_a_ ? std::optional<float>(fade_a_->Volume()) : std::nullopt;
}
std::optional<float> MusicFadeOut::VolumeB() const {
  return fade_b_ ? std::optional<float>(fade_b_->Volume()) : std::nullopt;
}

}  // namespace lx::frontend
