/*
 * Flattens layered node trees into one sorted list that serves both drawing and hit tests. Visit
 * walks a tree from the root, handing world matrix, alpha, input flags, order and clip down to the
 * children, so an item needs no look at its ancestors. Flatten then sorts by layer and order.
 * HitTop reads that list backwards to find what was drawn last, while HitAll flattens a single
 * layer itself and sorts its hits by distance.
 */
#include "platform/eng/render_tree.h"

#include <algorithm>
#include <cmath>

namespace lx {

namespace {

struct Walk {
  int layer;
  glm::mat4 vp;
  glm::vec2 viewport;
  std::vector<FlatItem>* out;
};

// No clip yet means `b` alone counts. Rectangles that do not meet give zero width or height: spans
// 0..100 and 150..200 give x 150, width 0, and InClip then rejects every point.
std::optional<ClipRect> Intersect(const std::optional<ClipRect>& a, const ClipRect& b) {
  if (!a) return b;
  const int x0 = std::max(a->x, b.x), y0 = std::max(a->y, b.y);
  const int x1 = std::min(a->x + a->w, b.x + b.w), y1 = std::min(a->y + a->h, b.y + b.h);
  return ClipRect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

void Visit(Node& n, const Walk& w, const glm::mat4& parent, float alpha, bool inter, bool blocks, int order,
           const std::optional<ClipRect>& clip) {
  // Returning here leaves out the whole subtree, not just this node.
  if (!n.Active()) return;
  const glm::mat4 world = parent * n.LocalMatrix();
  FlatItem it;
  it.node = &n;
  it.layer = w.layer;
  it.order = n.order.value_or(order);
  it.world = world;
  it.alpha = alpha * n.alpha;
  it.interactable = inter && n.interactable;
  it.blocks = blocks && n.blocks_input;
  it.clip = clip;
  // Pushed before its children, so the stable sort keeps a parent beneath children of the same
  // order.
  w.out->push_back(it);
  // The node itself keeps the clip it inherited; its own rectangle cuts only what lies below it.
  std::optional<ClipRect> child_clip = clip;
  if (n.clip_children) child_clip = Intersect(clip, ScreenBounds(n, world, w.vp, w.viewport));
  for (auto& c : n.Children())
    Visit(*c, w, world, it.alpha, it.interactable, it.blocks, it.order, child_clip);
}

bool InClip(const std::optional<ClipRect>& c, glm::vec2 px_down) {
  if (!c) return true;
  return px_down.x >= c->x && px_down.x < c->x + c->w && px_down.y >= c->y && px_down.y < c->y + c->h;
}

}  // namespace

ClipRect ScreenBounds(const Node& n, const glm::mat4& world, const glm::mat4& vp, glm::vec2 viewport) {
  const glm::vec2 a = n.RectMin(), b = n.RectMax();
  const glm::vec2 corners[4] = {{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}};
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (auto& c : corners) {
    glm::vec4 p = vp * world * glm::vec4(c, 0, 1);
    // A corner at or behind the eye has no usable projection: dividing by its w would blow up or
    // mirror it.
    if (p.w <= 1e-6f) continue;
    const float sx = (p.x / p.w * 0.5f + 0.5f) * viewport.x;
    const float sy = (0.5f - p.y / p.w * 0.5f) * viewport.y;
    x0 = std::min(x0, sx), y0 = std::min(y0, sy), x1 = std::max(x1, sx), y1 = std::max(y1, sy);
  }
  if (x1 < x0) return {0, 0, 0, 0};
  const int ix = int(std::floor(x0)), iy = int(std::floor(y0));
  // Rounded outwards to whole pixels: a span of 10.2 to 20.7 becomes x 10, width 11.
  return {ix, iy, int(std::ceil(x1)) - ix, int(std::ceil(y1)) - iy};
}

void Flatten(const std::vector<Layer>& layers, glm::vec2 viewport, std::vector<FlatItem>& out) {
  out.clear();
  for (size_t i = 0; i < layers.size(); ++i) {
    if (!layers[i].root) continue;
    // The layer number is the index in `layers`, with rootless layers still counted, because
    // HitTop uses it to look up the projection. HitTop must therefore get the same layers the
    // items were made from.
    Walk w{int(i), layers[i].view_proj, viewport, &out};
    Visit(*layers[i].root, w, glm::mat4(1), 1.f, true, true, 0, std::nullopt);
  }
  std::stable_sort(out.begin(), out.end(), [](const FlatItem& a, const FlatItem& b) {
    if (a.layer != b.layer) return a.layer < b.layer;
    return a.order < b.order;
  });
}

std::optional<Hit> HitTop(const std::vector<Layer>& layers, const std::vector<FlatItem>& items, glm::vec2 viewport,
                          glm::vec2 px) {
  // Clips are measured from the top and `px` from the bottom: at height 1080, y 100 becomes 980.
  // The ray still takes `px` as it came.
  const glm::vec2 down{px.x, viewport.y - px.y};
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const FlatItem& f = *it;
    if (!f.node->raycast_target || !f.blocks) continue;
    if (!InClip(f.clip, down)) continue;
    const Ray r = ScreenRayFor(layers[f.layer].view_proj, viewport, px);
    glm::vec2 local;
    // A target that is not interactable still ends the search, so it covers whatever lies under
    // it; the caller reads the flag from the hit.
    if (auto d = RayRect(r, f.world, f.node->RectMin(), f.node->RectMax(), &local))
      return Hit{f.node, *d, local, f.interactable};
  }
  return std::nullopt;
}

std::vector<Hit> HitAll(const Layer& layer, glm::vec2 viewport, glm::vec2 px) {
  std::vector<FlatItem> items;
  Flatten({layer}, viewport, items);
  const Ray r = ScreenRayFor(layer.view_proj, viewport, px);
  std::vector<Hit> hits;
  for (auto& f : items) {
    if (!f.node->raycast_target || !f.blocks) continue;
    glm::vec2 local;
    if (auto d = RayRect(r, f.world, f.node->RectMin(), f.node->RectMax(), &local))
      hits.push_back({f.node, *d, local, f.interactable});
  }
  // Hits at equal distance stay in drawing order, the lower one first.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.distance < b.distance; });
  return hits;
}

}  // namespace lx
