#pragma once
// The purchase popup and the reward window as nodes, shared by the shop and music
// selection. The screens' logic (frontend/shop.h) decides; these only draw it.
#include <functional>
#include <memory>
#include <vector>

#include "frontend/shop.h"
#include "frontend/scenes/ui.h"

namespace lx::scenes {

class MenuScene;

// The current language's text of a key (written with the key as a literal, so the content
// check finds it).
std::string TextKey(const char* key);

// What the shop and music selection build their shop views from, as it is now.
struct ShopWorld {
  std::vector<SongContentLoad> songs;
  frontend::ShopContext ctx;
  // Rebuilds the song views and the context from the player's data.
  void Refresh();
};

// Eases its subtree in when restarted: a short scale and fade, the windows' opening.
class PopIn : public Node {
 public:
  explicit PopIn(std::string name = {}) : Node(std::move(name)) {}
  void Restart() { t_ = 0; }
  void OnUpdate(App& app) override;

 private:
  double t_ = 1;
};

// A menu window over the whole screen: the dimmed backdrop, the box that pops in (fitted to
// the screen at `size`) and its panel edged in `accent`. Hidden until shown.
struct MenuWindow {
  Node* root = nullptr;
  PopIn* box = nullptr;
};
MenuWindow AddMenuWindow(Node& parent, const std::string& name, glm::vec2 size, Color accent);

class UnlockPopupNode {
 public:
  struct Actions {
    std::function<void()> purchase;
    std::function<void()> goto_shop;
    std::function<void()> cancel;
  };
  UnlockPopupNode(Node& parent, Actions actions);
  void Show(const frontend::UnlockPopupView& v);
  void Hide();
  bool Visible() const;
  void Tick(App& app);  // wheel and drag over the preview scroll it

 private:
  void BuildPreview(const frontend::UnlockPopupView& v);
  Node* root_ = nullptr;
  Label* heading_ = nullptr;
  Node* viewport_ = nullptr;
  Node* content_ = nullptr;
  float content_h_ = 0, scroll_ = 0;
  bool dragging_ = false;
  PopIn* box_ = nullptr;
  Label *core_ = nullptr, *disc_ = nullptr, *text_ = nullptr, *price_ = nullptr, *original_ = nullptr;
  Image* currency_ = nullptr;
  Panel* discount_box_ = nullptr;
  UiButton *purchase_ = nullptr, *goto_shop_ = nullptr;
};

class RewardWindowNode {
 public:
  RewardWindowNode(Node& parent, std::function<void()> proceed);
  void Show(const frontend::RewardPageView& page);
  bool Visible() const;

 private:
  Node* root_ = nullptr;
  PopIn* box_ = nullptr;
  Node* songs_ = nullptr;
  Node* items_ = nullptr;
  struct Slot {
    Node* root = nullptr;
    Image* image = nullptr;
    Label *title = nullptr, *sub = nullptr, *value = nullptr;
    Panel* count = nullptr;
  };
  std::vector<Slot> song_slots_, item_slots_;
};

}  // namespace lx::scenes
