/*
 * Runs the player's account through the cloud sign-in service: resuming a session, signing in,
 * registering, linking and unlinking providers, changing passwords and deleting the account.
 * Requests are asynchronous; their replies update currentUser_, the local copy of the account, and
 * then report through the caller's callback. A sign-in that counts as complete also notifies the
 * login handlers, while an email account awaiting verification is adopted without that
 * notification. Sensitive steps are chained, so that the service confirms the player's identity
 * first and the unlink, password change or deletion starts only from that reply.
 */
#include "online/auth_manager.h"

#include <algorithm>

#include "online/text_trim.h"
#include "platform/log.h"
#include "platform/prefs_store.h"

namespace lx {

namespace {

constexpr const char* kTag = "AuthManager";
AuthManager* g_instance = nullptr;

using cloud::Done;
using cloud::Result;
using cloud::UserInfo;
namespace ErrorCode = cloud::ErrorCode;

std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// Drops the service's own entry, which does not stand for a way to sign in. Callers count what is
// left, so keeping it would make an account with one provider look as if it had two.
std::vector<std::string> WithoutService(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids)
    if (!cloud::IsServiceProviderId(id)) out.push_back(id);
  return out;
}

// Used by the email sign-in only; the other sign-in paths report the plain Error with the
// service's message.
AuthTaskResult MapSignInError(int32_t code) {
  switch (code) {
    case ErrorCode::kInvalidEmail: return AuthTaskResult::InvalidEmailFormat;
    case ErrorCode::kWrongPassword: return AuthTaskResult::WrongPassword;
    case ErrorCode::kUserNotFound: return AuthTaskResult::UnregisteredEmail;
    default: return AuthTaskResult::Error;  // too many requests included
  }
}

}  // namespace

// Both the auth service and the queue are needed to count as initialized. If either is missing the
// object still exists, and AttachServices can complete the setup later.
AuthManager::AuthManager(Config config) : config_(std::move(config)) {
  if (config_.auth && config_.queue) {
    initialized_ = true;
    LogInfo(kTag, "Initialize - Completed: authentication initialized with explicit options");
  } else {
    LogFailed(kTag, "Initialize", "the cloud sign-in service is not available");
  }
}

// Replaces both pointers on each call, even with null, while initialized_ never goes back to
// false. That is why methods test config_.auth itself and do not rely on the flag.
void AuthManager::AttachServices(cloud::AuthService* auth, cloud::GameService* games) {
  config_.auth = auth;
  config_.games = games;
  if (!initialized_ && config_.auth && config_.queue) {
    initialized_ = true;
    LogInfo(kTag, "Initialize - Completed: authentication initialized with explicit options");
  }
}

AuthManager::~AuthManager() {
  if (g_instance == this) g_instance = nullptr;
}

AuthManager* AuthManager::Instance() { return g_instance; }
void AuthManager::SetInstance(AuthManager* m) { g_instance = m; }

PrefsStore& AuthManager::Prefs() const { return config_.prefs ? *config_.prefs : PrefsStore::Instance(); }

// The warning does not stop the call: the pointer is returned as it is and may be null.
cloud::AuthService* AuthManager::GetAuth() const {
  if (!initialized_) LogInfo(kTag, "GetAuth - Warning: called before initialization");
  return config_.auth;
}

std::string AuthManager::GetUserID() const { return currentUser_ ? currentUser_->uid : std::string(); }

// Returns whether uid differs from the one stored by the previous login. The old value has to be
// read before the write, or the comparison would always find them equal.
bool AuthManager::UpdateLatestLoginUUID(const std::string& uid) {
  const std::string old = Prefs().GetString("LatestUUID", "");
  Prefs().SetString("LatestUUID", uid);
  Prefs().Flush();
  return old != uid;
}

AuthManager::HandlerId AuthManager::SubscribeLoginCompleted(std::function<void()> handler) {
  const HandlerId id = next_handler_++;
  login_handlers_[id] = std::move(handler);
  return id;
}

void AuthManager::UnsubscribeLoginCompleted(HandlerId id) { login_handlers_.erase(id); }

