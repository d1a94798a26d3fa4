// The boot scene: display and language, then the version gate before the title (or the
// first-launch tutorial play).
#include <memory>

#include "frontend/boot.h"
#include "frontend/load_music.h"
#include "frontend/play_hand_off.h"
#include "platform/cloud/cloud_backend.h"
#include "frontend/scenes/device_options.h"
#include "frontend/scenes/game_world.h"
#include "frontend/scenes/menu_scene.h"
#include "frontend/scenes/menu_widgets.h"
#include "frontend/scenes/scenes.h"
#include "platform/log.h"
#include "platform/prefs_store.h"

namespace lx::scenes {

namespace {

// Chinese without a script counts as simplified, and a language with no case here falls back to
// EN, so the result is never empty.
std::string LanguageCode(SystemLanguage l) {
  switch (l) {
    case SystemLanguage::Chinese:
    case SystemLanguage::ChineseSimplified: return "CN";
    case SystemLanguage::ChineseTraditional: return "TW";
    case SystemLanguage::French: return "FR";
    case SystemLanguage::Japanese: return "JP";
    case SystemLanguage::Korean: return "KR";
    case SystemLanguage::Portuguese: return "PT";
    case SystemLanguage::Russian: return "RU";
    case SystemLanguage::Spanish: return "ES";
    case SystemLanguage::Vietnamese: return "VI";
    default: return "EN";
  }
}

// Build prepares the device, the language and the widgets, then starts the gate. From then on the
// gate decides and the scene follows: each Tick copies the gate's view into the widgets and acts
// on its current step. The raw pointers only refer to nodes added under main(), while the gate
// itself is owned here.
class BootScene final : public MenuScene {
 public:
  BootScene() : MenuScene(kBootScene, {.header = false, .music = false, .hide_on_start = true}) {}

 private:
  void Build() override {
    GameWorld& w = *GameWorld::Get();
    // Display: vertical sync on, as a desktop expects (the menus cap their own rate); no
    // anti-aliasing until a play asks for it.
    app().device().SetVSync(true);
    app().device().SetAntiAliasing(0);
    // The screen size the other screens scale from. The desktop window keeps the size the
    // player gave it; the size chosen for the display is what the settings scale.
    const glm::ivec2 display = app().device().DisplaySize();
    const frontend::Resolution r = frontend::ChooseBootResolution(display.x, display.y);
    // Set before ApplyStoredDeviceOptions runs below, because that call reads device_height as the
    // base for the render height.
    Lx_MainPlayerRef::device_width = r.width;
    Lx_MainPlayerRef::device_height = r.height;
    LogInfo("Init", "Resolution Set: " + std::to_string(r.width) + "x" + std::to_string(r.height) +
                        " (Monitor: " + std::to_string(display.x) + "x" + std::to_string(display.y) + ")");
    // Without a backend the sign-in is skipped. A failed sign-in is only logged and does not hold
    // up the boot. The callback captures nothing, so it does not depend on this scene still being
    // there when the answer comes.
    if (auto* games = w.backend() ? &w.backend()->Games() : nullptr) {
      games->Activate();
      games->Authenticate([](cloud::Result<cloud::GamePlayer> res) {
        if (!res.ok()) LogFailed("Init", "GameServiceAuthenticate", res.message());
      });
    }
    // Language.
    PrefsStore& prefs = PrefsStore::Instance();
    // "N/A" stands for no stored choice. The first boot then takes the system's language and
    // stores it, for example "KR" on a Korean system, so later boots read the stored code and no
    // longer ask the device.
    std::string code = prefs.GetString("SystemOptions_MainLanguage", "N/A");
    if (code == "N/A") {
      code = LanguageCode(app().device().Language());
      prefs.SetString("SystemOptions_MainLanguage", code);
    }
    // The language has to be in place before the labels below are built, since they take their
    // text from the script as they are created.
    Lx_MainPlayerRef::SetScriptCodes(code);
    if (App* a = &app(); a->Fonts()) a->Fonts()->SetLanguage(code);
    // The player's volumes, window mode and render height.
    ApplyStoredDeviceOptions(app());

    auto& center = main().Add<Node>("Center");
    AddLogo(center, "Logo", {0, 70}, {900, 210});
    progress_ = &AddLabel(center, "ProgressText", "", 30, theme::kTextDim, {0, -90}, {900, 50});
    spinner_ = &center.Add<Spinner>("Spinner");
    spinner_->position = {0, -180, 0};
    // Shares its place with the progress text; Sync shows each of them according to the gate's
    // view.
    tutorial_ = &AddLabel(center, "TutorialLoad", Tr("boot_preparing_tutorial"), 34, theme::kCyan, {0, -90},
                          {900, 60});
    tutorial_->SetActive(false);

    // The maintenance notice, placed in the scene: its button quits.
    maintenance_ = &main().Add<Node>("ServerUnderMaintenance");
    maintenance_->layout = RectLayout::Stretch();
    maintenance_->order = 90;
    auto& dim = maintenance_->Add<Image>("Backdrop");
    dim.layout = RectLayout::Stretch();
    dim.color = theme::kPopupDim;
    auto& panel = AddPanel(*maintenance_, "Panel", {0, 0}, {900, 480}, theme::kPanel, theme::kGold, 24);
    panel.glow = theme::kGold.WithAlpha(0.15f);
    AddLabel(*maintenance_, "Head", Lx_MainPlayerRef::s().GetScriptValue("headtxt_notice"), 40, theme::kGold,
             {0, 190}, {800, 60}, HAlign::Center, true);
    maintenance_text_ = &AddLabel(*maintenance_, "ServerUnderMaintenanceText", "", 32, theme::kText, {0, 40},
                                  {800, 220});
    AddButton(*maintenance_, "QuitGame", Lx_MainPlayerRef::s().GetScriptValue("btntext_quitgame"), {0, -170},
              {340, 90}, [this] { GameWorld::Get()->boot_services().QuitGame(); }, ButtonStyle::Accent,
              theme::kGold);
    maintenance_->SetActive(false);

    // Created after the widgets because Sync writes to all of them without null checks. Calling
    // Sync right after CheckAppVersion shows the gate's first state without waiting for a Tick.
    gate_ = std::make_unique<frontend::BootGate>(w.boot_services(), popups(), prefs, &Lx_MainPlayerRef::s());
    gate_->CheckAppVersion();
    Sync();
  }

