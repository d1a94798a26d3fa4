/*
 * Drives the title scene as a chain of asynchronous steps, with step_ deciding which events are
 * accepted. A completed login starts the reads of main data and then records; their outcome leads
 * through a sync, touch or legacy check to the start button, or to a retry popup that begins the
 * reads again. Touching the button compares versions and then denies entry, goes to the lobby, or
 * saves first. Answers pass through Guard, which drops them once the flow is destroyed, while
 * closed_ only stops changes to the view, popups and scene.
 */
#include "frontend/title.h"

#include "catalogue/text_table.h"
#include "frontend/boot.h"
#include "frontend/popups.h"
#include "frontend/scene_flow.h"
#include "frontend/text_util.h"
#include "platform/log.h"
#include "platform/prefs_store.h"

#include <type_traits>

namespace lx::frontend {

namespace {
// Log tag shared by the messages of this flow.
constexpr const char* kTag = "Lx_TitleLogin";

// Wraps a continuation so it runs only while the flow exists.
template <class... A>
std::function<void(A...)> Guard(const std::shared_ptr<TitleFlow*>& self,
                                std::type_identity_t<std::function<void(TitleFlow&, A...)>> fn) {
  // Only a weak pointer is kept, so a pending answer does not hold self_ alive. The
  // type_identity_t in the signature keeps fn out of template deduction, which lets callers name
  // the argument types and pass a plain lambda.
  std::weak_ptr<TitleFlow*> weak = self;
  return [weak, fn](A... a) {
    if (auto p = weak.lock()) fn(**p, a...);
  };
}
}  // namespace

// The services, popups, shutter and preferences are held by reference and must outlive the flow.
TitleFlow::TitleFlow(TitleServices& services, PopupStack& popups, ShutterController& shutter, PrefsStore& prefs,
                     std::string login_complete_template)
    : services_(services),
      popups_(popups),
      shutter_(shutter),
      prefs_(prefs),
      template_(std::move(login_complete_template)),
      self_(std::make_shared<TitleFlow*>(this)) {}

// Destroying self_ is what expires the weak pointers in continuations still waiting for an answer.
TitleFlow::~TitleFlow() = default;

void TitleFlow::OnSceneLoad() {
  view_.touch_to_start_enabled = false;
  prefs_.SetInt(kGamePlayTutorialKey, 1);
  prefs_.Flush();
  // Taking the flag also clears it, so the popup appears once per forced logout.
  if (services_.TakeKickedFlag()) popups_.SetPopup(PopupCases::anotherDevice);
}

void TitleFlow::OnLoginCompleted() {
  // A repeated notification must not restart work under way or already finished. After a retry
  // offer or a version denial a new login is accepted and reads everything again.
  if (step_ == Step::Fetching || step_ == Step::Ready || step_ == Step::Saving || step_ == Step::Leaving) return;
  uid_ = services_.UserId();
  Fetch();
}

void TitleFlow::Fetch() {
  // Set before the request, so that an answer delivered inside the call is not overwritten
  // afterwards.
  step_ = Step::Fetching;
  if (!closed_) view_.short_load_visible = true;
  // Captured by value, so both reads use the same account even if uid_ changes in between.
  const std::string uid = uid_;
  services_.FetchMainData(uid, Guard<FetchOutcome>(self_, [uid](TitleFlow& t, FetchOutcome main) {
    // Without main data there is nothing to gain from the second read, so both count as failed.
    if (main == FetchOutcome::Failed) {
      t.AfterFetch(main, FetchOutcome::Failed);
      return;
    }
    t.services_.FetchRecords(uid, Guard<FetchOutcome>(t.self_, [main](TitleFlow& t2, FetchOutcome records) {
      t2.AfterFetch(main, records);
    }));
  }));
}

void TitleFlow::AfterFetch(FetchOutcome main, FetchOutcome records) {
  // A read that failed is never taken for a new account: nothing may be written over the
  // cloud copy, so the player is offered the read again.
  if (main == FetchOutcome::Failed || records == FetchOutcome::Failed) {
    LogFailed(kTag, "FetchUserData", "network error; offering a retry");
    OfferRetry();
    return;
  }
  const std::string uid = uid_;
  if (main == FetchOutcome::Ok) {
    // This replaces the stored uid, so it runs only after both reads have passed.
    const bool other_account = services_.UpdateLatestLoginUUID(uid);
    // Takes the flow as a parameter instead of capturing this, because it may run from a later
    // continuation.
    auto touch = [uid](TitleFlow& t) {
      t.services_.TouchMainData(uid, Guard<bool>(t.self_, [](TitleFlow& t2, bool) { t2.EnableTouchToStart(); }));
    };
    // Pending records are synced only when the same account signs in again. The results of the
    // sync and the touch are not checked: either way the button is enabled.
    if (!other_account) {
      services_.SyncPendingRecords(uid, Guard<bool>(self_, [touch](TitleFlow& t, bool) { touch(t); }));
    } else {
      touch(*this);
    }
    return;
  }
  // The account holds no main data: older-version data, or a new player.
  services_.CheckLegacyData(uid, Guard<LegacyCheckResult>(self_, [](TitleFlow& t, LegacyCheckResult r) {
    switch (r) {
      case LegacyCheckResult::Success:
        LogInfo(kTag, "Legacy data found. Starting migration...");
        t.EnableTouchToStart();
        break;
      case LegacyCheckResult::NoData:
        LogInfo(kTag, "New User detected. Creating initial data...");
        t.EnableTouchToStart();
        break;
      case LegacyCheckResult::Error:
        LogInfo(kTag, "Network error while checking legacy data. Aborting to prevent data loss.");
        t.OfferRetry();
        break;
    }
  }));
}

void TitleFlow::OfferRetry() {
  // The step is recorded even when the scene is closed; only the view and the popup are skipped.
  step_ = Step::RetryOffered;
  if (closed_) return;
  view_.short_load_visible = false;
  view_.touch_to_start_enabled = false;
  // The callback has to close its own popup, but the id exists only after SetPopup returns. The
  // shared int is filled in afterwards and read when the button is pressed.
  auto box = std::make_shared<int>(0);
  std::weak_ptr<TitleFlow*> weak = self_;
  auto id = popups_.SetPopup(PopupCases::unstableNetwork, [weak, box] {
    if (auto self = weak.lock()) {
      (*self)->popups_.Close(*box);
      (*self)->Fetch();
    }
  });
  *box = id.value_or(0);
}

void TitleFlow::EnableTouchToStart() {
  step_ = Step::Ready;
  if (closed_) return;
  LogInfo(kTag, "Enabled TOUCH TO START");
  view_.short_load_visible = false;
  view_.touch_to_start_enabled = true;
  view_.touch_to_start_text_visible = true;
  view_.login_complete_visible = true;
  // The name is sanitized before it is escaped, so joiners do not count towards the length limit
  // and the template's own tags stay intact.
  view_.login_complete_text =
      FillPlaceholders(template_, {{"{username}", EscapeMarkup(SanitizePlayerName(services_.PlayerName()))}});
  services_.StartDeviceMonitoring(uid_);
}

void TitleFlow::OnTouchToStart() {
  if (closed_ || step_ != Step::Ready || !view_.touch_to_start_enabled) return;
  LogInfo(kTag, "Clicked TOUCH TO START!");
  // The installed version comes first: a negative result means the data was saved by a newer
  // application. With 1.2.0 installed, data at 1.3.0 is denied, 1.2.0 goes straight on and 1.1.0
  // is saved first.
  const std::optional<int> c = services_.CompareVersions(services_.InstalledVersion(), services_.DataVersion());
  // The step stays Ready and the button enabled, so the player can tap again.
  if (!c) {
    LogFailed(kTag, "CheckVersion", "versions cannot be compared");
    return;
  }
  if (*c < 0) {
    step_ = Step::VersionDenied;
    view_.touch_to_start_enabled = false;
    popups_.SetPopup(PopupCases::higherVersionAccessDenial);
    return;
  }
  if (*c == 0) {
    step_ = Step::Leaving;
    view_.touch_to_start_enabled = false;
    shutter_.Goto(scene::kMainMenuLobby, true);
    return;
  }
  // The button stays off until the save reports back, so a second tap saves nothing twice.
  step_ = Step::Saving;
  view_.touch_to_start_enabled = false;
  // The scene changes only after a successful save; a failed one returns to Ready for another try.
  services_.SaveUserMainDataToServer(uid_, Guard<bool>(self_, [](TitleFlow& t, bool ok) {
    if (t.closed_) return;
    if (ok) {
      t.step_ = Step::Leaving;
      t.shutter_.Goto(scene::kMainMenuLobby, true);
    } else {
      LogFailed(kTag, "SaveUserMainDataToServer", "staying on the title");
      t.step_ = Step::Ready;
      t.view_.touch_to_start_enabled = true;
    }
  }));
}

// Guarded answers still arrive after this, since the flow exists; each place that touches the
// view, popups or shutter checks closed_ itself.
void TitleFlow::OnSceneClosed() { closed_ = true; }

}  // namespace lx::frontend
