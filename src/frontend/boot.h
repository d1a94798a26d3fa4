#pragma once
// The boot scene's decisions: the screen size, and the version gate before the title (or
// the first-launch tutorial play).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/content_load.h"
#include "online/server_info.h"

namespace lx {
class PrefsStore;
class ScriptCodes;
}  // namespace lx

namespace lx::frontend {

class PopupStack;

struct Resolution {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Resolution&) const = default;
};
// The display's size brought down to a height of 1080 when it is taller (width kept in
// proportion, single precision, halves to even).
Resolution ChooseBootResolution(int32_t display_width, int32_t display_height);
// The rendering size for the "SystemOptions_ResolutionP" option: scaled by p / 1080 when
// that makes it smaller, else the device size.
Resolution ScaledResolution(Resolution device, int32_t resolution_p);

using UpdateState = ::lx::UpdateState;

// What the server-information read gave.
struct ServerInfoOutcome {
  bool obtained = false;
  bool under_maintenance = false;
  std::string maintenance_end_text;  // the expected end as the device shows it
  UpdateState update = UpdateState::UpToDate;
};

// The level record and flags the boot hands to the play for the first-launch tutorial.
struct PlayHandOff {
  LevelContentLoad level;
  int32_t gauge_type = 0;  // a GaugeType
  bool is_trial_play = false;
  bool is_skippable = false;
  std::string scene_on_quit;
  std::string scene_on_complete;
};

class BootServices {
 public:
  virtual ~BootServices() = default;
  virtual bool NetworkReachable() = 0;
  // Why the game's data store could not be opened (empty: it is open).
  virtual std::string DataStoreProblem() { return {}; }
  // Tries to open it again; true when it opened.
  virtual bool RetryDataStore() { return false; }
  // Waits as long as the data store needs to come up, then reads the server information.
  virtual void GetServerInfo(std::function<void(ServerInfoOutcome)> done) = 0;
  virtual void QuitGame() = 0;
};

inline constexpr const char* kGamePlayTutorialKey = "GamePlayTutorial_PartA";

class BootGate {
 public:
  enum class Step {
    Configuring,
    FetchingServerInfo,
    NetworkPopup,       // 2012
    DataStorePopup,     // 2015: the store on this device does not open
    ServerInfoPopup,    // 2013
    Maintenance,        // terminal: the notice's button quits
    UpdateRequired,     // 2000
    UpdateRecommended,  // 2001
    LoadTitle,          // load "Lx_TitleLogin" directly
    LoadTutorial,       // tutorial_hand_off() is set; load the play in the background
  };

  struct View {
    bool progress_visible = false;
    std::string progress_text;  // "init_checkversion"
    bool maintenance_visible = false;
    std::string maintenance_text;
    bool tutorial_load_visible = false;
  };

  BootGate(BootServices& services, PopupStack& popups, PrefsStore& prefs, const ScriptCodes* texts);
  ~BootGate();

  // Starts the check (again after a reconnect).
  void CheckAppVersion();

  Step step() const { return step_; }
  const View& view() const { return view_; }
  const std::optional<PlayHandOff>& tutorial_hand_off() const { return tutorial_; }

  // The first-launch tutorial's hand-off (a level with no catalogue entry).
  static PlayHandOff TutorialHandOff();

 private:
  void OnServerInfo(const ServerInfoOutcome& info);
  void StartGame();
  std::string Text(const char* key) const;

  BootServices& services_;
  PopupStack& popups_;
  PrefsStore& prefs_;
  const ScriptCodes* texts_;
  Step step_ = Step::Configuring;
  View view_;
  std::optional<PlayHandOff> tutorial_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The background load of the play scene from a loading screen: the shown value follows the
// reported progress, and once the load reached 90 % the scene is let in no sooner than
// `hold_seconds` after (4 s on the loading scene, 2 s for the boot's tutorial).
class LoadingHold;
// How far along the wait is, 0..1, for a progress bar: the first tenth follows the load, the
// rest the hold after it (which the player would otherwise watch standing still).
float LoadingShown(const LoadingHold& hold, float progress, float hold_seconds);

class LoadingHold {
 public:
  explicit LoadingHold(float hold_seconds) : hold_(hold_seconds) {}
  // The first frame only waits; on the second the load starts. True on the frame the
  // screen must start the background load.
  bool Frame();
  // Each later frame with its scaled time and the load's progress (0..0.9 while held back).
  // True once activation may be allowed.
  bool Step(float scaled_dt, float progress);
  float load() const { return load_; }
  float timer() const { return timer_; }
  bool loading() const { return started_; }
  bool done() const { return done_; }

 private:
  float hold_;
  int frames_ = 0;
  bool started_ = false;
  bool done_ = false;
  float timer_ = 0.0f;
  float load_ = 0.0f;
};

}  // namespace lx::frontend
