/*
 * Draws antialiased vector shapes into a float RGBA pixel buffer and saves it as PNG. Shapes are
 * closures giving the signed distance to an edge, negative inside, and can be nested to combine
 * them; paints are closures giving a colour at a point. Fill turns distance into coverage per
 * pixel and passes colour and coverage to Blend, which composites over what is there, so the order
 * of calls decides what lies on top. Colours are kept with straight alpha, which is why blending
 * and scaling divide by the alpha again.
 */
#include "artgen/canvas.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace lx::art {

namespace {
// hypotf guards against overflow we never meet, at several times the cost.
inline float Len(float x, float y) { return std::sqrt(x * x + y * y); }
}  // namespace

Color Hex(uint32_t rgb, float a) {
  return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, a};
}
Color Mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
Color WithAlpha(Color c, float a) { return {c.r, c.g, c.b, a}; }

// Shrinks the box by r, measures to that smaller box and takes r off again, which rounds the
// corners; r must not exceed hw or hh. With hw 10 and r 2, a point 13 right of the centre gives 13
// - 8 - 2 = 3.
Sdf RoundRect(float cx, float cy, float hw, float hh, float r) {
  return [=](float x, float y) {
    float qx = std::fabs(x - cx) - (hw - r), qy = std::fabs(y - cy) - (hh - r);
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
  };
}
Sdf Circle(float cx, float cy, float r) {
  return [=](float x, float y) { return Len(x - cx, y - cy) - r; };
}
Sdf Ring(float cx, float cy, float r, float t) {
  return [=](float x, float y) { return std::fabs(Len(x - cx, y - cy) - r) - t; };
}
Sdf Ellipse(float cx, float cy, float rx, float ry) {
  // Not exact, but close enough near the edge for one pixel of smoothing.
  return [=](float x, float y) {
    float dx = (x - cx) / rx, dy = (y - cy) / ry;
    float k = std::sqrt(dx * dx + dy * dy);
    float g = std::sqrt(dx * dx / (rx * rx) + dy * dy / (ry * ry));
    // k - 1 divided by its slope g / k approximates the distance. With rx 10, a point 12 right of
    // the centre has k 1.2 and g 0.12, giving 2. At the centre g is 0, so the shorter radius
    // stands in.
    return g > 1e-6f ? (k - 1.0f) * k / g : -std::min(rx, ry);
  };
}
Sdf Segment(Pt a, Pt b, float t) {
  return [=](float x, float y) {
    float px = x - a.x, py = y - a.y, bx = b.x - a.x, by = b.y - a.y;
    float len2 = bx * bx + by * by;
    float h = len2 > 0 ? std::clamp((px * bx + py * by) / len2, 0.0f, 1.0f) : 0.0f;
    return Len(px - bx * h, py - by * h) - t;
  };
}
Sdf Polygon(std::vector<Pt> v) {
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (Pt p : v) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  return [v = std::move(v), x0, y0, x1, y1](float x, float y) {
    // Far outside the bounding box the box distance (a lower bound) is all a fill needs;
    // the margin is wider than any outline we draw, so outlines stay exact.
    float bx = std::max({x0 - x, x - x1, 0.0f}), by = std::max({y0 - y, y - y1, 0.0f});
    if (bx > 16 || by > 16) return Len(bx, by);
    float d = 1e30f;
    bool inside = false;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
      Pt a = v[j], b = v[i];
      float ex = b.x - a.x, ey = b.y - a.y, wx = x - a.x, wy = y - a.y;
      float len2 = ex * ex + ey * ey;
      float h = len2 > 0 ? std::clamp((wx * ex + wy * ey) / len2, 0.0f, 1.0f) : 0.0f;
      d = std::min(d, Len(wx - ex * h, wy - ey * h));
      // Even-odd test: each edge crossed to the right of the point flips inside. The uneven
      // comparison counts a shared corner once and skips level edges, so b.y - a.y is never 0 in
      // the division.
      if (((a.y > y) != (b.y > y)) && (x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)) inside = !inside;
    }
    return inside ? -d : d;
  };
}
Sdf Outline(Sdf s, float t) {
  return [=](float x, float y) { return std::fabs(s(x, y)) - t; };
}
Sdf Intersect(Sdf a, Sdf b) {
  return [=](float x, float y) { return std::max(a(x, y), b(x, y)); };
}
Sdf Subtract(Sdf a, Sdf b) {
  return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

Paint Flat(Color c) {
  return [=](float, float) { return c; };
}
Paint Linear(Pt a, Pt b, Color ca, Color cb) {
  return [=](float x, float y) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float t = ((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy);
    return Mix(ca, cb, std::clamp(t, 0.0f, 1.0f));
  };
}
Paint Radial(Pt c, float r, Color inner, Color outer) {
  return [=](float x, float y) { return Mix(inner, outer, std::clamp(Len(x - c.x, y - c.y) / r, 0.0f, 1.0f)); };
}

Canvas::Canvas(int w, int h, Color fill) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, fill) {}

void Canvas::Blend(int x, int y, Color c, float cov) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  float a = std::clamp(c.a * cov, 0.0f, 1.0f);
  if (a <= 0) return;
  Color& d = px_[static_cast<size_t>(y) * w_ + x];
  // Source-over for straight alpha. Half coverage of an opaque colour on a pixel with alpha 0.5
  // gives alpha 0.75, and the new colour weighs 0.5 / 0.75, two thirds.
  float out_a = a + d.a * (1 - a);
  if (out_a <= 1e-6f) return;
  d.r = (c.r * a + d.r * d.a * (1 - a)) / out_a;
  d.g = (c.g * a + d.g * d.a * (1 - a)) / out_a;
  d.b = (c.b * a + d.b * d.a * (1 - a)) / out_a;
  d.a = out_a;
}

