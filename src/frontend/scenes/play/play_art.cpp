/*
 * Paints small pictures from formulas, turns them into sprites and remembers them, and looks up
 * skin pictures by path. Get calls Draw for the first request of a kind; Draw picks a formula and
 * Paint runs it for each pixel. Optional and Picture share one cache by path, which also remembers
 * failed lookups. Picture puts the placeholder into that cache, so a later Optional for the same
 * path returns the placeholder too. Layered and Exists go straight to the resources and leave both
 * caches alone.
 */
#include "frontend/scenes/play/play_art.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/eng/renderer.h"
#include "platform/eng/resources.h"
#include "platform/log.h"

namespace lx {

namespace {

// Samples `f` at pixel centres: for a width of 4, u is 0.125, 0.375, 0.625 and 0.875. The result
// is clamped before it becomes bytes, so a formula may overshoot 0..1.
Bitmap Paint(int w, int h, const std::function<glm::vec4(float, float)>& f) {
  Bitmap b;
  b.width = w;
  b.height = h;
  // The cast comes first so the whole product is computed in size_t rather than int.
  b.rgba.resize(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // u, v in 0..1, v = 0 at the top row.
      const glm::vec4 c = glm::clamp(f((x + 0.5f) / w, (y + 0.5f) / h), glm::vec4(0), glm::vec4(1));
      uint8_t* p = b.Pixel(x, y);
      p[0] = ToByte(c.r);
      p[1] = ToByte(c.g);
      p[2] = ToByte(c.b);
      p[3] = ToByte(c.a);
    }
  return b;
}

// Eases from 0 at e0 to 1 at e1 with flat ends; a quarter of the way gives 0.156, halfway 0.5. The
// two edges must differ, since their difference is the divisor.
float Smooth(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.f, 1.f);
  return t * t * (3 - 2 * t);
}

Bitmap Draw(PlayArt kind) {
  switch (kind) {
    case PlayArt::White:
      return Paint(4, 4, [](float, float) { return glm::vec4(1); });
    case PlayArt::Glow:
      return Paint(128, 128, [](float u, float v) {
        // d is 0 at the centre, 1 at the middle of each side and about 1.41 in the corners. The
        // max below matters there: a negative base with a fractional power would give NaN.
        const float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
        const float a = std::pow(std::max(0.f, 1 - d), 2.2f);
        return glm::vec4(1, 1, 1, a);
      });
    case PlayArt::Beam:
      // Bright at the hit line (bottom), fading up the lane; soft sides.
      return Paint(64, 256, [](float u, float v) {
        // Fully opaque across the middle 70% of the width, then fading to nothing at both sides.
        const float side = 1 - Smooth(0.35f, 0.5f, std::abs(u - 0.5f));
        // v grows downwards, so the bottom is near 1, the middle row about 0.33 and the top near
        // 0.
        const float along = std::pow(v, 1.6f);
        return glm::vec4(1, 1, 1, side * along);
      });
    case PlayArt::Burst:
      return Paint(128, 128, [](float u, float v) {
        const float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
        const float core = std::pow(std::max(0.f, 1 - d), 3.f);
        // A bell curve around d = 0.78; 0.08 to either side of it the ring has dropped to about
        // 0.37.
        const float ring = std::exp(-std::pow((d - 0.78f) / 0.08f, 2.f));
        return glm::vec4(1, 1, 1, std::min(1.f, core * 0.9f + ring));
      });
    case PlayArt::Ring:
      return Paint(128, 128, [](float u, float v) {
        const float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
        // The ring peaks at d = 0.85 and is down to about 0.002 at d = 1, so it is not visibly cut
        // by the picture's border.
        return glm::vec4(1, 1, 1, std::exp(-std::pow((d - 0.85f) / 0.06f, 2.f)));
      });
    case PlayArt::BarLine:
      return Paint(8, 32, [](float, float v) {
        const float a = std::exp(-std::pow((v - 0.5f) / 0.12f, 2.f));
        return glm::vec4(1, 1, 1, a);
      });
    case PlayArt::SlideBody:
      // Across the body: a bright rim, a lighter core, translucent in between.
      return Paint(64, 8, [](float u, float) {
        const float x = std::abs(u - 0.5f) * 2;
        const float rim = Smooth(0.78f, 0.92f, x) * (1 - Smooth(0.96f, 1.0f, x));
        // x is 0 in the middle and 1 at the sides. Alpha is 0.9 at x = 0 and 0.725 at x = 0.5; on
        // the rim the sum passes 1 (about 1.17 at x = 0.94), hence the min below.
        const float a = 0.55f + 0.35f * (1 - x) + 0.6f * rim;
        const float l = 0.75f + 0.25f * rim;
        return glm::vec4(l, l, l, std::min(1.f, a) * (1 - Smooth(0.97f, 1.0f, x)));
      });
    case PlayArt::GuideHand:
      // A fingertip: a filled circle with a bright ring.
      return Paint(128, 128, [](float u, float v) {
        const float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
        const float fill = (1 - Smooth(0.62f, 0.68f, d)) * 0.55f;
        const float ring = std::exp(-std::pow((d - 0.78f) / 0.07f, 2.f));
        return glm::vec4(1, 1, 1, std::min(1.f, fill + ring));
      });
    case PlayArt::Placeholder:
      // Unmissable on purpose: magenta and black checks with a frame.
      return Paint(32, 32, [](float u, float v) {
        // On 32 pixels this makes a frame 3 pixels wide on each side.
        const bool frame = u < 0.08f || u > 0.92f || v < 0.08f || v > 0.92f;
        const bool check = (int(u * 4) + int(v * 4)) % 2 == 0;
        if (frame) return glm::vec4(1, 1, 1, 1);
        return check ? glm::vec4(1, 0, 1, 1) : glm::vec4(0.1f, 0, 0.1f, 1);
      });
    case PlayArt::Flash:
      return Paint(64, 64, [](float u, float v) {
        // Stretching v by 1.2 flattens the circle into an ellipse that ends about 0.42 above and
        // below the centre, against 0.5 to the sides.
        const float d = std::hypot(u - 0.5f, (v - 0.5f) * 1.2f) * 2;
        return glm::vec4(1, 1, 1, std::max(0.f, 1 - d * d));
      });
    case PlayArt::Panel:
      return Paint(64, 64, [](float u, float v) {
        const float r = 0.2f;
        // Clamps to an inner rectangle inset by r. The distance to it is 0 inside and grows only
        // outwards, which rounds the corners with a radius of 12.8 pixels.
        const float cx = std::clamp(u, r, 1 - r), cy = std::clamp(v, r, 1 - r);
        const float d = std::hypot(u - cx, v - cy) / r;
        return glm::vec4(1, 1, 1, 1 - Smooth(0.9f, 1.0f, d));
      });
  }
  return {};
}

}  // namespace

