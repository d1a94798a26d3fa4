#pragma once
// The settings screens' shared pieces as nodes: texts by key that follow a language switch,
// tab rows, groups of option buttons, switches with their [ON]/[OFF] labels, sliders with
// step buttons, and scrolling grids of item boxes. The deciding is done by the logic in
// options/ and frontend/; these only show it and pass the player's touches back.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/item_selection.h"
#include "frontend/scenes/ui.h"
#include "options/settings_widgets.h"

namespace lx::scenes {

using frontend::ItemboxInfo;

// Labels (and button captions) that show the text of a fixed key; Refresh fills them again
// after the language changed.
class LangPatches {
 public:
  Label& Add(Label& label, std::string key);
  void Refresh();
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    Label* label;
    std::string key;
  };
  std::vector<Entry> entries_;
};

// Holds a screen laid out for a 1920 x 1080 canvas and shrinks it on narrower screens (4:3,
// portrait windows) so that nothing runs off the sides. A screen split into columns (a list
// beside its details) names them: where stacking them top to bottom shows them larger (a
// portrait screen), they are stacked and scaled to the width; elsewhere they keep their
// places in the design.
class FitBox : public Node {
 public:
  explicit FitBox(std::string name = {}) : Node(std::move(name)) {}
  static constexpr float kDesignWidth = 1920.f;
  // A child holding the nodes of one column, placed by design coordinates as before;
  // `centre` and `size` are the part of the design the column covers.
  Node& AddColumn(std::string name, glm::vec2 centre, glm::vec2 size);
  float top_reserve = 0;     // canvas units kept free at the top (the header)
  float bottom_reserve = 0;  // and at the bottom
  // Without columns: a box of this size (a window) grows into the height a canvas taller
  // than 16:9 gives, as far as the width allows (at most twice).
  glm::vec2 zoom_size{0, 0};
  bool Stacked() const { return stacked_; }
  void OnUpdate(App& app) override;

 private:
  struct Column {
    Node* node;
    glm::vec2 centre, size;
  };
  std::vector<Column> columns_;
  bool stacked_ = false;
};

// A row (or column) of tab buttons; the selected one is lit.
class TabRow {
 public:
  // `names` are node names, `keys` their caption keys.
  void Build(Node& parent, LangPatches& texts, const std::vector<std::string>& names,
             const std::vector<std::string>& keys, glm::vec2 first, glm::vec2 step, glm::vec2 size,
             std::function<void(int)> on_select, float font = 30.f);
  void Sync(const SettingsGroupTabs& tabs);
  UiButton* button(int i) { return buttons_.at(size_t(i)); }

 private:
  std::vector<UiButton*> buttons_;
};

// Buttons of which one is highlighted (a bar under it and the active text colour).
class OptionButtonGroup {
 public:
  void Build(Node& parent, const std::string& name, const std::vector<std::string>& captions, glm::vec2 first,
             glm::vec2 step, glm::vec2 size, std::function<void(int)> on_select, float font = 28.f);
  // -1 highlights none.
  void Highlight(int index);
  void SetCaption(int i, std::string_view text);
  Node* root() { return root_; }
  UiButton* button(int i) { return buttons_.at(size_t(i)); }
  int count() const { return int(buttons_.size()); }

 private:
  Node* root_ = nullptr;
  std::vector<UiButton*> buttons_;
  std::vector<Image*> bars_;
};

// A wide button whose caption is a switch label ("Show rating [ON]").
UiButton& AddToggleRow(Node& parent, std::string name, glm::vec2 pos, glm::vec2 size, std::function<void()> on_click);

// A slider that says when it is held and when it is let go.
class HoldSlider : public Slider {
 public:
  explicit HoldSlider(std::string name = {}) : Slider(std::move(name)) {}
  std::function<void(bool held)> on_hold;
  // The track is drawn this far past both ends of the handle's travel, so that the handle
  // at either end still lies on it.
  float track_overhang = 0;
  void OnPointerDown(const PointerEvent& e) override;
  void OnPointerUp(const PointerEvent& e) override;
  void Emit(DrawContext& ctx, const glm::mat4& world) override;
  bool Draws() const override { return true; }
};

struct SliderRow {
  Node* root = nullptr;
  Label* caption = nullptr;
  Label* value = nullptr;
  HoldSlider* slider = nullptr;
  UiButton* minus = nullptr;
  UiButton* plus = nullptr;
};
// Caption on the left, [-] slider [+] and the value on the right. `on_change(value, final)`
// hears every move (final false while the handle is held).
SliderRow AddSliderRow(Node& parent, std::string name, glm::vec2 pos, float width, float min, float max,
                       float step, std::function<void(float value, bool final)> on_change);

// One scrolling grid of item boxes from an item list.
class ItemGridView {
 public:
  struct Callbacks {
    std::function<void(int32_t num)> press;
    std::function<void(int32_t num, bool on)> loved;  // null: no favourite buttons
  };
  // `view_size` is the visible rectangle; boxes come from `boxes` (their grid places).
  void Build(Node& parent, const std::string& name, glm::vec2 pos, glm::vec2 view_size, Callbacks cb);
  void SetBoxes(const std::vector<ItemboxInfo>& boxes, float content_height);
  // Marks, favourites and the visible band, each frame.
  void Sync(const std::vector<ItemboxInfo>& boxes);
  // The scroll position of the content (0 at the top, growing as it moves up).
  float ScrollPosition() const;
  // Turns the mouse wheel over the view into scrolling.
  void Wheel(App& app);
  ScrollView* view() { return view_; }

 private:
  struct Box {
    int32_t num = -1;
    Node* root = nullptr;
    UiButton* button = nullptr;
    Node* in_use = nullptr;
    Node* locked = nullptr;
    UiButton* fav_on = nullptr;   // shown while not a favourite: makes it one
    UiButton* fav_off = nullptr;  // shown while a favourite
  };
  ScrollView* view_ = nullptr;
  Callbacks cb_;
  std::vector<Box> boxes_;
};

}  // namespace lx::scenes
