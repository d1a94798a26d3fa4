#pragma once
// The credits roll: pages of text faded in and out one after another over a tall
// background that glides from its top edge to its bottom edge, with the music faded in
// at the start and out at the end. Every step is counted in displayed frames, and a toggle
// runs the whole roll eight times faster. A step function: the scene calls Step once per
// displayed frame and applies what the accessors say.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_record.h"

namespace lx::frontend {

struct CreditsText {
  std::string txt;      // markup
  float duration = 0;   // seconds fully shown
};
LX_JSON_RECORD(CreditsText, txt, duration)

struct CreditsTexts {
  std::vector<CreditsText> creditsTexts;
};
LX_JSON_RECORD(CreditsTexts, creditsTexts)

inline constexpr std::string_view kCreditsResource = "Databases/CreditsText";
inline constexpr std::string_view kCreditsScene = "Lx_Credits";
inline constexpr std::string_view kThankYouAchievement = "achievement_thank_you_for_playing";

// A list from the resource's text; an unreadable text is an empty list. Durations that
// are negative or not numbers count as 0.
CreditsTexts ParseCreditsTexts(std::string_view json);

// 128 frames of music fades plus, per page, 64 frames of text fades and its duration in
// frames at the target rate.
int64_t CreditsFrameEstimate(const CreditsTexts& list, int target_fps);

class CreditsRoll {
 public:
  static constexpr int kMusicFadeSteps = 64;
  static constexpr int kTextFadeSteps = 32;
  static constexpr double kToggleLockSeconds = 0.4;  // real time

  CreditsRoll(CreditsTexts list, int target_fps);

  // One displayed frame: its smoothed delta time (game) and real delta time.
  void Step(double smooth_dt, double real_dt);
  // The fast-flow button: 1 <-> 8, then the button rests for 0.4 s.
  void OnClickFastFlow();

  int coeff() const { return coeff_; }
  bool fast_button_interactable() const { return lock_ <= 0; }
  int fast_sprite() const { return coeff_ == 8 ? 1 : 0; }
  float music_volume() const { return volume_; }
  float text_alpha() const { return alpha_; }
  const std::string& text() const { return text_; }
  // The background's pivot and anchor y (1 = its top edge at the screen top).
  float background_y() const { return bg_y_; }
  int page() const { return page_; }           // -1 before the first page
  double page_time() const { return time_; }   // seconds shown of the current page
  int64_t frame_estimate() const { return frames_; }
  // The roll has ended: go to the system settings and report the achievement (once).
  bool finished() const { return finished_; }

 private:
  enum class Phase { MusicIn, TextIn, Hold, TextOut, MusicOut, Done };
  void EnterPage(size_t index);
  CreditsTexts list_;
  int64_t frames_ = 0;
  int coeff_ = 1;
  double lock_ = 0;
  // Background glide.
  int64_t bg_i_ = 0;
  float bg_y_ = 1;
  // Text flow.
  Phase phase_ = Phase::MusicIn;
  int i_ = 0;
  size_t index_ = 0;
  int page_ = -1;
  double time_ = 0;
  float volume_ = 0;
  float alpha_ = 0;
  std::string text_;
  bool finished_ = false;
};

}  // namespace lx::frontend
