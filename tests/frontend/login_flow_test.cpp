/*
 * Plays the login screen's state machine through its click handlers and checks the windows, popups
 * and prefs that result. Each request LoginFlow makes ends in FakeAuth, which logs a name and
 * keeps the callback; the flow waits until the test calls it, so the time between click and answer
 * can be inspected. LoginRig wires one flow to its own fake, popup stack and prefs. A test that
 * goes through the session check has to let three seconds pass first, because the callback it
 * answers does not exist before then.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/login_flow.h"
#include "frontend/popups.h"
#include "test_support.h"

namespace lx::frontend {
namespace {

using S = LoginAuthState;

// Holds every request until the test answers it.
struct FakeAuth : LoginAuthApi {
  std::vector<std::string> calls;
  bool guest = false;
  bool last_ban = false;
  std::string last_email, last_password;
  // The slots are shared by callback signature, not by request: session check, e-mail, guest and
  // game-service sign-in use login_cb, and four other requests use msg_cb. A new request
  // overwrites a pending one in the same slot, so a test answers the first before it starts the
  // next.
  std::function<void(LoginAnswer)> login_cb;
  std::function<void(bool, std::string)> msg_cb;
  std::function<void(bool)> flag_cb;
  std::function<void(std::string)> code_cb;

  void CheckCurrentUserSession(bool ban, std::function<void(LoginAnswer)> d) override {
    calls.push_back("session");
    last_ban = ban;
    login_cb = std::move(d);
  }
  void SignInWithEmail(const std::string& e, const std::string& p, std::function<void(LoginAnswer)> d) override {
    calls.push_back("email");
    last_email = e;
    last_password = p;
    login_cb = std::move(d);
  }
  void SignInAnonymously(std::function<void(LoginAnswer)> d) override {
    calls.push_back("guest");
    login_cb = std::move(d);
  }
  bool CurrentUserIsGuest() const override { return guest; }
  void AuthenticateGameService(std::function<void(bool, std::string)> d) override {
    calls.push_back("gs-auth");
    msg_cb = std::move(d);
  }
  void RequestServerAuthCode(std::function<void(std::string)> d) override {
    calls.push_back("gs-code");
    code_cb = std::move(d);
  }
  void SignInWithGameServiceCode(const std::string&, std::function<void(LoginAnswer)> d) override {
    calls.push_back("gs-signin");
    login_cb = std::move(d);
  }
  void RegisterWithEmail(const std::string& e, const std::string& p, std::function<void(bool, std::string)> d) override {
    calls.push_back("register");
    last_email = e;
    last_password = p;
    msg_cb = std::move(d);
  }
  void SendVerificationEmail(std::function<void(bool, std::string)> d) override {
    calls.push_back("verify-mail");
    msg_cb = std::move(d);
  }
  void RefreshUser(std::function<void(bool)> d) override {
    calls.push_back("refresh");
    flag_cb = std::move(d);
  }
  void SendPasswordResetEmail(const std::string& e, std::function<void(bool, std::string)> d) override {
    calls.push_back("reset");
    last_email = e;
    msg_cb = std::move(d);
  }

  // The slot is emptied before the callback runs, so a request made inside the callback can store
  // its own without being erased afterwards. Answering when nothing is pending invokes an empty
  // std::function, which throws and fails the test.
  void Login(LoginAnswer a) { std::exchange(login_cb, nullptr)(a); }
  void Msg(bool ok, std::string m) { std::exchange(msg_cb, nullptr)(ok, m); }
};

// A successful answer; verify marks an account that signed in but still has to confirm its e-mail
// address, which sends the flow to EmailVerification instead of LoginCompleted.
LoginAnswer Ok(bool verify = false, std::string email = "") {
  return {true, verify, std::move(email), AuthTaskResult::Complete, "uid"};
}
LoginAnswer Fail(AuthTaskResult r, std::string email = "") { return {false, false, std::move(email), r, "nope"}; }

// The flow is built from auth, popups and the prefs, so it has to stay behind them: members are
// constructed in declaration order and destroyed in reverse.
struct LoginRig {
  FakeAuth auth;
  test::TempPrefs prefs{"login"};
  PopupStack popups{&test::EnglishTexts(), nullptr};
  LoginFlow flow{auth, popups, *prefs, &test::EnglishTexts()};
  void StartAndCheck() {
    flow.Start();
    flow.Advance(3.0);
  }
  // Returns 0 when no popup is open, which lets a test table use 0 for an outcome that shows none.
  int TopCode() const { return popups.Top() ? popups.Top()->code : 0; }
};

TEST(LoginFlow, SessionCheckAfterThreeSecondsOfRealTime) {
  LoginRig r;
  r.prefs->SetString(kLoginEmailKey, "me@example.com");
  r.flow.Start();
  EXPECT_EQ(r.flow.view().email_login.email, "me@example.com");
  EXPECT_TRUE(r.flow.view().short_load_visible);
  // 2.5 seconds are short of the delay; the next 0.5 brings the sum to exactly 3.0, which already
  // counts as elapsed.
  r.flow.Advance(2.5);
  EXPECT_TRUE(r.auth.calls.empty());
  r.flow.Advance(0.5);
  ASSERT_EQ(r.auth.calls, std::vector<std::string>{"session"});
  EXPECT_TRUE(r.auth.last_ban);  // a fresh install forbids resuming
  r.auth.Login(Fail(AuthTaskResult::NotLoggedIn));
  EXPECT_TRUE(r.flow.view().option.visible);
  EXPECT_EQ(r.TopCode(), 0);  // no popup for "no session"
  EXPECT_FALSE(r.flow.view().short_load_visible);
  EXPECT_EQ(r.flow.state(), S::SelectLoginOption);
}

TEST(LoginFlow, SessionOutcomes) {
  struct Case {
    const char* name;
    LoginAnswer answer;
    S state;
    int ban_after;
  };
  const std::vector<Case> cases = {
      {"resumed", Ok(), S::LoginCompleted, 0},
      {"resumed, unverified", Ok(true, "a@b.c"), S::EmailVerification, 0},  // left as it was
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoginRig r;
    // The key has to be written as 0 here, since a missing one counts as a ban on resuming the
    // session.
    r.prefs->SetInt(kBanAutoLoginKey, 0);
    r.StartAndCheck();
    EXPECT_FALSE(r.auth.last_ban);
    r.auth.Login(c.answer);
    EXPECT_EQ(r.flow.state(), c.state);
    // The fallback of 1 differs from the expected 0, so a key that had gone missing would fail the
    // check.
    EXPECT_EQ(r.prefs->GetInt(kBanAutoLoginKey, 1), c.ban_after);
    if (c.state == S::EmailVerification) {
      EXPECT_TRUE(r.flow.view().verify.visible);
      EXPECT_EQ(r.flow.view().verify.cur_email, "a@b.c");
      EXPECT_NE(r.flow.view().verify.message_text.find("a@b.c"), std::string::npos);
      EXPECT_TRUE(r.flow.view().verify.buttons_enabled);
    } else {
      EXPECT_FALSE(r.flow.view().option.visible);
    }
  }
}

TEST(LoginFlow, EmailSignInFailuresShowTheirPopups) {
  struct Case {
    AuthTaskResult r;
    int popup;
  };
  // The value 77 stands outside the results named here and falls back to the general error popup
  // 1013. NotLoggedIn maps to 0 because it opens no popup.
  const Case cases[] = {{AuthTaskResult::Error, 1013},
                        {AuthTaskResult::InvalidEmailFormat, 1014},
                        {AuthTaskResult::UnregisteredEmail, 1015},
                        {AuthTaskResult::WrongPassword, 1016},
                        {static_cast<AuthTaskResult>(77), 1013},
                        {AuthTaskResult::NotLoggedIn, 0}};
  for (const auto& c : cases) {
    LoginRig r;
    r.StartAndCheck();
    r.auth.Login(Fail(AuthTaskResult::NotLoggedIn));
    r.flow.OnClickTryChangeLoginAuthStatesToEmailLogin();
    ASSERT_EQ(r.flow.state(), S::EmailLogin);
    EXPECT_FALSE(r.flow.view().option.visible);
    r.flow.SetEmailLoginInputs("", "pw");
    EXPECT_FALSE(r.flow.view().email_login.login_enabled);
    // Both fields are trimmed for the request, so the address and the password arrive at the
    // service without the spaces typed around them.
    r.flow.SetEmailLoginInputs("  me@example.com ", " pw ");
    ASSERT_TRUE(r.flow.view().email_login.login_enabled);
    r.flow.OnClickTryEmailLogin();
    EXPECT_FALSE(r.flow.view().email_login.login_enabled);  // held while the request runs
    r.flow.OnClickTryEmailLogin();
    EXPECT_EQ(std::count(r.auth.calls.begin(), r.auth.calls.end(), "email"), 1);
    EXPECT_EQ(r.auth.last_email, "me@example.com");
    EXPECT_EQ(r.auth.last_password, "pw");
    // The trimmed address is already in the prefs while the request is still pending, so a refused
    // password does not lose it for the next start.
    EXPECT_EQ(r.prefs->GetString(kLoginEmailKey, ""), "me@example.com");
    r.auth.Login(Fail(c.r, "me@example.com"));
    EXPECT_EQ(r.TopCode(), c.popup) << static_cast<int>(c.r);
    EXPECT_EQ(r.flow.state(), S::EmailLogin);  // the e-mail window stays
    EXPECT_FALSE(r.flow.view().option.visible);
    EXPECT_TRUE(r.flow.view().email_login.login_enabled);
  }
}

TEST(LoginFlow, GuestWarningBeforeEmailOrGameService) {
  LoginRig r;
  r.auth.guest = true;
  r.StartAndCheck();
  r.auth.Login(Fail(AuthTaskResult::NotLoggedIn));
  r.flow.OnClickTryChangeLoginAuthStatesToEmailLogin();
  ASSERT_EQ(r.TopCode(), 2010);
  r.popups.Press(r.popups.Top()->id, 2);  // no: everything as it was
  EXPECT_EQ(r.flow.state(), S::SelectLoginOption);
  EXPECT_TRUE(r.flow.view().option.visible);
  r.flow.OnClickTryLoginWithSocialGameServices();
  // Button 1 means yes: it carries on with the request that raised this warning, here the game
  // service and not the e-mail window declined before.
  r.popups.Press(r.popups.Top()->id, 1);
  EXPECT_EQ(r.auth.calls.back(), "gs-auth");
  EXPECT_FALSE(r.flow.view().option.buttons_enabled);
}

TEST(LoginFlow, GameServiceSteps) {
  struct Case {
    const char* name;
    bool authenticated;
    std::string code;
    std::optional<LoginAnswer> answer;
    S state;
    int popup;
  };
  // The three requests form a chain: authenticate, fetch a server code, sign in with it. An answer
  // of nullopt marks the rows where the chain stops before the sign-in; both end in popup 1002,
  // while a refused sign-in shows 1013 like a general e-mail error.
  const std::vector<Case> cases = {
      {"not authenticated", false, "", std::nullopt, S::SelectLoginOption, 1002},
      {"empty code", true, "", std::nullopt, S::SelectLoginOption, 1002},
      {"signed in", true, "code", Ok(), S::LoginCompleted, 0},
      {"refused", true, "code", Fail(AuthTaskResult::Error), S::SelectLoginOption, 1013},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoginRig r;
    r.StartAndCheck();
    r.auth.Login(Fail(AuthTaskResult::NotLoggedIn));
    r.flow.OnClickTryLoginWithSocialGameServices();
    r.flow.OnClickTryLoginAnonymously();  // the option buttons are held meanwhile
    EXPECT_EQ(r.auth.calls.back(), "gs-auth");
    std::exchange(r.auth.msg_cb, nullptr)(c.authenticated, "status");
    // The code is requested after a successful authentication, so without this condition the first
    // row would call an empty function.
    if (c.authenticated) std::exchange(r.auth.code_cb, nullptr)(c.code);
    if (c.answer) r.auth.Login(*c.answer);
    EXPECT_EQ(r.flow.state(), c.state);
    EXPECT_EQ(r.TopCode(), c.popup);
    EXPECT_TRUE(r.flow.view().option.buttons_enabled);  // usable again after any answer
    EXPECT_FALSE(r.flow.view().short_load_visible);
  }
}

TEST(LoginFlow, GuestSignIn) {
  LoginRig r;
  r.StartAndCheck();
  r.auth.Login(Fail(AuthTaskResult::NotLoggedIn));
  r.flow.OnClickTryLoginAnonymously();
  EXPECT_FALSE(r.flow.view().option.buttons_enabled);
  r.auth.Login(Ok());
  EXPECT_EQ(r.flow.state(), S::LoginCompleted);
  EXPECT_EQ(r.prefs->GetInt(kBanAutoLoginKey, 1), 0);
}

TEST(LoginFlow, RegistrationStates) {
  struct Case {
    const char* e;
    const char* p1;
    const char* p2;
    const char* key;
    bool enabled;
  };
  // An empty field is reported before a mismatch: an empty first password against "a" asks for
  // input rather than saying that the two differ.
  const Case cases[] = {
      {"", "a", "a", "guidetext_enter_email_and_password", false},
      {"x@y.z", "", "a", "guidetext_enter_email_and_password", false},
      {"x@y.z", "secret", "secret", "guidetext_two_passwords_match", true},
      {"x@y.z", "secret", "Secret", "guidetext_two_passwords_not_match", false},
      {"x@y.z", " secret", "secret", "guidetext_two_passwords_not_match", false},  // exact comparison
  };
  // One rig serves all rows, so each row also shows that the previous message and button state
  // were replaced.
  LoginRig r;
  r.flow.ChangeLoginAuthState(S::EmailLogin);
  r.flow.ChangeLoginAuthState(static_cast<int32_t>(S::EmailRegister));
  EXPECT_TRUE(r.flow.view().reg.visible);
  EXPECT_FALSE(r.flow.view().email_login.visible);
  EXPECT_EQ(r.flow.view().reg.error_key, "guidetext_enter_email_and_password");
  for (const auto& c : cases) {
    r.flow.SetRegisterInputs(c.e, c.p1, c.p2);
    EXPECT_EQ(r.flow.view().reg.error_key, c.key) << c.p1 << "/" << c.p2;
    EXPECT_EQ(r.flow.view().reg.error_text, test::EnglishTexts().GetScriptValue(c.key));
    EXPECT_EQ(r.flow.view().reg.register_enabled, c.enabled);
  }
}

TEST(LoginFlow, RegisterThenVerify) {
  LoginRig r;
  r.flow.ChangeLoginAuthState(S::EmailRegister);
  // The passwords are compared as typed and trimmed only for the request: "pw " twice counts as a
  // match, and "pw" is what gets sent.
  r.flow.SetRegisterInputs(" new@example.com", "pw ", "pw ");
  r.flow.OnClickTryEmailRegister();
  EXPECT_EQ(r.auth.last_email, "new@example.com");
  EXPECT_EQ(r.auth.last_password, "pw");
  EXPECT_FALSE(r.flow.view().reg.register_enabled);
  // The service's own reason is not shown. The guide text is worked out from the inputs: "pw" has
  // two characters, so the password is named as too short although the answer spoke of the
  // address.
  r.auth.Msg(false, "EmailAlreadyInUse");  // failure: the window stays, no popup
  EXPECT_EQ(r.flow.state(), S::EmailRegister);
  EXPECT_EQ(r.TopCode(), 0);
  EXPECT_TRUE(r.flow.view().reg.register_enabled);
  EXPECT_EQ(r.flow.view().reg.error_key, "guidetext_password_too_short") << "the window says why";
  EXPECT_EQ(r.flow.view().reg.error_text, test::EnglishTexts().GetScriptValue("guidetext_password_too_short"));
  // Each refusal is explained by what was typed; the next change of an input shows the guide again.
  struct Refusal {
    const char *email, *password, *key;
  };
  // The first row fails on the address, its password being long enough. The second has nothing
  // wrong in either field, so the general failure text is what remains.
  for (const Refusal& c : {Refusal{"not-an-address", "secret1", "popup_login_fail_invalid_email"},
                           Refusal{"new@example.com", "secret1", "guidetext_register_failed"}}) {
    r.flow.SetRegisterInputs(c.email, c.password, c.password);
    r.flow.OnClickTryEmailRegister();
    r.auth.Msg(false, "refused");
    EXPECT_EQ(r.flow.view().reg.error_key, c.key) << c.email;
    EXPECT_EQ(r.flow.state(), S::EmailRegister);
  }
  r.flow.SetRegisterInputs(" new@example.com", "pw ", "pw ");
  EXPECT_EQ(r.flow.view().reg.error_key, "guidetext_two_passwords_match");
  r.flow.OnClickTryEmailRegister();
  r.auth.Msg(true, "");
  ASSERT_EQ(r.flow.state(), S::EmailVerification);
  EXPECT_EQ(r.flow.view().verify.cur_email, " new@example.com");  // as typed
  EXPECT_FALSE(r.flow.view().reg.visible);

  r.flow.OnClickTryResendVerificationEmail();
  EXPECT_FALSE(r.flow.view().verify.buttons_enabled);
  r.flow.OnClickRefreshUserEmailVerificationState();  // held: not sent
  EXPECT_EQ(r.auth.calls.back(), "verify-mail");
  // Resend and refresh share one hold on the buttons. The failed answer releases it too, which
  // lets the refresh below go out.
  r.auth.Msg(false, "x");
  EXPECT_EQ(r.flow.view().verify.error_key, "guidetext_email_verification_email_sent_failed");
  r.flow.OnClickRefreshUserEmailVerificationState();
  std::exchange(r.auth.flag_cb, nullptr)(false);
  EXPECT_EQ(r.flow.view().verify.error_key, "guidetext_email_verification_uncompleted");
  EXPECT_EQ(r.flow.state(), S::EmailVerification);
  // A refresh that finds the address unconfirmed keeps the window usable, so the player can ask
  // again; this second one, answered with true, completes the login.
  r.flow.OnClickRefreshUserEmailVerificationState();
  std::exchange(r.auth.flag_cb, nullptr)(true);
  EXPECT_EQ(r.flow.state(), S::LoginCompleted);
  EXPECT_TRUE(r.flow.view().verify.completed);
  EXPECT_FALSE(r.flow.view().verify.buttons_enabled);
  EXPECT_FALSE(r.flow.view().verify.visible);
  EXPECT_EQ(r.prefs->GetInt(kBanAutoLoginKey, 1), 0);
}

TEST(LoginFlow, EmailSignInOfAnUnverifiedAccount) {
  LoginRig r;
  r.flow.ChangeLoginAuthState(S::EmailLogin);
  r.flow.SetEmailLoginInputs("me@example.com", "pw");
  r.flow.OnClickTryEmailLogin();
  r.auth.Login(Ok(true, "me@example.com"));
  EXPECT_EQ(r.flow.state(), S::EmailVerification);
  EXPECT_FALSE(r.flow.view().email_login.visible);
  EXPECT_EQ(r.flow.view().verify.cur_email, "me@example.com");
  EXPECT_EQ(r.prefs->GetInt(kBanAutoLoginKey, 1), 1);  // not complete yet
}

TEST(LoginFlow, PasswordReset) {
  LoginRig r;
  r.flow.ChangeLoginAuthState(S::EmailPasswordReset);
  EXPECT_FALSE(r.flow.view().reset.send_enabled);
  EXPECT_EQ(r.flow.view().reset.message_key, "guidetext_enter_email_to_change_password");
  r.flow.SetPasswordResetEmail("   ");
  EXPECT_FALSE(r.flow.view().reset.send_enabled);
  // Blanks alone do not count as an address. Once real text is there the prompt disappears, and
  // the trimmed form is what gets sent.
  r.flow.SetPasswordResetEmail(" who@example.com ");
  EXPECT_TRUE(r.flow.view().reset.send_enabled);
  EXPECT_EQ(r.flow.view().reset.message_key, "");
  r.flow.OnClickTrySendPasswordResetEmail();
  r.flow.OnClickTrySendPasswordResetEmail();
  EXPECT_EQ(std::count(r.auth.calls.begin(), r.auth.calls.end(), "reset"), 1);
  EXPECT_EQ(r.auth.last_email, "who@example.com");
  // Even a service that says no account uses the address is shown as the usual answer.
  r.auth.Msg(false, "popup_email_pwreset_user_not_found");
  EXPECT_EQ(r.flow.view().reset.message_text,
            "If an account uses this e-mail address, a password reset e-mail is on its way.");
  EXPECT_TRUE(r.flow.view().reset.send_enabled);
  r.flow.SetPasswordResetEmail("who2@example.com");  // a change clears the answer
  EXPECT_EQ(r.flow.view().reset.message_key, "");
}

TEST(LoginFlow, AnswerAfterTheTitleClosed) {
  LoginRig r;
  r.StartAndCheck();
  // The order matters: the session request is already out when the scene closes, so its answer
  // reaches a flow that has no window left to update.
  r.flow.OnSceneClosed();
  r.auth.Login(Ok());
  // The sign-in still counts for the next start; no window moved.
  EXPECT_EQ(r.prefs->GetInt(kBanAutoLoginKey, 1), 0);
  EXPECT_TRUE(r.flow.view().short_load_visible);
  EXPECT_EQ(r.flow.state(), S::SelectLoginOption);
}

}  // namespace
}  // namespace lx::frontend
