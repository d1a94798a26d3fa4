/*
 * Keeps the state of the account panel's windows and turns button presses into asynchronous calls
 * on auth_. Setters store the typed text and recompute the window's button flag, which the click
 * handlers test before they start. A request sets busy_; its answer clears it, shows a popup and,
 * after a successful link, unlink or password change, rebuilds the view through RefreshUI. The
 * password confirmation window is shared: whoever opens it leaves an action in confirm_action_ for
 * Proceed to run. The answers hold a weak reference to alive_ and return before touching a panel
 * that has been destroyed.
 */
#include "frontend/account_panel.h"

#include <memory>

#include "catalogue/text_table.h"
#include "frontend/popups.h"
#include "frontend/system_settings.h"
#include "frontend/text_util.h"
#include "online/auth_manager.h"
#include "platform/cloud/game_service.h"
#include "platform/log.h"
#include "platform/prefs_store.h"

namespace lx::frontend {

namespace {
constexpr const char* kTag = "AccountManagementSystem";
// Set to 1 and flushed to the store before the title is loaded, both after a sign-out and when a
// guest goes back.
constexpr const char* kBanAutoLoginKey = "ban_auto_login";

bool AnyEmpty(std::initializer_list<const std::string*> fields) {
  for (const std::string* f : fields)
    if (f->empty()) return true;
  return false;
}
}  // namespace

AccountManagementSystem::AccountManagementSystem(AuthManager& auth, cloud::GameService* games, PopupStack& popups,
                                                 PrefsStore& prefs, const ScriptCodes* texts, AccountPanelHost& host,
                                                 uint32_t seed)
    : auth_(auth), games_(games), popups_(popups), prefs_(prefs), texts_(texts), host_(host), rand_(seed) {}

// Without a text table the key itself is shown behind "key:", so the panel still works and the
// absent text is easy to spot.
std::string AccountManagementSystem::Text(const char* key) const {
  return texts_ ? texts_->GetScriptValue(key) : "key:" + std::string(key);
}

void AccountManagementSystem::Start() {
  view_.email_caption.clear();
  view_.game_caption.clear();
  view_.btn_email_link = view_.btn_email_unlink = view_.btn_change_password = false;
  view_.btn_game_link = view_.btn_game_unlink = false;
  RefreshUI();
}

// With no user signed in the view stays as it was, which is why Start clears the captions and link
// buttons before calling this.
void AccountManagementSystem::RefreshUI() {
  const auto& user = auth_.CurrentUser();
  if (!user) {
    LogInfo(kTag, "UIAuthPanel: No user signed in.");
    return;
  }
  const bool e = auth_.IsLinkedWith(cloud::kEmailProviderId);
  const bool g = auth_.IsLinkedWith(cloud::kGameServiceProviderId);
  view_.email_linked = e;
  view_.game_linked = g;
  // The caption is markup, so the translated text and the address are escaped one by one and only
  // the size tag is left to act as a tag.
  view_.email_caption = e ? EscapeMarkup(Text("statetext_linked")) + " <size=28>" + EscapeMarkup(user->email) + "</size>"
                          : EscapeMarkup(Text("statetext_unlinked"));
  view_.game_caption = EscapeMarkup(Text(g ? "statetext_linked" : "statetext_unlinked"));
  view_.btn_email_link = !e;
  view_.btn_email_unlink = e;
  view_.btn_change_password = e;
  view_.btn_game_link = !g;
  view_.btn_game_unlink = g;
  view_.btn_return_to_title = user->is_anonymous;
  view_.btn_logout = !user->is_anonymous;
  view_.btn_delete = !user->is_anonymous;
  view_.user_id_text = Text("statetext_player_id") + " : " + GroupedPlayerId(host_.PlayerId());
}

// ---- link an e-mail address ----

void AccountManagementSystem::LinkEmail_Init() {
  link_ = LinkEmailWindow{};
  link_.open = true;
  UpdateEmailLinkButtonState();
}

void AccountManagementSystem::SetLinkEmailInputs(std::string email, std::string password1, std::string password2) {
  link_.email = std::move(email);
  link_.password1 = std::move(password1);
  link_.password2 = std::move(password2);
  UpdateEmailLinkButtonState();
}

// Empty fields are tested first, since two empty passwords would otherwise count as a match.
// Matching passwords enable the button only while no registration is running.
void AccountManagementSystem::UpdateEmailLinkButtonState() {
  if (AnyEmpty({&link_.email, &link_.password1, &link_.password2})) {
    link_.message = Text("guidetext_enter_email_and_password");
    link_.button = false;
  } else if (link_.password1 == link_.password2) {
    link_.message = Text("guidetext_two_passwords_match");
    link_.button = !IsRegistering;
  } else {
    link_.message = Text("guidetext_two_passwords_not_match");
    link_.button = false;
  }
}

void AccountManagementSystem::OnClickEmailLink() {
  if (!link_.open || !link_.button) return;
  const std::string address = TrimWhitespace(link_.email);
  // The flag has to be set before the recompute, which reads it to switch the button off. Until
  // the answer arrives, editing the fields or reopening the window cannot switch it on again.
  IsRegistering = true;
  UpdateEmailLinkButtonState();
  SetBusy(true);
  std::weak_ptr<bool> alive = alive_;
  // The message callback may answer twice for an address already in use; the popup
  // follows the single result instead.
  auth_.LinkNewEmailAccountAsync(address, link_.password1, [](bool, const std::string&) {},
                                 [this, alive](bool ok) {
                                   if (alive.expired()) return;
                                   if (ok) {
                                     popups_.SetPopup(PopupCases::linkSuccess);
                                     RefreshUI();
                                     link_.open = false;
                                   } else {
                                     popups_.SetPopup(PopupCases::processFailed);
                                   }
                                   // Cleared on success and failure alike, and before the
                                   // recompute, so that after a failure the window is still open
                                   // with its inputs and a usable button.
                                   IsRegistering = false;
                                   UpdateEmailLinkButtonState();
                                   SetBusy(false);
                                 });
}

// ---- password confirmation ----

void AccountManagementSystem::OpenPasswordConfirm(std::function<void()> action) {
  // Starting from a fresh window drops a password typed for an earlier action. The new action
  // stays stored until ClosePasswordConfirm.
  confirm_ = PassConfirmWindow{};
  confirm_.open = true;
  confirm_action_ = std::move(action);
  UpdatePasswordConfirmProceedButtonState();
}

void AccountManagementSystem::SetPasswordConfirmInput(std::string password) {
  confirm_.password = std::move(password);
  UpdatePasswordConfirmProceedButtonState();
}

void AccountManagementSystem::UpdatePasswordConfirmProceedButtonState() {
  confirm_.button = !confirm_.password.empty();
}

void AccountManagementSystem::OnClickPasswordConfirmProceed() {
  // The action is not used up by running it. After a wrong password the window stays open and
  // Proceed can run the same action again with the new input, but not while a request is still
  // under way.
  if (!confirm_.open || !confirm_.button || busy_) return;
  if (confirm_action_) confirm_action_();
}

void AccountManagementSystem::ClosePasswordConfirm() {
  confirm_ = PassConfirmWindow{};
  confirm_action_ = nullptr;
}

// ---- unlink ----

void AccountManagementSystem::OnClickTryUnlinkEmail() {
  // Three steps lead to the request: this popup, the password window, then Proceed. The password
  // is read when Proceed runs the action, so it is the latest input, and busy_ is set only then,
  // because Proceed refuses to run while it is set.
  popups_.SetPopup(PopupCases::unlinkEmailCredentialConfirm, [this] {
    OpenPasswordConfirm([this] {
      SetBusy(true);
      Unlink(cloud::kEmailProviderId, confirm_.password);
    });
  });
}

void AccountManagementSystem::OnClickTryUnlinkSocialGameService() {
  popups_.SetPopup(PopupCases::unlinkCredentialConfirm, [this] {
    SetBusy(true);
    Unlink(cloud::kGameServiceProviderId, "");
  });
}

void AccountManagementSystem::Unlink(const std::string& provider_id, const std::string& password) {
  const std::vector<std::string> ids = auth_.GetProviderIds();
  // The last linked sign-in method is never removed: with one provider id the request is not sent,
  // with two or more it is. The same list of ids is then passed on to the sign-in manager.
  if (ids.size() < 2) {
    popups_.SetPopup(PopupCases::unlinkFailedForOnlyOption);
    // Another password cannot help here.
    ClosePasswordConfirm();
    SetBusy(false);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  auth_.UnlinkAccountAsync(provider_id, password, ids, [this, alive](bool ok) {
    if (alive.expired()) return;
    SetBusy(false);
    if (ok) {
      // Closing the window also wipes the password and the stored action. A failed request skips
      // this, so an e-mail unlink can be tried again from the open window.
      ClosePasswordConfirm();
      popups_.SetPopup(PopupCases::unlinkSuccess);
      RefreshUI();
    } else {
      popups_.SetPopup(PopupCases::processFailed);
    }
  });
}

// ---- link the game service ----

void AccountManagementSystem::OnClickTryLinkSocialGameService() {
  popups_.SetPopup(PopupCases::linkCredentialConfirm, [this] {
    SetBusy(true);
    std::weak_ptr<bool> alive = alive_;
    // Does not test alive itself, so whoever calls it from a later answer must do that first, as
    // with_code does.
    auto fail = [this](const std::string& why) {
      LogFailed(kTag, "OnClickTryLinkSocialGameService", why);
      SetBusy(false);
      popups_.SetPopup(PopupCases::processFailed);
    };
    // Last stage of the chain: sign in to the game service, request a server code, link with that
    // code. Failures of the first two stages arrive here as an empty code, so they share one log
    // line, one popup and one reset of busy_.
    auto with_code = [this, alive, fail](const std::string& code) {
      if (alive.expired()) return;
      if (code.empty()) {
        fail("no game-service authorization code was obtained");
        return;
      }
      auth_.LinkAccountAsync(cloud::Credential::GameService(code), [this, alive](bool ok) {
        if (alive.expired()) return;
        SetBusy(false);
        if (ok) {
          popups_.SetPopup(PopupCases::linkSuccess);
          RefreshUI();
        } else {
          popups_.SetPopup(PopupCases::processFailed);
        }
      });
    };
    if (!games_) {
      fail("no game service on this device");
      return;
    }
    games_->Authenticate([this, alive, with_code](cloud::Result<cloud::GamePlayer> r) {
      // This test must come before games_ is used below, because games_ is read through the panel.
      if (alive.expired()) return;
      if (!r.ok()) {
        with_code("");
        return;
      }
      games_->RequestServerAuthCode(true, [alive, with_code](cloud::Result<std::string> c) {
        if (alive.expired()) return;
        with_code(c.ok() ? c.value() : "");
      });
    });
  });
}

// ---- change the password ----

void AccountManagementSystem::ChangePassword_Init(bool window_open) {
  // Serves both to open and to close the window. Either way the three passwords are wiped, so
  // closing after a success leaves none of them in change_.
  change_ = ChangePasswordWindow{};
  change_.open = window_open;
  UpdateChangePasswordButtonState();
}

void AccountManagementSystem::SetChangePasswordInputs(std::string current, std::string new1, std::string new2) {
  change_.current = std::move(current);
  change_.new1 = std::move(new1);
  change_.new2 = std::move(new2);
  UpdateChangePasswordButtonState();
}

void AccountManagementSystem::UpdateChangePasswordButtonState() {
  if (AnyEmpty({&change_.current, &change_.new1, &change_.new2})) {
    change_.message = Text("guidetext_enter_cur_new_passwords");
    change_.button = false;
  } else if (change_.new1 == change_.new2) {
    change_.message = Text("guidetext_two_passwords_match");
    change_.button = !IsPasswordChangeProcessing;
  } else {
    change_.message = Text("guidetext_two_passwords_not_match");
    change_.button = false;
  }
}

void AccountManagementSystem::OnClickPasswordChange() {
  if (!change_.open || !change_.button) return;
  IsPasswordChangeProcessing = true;
  UpdateChangePasswordButtonState();
  SetBusy(true);
  std::weak_ptr<bool> alive = alive_;
  auth_.ChangePasswordAsync(change_.current, change_.new1, [this, alive](bool ok) {
    if (alive.expired()) return;
    // Must be cleared before either branch recomputes the button, or it would stay off. A failure
    // keeps the window and its inputs, so the player can correct the current password and press
    // again.
    IsPasswordChangeProcessing = false;
    SetBusy(false);
    if (ok) {
      popups_.SetPopup(PopupCases::passwordChangeSuccess);
      ChangePassword_Init(false);
      RefreshUI();
    } else {
      popups_.SetPopup(PopupCases::passwordChangeFailed);
      UpdateChangePasswordButtonState();
    }
  });
}

// ---- sign out ----

void AccountManagementSystem::TryLogout() {
  popups_.SetPopup(PopupCases::logoutConfirm, [this] {
    // The data store has to stop watching the account while the user is still signed in, so this
    // comes before Logout.
    host_.UnrefBeforeLogout();
    auth_.Logout();
    prefs_.SetInt(kBanAutoLoginKey, 1);
    prefs_.Flush();
    host_.LoadTitleDirectly();
  });
}

void AccountManagementSystem::OnBackToTitle() {
  // The guest session stays: choosing the guest option again resumes it.
  prefs_.SetInt(kBanAutoLoginKey, 1);
  prefs_.Flush();
  host_.LoadTitleDirectly();
}

// ---- delete ----

void AccountManagementSystem::DeleteAccount_Init() {
  std::uniform_int_distribution<int> digit(0, 8);
  // Both the code and the window text are built by appending, so they must start empty. The digits
  // 3 0 5 1 7 2 give "305172" to compare with and "3 0 5 1 7 2 " to show; the player types them
  // without spaces.
  codestr_.clear();
  delete_ = DeleteWindow{};
  for (int i = 0; i < 6; ++i) {
    const char c = char('0' + digit(rand_));
    codestr_ += c;
    delete_.code_text += c;
    delete_.code_text += ' ';
  }
  delete_.open = true;
  delete_.button = false;
}

void AccountManagementSystem::SetDeleteCodeInput(std::string input) {
  delete_.input = std::move(input);
  CheckCorrectCode();
}

// The test for an empty code matters before DeleteAccount_Init has run, when an empty input would
// equal the empty code and enable the button.
void AccountManagementSystem::CheckCorrectCode() { delete_.button = !codestr_.empty() && delete_.input == codestr_; }

// Can run twice for one deletion. The delete window calls it with false, which requires the typed
// code; if that attempt fails and an e-mail address is linked, the password window calls it again
// with true, and the code is not tested a second time.
void AccountManagementSystem::TryDeleteAccount(bool use_email_reauth) {
  if (busy_) return;
  if (!use_email_reauth && (!delete_.open || !delete_.button)) return;
  SetBusy(true);
  std::weak_ptr<bool> alive = alive_;
  auto deleted = [this] {
    // The box stays until its button takes the player to the title.
    popups_.SetPopup(PopupCases::deleteAccountSuccess, [this] { host_.LoadTitleDirectly(); });
  };
  if (use_email_reauth) {
    auth_.DeleteEmailAccountAsync(confirm_.password, [this, alive, deleted](bool ok) {
      if (alive.expired()) return;
      SetBusy(false);
      if (ok) {
        ClosePasswordConfirm();
        delete_.open = false;
        deleted();
      } else {
        popups_.SetPopup(PopupCases::processFailed);
      }
    });
    return;
  }
  auth_.DeleteNonEmailAccountAsync([this, alive, deleted](bool ok) {
    if (alive.expired()) return;
    // Has to be cleared before the password window opens, since both Proceed and the second call
    // of this method return at once while busy_ is set.
    SetBusy(false);
    if (ok) {
      delete_.open = false;
      deleted();
    } else if (auth_.IsLinkedWith(cloud::kEmailProviderId)) {
      // Any failure leads here when an e-mail address is linked, whatever its cause. The delete
      // window stays open behind the password window until the second attempt succeeds.
      OpenPasswordConfirm([this] { TryDeleteAccount(true); });
    } else {
      popups_.SetPopup(PopupCases::processFailed);
    }
  });
}

}  // namespace lx::frontend
