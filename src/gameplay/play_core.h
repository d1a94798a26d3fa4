#pragma once
// The deciding half of one play. Given the chart, the settings, the play clock and
// each frame's touches, it works out the scroll, the active notes and their shown
// positions, the judgments, key sounds, score, gauge and the outcome. The play scene
// draws what a frame reports and feeds touches back; nothing here draws.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "gameplay/judgment.h"
#include "gameplay/lane_geometry.h"
#include "gameplay/notes.h"
#include "gameplay/play_chart.h"
#include "gameplay/play_records.h"
#include "gameplay/score_keeper.h"
#include "gameplay/stage_math.h"
#include "gameplay/timeline.h"
#include "options/gameplay_options.h"
#include "options/system_options.h"
#include "platform/result.h"
#include "platform/touch_phase.h"

namespace lx {

// Screen pixels, x from the left, y from the bottom.
struct TouchPoint {
  int32_t id = 0;
  float x = 0;
  float y = 0;
  TouchPhase phase = TouchPhase::Began;
  bool HasEnded() const { return phase == TouchPhase::Ended || phase == TouchPhase::Canceled; }
};

// One change of one touch (or lane key), at the play clock it happened at.
struct TouchEvent {
  float clock = 0;
  int32_t id = 0;
  float x = 0;  // screen pixels, x from the left, y from the bottom
  float y = 0;
  TouchPhase phase = TouchPhase::Began;
  bool operator==(const TouchEvent&) const = default;
};

// What one frame hands the core: the clock now (what the player has heard by the time the
// frame's input was read), the clock at which the frame will be seen, and the touch changes
// since the last frame in the order they happened.
struct FrameInput {
  float clock = 0;
  float show_clock = 0;  // notes are placed for this clock; below `clock` counts as `clock`
  std::span<const TouchEvent> events;
};

// The option values a play reads (gameplay options, system options, preferences).
struct PlaySettings {
  float opt_note_speed = 5;  // note_speed x 2 with optimized_accel, else x 1
  bool optimized_accel = true;
  float note_sync = 0;
  float lane_angle = 43;
  int lane_width = 170;
  int lane_mid_expand = 0;
  int hitline_y_pos = 0;
  bool noteskin_tilted = true;
  bool noteskin_large_size = false;
  std::string noteskin_colorcodes = "#4CA2CC,#FF73EF,#55AA55";
  int multinote = 1;
  int fastslow = 0;
  float keysound_vol = 0.5f;
  bool constant_scroll = false;    // notes move at one speed whatever the tempo
  bool use_max_minus = false;      // system option
  bool autoplay = false;           // preference "AUTOPLAY" >= 1
  float custom_slide_range = 2.0f; // preference "CustomSlideRange"
  GaugeValues gauge{GaugeType::DefaultGauge};
  ScreenSize screen{};
  PlayCamera camera{};
  // Judge every touch at the frame's clock, as if all of a frame's touches happened at its
  // end (the frame rate then moves judgments); otherwise each at its own time.
  bool frame_judging = false;
  // The gameplay settings' preview: slide points 0.07 s and traces 0.06 s wide, notes that go
  // by unjudged just leave, a mine is missed by any new touch from 0.17 s before it, and only
  // the combo and FAST/SLOW are kept.
  bool preview = false;

