// The account panel over the embedded cloud backend: what each kind of account is offered,
// and every operation's outcome seen by the player and by the backend.
#include <gtest/gtest.h>

#if LX_HAVE_CLOUD_TESTKIT
#include <optional>
#include <set>

#include "frontend/account_panel.h"
#include "frontend/popups.h"
#include "local_harness.h"
#include "online/auth_manager.h"
#include "platform/cloud/local/local_admin.h"
#include "platform/prefs_store.h"
#include "test_support.h"

namespace lx::frontend {
namespace {

// Stands in for the panel's surroundings: the two calls only bump counters, so a test can tell
// exactly how often, and after which step, the panel asked for the title or for the step before
// logout. Nothing is loaded here.
struct AccountHost : AccountPanelHost {
  int titles = 0, unrefs = 0;
  // Twelve digits, so the view's grouping by three shows in full: "123 456 789 012".
  std::string id = "123456789012";
  void LoadTitleDirectly() override { ++titles; }
  void UnrefBeforeLogout() override { ++unrefs; }
  std::string PlayerId() const override { return id; }
};

// Fixture that wires a real AuthManager and PopupStack to the local backend. Results of account
// operations arrive while the harness is pumped, so a test starts an operation, waits with
// PumpUntil or Settle, and only then looks at boxes, windows and accounts.
class AccountPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = &h.NewLocalClient("phone");
    backend->Games().Activate();  // as the boot does
    prefs = std::make_unique<PrefsStore>(files.path() / "prefs.json");
    AuthManager::Config ac;
    ac.auth = &backend->Auth();
    ac.games = &backend->Games();
    ac.queue = &h.queue;
    ac.prefs = prefs.get();
    auth = std::make_unique<AuthManager>(ac);
    popups = std::make_unique<PopupStack>(&test::EnglishTexts(), nullptr);
  }
  // Builds a new panel over the current session and starts it. A second call destroys the previous
  // panel, so a reference from an earlier call must not be used afterwards.
  AccountManagementSystem& Panel() {
    panel = std::make_unique<AccountManagementSystem>(*auth, &backend->Games(), *popups, *prefs, &test::EnglishTexts(),
                                                      host, 7u);
    panel->Start();
    return *panel;
  }
  // Gives up after 400 pumps without reporting a failure, so the caller has to check the outcome
  // itself.
  template <class F>
  void PumpUntil(F done) {
    for (int i = 0; i < 400 && !done(); ++i) h.Pump();
  }
  // Waits until the running panel operation ends. Call it after the operation has started: an idle
  // panel returns at once, and with no panel the condition stays false and all 400 pumps run.
  void Settle() {
    PumpUntil([&] { return panel && !panel->busy(); });
  }
  // The optional separates "no answer yet" from "answered with failure". The ASSERT leaves only
  // this helper, not the calling test.
  void Guest() {
    std::optional<bool> ok;
    auth->SignInAnonymously([&](bool s, AuthTaskResult, const std::string&) { ok = s; });
    PumpUntil([&] { return ok.has_value(); });
    ASSERT_TRUE(ok.value_or(false));
  }
  void Register(const std::string& email, const std::string& pw) {
    std::optional<bool> ok;
    auth->RegisterWithEmail(email, pw, [&](bool s, const std::string&) { ok = s; });
    PumpUntil([&] { return ok.has_value(); });
    ASSERT_TRUE(ok.value_or(false));
  }
  // Returns the outcome instead of asserting it, because a refused sign-in is an expected result
  // in the password test. No answer within the pump limit also counts as false.
  bool SignIn(const std::string& email, const std::string& pw) {
    std::optional<bool> ok;
    auth->SignInWithEmail(email, pw,
                          [&](bool s, bool, const std::string&, AuthTaskResult, const std::string&) { ok = s; });
    PumpUntil([&] { return ok.has_value(); });
    return ok.value_or(false);
  }
  // Codes of the open boxes, oldest first.
  std::vector<int32_t> OpenCodes() const {
    std::vector<int32_t> c;
    for (const PopupBoxView* b : popups->OpenBoxes()) c.push_back(b->code);
    return c;
  }
  // Needs an open box, since the result of Top() is dereferenced unchecked.
  void PressTop(int button) { popups->Press(popups->Top()->id, button); }
  // Tests call this between steps because OpenCodes() is compared as a whole list, and a leftover
  // box would make the next comparison fail.
  void CloseAll() {
    while (popups->Top()) popups->Close(popups->Top()->id);
  }

