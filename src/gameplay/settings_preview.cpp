#include "gameplay/settings_preview.h"

namespace lx {

PreviewMusicLoop::Start PreviewMusicLoop::Begin(double hw_now, double lead) {
  begun_ = true;
  first_ = last_ = hw_now + lead;
  next_a_ = false;  // A takes this start; B the next
  return {true, first_};
}

std::optional<PreviewMusicLoop::Start> PreviewMusicLoop::Poll(double hw_now) {
  if (!begun_ || hw_now < last_) return std::nullopt;
  last_ += audio_play_scheduled_interval;
  const Start s{next_a_, last_};
  next_a_ = !next_a_;
  return s;
}

void PreviewLoopClock::Reset(float note_sync) {
  clock_ = note_sync + 1.833f;
  cur_bit_in_loop_ = 1;
  cur_bit_ = 1;
}

bool PreviewLoopClock::Advance(float dt) {
  clock_ += dt;
  bool wrapped = false;
  while (cur_bit_in_loop_ >= bit_length_preview_loop_section && cur_bit_in_loop_ < bit_length_preview_full_section) {
    cur_bit_in_loop_ -= bit_length_preview_loop_section;
    clock_ -= float(audio_play_scheduled_interval);
    wrapped = true;
  }
  cur_bit_ = cur_bit_in_loop_ + SectionStartBit();
  while (float(cur_bit_in_loop_ + bit_preview_chart_starts + 1) / kPreviewBitsPerSecond < clock_) {
    ++cur_bit_in_loop_;
    ++cur_bit_;
  }
  return wrapped;
}

}  // namespace lx
