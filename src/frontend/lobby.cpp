/*
 * Drives the first lobby visit through its steps: first dialogue, name entry, second dialogue,
 * done. OnSceneStart begins the chain, or goes straight to its end when the stored flag is set.
 * After that each callback acts only in the steps it belongs to, so a stray call changes nothing.
 */
#include "frontend/lobby.h"

#include "catalogue/const.h"
#include "frontend/data_port.h"
#include "frontend/text_util.h"
#include "platform/prefs_store.h"

namespace lx::frontend {

void EnterUsername::SetPopupDetails(std::string init_input) {
  init_input_ = std::move(init_input);
  input_ = init_input_;
  open_ = true;
}

bool EnterUsername::CheckUsernameConfirmable() const {
  const std::string name = SanitizePlayerName(input_);
  if (name.empty()) return false;
  // Both names are compared in sanitized form, so adding blanks around the old name does not count
  // as a change.
  if (should_change_ && name == SanitizePlayerName(init_input_)) return false;
  return true;
}

LobbyStory::LobbyStory(PlayerDataPort& data, PrefsStore& prefs, bool should_change_username)
    : data_(data), prefs_(prefs), entry_(should_change_username) {
  const Lx_UserMainDt& m = data_.MainData();
  if (m.profile && m.profile->username) username_ = SanitizePlayerName(*m.profile->username);
}

std::string LobbyStory::illustration_sprite() const {
  const Lx_UserMainDt& m = data_.MainData();
  const int32_t idx = m.profile ? m.profile->GetItemIndexOnUse(static_cast<int32_t>(ItemType::Illustrations)) : 0;
  return Const::GetCustomizableItemSprite(ItemType::Illustrations, idx);
}

void LobbyStory::OnSceneStart() {
  illustration_visible_ = true;
  if (prefs_.GetInt(kDialogueTutorialPartAKey, 0) != 0) {
    step_ = Step::Done;
    return;
  }
  // Stays hidden until the second dialogue has finished.
  illustration_visible_ = false;
  step_ = Step::FirstDialogue;
}

LobbyStory::Dialogue LobbyStory::dialogue() const {
  if (step_ == Step::FirstDialogue) return Dialogue::First;
  if (step_ == Step::SecondDialogue) return Dialogue::Second;
  return Dialogue::None;
}

void LobbyStory::OnDialogueFinished() {
  if (step_ == Step::FirstDialogue) {
    step_ = Step::NameEntry;
    entry_.SetPopupDetails(username_);
  } else if (step_ == Step::SecondDialogue) {
    step_ = Step::Done;
    illustration_visible_ = true;
  }
}

bool LobbyStory::OnFinishEnterUsername() {
  if (step_ != Step::NameEntry || !entry_.CheckUsernameConfirmable()) return false;
  // Stored trimmed and bounded; shown as plain text.
  const std::string name = SanitizePlayerName(entry_.input());
  username_ = name;
  Lx_UserMainDt& m = data_.MainData();
  if (!m.profile) m.profile = Profile{};
  m.profile->username = name;
  PartialUserMainDtBuilder::UpdateUpdater("/profile/username", name);
  // The name is already in memory and queued, and the story goes on without waiting for the send
  // to succeed.
  data_.SendQueuedUpdates();
  // Set as soon as the name is accepted, so leaving during the second dialogue does not bring the
  // story back on the next visit.
  prefs_.SetInt(kDialogueTutorialPartAKey, 1);
  prefs_.Flush();
  entry_.Close();
  step_ = Step::SecondDialogue;
  return true;
}

}  // namespace lx::frontend