PlayArtBook::PlayArtBook(Renderer* renderer, Resources& resources) : renderer_(renderer), res_(resources) {}

SpriteRef PlayArtBook::Get(PlayArt kind) {
  auto it = made_.find(kind);
  if (it != made_.end()) return it->second;
  // Without a renderer the sprite is null, and that null is remembered as well.
  SpriteRef s = renderer_ ? MakeSprite(renderer_->CreateTexture(Draw(kind)), "play/art") : nullptr;
  made_[kind] = s;
  return s;
}

SpriteRef PlayArtBook::Optional(const std::string& path) {
  auto it = pictures_.find(path);
  if (it != pictures_.end()) return it->second;
  SpriteRef s = res_.SpriteExists(path) ? res_.Sprite(path) : nullptr;
  // A null is stored too, so a missing path is looked up once and a picture that turns up later
  // goes unnoticed.
  pictures_[path] = s;
  return s;
}

SpriteRef PlayArtBook::Layered(const std::vector<std::string>& paths) { return res_.Layered(paths); }
bool PlayArtBook::Exists(const std::string& path) const { return res_.SpriteExists(path); }

SpriteRef PlayArtBook::Picture(const std::string& path) {
  if (SpriteRef s = Optional(path)) return s;
  ++missing_;
  LogFailed("Lx_PlayOp", "LoadPicture", "missing picture " + path);
  SpriteRef p = Get(PlayArt::Placeholder);
  // Overwrites the null that Optional has just stored, so the next request finds the placeholder
  // and is neither counted nor logged again.
  pictures_[path] = p;
  return p;
}

}  // namespace lx
