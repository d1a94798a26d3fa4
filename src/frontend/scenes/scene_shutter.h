#pragma once
// The shutter of one scene: its scene-transition controller, the two panels with the
// console text typed onto them, and the transition sounds. Menu scenes and the play
// carry one each.
#include <functional>
#include <memory>
#include <string>

#include "frontend/scene_flow.h"
#include "frontend/scenes/play/play_scene.h"
#include "platform/eng/app.h"

namespace lx::scenes {

class SceneShutter {
 public:
  SceneShutter(std::string scene, bool hide_on_start);

  frontend::ShutterController& controller() { return *controller_; }
  // Adds the shutter above everything else of `ui` (hidden until it moves).
  void Build(Node& ui);
  // Plays what the controller asked for since the last call: sounds, animations, the
  // music fade, the scene load; then shows the shutter and its console text.
  void Handle(App& app, const std::function<void()>& fade_music);
  frontend::ShutterView View() const { return controller_->View(); }

 private:
  std::unique_ptr<frontend::ShutterController> controller_;
  Node* node_ = nullptr;
  Label* console_ = nullptr;
};

// The shutter of the play scene, handed to it by the game.
std::unique_ptr<PlaySceneMoves> MakePlayShutter();

}  // namespace lx::scenes
