/*
 * Turns a drawn frame into a list of layout faults. CheckUiLayout flattens the app's layers and
 * hands them to CheckLayout, which projects the visible items into pixel boxes, keeps them in
 * drawing order and starts from the last full-screen modal one. Two passes over the rest then
 * report boxes that cross the screen's edge and pairs that overlap. The pair pass forgives an
 * overlap the tree explains, which it finds by walking parent links. Nothing is kept between
 * calls.
 */
#include "platform/eng/layout_check.h"

#include <algorithm>

#include "platform/eng/app.h"
#include "platform/eng/drawables.h"

namespace lx {

namespace {

struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels, y down
  float W() const { return x1 - x0; }
  float H() const { return y1 - y0; }
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

// Boxes that do not meet give an inside-out result, which Empty() catches: 0..10 and 20..30 across
// give 20..10, a width of -10.
Box Intersect(const Box& a, const Box& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

bool Contains(const Box& outer, const Box& inner, float tol) {
  return inner.x0 >= outer.x0 - tol && inner.y0 >= outer.y0 - tol && inner.x1 <= outer.x1 + tol &&
         inner.y1 <= outer.y1 + tol;
}

// Bounds all four corners, since under a rotation a and b alone would not span the node. The box
// starts inside out, so it stays Empty() when every corner is skipped for lying at or behind the
// eye.
Box Project(glm::vec2 a, glm::vec2 b, const glm::mat4& m, glm::vec2 viewport) {
  const glm::vec2 corners[4] = {{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}};
  Box r{1e30f, 1e30f, -1e30f, -1e30f};
  for (const auto& c : corners) {
    const glm::vec4 p = m * glm::vec4(c, 0, 1);
    if (p.w <= 1e-6f) continue;
    const float sx = (p.x / p.w * 0.5f + 0.5f) * viewport.x;
    // Clip space has y up and Box has y down: a y/w of 1 lands on row 0, and -1 on the viewport's
    // height.
    const float sy = (0.5f - p.y / p.w * 0.5f) * viewport.y;
    r.x0 = std::min(r.x0, sx), r.y0 = std::min(r.y0, sy), r.x1 = std::max(r.x1, sx), r.y1 = std::max(r.y1, sy);
  }
  return r;
}

// Strict: a node is not its own ancestor. A null maybe_ancestor, as a root's Parent() gives,
// matches nothing, so callers need not test for it.
bool IsAncestor(const Node* maybe_ancestor, const Node* n) {
  for (const Node* p = n ? n->Parent() : nullptr; p; p = p->Parent())
    if (p == maybe_ancestor) return true;
  return false;
}

// `n` or one of its ancestors lies across its siblings on purpose, and `other` is among them.
bool MayOverlap(const Node* n, const Node* other) {
  for (const Node* p = n; p && p->Parent(); p = p->Parent())
    if (p->overlap_siblings && IsAncestor(p->Parent(), other)) return true;
  return false;
}

bool UnderDecoration(const Node& n) {
  for (const Node* p = &n; p; p = p->Parent())
    if (p->decoration) return true;
  return false;
}

struct Drawn {
  const Node* node = nullptr;
  Box box;
  bool full_screen = false;
  bool modal = false;
  bool text = false;
};

}  // namespace

std::string NodePath(const Node& n) {
  std::string path = n.name;
  for (const Node* p = n.Parent(); p; p = p->Parent()) path = p->name + "/" + path;
  return path;
}

std::string LayoutIssue::Describe() const {
  if (kind == Kind::Outside) return node + " runs off the screen";
  return node + " overlaps " + other;
}

std::vector<LayoutIssue> CheckLayout(const std::vector<Layer>& layers, const std::vector<FlatItem>& items,
                                     glm::vec2 viewport, const Node* skip, LayoutCheckOptions options) {
  const float tol = options.tolerance_px;
  const Box screen{0, 0, viewport.x, viewport.y};
  std::vector<Drawn> drawn;
  for (const FlatItem& it : items) {
    const Node* n = it.node;
    if (!n || !n->Draws() || size_t(it.layer) >= layers.size() || layers[size_t(it.layer)].root == skip) continue;
    if (it.alpha * n->color.a < 0.02f || UnderDecoration(*n)) continue;
    glm::vec2 a = n->RectMin(), b = n->RectMax();
    if (const auto* label = dynamic_cast<const Label*>(n)) {
      if (!label->InkRect(a, b)) continue;
    } else if (n->size.x <= 0 || n->size.y <= 0) {
      continue;
    }
    Drawn d;
    d.node = n;
    d.text = dynamic_cast<const Label*>(n) != nullptr;
    d.box = Project(a, b, layers[size_t(it.layer)].view_proj * it.world, viewport);
    if (it.clip) {
      // Only the part inside the clip counts, so a list row scrolled out of view ends up empty and
      // is dropped.
      const Box c{float(it.clip->x), float(it.clip->y), float(it.clip->x + it.clip->w), float(it.clip->y + it.clip->h)};
      d.box = Intersect(d.box, c);
    }
    if (d.box.Empty()) continue;
    d.full_screen = Contains(d.box, screen, tol);
    d.modal = d.full_screen && n->raycast_target && it.blocks && it.alpha * n->color.a >= 0.5f;
    drawn.push_back(d);
  }
  // A box over the whole screen that takes the touches hides what was drawn before it.
  size_t first = 0;
  // The last modal box wins. It is full-screen itself, so both passes skip it; with none, the
  // check starts at the first item.
  for (size_t i = 0; i < drawn.size(); ++i)
    if (drawn[i].modal) first = i;

  std::vector<LayoutIssue> issues;
  for (size_t i = first; i < drawn.size(); ++i) {
    const Drawn& d = drawn[i];
    if (d.full_screen) continue;
    // A box wholly off the screen is not reported, only one that shows in part.
    const Box in = Intersect(d.box, screen);
    const bool seen = !in.Empty();
    if (seen && !Contains(screen, d.box, tol)) issues.push_back({LayoutIssue::Kind::Outside, NodePath(*d.node), {}});
  }
  for (size_t i = first; i < drawn.size(); ++i) {
    const Drawn& a = drawn[i];
    if (a.full_screen) continue;
    for (size_t j = i + 1; j < drawn.size(); ++j) {
      const Drawn& b = drawn[j];
      if (b.full_screen) continue;
      const Box over = Intersect(a.box, b.box);
      // The overlap must exceed the tolerance both ways: at 2 px, a shared strip of 40 by 1.5
      // passes.
      if (over.W() <= tol || over.H() <= tol) continue;
      // A child drawn on its parent, or a plate behind the group a node belongs to.
      if (IsAncestor(a.node, b.node) || IsAncestor(b.node, a.node)) continue;
      if (MayOverlap(a.node, b.node) || MayOverlap(b.node, a.node)) continue;
      // (A text is never a plate: two texts on one spot are a fault.)
      if (!a.text && Contains(a.box, b.box, tol) && IsAncestor(a.node->Parent(), b.node)) continue;
      // The same test with the roles swapped, as either of the two may be the plate.
      if (!b.text && Contains(b.box, a.box, tol) && IsAncestor(b.node->Parent(), a.node)) continue;
      issues.push_back({LayoutIssue::Kind::Overlap, NodePath(*a.node), NodePath(*b.node)});
    }
  }
  return issues;
}

std::vector<LayoutIssue> CheckUiLayout(App& app, LayoutCheckOptions options) {
  const std::vector<Layer> layers = app.DrawLayers();
  std::vector<FlatItem> items;
  Flatten(layers, app.ScreenSizeF(), items);
  Scene* s = app.scenes().Active();
  return CheckLayout(layers, items, app.ScreenSizeF(), s ? &s->World() : nullptr, options);
}

}  // namespace lx
