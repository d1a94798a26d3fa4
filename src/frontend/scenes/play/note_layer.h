#pragma once
// One node that draws every moving thing of the play field (bar lines, slide bodies,
// notes, ticks, hold effects) from lists the scene refills each frame. Thousands of notes
// would be thousands of nodes; this keeps them as plain quads, grouped by sorting order
// and picture so a frame is a handful of draw batches.
#include <vector>

#include "platform/eng/node.h"

namespace lx {

class NoteLayer : public Node {
 public:
  explicit NoteLayer(std::string name = "NoteLayer") : Node(std::move(name)) {}

  void Clear();
  // A picture centred at `centre` (engine world), `size` wide and high in its own plane.
  void AddQuad(int order, const SpriteRef& sprite, glm::vec3 centre, const glm::quat& rot, glm::vec2 size, Color c);
  // Free triangles (engine world).
  void AddMesh(int order, const SpriteRef& sprite, const LocalVertex* v, int nv, const int* idx, int ni);

  size_t QuadCount() const { return quads_; }
  void Emit(DrawContext& ctx, const glm::mat4& world) override;
  bool Draws() const override { return true; }

 private:
  struct Bucket {
    int order = 0;
    TextureRef texture;
    std::vector<LocalVertex> v;
    std::vector<int> idx;
  };
  Bucket& BucketFor(int order, const TextureRef& tex);
  std::vector<Bucket> buckets_;
  size_t used_ = 0;
  size_t quads_ = 0;
};

}  // namespace lx