void Canvas::FillBox(const Sdf& s, const Paint& p, int x0, int y0, int x1, int y1, float soft) {
  x0 = std::max(0, x0), y0 = std::max(0, y0), x1 = std::min(w_, x1), y1 = std::min(h_, y1);
  // Tiles far from the edge are decided by one distance at their centre: the shapes'
  // distances never exceed the true distance, so a skipped tile is truly outside.
  constexpr int kTile = 8;
  // Half the diagonal of a tile, about 5.66, plus a pixel and the soft edge: beyond this no pixel
  // of the tile can touch the edge band.
  const float reach = kTile * 0.7072f + 1.0f + soft;
  for (int ty = y0; ty < y1; ty += kTile)
    for (int tx = x0; tx < x1; tx += kTile) {
      int ex = std::min(tx + kTile, x1), ey = std::min(ty + kTile, y1);
      float dc = s((tx + ex) * 0.5f, (ty + ey) * 0.5f);
      if (dc > reach) continue;
      bool solid = dc < -reach;
      for (int y = ty; y < ey; ++y)
        for (int x = tx; x < ex; ++x) {
          float fx = x + 0.5f, fy = y + 0.5f;
          // Coverage is one half on the edge itself and runs from 1 to 0 over a band soft wide, so
          // soft must be above 0.
          float cov = solid ? 1.0f : std::clamp(0.5f - s(fx, fy) / soft, 0.0f, 1.0f);
          if (cov > 0) Blend(x, y, p(fx, fy), cov);
        }
    }
}

void Canvas::Fill(const Sdf& s, const Paint& p, float soft) { FillBox(s, p, 0, 0, w_, h_, soft); }

void Canvas::Rect(int x0, int y0, int x1, int y1, Color c) {
  for (int y = std::max(0, y0); y < std::min(h_, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(w_, x1); ++x) Blend(x, y, c, 1.0f);
}

void Canvas::Glow(float cx, float cy, float r, Color c) {
  int x0 = static_cast<int>(cx - r), x1 = static_cast<int>(cx + r) + 1;
  int y0 = static_cast<int>(cy - r), y1 = static_cast<int>(cy + r) + 1;
  for (int y = std::max(0, y0); y < std::min(h_, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(w_, x1); ++x) {
      float d = Len(x + 0.5f - cx, y + 0.5f - cy) / r;
      if (d >= 1) continue;
      float f = (1 - d) * (1 - d);
      Blend(x, y, c, f);
    }
}

Canvas Canvas::Scaled(int w, int h, bool blocky) const {
  Canvas out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (blocky) {
        out.px_[static_cast<size_t>(y) * w + x] = At(x * w_ / w, y * h_ / h);
        continue;
      }
      // Enlarging can give an empty source range, so at least one pixel is taken. Shrinking 10
      // columns to 4, column 1 averages source columns 2 to 4.
      int sx0 = x * w_ / w, sx1 = std::max(sx0 + 1, (x + 1) * w_ / w);
      int sy0 = y * h_ / h, sy1 = std::max(sy0 + 1, (y + 1) * h_ / h);
      float r = 0, g = 0, b = 0, a = 0;
      int n = 0;
      for (int yy = sy0; yy < sy1; ++yy)
        for (int xx = sx0; xx < sx1; ++xx) {
          Color c = At(xx, yy);
          r += c.r * c.a, g += c.g * c.a, b += c.b * c.a, a += c.a;
          ++n;
        }
      Color c{0, 0, 0, a / n};
      if (a > 0) c.r = r / a, c.g = g / a, c.b = b / a;
      out.px_[static_cast<size_t>(y) * w + x] = c;
    }
  return out;
}

void Canvas::Draw(const Canvas& src, int x, int y) {
  for (int j = 0; j < src.h_; ++j)
    for (int i = 0; i < src.w_; ++i) Blend(x + i, y + j, src.At(i, j), 1.0f);
}

bool Canvas::SavePng(const std::string& path) const {
  std::error_code ec;
  // An error here is not reported by itself; a folder that could not be made shows up as a failed
  // save below.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w_, h_, 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) return false;
  auto* row0 = static_cast<uint8_t*>(s->pixels);
  for (int y = 0; y < h_; ++y) {
    uint8_t* row = row0 + static_cast<size_t>(y) * s->pitch;
    for (int x = 0; x < w_; ++x) {
      Color c = At(x, y);
      auto q = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
      row[4 * x + 0] = q(c.r);
      row[4 * x + 1] = q(c.g);
      row[4 * x + 2] = q(c.b);
      row[4 * x + 3] = q(c.a);
    }
  }
  bool ok = IMG_SavePNG(s, path.c_str()) == 0;
  SDL_FreeSurface(s);
  return ok;
}

// Xorshift: the state is also the result, so equal seeds repeat the same sequence. A state of 0
// would stay 0, so it must start as something else.
uint32_t Dice::Next() {
  s_ ^= s_ << 13;
  s_ ^= s_ >> 17;
  s_ ^= s_ << 5;
  return s_;
}
// Keeps the top 24 bits, which a float holds exactly, so the largest result is 16777215 / 16777216
// and 1 is never returned.
float Dice::Unit() { return (Next() >> 8) * (1.0f / 16777216.0f); }

}  // namespace lx::art
