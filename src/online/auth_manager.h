#pragma once
// The one place that talks to the cloud sign-in service.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "online/cloud_call.h"
#include "platform/cloud/auth_service.h"
#include "platform/cloud/completion_queue.h"
#include "platform/cloud/game_service.h"

namespace lx {

class PrefsStore;

enum class AuthTaskResult : int32_t {
  NotLoggedIn = 0,
  Complete = 1,
  Error = 2,
  InvalidEmailFormat = 3,
  UnregisteredEmail = 4,
  WrongPassword = 54,
};

class AuthManager {
 public:
  // (success, requires_email_verification, email, result, errorMsg); on success
  // errorMsg carries the account id.
  using LoginCallback = std::function<void(bool, bool, const std::string&, AuthTaskResult, const std::string&)>;
  // (success, result, errorMsg); on success errorMsg carries the account id.
  using ResultCallback = std::function<void(bool, AuthTaskResult, const std::string&)>;
  using MessageCallback = std::function<void(bool, const std::string&)>;
  using FlagCallback = std::function<void(bool)>;
  using BoolDone = std::function<void(bool)>;

  struct Config {
    cloud::AuthService* auth = nullptr;   // null: the service could not be set up
    cloud::GameService* games = nullptr;  // null: no platform game service
    cloud::CompletionQueue* queue = nullptr;
    PrefsStore* prefs = nullptr;          // null: PrefsStore::Instance()
    int64_t timeout_ms = online::kDefaultCloudTimeoutMs;
    // Stops the data store watching the device field before a deletion
    // (DataSyncManager::UnrefBeforeLogout); set by whoever wires the managers.
    std::function<void()> before_account_removal;
  };

  explicit AuthManager(Config config);
  ~AuthManager();
  AuthManager(const AuthManager&) = delete;
  AuthManager& operator=(const AuthManager&) = delete;

  // The live instance (null until one is made); tests install their own.
  static AuthManager* Instance();
  static void SetInstance(AuthManager* m);

  bool IsInitialized() const { return initialized_; }
  // The cloud opened after the start (the store could be made on a retry).
  void AttachServices(cloud::AuthService* auth, cloud::GameService* games);
  void SetBeforeAccountRemoval(std::function<void()> fn) { config_.before_account_removal = std::move(fn); }
  cloud::AuthService* GetAuth() const;
  std::string GetUserID() const;
  const std::optional<cloud::UserInfo>& CurrentUser() const { return currentUser_; }
  // Changes with every sign-in and sign-out, so a client can tell "the same
  // session" from "signed in again".
  uint64_t SessionSerial() const { return session_serial_; }
  bool UpdateLatestLoginUUID(const std::string& uid);

  void CheckCurrentUserSession(bool ban_auto_login, LoginCallback callback);
  void SignInWithEmail(const std::string& email, const std::string& password, LoginCallback callback);
  void SignInWithCredential(const cloud::Credential& credential, ResultCallback callback);
  void SignInAnonymously(ResultCallback callback);
  void RegisterWithEmail(const std::string& email, const std::string& password, MessageCallback callback);
  void SendVerificationEmail(const std::optional<cloud::UserInfo>& user, MessageCallback callback);
  void SendVerificationEmail(MessageCallback callback);
  bool IsEmailVerified() const;
  void RefreshUser(FlagCallback callback);
  void LinkNewEmailAccountAsync(const std::string& newEmail, const std::string& newPassword, MessageCallback callback,
                                BoolDone done = {});
  void LinkAccountAsync(const cloud::Credential& credential, BoolDone done);
  std::vector<std::string> GetProviderIds() const;
  void UnlinkAccountAsync(const std::string& providerId, const std::string& password_for_reauth,
                          const std::vector<std::string>& curProviderIds, BoolDone done);
  void SendPasswordResetEmail(const std::string& email, MessageCallback callback);
  void ChangePasswordAsync(const std::string& currentPassword, const std::string& newPassword, BoolDone done);
  void Logout();
  void DeleteNonEmailAccountAsync(BoolDone done);
  void DeleteEmailAccountAsync(const std::string& password_for_reauth, BoolDone done);
  bool CheckCurrentUserTypeAnonymous() const;
  bool IsLinkedWith(const std::string& providerId) const;

  // The login-completed notification.
  using HandlerId = uint64_t;
  HandlerId SubscribeLoginCompleted(std::function<void()> handler);
  void UnsubscribeLoginCompleted(HandlerId id);

 private:
  template <class T>
  std::function<void(cloud::Result<T>)> Deadline(std::function<void(cloud::Result<T>)> fn) {
    return online::WithDeadline<T>(*config_.queue, config_.timeout_ms, life_, std::move(fn));
  }
  void RaiseLoginCompleted();
  void DeleteCurrent(BoolDone done);
  // Proves the e-mail account's password again, then runs `then`; `done(false)`
  // (logged under `op`) when the password is empty or refused.
  void ReauthenticateWithEmail(const char* op, const std::string& password, std::function<void()> then,
                               BoolDone done);
  // A successful sign-in: the user is adopted and the login-completed handlers run.
  void SignedIn(const cloud::UserInfo& user, const ResultCallback& callback);
  PrefsStore& Prefs() const;

  Config config_;
  bool initialized_ = false;
  void Adopt(const cloud::UserInfo& user);
  std::optional<cloud::UserInfo> currentUser_;
  uint64_t session_serial_ = 0;
  std::map<HandlerId, std::function<void()>> login_handlers_;
  HandlerId next_handler_ = 1;
  online::LifeToken life_ = online::NewLifeToken();
};

}  // namespace lx
