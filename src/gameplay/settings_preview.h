#pragma once
// The gameplay settings' live preview: the sample chart's looping sections and the clock that
// runs over them. The preview plays the same play core as a play.
#include <cstdint>
#include <optional>

namespace lx {

inline constexpr int32_t bit_preview_chart_starts = 192;
inline constexpr int32_t bit_length_preview_full_section = 1920;
inline constexpr int32_t bit_length_preview_loop_section = 768;
inline constexpr double audio_play_scheduled_interval = 8.0;
inline constexpr int kPreviewSections = 4;
inline constexpr float kPreviewBitsPerSecond = 96.0f;  // 120 beats a minute, 48 bits a beat

}  // namespace lx

namespace lx {

// The preview's music: two players of the same eight-second loop, each started on the audio
// hardware clock eight seconds after the other, so the loop never waits for a frame.
class PreviewMusicLoop {
 public:
  struct Start {
    bool player_a = true;
    double at = 0;  // hardware time
  };
  // Player A `lead` seconds from now (0.5 when the scene opens, 0 after an offset change).
  Start Begin(double hw_now, double lead);
  // Once the last start has come, the other player is queued eight seconds after it.
  std::optional<Start> Poll(double hw_now);
  // The first start has sounded: the preview's clock runs from then on.
  bool Started(double hw_now) const { return begun_ && hw_now >= first_; }
  double last_start() const { return last_; }
  bool use_src_a() const { return next_a_; }

 private:
  bool begun_ = false;
  bool next_a_ = true;  // which player gets the next start
  double first_ = 0, last_ = 0;
};

// The preview's clock over one section of the sample chart: its first 768 bits play on
// repeat, the clock going back eight seconds each time round.
class PreviewLoopClock {
 public:
  // An offset change starts the section again: clock = note_sync + 1.833.
  void Reset(float note_sync);
  void SetSection(int s) { section_ = s; }
  // Advances by `dt`; true when the loop went round (the active notes are cleared and the
  // activation window opens again at the section's first note).
  bool Advance(float dt);
  float clock() const { return clock_; }
  int32_t cur_bit_in_loop() const { return cur_bit_in_loop_; }
  int32_t cur_bit() const { return cur_bit_; }
  int section() const { return section_; }
  // First bit of the section and the end of its notes.
  int32_t SectionStartBit() const { return bit_preview_chart_starts + bit_length_preview_full_section * section_; }
  int32_t SectionEndBit() const { return SectionStartBit() + bit_length_preview_full_section; }
  // A note's timing difference for the preview (positive: the clock has not reached it).
  float Delta(int32_t note_bit) const {
    return float(note_bit - bit_length_preview_full_section * section_) / kPreviewBitsPerSecond - clock_;
  }

 private:
  float clock_ = 1.833f;
  int32_t cur_bit_in_loop_ = 1;
  int32_t cur_bit_ = 1;
  int section_ = 0;
};

}  // namespace lx
