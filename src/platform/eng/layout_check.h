#pragma once
// Finds what a player would call a broken layout in a drawn frame: something that runs off
// the screen, and two things drawn over each other that do not belong together (two texts
// on one spot, a button under a header). A node may sit inside a plate drawn behind its
// group, and inside its own parent; a full-screen box (a popup's backdrop) hides what lies
// below it, so only what is drawn above it is checked then.
#include <string>
#include <vector>

#include "platform/eng/render_tree.h"

namespace lx {

class App;

struct LayoutIssue {
  enum class Kind { Outside, Overlap } kind = Kind::Outside;
  std::string node;   // path from the tree's root ("Canvas/Main/List/Row3/Title")
  std::string other;  // the node it overlaps
  std::string Describe() const;
};

struct LayoutCheckOptions {
  float tolerance_px = 2.f;  // a rounding pixel or two is not a fault
};

// `items` in drawing order as Flatten makes them; layers whose root is `skip` (a scene's
// 3D world) are left out. Labels are measured by their glyphs, drawn last frame.
std::vector<LayoutIssue> CheckLayout(const std::vector<Layer>& layers, const std::vector<FlatItem>& items,
                                     glm::vec2 viewport, const Node* skip, LayoutCheckOptions options = {});

// The app's canvases as drawn in its last frame.
std::vector<LayoutIssue> CheckUiLayout(App& app, LayoutCheckOptions options = {});

// "Canvas/Main/List" for a node.
std::string NodePath(const Node& n);

}  // namespace lx
