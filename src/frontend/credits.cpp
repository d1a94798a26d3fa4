/*
 * Drives the credits as a small state machine whose only clock is Step. The parsed pages first
 * give a frame estimate, which paces the background alone; the text and music follow their own
 * phases and counters. One speed factor advances the glide, the fades and the page time together,
 * so a speed change keeps them roughly in line. EnterPage links the pages and turns to the closing
 * music fade after the last.
 */
#include "frontend/credits.h"

#include <cmath>

namespace lx::frontend {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

CreditsTexts ParseCreditsTexts(std::string_view json) {
  CreditsTexts list;
  if (!lx::json::Parse(json, list)) return {};
  // An infinite or NaN duration would never satisfy the end test of Hold, and a negative one would
  // shorten the estimate.
  for (CreditsText& t : list.creditsTexts)
    if (!std::isfinite(t.duration) || t.duration < 0) t.duration = 0;
  return list;
}

int64_t CreditsFrameEstimate(const CreditsTexts& list, int target_fps) {
  int64_t frames = 2 * CreditsRoll::kMusicFadeSteps;
  for (const CreditsText& t : list.creditsTexts)
    frames += 2 * CreditsRoll::kTextFadeSteps + static_cast<int64_t>(static_cast<double>(t.duration) * target_fps);
  return frames;
}

// The estimate reads list_, not the moved-from parameter; this relies on list_ being declared
// before frames_.
CreditsRoll::CreditsRoll(CreditsTexts list, int target_fps)
    : list_(std::move(list)), frames_(CreditsFrameEstimate(list_, target_fps)) {}

void CreditsRoll::OnClickFastFlow() {
  if (lock_ > 0) return;
  coeff_ = 9 - coeff_;
  // A double tap must not toggle twice.
  lock_ = kToggleLockSeconds;
}

void CreditsRoll::EnterPage(size_t index) {
  index_ = index;
  i_ = 0;
  // An empty list lands here from EnterPage(0), so the music fades straight out and page_ stays
  // -1.
  if (index >= list_.creditsTexts.size()) {
    phase_ = Phase::MusicOut;
    return;
  }
  page_ = static_cast<int>(index);
  time_ = 0;
  text_ = list_.creditsTexts[index].txt;
  phase_ = Phase::TextIn;
}

void CreditsRoll::Step(double smooth_dt, double real_dt) {
  if (lock_ > 0) lock_ -= real_dt;

  // The background glides over the estimated length of the whole roll.
  if (bg_i_ < frames_) {
    // Half a cosine wave: 1 at the start, 0.5 halfway, close to 0 at the end. The guard above also
    // keeps the divisor positive.
    bg_y_ = static_cast<float>(0.5 + 0.5 * std::cos(static_cast<double>(bg_i_) * kPi / static_cast<double>(frames_)));
    bg_i_ += coeff_;
  }

  // The text flow: every loop runs one step per frame; a finished loop hands over at once.
  for (;;) {
    switch (phase_) {
      case Phase::MusicIn:
        if (i_ < kMusicFadeSteps) {
          volume_ = static_cast<float>(i_ + 1) / kMusicFadeSteps;
          i_ += coeff_;
          return;
        }
        volume_ = 1;  // fast steps stop short of the end value
        EnterPage(0);
        continue;
      case Phase::TextIn:
        if (i_ < kTextFadeSteps) {
          alpha_ = static_cast<float>(i_ + 1) / kTextFadeSteps;
          i_ += coeff_;
          return;
        }
        alpha_ = 1;
        phase_ = Phase::Hold;
        continue;
      case Phase::Hold:
        // A duration of 0 passes at once, without a frame of its own.
        if (time_ >= list_.creditsTexts[index_].duration) {
          phase_ = Phase::TextOut;
          i_ = 0;
          continue;
        }
        time_ += smooth_dt * coeff_;
        return;
      case Phase::TextOut:
        if (i_ < kTextFadeSteps) {
          alpha_ = static_cast<float>(kTextFadeSteps - 1 - i_) / kTextFadeSteps;
          i_ += coeff_;
          return;
        }
        alpha_ = 0;
        EnterPage(index_ + 1);
        continue;
      case Phase::MusicOut:
        if (i_ < kMusicFadeSteps) {
          volume_ = static_cast<float>(kMusicFadeSteps - 1 - i_) / kMusicFadeSteps;
          i_ += coeff_;
          return;
        }
        volume_ = 0;
        finished_ = true;
        phase_ = Phase::Done;
        return;
      case Phase::Done: return;
    }
  }
}

}  // namespace lx::frontend
