#pragma once
// The play scene "Lx_GamePlay": reads GamePlayInfo, loads the chart and the music, runs the
// lead-in, schedules the music on the audio hardware clock, drives the play core every
// frame, draws what it reports, plays key sounds, handles pause, retry and quit, and on
// the end writes GamePlayInfo.detail and moves to the scene named for completion.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chart/chart_system.h"
#include "gameplay/play_core.h"
#include "gameplay/scene/play_art.h"
#include "gameplay/scene/play_presentation.h"
#include "gameplay/scene/stage_view.h"
#include "options/gameplay_options.h"
#include "options/system_options.h"
#include "platform/eng/app.h"

namespace lx {

class NoteLayer;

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

class Lx_PlayOp : public Scene {
 public:
  static constexpr const char* kSceneName = "Lx_GamePlay";
  static constexpr double kReadyWait = 2.0;  // real seconds of the "ready" overlay
  static constexpr double kLeadIn = 2.0;     // then the music starts this far ahead on the hardware clock

  // Registers the scene under its name.
  static void Register(SceneManager& scenes);

  // Set by a launcher that plays without the stored "AUTOPLAY" preference.
  static inline std::optional<bool> autoplay_override;
  // Set by the game: makes the play's scene-transition controller.
  static inline std::function<std::unique_ptr<PlaySceneMoves>()> make_scene_moves;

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
  const PlayCore* core() const { return core_.get(); }
  const AudioSource* music() const { return music_.get(); }
  const PauseControl& pause() const { return pause_; }
  bool audio_started() const { return core_ && core_->audio_started(); }
  float cur_music_runtime() const { return core_ ? core_->cur_music_runtime() : 0.0f; }
  float clock_start() const { return clock_start_; }
  double track_start_time() const { return track_start_time_; }
  float music_length() const { return music_length_; }
  bool keysounds_loaded() const;
  int missing_pictures() const { return art_ ? art_->missing_count() : 0; }
  const GamePlayOptions& options() const { return opts_; }
  // The hit animation node of a grid cell (row 0-4, lane 0-4), for tests.
  Node* HitAnimation(int row, int lane) const { return vanish_[row][lane]; }

 private:
  struct SkinParts;
  Routine LoadingSequence();
  Routine EndSequence(ClearState clear_state);
  Routine ResumeCountdown();
  Routine RestartSequence();
  Routine PauseArmWait();
  bool BuildPlay(const std::string& chart_text, std::string* error);
  void ShowLoadFailure(const std::string& what, const std::string& reason);
  void Initialize();
  void BuildWorld();
  void BuildUi();
  void LoadNotePictures();
  void LoadKeySounds();
  void ShowLevelInfo();
  void Pause();
  // Focus lost or the window resized mid-play.
  void PauseForInterruption();
  void ReleaseAudio();

  void CollectTouches(std::vector<TouchPoint>& out);
  void Present(const FrameOutput& out);
  void PresentLanes(const FrameOutput& out);
  void PresentNotes(const FrameOutput& out);
  void PresentEvents(const FrameOutput& out);
  void PresentHud(const FrameOutput& out);
  void AnimateAccDisplay(int judgment);
  void AnimateLane(const JudgmentEvent& j);
  SpriteRef NotePicture(const Lx_NoteObj& n) const;
  glm::vec3 HitLineWorld(bool gravity, int lane, float x_offset) const;

  Stage stage_ = Stage::Loading;
  std::string load_error_;
  bool frame_step_enabled_ = false;
  bool mode_skippable_ = false;
  bool mode_trial_ = false;
  bool end_started_ = false;
  int dif_index_ = 7;
  std::string level_text_;

  GamePlayOptions opts_;
  SystemOptions sys_;
  PlaySettings settings_;
  std::unique_ptr<PlaySceneMoves> moves_;
  std::unique_ptr<Lx_ChartSystem> chart_;
  std::unique_ptr<PlayCore> core_;
  std::unique_ptr<StageView> stage_view_;
  std::unique_ptr<PlayArtBook> art_;

