#pragma once
// Turns node trees into the frame's draw order, and answers "what is under this point"
// from the same order (top-most first). No SDL here.
#include <optional>
#include <vector>

#include "platform/eng/camera.h"
#include "platform/eng/node.h"

namespace lx {

// One drawing surface: a tree and the projection it is seen through.
struct Layer {
  Node* root = nullptr;
  glm::mat4 view_proj{1};
};

struct FlatItem {
  Node* node = nullptr;
  int layer = 0;
  int order = 0;
  glm::mat4 world{1};
  float alpha = 1;
  bool interactable = true;
  bool blocks = true;
  std::optional<ClipRect> clip;  // pixels, y down
};

// Active nodes in drawing order: by layer, then sorting order, then tree order.
void Flatten(const std::vector<Layer>& layers, glm::vec2 viewport, std::vector<FlatItem>& out);

// Screen rectangle (pixels, y down) that a node's rectangle covers.
ClipRect ScreenBounds(const Node& n, const glm::mat4& world, const glm::mat4& view_proj, glm::vec2 viewport);

struct Hit {
  Node* node = nullptr;
  float distance = 0;
  glm::vec2 local{0, 0};
  bool interactable = true;
};

// The top-most raycast target under a screen point (pixels, y up), honouring canvas groups
// (`blocks_input` false hides a subtree) and clipping.
std::optional<Hit> HitTop(const std::vector<Layer>& layers, const std::vector<FlatItem>& items, glm::vec2 viewport,
                          glm::vec2 screen_px);

// Every raycast target of one layer hit by the point, nearest first (gravity hit areas).
std::vector<Hit> HitAll(const Layer& layer, glm::vec2 viewport, glm::vec2 screen_px);

}  // namespace lx
