#pragma once
// Music selection's practice window: the level's notes per bar as a graph to pick the bars on,
// the bars and the speed as steppers too, and the button that starts the loop.
#include <functional>
#include <string>
#include <vector>

#include "frontend/practice_choice.h"
#include "frontend/scenes/settings_ui.h"
#include "frontend/scenes/shop_popup.h"

namespace lx::scenes {

class PracticePanel {
 public:
  PracticePanel(Node& parent, std::function<void(const PracticeRange&)> start);
  // Opens on a level's notes per bar; `title` names the level.
  void Show(std::vector<int32_t> notes_per_bar, const std::string& title);
  void Hide();
  bool Visible() const;
  void Start();
  frontend::PracticeChoice& choice() { return choice_; }

 private:
  class Graph;
  void BuildGraph();
  void Sync();

  std::function<void(const PracticeRange&)> start_;
  frontend::PracticeChoice choice_;
  Node* root_ = nullptr;
  PopIn* box_ = nullptr;
  Label *title_ = nullptr, *summary_ = nullptr, *hint_ = nullptr;
  Graph* graph_ = nullptr;
  std::vector<Image*> bars_;
  SliderRow first_{}, last_{}, speed_{};
};

}  // namespace lx::scenes
