#pragma once
// The header bar and the message boxes as nodes.
#include <functional>
#include <map>
#include <string>

#include "frontend/header_bar.h"
#include "frontend/popups.h"
#include "frontend/scenes/ui.h"

namespace lx::scenes {

class MenuScene;

// The strip along the top: icon, nameplate with name and title, rating, Core and Disc, and
// the shortcut buttons (shop, profile, settings).
class HeaderBar : public Node {
 public:
  explicit HeaderBar(MenuScene& scene);
  void Refresh();  // from the player's data as it is now
  // Shows other wallet values (the result screen's count-up).
  void ShowWallet(const std::string& core, const std::string& disc);
  Label* name_label() { return name_; }
  Label* rating_label() { return rating_; }

 private:
  void BuildProfile();
  void BuildRating();
  void BuildWallet();
  void BuildShortcuts();

  MenuScene& scene_;
  Image* icon_ = nullptr;
  Image* plate_ = nullptr;
  Label* name_ = nullptr;
  Label* title_ = nullptr;
  Node* rating_box_ = nullptr;
  Label* rating_ = nullptr;
  Label* core_ = nullptr;
  Label* disc_ = nullptr;
};

// One node per box of the scene's popup stack, in creation order; closed boxes are hidden.
class PopupLayer : public Node {
 public:
  explicit PopupLayer(frontend::PopupStack& stack);
  void Sync();
  void OnUpdate(App& app) override;

 private:
  struct Box {
    Node* root = nullptr;
    UiButton* b1 = nullptr;
    UiButton* b2 = nullptr;
    double opened = 0;
  };
  Box Build(const frontend::PopupBoxView& v);
  frontend::PopupStack& stack_;
  std::map<int, Box> boxes_;
  double t_ = 0;
};

// A spinning ring (loading overlays, the title's busy mark).
class Spinner : public Node {
 public:
  explicit Spinner(std::string name = {});
  void OnUpdate(App& app) override;
  Color tint = theme::kCyan;
};

}  // namespace lx::scenes
