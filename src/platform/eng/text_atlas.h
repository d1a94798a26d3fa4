#pragma once
// Label pictures packed into a few large textures, so a screen full of texts is drawn with a
// handful of draw calls instead of one per label (texture switches are what cost most on
// CPU rasterisers). Shelf packing; a full page that holds little still in use, or the
// emptiest page of a full atlas, is started over: its labels are made again the next time
// they are drawn.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/eng/types.h"

namespace lx {

class Renderer;

class TextAtlas {
 public:
  // 4 MB pages: a play's few labels fill a fraction of one (a 2048 page held 16 MB of
  // texture for them).
  static constexpr int kPageSize = 1024;
  static constexpr int kMaxPages = 16;
  static constexpr int kMaxSlot = kPageSize - 2;  // bigger pictures get a texture of their own

  explicit TextAtlas(Renderer& r) : r_(r) {}

  struct Slot {
    int page = -1;
    uint32_t generation = 0;
    int x = 0, y = 0, w = 0, h = 0;  // the picture inside its 1-pixel padding
  };
  std::optional<Slot> Insert(const Bitmap& img);
  void Free(const Slot& s);
  bool Valid(const Slot& s) const;
  const TextureRef& PageTexture(int page) const { return pages_[page].texture; }
  glm::vec4 Uv(const Slot& s) const;
  int PageCount() const { return static_cast<int>(pages_.size()); }

 private:
  struct Shelf {
    int y, height, x;
  };
  struct Page {
    TextureRef texture;
    std::vector<Shelf> shelves;
    int bottom = 0;
    int64_t live_area = 0;
    int live = 0;
    uint32_t generation = 1;
  };
  bool Place(Page& p, int w, int h, int* x, int* y);
  void Reset(Page& p);
  Renderer& r_;
  std::vector<Page> pages_;
};

}  // namespace lx
