/*
 * Turns a numeric message code into a message box and carries out what its buttons do. SetPopup
 * looks the code up in a fixed table, copies the texts and button effects into a new box, and
 * stores the caller's actions beside it. Press later reads the effect of the tapped button and
 * closes the box, runs an action or calls the host. Boxes and their actions sit in two vectors
 * under the same index; entries are added together and never removed, so a closed box keeps its
 * place. A box whose action leaves it open has its buttons held until ReleaseButtons is called.
 */
#include "frontend/popups.h"

#include "frontend/text_util.h"

#include "catalogue/text_table.h"

namespace lx::frontend {

namespace {
using E = PopupButtonEffect;
// Fills the second button of the one-button rows; SetPopup does not copy it for those codes.
constexpr PopupButtonSpec kNone{"", E::Nothing};
constexpr const char* kConfirm = "btntext_confirm";

// Built on the first call and kept until the program ends, so pointers to its rows stay valid. A
// row's code must agree with its buttons: the number of buttons comes from the code's range in
// PopupButtonCount, not from the row, so a second button listed under a 1000s code would be
// ignored.
const std::vector<PopupCaseSpec>& Table() {
  static const std::vector<PopupCaseSpec> table = {
      {1000, "unstableNetwork", "headtxt_error", "popup_unstable_network", {kConfirm, E::RunAction1Stay}, kNone},
      {1001, "anotherDevice", "headtxt_notice", "popup_another_device", {kConfirm, E::Close}, kNone},
      {1002, "processFailed", "headtxt_error", "popup_process_error", {kConfirm, E::RunAction1Close}, kNone},
      {1003, "songUnlockCompleted", "headtxt_notice", "popup_music_unlocked", {kConfirm, E::RunAction1Close}, kNone},
      {1004, "purchaseCompleted", "headtxt_notice", "popup_purchase_completed", {kConfirm, E::RunAction1Close},
       kNone},
      {1006, "unlinkFailedForOnlyOption", "headtxt_notice", "popup_unlink_failed_only_option", {kConfirm, E::Close},
       kNone},
      {1007, "linkSuccess", "headtxt_notice", "popup_link_success", {kConfirm, E::Close}, kNone},
      {1008, "unlinkSuccess", "headtxt_notice", "popup_unlink_success", {kConfirm, E::Close}, kNone},
      {1009, "passwordChangeSuccess", "headtxt_notice", "popup_pwchange_success", {kConfirm, E::Close}, kNone},
      {1010, "passwordChangeFailed", "headtxt_notice", "popup_pwchange_failed", {kConfirm, E::Close}, kNone},
      {1011, "deleteAccountSuccess", "headtxt_notice", "popup_delete_account_success",
       {kConfirm, E::RunAction1Stay}, kNone},
      {1012, "lackCurrency", "headtxt_notice", "popup_lack_currency", {kConfirm, E::Close}, kNone},
      {1013, "loginFailed", "headtxt_login_fail", "popup_login_fail", {kConfirm, E::Close}, kNone},
      {1014, "loginFailedWrongEmailFormat", "headtxt_login_fail", "popup_login_fail_invalid_email",
       {kConfirm, E::Close}, kNone},
      {1015, "loginFailedUnregisteredEmail", "headtxt_login_fail", "popup_login_fail_unregistered_email",
       {kConfirm, E::Close}, kNone},
      {1016, "loginFailedWrongPassword", "headtxt_login_fail", "popup_login_fail_wrong_password",
       {kConfirm, E::Close}, kNone},
      {1020, "settingsSaveQueued", "headtxt_notice", "popup_settings_save_queued", {kConfirm, E::RunAction1Close},
       kNone},
      {1021, "storageFailed", "headtxt_error", "popup_storage_failed", {kConfirm, E::RunAction1Stay}, kNone},
      {2000, "requiredUpdate", "headtxt_update_required", "popup_required_update",
       {"btntext_updatenow", E::OpenStorePage}, {"btntext_quitgame", E::QuitGame}},
      {2001, "recommendedUpdate", "headtxt_update_recommended", "popup_recommended_update",
       {"btntext_updatenow", E::OpenStorePage}, {"btntext_updatelater", E::RunAction2Close}},
      {2002, "higherVersionAccessDenial", "headtxt_update_required", "popup_higher_version_data",
       {"btntext_updatenow", E::OpenStorePage}, {"btntext_logout", E::SignOutToTitle}},
      {2003, "guestModeWarning", "headtxt_warning", "popup_guestmode_warning", {kConfirm, E::RunAction1Close},
       {"btntext_cancel", E::Close}},
      {2004, "linkCredentialConfirm", "headtxt_link_confirm", "popup_link_confirm",
       {"btntext_yes", E::RunAction1Close}, {"btntext_no", E::Close}},
      {2005, "unlinkCredentialConfirm", "headtxt_unlink_confirm", "popup_unlink_confirm",
       {"btntext_yes", E::RunAction1Close}, {"btntext_no", E::Close}},
      {2006, "unlinkEmailCredentialConfirm", "headtxt_unlink_confirm", "popup_unlink_confirm_email",
       {"btntext_yes", E::RunAction1Close}, {"btntext_no", E::Close}},
      {2007, "logoutConfirm", "headtxt_try_logout", "popup_logout_confirm", {"btntext_yes", E::RunAction1Stay},
       {"btntext_no", E::Close}},
      {2008, "useTrialTicketConfirm", "headtxt_trialuse_confirm", "popup_trialuse_confirm",
       {"btntext_yes", E::RunAction1Stay}, {"btntext_no", E::Close}},
      {2009, "unlockTargetDiffConfirm", "headtxt_unlockdiff_confirm", "popup_unlockdiff_confirm",
       {"btntext_yes", E::RunAction1Close}, {"btntext_no", E::Close}},
      {2010, "removeGuestSessionWarning", "headtxt_warning", "popup_guest_session_removal_warning",
       {"btntext_yes", E::RunAction1Close}, {"btntext_no", E::Close}},
      {2011, "replayGameplayTutorial", "headtxt_gameplay_tutorial_replay", "popup_gameplay_tutorial_replay",
       {"btntext_yes", E::LockRunAction1Stay}, {"btntext_no", E::Close}},
      {2012, "networkUnreachable", "headtxt_warning", "popup_no_network_connection",
       {"btntext_reconnect", E::RunAction1Close}, {"btntext_quitgame", E::RunAction2Stay}},
      {2013, "serverInfoReceiveFailed", "headtxt_error", "popup_serverinfo_read_failed",
       {"btntext_reconnect", E::RunAction1Close}, {"btntext_quitgame", E::RunAction2Stay}},
      {2014, "confirmMoveToShop", "headtxt_move_to_shop", "popup_move_to_shop", {"btntext_yes", E::RunAction1Stay},
       {"btntext_no", E::RunAction2Close}},
      {2015, "dataStoreFailed", "headtxt_error", "popup_data_store_failed",
       {"btntext_reconnect", E::RunAction1Close}, {"btntext_quitgame", E::RunAction2Stay}},
  };
  return table;
}
}  // namespace

// The range alone decides, listed or not: 1005 has no row in the table but still gives 1, while
// 999 and 3000 give 0 and so build no box.
int PopupButtonCount(int32_t code) {
  if (code >= 1000 && code <= 1999) return 1;
  if (code >= 2000 && code <= 2999) return 2;
  return 0;
}

const std::vector<PopupCaseSpec>& AllPopupCases() { return Table(); }

const PopupCaseSpec* FindPopupCase(int32_t code) {
  for (const auto& c : Table()) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

// Adds a box on top of the stack, open from the start. Ids count up from 1 and are not reused, so
// an id kept by a caller cannot come to mean a later box.
std::optional<int> PopupStack::SetPopup(int32_t code, PopupAction action1, PopupAction action2) {
  const int buttons = PopupButtonCount(code);
  if (buttons == 0) return std::nullopt;
  PopupBoxView box;
  box.id = next_id_++;
  box.code = code;
  box.buttons = buttons;
  Actions acts;
  // An unlisted code inside a range, such as 1005, takes the other branch: the box appears with
  // the template's texts, its effects stay Nothing, and the actions passed in are dropped.
  if (const PopupCaseSpec* spec = FindPopupCase(code)) {
    box.head_key = spec->head_key;
    box.body_key = spec->body_key;
    box.caption1_key = spec->button1.caption_key;
    acts.e1 = spec->button1.effect;
    if (buttons == 2) {
      box.caption2_key = spec->button2.caption_key;
      acts.e2 = spec->button2.effect;
    }
    // Without a text table the resolved strings stay empty, but the keys are still set.
    if (texts_) {
      box.head = texts_->GetScriptValue(box.head_key);
      box.body = texts_->GetScriptValue(box.body_key);
      box.caption1 = texts_->GetScriptValue(box.caption1_key);
      if (buttons == 2) box.caption2 = texts_->GetScriptValue(box.caption2_key);
    }
    acts.a1 = std::move(action1);
    acts.a2 = std::move(action2);
  } else {
    box.template_texts = true;
  }
  // The view starts with both buttons enabled, so the one a one-button box lacks is switched off
  // here.
  if (buttons == 1) box.button2_enabled = false;
  const int id = box.id;
  // Both vectors must grow together, since Press, PressCancel and ReleaseButtons use a box's
  // position in one as the index into the other.
  boxes_.push_back(std::move(box));
  actions_.push_back(std::move(acts));
  return id;
}

// Replaces every occurrence of each key in the resolved body, so it has to follow SetPopup. An
// unknown id is ignored.
void PopupStack::FillBody(int id, const std::vector<std::pair<std::string, std::string>>& fills) {
  PopupBoxView* box = Find(id);
  if (!box) return;
  for (const auto& [key, value] : fills) {
    // Escaped so that markup characters in outside text are displayed instead of being read as
    // formatting.
    const std::string shown = EscapeMarkup(value);
    // The search resumes behind the inserted text. A value that contains its own key, such as
    // "{name}" filled with "x{name}", is therefore not expanded again and the loop ends.
    for (size_t at = box->body.find(key); at != std::string::npos; at = box->body.find(key, at + shown.size()))
      box->body.replace(at, key.size(), shown);
  }
}

PopupBoxView* PopupStack::Find(int id) {
  for (auto& b : boxes_) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

// The pointer leads into the vector of boxes, so it holds only until the next SetPopup, which may
// move them. Keep the id for longer use. The same goes for Top and OpenBoxes.
const PopupBoxView* PopupStack::Box(int id) const {
  for (const auto& b : boxes_) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

std::vector<const PopupBoxView*> PopupStack::OpenBoxes() const {
  std::vector<const PopupBoxView*> out;
  for (const auto& b : boxes_) {
    if (b.open) out.push_back(&b);
  }
  return out;
}

// Searches from the newest box back, skipping closed ones, so closing the top box brings the open
// one below it to the top.
const PopupBoxView* PopupStack::Top() const {
  for (auto it = boxes_.rbegin(); it != boxes_.rend(); ++it) {
    if (it->open) return &*it;
  }
  return nullptr;
}

void PopupStack::Close(int id) {
  if (PopupBoxView* b = Find(id)) b->open = false;
}

// Called by whoever started the action once it has reported back. It does not reopen a closed box.
void PopupStack::ReleaseButtons(int id) {
  PopupBoxView* b = Find(id);
  if (!b) return;
  const size_t index = static_cast<size_t>(b - boxes_.data());
  if (actions_[index].locked_for_good) return;
  b->button1_enabled = true;
  // The second button comes back only where the box has one.
  b->button2_enabled = b->buttons == 2;
}

// Only the topmost open box is considered; if it cannot be cancelled, the boxes beneath are not
// tried. While its buttons are held it also returns false.
bool PopupStack::PressCancel() {
  const PopupBoxView* top = Top();
  if (!top || top->buttons < 2 || !top->button2_enabled) return false;
  const auto& a = actions_[static_cast<size_t>(top - boxes_.data())];
  // Second buttons that quit, sign out or keep the box open do not count as cancel. Code 2007 can
  // be cancelled this way, but 2012 cannot, because its second button is RunAction2Stay.
  if (a.e2 != E::Close && a.e2 != E::RunAction2Close) return false;
  Press(top->id, 2);
  return true;
}

// A tap on a closed box, a disabled button or a button the box does not have does nothing.
void PopupStack::Press(int id, int button) {
  PopupBoxView* b = Find(id);
  if (!b || !b->open || (button != 1 && button != 2) || button > b->buttons) return;
  if (!(button == 1 ? b->button1_enabled : b->button2_enabled)) return;
  const size_t index = static_cast<size_t>(b - boxes_.data());
  // Copies: an action may open further boxes, which moves the stored ones.
  const PopupButtonEffect effect = button == 1 ? actions_[index].e1 : actions_[index].e2;
  // The effect picks when and whether this runs; the action itself is always the one belonging to
  // the tapped button.
  PopupAction action = button == 1 ? actions_[index].a1 : actions_[index].a2;
  // Uses the box pointer directly, so it must be called before the action runs: the action may
  // open a box and move the stored ones.
  auto hold = [&](bool for_good) {
    b->button1_enabled = false;
    b->button2_enabled = false;
    if (for_good) actions_[index].locked_for_good = true;
  };
  // An empty action is allowed, and the rest of the effect still happens.
  auto run = [&] {
    if (action) action();
  };
  switch (effect) {
    case E::Nothing:
      break;
    case E::Close:
      b->open = false;
      break;
    case E::RunAction1Close:
    case E::RunAction2Close:
      run();
      // Closes by id, since the box pointer may no longer be valid once the action has run. The
      // box is still open during the action, so a box opened by it lands above this one.
      Close(id);
      break;
    case E::RunAction1Stay:
    case E::RunAction2Stay:
      // Held until the action reports back, so a second tap cannot repeat a cloud call or
      // a scene move.
      hold(false);
      run();
      break;
    case E::LockRunAction1Stay:
      // The lock makes a later ReleaseButtons a no-op, so this box cannot start its action twice.
      hold(true);
      run();
      break;
    // Neither this nor QuitGame disables the buttons, so they can be pressed again if the player
    // comes back to the box.
    case E::OpenStorePage:
      if (host_) host_->OpenStorePage();
      break;
    case E::QuitGame:
      if (host_) host_->QuitGame();
      break;
    case E::SignOutToTitle:
      // Locked before the host is called, so neither button can be used while the title loads.
      hold(true);
      if (host_) host_->SignOutAndLoadTitle();
      break;
  }
}

}  // namespace lx::frontend