void AuthManager::RaiseLoginCompleted() {
  // The copy keeps the loop valid while handlers change the map. The lookup before each call skips
  // a handler that an earlier one has just removed; one added during the loop waits for the next
  // login.
  auto handlers = login_handlers_;  // a handler may unsubscribe itself
  for (auto& [id, h] : handlers)
    if (login_handlers_.count(id)) h();
}

// Resumes a session the service still holds, without a request of its own. The callback runs
// before this method returns, so the caller must be ready for it at the time of the call.
void AuthManager::CheckCurrentUserSession(bool ban_auto_login, LoginCallback callback) {
  auto user = config_.auth ? config_.auth->CurrentUser() : std::nullopt;
  // A session the title is not allowed to resume is not adopted either, so
  // GetUserID() stays empty until the player signs in.
  if (!user || ban_auto_login) {
    callback(false, false, "", AuthTaskResult::NotLoggedIn, "");
    return;
  }
  Adopt(*user);
  LogInfo(kTag, "CheckCurrentUserSession - Checking Provider IDs: " + Join(user->provider_ids));
  const auto providers = WithoutService(user->provider_ids);
  // Verification is demanded only when email is the sole way in. An account with email and one
  // more provider has two entries here and resumes at once, even with an unverified address.
  const bool needs_verification = providers.size() == 1 && providers[0] == cloud::kEmailProviderId &&
                                  !user->email_verified;
  if (!needs_verification) RaiseLoginCompleted();
  callback(true, needs_verification, user->email, AuthTaskResult::Complete, user->uid);
}

// The callback receives the trimmed address, except when there is no service, where it gets the
// address as typed. Its second argument says that the address still has to be verified.
void AuthManager::SignInWithEmail(const std::string& email, const std::string& password, LoginCallback callback) {
  if (!config_.auth) {
    callback(false, false, email, AuthTaskResult::Error, "the sign-in service is not available");
    return;
  }
  const std::string e = online::TrimTyped(email);
  config_.auth->SignInWithEmail(e, online::TrimTyped(password), Deadline<UserInfo>([this, e, callback](Result<UserInfo> r) {
    if (!r.ok()) {
      callback(false, false, e, MapSignInError(r.code()), r.message());
      return;
    }
    // Adopted before anyone is told, so that login handlers and the callback already see this
    // account through GetUserID.
    Adopt(r.value());
    const bool verified = r.value().email_verified;
    if (verified) RaiseLoginCompleted();
    // An unverified account is still a successful sign-in: it reports true with the verification
    // flag set, and the login handlers stay silent until RefreshUser finds the address verified.
    callback(true, !verified, e, AuthTaskResult::Complete, r.value().uid);
  }));
}

void AuthManager::SignInWithCredential(const cloud::Credential& credential, ResultCallback callback) {
  if (!config_.auth) {
    callback(false, AuthTaskResult::Error, "the sign-in service is not available");
    return;
  }
  // Works on a copy because the caller's credential is const. Only typed text is trimmed; tokens
  // of other providers go through unchanged.
  cloud::Credential c = credential;
  if (c.provider_id == cloud::kEmailProviderId) {
    c.email = online::TrimTyped(c.email);
    c.password = online::TrimTyped(c.password);
  }
  config_.auth->SignInWithCredential(c, Deadline<UserInfo>([this, callback](Result<UserInfo> r) {
    if (!r.ok()) {
      callback(false, AuthTaskResult::Error, r.message());
      return;
    }
    SignedIn(r.value(), callback);
  }));
}

void AuthManager::SignInAnonymously(ResultCallback callback) {
  if (!config_.auth) {
    callback(false, AuthTaskResult::Error, "the sign-in service is not available");
    return;
  }
  // An existing guest session is used again, since a fresh anonymous sign-in could leave the
  // player's current guest account behind. A session that is not anonymous falls through to the
  // request below.
  if (auto cur = config_.auth->CurrentUser()) {
    if (cur->is_anonymous) {
      LogInfo(kTag, "SignInAnonymously - Already Signed In Anonymously");
      SignedIn(*cur, callback);
      return;
    }
    LogInfo(kTag, "SignInAnonymously - Auth Has Non-anonymous Login Session");
  }
  config_.auth->SignInAnonymously(Deadline<UserInfo>([this, callback](Result<UserInfo> r) {
    if (!r.ok()) {
      callback(false, AuthTaskResult::Error, r.message());
      return;
    }
    SignedIn(r.value(), callback);
  }));
}

