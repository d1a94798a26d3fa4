/*
 * Keeps a tree of nodes that own their children, and turns their local geometry into clipped
 * screen triangles. Tree edits move unique_ptrs between child lists, while removal has two steps:
 * Destroy only flags a node, and ReapDestroyed later frees it with its whole subtree. State such
 * as activity and world matrices is not cached but worked out by walking the parent links. For
 * drawing, EmitTriangles takes vertices through the matrix, near-plane clipping, projection and
 * screen clipping, in that order, before adding them to the context's draw list.
 */
#include "platform/eng/node.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/eng/animation.h"

namespace lx {

Node::Node(std::string n) : name(std::move(n)) {}
// Defined here rather than inline because animation.h is included here, so Animator is complete
// when the node is torn down.
Node::~Node() = default;

Node& Node::AddChild(std::unique_ptr<Node> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

// Walks one path part per level, matching direct children only; the first match in sibling order
// wins. An empty path gives this node, and "a/" gives the same as "a".
Node* Node::Find(std::string_view path) const {
  const Node* cur = this;
  while (!path.empty() && cur) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    const Node* next = nullptr;
    // Flagged nodes stay in the list until reaped, so they are skipped here and a live sibling of
    // the same name can be found.
    for (auto& c : cur->children_)
      if (c->name == part && !c->destroyed_) {
        next = c.get();
        break;
      }
    cur = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<Node*>(cur);
}

// Ownership passes to the caller: dropping the result deletes the subtree. A node without a parent
// gives null, since no child list here owns it.
std::unique_ptr<Node> Node::Detach() {
  if (!parent_) return nullptr;
  auto& sib = parent_->children_;
  auto it = std::find_if(sib.begin(), sib.end(), [this](auto& p) { return p.get() == this; });
  std::unique_ptr<Node> me = std::move(*it);
  sib.erase(it);
  parent_ = nullptr;
  return me;
}

// Appends the node as the last child of the new parent. A node that has no parent stays where it
// is, because Detach has no ownership to hand over. Its position, rotation and scale are kept, so
// its world placement can change.
void Node::SetParent(Node& new_parent) {
  if (&new_parent == parent_) return;
  for (Node* p = &new_parent; p; p = p->parent_)
    if (p == this) return;  // would make a cycle
  auto me = Detach();
  if (me) new_parent.AddChild(std::move(me));
}

int Node::SiblingIndex() const {
  if (!parent_) return 0;
  auto& sib = parent_->children_;
  for (size_t i = 0; i < sib.size(); ++i)
    if (sib[i].get() == this) return static_cast<int>(i);
  return 0;
}

// The index is the node's final place, counted after it has been taken out. With A, B, C, D,
// moving A to 2 leaves B, C, D and then gives B, C, A, D. Out-of-range values are clamped to the
// ends.
void Node::SetSiblingIndex(int index) {
  if (!parent_) return;
  auto& sib = parent_->children_;
  const int cur = SiblingIndex();
  index = std::clamp(index, 0, static_cast<int>(sib.size()) - 1);
  if (index == cur) return;
  auto me = std::move(sib[cur]);
  sib.erase(sib.begin() + cur);
  sib.insert(sib.begin() + index, std::move(me));
}

// Nothing is freed yet, so pointers to the node stay valid until an ancestor's ReapDestroyed runs.
// Clearing active_ makes the subtree inactive at once.
void Node::Destroy() {
  destroyed_ = true;
  active_ = false;
}

void Node::ReapDestroyed() {
  // Erasing before recursing means only surviving subtrees are walked.
  children_.erase(std::remove_if(children_.begin(), children_.end(), [](auto& c) { return c->destroyed_; }),
                  children_.end());
  for (auto& c : children_) c->ReapDestroyed();
}

bool Node::ActiveInHierarchy() const {
  for (const Node* n = this; n; n = n->parent_)
    if (!n->active_) return false;
  return true;
}

bool Node::InteractableInHierarchy() const {
  for (const Node* n = this; n; n = n->parent_)
    if (!n->interactable) return false;
  return true;
}

void Node::SetEulerDegrees(glm::vec3 e) { rotation = glm::quat(glm::radians(e)); }
// Many angle triples describe one rotation, so these may differ from the ones set while meaning
// the same orientation.
glm::vec3 Node::EulerDegrees() const { return glm::degrees(glm::eulerAngles(rotation)); }

// A point is scaled first, then rotated, then moved.
glm::mat4 Node::LocalMatrix() const {
  glm::mat4 m = glm::translate(glm::mat4(1), position);
  m *= glm::mat4_cast(rotation);
  return glm::scale(m, scale);
}

glm::mat4 Node::WorldMatrix() const { return parent_ ? parent_->WorldMatrix() * LocalMatrix() : LocalMatrix(); }

// Works from the parent's rectangle, so parents must be laid out before children. On one axis, a
// parent from 0 to 100 with anchors 0.25 and 0.75, size_delta 10, pivot 0.5 and no offset gives
// anchors at 25 and 75, size 60 and position 50. position.z is left alone.
void Node::ApplyLayout() {
  if (layout && parent_) {
    const glm::vec2 pmin = parent_->RectMin(), pmax = parent_->RectMax();
    const glm::vec2 psize = pmax - pmin;
    const glm::vec2 amin = pmin + psize * layout->anchor_min;
    const glm::vec2 amax = pmin + psize * layout->anchor_max;
    size = (amax - amin) + layout->size_delta;
    const glm::vec2 p = amin + (amax - amin) * pivot + layout->anchored_position;
    position.x = p.x;
    position.y = p.y;
  }
  // Inactive children are passed over with their subtrees and keep their old size and position
  // until a later pass finds them active.
  for (auto& c : children_)
    if (c->active_) c->ApplyLayout();
}

Animator& Node::Anim() {
  if (!animator_) animator_ = std::make_unique<Animator>(*this);
  return *animator_;
}

// ---- triangle emission with near-plane clipping ----

namespace {

struct ClipVert {
  glm::vec4 c;  // clip-space position
  Color col;
  glm::vec2 uv;
};

ClipVert Lerp(const ClipVert& a, const ClipVert& b, float t) {
  ClipVert r;
  r.c = a.c + (b.c - a.c) * t;
  r.col = {a.col.r + (b.col.r - a.col.r) * t, a.col.g + (b.col.g - a.col.g) * t, a.col.b + (b.col.b - a.col.b) * t,
           a.col.a + (b.col.a - a.col.a) * t};
  r.uv = a.uv + (b.uv - a.uv) * t;
  return r;
}

// Needs w above zero. In an 800 by 600 viewport, x = 1, y = 1, w = 2 lands at (600, 150).
inline Vertex ToScreen(const ClipVert& v, glm::vec2 vp, float alpha) {
  const float iw = 1.f / v.c.w;
  Vertex o;
  o.x = (v.c.x * iw * 0.5f + 0.5f) * vp.x;
  o.y = (0.5f - v.c.y * iw * 0.5f) * vp.y;  // renderer rows go down
  o.r = ToByte(v.col.r);
  o.g = ToByte(v.col.g);
  o.b = ToByte(v.col.b);
  o.a = ToByte(v.col.a * alpha);
  o.u = v.uv.x;
  o.v = v.uv.y;
  return o;
}

constexpr float kNearW = 1e-3f;

Vertex LerpV(const Vertex& a, const Vertex& b, float t) {
  auto l = [t](float x, float y) { return x + (y - x) * t; };
  auto lb = [t](uint8_t x, uint8_t y) { return static_cast<uint8_t>(std::lround(x + (float(y) - float(x)) * t)); };
  return {l(a.x, b.x), l(a.y, b.y), lb(a.r, b.r), lb(a.g, b.g), lb(a.b, b.b), lb(a.a, b.a), l(a.u, b.u), l(a.v, b.v)};
}

// Cuts triangles to the screen rectangle on our side. The renderer interpolates in screen
// space, so this draws exactly the same pixels, and it keeps GL rasterisers such as llvmpipe
// off their slow clipping path for triangles that stick out of the screen.
void ClipToRect(std::vector<Vertex>& v, std::vector<int>& idx, float x0, float y0, float x1, float y1) {
  bool all_in = true;
  for (const Vertex& p : v)
    if (p.x < x0 || p.x > x1 || p.y < y0 || p.y > y1) {
      all_in = false;
      break;
    }
  if (all_in) return;
  thread_local std::vector<Vertex> ov;
  thread_local std::vector<int> oi;
  ov.clear();
  oi.clear();
  // Maps old vertex indices to new ones, so vertices shared by untouched triangles are copied once
  // and unused ones are dropped.
  std::vector<int> remap(v.size(), -1);
  auto keep = [&](int i) {
    if (remap[i] < 0) {
      remap[i] = static_cast<int>(ov.size());
      ov.push_back(v[i]);
    }
    return remap[i];
  };
  for (size_t t = 0; t + 2 < idx.size(); t += 3) {
    const Vertex* tri[3] = {&v[idx[t]], &v[idx[t + 1]], &v[idx[t + 2]]};
    float minx = tri[0]->x, maxx = minx, miny = tri[0]->y, maxy = miny;
    for (int k = 1; k < 3; ++k) {
      minx = std::min(minx, tri[k]->x), maxx = std::max(maxx, tri[k]->x);
      miny = std::min(miny, tri[k]->y), maxy = std::max(maxy, tri[k]->y);
    }
    if (maxx < x0 || minx > x1 || maxy < y0 || miny > y1) continue;  // wholly outside
    if (minx >= x0 && maxx <= x1 && miny >= y0 && maxy <= y1) {
      oi.push_back(keep(idx[t]));
      oi.push_back(keep(idx[t + 1]));
      oi.push_back(keep(idx[t + 2]));
      continue;
    }
    // Sutherland-Hodgman against the four edges.
    Vertex a[9], b[9];
    int n = 3;
    for (int k = 0; k < 3; ++k) a[k] = *tri[k];
    for (int edge = 0; edge < 4 && n > 0; ++edge) {
      auto d = [edge, x0, y0, x1, y1](const Vertex& p) {
        switch (edge) {
          case 0: return p.x - x0;
          case 1: return x1 - p.x;
          case 2: return p.y - y0;
          default: return y1 - p.y;
        }
      };
      int m = 0;
      for (int k = 0; k < n; ++k) {
        const Vertex& p = a[k];
        const Vertex& q = a[(k + 1) % n];
        const float dp = d(p), dq = d(q);
        if (dp >= 0) b[m++] = p;
        // The signs differ, so the divisor cannot be zero. With dp = 3 and dq = -1 the cut is at
        // 0.75 of the way from p to q.
        if ((dp >= 0) != (dq >= 0)) b[m++] = LerpV(p, q, dp / (dp - dq));
      }
      n = m;
      std::copy(b, b + m, a);
    }
    if (n < 3) continue;
    const int base = static_cast<int>(ov.size());
    for (int k = 0; k < n; ++k) ov.push_back(a[k]);
    for (int k = 1; k + 1 < n; ++k) {
      oi.push_back(base);
      oi.push_back(base + k);
      oi.push_back(base + k + 1);
    }
  }
  // Swapped only at the end, since the loop reads the old vertices throughout; the thread's
  // buffers take over the caller's storage for reuse.
  v.swap(ov);
  idx.swap(oi);
}

}  // namespace

void EmitTriangles(DrawContext& ctx, const glm::mat4& mvp, const TextureRef& tex, const LocalVertex* v, int nv,
                   const int* idx, int ni) {
  if (!ctx.list || nv <= 0 || ni < 3) return;
  // Kept per thread so that their capacity is reused between calls.
  thread_local std::vector<ClipVert> cv;
  thread_local std::vector<Vertex> out;
  thread_local std::vector<int> oidx;
  cv.resize(nv);
  bool all_front = true;
  for (int i = 0; i < nv; ++i) {
    cv[i].c = mvp * glm::vec4(v[i].pos, 1);
    cv[i].col = v[i].color;
    cv[i].uv = v[i].uv;
    // One vertex behind the plane sends the whole mesh down the per-triangle path, where vertices
    // are no longer shared.
    if (cv[i].c.z < -cv[i].c.w || cv[i].c.w < kNearW) all_front = false;
  }
  out.clear();
  oidx.clear();
  if (all_front) {
    out.reserve(nv);
    for (int i = 0; i < nv; ++i) out.push_back(ToScreen(cv[i], ctx.viewport, ctx.alpha));
    oidx.assign(idx, idx + ni);
  } else {
    // Clip each triangle against the near plane (z >= -w) and fan the result.
    for (int t = 0; t + 2 < ni; t += 3) {
      ClipVert in[3] = {cv[idx[t]], cv[idx[t + 1]], cv[idx[t + 2]]};
      // One plane cuts a triangle to four corners at most: two in front and one behind give a
      // quad, drawn as two triangles.
      ClipVert poly[4];
      int np = 0;
      for (int i = 0; i < 3; ++i) {
        const ClipVert& a = in[i];
        const ClipVert& b = in[(i + 1) % 3];
        const float da = a.c.z + a.c.w - kNearW, db = b.c.z + b.c.w - kNearW;
        if (da >= 0) poly[np++] = a;
        // The cut is made before the divide by w, where position, colour and uv all vary linearly
        // along the edge.
        if ((da >= 0) != (db >= 0) && np < 4) poly[np++] = Lerp(a, b, da / (da - db));
      }
      if (np < 3) continue;
      const int base = static_cast<int>(out.size());
      for (int i = 0; i < np; ++i) out.push_back(ToScreen(poly[i], ctx.viewport, ctx.alpha));
      for (int i = 1; i + 1 < np; ++i) {
        oidx.push_back(base);
        oidx.push_back(base + i);
        oidx.push_back(base + i + 1);
      }
    }
  }
  float x0 = 0, y0 = 0, x1 = ctx.viewport.x, y1 = ctx.viewport.y;
  if (ctx.clip) {
    x0 = std::max(x0, float(ctx.clip->x));
    y0 = std::max(y0, float(ctx.clip->y));
    x1 = std::min(x1, float(ctx.clip->x + ctx.clip->w));
    y1 = std::min(y1, float(ctx.clip->y + ctx.clip->h));
  }
  // A hair inside the edges: vertices exactly on them can round to just outside in clip space.
  constexpr float kInset = 0.05f;
  if (x1 > x0 && y1 > y0 && !oidx.empty()) ClipToRect(out, oidx, x0 + kInset, y0 + kInset, x1 - kInset, y1 - kInset);
  // Clipping may have removed every triangle, so this is checked again.
  if (!oidx.empty())
    ctx.list->Add(tex, out.data(), static_cast<int>(out.size()), oidx.data(), static_cast<int>(oidx.size()),
                  ctx.clip);
}

}  // namespace lx
