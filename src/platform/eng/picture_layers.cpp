#include <algorithm>
#include <cmath>

#include "platform/eng/renderer.h"

namespace lx {

namespace {

// Texel (x, y) of `b` with linear filtering at a pixel centre of a `w` x `h` picture, as a
// GPU samples a texture stretched over the same rectangle (edges clamped).
void Sample(const Bitmap& b, int x, int y, int w, int h, float out[4]) {
  if (b.width == w && b.height == h) {
    const uint8_t* p = b.Pixel(x, y);
    for (int c = 0; c < 4; ++c) out[c] = p[c];
    return;
  }
  const float u = (float(x) + 0.5f) * float(b.width) / float(w) - 0.5f;
  const float v = (float(y) + 0.5f) * float(b.height) / float(h) - 0.5f;
  const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
  const float fx = u - float(x0), fy = v - float(y0);
  auto at = [&](int px, int py, int c) {
    return float(b.Pixel(std::clamp(px, 0, b.width - 1), std::clamp(py, 0, b.height - 1))[c]);
  };
  for (int c = 0; c < 4; ++c) {
    const float top = at(x0, y0, c) + (at(x0 + 1, y0, c) - at(x0, y0, c)) * fx;
    const float bottom = at(x0, y0 + 1, c) + (at(x0 + 1, y0 + 1, c) - at(x0, y0 + 1, c)) * fx;
    out[c] = top + (bottom - top) * fy;
  }
}

}  // namespace

Bitmap LayOver(Bitmap base, const Bitmap& top) {
  if (base.Empty() || top.Empty()) return base;
  float t[4];
  for (int y = 0; y < base.height; ++y)
    for (int x = 0; x < base.width; ++x) {
      Sample(top, x, y, base.width, base.height, t);
      uint8_t* b = base.Pixel(x, y);
      const float ta = t[3] / 255.f, ba = b[3] / 255.f;
      const float a = ta + ba * (1 - ta);
      for (int c = 0; c < 3; ++c) {
        const float v = a > 0 ? (t[c] * ta + float(b[c]) * ba * (1 - ta)) / a : 0.f;
        b[c] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      }
      b[3] = static_cast<uint8_t>(std::clamp(std::lround(a * 255.f), 0L, 255L));
    }
  return base;
}

}  // namespace lx