  // From the stored records; gauge and screen come from the hand-off and the device.
  static PlaySettings From(const GamePlayOptions& o, const SystemOptions& sys, const GaugeValues& gauge,
                           ScreenSize screen, bool autoplay, float custom_slide_range);
};

struct JudgmentEvent {
  int32_t note = 0;  // index in notes().n_all
  int32_t code = 0;  // judgment code (low bits judgment, 8 late)
  int32_t n_kind = 0;
  int32_t n_type = 0;
  int32_t lane = -1;
  bool is_gravity = false;
  float x_offset = 0;  // horizontal offset of the note in its lane
  float note_time = 0;  // the note's time on the play clock
  float clock = 0;      // the play clock it was judged at
  bool auto_played = false;  // judged by (full or partial) auto-play, not by a touch
};

struct KeySoundRequest {
  int32_t slot = 0;  // 0 note, 1 gravity, 2 tick
  float volume = 0;
  float clock = 0;   // when it is due on the play clock: the note's time for auto-play, else the judgment's
  int32_t note = -1;
};

struct ActiveNoteView {
  int32_t note = 0;
  glm::vec3 local_pos{0.0f};  // in its lane container (before LaneDisplacement)
  float height = 0;           // shown distance above the hit line
};

struct FrameOutput {
  float clock = 0;
  int32_t cur_bit = 1;
  float cur_bit_real = 0;
  float bit_delta_ratio = 0;
  float h = 0;
  glm::vec3 LaneDisplacement{0.0f};
  std::array<std::array<float, 6>, 2> lane_angle{};   // tilt per side and target (5 = group)
  std::array<std::array<float, 5>, 2> lane_opacity{}; // 0-1 per side and lane
  float whole_alpha_plain = 255;                      // 0-255
  float whole_alpha_gravity = 255;
  float beat_glow = 1;
  std::vector<int32_t> background_effects;            // indices fired this frame
  bool text_changed = false;
  int32_t text_key = 0;
  bool auto_changed = false;
  bool auto_state = false;
  std::array<float, 2> guidehand_pos{};
  std::array<float, 2> guidehand_size{};              // 0 or less: hidden
  std::vector<ActiveNoteView> notes;
  std::vector<int32_t> bars;                          // indices in notes().b_all
  std::vector<JudgmentEvent> judgments;
  std::vector<KeySoundRequest> key_sounds;
  int32_t shown_judgment = 0;                         // worst judgment of the frame, 0 none
  std::array<bool, 5> key_beam_plain{};
  std::array<bool, 5> key_beam_gravity{};
  int32_t fastslow = 0;                               // 1 "FAST", 2 "SLOW" shown now
  bool decided_this_frame = false;
};

class PlayCore {
 public:
  // Builds the timeline and every note. Fails (kInvalidArgument, with the reason) for charts
  // that cannot be played.
  static Result<std::unique_ptr<PlayCore>> Create(PlayChart chart, const PlaySettings& settings);

  // The clock runs and touches are read only while started (not in lead-in or pause).
  void SetAudioStarted(bool started) { audio_started_ = started; }
  bool audio_started() const { return audio_started_; }

  // A frame of `dt` seconds of play clock with the touches as they stand at its end, judged
  // at the frame's clock.
  const FrameOutput& Step(float dt, std::span<const TouchPoint> touches);
  // A frame at an absolute clock with the touch changes since the last one. Each change is
  // judged at its own clock unless the settings ask for frame judging. The clock never goes
  // back; changes from before the clock started running are dropped.
  const FrameOutput& Step(const FrameInput& in);
  // Key sounds of notes that auto-play will judge up to `clock`, handed out once each, ahead
  // of time so that they can be played on the note. Their judgments then ask for no sound.
  std::vector<KeySoundRequest> AnnounceAutoKeySounds(float clock);
  // Announced sounds that did not play (the play paused): their notes will ask again.
  void ForgetAnnounced();

  // The preview's loop: the clock goes back to `clock` and the notes of bits [from_bit, to_bit)
  // come back unplayed; no other note comes into play until the next rewind.
  void Rewind(float clock, int32_t from_bit, int32_t to_bit);
  // A rebuilt preview goes on with the combo it had.
  void SetCombo(int32_t combo) { score_.combo_cur = combo; }

  const PlayChart& chart() const { return chart_; }
  const Timeline& timeline() const { return timeline_; }
  const NoteSet& notes() const { return notes_; }
  const LaneGeometry& geometry() const { return geometry_; }
  const ScoreKeeper& score() const { return score_; }
  const std::array<float, 6>& edge_x_pos() const { return edge_px_; }
  const std::vector<int32_t>& active_notes() const { return t_n_; }
  const std::vector<Lx_SlideMesh>& meshes() const { return notes_.meshes; }
  float cur_music_runtime() const { return cur_music_runtime_; }
  float show_clock() const { return show_runtime_; }
  float optimized_accel_queue_y_pos() const { return optimized_accel_queue_y_pos_; }
  float NoteTouchX(int32_t note) const { return touch_x_[note]; }
  float slide_width_range_px() const { return slide_range_px_; }
  bool decided() const { return score_.decided(); }
  GameRecordDetail Detail() const { return score_.Detail(chart_totalNote_); }
  int32_t totalNote() const { return chart_totalNote_; }
  // Auto-play was on, or judged a note in a chart's partial auto-play part.
  bool auto_played() const { return settings_.autoplay || auto_judged_; }
  const PlaySettings& settings() const { return settings_; }

