/*
 * Collects a frame's triangles into shared vertex and index arrays, cut into batches. New
 * triangles can join only the last batch, so drawing order is kept.
 */
#include "platform/eng/draw_list.h"

namespace lx {

void DrawList::Add(const TextureRef& tex, const Vertex* v, int nv, const int* idx, int ni,
                   const std::optional<ClipRect>& clip) {
  if (nv <= 0 || ni <= 0) return;
  Texture* t = tex.get();
  // Keep batches small enough for 32-bit index math and a renderer's vertex buffer.
  if (batches_.empty() || batches_.back().texture != t || batches_.back().clip != clip ||
      batches_.back().vertex_count + nv > 65536) {
    DrawBatch b;
    b.texture = t;
    b.clip = clip;
    b.first_vertex = static_cast<int>(vertices_.size());
    b.first_index = static_cast<int>(indices_.size());
    batches_.push_back(b);
    // Batches hold raw pointers, so this reference keeps the texture alive until Clear. Only the
    // last one is compared; a texture may be listed twice.
    if (tex && (refs_.empty() || refs_.back().get() != t)) refs_.push_back(tex);
  }
  DrawBatch& b = batches_.back();
  // Incoming indices count from 0 and are shifted by the batch's vertices: a second quad's
  // {0,1,2,0,2,3} is stored as {4,5,6,4,6,7}.
  const int base = b.vertex_count;
  vertices_.insert(vertices_.end(), v, v + nv);
  for (int i = 0; i < ni; ++i) indices_.push_back(idx[i] + base);
  b.vertex_count += nv;
  b.index_count += ni;
}

bool DrawList::SameAs(const DrawList& o) const {
  return batches_ == o.batches_ && indices_ == o.indices_ && vertices_ == o.vertices_;
}

}  // namespace lx
