/*
 * Runs the settings preview, a looping stretch of the sample chart on a PlayCore, with two music
 * players taking turns. PreviewLoopClock turns elapsed seconds into a loop clock and a round, and
 * PreviewCoreClock shifts that clock into the chosen section before the core sees it. Wraps,
 * restarts, section changes and rebuilt cores all go through RewindAt, the last two at the
 * loop_clock_ left by the latest Step or restart.
 */
#include "gameplay/settings_preview.h"

#include <algorithm>
#include <cmath>

namespace lx {

PreviewMusicLoop::Start PreviewMusicLoop::Begin(double hw_now, double lead) {
  begun_ = true;
  first_ = last_ = hw_now + lead;
  next_a_ = false;  // A takes this start; B the next
  return {true, first_};
}

// Hands out at most one start per call, so it has to be polled at least once every eight seconds
// for the next start to still lie ahead.
std::optional<PreviewMusicLoop::Start> PreviewMusicLoop::Poll(double hw_now) {
  if (!begun_ || hw_now < last_) return std::nullopt;
  last_ += audio_play_scheduled_interval;
  const Start s{next_a_, last_};
  next_a_ = !next_a_;
  return s;
}

PreviewLoopClock::Place PreviewLoopClock::At(double elapsed) const {
  const double c = double(start_) + elapsed;
  if (!(c > kLoopEnd)) return {float(c), 0};
  // ceil keeps a clock exactly on a loop end in the round it closes: 18 gives round 1 at 10, while
  // 10.5 gives round 1 at 2.5.
  const auto round = static_cast<int32_t>(std::ceil((c - kLoopEnd) / audio_play_scheduled_interval));
  return {InRound(elapsed, round), round};
}

Result<std::unique_ptr<PreviewPlay>> PreviewPlay::Create(PlayChart chart, const PlaySettings& settings) {
  std::unique_ptr<PreviewPlay> p(new PreviewPlay());
  p->chart_ = std::move(chart);
  p->loop_.Reset(settings.note_sync);
  // Rebuild rewinds the new core to loop_clock_, so this has to be set first.
  p->loop_clock_ = p->loop_.start();
  if (Done built = p->Rebuild(settings); !built.ok()) return built.Forward<std::unique_ptr<PreviewPlay>>();
  return Result<std::unique_ptr<PreviewPlay>>::Ok(std::move(p));
}

Done PreviewPlay::Rebuild(const PlaySettings& settings) {
  PlaySettings s = settings;
  s.preview = true;
  s.gauge = GaugeValues{GaugeType::None};
  auto made = PlayCore::Create(chart_, s);
  if (!made.ok()) return made.Forward<Unit>();
  // Taken before core_ is replaced; under Create there is no core yet, so the combo starts at 0.
  const int32_t combo = core_ ? core_->score().combo_cur : 0;
  core_ = made.take();
  core_->SetAudioStarted(true);
  core_->SetCombo(combo);
  RewindAt(loop_clock_);
  return DoneOk();
}

void PreviewPlay::Restart(float note_sync) {
  loop_.Reset(note_sync);
  round_ = 0;
  elapsed_ = 0;
  loop_clock_ = loop_.start();
  RewindAt(loop_clock_);
}

void PreviewPlay::SetSection(int section) {
  section_ = std::clamp(section, 0, kPreviewSections - 1);
  RewindAt(loop_clock_);
}

void PreviewPlay::RewindAt(float loop_clock) {
  core_->Rewind(PreviewCoreClock(section_, loop_clock), PreviewSectionStartBit(section_),
                PreviewSectionEndBit(section_));
}

const PreviewPlay::Frame& PreviewPlay::Step(double elapsed, double show, std::span<const TouchEvent> events) {
  frame_.judgments.clear();
  frame_.key_sounds.clear();
  frame_.shown_judgment = 0;
  frame_.looped = false;
  auto take = [this](const FrameOutput& out) {
    frame_.out = &out;
    frame_.judgments.insert(frame_.judgments.end(), out.judgments.begin(), out.judgments.end());
    frame_.key_sounds.insert(frame_.key_sounds.end(), out.key_sounds.begin(), out.key_sounds.end());
    frame_.shown_judgment = std::max(frame_.shown_judgment, out.shown_judgment);
  };
  const PreviewLoopClock::Place now = loop_.At(elapsed);
  after_.clear();
  if (now.round != round_) {
    // The loop went round in this frame: what came before the wrap is judged in the old round.
    before_.clear();
    for (const TouchEvent& e : events) {
      TouchEvent m = e;
      const PreviewLoopClock::Place at = loop_.At(e.clock);
      if (at.round < now.round) {
        m.clock = PreviewCoreClock(section_, std::min(loop_.InRound(e.clock, round_), PreviewLoopClock::kLoopEnd));
        before_.push_back(m);
      } else {
        m.clock = PreviewCoreClock(section_, at.clock);
        after_.push_back(m);
      }
    }
    const float end = PreviewCoreClock(section_, std::min(loop_.InRound(elapsed, round_), PreviewLoopClock::kLoopEnd));
    // The old round is stepped to its end before RewindAt sets the core back. With a start of
    // 1.833, elapsed 8.2 is clock 10.033: the core steps to 10, then resumes at 2.033.
    take(core_->Step(FrameInput{end, end, before_}));
    round_ = now.round;
    RewindAt(now.clock);
    frame_.looped = true;
  } else {
    for (const TouchEvent& e : events) {
      TouchEvent m = e;
      // Counted in round_, not the touch's own round: one stamped at 9.99 but delivered after the
      // wrap becomes 1.99, just before the loop's start.
      m.clock = PreviewCoreClock(section_, loop_.InRound(e.clock, round_));
      after_.push_back(m);
    }
  }
  elapsed_ = elapsed;
  loop_clock_ = now.clock;
  const float clock = PreviewCoreClock(section_, now.clock);
  take(core_->Step(FrameInput{clock, clock + float(std::max(0.0, show - elapsed)), after_}));
  return frame_;
}

std::vector<float> PreviewPlay::CalibrationSamples(const Frame& f) const {
  std::vector<float> out;
  if (section_ != 0) return out;
  for (const JudgmentEvent& j : f.judgments) {
    const int hit = JudgmentOf(j.code);
    // Judgments 0 and 7 give no timing sample.
    if (hit >= 1 && hit <= 6) out.push_back(j.note_time - j.clock);
  }
  return out;
}

}  // namespace lx
