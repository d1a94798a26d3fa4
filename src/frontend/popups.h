#pragma once
// The table of standard message boxes and the stack of boxes a screen has open.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lx {
class ScriptCodes;
}

namespace lx::frontend {

enum class PopupCases : int32_t {
  unstableNetwork = 1000,
  anotherDevice = 1001,
  processFailed = 1002,
  songUnlockCompleted = 1003,
  purchaseCompleted = 1004,
  unlinkFailedForOnlyOption = 1006,
  linkSuccess = 1007,
  unlinkSuccess = 1008,
  passwordChangeSuccess = 1009,
  passwordChangeFailed = 1010,
  deleteAccountSuccess = 1011,
  lackCurrency = 1012,
  loginFailed = 1013,
  loginFailedWrongEmailFormat = 1014,
  loginFailedUnregisteredEmail = 1015,
  loginFailedWrongPassword = 1016,
  // Settings changes that could not be sent yet; they stay queued for the next send.
  settingsSaveQueued = 1020,
  storageFailed = 1021,  // the device could not keep the player's data (full, read-only)
  requiredUpdate = 2000,
  recommendedUpdate = 2001,
  higherVersionAccessDenial = 2002,
  guestModeWarning = 2003,
  linkCredentialConfirm = 2004,
  unlinkCredentialConfirm = 2005,
  unlinkEmailCredentialConfirm = 2006,
  logoutConfirm = 2007,
  useTrialTicketConfirm = 2008,
  unlockTargetDiffConfirm = 2009,
  removeGuestSessionWarning = 2010,
  replayGameplayTutorial = 2011,
  networkUnreachable = 2012,
  serverInfoReceiveFailed = 2013,
  confirmMoveToShop = 2014,
  dataStoreFailed = 2015,  // the game's store on this device does not open; retry or quit
};

// What a button does.
enum class PopupButtonEffect {
  Nothing,            // unlisted code: the template's button without behaviour
  Close,
  RunAction1Close,    // action 1, then the box closes
  RunAction2Close,
  RunAction1Stay,     // action 1; the box stays with its buttons held until released
  RunAction2Stay,
  LockRunAction1Stay, // both buttons stop reacting for good, then action 1
  OpenStorePage,      // the box stays
  QuitGame,
  SignOutToTitle,     // sign out and load the title directly
};

struct PopupButtonSpec {
  const char* caption_key;
  PopupButtonEffect effect;
};

struct PopupCaseSpec {
  int32_t code;
  const char* name;
  const char* head_key;
  const char* body_key;
  PopupButtonSpec button1;
  PopupButtonSpec button2;  // two-button cases only
};

// 1 for codes 1000-1999, 2 for 2000-2999, 0 (no box) otherwise.
int PopupButtonCount(int32_t code);
// The listed case, or null (also for an unlisted code inside a range).
const PopupCaseSpec* FindPopupCase(int32_t code);
const std::vector<PopupCaseSpec>& AllPopupCases();

// Effects that leave the box: the host carries them out.
class PopupHost {
 public:
  virtual ~PopupHost() = default;
  virtual void OpenStorePage() = 0;
  virtual void QuitGame() = 0;
  virtual void SignOutAndLoadTitle() = 0;
};

using PopupAction = std::function<void()>;

struct PopupBoxView {
  int id = 0;
  int32_t code = 0;
  int buttons = 1;
  bool open = true;
  // Unlisted code: show the template's own texts; captions and keys are empty.
  bool template_texts = false;
  std::string head_key, body_key, caption1_key, caption2_key;
  std::string head, body, caption1, caption2;  // resolved texts (empty without a table)
  bool button1_enabled = true;
  bool button2_enabled = true;
};

// Boxes stack up in creation order; a closed box is hidden and never reused.
class PopupStack {
 public:
  // `texts` and `host` may be null (no texts resolved; host effects dropped).
  PopupStack(const ScriptCodes* texts, PopupHost* host) : texts_(texts), host_(host) {}

  // The box id, or none when the code builds no box.
  std::optional<int> SetPopup(int32_t code, PopupAction action1 = {}, PopupAction action2 = {});
  std::optional<int> SetPopup(PopupCases c, PopupAction action1 = {}, PopupAction action2 = {}) {
    return SetPopup(static_cast<int32_t>(c), std::move(action1), std::move(action2));
  }

  // Fills "{name}" placeholders of a box's body with outside text, shown as typed.
  void FillBody(int id, const std::vector<std::pair<std::string, std::string>>& fills);
  // A tap on button 1 or 2 of a box; ignored when the button is not enabled or the box closed.
  void Press(int id, int button);
  // The back key: presses the cancel button (the second button, when it only closes the box or
  // runs its action and closes) of the topmost open box. False when that box has none.
  bool PressCancel();
  void Close(int id);
  // Lets the buttons of a box held by a "stays" button react again (when its action
  // reported back without leaving the screen). Has no effect on a box locked for good.
  void ReleaseButtons(int id);

  const std::vector<PopupBoxView>& Boxes() const { return boxes_; }
  const PopupBoxView* Box(int id) const;
  std::vector<const PopupBoxView*> OpenBoxes() const;
  // The topmost open box, or none.
  const PopupBoxView* Top() const;
  bool AnyOpen() const { return Top() != nullptr; }

 private:
  struct Actions {
    PopupAction a1, a2;
    PopupButtonEffect e1 = PopupButtonEffect::Nothing, e2 = PopupButtonEffect::Nothing;
    bool locked_for_good = false;
  };
  PopupBoxView* Find(int id);

  const ScriptCodes* texts_;
  PopupHost* host_;
  std::vector<PopupBoxView> boxes_;
  std::vector<Actions> actions_;
  int next_id_ = 1;
};

}  // namespace lx::frontend