// Common end of the sign-ins that need no email verification check. The order matters: adopt the
// account, notify the handlers, then answer the caller, who can rely on the handlers having run.
void AuthManager::SignedIn(const UserInfo& user, const ResultCallback& callback) {
  Adopt(user);
  RaiseLoginCompleted();
  callback(true, AuthTaskResult::Complete, user.uid);
}

void AuthManager::RegisterWithEmail(const std::string& email, const std::string& password, MessageCallback callback) {
  if (!config_.auth) {
    callback(false, "the sign-in service is not available");
    return;
  }
  // A successful registration still reports false if the verification mail fails, because the
  // callback is handed on to that step. The account exists and is adopted by then, so the caller
  // can ask for another mail instead of registering again.
  config_.auth->CreateUserWithEmail(
      online::TrimTyped(email), online::TrimTyped(password), Deadline<UserInfo>([this, callback](Result<UserInfo> r) {
        if (!r.ok()) {
          LogFailed(kTag, "RegisterWithEmail", r.message());
          callback(false, r.message());
          return;
        }
        Adopt(r.value());
        LogInfo(kTag, "RegisterWithEmail - Completed: " + r.value().email);
        // The caller hears how the verification mail went; no login notification
        // until the address is verified.
        SendVerificationEmail(currentUser_, callback);
      }));
}

// The user argument only serves as a check that somebody is signed in; the request itself names no
// account and goes to the service's current one.
void AuthManager::SendVerificationEmail(const std::optional<UserInfo>& user, MessageCallback callback) {
  if (!user || !config_.auth) {
    LogFailed(kTag, "SendVerificationEmail", "User is null");
    callback(false, "user null");
    return;
  }
  config_.auth->SendEmailVerification(Deadline<cloud::Unit>([callback](Done r) {
    if (!r.ok()) {
      LogFailed(kTag, "SendVerificationEmail", r.message());
      // The caller gets a fixed text, and the service's own message goes to the log.
      callback(false, "Email verification failed");
      return;
    }
    LogCompleted(kTag, "SendVerificationEmail");
    callback(true, "");
  }));
}

void AuthManager::SendVerificationEmail(MessageCallback callback) { SendVerificationEmail(currentUser_, std::move(callback)); }

// The serial grows with each adoption, even of the same account. Replies that merely update the
// account, such as a reload or a link, assign currentUser_ directly and leave the serial alone.
void AuthManager::Adopt(const UserInfo& user) {
  currentUser_ = user;
  ++session_serial_;
}

bool AuthManager::IsEmailVerified() const { return currentUser_ && currentUser_->email_verified; }

// Asks the service for the current state of the account, which is how a verification done in a
// mail client becomes known here. The callback gets true only for a verified address, so false
// covers both a failed request and an address still unverified.
void AuthManager::RefreshUser(FlagCallback callback) {
  if (!currentUser_ || !config_.auth) {
    callback(false);
    return;
  }
  config_.auth->ReloadUser(Deadline<UserInfo>([this, callback](Result<UserInfo> r) {
    if (!r.ok()) {
      // Other errors keep the local account, so a reload that fails for a passing reason does not
      // sign the player out.
      if (r.code() == ErrorCode::kUserNotFound) currentUser_.reset();  // deleted or signed out elsewhere
      callback(false);
      return;
    }
    currentUser_ = r.value();
    const bool v = IsEmailVerified();
    // Raised on each reload that finds the address verified, not just the first, so login handlers
    // must cope with being run again.
    if (v) RaiseLoginCompleted();
    callback(v);
  }));
}

