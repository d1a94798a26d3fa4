#include "platform/eng/node.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/eng/animation.h"

namespace lx {

Node::Node(std::string n) : name(std::move(n)) {}
Node::~Node() = default;

Node& Node::AddChild(std::unique_ptr<Node> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Node* Node::Find(std::string_view path) const {
  const Node* cur = this;
  while (!path.empty() && cur) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    const Node* next = nullptr;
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

std::unique_ptr<Node> Node::Detach() {
  if (!parent_) return nullptr;
  auto& sib = parent_->children_;
  auto it = std::find_if(sib.begin(), sib.end(), [this](auto& p) { return p.get() == this; });
  std::unique_ptr<Node> me = std::move(*it);
  sib.erase(it);
  parent_ = nullptr;
  return me;
}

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

void Node::Destroy() {
  destroyed_ = true;
  active_ = false;
}

void Node::ReapDestroyed() {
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
glm::vec3 Node::EulerDegrees() const { return glm::degrees(glm::eulerAngles(rotation)); }

glm::mat4 Node::LocalMatrix() const {
  glm::mat4 m = glm::translate(glm::mat4(1), position);
  m *= glm::mat4_cast(rotation);
  return glm::scale(m, scale);
}

glm::mat4 Node::WorldMatrix() const { return parent_ ? parent_->WorldMatrix() * LocalMatrix() : LocalMatrix(); }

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

}  // namespace

void EmitTriangles(DrawContext& ctx, const glm::mat4& mvp, const TextureRef& tex, const LocalVertex* v, int nv,
                   const int* idx, int ni) {
  if (!ctx.list || nv <= 0 || ni < 3) return;
  thread_local std::vector<ClipVert> cv;
  thread_local std::vector<Vertex> out;
  thread_local std::vector<int> oidx;
  cv.resize(nv);
  bool all_front = true;
  for (int i = 0; i < nv; ++i) {
    cv[i].c = mvp * glm::vec4(v[i].pos, 1);
    cv[i].col = v[i].color;
    cv[i].uv = v[i].uv;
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
      ClipVert poly[4];
      int np = 0;
      for (int i = 0; i < 3; ++i) {
        const ClipVert& a = in[i];
        const ClipVert& b = in[(i + 1) % 3];
        const float da = a.c.z + a.c.w - kNearW, db = b.c.z + b.c.w - kNearW;
        if (da >= 0) poly[np++] = a;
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
  if (!oidx.empty())
    ctx.list->Add(tex, out.data(), static_cast<int>(out.size()), oidx.data(), static_cast<int>(oidx.size()),
                  ctx.clip);
}

}  // namespace lx
