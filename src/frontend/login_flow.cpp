/*
 * Turns clicks, typed inputs and the answers of the sign-in manager into one view struct, v_,
 * which says what window shows, what button works and what text it prints. Start arms a timer,
 * Advance runs the session check once it expires, and clicks start the other requests. Sign-in
 * answers meet in OnLoginResult, which leads to CompleteLogin, the verification window or a popup.
 * A busy flag is set before a request and cleared in its answer; the Update methods read it, so
 * they run after it changes. Once closed_ is set, answers still log and store prefs but open no
 * window.
 */
#include "frontend/login_flow.h"

#include "catalogue/text_table.h"
#include "frontend/popups.h"
#include "frontend/text_util.h"
#include "platform/cloud/common/credentials.h"
#include "platform/log.h"
#include "platform/prefs_store.h"

namespace lx::frontend {

namespace {
constexpr const char* kTag = "LoginAuthSystem";
}

// Continuations run only while the flow exists.
template <class F>
auto LoginFlow::Guarded(F fn) {
  // self_ holds the one lasting strong reference to a box with this flow's address. When the flow
  // is destroyed the box goes too, lock() fails and the answer is dropped. The lock keeps the box
  // alive during fn, not the flow itself.
  std::weak_ptr<LoginFlow*> weak = self_;
  return [weak, fn](auto&&... args) {
    if (auto p = weak.lock()) fn(**p, std::forward<decltype(args)>(args)...);
  };
}

// self_ is declared last in the class, so it is destroyed first and pending callbacks are cut off
// before the other members go. texts may be null; Text then shows the keys.
LoginFlow::LoginFlow(LoginAuthApi& auth, PopupStack& popups, PrefsStore& prefs, const ScriptCodes* texts)
    : auth_(auth), popups_(popups), prefs_(prefs), texts_(texts), self_(std::make_shared<LoginFlow*>(this)) {}

LoginFlow::~LoginFlow() = default;

// An empty key gives an empty text, so clearing a key also clears its line on screen. Without a
// text table the key itself is shown.
std::string LoginFlow::Text(const std::string& key) const {
  if (key.empty()) return {};
  return texts_ ? texts_->GetScriptValue(key) : key;
}

// The password is not stored, so with a fresh flow the login button stays off after the address is
// filled in. The loading sign shown here goes away in OnLoginResult, when the session check
// answers.
void LoginFlow::Start() {
  v_.email_login.email = prefs_.GetString(kLoginEmailKey, "");
  UpdateEmailLoginButton();
  v_.short_load_visible = true;
  waiting_session_check_ = true;
  waited_ = 0.0;
}

// Counts real time up to the delay: steps of 1.0 s give 1.0, 2.0 and then 3.0, which is no longer
// below the limit and starts the check.
void LoginFlow::Advance(double real_dt) {
  if (!waiting_session_check_) return;
  waited_ += real_dt;
  if (waited_ < kSessionCheckDelay) return;
  // Cleared before the request goes out, so later frames cannot start a second check while the
  // first one is pending.
  waiting_session_check_ = false;
  // A missing value reads as 1, so automatic login stays banned until CompleteLogin has written 0
  // once.
  const bool ban = prefs_.GetInt(kBanAutoLoginKey, 1) > 0;
  auth_.CheckCurrentUserSession(ban, Guarded([](LoginFlow& f, LoginAnswer a) { f.OnLoginResult(a); }));
}

// ---- windows ----

void LoginFlow::HideWindow(LoginAuthState s) {
  // SocialLogin and LoginCompleted have no window of their own and fall through to default.
  switch (s) {
    case LoginAuthState::SelectLoginOption: v_.option.visible = false; break;
    case LoginAuthState::EmailLogin: v_.email_login.visible = false; break;
    case LoginAuthState::EmailRegister: v_.reg.visible = false; break;
    case LoginAuthState::EmailPasswordReset: v_.reset.visible = false; break;
    case LoginAuthState::EmailVerification: v_.verify.visible = false; break;
    default: break;
  }
}

// Showing the register or reset window also empties its inputs, while the e-mail login window
// keeps what was typed. For the verification window cur_email must already be set, because the
// message is built from it here.
void LoginFlow::ShowWindow(LoginAuthState s) {
  switch (s) {
    case LoginAuthState::SelectLoginOption:
      v_.option.visible = true;
      UpdateOptionButtons();
      break;
    case LoginAuthState::EmailLogin:
      v_.email_login.visible = true;
      UpdateEmailLoginButton();
      break;
    case LoginAuthState::EmailRegister:
      v_.reg.visible = true;
      InitRegister();
      break;
    case LoginAuthState::EmailPasswordReset:
      v_.reset.visible = true;
      InitReset();
      break;
    case LoginAuthState::EmailVerification:
      v_.verify.visible = true;
      // A finished verification from earlier would keep UpdateVerifyButtons from enabling the
      // buttons, so the flag is reset before that call.
      v_.verify.completed = false;
      v_.verify.message_text = FillPlaceholders(Text("guidetext_email_verification_required"),
                                                {{"{email}", EscapeMarkup(v_.verify.cur_email)}});
      v_.verify.error_key.clear();
      v_.verify.error_text.clear();
      UpdateVerifyButtons();
      break;
    default:
      break;
  }
}

// Hides the five windows without asking v_.state, because OnLoginResult can show the option window
// while the state still names another one.
void LoginFlow::HideAll() {
  v_.option.visible = false;
  v_.email_login.visible = false;
  v_.reg.visible = false;
  v_.reset.visible = false;
  v_.verify.visible = false;
}

// The old window is found through v_.state, so it must be hidden before the state is overwritten.
// Changing to the current state shows its window anew, which empties the register and reset
// inputs.
void LoginFlow::ChangeLoginAuthState(LoginAuthState s) {
  if (closed_) return;
  HideWindow(v_.state);
  ShowWindow(s);
  v_.state = s;
}

// The address goes in first because ShowWindow puts it into the message. There is no closed_ check
// here; the callers make it.
void LoginFlow::OpenVerification(const std::string& email) {
  v_.verify.cur_email = email;
  HideWindow(v_.state);
  ShowWindow(LoginAuthState::EmailVerification);
  v_.state = LoginAuthState::EmailVerification;
}

void LoginFlow::CompleteLogin() {
  // Stored before the closed_ check, so a login that ends after the title has gone still lifts the
  // ban for the next session check.
  prefs_.SetInt(kBanAutoLoginKey, 0);
  prefs_.Flush();
  if (closed_) return;
  HideAll();
  v_.state = LoginAuthState::LoginCompleted;
}

// Common end of the session check and of the e-mail, guest and game service sign-ins. Callers
// clear their own busy flag after this returns, so buttons updated in here still count as busy and
// the caller updates them again.
void LoginFlow::OnLoginResult(const LoginAnswer& a) {
  if (a.success) {
    LogInfo(kTag, "Login Completed");
    if (a.requires_email_verification) {
      LogInfo(kTag, "Email Verification Required: " + a.email);
      // The auto-login ban is left as it is on this path; it is lifted by CompleteLogin once
      // RefreshUser reports the address as verified.
      if (!closed_) OpenVerification(a.email);
    } else {
      CompleteLogin();
    }
  } else {
    // No stored session at start is the normal guest start, not a failure worth a line.
    if (a.result != AuthTaskResult::NotLoggedIn || !a.message.empty()) LogInfo(kTag, "Login Failed: " + a.message);
    if (!closed_) {
      // A failed answer without an address brings up the option window, which is how a start with
      // no session reaches the choice of login. One with an address leaves the windows alone, so
      // the player can correct the input.
      if (a.email.empty()) {
        v_.option.visible = true;
        UpdateOptionButtons();
      }
      switch (a.result) {
        case AuthTaskResult::NotLoggedIn: break;
        case AuthTaskResult::InvalidEmailFormat: popups_.SetPopup(PopupCases::loginFailedWrongEmailFormat); break;
        case AuthTaskResult::UnregisteredEmail: popups_.SetPopup(PopupCases::loginFailedUnregisteredEmail); break;
        case AuthTaskResult::WrongPassword: popups_.SetPopup(PopupCases::loginFailedWrongPassword); break;
        default: popups_.SetPopup(PopupCases::loginFailed); break;
      }
    }
  }
  if (!closed_) v_.short_load_visible = false;
}

// ---- option window ----

void LoginFlow::UpdateOptionButtons() { v_.option.buttons_enabled = !option_processing_; }

// Shared exit for the steps before the sign-in itself. The flag is cleared first because
// UpdateOptionButtons reads it, and before the closed_ check so that it never stays set.
void LoginFlow::GameServiceFailed(const std::string& why) {
  LogFailed(kTag, "LoginWithGameService", why);
  option_processing_ = false;
  if (closed_) return;
  UpdateOptionButtons();
  v_.short_load_visible = false;
  popups_.SetPopup(PopupCases::processFailed);
}

// Runs three requests in a chain: authenticate, fetch a server code, sign in with it.
// option_processing_ stays set from the first to the last, and each step is guarded anew because
// the flow may go away in between. The entry check is repeated here because a popup callback can
// run well after the click.
void LoginFlow::ContinueGameService() {
  if (closed_ || option_processing_) return;
  option_processing_ = true;
  UpdateOptionButtons();
  v_.short_load_visible = true;
  auth_.AuthenticateGameService(Guarded([](LoginFlow& f, bool ok, std::string status) {
    if (!ok) {
      f.GameServiceFailed("not authenticated: " + status);
      return;
    }
    LogInfo(kTag, "Game service authenticated");
    f.auth_.RequestServerAuthCode(f.Guarded([](LoginFlow& g, std::string code) {
      // This answer has no success flag, so an empty code is what marks a failure.
      if (code.empty()) {
        g.GameServiceFailed("empty server authorization code");
        return;
      }
      g.auth_.SignInWithGameServiceCode(code, g.Guarded([](LoginFlow& h, LoginAnswer a) {
        // Game service accounts skip the verification window, and the emptied address makes a
        // failure lead back to the option window.
        a.requires_email_verification = false;
        a.email.clear();
        h.OnLoginResult(a);
        h.option_processing_ = false;
        if (!h.closed_) h.UpdateOptionButtons();
      }));
    }));
  }));
}

// A current guest gets a warning popup first, with the real work as its callback;
// option_processing_ is not set until that callback runs.
void LoginFlow::OnClickTryLoginWithSocialGameServices() {
  if (closed_ || option_processing_) return;
  if (auth_.CurrentUserIsGuest()) {
    popups_.SetPopup(PopupCases::removeGuestSessionWarning, Guarded([](LoginFlow& f) { f.ContinueGameService(); }));
  } else {
    ContinueGameService();
  }
}

// Same guest warning as for the game service, but no busy flag, since this changes a window and
// sends no request.
void LoginFlow::OnClickTryChangeLoginAuthStatesToEmailLogin() {
  if (closed_ || option_processing_) return;
  if (auth_.CurrentUserIsGuest()) {
    popups_.SetPopup(PopupCases::removeGuestSessionWarning,
                     Guarded([](LoginFlow& f) { f.ChangeLoginAuthState(LoginAuthState::EmailLogin); }));
  } else {
    ChangeLoginAuthState(LoginAuthState::EmailLogin);
  }
}

// No guest warning here. As with the game service, the address and the verification request are
// dropped from the answer before it is handled.
void LoginFlow::OnClickTryLoginAnonymously() {
  if (closed_ || option_processing_) return;
  option_processing_ = true;
  UpdateOptionButtons();
  v_.short_load_visible = true;
  auth_.SignInAnonymously(Guarded([](LoginFlow& f, LoginAnswer a) {
    a.requires_email_verification = false;
    a.email.clear();
    f.OnLoginResult(a);
    f.option_processing_ = false;
    if (!f.closed_) f.UpdateOptionButtons();
  }));
}

// ---- e-mail login ----

void LoginFlow::UpdateEmailLoginButton() {
  // OnClickTryEmailLogin uses this result as its guard, so it has to be recomputed after a change
  // of either input or of logging_in_.
  const bool filled = !v_.email_login.email.empty() && !v_.email_login.password.empty();
  v_.email_login.login_enabled = filled && !logging_in_;
}

void LoginFlow::SetEmailLoginInputs(std::string email, std::string password) {
  v_.email_login.email = std::move(email);
  v_.email_login.password = std::move(password);
  UpdateEmailLoginButton();
}

void LoginFlow::OnClickTryEmailLogin() {
  if (closed_ || !v_.email_login.login_enabled) return;
  const std::string email = TrimWhitespace(v_.email_login.email);
  const std::string password = TrimWhitespace(v_.email_login.password);
  // Stored before the answer is known, so the address is offered again at the next Start even if
  // the password was wrong.
  prefs_.SetString(kLoginEmailKey, email);
  logging_in_ = true;
  UpdateEmailLoginButton();
  v_.short_load_visible = true;
  auth_.SignInWithEmail(email, password, Guarded([](LoginFlow& f, LoginAnswer a) {
    f.OnLoginResult(a);
    f.logging_in_ = false;
    if (!f.closed_) f.UpdateEmailLoginButton();
  }));
}

// ---- registration ----

void LoginFlow::InitRegister() {
  // Called each time the window is shown, so passwords typed earlier do not survive leaving and
  // coming back.
  v_.reg.email.clear();
  v_.reg.password1.clear();
  v_.reg.password2.clear();
  v_.reg.error_key.clear();
  v_.reg.error_text.clear();
  v_.reg.register_visible = true;
  UpdateRegisterState();
}

// Picks guide text and button state together. An empty field wins over the comparison; "ab" with
// "ab" matches and enables the button unless a registration is running, "ab" with "abc" does not.
void LoginFlow::UpdateRegisterState() {
  auto& r = v_.reg;
  if (r.email.empty() || r.password1.empty() || r.password2.empty()) {
    r.error_key = "guidetext_enter_email_and_password";
    r.register_enabled = false;
  } else if (r.password1 == r.password2) {
    r.error_key = "guidetext_two_passwords_match";
    r.register_enabled = !registering_;
  } else {
    r.error_key = "guidetext_two_passwords_not_match";
    r.register_enabled = false;
  }
  r.error_text = Text(r.error_key);
}

void LoginFlow::SetRegisterInputs(std::string email, std::string password1, std::string password2) {
  v_.reg.email = std::move(email);
  v_.reg.password1 = std::move(password1);
  v_.reg.password2 = std::move(password2);
  UpdateRegisterState();
}

void LoginFlow::OnClickTryEmailRegister() {
  if (closed_ || !v_.reg.register_enabled) return;
  // Copied because the inputs may change before the answer comes; the verification window then
  // names the address that was registered.
  const std::string typed = v_.reg.email;
  registering_ = true;
  UpdateRegisterState();
  v_.short_load_visible = true;
  auth_.RegisterWithEmail(TrimWhitespace(typed), TrimWhitespace(v_.reg.password1),
                          Guarded([typed](LoginFlow& f, bool ok, std::string message) {
                            f.registering_ = false;
                            if (ok) {
                              LogCompleted("EmailRegisterSystem", "EmailRegister");
                            } else {
                              LogFailed("EmailRegisterSystem", "EmailRegister", message);
                            }
                            if (f.closed_) return;
                            if (ok) f.OpenVerification(typed);
                            // Must come before ExplainRegisterFailure: it writes the guide text
                            // into the same error_key and would wipe out the reason.
                            f.UpdateRegisterState();
                            if (!ok) f.ExplainRegisterFailure();
                            f.v_.short_load_visible = false;
                          }));
}

// The window stays after a refusal, so it says why there (the log alone told no player).
// The next change of an input brings the usual guide text back.
void LoginFlow::ExplainRegisterFailure() {
  // Checks the trimmed values, as they were sent, and names the first cause that applies: address,
  // then password, then a general refusal.
  auto& r = v_.reg;
  if (!cloud::LooksLikeEmail(TrimWhitespace(r.email)))
    r.error_key = "popup_login_fail_invalid_email";
  else if (!cloud::PasswordStrongEnough(TrimWhitespace(r.password1)))
    r.error_key = "guidetext_password_too_short";
  else
    r.error_key = "guidetext_register_failed";
  r.error_text = Text(r.error_key);
}

// ---- password reset ----

void LoginFlow::InitReset() {
  v_.reset.email.clear();
  v_.reset.send_enabled = false;
  UpdateResetState();
}

void LoginFlow::UpdateResetState() {
  // Rewrites the message as well as the button, so running it drops the answer of an earlier
  // request.
  auto& r = v_.reset;
  if (IsBlank(r.email)) {
    r.message_key = "guidetext_enter_email_to_change_password";
    r.send_enabled = false;
  } else {
    r.message_key.clear();
    r.send_enabled = !reset_processing_;
  }
  r.message_text = Text(r.message_key);
}

void LoginFlow::SetPasswordResetEmail(std::string email) {
  v_.reset.email = std::move(email);
  UpdateResetState();
}

void LoginFlow::OnClickTrySendPasswordResetEmail() {
  if (closed_ || !v_.reset.send_enabled) return;
  reset_processing_ = true;
  // Set directly instead of through UpdateResetState, which would clear the message on screen.
  v_.reset.send_enabled = false;
  // Sent trimmed, like every other address the windows send.
  auth_.SendPasswordResetEmail(TrimWhitespace(v_.reset.email),
                               Guarded([](LoginFlow& f, bool ok, std::string key) {
                                 if (ok) {
                                   LogCompleted("EmailPasswordResetSystem", "SendPasswordResetEmail");
                                 } else {
                                   LogFailed("EmailPasswordResetSystem", "SendPasswordResetEmail", key);
                                 }
                                 f.reset_processing_ = false;
                                 if (f.closed_) return;
                                 // The answer stays until the address changes.
                                 f.v_.reset.message_key = key;
                                 f.v_.reset.message_text = f.Text(key);
                                 // The button is set by hand here too, because UpdateResetState
                                 // would replace the answer just shown.
                                 f.v_.reset.send_enabled = true;
                               }));
}

// ---- verification ----

void LoginFlow::UpdateVerifyButtons() {
  // completed outweighs the busy flag: after a successful check the buttons stay off until the
  // window is shown again.
  v_.verify.buttons_enabled = !v_.verify.completed && !verify_processing_;
}

void LoginFlow::OnClickTryResendVerificationEmail() {
  if (closed_ || !v_.verify.buttons_enabled) return;
  verify_processing_ = true;
  UpdateVerifyButtons();
  auth_.SendVerificationEmail(Guarded([](LoginFlow& f, bool ok, std::string message) {
    if (ok) {
      LogCompleted("EmailVerificationSystem", "SendVerificationEmail");
    } else {
      LogFailed("EmailVerificationSystem", "SendVerificationEmail", message);
    }
    f.verify_processing_ = false;
    if (f.closed_) return;
    // The error line serves both outcomes, so a successful resend also reports here.
    f.v_.verify.error_key =
        ok ? "guidetext_email_verification_email_sent" : "guidetext_email_verification_email_sent_failed";
    f.v_.verify.error_text = f.Text(f.v_.verify.error_key);
    f.UpdateVerifyButtons();
  }));
}

void LoginFlow::OnClickRefreshUserEmailVerificationState() {
  if (closed_ || !v_.verify.buttons_enabled) return;
  verify_processing_ = true;
  UpdateVerifyButtons();
  auth_.RefreshUser(Guarded([](LoginFlow& f, bool verified) {
    f.verify_processing_ = false;
    if (verified) {
      LogInfo("EmailVerificationSystem", "RefreshUserEmailVerificationState - Verification Completed");
      // Set before the buttons are updated below, which keeps them off after success.
      f.v_.verify.completed = true;
      f.CompleteLogin();
    } else {
      LogInfo("EmailVerificationSystem", "RefreshUserEmailVerificationState - Verification Failed");
      if (!f.closed_) {
        f.v_.verify.error_key = "guidetext_email_verification_uncompleted";
        f.v_.verify.error_text = f.Text(f.v_.verify.error_key);
      }
    }
    if (!f.closed_) f.UpdateVerifyButtons();
  }));
}

}  // namespace lx::frontend