void AuthManager::LinkNewEmailAccountAsync(const std::string& newEmail, const std::string& newPassword,
                                           MessageCallback callback, BoolDone done) {
  // The done callback is optional in this method; the other methods that take one call it without
  // checking.
  auto finish = [done](bool ok) {
    if (done) done(ok);
  };
  if (!currentUser_ || !config_.auth) {
    LogFailed(kTag, "LinkNewEmailAccountAsync", "User is null");
    callback(false, "user null");
    finish(false);
    return;
  }
  const std::string email = online::TrimTyped(newEmail);
  config_.auth->LinkWithCredential(
      cloud::Credential::Email(email, online::TrimTyped(newPassword)),
      Deadline<UserInfo>([this, email, callback, finish](Result<UserInfo> r) {
        if (!r.ok()) {
          callback(false, "[AuthManager] LinkNewEmailAccountAsync - Failed: " + std::string(cloud::ErrorName(r.code())) +
                              " (" + r.message() + ")");
          // This error reaches the callback twice, first with the detailed text and then with this
          // short one. The callback must allow for that, while done is still called once.
          if (r.code() == ErrorCode::kEmailAlreadyInUse) callback(false, "Email already exists");
          finish(false);
          return;
        }
        currentUser_ = r.value();
        callback(true, "[AuthManager] LinkNewEmailAccountAsync - Completed: " + email);
        // The link has already succeeded, so the outcome of this mail does not change what done
        // reports.
        config_.auth->SendEmailVerification(nullptr);  // not awaited
        finish(true);
      }));
}

void AuthManager::LinkAccountAsync(const cloud::Credential& credential, BoolDone done) {
  if (!currentUser_ || !config_.auth) {
    LogFailed(kTag, "LinkAccountAsync", "User is null");
    done(false);
    return;
  }
  // Copied because the reply arrives after this call has returned, when the caller's credential
  // may no longer exist.
  const std::string provider = credential.provider_id;
  config_.auth->LinkWithCredential(credential, Deadline<UserInfo>([this, provider, done](Result<UserInfo> r) {
    if (!r.ok()) {
      LogFailed(kTag, "LinkAccountAsync", r.message());
      done(false);
      return;
    }
    currentUser_ = r.value();
    LogInfo(kTag, "LinkAccountAsync - Completed with provider: " + provider);
    done(true);
  }));
}

std::vector<std::string> AuthManager::GetProviderIds() const {
  std::vector<std::string> ids = currentUser_ ? WithoutService(currentUser_->provider_ids) : std::vector<std::string>{};
  LogInfo(kTag, "UnlinkAccountAsync - Checking Provider IDs: " + Join(ids));
  return ids;
}

// Both checks below trust the caller's list instead of currentUser_. Pass the list from
// GetProviderIds: with the service's own entry included, an account with a single provider would
// count two and get past the minimum.
void AuthManager::UnlinkAccountAsync(const std::string& providerId, const std::string& password_for_reauth,
                                     const std::vector<std::string>& curProviderIds, BoolDone done) {
  if (!currentUser_ || !config_.auth) {
    LogFailed(kTag, "UnlinkAccountAsync", "User is null");
    done(false);
    return;
  }
  // Removing the last provider would leave the player no way to sign in to the account again.
  if (curProviderIds.size() < 2) {
    LogFailed(kTag, "UnlinkAccountAsync", "Cannot unlink the only-one provider");
    done(false);
    return;
  }
  if (std::find(curProviderIds.begin(), curProviderIds.end(), providerId) == curProviderIds.end()) {
    LogFailed(kTag, "UnlinkAccountAsync", "Provider " + providerId + " not linked");
    done(false);
    return;
  }
  // Kept as a function because it runs either at once or, for the email provider, only after the
  // password has been confirmed.
  auto unlink = [this, providerId, done] {
    config_.auth->Unlink(providerId, Deadline<UserInfo>([this, providerId, done](Result<UserInfo> r) {
      if (!r.ok()) {
        LogFailed(kTag, "UnlinkAccountAsync", r.message());
        done(false);
        return;
      }
      currentUser_ = r.value();
      LogInfo(kTag, "UnlinkAccountAsync - Completed: Unlinked provider " + providerId);
      done(true);
    }));
  };
  if (providerId != cloud::kEmailProviderId) {
    unlink();
    return;
  }
  ReauthenticateWithEmail("UnlinkAccountAsync", password_for_reauth, unlink, done);
}

