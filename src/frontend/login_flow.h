#pragma once
// The sign-in windows of the title and the state machine over them: resume a stored
// session, or let the player choose guest, e-mail and password, or the platform game
// service; e-mail players register, reset a password and verify their address.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "online/auth_manager.h"

namespace lx {
class PrefsStore;
class ScriptCodes;
}  // namespace lx

namespace lx::frontend {

class PopupStack;

enum class LoginAuthState : int32_t {
  SelectLoginOption = 0,
  SocialLogin = 1,
  EmailLogin = 2,
  EmailRegister = 3,
  EmailPasswordReset = 4,
  EmailVerification = 5,
  LoginCompleted = 10,
};

using AuthTaskResult = ::lx::AuthTaskResult;

struct LoginAnswer {
  bool success = false;
  bool requires_email_verification = false;
  std::string email;
  AuthTaskResult result = AuthTaskResult::Error;
  std::string message;  // on success the account id
};

// The sign-in manager as the windows use it; every answer comes on the main thread.
class LoginAuthApi {
 public:
  virtual ~LoginAuthApi() = default;
  virtual void CheckCurrentUserSession(bool ban_auto_login, std::function<void(LoginAnswer)> done) = 0;
  virtual void SignInWithEmail(const std::string& email, const std::string& password,
                               std::function<void(LoginAnswer)> done) = 0;
  virtual void SignInAnonymously(std::function<void(LoginAnswer)> done) = 0;
  virtual bool CurrentUserIsGuest() const = 0;
  // The platform game service: authenticate the player, then a one-time server code.
  virtual void AuthenticateGameService(std::function<void(bool ok, std::string status)> done) = 0;
  virtual void RequestServerAuthCode(std::function<void(std::string code)> done) = 0;
  virtual void SignInWithGameServiceCode(const std::string& code, std::function<void(LoginAnswer)> done) = 0;
  // Creates the account and sends the verification e-mail; the answer is that e-mail's.
  virtual void RegisterWithEmail(const std::string& email, const std::string& password,
                                 std::function<void(bool ok, std::string message)> done) = 0;
  virtual void SendVerificationEmail(std::function<void(bool ok, std::string message)> done) = 0;
  // Reloads the account; true when its address is verified.
  virtual void RefreshUser(std::function<void(bool verified)> done) = 0;
  // The answer carries a text key.
  virtual void SendPasswordResetEmail(const std::string& email,
                                      std::function<void(bool ok, std::string text_key)> done) = 0;
};

inline constexpr const char* kBanAutoLoginKey = "ban_auto_login";
inline constexpr const char* kLoginEmailKey = "loginemail";

struct LoginWindowsView {
  LoginAuthState state = LoginAuthState::SelectLoginOption;
  bool short_load_visible = false;

  struct Option {
    bool visible = false;
    bool buttons_enabled = true;
  } option;

  struct EmailLogin {
    bool visible = false;
    std::string email, password;  // the inputs
    bool login_enabled = false;
  } email_login;

  struct Register {
    bool visible = false;
    std::string email, password1, password2;
    std::string error_key, error_text;
    bool register_visible = false;
    bool register_enabled = false;
  } reg;

  struct Reset {
    bool visible = false;
    std::string email;
    std::string message_key, message_text;
    bool send_enabled = false;
  } reset;

  struct Verify {
    bool visible = false;
    std::string cur_email;
    std::string message_text;  // markup: the address is escaped
    std::string error_key, error_text;
    bool buttons_enabled = false;
    bool completed = false;
  } verify;
};

class LoginFlow {
 public:
  static constexpr double kSessionCheckDelay = 3.0;  // real seconds

  LoginFlow(LoginAuthApi& auth, PopupStack& popups, PrefsStore& prefs, const ScriptCodes* texts);
  ~LoginFlow();

  // Scene start: the stored address goes into the e-mail window; the session check follows
  // after three seconds of real time.
  void Start();
  void Advance(double real_dt);

  void ChangeLoginAuthState(LoginAuthState s);
  void ChangeLoginAuthState(int32_t s) { ChangeLoginAuthState(static_cast<LoginAuthState>(s)); }

  void OnClickTryLoginWithSocialGameServices();
  void OnClickTryChangeLoginAuthStatesToEmailLogin();
  void OnClickTryLoginAnonymously();

  void SetEmailLoginInputs(std::string email, std::string password);
  void OnClickTryEmailLogin();

  void SetRegisterInputs(std::string email, std::string password1, std::string password2);
  void OnClickTryEmailRegister();

  void SetPasswordResetEmail(std::string email);
  void OnClickTrySendPasswordResetEmail();

  void OnClickTryResendVerificationEmail();
  void OnClickRefreshUserEmailVerificationState();

  // The title went away: answers still store what they store but change no window.
  void OnSceneClosed() { closed_ = true; }

  const LoginWindowsView& view() const { return v_; }
  LoginAuthState state() const { return v_.state; }

 private:
  void OnLoginResult(const LoginAnswer& a);
  void CompleteLogin();
  void HideAll();
  void ShowWindow(LoginAuthState s);
  void HideWindow(LoginAuthState s);
  void OpenVerification(const std::string& email);
  void InitRegister();
  void InitReset();
  void UpdateOptionButtons();
  void UpdateEmailLoginButton();
  void UpdateRegisterState();
  void ExplainRegisterFailure();
  void UpdateResetState();
  void UpdateVerifyButtons();
  void ContinueGameService();
  void GameServiceFailed(const std::string& why);
  std::string Text(const std::string& key) const;
  template <class F>
  auto Guarded(F fn);

  LoginAuthApi& auth_;
  PopupStack& popups_;
  PrefsStore& prefs_;
  const ScriptCodes* texts_;
  LoginWindowsView v_;
  bool option_processing_ = false;
  bool logging_in_ = false;
  bool registering_ = false;
  bool reset_processing_ = false;
  bool verify_processing_ = false;
  bool waiting_session_check_ = false;
  double waited_ = 0.0;
  bool closed_ = false;
  std::shared_ptr<LoginFlow*> self_;
};

}  // namespace lx::frontend
