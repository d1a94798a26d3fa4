// Song covers: one abstract picture per song, each with its own palette and motif.
#include "artgen/covers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "artgen/glyphs.h"

namespace lx::art {

namespace {

constexpr float kPi = 3.14159265f;

// The rectangle reaches 2 px past the canvas on each side, so its softened edge falls outside and
// the border pixels are covered in full. The colours passed in are opaque, so whatever the canvas
// held before is hidden; each painter therefore calls this first.
void Background(Canvas& c, Color top, Color bottom) {
  c.Fill(RoundRect(c.w() / 2.0f, c.h() / 2.0f, c.w() / 2.0f + 2, c.h() / 2.0f + 2, 0),
         Linear({0, 0}, {0, static_cast<float>(c.h())}, top, bottom));
}

// Samples the curve at 65 points from x = 0 to w, then closes the shape through the two lower
// corners. freq counts cycles across the width, and bottom is a y coordinate, not a depth. As y
// grows downwards, a positive sine lowers the line.
std::vector<Pt> Wave(float w, float base, float amp, float freq, float phase, float bottom) {
  std::vector<Pt> pts;
  for (int i = 0; i <= 64; ++i) {
    float x = w * i / 64.0f;
    pts.push_back({x, base + amp * std::sin(freq * x / w * 2 * kPi + phase)});
  }
  pts.push_back({w, bottom});
  pts.push_back({0, bottom});
  return pts;
}

// Layout is in fractions of the width, for vertical positions too, so this painter and the others
// expect a square canvas; on a lower one the bottom shapes would be cut off. Sizes given as bare
// numbers are pixels and don't grow with the canvas.
void LumenDrift(Canvas& c) {
  const float s = c.w();
  Background(c, Hex(0x141a4a), Hex(0x3b1c5a));
  // A fixed seed repeats the same picture on every run. All shapes share one sequence: the 90
  // stars take 270 numbers before the first bubble is placed, so changing their count also moves
  // and resizes the bubbles.
  Dice d(128);
  for (int i = 0; i < 90; ++i) c.Glow(d.Range(0, s), d.Range(0, s), d.Range(1.5f, 3.5f), Hex(0xffffff, 0.8f));
  const uint32_t cols[] = {0x5ad1ff, 0xb48cff, 0xff9ed8, 0x7af0c8};
  for (int i = 0; i < 7; ++i) {
    float x = d.Range(0.15f, 0.85f) * s, y = d.Range(0.2f, 0.8f) * s, r = d.Range(0.08f, 0.2f) * s;
    Color col = Hex(cols[i % 4]);
    c.Glow(x, y, r * 2.2f, WithAlpha(col, 0.35f));
    c.Fill(Circle(x, y, r), Radial({x - r * 0.3f, y - r * 0.3f}, r * 1.4f, WithAlpha(Mix(col, Hex(0xffffff), 0.5f), 0.9f),
                                   WithAlpha(col, 0.55f)));
    c.Fill(Ring(x, y, r * 1.35f, 1.2f), WithAlpha(col, 0.5f));
  }
  c.Fill(Segment({0.05f * s, 0.92f * s}, {0.95f * s, 0.08f * s}, 1.0f), Hex(0xffffff, 0.25f));
}

void NeonTide(Canvas& c) {
  const float s = c.w();
  Background(c, Hex(0x1a0736), Hex(0xff6a3d));
  float sx = s / 2, sy = s * 0.5f, r = s * 0.26f;
  auto sun = Circle(sx, sy, r);
  c.Glow(sx, sy, r * 1.8f, Hex(0xff4fa0, 0.5f));
  c.Fill(sun, Linear({0, sy - r}, {0, sy + r}, Hex(0xffe45c), Hex(0xff3d8b)));
  // Dark bars cut the lower half of the sun. Each is wider than the disc, and the intersection
  // trims it to the round edge. They thicken downwards from 4 to 17 px.
  for (int i = 0; i < 6; ++i) {
    float y = sy + r * (0.1f + i * 0.16f);
    c.Fill(Intersect(sun, RoundRect(sx, y, r + 2, 2.0f + i * 1.3f, 0)), Hex(0x2a0a45));
  }
  Color sea = Hex(0x12043a);
  c.Fill(Polygon({{0, s * 0.66f}, {s, s * 0.66f}, {s, s}, {0, s}}), sea);
  for (int i = 0; i < 7; ++i) {
    float y = s * (0.7f + i * 0.045f);
    c.Fill(Polygon(Wave(s, y, 4.0f + i, 3 + i * 0.5f, i * 1.3f, y + 3 + i * 0.6f)), Hex(0x35e8ff, 0.55f - i * 0.05f));
  }
  for (int i = -6; i <= 6; ++i)
    c.Fill(Segment({s / 2 + i * s * 0.03f, s * 0.66f}, {s / 2 + i * s * 0.16f, s}, 0.9f), Hex(0xff5fd8, 0.35f));
}

void PaperComet(Canvas& c) {
  const float s = c.w();
  Background(c, Hex(0xfff4dc), Hex(0xffd9c0));
  Dice d(96);
  for (int i = 0; i < 40; ++i) {
    float x = d.Range(0, s), y = d.Range(0, s);
    c.Fill(Circle(x, y, d.Range(1, 3)), Hex(0xe8a87c, 0.4f));
  }
  // The comet's tail: a fan of paper triangles in warm pastels.
  const uint32_t cols[] = {0xf6b2a0, 0xa8d8ea, 0xffd36e, 0xb8e0a8, 0xd7b8f3};
  for (int i = 0; i < 11; ++i) {
    float t = i / 10.0f;
    float x = s * (0.12f + 0.55f * t), y = s * (0.82f - 0.5f * t);
    float size = s * (0.03f + 0.07f * t);
    float a = t * 2.1f + 0.4f;
    std::vector<Pt> tri = {{x + std::cos(a) * size, y + std::sin(a) * size},
                           {x + std::cos(a + 2.3f) * size, y + std::sin(a + 2.3f) * size},
                           {x + std::cos(a + 4.1f) * size, y + std::sin(a + 4.1f) * size}};
    c.Fill(Polygon(tri), Hex(cols[i % 5], 0.9f));
  }
  float hx = s * 0.72f, hy = s * 0.3f;
  c.Glow(hx, hy, s * 0.2f, Hex(0xffb347, 0.5f));
  std::vector<Pt> star;
  // Ten corners, 36 degrees apart, alternate between the outer and inner radius to make five
  // points. The start at -pi/2 is straight up, as y grows downwards.
  for (int k = 0; k < 10; ++k) {
    float rr = (k % 2 == 0) ? s * 0.11f : s * 0.05f;
    float a = -kPi / 2 + k * kPi / 5;
    star.push_back({hx + std::cos(a) * rr, hy + std::sin(a) * rr});
  }
  c.Fill(Polygon(star), Hex(0xff8a5b));
  c.Fill(Outline(Polygon(star), 1.5f), Hex(0x8a3b2a, 0.6f));
}

void GlassOrbit(Canvas& c) {
  const float s = c.w();
  Background(c, Hex(0x04262e), Hex(0x0a4f5c));
  float cx = s / 2, cy = s / 2;
  for (int i = 0; i < 5; ++i) {
    float rx = s * (0.18f + i * 0.07f), ry = rx * 0.42f;
    c.Fill(Outline(Ellipse(cx, cy, rx, ry), 1.2f), Hex(0x9ff6ff, 0.45f - i * 0.06f));
  }
  c.Glow(cx, cy, s * 0.3f, Hex(0x5ce1e6, 0.35f));
  auto sphere = [&](float x, float y, float r, Color col) {
    c.Fill(Circle(x, y, r), Radial({x - r * 0.4f, y - r * 0.4f}, r * 1.6f, Mix(col, Hex(0xffffff), 0.7f), WithAlpha(col, 0.6f)));
    c.Fill(Ellipse(x - r * 0.35f, y - r * 0.45f, r * 0.35f, r * 0.18f), Hex(0xffffff, 0.7f));
    c.Fill(Ring(x, y, r, 1.0f), Hex(0xffffff, 0.5f));
  };
  sphere(cx, cy, s * 0.12f, Hex(0x7ef9ff));
  const float angles[] = {0.4f, 2.2f, 3.9f, 5.3f};
  for (int i = 0; i < 4; ++i) {
    // Repeats the ring formula one step on: 0.25 s here equals ring i = 1 above, with the same
    // 0.07 s step and 0.42 flattening. Each small sphere therefore sits on a ring, and the
    // innermost ring stays empty. Change both places together.
    float rx = s * (0.25f + i * 0.07f), ry = rx * 0.42f;
    sphere(cx + std::cos(angles[i]) * rx, cy + std::sin(angles[i]) * ry, s * (0.03f + 0.01f * i),
           Hex(i % 2 ? 0xc9a7ff : 0x9dffc8));
  }
}

void VelvetStatic(Canvas& c) {
  const float s = c.w();
  Background(c, Hex(0x3a0614), Hex(0x8c1c34));
  Dice d(120);
  for (int i = 0; i < 26; ++i) {
    float y = d.Range(0, s), h = d.Range(1, 6);
    c.Fill(RoundRect(s / 2, y, s, h / 2, 0), Hex(d.Unit() < 0.5f ? 0xffffff : 0x000000, d.Range(0.05f, 0.18f)));
  }
  float cx = s * 0.55f, cy = s * 0.55f, r = s * 0.33f;
  c.Fill(Circle(cx, cy, r), Hex(0x111015));
  // Grooves run from 0.45 r to 0.94 r, which keeps them between the label at 0.3 r and the rim.
  for (int k = 1; k < 9; ++k) c.Fill(Ring(cx, cy, r * (0.38f + k * 0.07f), 0.6f), Hex(0x3a3540, 0.8f));
  c.Fill(Circle(cx, cy, r * 0.3f), Radial({cx, cy}, r * 0.3f, Hex(0xffd0dc), Hex(0xe0567a)));
  c.Fill(Circle(cx, cy, r * 0.04f), Hex(0x111015));
  c.Fill(Polygon({{cx - r * 0.9f, cy - r * 0.6f}, {cx - r * 0.2f, cy - r * 0.95f}, {cx - r * 0.1f, cy - r * 0.85f},
                  {cx - r * 0.85f, cy - r * 0.45f}}),
         Hex(0xffffff, 0.12f));
  for (int i = 0; i < 4; ++i) {
    float x = d.Range(0.05f, 0.3f) * s;
    c.Fill(RoundRect(x, s * 0.2f + i * 18, d.Range(20, 60), 3, 3), Hex(0xffb3c6, 0.7f));
  }
}

void LongWayHome(Canvas& c) {
  const float s = c.w();
  Background(c, Hex(0x23305e), Hex(0xf7a072));
  Dice d(110);
  for (int i = 0; i < 60; ++i) {
    // Drawn into a variable because it sets both place and brightness: opacity falls from 0.9 at
    // the top to 0.45 at y = 0.45 s, so stars fade towards the horizon.
    float y = d.Range(0, s * 0.45f);
    c.Glow(d.Range(0, s), y, d.Range(1.2f, 2.6f), Hex(0xffffff, 0.9f - y / s));
  }
  c.Glow(s * 0.78f, s * 0.2f, s * 0.12f, Hex(0xfff2c8, 0.7f));
  c.Fill(Circle(s * 0.78f, s * 0.2f, s * 0.045f), Hex(0xfff6da));
  const uint32_t hills[] = {0x7a4a7e, 0x553a6e, 0x37285a, 0x1d1838};
  // Far to near: each hill line starts lower, is flatter and covers the one before, so the order
  // of the colours matters. The bottom at s + 2 keeps the soft lower edge out of the picture.
  for (int i = 0; i < 4; ++i)
    c.Fill(Polygon(Wave(s, s * (0.55f + i * 0.1f), s * (0.05f - i * 0.008f), 1.2f + i * 0.4f, i * 1.7f, s + 2)), Hex(hills[i]));
  // A road winding towards one lit window.
  std::vector<Pt> road;
  for (int i = 0; i <= 40; ++i) {
    float t = i / 40.0f;
    road.push_back({s * (0.5f + 0.25f * std::sin(t * 5.0f)) , s * (1.0f - 0.4f * t)});
  }
  for (size_t i = 0; i + 1 < road.size(); ++i) {
    // This is half the road's width, going from 14 px to about 1.9 px. Dividing by 45 rather than
    // by the 40 segments keeps the far end from shrinking to almost nothing.
    float w = 14.0f * (1.0f - i / 45.0f);
    c.Fill(Segment(road[i], road[i + 1], w), Hex(0xc9a47a, 0.8f));
  }
  float hx = road.back().x, hy = road.back().y - 10;
  c.Fill(Polygon({{hx - 14, hy}, {hx + 14, hy}, {hx + 14, hy + 16}, {hx - 14, hy + 16}}), Hex(0x2a2036));
  c.Fill(Polygon({{hx - 18, hy}, {hx, hy - 14}, {hx + 18, hy}}), Hex(0x2a2036));
  c.Fill(RoundRect(hx, hy + 8, 4, 4, 1), Hex(0xffd86b));
  c.Glow(hx, hy + 8, 26, Hex(0xffd86b, 0.5f));
}

void EmberCircuit(Canvas& c) {
  const float s = c.w();
  Background(c, Hex(0x0b0604), Hex(0x2a0c04));
  Dice d(190);
  c.Glow(s * 0.5f, s * 0.6f, s * 0.5f, Hex(0xff5a1f, 0.35f));
  for (int i = 0; i < 22; ++i) {
    // Snaps to a grid of 16 cells, so 0.40 becomes 6.4, then 6, then 0.375 s.
    float x = std::round(d.Range(0.05f, 0.95f) * 16) / 16 * s, y = std::round(d.Range(0.05f, 0.95f) * 16) / 16 * s;
    std::vector<Pt> path{{x, y}};
    for (int k = 0; k < 4; ++k) {
      Pt last = path.back();
      // The cast cuts a number from [0, 4) to 0..3, so a step is 1 to 4 whole cells and, from a
      // snapped start, every corner stays on the grid. A trace may run off the canvas or turn back
      // on itself.
      float len = s / 16 * (1 + static_cast<int>(d.Range(0, 4)));
      int dir = static_cast<int>(d.Range(0, 4));
      Pt next = last;
      if (dir == 0) next.x += len; else if (dir == 1) next.x -= len; else if (dir == 2) next.y += len; else next.y -= len;
      path.push_back(next);
    }
    Color col = Hex(d.Unit() < 0.6f ? 0xff7a1a : 0xffc23d, 0.85f);
    for (size_t k = 0; k + 1 < path.size(); ++k) c.Fill(Segment(path[k], path[k + 1], 1.6f), col);
    c.Fill(Circle(path.front().x, path.front().y, 4), col);
    c.Fill(Ring(path.back().x, path.back().y, 5, 1.5f), col);
  }
  for (int i = 0; i < 50; ++i) c.Glow(d.Range(0, s), d.Range(0, s), d.Range(2, 6), Hex(0xffb04a, 0.8f));
  float cx = s / 2, cy = s / 2;
  c.Fill(RoundRect(cx, cy, s * 0.14f, s * 0.14f, 10), Hex(0x1a0c06));
  c.Fill(Outline(RoundRect(cx, cy, s * 0.14f, s * 0.14f, 10), 2.0f), Hex(0xff7a1a));
  c.Glow(cx, cy, s * 0.1f, Hex(0xffd27a, 0.8f));
}

void TidalLattice(Canvas& c) {
  const float s = c.w();
  Background(c, Hex(0x061a3a), Hex(0x0c5f8a));
  c.Glow(s * 0.25f, s * 0.22f, s * 0.16f, Hex(0xd8f3ff, 0.5f));
  c.Fill(Circle(s * 0.25f, s * 0.22f, s * 0.06f), Hex(0xeafaff));
  for (int j = 0; j < 9; ++j)
    for (int i = 0; i < 9; ++i) {
      // Odd rows shift by half a cell to interleave the diamonds. Nine columns with a cell of s /
      // 8 reach from edge to edge in even rows; the last one of an odd row falls outside, at about
      // 1.06 s.
      float x = s * (i + 0.5f * (j % 2)) / 8.0f;
      float y = s * (0.35f + j * 0.08f) + std::sin(i * 0.9f + j * 0.7f) * 8;
      float r = s * 0.035f;
      std::vector<Pt> dia = {{x, y - r}, {x + r, y}, {x, y + r}, {x - r, y}};
      c.Fill(Outline(Polygon(dia), 1.2f), Hex(0x7fe3ff, 0.3f + 0.06f * j));
      if ((i + j) % 4 == 0) c.Fill(Polygon(dia), Hex(0x3fc1ff, 0.35f));
    }
  for (int i = 0; i < 4; ++i)
    c.Fill(Polygon(Wave(s, s * (0.78f + i * 0.06f), 10.0f, 2.5f + i, i * 2.0f, s + 2)), Hex(0x04324f, 0.5f + i * 0.1f));
}

void OldSignal(Canvas& c) {
  const float s = c.w();
  Background(c, Hex(0x1b1f1a), Hex(0x2b3328));
  float cx = s / 2, cy = s * 0.55f;
  c.Fill(RoundRect(cx, cy, s * 0.36f, s * 0.28f, 26), Hex(0x5b4a36));
  c.Fill(RoundRect(cx - s * 0.04f, cy, s * 0.27f, s * 0.22f, 30), Hex(0x0c1a0e));
  // Sixty scan lines share out the screen's height of 0.44 s. The intersection repeats the
  // screen's rectangle, so its numbers must follow any change there or the lines spill onto the
  // case.
  for (int y = 0; y < 60; ++y) {
    float yy = cy - s * 0.22f + y * s * 0.44f / 60;
    c.Fill(Intersect(RoundRect(cx - s * 0.04f, cy, s * 0.27f, s * 0.22f, 30), RoundRect(cx, yy, s, 0.8f, 0)),
           Hex(0x3cff7a, 0.08f));
  }
  std::vector<Pt> wave;
  for (int i = 0; i <= 80; ++i) {
    float t = i / 80.0f;
    float x = cx - s * 0.27f + t * s * 0.54f;
    // The factor sin(3.1 t) is about zero at both ends, as 3.1 is close to pi, so the large swing
    // dies out at the screen's edges; the last term adds a 3 px ripple.
    float y = cy + std::sin(t * 18) * s * 0.05f * std::sin(t * 3.1f) + std::sin(t * 47) * 3;
    wave.push_back({x - s * 0.04f, y});
  }
  for (size_t i = 0; i + 1 < wave.size(); ++i) c.Fill(Segment(wave[i], wave[i + 1], 1.6f), Hex(0x7dff9f));
  c.Glow(cx - s * 0.04f, cy, s * 0.25f, Hex(0x3cff7a, 0.2f));
  c.Fill(Circle(cx + s * 0.29f, cy - s * 0.1f, 9), Hex(0xc9a56a));
  c.Fill(Circle(cx + s * 0.29f, cy + s * 0.02f, 9), Hex(0xc9a56a));
  c.Fill(Segment({cx, cy - s * 0.28f}, {cx - s * 0.15f, cy - s * 0.48f}, 2.5f), Hex(0x9a9a9a));
  c.Fill(Segment({cx, cy - s * 0.28f}, {cx + s * 0.17f, cy - s * 0.46f}, 2.5f), Hex(0x9a9a9a));
  c.Fill(Ring(cx + s * 0.2f, cy - s * 0.5f, 12, 1.5f), Hex(0x7dff9f, 0.6f));
  c.Fill(Ring(cx + s * 0.2f, cy - s * 0.5f, 22, 1.2f), Hex(0x7dff9f, 0.35f));
}

void Tutorial(Canvas& c) {
  const float s = c.w();
  Background(c, Hex(0x1d3557), Hex(0x457b9d));
  for (int i = 0; i < 5; ++i) {
    float x = s * (0.2f + i * 0.15f);
    // Lanes are 0.15 s apart and 0.15 s wide at the bottom, so they just touch there; at the top
    // they are 0.12 s wide, which leaves gaps of 0.03 s and suggests depth.
    c.Fill(Polygon({{x - s * 0.06f, s * 0.1f}, {x + s * 0.06f, s * 0.1f}, {x + s * 0.075f, s * 0.8f}, {x - s * 0.075f, s * 0.8f}}),
           Hex(i % 2 ? 0x24476b : 0x2b5279));
  }
  c.Fill(RoundRect(s / 2, s * 0.8f, s * 0.42f, 3, 2), Hex(0xf1faee));
  c.Fill(RoundRect(s * 0.5f, s * 0.5f, s * 0.065f, s * 0.02f, 6), Hex(0x8ee3ff));
  c.Fill(RoundRect(s * 0.35f, s * 0.3f, s * 0.065f, s * 0.02f, 6), Hex(0x8ee3ff));
  c.Fill(RoundRect(s * 0.8f, s * 0.66f, s * 0.065f, s * 0.02f, 6), Hex(0xffd166));
  TextStyle st;
  st.height = s * 0.09f;
  st.thickness = s * 0.018f;
  DrawTextCentered(c, "STEP", s / 2, s * 0.9f, st, Flat(Hex(0xf1faee)), Hex(0x1d3557), 3);
}

// Players' own songs without a cover of their own: a record on a plain ground.
void PlayerSong(Canvas& c) {
  const float s = c.w();
  Background(c, Hex(0x1a1633), Hex(0x2e2559));
  const float cx = s / 2, cy = s / 2;
  c.Glow(cx, cy, s * 0.48f, Hex(0x8c78ff, 0.18f));
  c.Fill(Circle(cx, cy, s * 0.36f), Hex(0x0d0b1c));
  for (int i = 0; i < 9; ++i) c.Fill(Ring(cx, cy, s * (0.15f + i * 0.022f), 1.0f), Hex(0x8c78ff, 0.16f));
  c.Fill(Circle(cx, cy, s * 0.11f), Hex(0x46c8ff));
  c.Fill(Circle(cx, cy, s * 0.018f), Hex(0x0d0b1c));
  c.Fill(Segment({cx + s * 0.2f, cy - s * 0.05f}, {cx + s * 0.31f, cy - s * 0.26f}, 3.0f), Hex(0xffce60, 0.8f));
}

}  // namespace

// Matches the name exactly, case included. An unknown name returns false before anything is drawn,
// so the canvas is as the caller passed it.
bool DrawCover(const std::string& dir, Canvas& c) {
  if (dir == "lumen_drift") LumenDrift(c);
  else if (dir == "neon_tide") NeonTide(c);
  else if (dir == "paper_comet") PaperComet(c);
  else if (dir == "glass_orbit") GlassOrbit(c);
  else if (dir == "velvet_static") VelvetStatic(c);
  else if (dir == "long_way_home") LongWayHome(c);
  else if (dir == "ember_circuit") EmberCircuit(c);
  else if (dir == "tidal_lattice") TidalLattice(c);
  else if (dir == "old_signal") OldSignal(c);
  else if (dir == "_Tutorial") Tutorial(c);
  else if (dir == "_PlayerSong") PlayerSong(c);
  else return false;
  return true;
}

// A song's play backdrop from its cover's colours: the cover's deep tone as the sky, its
// brightest vivid colour as light from the horizon, its middle tone as a second glow.
Canvas DrawBackdrop(const Canvas& cover) {
  struct Px {
    Color c;
    float luma, vivid;
  };
  std::vector<Px> px;
  for (int y = 0; y < cover.h(); y += 8)
    for (int x = 0; x < cover.w(); x += 8) {
      const Color c = cover.At(x, y);
      // Mostly transparent pixels hardly show, so their colour must not weigh in.
      if (c.a < 0.5f) continue;
      const float hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
      // The score is the spread of the channels times the brightest one, so grey and white give 0
      // and dark colours rank low: (1, 0, 0) scores 1, (0.3, 0, 0) only 0.09.
      px.push_back({c, 0.3f * c.r + 0.59f * c.g + 0.11f * c.b, (hi - lo) * hi});
    }
  // Kept when no sample passes, such as for a fully transparent cover.
  Color deep{0.03f, 0.05f, 0.1f, 1}, mid = deep, vivid{0.3f, 0.8f, 1.0f, 1};
  if (!px.empty()) {
    std::sort(px.begin(), px.end(), [](const Px& a, const Px& b) { return a.luma < b.luma; });
    // Takes [from, to). The divisor is at least 1, so an empty range gives black and not a
    // division by zero.
    auto average = [&](size_t from, size_t to) {
      Color sum{0, 0, 0, 1};
      for (size_t i = from; i < to; ++i) sum.r += px[i].c.r, sum.g += px[i].c.g, sum.b += px[i].c.b;
      const float n = static_cast<float>(std::max<size_t>(1, to - from));
      return Color{sum.r / n, sum.g / n, sum.b / n, 1};
    };
    // Relies on the sort by luma: of 100 samples, the darkest 30 make the deep tone and indices 30
    // to 69 the middle one. The lower bound of 1 keeps deep filled with fewer than four samples,
    // where three tenths of them round to 0.
    deep = average(0, std::max<size_t>(1, px.size() * 3 / 10));
    mid = average(px.size() * 3 / 10, px.size() * 7 / 10);
    vivid = std::max_element(px.begin(), px.end(), [](const Px& a, const Px& b) { return a.vivid < b.vivid; })->c;
  }
  // Dark enough that notes and lanes always read over it.
  auto dim = [](Color c, float k) { return Color{c.r * k, c.g * k, c.b * k, 1}; };
  Canvas b(1280, 720);
  b.Fill(RoundRect(640, 360, 642, 362, 0), Linear({0, 0}, {0, 720}, dim(deep, 0.45f), dim(Mix(deep, mid, 0.5f), 0.6f)));
  b.Glow(640, 560, 720, WithAlpha(vivid, 0.22f));
  b.Glow(260, 180, 420, WithAlpha(mid, 0.16f));
  b.Glow(1040, 240, 380, WithAlpha(Mix(mid, vivid, 0.5f), 0.12f));
  return b;
}

}  // namespace lx::art