// Exactly one of the two continues the operation: done(false) on a failure, or then after success,
// which takes over the duty to call done. The caller must have checked currentUser_ and the auth
// service, as both are used here unchecked. op is kept as a bare pointer until the reply, so pass
// a string literal.
void AuthManager::ReauthenticateWithEmail(const char* op, const std::string& password, std::function<void()> then,
                                          BoolDone done) {
  const std::string pw = online::TrimTyped(password);
  // Tested after trimming, so a password of blanks alone is refused here without a request.
  if (pw.empty()) {
    LogFailed(kTag, op, "Password required for reauth");
    done(false);
    return;
  }
  config_.auth->Reauthenticate(cloud::Credential::Email(currentUser_->email, pw),
                               Deadline<cloud::Unit>([op, then = std::move(then), done](Done r) {
                                 if (!r.ok()) {
                                   LogFailed(kTag, op, r.message());
                                   done(false);
                                   return;
                                 }
                                 LogInfo(kTag, std::string(op) + " - Reauthenticated with Email");
                                 then();
                               }));
}

void AuthManager::SendPasswordResetEmail(const std::string& email, MessageCallback callback) {
  // A missing session is only logged and the request goes on, because a player who has forgotten
  // the password asks for the reset while signed out.
  if (!currentUser_ || currentUser_->email.empty())
    LogFailed(kTag, "SendPasswordResetEmail", "User is null or not email-based");
  if (!config_.auth) {
    callback(false, "popup_email_pwreset_error_try_later");
    return;
  }
  config_.auth->SendPasswordResetEmail(online::TrimTyped(email), Deadline<cloud::Unit>([callback](Done r) {
    if (r.ok()) {
      LogCompleted(kTag, "SendPasswordResetEmail");
      callback(true, "popup_email_pwreset_success");
      return;
    }
    LogFailed(kTag, "SendPasswordResetEmail", cloud::ErrorName(r.code()));
    // Two errors the player can correct get their own identifiers; the rest share the one for
    // trying later, which is also used when there is no service.
    if (r.code() == ErrorCode::kInvalidEmail) callback(false, "popup_email_pwreset_invalid_email");
    else if (r.code() == ErrorCode::kUserNotFound) callback(false, "popup_email_pwreset_user_not_found");
    else callback(false, "popup_email_pwreset_error_try_later");
  }));
}

// Takes two requests in sequence: the current password is confirmed, then the new one is set. A
// failure in either reports false, and a wrong current password ends the operation before anything
// has changed.
void AuthManager::ChangePasswordAsync(const std::string& currentPassword, const std::string& newPassword, BoolDone done) {
  if (!currentUser_ || currentUser_->email.empty() || !config_.auth) {
    LogFailed(kTag, "ChangePasswordAsync", "User is null or not email-based");
    done(false);
    return;
  }
  // Trimmed in the same way as at sign-in; otherwise a new password typed with a trailing blank
  // could never be matched again.
  const std::string next = online::TrimTyped(newPassword);
  config_.auth->Reauthenticate(
      cloud::Credential::Email(currentUser_->email, online::TrimTyped(currentPassword)),
      Deadline<cloud::Unit>([this, next, done](Done r) {
        if (!r.ok()) {
          LogFailed(kTag, "ChangePasswordAsync", r.message());
          done(false);
          return;
        }
        config_.auth->UpdatePassword(next, Deadline<cloud::Unit>([done](Done u) {
          if (!u.ok()) {
            LogFailed(kTag, "ChangePasswordAsync", u.message());
            done(false);
            return;
          }
          LogCompleted(kTag, "ChangePasswordAsync");
          done(true);
        }));
      }));
}

// The local state is cleared without waiting for a reply, and the serial moves on just as it does
// when an account is adopted.
void AuthManager::Logout() {
  if (config_.auth) config_.auth->SignOut();
  // Forget the account too: nothing may be saved under it after this.
  currentUser_.reset();
  ++session_serial_;
  LogInfo(kTag, "Logout - Singed Out");
}

// Last step of both deletion paths, which have already checked the auth service. The local account
// is dropped only once the service confirms, so after a failure the player stays signed in and can
// try again.
void AuthManager::DeleteCurrent(BoolDone done) {
  // Runs before the request is sent, while the account still exists, and therefore also when the
  // deletion then fails.
  if (config_.before_account_removal) config_.before_account_removal();
  config_.auth->DeleteUser(Deadline<cloud::Unit>([this, done](Done r) {
    if (!r.ok()) {
      LogFailed(kTag, "DeleteAccountAsync", r.message());
      done(false);
      return;
    }
    currentUser_.reset();
    ++session_serial_;
    LogCompleted(kTag, "DeleteAccountAsync");
    done(true);
  }));
}