  // Members are destroyed in reverse order, so the panel goes before the popups, the auth manager,
  // the prefs and the harness it was built on. Keep that order when adding members.
  cloud::testing::LocalHarness h;
  cloud::testing::TempFolder files;
  cloud::local::LocalBackend* backend = nullptr;
  std::unique_ptr<PrefsStore> prefs;
  std::unique_ptr<AuthManager> auth;
  std::unique_ptr<PopupStack> popups;
  std::unique_ptr<AccountManagementSystem> panel;
  AccountHost host;
};

TEST_F(AccountPanelTest, AGuestSeesOnlyTheWayBackToTheTitle) {
  Guest();
  AccountManagementSystem& p = Panel();
  const auto& v = p.view();
  EXPECT_TRUE(v.btn_return_to_title);
  EXPECT_FALSE(v.btn_logout);
  EXPECT_FALSE(v.btn_delete);
  EXPECT_TRUE(v.btn_email_link && v.btn_game_link);
  EXPECT_FALSE(v.btn_email_unlink || v.btn_change_password || v.btn_game_unlink);
  EXPECT_EQ(v.user_id_text, "Player ID : 123 456 789 012");
  EXPECT_EQ(v.email_caption, "Not linked");

  // Taken before the call so that the comparison below proves the same guest is still signed in,
  // not merely some guest.
  const std::string uid = auth->GetUserID();
  p.OnBackToTitle();
  EXPECT_EQ(host.titles, 1);
  EXPECT_EQ(prefs->GetInt("ban_auto_login", 0), 1);
  EXPECT_EQ(auth->GetUserID(), uid) << "the guest session is kept";
}

// The first account only occupies the address; the linking is then tried from a separate guest
// session.
TEST_F(AccountPanelTest, LinkingAnEmailAndAnAddressAlreadyInUse) {
  Register("taken@example.com", "secret-1");
  auth->Logout();
  Guest();
  AccountManagementSystem& p = Panel();
  p.LinkEmail_Init();
  EXPECT_FALSE(p.link_window().button);
  EXPECT_EQ(p.link_window().message, "Enter your e-mail address and password.");
  p.SetLinkEmailInputs("  taken@example.com ", "pw-12345", "pw-1234");
  EXPECT_FALSE(p.link_window().button);
  EXPECT_EQ(p.link_window().message, "Passwords don't match.");
  p.SetLinkEmailInputs("  taken@example.com ", "pw-12345", "pw-12345");
  ASSERT_TRUE(p.link_window().button);
  p.OnClickEmailLink();
  // Checked before any pump, so the panel must mark itself busy within the click itself.
  EXPECT_TRUE(p.busy());
  EXPECT_FALSE(p.link_window().button) << "no second send while the first is out";
  Settle();
  // One box, not two, and the window stays for another try.
  EXPECT_EQ(OpenCodes(), std::vector<int32_t>{1002});
  EXPECT_TRUE(p.link_window().open);
  EXPECT_TRUE(p.link_window().button);
  CloseAll();

  // No second LinkEmail_Init here: the window left open by the failed attempt has to accept new
  // inputs and succeed.
  p.SetLinkEmailInputs("fresh@example.com", "pw-12345", "pw-12345");
  p.OnClickEmailLink();
  Settle();
  EXPECT_EQ(OpenCodes(), std::vector<int32_t>{1007});
  EXPECT_FALSE(p.link_window().open);
  EXPECT_TRUE(p.view().email_linked);
  EXPECT_EQ(p.view().email_caption, "Linked <size=28>fresh@example.com</size>");
  EXPECT_TRUE(p.view().btn_change_password);
}