  // Audio.
  std::unique_ptr<AudioSource> music_;
  std::unique_ptr<AudioSource> overlay_sound_;
  std::unique_ptr<KeySoundPlayer> keys_;
  std::string music_path_;
  bool music_loaded_ = false;
  float music_length_ = 0;
  double track_start_time_ = 0;
  double clock_anchor_ = 0;  // smoothed real time at which the play clock starts
  bool first_clock_frame_ = false;
  float clock_start_ = 0;

  // Pause.
  PauseControl pause_;
  std::shared_ptr<SceneLoad> restart_load_;

  // Per-frame scratch.
  std::vector<TouchPoint> touches_;
  std::array<bool, 5> key_down_{};
  glm::ivec2 screen_seen_{0, 0};
  float score_shown_ = 0;
  float last_alpha_plain_ = -1, last_alpha_gravity_ = -1;
  int cur_txtev_index_ = 0;

  // Pictures: [side][slot][0 general, 1-5 lanes].
  std::array<std::array<std::array<SpriteRef, 6>, 15>, 2> note_sprite_{};
  SpriteRef bar_sprite_, slide_sprite_, glow_sprite_, tick_sprite_;

  // World.
  Node* plain_group_ = nullptr;
  Node* gravity_group_ = nullptr;
  std::array<Node*, 5> plain_lane_{};
  std::array<Node*, 5> gravity_lane_{};
  std::array<Image*, 5> lane_pic_plain_{};
  std::array<Image*, 5> lane_pic_gravity_{};
  std::array<Image*, 5> beam_plain_{};
  std::array<Image*, 5> beam_gravity_{};
  std::array<Image*, 5> hit_beam_gravity_{};
  std::vector<Image*> plain_edges_;
  std::vector<Image*> gravity_edges_;
  std::vector<Image*> gravity_uppers_;
  std::array<Image*, 4> emitters_{};
  Image* hitline_ = nullptr;
  Image* hitline_glow_ = nullptr;
  Image* gravity_hitline_ = nullptr;
  std::array<Image*, 2> gear_base_{}, gear_emit_{}, gear_gauge_{}, gear_gauge_base_{};
  SpriteRef gauge_full_sprite_;
  NoteLayer* note_layer_ = nullptr;
  std::array<std::array<Image*, 5>, 5> vanish_{};
  std::array<Image*, 5> impact_{};
  Image* bg_ = nullptr;
  Image* bg_effect_ = nullptr;

  // Canvas.
  Label* score_text_ = nullptr;
  Label* exscore_text_ = nullptr;
  Node* combo_root_ = nullptr;
  std::vector<Image*> combo_digits_;
  std::array<SpriteRef, 10> digit_sprites_{};
  Image* combo_label_ = nullptr;
  Label* combo_fallback_ = nullptr;
  std::array<Image*, 4> acc_{};
  SpriteRef acc1_sprite_, acc1_best_sprite_, acc_tick_sprite_;
  Image* fast_ = nullptr;
  Image* slow_ = nullptr;
  std::array<Label*, 2> gauge_text_{};
  Label* event_text_ = nullptr;
  std::array<Image*, 2> guide_hand_{};
  Image* progress_fill_ = nullptr;
  Image* ready_ = nullptr;
  Label* countdown_ = nullptr;
  Image* overlay_fail_ = nullptr;
  Image* overlay_fc_ = nullptr;
  Image* overlay_perfect_ = nullptr;
  Button* pause_button_ = nullptr;
  Label* pause_button_label_ = nullptr;
  Node* pause_window_ = nullptr;
  Button* retry_button_ = nullptr;
  Node* error_panel_ = nullptr;
  Label* error_text_ = nullptr;
  Label* loading_text_ = nullptr;
};

}  // namespace lx
