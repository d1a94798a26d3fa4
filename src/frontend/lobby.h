#pragma once
// The lobby's first-visit story with its name entry.
#include <cstdint>
#include <string>

namespace lx {
class PrefsStore;
}

namespace lx::frontend {

class PlayerDataPort;

inline constexpr const char* kDialogueTutorialPartAKey = "DialogueTutorial_PartA";

// The name-entry popup.
class EnterUsername {
 public:
  explicit EnterUsername(bool should_change_username) : should_change_(should_change_username) {}
  void SetPopupDetails(std::string init_input);
  void SetInput(std::string text) { input_ = std::move(text); }
  // Not blank; with should_change_username also different from the name it opened with
  // (both compared as they would be stored).
  bool CheckUsernameConfirmable() const;
  const std::string& input() const { return input_; }
  const std::string& init_input() const { return init_input_; }
  bool open() const { return open_; }
  void Close() { open_ = false; }

 private:
  bool should_change_;
  bool open_ = false;
  std::string init_input_;
  std::string input_;
};

class LobbyStory {
 public:
  enum class Step { Idle, FirstDialogue, NameEntry, SecondDialogue, Done };
  enum class Dialogue { None, First, Second };

  LobbyStory(PlayerDataPort& data, PrefsStore& prefs, bool should_change_username);

  void OnSceneStart();
  // The dialogue player reported its dialogue finished.
  void OnDialogueFinished();
  // The name entry's confirm button; false when the name is not confirmable.
  bool OnFinishEnterUsername();

  Step step() const { return step_; }
  // The dialogue the screen should be playing now.
  Dialogue dialogue() const;
  bool illustration_visible() const { return illustration_visible_; }
  std::string illustration_sprite() const;
  // Plain text.
  const std::string& username_text() const { return username_; }
  EnterUsername& name_entry() { return entry_; }

 private:
  PlayerDataPort& data_;
  PrefsStore& prefs_;
  EnterUsername entry_;
  Step step_ = Step::Idle;
  bool illustration_visible_ = true;
  std::string username_;
};

}  // namespace lx::frontend