TEST_F(AccountPanelTest, TheLastSignInMethodCannotBeUnlinked) {
  Register("only@example.com", "secret-1");
  AccountManagementSystem& p = Panel();
  EXPECT_TRUE(p.view().btn_email_unlink);
  EXPECT_TRUE(p.view().btn_logout && p.view().btn_delete);
  EXPECT_FALSE(p.view().btn_return_to_title);
  p.OnClickTryUnlinkEmail();
  ASSERT_EQ(OpenCodes(), std::vector<int32_t>{2006});
  PressTop(1);
  ASSERT_TRUE(p.confirm_window().open);
  EXPECT_FALSE(p.confirm_window().button);
  // The correct password is given, so the refusal with 1006 comes from this being the only sign-in
  // method and not from a failed confirmation.
  p.SetPasswordConfirmInput("secret-1");
  p.OnClickPasswordConfirmProceed();
  Settle();
  EXPECT_EQ(OpenCodes(), std::vector<int32_t>{1006});
  EXPECT_TRUE(auth->IsLinkedWith(cloud::kEmailProviderId));
  ASSERT_EQ(h.admin().Accounts().size(), 1u);
  EXPECT_EQ(h.admin().Accounts()[0].email, "only@example.com");
}

TEST_F(AccountPanelTest, ThePasswordChangeTakesTheNewPasswordOnly) {
  Register("pw@example.com", "old-pass");
  AccountManagementSystem& p = Panel();
  p.ChangePassword_Init(true);
  EXPECT_EQ(p.password_window().message, "Enter your current password and the new password twice.");
  p.SetChangePasswordInputs("wrong-pass", "new-pass", "new-pass");
  p.OnClickPasswordChange();
  Settle();
  EXPECT_EQ(OpenCodes(), std::vector<int32_t>{1010});
  EXPECT_TRUE(p.password_window().open) << "left open for another try";
  CloseAll();
  p.SetChangePasswordInputs("old-pass", "new-pass", "new-pass");
  p.OnClickPasswordChange();
  Settle();
  EXPECT_EQ(OpenCodes(), std::vector<int32_t>{1009});
  EXPECT_FALSE(p.password_window().open);
  // Signing out first makes both sign-ins below start without a session, so the backend's stored
  // password decides them.
  auth->Logout();
  EXPECT_FALSE(SignIn("pw@example.com", "old-pass"));
  EXPECT_TRUE(SignIn("pw@example.com", "new-pass"));
}

