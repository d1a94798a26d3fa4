#pragma once
// The title scene after sign-in: fetching the player's data, the touch-to-start button and
// the check of the data's version before the lobby.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "playerdata/legacy_player_data.h"

namespace lx {
class PrefsStore;
}

namespace lx::frontend {

class PopupStack;
class ShutterController;

// A read of the player's data: a value, "the account holds nothing there", or a failure
// (which must never be taken for "nothing stored").
enum class FetchOutcome { Ok, NoData, Failed };
using LegacyCheckResult = ::lx::LegacyCheckResult;

// What the title reaches through the data store and the sign-in manager.
class TitleServices {
 public:
  virtual ~TitleServices() = default;
  virtual std::string UserId() = 0;
  virtual void FetchMainData(const std::string& uid, std::function<void(FetchOutcome)> done) = 0;
  virtual void FetchRecords(const std::string& uid, std::function<void(FetchOutcome)> done) = 0;
  // Stores uid as the latest account; true when it differs from the one stored before.
  virtual bool UpdateLatestLoginUUID(const std::string& uid) = 0;
  virtual void SyncPendingRecords(const std::string& uid, std::function<void(bool)> done) = 0;
  // A partial write with no fields of its own (it stamps the time and this device).
  virtual void TouchMainData(const std::string& uid, std::function<void(bool)> done) = 0;
  // Migrates older-version data when there is some.
  virtual void CheckLegacyData(const std::string& uid, std::function<void(LegacyCheckResult)> done) = 0;
  virtual void StartDeviceMonitoring(const std::string& uid) = 0;
  // A full save that also stamps the application version.
  virtual void SaveUserMainDataToServer(const std::string& uid, std::function<void(bool)> done) = 0;
  virtual std::string PlayerName() = 0;
  virtual std::string InstalledVersion() = 0;
  virtual std::string DataVersion() = 0;
  // -1, 0, 1 as the first version is lower, equal (in three parts) or higher; none when
  // either cannot be compared.
  virtual std::optional<int> CompareVersions(std::string_view a, std::string_view b) = 0;
  // The forced-logout mark of the data store; reading it clears it.
  virtual bool TakeKickedFlag() = 0;
};

class TitleFlow {
 public:
  enum class Step { SigningIn, Fetching, RetryOffered, Ready, Saving, VersionDenied, Leaving };

  struct View {
    bool touch_to_start_enabled = false;
    bool touch_to_start_text_visible = false;
    bool login_complete_visible = false;
    std::string login_complete_text;  // markup: the template with the name escaped
    bool short_load_visible = false;
  };

  // `login_complete_template` is the scene's text holding "{username}".
  TitleFlow(TitleServices& services, PopupStack& popups, ShutterController& shutter, PrefsStore& prefs,
            std::string login_complete_template);
  ~TitleFlow();

  void OnSceneLoad();
  // The sign-in manager's login-completed notification.
  void OnLoginCompleted();
  void OnTouchToStart();
  // The scene is going away: later answers still finish their data work but change no view.
  void OnSceneClosed();

  Step step() const { return step_; }
  const View& view() const { return view_; }

 private:
  void Fetch();
  void AfterFetch(FetchOutcome main, FetchOutcome records);
  void OfferRetry();
  void EnableTouchToStart();

  TitleServices& services_;
  PopupStack& popups_;
  ShutterController& shutter_;
  PrefsStore& prefs_;
  std::string template_;
  std::string uid_;
  Step step_ = Step::SigningIn;
  View view_;
  bool closed_ = false;
  // Continuations hold this weakly: once the flow itself is gone they do nothing at all.
  std::shared_ptr<TitleFlow*> self_;
};

}  // namespace lx::frontend
