#pragma once
// The gameplay settings' live preview: the sample chart's looping sections and the clock that
// runs over them. The preview plays the same play core as a play.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gameplay/play_core.h"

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
  // Hardware time of the loop's first start since Begin: the preview's time zero.
  double first_start() const { return first_; }
  bool use_src_a() const { return next_a_; }

 private:
  bool begun_ = false;
  bool next_a_ = true;  // which player gets the next start
  double first_ = 0, last_ = 0;
};

// The preview's clock over one section of the sample chart: from `note_sync` + 1.833 it runs
// on, and each time it passes the end of the section's first 768 bits (10 s) it goes back
// eight seconds, a round further.
class PreviewLoopClock {
 public:
  static constexpr float kLoopEnd = float(bit_preview_chart_starts + bit_length_preview_loop_section) / kPreviewBitsPerSecond;
  struct Place {
    float clock = 0;
    int32_t round = 0;
  };
  void Reset(float note_sync) { start_ = note_sync + 1.833f; }
  float start() const { return start_; }
  // Where the loop stands `elapsed` seconds after the reset.
  Place At(double elapsed) const;
  // The clock `elapsed` seconds in, counted in round `round` (past the loop's end when the
  // loop has gone round since).
  float InRound(double elapsed, int32_t round) const {
    return float(double(start_) + elapsed - audio_play_scheduled_interval * round);
  }

 private:
  float start_ = 1.833f;
};

// First bit of section s and the end of its notes.
constexpr int32_t PreviewSectionStartBit(int s) { return bit_preview_chart_starts + bit_length_preview_full_section * s; }
constexpr int32_t PreviewSectionEndBit(int s) { return PreviewSectionStartBit(s) + bit_length_preview_full_section; }
// The play clock of section s at loop clock c: each section lies 20 s further into the chart.
constexpr float PreviewCoreClock(int s, float c) {
  return c + float(bit_length_preview_full_section * s) / kPreviewBitsPerSecond;
}

// The preview's play: the sample chart on the play core with the preview's rules, one
// section looping, built again (at the same place) when an option that shapes the notes
// changes. Times are seconds since the last restart, as the music was heard.
class PreviewPlay {
 public:
  struct Frame {
    const FrameOutput* out = nullptr;      // the frame's last step
    std::vector<JudgmentEvent> judgments;  // all of the frame's, before and after a wrap
    std::vector<KeySoundRequest> key_sounds;
    int shown_judgment = 0;
    bool looped = false;
  };
  // Fails for a chart the core cannot play.
  static Result<std::unique_ptr<PreviewPlay>> Create(PlayChart chart, const PlaySettings& settings);

  // A new core for changed settings, at the same place with the same combo. On failure the
  // old core stays.
  Done Rebuild(const PlaySettings& settings);
  // The offset changed: the clock starts again from note_sync + 1.833 with the section's notes.
  void Restart(float note_sync);
  // Another section (preview mode): its notes from the start of the loop, the clock going on.
  void SetSection(int section);
  // A frame: `elapsed` is when its input was read, `show` when it will be seen; the touch
  // changes carry elapsed seconds as their clock.
  const Frame& Step(double elapsed, double show, std::span<const TouchEvent> events);
  // The hits of the calibration section in a frame: how early each was (note time - clock).
  std::vector<float> CalibrationSamples(const Frame& f) const;

  const PlayCore& core() const { return *core_; }
  PlayCore& core() { return *core_; }
  const PlaySettings& settings() const { return core_->settings(); }
  int section() const { return section_; }
  float loop_clock() const { return loop_clock_; }
  double elapsed() const { return elapsed_; }

 private:
  PreviewPlay() = default;
  void RewindAt(float loop_clock);

  PlayChart chart_;
  std::unique_ptr<PlayCore> core_;
  PreviewLoopClock loop_;
  int section_ = 0;
  int32_t round_ = 0;
  float loop_clock_ = 1.833f;
  double elapsed_ = 0;
  Frame frame_;
  std::vector<TouchEvent> before_, after_;
};

}  // namespace lx
