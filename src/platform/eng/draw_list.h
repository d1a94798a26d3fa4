#pragma once
// What a frame draws: triangles in screen pixels (y down, as the renderer wants them),
// grouped into batches that share a texture and a clip rectangle.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/eng/types.h"

namespace lx {

// Same layout as SDL_Vertex, so the SDL backend hands it over without copying.
struct Vertex {
  float x, y;
  uint8_t r, g, b, a;
  float u, v;
};

inline bool operator==(const Vertex& a, const Vertex& b) {
  return a.x == b.x && a.y == b.y && a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a && a.u == b.u && a.v == b.v;
}

struct ClipRect {
  int x = 0, y = 0, w = 0, h = 0;  // pixels, y down
  bool operator==(const ClipRect&) const = default;
};

struct DrawBatch {
  Texture* texture = nullptr;  // null: plain coloured triangles
  std::optional<ClipRect> clip;
  int first_vertex = 0;
  int vertex_count = 0;
  int first_index = 0;
  int index_count = 0;  // indices are relative to first_vertex
  bool operator==(const DrawBatch&) const = default;
};

class DrawList {
 public:
  void Clear() {
    vertices_.clear();
    indices_.clear();
    batches_.clear();
    refs_.clear();
  }
  // Appends triangles; merges into the last batch when texture and clip agree.
  void Add(const TextureRef& tex, const Vertex* v, int nv, const int* idx, int ni,
           const std::optional<ClipRect>& clip = std::nullopt);
  void AddQuad(const TextureRef& tex, const Vertex q[4], const std::optional<ClipRect>& clip = std::nullopt) {
    static const int kIdx[6] = {0, 1, 2, 0, 2, 3};
    Add(tex, q, 4, kIdx, 6, clip);
  }
  const std::vector<Vertex>& Vertices() const { return vertices_; }
  const std::vector<int>& Indices() const { return indices_; }
  const std::vector<DrawBatch>& Batches() const { return batches_; }
  size_t TriangleCount() const { return indices_.size() / 3; }
  // The same triangles, textures and clips: a screen showing it again would not change.
  bool SameAs(const DrawList& o) const;

 private:
  std::vector<Vertex> vertices_;
  std::vector<int> indices_;
  std::vector<DrawBatch> batches_;
  std::vector<TextureRef> refs_;  // keeps textures alive until the frame is drawn
};

inline uint8_t ToByte(float c) {
  c = c < 0 ? 0 : (c > 1 ? 1 : c);
  return static_cast<uint8_t>(c * 255.f + 0.5f);
}

}  // namespace lx
