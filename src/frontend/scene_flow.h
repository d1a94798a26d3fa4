#pragma once
// Scene names, the back stack, and the shutter that closes over a scene before the next one
// loads. Everything here is a step function of explicit frame times: the screen calls
// Advance once per frame with the frame's real (unscaled) and game (scaled) times and acts
// on the cues it takes out.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lx::frontend {

namespace scene {
inline constexpr std::string_view kTitleLogin = "Lx_TitleLogin";
inline constexpr std::string_view kMainMenuLobby = "Lx_MainMenuLobby";
inline constexpr std::string_view kSelectMusic = "Lx_SelectMusic";
inline constexpr std::string_view kLoadMusic = "Lx_LoadMusic";
inline constexpr std::string_view kGamePlay = "Lx_GamePlay";
inline constexpr std::string_view kResultScore = "Lx_ResultScore";
inline constexpr std::string_view kShopProducts = "Lx_ShopProducts";
inline constexpr std::string_view kProfileSettings = "Lx_ProfileSettings";
inline constexpr std::string_view kSystemSettings = "Lx_SystemSettings";
inline constexpr std::string_view kGamePlaySettings = "Lx_GamePlaySettings";
}  // namespace scene

// The console lines typed on the shutter for a target scene (also shown untyped when that
// scene starts).
std::string_view ConsoleMessageFor(std::string_view scene_name);

// Where back buttons return to. Lives for the whole process (Instance()), so a scene reached
// by several moves still knows the way back. Small: the oldest entry goes when it is full.
class SceneHistory {
 public:
  static constexpr size_t kCapacity = 8;

  static SceneHistory& Instance();

  // Records `scene` as a place to come back to (a repeat of the last entry is not stored).
  void Push(std::string_view scene);
  // The scene a back move from `active` goes to: the latest entry that is not `active`.
  std::optional<std::string> BackTarget(std::string_view active) const;
  // Removes the entries a back move from `active` consumed (that target and any stale
  // entries naming `active` above it).
  void ConsumeBackTarget(std::string_view active);
  // The latest entry, or empty.
  std::string Previous() const;
  const std::vector<std::string>& Entries() const { return entries_; }
  void Clear() { entries_.clear(); }

 private:
  std::vector<std::string> entries_;
};

// Typing of the console text: two characters per step with the cursor "_", a pause after
// each step and each line. Each pause lasts until the game time since it began reaches its
// length; time beyond that is not carried into the next pause, as a per-frame routine does.
class ConsoleTyper {
 public:
  static constexpr double kCharInterval = 0.003;
  static constexpr double kLineDelayInterval = 0.01;

  // Clears the text and shows the first step at once.
  void Start(std::string_view message);
  void Advance(double game_dt);
  const std::string& Text() const { return text_; }
  bool Running() const { return running_; }
  // Characters of the message without line breaks, and typed so far (code points).
  int TotalChars() const { return total_chars_; }
  int TypedChars() const { return typed_chars_; }

 private:
  struct Step {
    std::string text;
    double wait;
    int typed;
  };
  std::vector<Step> steps_;
  size_t next_ = 0;
  double waited_ = 0.0;
  std::string text_;
  bool running_ = false;
  int total_chars_ = 0;
  int typed_chars_ = 0;
};

// A volume falling to 0 over `duration` with the curve a = (elapsed / duration)^power.
// Step is called once per frame from the frame it starts in; the first frame at which the
// elapsed time is no longer below the duration sets 0 and stops.
class VolumeFade {
 public:
  VolumeFade(float start_volume, float duration, float power);
  // Returns the volume to set this frame.
  float Step(float unscaled_dt);
  float Volume() const { return volume_; }
  bool Stopped() const { return stopped_; }

 private:
  float start_;
  float duration_;
  float power_;
  float elapsed_ = 0.0f;
  float volume_;
  bool stopped_ = false;
};

// What the screen does for the shutter, in order.
enum class ShutterCue {
  PlayOpenSound,        // one-shot voice of the opening sound; it ends on its own
  PlayCloseSound,       // one-shot voice of the closing sound, left to ring into the next scene
  StopTransitionSounds, // an immediate move cuts them
  AnimOpen,             // "shutter_open" from its start
  AnimClose,            // "shutter_close" from its start
  AnimShutterlessFade,  // "shutterless_fadeout"
  FadeOutMusic,         // menu music and the extra music source: 1 s, power 2
  LoadScene,            // load `scene` now; this controller is finished
};
struct ShutterEvent {
  ShutterCue cue;
  std::string scene;  // LoadScene only
  bool operator==(const ShutterEvent&) const = default;
};

struct ShutterView {
  bool shutter_visible = false;
  bool input_enabled = true;  // the scene's main interface receives touches
  std::string console_text;
};

// The scene-transition controller of one scene.
class ShutterController {
 public:
  enum class Phase { NotStarted, Opening, Idle, Closing, Finished };
  static constexpr double kOpenSeconds = 1.0;   // real time
  static constexpr double kCloseSeconds = 1.2;  // real time
  static constexpr float kMusicFadeSeconds = 1.0f;
  static constexpr float kMusicFadePower = 2.0f;

  ShutterController(std::string active_scene, bool hide_on_start,
                    SceneHistory& history = SceneHistory::Instance());

  void OnSceneStart();

  // Each returns true when the move was taken. While a shuttered move is closing another
  // shuttered move is ignored; an immediate move still wins.
  bool Goto(std::string_view next_scene, bool set_cur_scene_as_prev = false);
  bool UpdatePrevSceneAndGoto(std::string_view next_scene) { return Goto(next_scene, true); }
  bool GotoWithoutShutter(std::string_view next_scene);
  bool GotoImmediately(std::string_view next_scene);
  bool UpdatePrevSceneAndGotoImmediately(std::string_view next_scene);
  // Nothing happens without a scene to go back to; never goes to the active scene.
  bool GoBack(bool immediate_move);

  void Advance(double real_dt, double game_dt);

  std::vector<ShutterEvent> TakeEvents();
  const std::vector<ShutterEvent>& PendingEvents() const { return events_; }
  ShutterView View() const;
  Phase phase() const { return phase_; }
  const std::string& active_scene() const { return active_; }
  // The scene being moved to, or empty.
  const std::string& target_scene() const { return target_; }

 private:
  bool StartClosing(std::string_view next, bool shutterless);
  bool CanStartShutteredMove() const;

  std::string active_;
  bool hide_on_start_;
  SceneHistory& history_;
  Phase phase_ = Phase::NotStarted;
  double phase_time_ = 0.0;
  bool shutter_visible_ = false;
  bool input_enabled_ = true;
  std::string target_;
  std::string console_fixed_;
  bool typing_ = false;
  ConsoleTyper typer_;
  std::vector<ShutterEvent> events_;
};

}  // namespace lx::frontend