  void Sync() {
    const auto& v = gate_->view();
    progress_->SetActive(v.progress_visible);
    progress_->SetText(v.progress_text);
    // One spinner serves both waits, the version check and the tutorial load.
    spinner_->SetActive(v.progress_visible || v.tutorial_load_visible);
    maintenance_->SetActive(v.maintenance_visible);
    maintenance_text_->SetText(v.maintenance_text);
    tutorial_->SetActive(v.tutorial_load_visible);
  }

  void Tick() override {
    Sync();
    switch (gate_->step()) {
      case frontend::BootGate::Step::LoadTitle:
        // The gate can report this step again on later frames, so leaving_ keeps the title from
        // being loaded twice.
        if (!leaving_) {
          leaving_ = true;
          app().scenes().Load("Lx_TitleLogin");
        }
        break;
      case frontend::BootGate::Step::LoadTutorial: TickTutorial(); break;
      default: break;
    }
  }

  // Runs once per frame while the gate reports LoadTutorial and moves through three stages, told
  // apart by hold_ and load_ being empty or set: hand over the play's settings, wait for the hold
  // to let the load begin, then feed it the load's progress until the scene may activate.
  void TickTutorial() {
    if (!hold_) {
      // The gate must have its hand-off ready by the time it reports LoadTutorial. The settings
      // are stored before the play scene starts loading.
      const auto& h = *gate_->tutorial_hand_off();
      GamePlayInfo::SetGamePlayInfo(h.level, static_cast<GaugeType>(h.gauge_type), h.is_trial_play, h.is_skippable,
                                    h.scene_on_quit, h.scene_on_complete);
      hold_.emplace(frontend::kTutorialLoadingHoldSeconds);
    }
    if (!load_) {
      // The load starts with activation held back, and this frame ends here, so Step first sees
      // the load's progress on the next frame.
      if (hold_->Frame()) load_ = app().scenes().LoadAsync("Lx_GamePlay", false);
      return;
    }
    // Activation is allowed only once the hold agrees, given both the game time and the progress.
    if (hold_->Step(Game(), load_->Progress())) load_->allow_activation = true;
  }

  std::unique_ptr<frontend::BootGate> gate_;
  Label* progress_ = nullptr;
  Node* spinner_ = nullptr;
  Label* tutorial_ = nullptr;
  Node* maintenance_ = nullptr;
  Label* maintenance_text_ = nullptr;
  bool leaving_ = false;
  std::optional<frontend::LoadingHold> hold_;
  // Null until the tutorial load has begun.
  std::shared_ptr<SceneLoad> load_;
};

}  // namespace

std::unique_ptr<Scene> MakeBootScene() { return std::make_unique<BootScene>(); }

}  // namespace lx::scenes
