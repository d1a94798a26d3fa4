#pragma once
// The play scene "Lx_GamePlay": takes its play request when it starts, loads the chart and
// the music, runs the lead-in, schedules the music on the audio hardware clock, drives the
// play core every frame and hands each frame output to its presenters, handles pause, retry
// and quit, and at the end hands the outcome back and moves to the scene named for completion.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chart/chart_system.h"
#include "gameplay/perfect_fingers.h"
#include "gameplay/play_clock.h"
#include "gameplay/play_core.h"
#include "gameplay/play_recording.h"
#include "frontend/scenes/play/hit_error_bar.h"
#include "frontend/scenes/play/hud_presenter.h"
#include "frontend/scenes/play/lane_presenter.h"
#include "frontend/scenes/play/note_presenter.h"
#include "frontend/scenes/play/overlay_presenter.h"
#include "frontend/scenes/play/pause_presenter.h"
#include "frontend/scenes/play/play_art.h"
#include "frontend/scenes/play/play_audio.h"
#include "frontend/scenes/play/play_input.h"
#include "frontend/scenes/play/play_presentation.h"
#include "frontend/scenes/play/play_trace.h"
#include "gameplay/play_request.h"
#include "frontend/scenes/play/stage_view.h"
#include "options/gameplay_options.h"
#include "options/system_options.h"
#include "platform/eng/app.h"

namespace lx {

// The scene-transition controller the play carries in the game: the menus' shutter, which
// opens over the play and closes before the next scene. Without one (the play launcher,
// tests) the next scene loads at once.
class PlaySceneMoves {
 public:
  virtual ~PlaySceneMoves() = default;
  virtual void Start(Scene& play) = 0;
  virtual void Update(Scene& play) = 0;
  virtual void Goto(Scene& play, const std::string& scene) = 0;
};

// The word at the tutorial's end, by the share of notes hit PERFECT or GREAT: a text key.
std::string_view TutorialPraiseKey(const GameRecordDetail& d);

class Lx_PlayOp : public Scene {
 public:
  static constexpr const char* kSceneName = "Lx_GamePlay";
  static constexpr double kReadyWait = 2.0;  // real seconds of the "ready" overlay
  static constexpr double kLeadIn = 2.0;     // then the music starts this far ahead on the hardware clock

  // Registers the scene under its name.
  static void Register(SceneManager& scenes);

  // Where a play's request comes from and its outcome goes (set by whoever starts plays).
  static inline PlayPort hand_off;
  // Set by a launcher that plays without the stored "AUTOPLAY" preference.
  static inline std::optional<bool> autoplay_override;
  // Set by a script: perfect touches join the player's, and the play counts like any other
  // (auto-play is never recorded). Tests go through the records this way.
  static inline bool perfect_fingers = false;
  // Set by the game: makes the play's scene-transition controller.
  static inline std::function<std::unique_ptr<PlaySceneMoves>()> make_scene_moves;
  // The keys that play the lanes.
  static inline LaneKeys lane_keys = DefaultLaneKeys();

  enum class Stage { Loading, LeadIn, Playing, Ending, Left, LoadFailed };

  Lx_PlayOp();
  ~Lx_PlayOp() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void OnFocus(bool has_focus) override;

  // Bound to the buttons (and used by tests).
  void OnClickPause();
  void OnClickResume();
  void OnClickRestart();
  void SkipOrQuitGame();
  void OnGamePlayQuit();
  void EndGame(ClearState clear_state);
  void ReleaseMusicHandleAndGoto(const std::string& scene);

  // State for tests and tools.
  Stage stage() const { return stage_; }
  const std::string& load_error() const { return load_error_; }
  // The plain hit line's height on screen at the start, interface units (0 the middle).
  float hit_line_ui_y() const { return hit_line_ui_y_; }
  const PlayRequest& request() const { return request_; }
  const PlayCore* core() const { return core_.get(); }
  const AudioSource* music() const { return audio_ ? &audio_->music() : nullptr; }
  const PauseControl& pause() const { return pause_; }
  bool audio_started() const { return core_ && core_->audio_started(); }
  float cur_music_runtime() const { return core_ ? core_->cur_music_runtime() : 0.0f; }
  float clock_start() const { return clock_start_; }
  double track_start_time() const { return track_start_time_; }
  float music_length() const { return audio_ ? audio_->music_length() : 0.0f; }
  int dif_index() const { return overlays_.dif_index(); }
  bool keysounds_loaded() const { return audio_ && audio_->KeySoundsLoaded(); }
  int missing_pictures() const { return art_ ? art_->missing_count() : 0; }
  const GamePlayOptions& options() const { return opts_; }
  // Every judgment of the play so far, in order.
  const std::vector<JudgmentEvent>& judged() const { return judged_; }
  // Practice: the loop being played (0 the first), where it lies, and the clock a clip second
  // of the music stands for.
  bool practicing() const { return practice_.has_value(); }
  int practice_loop() const { return practice_loop_; }
  const PracticeSection& practice_section() const { return section_; }
  double ClockOfClip(double clip_seconds) const { return clock_start_ + clip_origin_ + speed_ * clip_seconds; }
  double ClipOfClock(double clock) const { return (clock - clock_start_ - clip_origin_) / speed_; }
  const HitErrorBar& hit_error_bar() const { return hit_error_; }
  // Watching a replay: the recorded frames stepped so far, of how many.
  bool watching() const { return watch_ != nullptr; }
  size_t watch_frames_stepped() const { return watch_next_; }
  size_t watch_frames() const { return watch_ ? watch_->frames.size() : 0; }
  // The hit animation node of a grid cell (row 0-4, lane 0-4), for tests.
  Node* HitAnimation(int row, int lane) const { return lanes_.HitAnimation(row, lane); }