TEST_F(AccountPanelTest, DeletionNeedsTheCodeWithoutSpacesThenThePassword) {
  Register("gone@example.com", "secret-1");
  AccountManagementSystem& p = Panel();
  p.DeleteAccount_Init();
  const std::string code = p.codestr();
  ASSERT_EQ(code.size(), 6u);
  for (char c : code) EXPECT_TRUE(c >= '0' && c <= '8') << c;
  std::string spaced;
  // Puts a space after each digit, the last one too: "123456" becomes "1 2 3 4 5 6 ", 12
  // characters.
  for (char c : code) spaced += std::string(1, c) + " ";
  EXPECT_EQ(p.delete_window().code_text, spaced);
  p.SetDeleteCodeInput(spaced);  // typed as displayed
  EXPECT_FALSE(p.delete_window().button);
  // Without the trailing space the input is 11 characters and is still refused, so trimming the
  // ends would not be enough to match.
  p.SetDeleteCodeInput(spaced.substr(0, spaced.size() - 1));
  EXPECT_FALSE(p.delete_window().button);
  p.SetDeleteCodeInput(code);
  ASSERT_TRUE(p.delete_window().button);

  // Each opening draws a new code.
  std::set<std::string> codes{code};
  // A single redraw could repeat a code by chance, so five more are drawn and only two different
  // ones are required.
  for (int i = 0; i < 5; ++i) {
    p.DeleteAccount_Init();
    codes.insert(p.codestr());
  }
  EXPECT_GT(codes.size(), 1u);
  // The openings above replaced the code entered earlier, so the current one has to be typed
  // again.
  p.SetDeleteCodeInput(p.codestr());

  // Without a fresh sign-in the e-mail account asks for its password.
  p.TryDeleteAccount(false);
  Settle();
  EXPECT_TRUE(OpenCodes().empty());
  ASSERT_TRUE(p.confirm_window().open);
  p.SetPasswordConfirmInput("wrong");
  p.OnClickPasswordConfirmProceed();
  Settle();
  EXPECT_EQ(OpenCodes(), std::vector<int32_t>{1002});
  EXPECT_EQ(h.admin().Accounts().size(), 1u);
  CloseAll();
  // The confirm window is used again without being reopened: a wrong password must leave the
  // pending deletion ready for another try.
  p.SetPasswordConfirmInput("secret-1");
  p.OnClickPasswordConfirmProceed();
  Settle();
  EXPECT_EQ(OpenCodes(), std::vector<int32_t>{1011});
  EXPECT_TRUE(h.admin().Accounts().empty()) << "the account is gone from the backend";
  EXPECT_EQ(host.titles, 0) << "the title loads from the box's button";
  PressTop(1);
  EXPECT_EQ(host.titles, 1);
}

TEST_F(AccountPanelTest, TheGameServiceAndSignOut) {
  Register("out@example.com", "secret-1");
  AccountManagementSystem& p = Panel();
  // Call only with no box open, as it expects the 2004 question to be the sole one. It leaves the
  // result box open for the caller to check and close.
  auto link_game = [&] {
    p.OnClickTryLinkSocialGameService();
    EXPECT_EQ(OpenCodes(), std::vector<int32_t>{2004});
    PressTop(1);
    Settle();
  };
  link_game();
  EXPECT_EQ(OpenCodes(), std::vector<int32_t>{1007});
  EXPECT_TRUE(p.view().game_linked);
  EXPECT_TRUE(p.view().btn_game_unlink);
  CloseAll();
  // E-mail and game service: the game service can go.
  p.OnClickTryUnlinkSocialGameService();
  PressTop(1);
  Settle();
  EXPECT_EQ(OpenCodes(), std::vector<int32_t>{1008});
  EXPECT_FALSE(p.view().game_linked);
  EXPECT_TRUE(p.view().btn_game_link);
  CloseAll();

  p.TryLogout();
  ASSERT_EQ(OpenCodes(), std::vector<int32_t>{2007});
  PressTop(1);
  EXPECT_EQ(host.unrefs, 1);
  EXPECT_EQ(host.titles, 1);
  EXPECT_EQ(prefs->GetInt("ban_auto_login", 0), 1);
  EXPECT_FALSE(backend->Auth().CurrentUser());
  CloseAll();

  // A guest has no other named method, so once linked the game service is its only one.
  Guest();
  // The panel is still the one built for the e-mail account, and the guest signed in behind its
  // back, so its view is refreshed before it is used again.
  p.RefreshUI();
  link_game();
  EXPECT_EQ(OpenCodes(), std::vector<int32_t>{1007});
  CloseAll();
  p.OnClickTryUnlinkSocialGameService();
  PressTop(1);
  Settle();
  // The same unlink gave 1008 earlier, while the e-mail was still linked; now it is refused with
  // 1006 and the link stays.
  EXPECT_EQ(OpenCodes(), std::vector<int32_t>{1006});
  EXPECT_TRUE(auth->IsLinkedWith(cloud::kGameServiceProviderId));
}

}  // namespace
}  // namespace lx::frontend
#endif
