#pragma once
// The cloud sign-in service: guest, e-mail and password, and platform game
// service accounts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cloud/result.h"

namespace lx::cloud {

// Every account lists the service's own entry first.
inline constexpr const char* kServiceProviderId = "service";
// What the entry was called before; accounts stored with it still read as the entry.
inline constexpr const char* kOldServiceProviderId = "firebase";
inline bool IsServiceProviderId(std::string_view id) { return id == kServiceProviderId || id == kOldServiceProviderId; }
inline constexpr const char* kEmailProviderId = "password";
inline constexpr const char* kGameServiceProviderId = "gameservice";

struct UserInfo {
  std::string uid;
  std::string email;  // empty when the account has none
  bool is_anonymous = false;
  bool email_verified = false;
  std::vector<std::string> provider_ids;  // kServiceProviderId first, then linked providers in link order
};

struct Credential {
  std::string provider_id;
  std::string email;
  std::string password;
  std::string server_auth_code;  // game service: one-time code from GameService
  static Credential Email(std::string email, std::string password) {
    return {kEmailProviderId, std::move(email), std::move(password), {}};
  }
  static Credential GameService(std::string code) { return {kGameServiceProviderId, {}, {}, std::move(code)}; }
};

using ListenerId = uint64_t;

class AuthService {
 public:
  virtual ~AuthService() = default;

  // The signed-in account as the service last knew it (kept across restarts).
  virtual std::optional<UserInfo> CurrentUser() const = 0;

  virtual void SignInAnonymously(std::function<void(Result<UserInfo>)> done) = 0;
  virtual void SignInWithEmail(const std::string& email, const std::string& password,
                               std::function<void(Result<UserInfo>)> done) = 0;
  virtual void SignInWithCredential(const Credential& credential,
                                    std::function<void(Result<UserInfo>)> done) = 0;
  // Creates the account and signs it in.
  virtual void CreateUserWithEmail(const std::string& email, const std::string& password,
                                   std::function<void(Result<UserInfo>)> done) = 0;
  virtual void SendEmailVerification(std::function<void(Done)> done) = 0;
  virtual void SendPasswordResetEmail(const std::string& email, std::function<void(Done)> done) = 0;
  // Reloads the current account's flags from the service.
  virtual void ReloadUser(std::function<void(Result<UserInfo>)> done) = 0;
  virtual void Reauthenticate(const Credential& credential, std::function<void(Done)> done) = 0;
  // Needs a recent sign-in or re-authentication.
  virtual void UpdatePassword(const std::string& new_password, std::function<void(Done)> done) = 0;
  virtual void LinkWithCredential(const Credential& credential,
                                  std::function<void(Result<UserInfo>)> done) = 0;
  virtual void Unlink(const std::string& provider_id, std::function<void(Result<UserInfo>)> done) = 0;
  // Deletes the account and everything it owns; needs a recent sign-in for
  // accounts with a password.
  virtual void DeleteUser(std::function<void(Done)> done) = 0;
  virtual void SignOut() = 0;

  // Called (on the main thread) with the current account once, then on every
  // sign-in state change.
  virtual ListenerId AddStateListener(std::function<void(const std::optional<UserInfo>&)> fn) = 0;
  virtual void RemoveStateListener(ListenerId id) = 0;
};

}  // namespace lx::cloud
