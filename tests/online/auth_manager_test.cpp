// The sign-in manager against the embedded backend.
#include "online/text_trim.h"
#include "online_fixture.h"

namespace lx::testing {
namespace {

using cloud::local::FaultKind;

// The arguments of one sign-in callback, kept so that a test can check them after pumping. The
// defaults describe a failed sign-in, which is also what the helpers return if no answer comes.
struct Login {
  bool success = false;
  bool needs_verification = false;
  std::string email;
  AuthTaskResult result = AuthTaskResult::NotLoggedIn;
  // For a successful session check this carries the user id.
  std::string msg;
};

class AuthManagerTest : public OnlineTest {
 protected:
  // Turns the callback into a return value: the lambda fills the optional and the pump runs until
  // it is set. The lambda refers to a local, so the answer has to arrive before this returns.
  Login EmailSignIn(Device& d, const std::string& email, const std::string& pw) {
    std::optional<Login> out;
    d.auth->SignInWithEmail(email, pw, [&](bool s, bool v, const std::string& e, AuthTaskResult r, const std::string& m) {
      out = Login{s, v, e, r, m};
    });
    PumpUntil([&] { return out.has_value(); });
    return out.value_or(Login{});
  }
  // Same pattern as EmailSignIn, for resuming a stored session; ban is the switch that refuses
  // automatic sign-in.
  Login Session(Device& d, bool ban) {
    std::optional<Login> out;
    d.auth->CheckCurrentUserSession(ban, [&](bool s, bool v, const std::string& e, AuthTaskResult r, const std::string& m) {
      out = Login{s, v, e, r, m};
    });
    PumpUntil([&] { return out.has_value(); });
    return out.value_or(Login{});
  }
  // Runs a call that answers with one bool. The caller's lambda receives the callback to pass on,
  // and a missing answer is reported as a test failure so that it can't pass for a plain false.
  bool Flag(std::function<void(std::function<void(bool)>)> start) {
    std::optional<bool> out;
    start([&](bool b) { out = b; });
    PumpUntil([&] { return out.has_value(); });
    EXPECT_TRUE(out.has_value()) << "no answer";
    return out.value_or(false);
  }
  // Follows the newest verification link mailed to the address. This changes the account on the
  // service only; a device learns of it at its next refresh or session check.
  void Verify(const std::string& email) {
    auto link = h.LatestMailLink(email, "verifyEmail");
    ASSERT_TRUE(link.has_value());
    ASSERT_TRUE(h.FollowLink(*link, "").ok());
  }
  // Gets a server code for the game service. The player is authenticated and the queue pumped
  // before the code is requested. Returns an empty string on failure, so callers that depend on
  // the code assert that it is not empty.
  std::string GameCode(Device& d) {
    d.backend->Games().Activate();
    std::optional<cloud::Result<std::string>> code;
    d.backend->Games().Authenticate([](cloud::Result<cloud::GamePlayer>) {});
    Pump();
    d.backend->Games().RequestServerAuthCode(true, [&](cloud::Result<std::string> r) { code = r; });
    PumpUntil([&] { return code.has_value(); });
    return code && code->ok() ? code->value() : std::string();
  }
};

TEST_F(AuthManagerTest, SignInErrorsMapToTheScreensResults) {
  auto& a = NewDevice("dev-a");
  SignUpEmail(a, "map@example.com", "secret-1");
  a.auth->Logout();
  struct Case {
    const char* email;
    const char* pw;
    AuthTaskResult result;
  };
  // The service never tells whether an address has an account.
  for (const Case& k : {Case{"map@example.com", "wrong-pw", AuthTaskResult::WrongPassword},
                        Case{"ghost@example.com", "secret-1", AuthTaskResult::WrongPassword},
                        Case{"not an address", "secret-1", AuthTaskResult::InvalidEmailFormat}}) {
    Login l = EmailSignIn(a, k.email, k.pw);
    EXPECT_FALSE(l.success) << k.email;
    EXPECT_EQ(l.result, k.result) << k.email;
  }
  // Pins the numeric value of the enumerator, so inserting a result ahead of it fails here.
  EXPECT_EQ(static_cast<int>(AuthTaskResult::WrongPassword), 54);
  // Too many attempts is a plain error.
  Login l;
  // Repeats the wrong password until the answer changes from WrongPassword to Error, and gives up
  // after ten tries so that a missing limit fails the next check instead of looping forever.
  for (int i = 0; i < 10 && l.result != AuthTaskResult::Error; ++i) l = EmailSignIn(a, "map@example.com", "wrong-pw");
  EXPECT_EQ(l.result, AuthTaskResult::Error);
  EXPECT_TRUE(a.auth->GetUserID().empty());
}

TEST_F(AuthManagerTest, PasswordsAreTrimmedTheSameWayEverywhere) {
  auto& a = NewDevice("dev-a");
  // Registered with spaces around it, as an input field may hand it over.
  const std::string uid = SignUpEmail(a, "  trim@example.com ", " secret-1\t");
  ASSERT_FALSE(uid.empty());
  EXPECT_EQ(a.auth->CurrentUser()->email, "trim@example.com");
  a.auth->Logout();
  EXPECT_TRUE(EmailSignIn(a, "trim@example.com", "secret-1").success);
  // Changing it with stray spaces, then signing in without them.
  EXPECT_TRUE(Flag([&](auto cb) { a.auth->ChangePasswordAsync("secret-1 ", "\xe3\x80\x80new-secret-2 ", cb); }));
  // Signing out first makes the next line prove the stored password, not a session that is still
  // open.
  a.auth->Logout();
  EXPECT_TRUE(EmailSignIn(a, "trim@example.com", "new-secret-2").success);

  // A guest links an address with a password typed with a trailing space.
  auto& b = NewDevice("dev-b");
  Guest(b);
  std::vector<std::string> messages;
  EXPECT_TRUE(Flag([&](auto cb) {
    b.auth->LinkNewEmailAccountAsync(" link@example.com", "linked-pw ", [&](bool, const std::string& m) { messages.push_back(m); }, cb);
  }));
  b.auth->Logout();
  EXPECT_TRUE(EmailSignIn(b, "link@example.com", "linked-pw").success);

  struct Case {
    const char* in;
    const char* out;
  };
  // Blanks are cut at both ends, including multi-byte ones, while the same bytes inside the text
  // stay: "  a b  " gives "a b". Input made only of blanks becomes empty, and the last case shows
  // that an ordinary multi-byte character is not cut apart.
  for (const Case& k : {Case{"  a b  ", "a b"}, Case{"\t\n x\r\n", "x"}, Case{"\xc2\xa0pw\xe3\x80\x80", "pw"},
                        Case{"\xe3\x80\x80", ""}, Case{"", ""}, Case{"\xef\xbb\xbfpw", "pw"},
                        Case{"p\xc2\xa0w", "p\xc2\xa0w"}, Case{"\xed\x95\x9c", "\xed\x95\x9c"}}) {
    EXPECT_EQ(online::TrimTyped(k.in), k.out);
  }
}

TEST_F(AuthManagerTest, SessionCheckHonoursVerificationAndTheAutoLoginBan) {
  auto& a = NewDevice("dev-a");
  int completed = 0;
  a.auth->SubscribeLoginCompleted([&] { ++completed; });
  const std::string uid = SignUpEmail(a, "verify@example.com", "secret-1");
  EXPECT_EQ(completed, 0);  // no notification before the address is verified

  // The next start of the game on this device.
  auto& again = NewDevice("dev-a");
  int again_completed = 0;
  again.auth->SubscribeLoginCompleted([&] { ++again_completed; });
  // The ban refuses the resume and leaves no current user, yet the stored session survives: the
  // same device resumes it just below once the ban is off.
  Login banned = Session(again, true);
  EXPECT_FALSE(banned.success);
  EXPECT_EQ(banned.result, AuthTaskResult::NotLoggedIn);
  EXPECT_TRUE(again.auth->GetUserID().empty());
  Login s = Session(again, false);
  EXPECT_TRUE(s.success);
  // An unverified address still counts as a successful resume, but the screen is told to ask for
  // verification and subscribers are not notified.
  EXPECT_TRUE(s.needs_verification);
  EXPECT_EQ(s.msg, uid);
  EXPECT_EQ(again_completed, 0);

  // Once verified, a refresh completes the sign-in.
  Verify("verify@example.com");
  EXPECT_TRUE(Flag([&](auto cb) { again.auth->RefreshUser(cb); }));
  EXPECT_EQ(again_completed, 1);
  EXPECT_FALSE(Session(again, false).needs_verification);
  // A full resume notifies as well, so the session check on the line above adds a second
  // notification to the one from the refresh.
  EXPECT_EQ(again_completed, 2);
}

TEST_F(AuthManagerTest, UnverifiedEmailAccountWithTheGameServiceResumesFully) {
  auto& a = NewDevice("dev-a");
  SignUpEmail(a, "both@example.com", "secret-1");
  const std::string code = GameCode(a);
  ASSERT_FALSE(code.empty());
  EXPECT_TRUE(Flag([&](auto cb) { a.auth->LinkAccountAsync(cloud::Credential::GameService(code), cb); }));
  // Subscribed after linking, so the count covers the session check alone.
  int completed = 0;
  a.auth->SubscribeLoginCompleted([&] { ++completed; });
  Login s = Session(a, false);
  EXPECT_TRUE(s.success);
  // The address is still unverified; the linked game service is what lifts the need for
  // verification and lets the completion notice go out.
  EXPECT_FALSE(s.needs_verification);
  EXPECT_EQ(completed, 1);
  EXPECT_TRUE(a.auth->IsLinkedWith(cloud::kGameServiceProviderId));
  EXPECT_EQ(a.auth->GetProviderIds(),
            (std::vector<std::string>{cloud::kEmailProviderId, cloud::kGameServiceProviderId}));
}

TEST_F(AuthManagerTest, GuestSignInReusesAGuestSession) {
  auto& a = NewDevice("dev-a");
  const std::string uid = Guest(a);
  int completed = 0;
  a.auth->SubscribeLoginCompleted([&] { ++completed; });
  // Every service call would fail now; the existing guest session needs none.
  a.backend->Faults().Add({"*", "", FaultKind::Fail, -1});
  std::optional<std::string> again;
  a.auth->SignInAnonymously([&](bool ok, AuthTaskResult, const std::string& id) { again = ok ? id : ""; });
  // There is no pump between the call and this check, so the callback must have run inside
  // SignInAnonymously.
  EXPECT_EQ(again, uid);  // answered at once
  // Reusing the session still notifies subscribers, just as a new sign-in would.
  EXPECT_EQ(completed, 1);
  a.backend->Faults().Clear();
}

TEST_F(AuthManagerTest, SignOutAndDeletionClearTheCurrentAccount) {
  auto& a = NewDevice("dev-a");
  const std::string uid = Guest(a);
  ASSERT_FALSE(uid.empty());
  a.auth->Logout();
  EXPECT_EQ(a.auth->GetUserID(), "");
  EXPECT_FALSE(a.auth->CurrentUser().has_value());

  // A guest account is deleted without re-authentication, data and all.
  const std::string g = Guest(a);
  // A new guest has no cloud record yet. Loading and then saving creates one, so the check after
  // deletion has something to find gone.
  ASSERT_EQ(LoadMain(a), LoadOutcome::NotFound);
  ASSERT_TRUE(SaveMain(a));
  std::optional<bool> started;
  // The device watch is running when the account goes. Deletion has to stop it, and must not be
  // taken for another device's sign-in, which would set IsKicked.
  a.sync->StartDeviceMonitoring(g, [&](bool ok) { started = ok; });
  PumpUntil([&] { return started.has_value(); });
  EXPECT_TRUE(Flag([&](auto cb) { a.auth->DeleteNonEmailAccountAsync(cb); }));
  EXPECT_EQ(a.auth->GetUserID(), "");
  EXPECT_FALSE(a.sync->IsWatchingDevice());
  EXPECT_FALSE(a.sync->IsKicked);
  EXPECT_TRUE(CloudMain(g).no_value());

  // An e-mail account needs its password; a wrong one keeps the account.
  auto& b = NewDevice("dev-b");
  const std::string e = SignUpEmail(b, "del@example.com", "secret-1");
  // The route without a password refuses an e-mail account; the next two lines try an empty and a
  // wrong password. The user id afterwards shows that none of the three removed the account or
  // signed it out.
  EXPECT_FALSE(Flag([&](auto cb) { b.auth->DeleteNonEmailAccountAsync(cb); }));
  EXPECT_FALSE(Flag([&](auto cb) { b.auth->DeleteEmailAccountAsync("", cb); }));
  EXPECT_FALSE(Flag([&](auto cb) { b.auth->DeleteEmailAccountAsync("wrong-pw", cb); }));
  EXPECT_EQ(b.auth->GetUserID(), e);
  // The password is trimmed here too, so the surrounding spaces do not matter.
  EXPECT_TRUE(Flag([&](auto cb) { b.auth->DeleteEmailAccountAsync(" secret-1 ", cb); }));
  EXPECT_EQ(b.auth->GetUserID(), "");
  EXPECT_FALSE(EmailSignIn(b, "del@example.com", "secret-1").success);
}

TEST_F(AuthManagerTest, GameServiceAccountDeletionNeedsAServerCode) {
  auto& a = NewDevice("dev-a");
  const std::string code = GameCode(a);
  std::optional<bool> ok;
  a.auth->SignInWithCredential(cloud::Credential::GameService(code), [&](bool s, AuthTaskResult, const std::string&) { ok = s; });
  PumpUntil([&] { return ok.has_value(); });
  ASSERT_TRUE(ok.value_or(false));
  const std::string uid = a.auth->GetUserID();
  // One hour in milliseconds. A stale sign-in makes deletion ask for a fresh server code first,
  // which is the request the fault below breaks.
  h.AdvanceClock(3600 * 1000);  // the sign-in is no longer recent
  a.backend->Faults().Add({"game.requestServerAuthCode", "", FaultKind::Fail});
  EXPECT_FALSE(Flag([&](auto cb) { a.auth->DeleteNonEmailAccountAsync(cb); }));
  EXPECT_EQ(a.auth->GetUserID(), uid);
  // The fault was used up by the first attempt, so the same call now gets its code and succeeds.
  EXPECT_TRUE(Flag([&](auto cb) { a.auth->DeleteNonEmailAccountAsync(cb); }));
  EXPECT_EQ(a.auth->GetUserID(), "");
}

TEST_F(AuthManagerTest, LinkingAnAddressInUseAnswersTwiceAndUnlinkingKeepsOneMethod) {
  auto& a = NewDevice("dev-a");
  auto& b = NewDevice("dev-b");
  SignUpEmail(a, "used@example.com", "secret-1");
  Guest(b);
  std::vector<std::pair<bool, std::string>> answers;
  EXPECT_FALSE(Flag([&](auto cb) {
    b.auth->LinkNewEmailAccountAsync("used@example.com", "secret-2",
                                     [&](bool s, const std::string& m) { answers.emplace_back(s, m); }, cb);
  }));
  // The message callback runs twice for one failure, first with the detailed log text and then
  // with the short message. The final bool callback is separate and answers false.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].second, "[AuthManager] LinkNewEmailAccountAsync - Failed: EmailAlreadyInUse (The email address is already in use by another account.)");
  EXPECT_EQ(answers[1], std::make_pair(false, std::string("Email already exists")));

  // One method only: refused before any service call.
  a.backend->Faults().Add({"*", "", FaultKind::Timeout, -1});
  EXPECT_FALSE(Flag([&](auto cb) { a.auth->UnlinkAccountAsync(cloud::kEmailProviderId, "secret-1", a.auth->GetProviderIds(), cb); }));
  a.backend->Faults().Clear();

  const std::string code = GameCode(a);
  // A second sign-in method is linked, so the refusals that follow are no longer about keeping the
  // last one.
  EXPECT_TRUE(Flag([&](auto cb) { a.auth->LinkAccountAsync(cloud::Credential::GameService(code), cb); }));
  // Removing the e-mail method needs its password, so an empty one is refused; the next line
  // refuses a provider that is not linked. Only the matching password, again trimmed, removes the
  // method.
  EXPECT_FALSE(Flag([&](auto cb) { a.auth->UnlinkAccountAsync(cloud::kEmailProviderId, "", a.auth->GetProviderIds(), cb); }));
  EXPECT_FALSE(Flag([&](auto cb) { a.auth->UnlinkAccountAsync("other.provider", "", a.auth->GetProviderIds(), cb); }));
  EXPECT_TRUE(Flag([&](auto cb) { a.auth->UnlinkAccountAsync(cloud::kEmailProviderId, "secret-1 ", a.auth->GetProviderIds(), cb); }));
  EXPECT_EQ(a.auth->GetProviderIds(), std::vector<std::string>{cloud::kGameServiceProviderId});
}

TEST_F(AuthManagerTest, PasswordResetAnswersWithTextKeys) {
  auto& a = NewDevice("dev-a");
  SignUpEmail(a, "reset@example.com", "secret-1");
  a.auth->Logout();
  struct Case {
    const char* email;
    bool ok;
    const char* key;
  };
  // The answer is a key for the popup text, not a sentence. An address without an account gets the
  // success key as well, so the reply does not reveal which addresses are registered; only a
  // malformed one is told apart.
  for (const Case& k : {Case{"reset@example.com", true, "popup_email_pwreset_success"},
                        Case{"bad", false, "popup_email_pwreset_invalid_email"},
                        Case{"nobody@example.com", true, "popup_email_pwreset_success"}}) {
    std::optional<std::pair<bool, std::string>> out;
    a.auth->SendPasswordResetEmail(k.email, [&](bool s, const std::string& m) { out = {s, m}; });
    PumpUntil([&] { return out.has_value(); });
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->first, k.ok) << k.email;
    EXPECT_EQ(out->second, k.key);
  }
  // A failure of the service itself maps to a key of its own, apart from the one for a malformed
  // address.
  a.backend->Faults().Add({"auth.sendPasswordResetEmail", "", FaultKind::Fail});
  std::optional<std::string> key;
  a.auth->SendPasswordResetEmail("reset@example.com", [&](bool, const std::string& m) { key = m; });
  PumpUntil([&] { return key.has_value(); });
  EXPECT_EQ(key, "popup_email_pwreset_error_try_later");
}

TEST_F(AuthManagerTest, EveryCallHasADeadline) {
  auto& a = NewDevice("dev-a");
  SignUpEmail(a, "slow@example.com", "secret-1");
  a.auth->Logout();
  a.backend->Faults().Add({"auth.signInWithEmail", "", FaultKind::Timeout});
  std::optional<Login> out;
  a.auth->SignInWithEmail("slow@example.com", "secret-1",
                          [&](bool s, bool v, const std::string& e, AuthTaskResult r, const std::string& m) {
                            out = Login{s, v, e, r, m};
                          });
  // Pumping alone must not produce an answer; only passing the deadline turns the silent call into
  // an Error with nobody signed in.
  Pump();
  EXPECT_FALSE(out.has_value());
  PassDeadline();
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(out->success);
  EXPECT_EQ(out->result, AuthTaskResult::Error);
  EXPECT_TRUE(a.auth->GetUserID().empty());
}

// Returns true when the id differs from the stored one, and stores it. The first call counts as a
// change because nothing was stored, the repeat does not, and the last id is what the preferences
// keep.
TEST_F(AuthManagerTest, LatestLoginUuidTellsAnotherAccountApart) {
  auto& a = NewDevice("dev-a");
  EXPECT_TRUE(a.auth->UpdateLatestLoginUUID("uid-1"));
  EXPECT_FALSE(a.auth->UpdateLatestLoginUUID("uid-1"));
  EXPECT_TRUE(a.auth->UpdateLatestLoginUUID("uid-2"));
  EXPECT_EQ(a.prefs->GetString("LatestUUID", ""), "uid-2");
}

}  // namespace
}  // namespace lx::testing