 private:
  PlayCore() = default;

  void ResetOutput();
  void AdvanceCurrentBit(float clock);
  void Scroll();
  void SetAutoState(int32_t bit);
  void SetEvents();
  void FrameStep(std::span<const TouchPoint> touches);
  void JudgeAt(float clock, const TouchEvent* change);
  void PresentAt(float clock);
  void CollapseEvents(std::span<const TouchEvent> events);
  void FinishFrame();
  void MoveNotes();
  void ReadTouches(std::span<const TouchPoint> touches);
  void ClearTouches();
  int ProcessActiveNotes();  // the judgment to show of those judged now
  int CalculateHitTiming(Lx_NoteObj& n, float delta);
  int CheckSlideTouchPositionAndState(Lx_NoteObj& n, int acc);
  int CheckTraceTouchPositionAndState(Lx_NoteObj& n, int acc);
  void DeleteNote(Lx_NoteObj& n, int acc);
  void SetSlide();
  bool AutoJudges(const Lx_NoteObj& n) const;
  int32_t KeySoundSlot(const Lx_NoteObj& n) const;
  bool Meets(int32_t i) const;
  int PreviewHitTiming(Lx_NoteObj& n, float delta, int acc);
  void Leave(Lx_NoteObj& n);
  float Interp(const PerBit<float>& v) const;

  PlayChart chart_;
  PlaySettings settings_;
  Timeline timeline_;
  NoteSet notes_;
  LaneGeometry geometry_;
  LaneGroupFrame plain_frame_;
  ScoreKeeper score_;
  TimingRanges ranges_;
  int32_t chart_totalNote_ = 0;
  float opt_note_speed_ = 5;
  std::array<float, 6> edge_px_{};
  std::vector<float> touch_x_;
  float slide_range_px_ = 0;
  float fastslow_hide_at_ = -1;
  int fastslow_shown_ = 0;

  // Per-frame state.
  bool audio_started_ = false;
  bool run_started_ = false;   // a frame has run since the clock (re)started
  float run_start_clock_ = 0;  // changes from before this clock are not read
  float cur_music_runtime_ = 0;
  float show_runtime_ = 0;
  int32_t judge_bit_ = 1;
  int32_t cur_bit_ = 1;
  int32_t prev_bit_ = 1;
  float cur_bit_real_ = 0;
  int32_t cur_bit_lower_ = 0;
  int32_t cur_bit_upper_ = 1;
  float bit_delta_ratio_ = 0;
  bool scrolled_ = false;
  float h_ = 0;
  float queue_pos_ = 20000;
  float local_queue_pos_ = 20000;
  float optimized_accel_queue_y_pos_ = 16000;
  float whole_tilt_plain_ = 48;
  int32_t n_l_ = 0, n_r_ = 0, bar_l_ = 0, bar_r_ = 0;
  std::vector<int32_t> t_n_;
  std::vector<int32_t> t_b_;
  bool cur_auto_state_ = false;
  bool state_partial_autoplay_ = false;
  bool auto_judged_ = false;
  int32_t cur_txtev_index_ = 0;
  std::vector<TouchPoint> arr_tch_;
  std::array<bool, 5> tch_began_in_lane_{};
  std::array<int32_t, 5> tch_target_bit_in_lane_{-1, -1, -1, -1, -1};
  // Touches down, by id, for frames fed with changes.
  struct LiveTouch {
    TouchPoint p;
    bool changed = false;  // began, moved or ended in this frame (frame judging)
  };
  std::map<int32_t, LiveTouch> live_;
  std::vector<TouchEvent> deferred_;  // a second begin or end of a touch in one frame waits
  std::vector<TouchPoint> frame_touches_;
  std::vector<uint8_t> announced_;  // per note: its auto-play key sound was handed out
  int32_t announce_next_ = 0;        // first note not looked at by AnnounceAutoKeySounds
  std::array<bool, 5> beam_plain_{}, beam_gravity_{};
  FrameOutput out_;
  // The preview's rewinds.
  int32_t end_bit_ = -1;  // notes from this bit on stay out (below 0: no bound)
  std::vector<Lx_NoteObj> fresh_notes_;  // the notes as built
};

}  // namespace lx