void AuthManager::DeleteEmailAccountAsync(const std::string& password_for_reauth, BoolDone done) {
  if (!currentUser_ || !config_.auth) {
    LogFailed(kTag, "DeleteAccountAsync", "User is null");
    done(false);
    return;
  }
  LogInfo(kTag, "DeleteAccountAsync - Checking Provider IDs: " + Join(currentUser_->provider_ids));
  // Without an email provider there is no password to confirm, so the deletion is requested
  // directly.
  if (!IsLinkedWith(cloud::kEmailProviderId)) {
    DeleteCurrent(done);
    return;
  }
  ReauthenticateWithEmail("DeleteAccountAsync", password_for_reauth, [this, done] { DeleteCurrent(done); }, done);
}

void AuthManager::DeleteNonEmailAccountAsync(BoolDone done) {
  if (!currentUser_ || !config_.auth) {
    LogFailed(kTag, "DeleteAccountAsync", "User is null");
    done(false);
    return;
  }
  LogInfo(kTag, "DeleteAccountAsync - Checking Provider IDs: " + Join(currentUser_->provider_ids));
  // Decides what happens once reauthentication has been tried or skipped. Without it only a guest
  // may go on, since a guest has no credential to present; any other account ends with false.
  auto after_reauth = [this, done](bool reauthenticated) {
    if (!reauthenticated) {
      if (!CheckCurrentUserTypeAnonymous()) {
        done(false);
        return;
      }
      LogInfo(kTag, "DeleteAccountAsync - Skipping reauth...");
    }
    DeleteCurrent(done);
  };
  // Guests take this way, as does an account linked only to other providers, which after_reauth
  // then turns down.
  if (!IsLinkedWith(cloud::kGameServiceProviderId) || !config_.games) {
    after_reauth(false);
    return;
  }
  LogInfo(kTag, "DeleteAccountAsync - Trying to reauthenticate with the game service");
  config_.games->RequestServerAuthCode(
      false, Deadline<std::string>([this, after_reauth, done](Result<std::string> code) {
        if (!code.ok() || code.value().empty()) {
          LogFailed(kTag, "DeleteAccountAsync", "no game-service token could be obtained");
          // No code was obtained, so this counts as not reauthenticated and the guest check
          // decides. A code that the service rejects below ends with false directly, without that
          // check.
          after_reauth(false);
          return;
        }
        config_.auth->Reauthenticate(cloud::Credential::GameService(code.value()),
                                     Deadline<cloud::Unit>([after_reauth, done](Done r) {
                                       if (!r.ok()) {
                                         LogFailed(kTag, "DeleteAccountAsync", r.message());
                                         done(false);
                                         return;
                                       }
                                       LogInfo(kTag, "DeleteAccountAsync - Reauthenticated with the game service");
                                       after_reauth(true);
                                     }));
      }));
}

// Asks the service for its current user instead of reading currentUser_, so the two can differ if
// the local copy is older. The loop over the providers only writes to the log and does not affect
// the result.
bool AuthManager::CheckCurrentUserTypeAnonymous() const {
  auto user = config_.auth ? config_.auth->CurrentUser() : std::nullopt;
  if (!user) return false;
  if (user->is_anonymous) {
    LogInfo(kTag, "CheckUserType - Anonymous");
    return true;
  }
  for (const auto& p : user->provider_ids) {
    if (p == cloud::kEmailProviderId) LogInfo(kTag, "CheckUserType - Email + Password");
    if (p == cloud::kGameServiceProviderId) LogInfo(kTag, "CheckUserType - Platform game service");
  }
  return false;
}

// Searches the unfiltered list of the local copy, so the service's own entry would be found too.
// The answer is as recent as the last reply that updated currentUser_.
bool AuthManager::IsLinkedWith(const std::string& providerId) const {
  if (!currentUser_) return false;
  const auto& p = currentUser_->provider_ids;
  return std::find(p.begin(), p.end(), providerId) != p.end();
}

}  // namespace lx
