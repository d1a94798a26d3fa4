#pragma once
// The scene tree. Every node has a 3D transform, a rectangle (size and pivot, used by
// pictures, texts and hit tests), a colour and an alpha that multiplies down the tree,
// and the input flags of a canvas group. Nodes own their children.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/eng/draw_list.h"
#include "platform/eng/types.h"

namespace lx {

class App;
class Animator;
class Renderer;
class TextRasterizer;
class TextAtlas;

// Anchoring of a node's rectangle inside its parent's rectangle (0..1 of the parent).
// With a layout, position.xy and size are computed from these every frame.
struct RectLayout {
  glm::vec2 anchor_min{0.5f, 0.5f};
  glm::vec2 anchor_max{0.5f, 0.5f};
  glm::vec2 anchored_position{0, 0};
  glm::vec2 size_delta{100, 100};  // size beyond the anchors' span
  static RectLayout Stretch(float inset = 0) { return {{0, 0}, {1, 1}, {0, 0}, {-2 * inset, -2 * inset}}; }
  static RectLayout At(glm::vec2 anchor, glm::vec2 pos, glm::vec2 size) { return {anchor, anchor, pos, size}; }
};

// What a node needs to emit its triangles.
struct DrawContext {
  DrawList* list = nullptr;
  glm::mat4 view_proj{1};
  glm::vec2 viewport{0, 0};   // pixels
  float pixels_per_unit = 1;  // for rasterising text crisply
  float alpha = 1;            // inherited alpha
  std::optional<ClipRect> clip;
  Renderer* renderer = nullptr;
  TextRasterizer* fonts = nullptr;
  std::shared_ptr<TextAtlas> atlas;  // where labels put their pictures, if there is one
  bool clip_to_screen = false;       // cut triangles to the viewport (see Renderer)
};

struct LocalVertex {
  glm::vec3 pos;
  Color color;
  glm::vec2 uv;
};

// Transforms local vertices through `mvp`, clips triangles at the near plane and appends them.
void EmitTriangles(DrawContext& ctx, const glm::mat4& mvp, const TextureRef& tex, const LocalVertex* v, int nv,
                   const int* idx, int ni);

class Node {
 public:
  explicit Node(std::string name = {});
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  std::string name;

  // --- tree ---
  template <class T = Node, class... A>
  T& Add(A&&... args) {
    auto n = std::make_unique<T>(std::forward<A>(args)...);
    T& ref = *n;
    AddChild(std::move(n));
    return ref;
  }
  Node& AddChild(std::unique_ptr<Node> child);
  Node* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<Node>>& Children() const { return children_; }
  Node* Child(size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
  // Finds a descendant by a slash-separated path of names ("Panel/OkButton").
  Node* Find(std::string_view path) const;
  template <class T>
  T* FindAs(std::string_view path) const {
    return dynamic_cast<T*>(Find(path));
  }
  // Moves this node under another parent (keeping its local transform).
  void SetParent(Node& new_parent);
  std::unique_ptr<Node> Detach();
  int SiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling() { SetSiblingIndex(1 << 30); }
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  // Removed from the tree at the end of the frame; inactive from now on.
  void Destroy();
  // Destroyed once this much real time has passed (a one-shot sound can finish first).
  void DestroyAfter(double real_seconds) { destroy_timer_ = real_seconds > 0 ? real_seconds : 1e-9; }
  // Counts down a pending DestroyAfter (the app calls it once per frame).
  void TickDestroyTimer(double real_dt) {
    if (destroy_timer_ > 0 && (destroy_timer_ -= real_dt) <= 0) Destroy();
  }
  bool Destroyed() const { return destroyed_; }
  // Deletes children marked by Destroy() (the app calls this at the end of each frame).
  void ReapDestroyed();

  // --- active state ---
  bool Active() const { return active_; }
  void SetActive(bool a) { active_ = a; }
  bool ActiveInHierarchy() const;

  // --- transform ---
  glm::vec3 position{0, 0, 0};
  glm::quat rotation{1, 0, 0, 0};
  glm::vec3 scale{1, 1, 1};
  void SetEulerDegrees(glm::vec3 e);
  glm::vec3 EulerDegrees() const;
  glm::mat4 LocalMatrix() const;
  glm::mat4 WorldMatrix() const;
  glm::vec3 WorldPosition() const { return glm::vec3(WorldMatrix()[3]); }

  // --- rectangle ---
  glm::vec2 size{0, 0};
  glm::vec2 pivot{0.5f, 0.5f};
  std::optional<RectLayout> layout;
  glm::vec2 RectMin() const { return -size * pivot; }
  glm::vec2 RectMax() const { return size * (glm::vec2(1) - pivot); }
  Node& SetLayout(const RectLayout& l) {
    layout = l;
    return *this;
  }
  // Applies anchors for this node and its subtree (done by the app before drawing).
  void ApplyLayout();

  // --- look ---
  Color color = Color::White();  // tint of what this node draws
  float alpha = 1.f;             // multiplies this node and everything below it
  // Sorting order: drawn above everything with a lower order; inherited when unset.
  std::optional<int> order;

  // --- input (the canvas-group flags apply to the whole subtree) ---
  bool interactable = true;    // false: controls below do not react, but still block
  bool blocks_input = true;    // false: the subtree is invisible to hit tests
  bool raycast_target = false; // this node's rectangle catches pointers
  bool clip_children = false;  // children are clipped to this rectangle (scroll views)
  // Drawn for looks only (glows, drifting shapes): it may bleed past the screen's edges and
  // lie under other nodes; layout checks skip it and everything below it.
  bool decoration = false;
  // Drawn across its siblings on purpose (a name tab on a box's edge, a badge on a card, a
  // figure behind a dialogue box); layout checks allow those overlaps.
  bool overlap_siblings = false;
  bool InteractableInHierarchy() const;

  // --- behaviour ---
  Animator& Anim();  // created on first use
  Animator* AnimIfAny() const { return animator_.get(); }
  virtual void OnUpdate(App&) {}                         // every frame while active
  virtual void Emit(DrawContext&, const glm::mat4&) {}   // drawables append triangles here
  virtual bool Draws() const { return false; }

 private:
  Node* parent_ = nullptr;
  std::vector<std::unique_ptr<Node>> children_;
  std::unique_ptr<Animator> animator_;
  bool active_ = true;
  bool destroyed_ = false;
  double destroy_timer_ = 0;
};

}  // namespace lx
