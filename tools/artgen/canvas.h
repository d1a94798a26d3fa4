// A small anti-aliased drawing surface for the picture generator: shapes are signed
// distance functions, filled with a flat colour or a gradient, blended over.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lx::art {

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
};
Color Hex(uint32_t rgb, float a = 1.0f);
Color Mix(Color a, Color b, float t);
Color WithAlpha(Color c, float a);

struct Pt { float x, y; };

// Signed distance in pixels: negative inside.
using Sdf = std::function<float(float x, float y)>;
// Colour at a pixel (for gradients); a flat colour is a constant paint.
using Paint = std::function<Color(float x, float y)>;

Sdf RoundRect(float cx, float cy, float hw, float hh, float r);
Sdf Circle(float cx, float cy, float r);
Sdf Ring(float cx, float cy, float r, float half_thick);
Sdf Segment(Pt a, Pt b, float half_thick);
Sdf Polygon(std::vector<Pt> pts);
Sdf Ellipse(float cx, float cy, float rx, float ry);
Sdf Outline(Sdf s, float half_thick);  // a band around the edge of a shape
Sdf Intersect(Sdf a, Sdf b);
Sdf Subtract(Sdf a, Sdf b);

Paint Flat(Color c);
Paint Linear(Pt a, Pt b, Color ca, Color cb);
Paint Radial(Pt c, float r, Color inner, Color outer);

class Canvas {
 public:
  Canvas(int w, int h, Color fill = {0, 0, 0, 0});
  int w() const { return w_; }
  int h() const { return h_; }

  // Fills the shape inside the box [x0, x1) x [y0, y1) (whole canvas when omitted).
  void Fill(const Sdf& s, const Paint& p, float soft = 1.0f);
  void Fill(const Sdf& s, Color c, float soft = 1.0f) { Fill(s, Flat(c), soft); }
  void FillBox(const Sdf& s, const Paint& p, int x0, int y0, int x1, int y1, float soft = 1.0f);
  void Rect(int x0, int y0, int x1, int y1, Color c);  // hard-edged, for pixel art
  void Glow(float cx, float cy, float r, Color c);     // soft radial light

  Color At(int x, int y) const { return px_[static_cast<size_t>(y) * w_ + x]; }
  void Blend(int x, int y, Color c, float coverage);

  // Scaled copy (nearest neighbour when `blocky`, else box filter when shrinking).
  Canvas Scaled(int w, int h, bool blocky) const;
  void Draw(const Canvas& src, int x, int y);

  bool SavePng(const std::string& path) const;

 private:
  int w_, h_;
  std::vector<Color> px_;  // straight alpha
};

// Deterministic pseudo-random numbers for scattering shapes.
class Dice {
 public:
  explicit Dice(uint32_t seed) : s_(seed ? seed : 1) {}
  uint32_t Next();
  float Unit();                        // [0, 1)
  float Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }
 private:
  uint32_t s_;
};

}  // namespace lx::art
