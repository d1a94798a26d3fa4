/*
 * Collects the frame's quads and triangles into buckets, one for each pair of sorting order and
 * texture, and draws each bucket with one call. A frame goes Clear, then AddQuad and AddMesh, then
 * Emit, which sorts the buckets and not the single quads. Things of one order that share a texture
 * are therefore drawn together: pictures A, B, A added at one order come out as A, A, B.
 */
#include "frontend/scenes/play/note_layer.h"

#include <algorithm>
#include <numeric>

namespace lx {

// Buckets are emptied, not destroyed, so their vertex memory serves the next frame. The texture
// reference is dropped so that an idle bucket does not keep a picture alive.
void NoteLayer::Clear() {
  for (size_t i = 0; i < used_; ++i) {
    buckets_[i].v.clear();
    buckets_[i].idx.clear();
    buckets_[i].texture.reset();
  }
  used_ = 0;
  quads_ = 0;
}

NoteLayer::Bucket& NoteLayer::BucketFor(int order, const TextureRef& tex) {
  // The last few buckets are the likely ones: notes come in runs of one kind.
  for (size_t i = used_; i-- > 0;)
    if (buckets_[i].order == order && buckets_[i].texture == tex) return buckets_[i];
  // Only the first `used_` buckets are live. Growing the vector can move them all, so a returned
  // reference holds only until the next BucketFor call.
  if (used_ == buckets_.size()) buckets_.emplace_back();
  Bucket& b = buckets_[used_++];
  b.order = order;
  b.texture = tex;
  return b;
}

void NoteLayer::AddQuad(int order, const SpriteRef& sprite, glm::vec3 c, const glm::quat& rot, glm::vec2 size,
                        Color col) {
  if (size.x == 0 || size.y == 0 || col.a <= 0) return;
  static const TextureRef kNone;
  Bucket& b = BucketFor(order, sprite ? sprite->texture : kNone);
  const glm::vec4 uv = sprite ? sprite->uv : glm::vec4(0, 0, 1, 1);
  // Half-axes turned by the rotation; adding and subtracting them from the centre gives the
  // corners, from top left clockwise.
  const glm::vec3 ax = rot * glm::vec3(size.x * 0.5f, 0, 0);
  const glm::vec3 ay = rot * glm::vec3(0, size.y * 0.5f, 0);
  const int base = static_cast<int>(b.v.size());
  b.v.push_back({c - ax + ay, col, {uv.x, uv.y}});
  b.v.push_back({c + ax + ay, col, {uv.z, uv.y}});
  b.v.push_back({c + ax - ay, col, {uv.z, uv.w}});
  b.v.push_back({c - ax - ay, col, {uv.x, uv.w}});
  b.idx.insert(b.idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  ++quads_;
}

void NoteLayer::AddMesh(int order, const SpriteRef& sprite, const LocalVertex* v, int nv, const int* idx, int ni) {
  static const TextureRef kNone;
  Bucket& b = BucketFor(order, sprite ? sprite->texture : kNone);
  const glm::vec4 uv = sprite ? sprite->uv : glm::vec4(0, 0, 1, 1);
  const int base = static_cast<int>(b.v.size());
  for (int i = 0; i < nv; ++i) {
    LocalVertex x = v[i];
    // The mesh's uv runs 0 to 1 within its picture and is mapped into the picture's part of the
    // texture: 0.5 in a part from 0.2 to 0.6 becomes 0.4.
    x.uv = {uv.x + (uv.z - uv.x) * x.uv.x, uv.y + (uv.w - uv.y) * x.uv.y};
    b.v.push_back(x);
  }
  for (int i = 0; i < ni; ++i) b.idx.push_back(base + idx[i]);
}

void NoteLayer::Emit(DrawContext& ctx, const glm::mat4& world) {
  if (used_ == 0) return;
  std::vector<size_t> order(used_);
  std::iota(order.begin(), order.end(), size_t{0});
  // By sorting order; within one order, in the order the pictures first appeared.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return buckets_[a].order < buckets_[b].order; });
  const glm::mat4 mvp = ctx.view_proj * world;
  for (size_t i : order) {
    Bucket& b = buckets_[i];
    if (b.idx.empty()) continue;
    if (ctx.alpha < 1) {
      // The fade is written into the stored vertices themselves, which the next Clear throws away.
      for (auto& v : b.v) v.color.a *= ctx.alpha;
    }
    EmitTriangles(ctx, mvp, b.texture, b.v.data(), static_cast<int>(b.v.size()), b.idx.data(),
                  static_cast<int>(b.idx.size()));
  }
}

}  // namespace lx
