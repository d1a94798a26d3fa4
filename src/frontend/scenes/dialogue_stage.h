#pragma once
// The dialogue player of a menu screen: the dimming layer, the stage of portraits and guide
// pictures, the two dialogue boxes with their skip buttons and the choice buttons, drawn from
// the director's view every frame.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/dialogue.h"
#include "frontend/scenes/ui.h"

namespace lx::scenes {

using frontend::kDialogueScriptFolder;

class DialogueStage : public Node {
 public:
  // `username` is the player's name as stored (plain).
  explicit DialogueStage(std::string username);

  // LoadScenario with the script `name` of the scenario folder; false when refused.
  bool Play(std::string_view name);
  // The same with the script's text (none: no script).
  bool PlayScript(std::optional<std::string_view> csv);
  bool Playing() const { return director_.is_dialogue_processing(); }
  // Escape: what the skip button does (true when a dialogue was running).
  bool SkipByKey();
  void SetUsername(std::string name) { director_.SetUsername(std::move(name)); }
  frontend::DialogueDirector& director() { return director_; }

  void OnUpdate(App& app) override;

 private:
  struct BoxNodes {
    Node* root = nullptr;
    Label* speaker = nullptr;
    Label* text = nullptr;
    Node* end_mark = nullptr;
    UiButton* skip = nullptr;
  };
  BoxNodes BuildBox(const std::string& name, bool flipped);
  void Sync();
  void SyncBox(BoxNodes& nodes, const frontend::DialogueBoxView& view);

  frontend::DialogueDirector director_;
  Image* dark_ = nullptr;
  Node* stage_ = nullptr;
  BoxNodes main_, flipped_;
  Node* options_ = nullptr;
  std::vector<std::string> shown_options_;
  std::map<std::string, Image*> objects_;
  int64_t started_frame_ = -1;
};

}  // namespace lx::scenes
