/*
 * Picks the screen size, decides what follows the boot scene and paces a background load. BootGate
 * checks the network, the data store and the server information in that order; each obstacle sets
 * step_ and shows a popup or notice, and a retry starts again from the first check. When nothing
 * stands in the way, StartGame chooses the title or the tutorial. LoadingHold is driven frame by
 * frame, Frame first and then Step, and LoadingShown turns its state into a bar value.
 */
#include "frontend/boot.h"

#include <algorithm>
#include <cmath>

#include "catalogue/text_table.h"
#include "frontend/popups.h"
#include "frontend/scene_flow.h"
#include "platform/log.h"
#include "platform/numeric.h"
#include "platform/prefs_store.h"

namespace lx::frontend {

// A 3120 x 1440 display becomes 2340 x 1080; one of 1080 lines or fewer keeps its size.
Resolution ChooseBootResolution(int32_t w0, int32_t h0) {
  constexpr int32_t kTarget = 1080;
  if (h0 > kTarget) {
    const float w = static_cast<float>(w0) / static_cast<float>(h0) * static_cast<float>(kTarget);
    return {RoundHalfEven(w), kTarget};
  }
  return {w0, h0};
}

Resolution ScaledResolution(Resolution device, int32_t resolution_p) {
  // The option is a share of 1080, not a height to reach: 720 turns 1920 x 1080 into 1280 x 720,
  // but a device 900 high into one 600 high.
  const float r = static_cast<float>(resolution_p) / 1080.0f;
  const int32_t w = RoundHalfEven(static_cast<float>(device.width) * r);
  const int32_t h = RoundHalfEven(static_cast<float>(device.height) * r);
  if (h < device.height) return {w, h};
  return device;
}

BootGate::BootGate(BootServices& services, PopupStack& popups, PrefsStore& prefs, const ScriptCodes* texts)
    : services_(services), popups_(popups), prefs_(prefs), texts_(texts) {
  view_.progress_text = Text("init_checkversion");
}

BootGate::~BootGate() { *alive_ = false; }

std::string BootGate::Text(const char* key) const {
  return texts_ ? texts_->GetScriptValue(key) : std::string(key);
}

void BootGate::CheckAppVersion() {
  view_.progress_visible = true;
  if (!services_.NetworkReachable()) {
    view_.progress_visible = false;
    step_ = Step::NetworkPopup;
    std::weak_ptr<bool> alive = alive_;
    popups_.SetPopup(
        PopupCases::networkUnreachable, [this, alive] { if (!alive.expired()) CheckAppVersion(); },
        [this, alive] { if (!alive.expired()) services_.QuitGame(); });
    return;
  }
  // A store that does not open would keep the gate waiting for ever: say why, and let the
  // player retry (after freeing space, say) or quit.
  if (const std::string why = services_.DataStoreProblem(); !why.empty()) {
    view_.progress_visible = false;
    step_ = Step::DataStorePopup;
    std::weak_ptr<bool> alive = alive_;
    auto id = popups_.SetPopup(
        PopupCases::dataStoreFailed,
        [this, alive] {
          if (alive.expired()) return;
          // The result is not needed here, because CheckAppVersion asks for the store's problem
          // again and reopens the popup if it remains.
          services_.RetryDataStore();
          CheckAppVersion();
        },
        [this, alive] { if (!alive.expired()) services_.QuitGame(); });
    if (id) popups_.FillBody(*id, {{"{reason}", why}});
    return;
  }
  step_ = Step::FetchingServerInfo;
  std::weak_ptr<bool> alive = alive_;
  services_.GetServerInfo([this, alive](ServerInfoOutcome info) {
    if (alive.expired()) return;
    OnServerInfo(info);
  });
}

void BootGate::OnServerInfo(const ServerInfoOutcome& info) {
  view_.progress_visible = false;
  if (!info.obtained) {
    step_ = Step::ServerInfoPopup;
    std::weak_ptr<bool> alive = alive_;
    popups_.SetPopup(
        PopupCases::serverInfoReceiveFailed, [this, alive] { if (!alive.expired()) CheckAppVersion(); },
        [this, alive] { if (!alive.expired()) services_.QuitGame(); });
    return;
  }
  // Tested before the update state, so during maintenance no update popup appears.
  if (info.under_maintenance) {
    step_ = Step::Maintenance;
    view_.maintenance_visible = true;
    view_.maintenance_text =
        FillPlaceholders(Text("popup_server_maintenance"), {{"{endtime}", info.maintenance_end_text}});
    return;
  }
  switch (info.update) {
    case UpdateState::Required:
      step_ = Step::UpdateRequired;
      popups_.SetPopup(PopupCases::requiredUpdate);
      return;
    case UpdateState::Recommended:
      step_ = Step::UpdateRecommended;
      // Only the second callback goes on to the game; the first is empty and leaves the gate at
      // this step.
      popups_.SetPopup(PopupCases::recommendedUpdate, {}, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) StartGame();
      });
      return;
    case UpdateState::UpToDate:
      StartGame();
      return;
  }
}

PlayHandOff BootGate::TutorialHandOff() {
  PlayHandOff h;
  h.level = LevelContentLoad::Tutorial();
  h.gauge_type = 0;
  h.is_trial_play = false;
  h.is_skippable = true;
  h.scene_on_quit = std::string(scene::kTitleLogin);
  h.scene_on_complete = std::string(scene::kTitleLogin);
  return h;
}

void BootGate::StartGame() {
  if (prefs_.GetInt(kGamePlayTutorialKey, 0) != 0) {
    step_ = Step::LoadTitle;
    return;
  }
  tutorial_ = TutorialHandOff();
  view_.tutorial_load_visible = true;
  step_ = Step::LoadTutorial;
}

float LoadingShown(const LoadingHold& hold, float progress, float hold_seconds) {
  if (hold.done()) return 1.0f;
  // The hold_seconds test also keeps the division below from dividing by zero. With a hold of 4 s
  // and the timer at 1 s, the bar stands at 0.1 + 0.9 x 0.25 = 0.325.
  if (progress < 0.9f || hold_seconds <= 0) return 0.1f * std::clamp(hold.load(), 0.0f, 1.0f);
  return 0.1f + 0.9f * std::clamp(hold.timer() / hold_seconds, 0.0f, 1.0f);
}

bool LoadingHold::Frame() {
  if (started_) return false;
  // The first call returns false and the second returns true; after that started_ keeps the load
  // from being started twice.
  if (frames_++ == 0) return false;
  started_ = true;
  timer_ = 0.0f;
  load_ = 0.0f;
  return true;
}

bool LoadingHold::Step(float scaled_dt, float progress) {
  if (!started_ || done_) return done_;
  timer_ += scaled_dt;
  // The share of the gap closed per frame grows with the timer and is the whole gap from 1 s on,
  // so load_ really arrives at 1 and the exact comparison below can hold.
  const float k = std::clamp(timer_, 0.0f, 1.0f);
  if (progress >= 0.9f) {
    load_ += (1.0f - load_) * k;
    if (timer_ >= hold_ && load_ == 1.0f) done_ = true;
  } else {
    load_ += (progress - load_) * k;
    // Restarting the timer at each catch-up keeps time spent on earlier progress from counting
    // toward the hold.
    if (load_ >= progress) timer_ = 0.0f;
  }
  return done_;
}

}  // namespace lx::frontend