 private:
  Routine LoadingSequence();
  Routine EndSequence();
  Routine ResumeCountdown();
  Routine RestartSequence();
  // The tutorial's end: what was hit, a word on it, and a retry.
  Routine TutorialEnd(GameRecordDetail d);
  std::string Text(std::string_view key, std::string_view fallback) const;
  Routine PauseArmWait();
  void ReadSettings();
  void BuildUi();
  Done BuildPlay(const std::string& chart_text);
  void ShowLoadFailure(const std::string& what, const std::string& reason);
  void Initialize();
  void BuildWorld();
  // The play clock for this frame, following the music the player hears.
  float AdvanceClock(double now);
  void Present(const FrameOutput& out, float dt);
  // Watching: steps the recorded frames due by `clock` (all that are left when it is none).
  void StepRecorded(std::optional<float> clock);
  void WatchUpdate(double now);
  void PlayAnnouncedKeySounds(float clock);
  void Pause();
  void ShowPauseWindow(bool show);
  void ShowLaneKeys(const LaneGeometry& g);
  // Focus lost or the window resized mid-play.
  void PauseForInterruption();
  // Practice: the loop's music stretched to its speed, and the next loop begun.
  ClipRef PracticeClip(const ClipRef& music);
  void StartNextLoop();
  void ShowPracticeLoop();

  Stage stage_ = Stage::Loading;
  std::string load_error_;
  float hit_line_ui_y_ = 0;
  bool frame_step_enabled_ = false;
  bool mode_skippable_ = false;
  bool mode_trial_ = false;
  bool end_started_ = false;

  PlayRequest request_;
  GamePlayOptions opts_;
  SystemOptions sys_;
  PlaySettings settings_;
  std::unique_ptr<PlaySceneMoves> moves_;
  std::unique_ptr<PlayCore> core_;
  std::unique_ptr<StageView> stage_view_;
  std::unique_ptr<PlayArtBook> art_;
  std::unique_ptr<PlayAudio> audio_;

  // The clock.
  double track_start_time_ = 0;
  float clock_start_ = 0;
  MusicClock clock_;
  bool heard_playing_ = false;  // the music was heard moving at the last frame
  double accept_from_ = 0;      // input from before this (monotonic) time is not read
  double audio_offset_ = 0;     // seconds the sound reaches the player late (the options)
  double visual_offset_ = 0;    // seconds the picture does
  bool vsync_before_ = false;   // the menus' vertical sync, given back when the play ends
  double clip_origin_ = 0;      // music seconds at the clip's start (practice: the loop's lead-in)
  double speed_ = 1;            // music seconds per clip second

  // Practice.
  std::optional<PracticeRange> practice_;
  PlayChart practice_chart_;
  PracticeSection section_;
  int practice_loop_ = 0;
  bool loop_waiting_ = false;  // the next loop's music is not heard yet
  Label* practice_label_ = nullptr;

  // Watching a replay.
  std::shared_ptr<const PlayRecording> watch_;
  size_t watch_next_ = 0;         // the next recorded frame to step
  bool watch_clock_runs_ = false;  // the music plays (the core's own flag follows the recording)
  float watch_clock_ = 0;          // the playback clock where it stands
  Label* watch_label_ = nullptr;

  // Pause.
  PauseControl pause_;
  std::shared_ptr<SceneLoad> restart_load_;

  // Input and per-frame scratch.
  PlayInput input_;
  std::vector<TouchEvent> events_;
  std::vector<JudgmentEvent> judged_;
  PerfectFingers fingers_;
  glm::ivec2 screen_seen_{0, 0};

  PlayTrace trace_;

  // Presenters.
  LanePresenter lanes_;
  NotePresenter notes_;
  HudPresenter hud_;
  HitErrorBar hit_error_;
  float hit_error_time_ = 0;
  PlayRecorder recorder_;
  uint64_t chart_seed_ = 0;
  OverlayPresenter overlays_;
  PausePresenter pause_view_;
  LoadFailurePresenter failure_view_;
};

}  // namespace lx
