#pragma once
// What every menu scene has: the shared backdrop, the shutter and its console text, the
// stack of message boxes drawn from the case table, the header bar, a loading overlay that
// sits above the boxes, a short notice strip, and the menu music.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/popups.h"
#include "frontend/scene_flow.h"
#include "frontend/screen_behaviours.h"
#include "frontend/scenes/menu_audio.h"
#include "frontend/scenes/scene_shutter.h"
#include "frontend/scenes/screen_parts.h"
#include "frontend/scenes/ui.h"
#include "platform/eng/app.h"

namespace lx::scenes {

class HeaderBar;
class PopupLayer;

struct MenuSceneOptions {
  bool header = false;
  bool music = true;
  bool hide_on_start = false;
  bool keep_awake = false;  // the fixed screen variant (before a play)
};

class MenuScene : public Scene {
 public:
  MenuScene(std::string name, MenuSceneOptions options);
  ~MenuScene() override;

  void Start() final;
  void Update() final;
  void OnDestroy() final;

  // Scene moves through the shutter.
  frontend::ShutterController& shutter() { return shutter_->controller(); }
  frontend::PopupStack& popups() { return popups_; }
  // Everything the player touches (the shutter blocks it while it moves).
  Node& main() { return *main_; }
  HeaderBar* header() { return header_; }

  void SetOverlay(bool visible);
  // A short line under the header (or below the node given to PlaceNoticeBelow) that fades
  // out by itself.
  void ShowNotice(std::string_view text);
  // Links to screens that are not in the game yet.
  void ComingSoon(std::string_view screen_name);
  void PlayTick();
  // A layer above the screen (a guide, a dialogue) that may take the back key first.
  void AddBackLayer(std::function<bool()> take) { back_.AddLayer(std::move(take)); }

 protected:
  virtual void Build() = 0;
  virtual void Tick() {}
  virtual void Closing() {}  // OnDestroy of the scene
  // The back key when no box is open.
  virtual void OnBack() {}
  // For a screen with no room under the header: the notice shows just below `node` (null:
  // under the header again).
  void PlaceNoticeBelow(Node* node) { notice_below_ = node; }
  float Real() const;  // this frame's unscaled time
  float Game() const;

 private:
  void HandleShutter();
  MenuSceneOptions options_;
  frontend::BackKeyRouter back_;
  std::unique_ptr<SceneShutter> shutter_;
  frontend::PopupStack popups_;
  Node* root_ = nullptr;  // main + header + popups: the scene's input group
  Node* main_ = nullptr;
  HeaderBar* header_ = nullptr;
  PopupLayer* popup_layer_ = nullptr;
  Node* overlay_ = nullptr;
  void PlaceNotice();
  static constexpr float kNoticeMaxWidth = 1100, kNoticeHeight = 56;
  Node* notice_ = nullptr;
  Panel* notice_panel_ = nullptr;
  Label* notice_text_ = nullptr;
  Node* notice_below_ = nullptr;
  double notice_time_ = 0;
  std::unique_ptr<MenuMusic> music_;
};

}  // namespace lx::scenes
