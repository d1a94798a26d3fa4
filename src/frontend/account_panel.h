#pragma once
// The account panel of the system settings: the player id, which sign-in methods are linked,
// linking and unlinking an e-mail address and the platform game service, the password change,
// signing out, the guests' way back to the title, and deleting the account behind a typed
// six-digit code. Everything goes through the sign-in manager; outcomes are the standard
// popups, and a failed step leaves its window open for another try.
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <random>
#include <string>

namespace lx {
class AuthManager;
class PrefsStore;
class ScriptCodes;
namespace cloud {
class GameService;
}
}  // namespace lx

namespace lx::frontend {

class PopupStack;

class AccountPanelHost {
 public:
  virtual ~AccountPanelHost() = default;
  // Loads "Lx_TitleLogin" at once (no shutter).
  virtual void LoadTitleDirectly() = 0;
  // Stops the data store watching the account's device field before a sign-out.
  virtual void UnrefBeforeLogout() = 0;
  // The profile's twelve-digit player id (empty when there is none).
  virtual std::string PlayerId() const = 0;
};

class AccountManagementSystem {
 public:
  AccountManagementSystem(AuthManager& auth, cloud::GameService* games, PopupStack& popups, PrefsStore& prefs,
                          const ScriptCodes* texts, AccountPanelHost& host,
                          uint32_t seed = std::random_device{}());

  // Captions cleared and link buttons hidden, then RefreshUI.
  void Start();
  void RefreshUI();
  void SetTexts(const ScriptCodes* texts) { texts_ = texts; }

  struct View {
    std::string user_id_text;   // plain
    std::string email_caption;  // markup (the address escaped)
    std::string game_caption;
    bool email_linked = false, game_linked = false;
    bool btn_email_link = false, btn_email_unlink = false, btn_change_password = false;
    bool btn_game_link = false, btn_game_unlink = false;
    bool btn_logout = false, btn_return_to_title = false, btn_delete = false;
  };
  const View& view() const { return view_; }
  bool busy() const { return busy_; }

  // ---- link an e-mail address ----
  struct LinkEmailWindow {
    bool open = false;
    std::string email, password1, password2;
    std::string message;  // plain
    bool button = false;
  };
  void LinkEmail_Init();
  void SetLinkEmailInputs(std::string email, std::string password1, std::string password2);
  void UpdateEmailLinkButtonState();
  void OnClickEmailLink();
  void CloseLinkEmail() { link_.open = false; }
  const LinkEmailWindow& link_window() const { return link_; }

  // ---- change the password ----
  struct ChangePasswordWindow {
    bool open = false;
    std::string current, new1, new2;
    std::string message;
    bool button = false;
  };
  void ChangePassword_Init(bool window_open);
  void SetChangePasswordInputs(std::string current, std::string new1, std::string new2);
  void UpdateChangePasswordButtonState();
  void OnClickPasswordChange();
  const ChangePasswordWindow& password_window() const { return change_; }

  // ---- the password confirmation before an e-mail unlink or deletion ----
  struct PassConfirmWindow {
    bool open = false;
    std::string password;
    bool button = false;
  };
  void SetPasswordConfirmInput(std::string password);
  void UpdatePasswordConfirmProceedButtonState();
  void OnClickPasswordConfirmProceed();
  void ClosePasswordConfirm();
  const PassConfirmWindow& confirm_window() const { return confirm_; }

  void OnClickTryUnlinkEmail();
  void OnClickTryLinkSocialGameService();
  void OnClickTryUnlinkSocialGameService();
  void TryLogout();
  void OnBackToTitle();

  // ---- delete the account ----
  struct DeleteWindow {
    bool open = false;
    std::string code_text;  // each digit followed by a space
    std::string input;
    bool button = false;
  };
  void DeleteAccount_Init();
  void SetDeleteCodeInput(std::string input);
  void CheckCorrectCode();
  void TryDeleteAccount(bool use_email_reauth);
  void CloseDeleteAccount() { delete_.open = false; }
  const DeleteWindow& delete_window() const { return delete_; }
  const std::string& codestr() const { return codestr_; }

 private:
  std::string Text(const char* key) const;
  void OpenPasswordConfirm(std::function<void()> action);
  void Unlink(const std::string& provider_id, const std::string& password);
  void SetBusy(bool b) { busy_ = b; }

  AuthManager& auth_;
  cloud::GameService* games_;
  PopupStack& popups_;
  PrefsStore& prefs_;
  const ScriptCodes* texts_;
  AccountPanelHost& host_;
  std::mt19937 rand_;
  View view_;
  bool busy_ = false;
  bool IsRegistering = false;
  bool IsPasswordChangeProcessing = false;
  LinkEmailWindow link_;
  ChangePasswordWindow change_;
  PassConfirmWindow confirm_;
  std::function<void()> confirm_action_;
  DeleteWindow delete_;
  std::string codestr_;
  // Answers that arrive after the panel is gone are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lx::frontend
