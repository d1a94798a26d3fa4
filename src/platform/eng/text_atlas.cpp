#include "platform/eng/text_atlas.h"

#include <algorithm>
#include <cstring>

#include "platform/eng/renderer.h"

namespace lx {

void TextAtlas::Reset(Page& p) {
  p.shelves.clear();
  p.bottom = 0;
  p.live_area = 0;
  p.live = 0;
  ++p.generation;  // every slot handed out from this page is now stale
}

bool TextAtlas::Place(Page& p, int w, int h, int* x, int* y) {
  // The first shelf that fits without wasting more than half its height.
  for (auto& s : p.shelves) {
    if (h <= s.height && h * 2 >= s.height && s.x + w <= kPageSize) {
      *x = s.x;
      *y = s.y;
      s.x += w;
      return true;
    }
  }
  if (p.bottom + h > kPageSize || w > kPageSize) return false;
  p.shelves.push_back({p.bottom, h, w});
  *x = 0;
  *y = p.bottom;
  p.bottom += h;
  return true;
}

std::optional<TextAtlas::Slot> TextAtlas::Insert(const Bitmap& img) {
  if (img.Empty() || img.width > kMaxSlot || img.height > kMaxSlot) return std::nullopt;
  const int w = img.width + 2, h = img.height + 2;
  int page = -1, x = 0, y = 0;
  for (size_t i = 0; i < pages_.size() && page < 0; ++i)
    if (Place(pages_[i], w, h, &x, &y)) page = int(i);
  if (page < 0 && !pages_.empty()) {
    // Texts that change every frame (a score) leave holes shelves never reuse: a page that
    // holds little still in use is started over before another page is taken.
    auto it = std::min_element(pages_.begin(), pages_.end(),
                               [](const Page& a, const Page& b) { return a.live_area < b.live_area; });
    if (it->live_area < int64_t(kPageSize) * kPageSize / 4) {
      Reset(*it);
      if (Place(*it, w, h, &x, &y)) page = int(it - pages_.begin());
    }
  }
  if (page < 0 && int(pages_.size()) < kMaxPages) {
    Page p;
    p.texture = r_.CreateBlankTexture(kPageSize, kPageSize);
    if (p.texture) r_.UseNearestFiltering(*p.texture);
    if (!p.texture) return std::nullopt;
    pages_.push_back(std::move(p));
    if (Place(pages_.back(), w, h, &x, &y)) page = int(pages_.size()) - 1;
  }
  if (page < 0 && !pages_.empty()) {
    // Give up the page with the least text still in use.
    auto it = std::min_element(pages_.begin(), pages_.end(),
                               [](const Page& a, const Page& b) { return a.live_area < b.live_area; });
    Reset(*it);
    page = int(it - pages_.begin());
    if (!Place(*it, w, h, &x, &y)) return std::nullopt;
  }
  if (page < 0) return std::nullopt;
  // Upload with a transparent border so filtering never reads a neighbour.
  Bitmap padded;
  padded.width = w;
  padded.height = h;
  padded.rgba.assign(size_t(w) * h * 4, 0);
  for (int row = 0; row < img.height; ++row)
    std::memcpy(padded.Pixel(1, row + 1), img.Pixel(0, row), size_t(img.width) * 4);
  Page& p = pages_[page];
  if (!r_.UpdateTexture(*p.texture, x, y, padded)) return std::nullopt;
  p.live_area += int64_t(w) * h;
  ++p.live;
  return Slot{page, p.generation, x + 1, y + 1, img.width, img.height};
}

void TextAtlas::Free(const Slot& s) {
  if (!Valid(s)) return;
  Page& p = pages_[s.page];
  p.live_area -= int64_t(s.w + 2) * (s.h + 2);
  if (--p.live <= 0) Reset(p);  // empty: start the page over
}

bool TextAtlas::Valid(const Slot& s) const {
  return s.page >= 0 && s.page < int(pages_.size()) && pages_[s.page].generation == s.generation;
}

glm::vec4 TextAtlas::Uv(const Slot& s) const {
  const float k = 1.f / kPageSize;
  return {s.x * k, s.y * k, (s.x + s.w) * k, (s.y + s.h) * k};
}

}  // namespace lx
