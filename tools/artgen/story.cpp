/*
 * Paints the story's characters, the guide pictures, the credits images and the decorative rings
 * by filling shapes onto canvases, back to front, so the order of the fills decides what hides
 * what. DrawStoryPictures returns the fixed set under their names, while DrawGuideDiagram paints
 * one page at the size the caller asks for. Both build on the same small helpers, which draw into
 * the Canvas passed to them and keep nothing between calls. Coordinates are canvas pixels with y
 * growing downwards, and mirrored parts come from loops where side is -1 and then 1.
 */
#include "artgen/story.h"

#include <cmath>

#include "artgen/glyphs.h"

namespace lx::art {

namespace {

constexpr float kPi = 3.14159265f;

// An outline made of straight and cubic pieces, for hair and clothes.
class Path {
 public:
  // The outline is never empty after this, which C relies on when it takes the last point as the
  // start of its curve.
  explicit Path(Pt start) { pts_.push_back(start); }
  Path& L(Pt p) {
    pts_.push_back(p);
    return *this;
  }
  // Samples a cubic Bezier curve from the last point to end, pulled towards c1 and c2. Counting
  // starts at 1 because the start is already stored, and the last step has t = 1, which lands
  // exactly on end. With 14 steps, i = 7 gives t = 0.5 and weights of 1/8, 3/8, 3/8 and 1/8. More
  // steps make a smoother edge with more points to test.
  Path& C(Pt c1, Pt c2, Pt end, int steps = 14) {
    const Pt a = pts_.back();
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / steps, u = 1 - t;
      pts_.push_back({u * u * u * a.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * end.x,
                      u * u * u * a.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * end.y});
    }
    return *this;
  }
  // The polygon joins the last point to the first, so a path need not return to its start.
  Sdf Shape() const { return Polygon(pts_); }

 private:
  std::vector<Pt> pts_;
};


// The colours that Head, Eyes, Brows and Torso read, so that two characters can share those
// helpers. Skin and line have defaults which both keep; the other colours have to be set before
// the first helper is called.
struct Look {
  Color skin = Hex(0xffe4d4), skin_shade = Hex(0xf0bfae);
  Color hair_top, hair_bottom, hair_shine;
  Color iris_top, iris_bottom;
  Color line = Hex(0x2a1c3a);
  Color outfit, outfit_shade, inner, accent;
};

// Neck, shoulders and the face without its features.
void Head(Canvas& c, const Look& k, float cx, float cy) {
  // The neck goes first so that the face covers its upper end: it spans cy + 74 to cy + 190, and
  // the face reaches down to cy + 134.
  c.Fill(RoundRect(cx, cy + 132, 36, 58, 18), Linear({0, cy + 100}, {0, cy + 190}, k.skin_shade, k.skin));
  // The centre of the gradient sits up and to the left of the face, so the light seems to come
  // from there.
  c.Fill(Ellipse(cx, cy, 116, 134), Radial({cx - 20, cy - 30}, 170, Mix(k.skin, Hex(0xffffff), 0.35f), k.skin));
  // The shadow under the chin on the neck.
  c.Fill(Intersect(Ellipse(cx, cy + 118, 46, 26), RoundRect(cx, cy + 140, 36, 40, 12)), WithAlpha(k.skin_shade, 0.9f));
  c.Fill(Ellipse(cx - 66, cy + 58, 24, 11), Hex(0xff8fab, 0.32f));
  c.Fill(Ellipse(cx + 66, cy + 58, 24, 11), Hex(0xff8fab, 0.32f));
  c.Fill(Segment({cx + 2, cy + 38}, {cx - 2, cy + 50}, 1.6f), WithAlpha(k.skin_shade, 1));
}

// Big eyes with two highlights; `lid` lowers the upper lid (a calm or sly look).
void Eyes(Canvas& c, const Look& k, float cx, float cy, float lid) {
  // Offsets multiplied by side are mirrored and those without it are not. The highlights leave it
  // out, so both eyes catch the light on the same side.
  for (int side = -1; side <= 1; side += 2) {
    const float x = cx + side * 50.0f, y = cy;
    const Sdf eye = Ellipse(x, y, 27, 32);
    // The lid is a rectangle cut away from the eye, with its lower edge at y - 30 + lid. The eye's
    // top is at y - 32, so a lid of 0 trims 2 px and DrawVega's 7 trims 9. Iris, pupil and
    // highlights are all clipped to what is left, so none of them can show over the lid.
    const Sdf open = Subtract(eye, RoundRect(x, y - 40, 40, 10 + lid, 0));
    c.Fill(open, Hex(0xffffff));
    c.Fill(Intersect(Ellipse(x + side * 2.0f, y + 3, 20, 27), open),
           Linear({0, y - 22}, {0, y + 28}, k.iris_top, k.iris_bottom));
    c.Fill(Intersect(Ellipse(x + side * 2.0f, y + 5, 9, 13), open), Hex(0x1a1030));
    // Moves down by half the lid's drop, which keeps the highlight in view under a lowered lid.
    c.Fill(Intersect(Circle(x - 7, y - 8 + lid * 0.5f, 7), open), Hex(0xffffff, 0.95f));
    c.Fill(Intersect(Circle(x + 9, y + 14, 3.5f), open), Hex(0xffffff, 0.8f));
    // Upper lash line, thicker at the outer corner.
    const float top = y - 30 + lid;
    // Runs outwards along the upper edge of the lash and back along the lower one. top is the cut
    // edge of the lid, so the lashes come down with it.
    c.Fill(Path({x - 30 * side, top + 14}).C({x - 20 * side, top - 4}, {x + 14 * side, top - 6}, {x + 34 * side, top + 6})
               .L({x + 38 * side, top + 2}).L({x + 31 * side, top + 13})
               .C({x + 14 * side, top + 3}, {x - 18 * side, top + 4}, {x - 28 * side, top + 18})
               .Shape(),
           k.line);
    c.Fill(Segment({x - 14 * side, y + 31}, {x + 14 * side, y + 30}, 1.2f), WithAlpha(k.line, 0.45f));
  }
}

void Brows(Canvas& c, const Look& k, float cx, float cy, float tilt) {
  for (int side = -1; side <= 1; side += 2) {
    const float x = cx + side * 52.0f;
    // The first point is the end near the nose. A positive tilt lowers it and raises the outer
    // end: a tilt of 0 gives a rise of 6 px, and DrawVega's 4 gives 14.
    c.Fill(Segment({x - 22 * side, cy + tilt}, {x + 22 * side, cy - 6 - tilt}, 3.6f), Mix(k.hair_bottom, k.line, 0.4f));
  }
}

enum class Mouth { Smile, Open, Smirk };
void DrawMouth(Canvas& c, float cx, float cy, Mouth m) {
  const Color lip = Hex(0xb04a66);
  switch (m) {
    case Mouth::Smile:
      // Only the bottom of the ring is kept: it reaches cy + 6, and the rectangle cuts away what
      // lies above cy - 6, leaving a shallow curve.
      c.Fill(Intersect(Ring(cx, cy - 14, 20, 2.6f), RoundRect(cx, cy + 2, 20, 8, 0)), lip);
      break;
    case Mouth::Open:
      c.Fill(Intersect(Ellipse(cx, cy, 17, 14), RoundRect(cx, cy + 8, 20, 12, 0)), Hex(0x8a2f4c));
      c.Fill(Intersect(Ellipse(cx, cy + 9, 10, 6), Ellipse(cx, cy, 17, 14)), Hex(0xff8fa3));
      break;
    case Mouth::Smirk:
      // A thin sliver between two curves. Its right end is 8 px higher than its left, which makes
      // the smile lopsided.
      c.Fill(Path({cx - 16, cy + 2}).C({cx - 4, cy + 8}, {cx + 10, cy + 4}, {cx + 20, cy - 6}).L({cx + 21, cy - 3})
                 .C({cx + 10, cy + 9}, {cx - 6, cy + 12}, {cx - 16, cy + 4}).Shape(),
             lip);
      break;
  }
}

// Shoulders and chest in a coat or jacket, open at the front.
void Torso(Canvas& c, const Look& k, float cx, float top, bool collar) {
  // The sides run down to 900, the height of both character canvases, so the figure is cut off by
  // the picture's lower edge. A taller canvas would need these points moved.
  const Sdf body = Path({cx - 60, top}).C({cx - 130, top + 6}, {cx - 190, top + 30}, {cx - 215, top + 110})
                       .L({cx - 250, 900}).L({cx + 250, 900}).L({cx + 215, top + 110})
                       .C({cx + 190, top + 30}, {cx + 130, top + 6}, {cx + 60, top}).Shape();
  c.Fill(body, Linear({0, top}, {0, 900}, k.outfit, k.outfit_shade));
  // The inner layer in the opening.
  const Sdf inner = Polygon({{cx - 62, top - 4}, {cx + 62, top - 4}, {cx + 38, top + 190}, {cx, top + 250}, {cx - 38, top + 190}});
  c.Fill(inner, Linear({0, top}, {0, top + 250}, k.inner, Mix(k.inner, Hex(0x000000), 0.3f)));
  // Lapels (or a standing collar).
  for (int side = -1; side <= 1; side += 2) {
    // Four points for either shape, mirrored by side. The collar stands 40 px above the shoulder
    // line and ends early, while the lapel starts at the shoulders and narrows down to top + 220.
    std::vector<Pt> lapel = collar ? std::vector<Pt>{{cx + side * 50.0f, top - 40}, {cx + side * 110.0f, top - 10},
                                                     {cx + side * 100.0f, top + 70}, {cx + side * 50.0f, top + 40}}
                                   : std::vector<Pt>{{cx + side * 60.0f, top - 2}, {cx + side * 118.0f, top + 20},
                                                     {cx + side * 84.0f, top + 90}, {cx + side * 40.0f, top + 220}};
    c.Fill(Polygon(lapel), Mix(k.outfit, k.outfit_shade, 0.55f));
    c.Fill(Outline(Polygon(lapel), 1.5f), WithAlpha(k.outfit_shade, 0.9f));
  }
  c.Fill(Outline(body, 2.0f), WithAlpha(Mix(k.outfit_shade, k.line, 0.5f), 0.8f));
  // Arms hinted by folds.
  c.Fill(Segment({cx - 175, top + 150}, {cx - 200, 880}, 2.0f), WithAlpha(k.outfit_shade, 0.9f));
  c.Fill(Segment({cx + 175, top + 150}, {cx + 200, 880}, 2.0f), WithAlpha(k.outfit_shade, 0.9f));
}

void Star(Canvas& c, float cx, float cy, float r, Color col) {
  std::vector<Pt> s;
  // Ten corners 36 degrees apart, alternating between r and 0.45 r. The first is at -90 degrees,
  // which points up because y grows downwards, so the star stands on two tips.
  for (int i = 0; i < 10; ++i) {
    const float a = -kPi / 2 + i * kPi / 5, rr = i % 2 ? r * 0.45f : r;
    s.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
  }
  c.Fill(Polygon(s), col);
}

// Built in layers: back hair, body, head and features, then the fringe and locks over the face,
// and the headset last, over the hair.
Canvas DrawMira() {
  Canvas c(600, 900);
  Look k;
  k.hair_top = Hex(0x4fe3d6);
  k.hair_bottom = Hex(0x1b6f9a);
  k.hair_shine = Hex(0xd9fffb);
  k.iris_top = Hex(0x5a3bc4);
  k.iris_bottom = Hex(0x45d8e8);
  k.outfit = Hex(0xf4f5ff);
  k.outfit_shade = Hex(0xb9bde8);
  k.inner = Hex(0x7a55e0);
  k.accent = Hex(0x46c8ff);
  const float cx = 300, cy = 330;
  // One gradient in canvas coordinates for all the hair. Pieces filled before and after the face
  // get the same colour at the same height, so they read as one mass.
  const Paint hair = Linear({0, 170}, {0, 520}, k.hair_top, k.hair_bottom);
  // Back of the bob.
  c.Fill(Path({cx - 150, 330}).C({cx - 160, 190}, {cx - 60, 150}, {cx, 150}).C({cx + 60, 150}, {cx + 160, 190}, {cx + 150, 330})
             .C({cx + 150, 420}, {cx + 160, 480}, {cx + 175, 515}).L({cx + 120, 500}).L({cx - 120, 500})
             .L({cx - 175, 515}).C({cx - 160, 480}, {cx - 150, 420}, {cx - 150, 330}).Shape(),
         hair);
  // Before Head, because the neck reaches y = 520 and has to lie over the coat and its inner
  // layer, which start at about 505.
  Torso(c, k, cx, 505, false);
  Head(c, k, cx, cy);
  Eyes(c, k, cx, cy + 8, 0);
  Brows(c, k, cx, cy - 44, 0);
  DrawMouth(c, cx, cy + 78, Mouth::Smile);
  // Bangs with a jagged fringe, and locks in front of the cheeks.
  c.Fill(Path({cx - 132, 340}).C({cx - 150, 230}, {cx - 80, 178}, {cx, 176}).C({cx + 80, 178}, {cx + 150, 230}, {cx + 132, 340})
             .L({cx + 104, 272}).L({cx + 78, 300}).L({cx + 58, 254}).L({cx + 26, 292}).L({cx + 4, 250}).L({cx - 26, 290})
             .L({cx - 50, 252}).L({cx - 80, 296}).L({cx - 100, 262}).Shape(),
         hair);
  for (int side = -1; side <= 1; side += 2) {
    c.Fill(Path({cx + side * 132.0f, 300}).C({cx + side * 150.0f, 380}, {cx + side * 140.0f, 450}, {cx + side * 120.0f, 490})
               .L({cx + side * 100.0f, 470}).C({cx + side * 112.0f, 420}, {cx + side * 112.0f, 360}, {cx + side * 104.0f, 300})
               .Shape(),
           hair);
  }
  // A shine made from a ring: the rectangle keeps only a short arc near the top left of the hair.
  c.Fill(Intersect(Ring(cx - 10, 300, 118, 6), RoundRect(cx - 60, 205, 70, 28, 0)), WithAlpha(k.hair_shine, 0.55f));
  // Headset: the band over the hair, ear cups with a light, and the microphone.
  c.Fill(Intersect(Ring(cx, 330, 166, 9), RoundRect(cx, 210, 200, 130, 0)), Hex(0x2b2f5a));
  for (int side = -1; side <= 1; side += 2) {
    const float x = cx + side * 160.0f;
    c.Fill(RoundRect(x, 340, 26, 50, 18), Linear({0, 290}, {0, 390}, Hex(0x4a4f8f), Hex(0x262a52)));
    c.Glow(x, 340, 40, Hex(0x46c8ff, 0.5f));
    c.Fill(RoundRect(x, 340, 7, 26, 5), Hex(0x8ff0ff));
  }
  c.Fill(Segment({cx - 152, 378}, {cx - 70, 452}, 4), Hex(0x2b2f5a));
  c.Fill(Circle(cx - 66, 454, 9), Hex(0x46c8ff));
  // Badge and pens on the coat.
  c.Fill(Circle(cx - 120, 660, 24), Hex(0xffce60));
  Star(c, cx - 120, 660, 15, Hex(0xfff6da));
  c.Fill(RoundRect(cx + 120, 700, 44, 30, 6), Hex(0xd6d9f6));
  c.Fill(RoundRect(cx + 104, 672, 5, 24, 3), Hex(0xff6ec8));
  c.Fill(RoundRect(cx + 122, 676, 5, 22, 3), Hex(0x46c8ff));
  return c;
}

// Uses the same helpers as DrawMira, with a collar, lowered lids, tilted brows and a smirk. The
// figure stands 10 px left of the middle, and the ponytail's farthest point, cx + 300, is at 590
// on a canvas 600 wide.
Canvas DrawVega() {
  Canvas c(600, 900);
  Look k;
  k.hair_top = Hex(0xd8406e);
  k.hair_bottom = Hex(0x5a1842);
  k.hair_shine = Hex(0xffc2d6);
  k.iris_top = Hex(0xb0541c);
  k.iris_bottom = Hex(0xffcf5c);
  k.outfit = Hex(0xff9440);
  k.outfit_shade = Hex(0xb34a22);
  k.inner = Hex(0x232447);
  k.accent = Hex(0xffce60);
  const float cx = 290, cy = 330;
  // Reaches further down than DrawMira's gradient because the ponytail ends at y = 800.
  const Paint hair = Linear({0, 150}, {0, 780}, k.hair_top, k.hair_bottom);
  // A long ponytail sweeping out to the right, behind everything.
  c.Fill(Path({cx + 80, 200}).C({cx + 260, 170}, {cx + 300, 360}, {cx + 250, 560}).C({cx + 220, 680}, {cx + 270, 760}, {cx + 300, 800})
             .C({cx + 200, 780}, {cx + 150, 640}, {cx + 180, 500}).C({cx + 200, 400}, {cx + 170, 290}, {cx + 90, 260}).Shape(),
         hair);
  // Tied up: the back of the hair is only a cap behind the head.
  c.Fill(Intersect(Ellipse(cx, cy - 14, 140, 164), RoundRect(cx, cy - 100, 160, 90, 0)), hair);
  Torso(c, k, cx, 505, true);
  // A zip and a patch on the jacket.
  c.Fill(RoundRect(cx - 140, 680, 34, 22, 6), Hex(0x232447));
  c.Fill(Circle(cx - 140, 680, 9), Hex(0xff6ec8));
  Head(c, k, cx, cy);
  Eyes(c, k, cx, cy + 8, 7);
  Brows(c, k, cx, cy - 46, 4);
  DrawMouth(c, cx + 4, cy + 80, Mouth::Smirk);
  // Side-swept fringe.
  c.Fill(Path({cx - 130, 360}).C({cx - 150, 230}, {cx - 60, 168}, {cx + 20, 170}).C({cx + 100, 172}, {cx + 150, 230}, {cx + 134, 330})
             .C({cx + 90, 270}, {cx + 40, 250}, {cx - 10, 262}).C({cx - 60, 276}, {cx - 100, 310}, {cx - 112, 380}).Shape(),
         hair);
  // A lock on the left only; on the right the ponytail frames the face.
  c.Fill(Path({cx - 128, 320}).C({cx - 150, 400}, {cx - 140, 470}, {cx - 118, 520}).L({cx - 100, 500})
             .C({cx - 114, 440}, {cx - 112, 380}, {cx - 104, 330}).Shape(),
         hair);
  c.Fill(Intersect(Ring(cx + 10, 300, 112, 5), RoundRect(cx + 50, 205, 70, 26, 0)), WithAlpha(k.hair_shine, 0.5f));
  // Goggles pushed up on the forehead.
  c.Fill(Intersect(Ring(cx, 360, 150, 8), RoundRect(cx, 230, 200, 40, 0)), Hex(0x2b2f5a));
  for (int side = -1; side <= 1; side += 2) {
    const float x = cx + side * 52.0f;
    c.Fill(Circle(x, 206, 38), Hex(0x3a3f7a));
    c.Fill(Circle(x, 206, 28), Radial({x - 8, 196}, 36, Hex(0xfff1b8), Hex(0xff9e3d)));
    c.Fill(Ring(x, 206, 33, 3), Hex(0xffce60));
    c.Fill(Circle(x - 9, 196, 7), Hex(0xffffff, 0.8f));
  }
  return c;
}

// Needs no Look, since it shares no parts with the other two. Antenna and fins start inside the
// sphere's radius of 130, at 120 above the centre and 118 to each side, so the body drawn after
// them hides their roots.
Canvas DrawPip() {
  Canvas c(420, 460);
  const float cx = 210, cy = 250;
  c.Glow(cx, cy + 150, 150, Hex(0x46c8ff, 0.35f));
  c.Fill(Outline(Ellipse(cx, cy + 150, 130, 22), 4), Hex(0x8ff0ff, 0.7f));
  // Antenna with its light.
  c.Fill(Segment({cx, cy - 120}, {cx + 10, cy - 190}, 5), Hex(0x8a9ad8));
  c.Glow(cx + 10, cy - 196, 44, Hex(0xff6ec8, 0.7f));
  c.Fill(Circle(cx + 10, cy - 196, 15), Radial({cx + 4, cy - 202}, 20, Hex(0xffd1ee), Hex(0xff4fb4)));
  // Side fins.
  for (int side = -1; side <= 1; side += 2) {
    c.Fill(Path({cx + side * 118.0f, cy - 30}).C({cx + side * 190.0f, cy - 60}, {cx + side * 200.0f, cy + 10}, {cx + side * 170.0f, cy + 40})
               .L({cx + side * 118.0f, cy + 30}).Shape(),
           Linear({0, cy - 60}, {0, cy + 40}, Hex(0x7a55e0), Hex(0x3a2a8a)));
  }
  // Body: a glossy sphere.
  c.Fill(Circle(cx, cy, 130), Radial({cx - 50, cy - 60}, 220, Hex(0xffffff), Hex(0x8fa2dc)));
  c.Fill(Outline(Circle(cx, cy, 130), 2.5f), Hex(0x5b6bb0));
  // The gloss is the upper left part of an inner ring, on the same side as the bright centre of
  // the body's gradient.
  c.Fill(Intersect(Ring(cx, cy, 112, 5), RoundRect(cx - 60, cy - 70, 50, 50, 0)), Hex(0xffffff, 0.8f));
  // Face screen with two eyes and a little smile.
  c.Fill(RoundRect(cx, cy + 4, 96, 62, 40), Linear({0, cy - 58}, {0, cy + 66}, Hex(0x1b2250), Hex(0x0c1030)));
  c.Fill(Outline(RoundRect(cx, cy + 4, 96, 62, 40), 3), Hex(0x46c8ff, 0.7f));
  for (int side = -1; side <= 1; side += 2) {
    const float x = cx + side * 38.0f;
    c.Glow(x, cy - 4, 40, Hex(0x46e0ff, 0.55f));
    c.Fill(RoundRect(x, cy - 4, 15, 24, 12), Hex(0x8ff7ff));
  }
  // The same trick as DrawMouth's smile: a ring clipped to its lower arc.
  c.Fill(Intersect(Ring(cx, cy + 20, 16, 3), RoundRect(cx, cy + 34, 18, 8, 0)), Hex(0x8ff7ff));
  c.Fill(Ellipse(cx - 70, cy + 40, 14, 7), Hex(0xff8fab, 0.5f));
  c.Fill(Ellipse(cx + 70, cy + 40, 14, 7), Hex(0xff8fab, 0.5f));
  return c;
}

// --- guide pictures --------------------------------------------------------------------

void Frame(Canvas& c, Color edge) {
  // RoundRect takes a centre and half sizes, so w and h serve as both here, and taking 6 off
  // leaves a 6 px margin on each side.
  const float w = c.w() / 2.0f, h = c.h() / 2.0f;
  c.Fill(RoundRect(w, h, w - 6, h - 6, 28), Linear({0, 0}, {0, static_cast<float>(c.h())}, Hex(0x1c1744), Hex(0x0d0b24)));
  c.Fill(Outline(RoundRect(w, h, w - 6, h - 6, 28), 3), WithAlpha(edge, 0.85f));
}

// x and y are the middle of the note and w is half its width. The height stays 22 px, so in Lanes
// notes grow wider towards the near end but not taller.
void Note(Canvas& c, float x, float y, float w, Color col) {
  c.Fill(RoundRect(x, y, w, 11, 6), Linear({0, y - 11}, {0, y + 11}, Mix(col, Hex(0xffffff), 0.5f), col));
}

// The head is built from the unit direction (ux, uy) and its perpendicular: the tip lies 14 px
// past b, the two corners 6 px behind it and 13 px to each side. From (760, 150) to (760, 380) the
// tip is at (760, 394) and the corners are at (747, 374) and (773, 374). The points a and b must
// differ, as the length is a divisor.
void Arrow(Canvas& c, Pt a, Pt b, Color col, float t = 5) {
  c.Fill(Segment(a, b, t), col);
  const float dx = b.x - a.x, dy = b.y - a.y, l = std::sqrt(dx * dx + dy * dy);
  const float ux = dx / l, uy = dy / l;
  c.Fill(Polygon({{b.x + ux * 14, b.y + uy * 14}, {b.x - uy * 13 - ux * 6, b.y + ux * 13 - uy * 6},
                  {b.x + uy * 13 - ux * 6, b.y - ux * 13 - uy * 6}}),
         col);
}

void Lock(Canvas& c, float x, float y, float s, Color col) {
  // All parts scale with s. The ring is kept down to y - 0.2 s and the body starts at y - 0.3 s,
  // so the body covers the cut ends of the shackle.
  c.Fill(Intersect(Ring(x, y - s * 0.35f, s * 0.42f, s * 0.1f), RoundRect(x, y - s * 0.6f, s, s * 0.4f, 0)), col);
  c.Fill(RoundRect(x, y + s * 0.15f, s * 0.6f, s * 0.45f, s * 0.1f), col);
}

void Label(Canvas& c, const std::string& text, float cx, float cy, float height, Color col) {
  TextStyle st;
  st.height = height;
  // Strokes are 16% of the height but at least 3 px thick, a floor that applies to text under
  // about 19 px high.
  st.thickness = std::max(3.0f, height * 0.16f);
  DrawTextCentered(c, text, cx, cy, st, Flat(col));
}

// Five lanes narrowing to the top, with notes and a hit line.
void Lanes(Canvas& c, float cx, float top, float bottom, float half_top, float half_bottom, Color lane, Color note,
           bool from_top) {
  for (int i = 0; i < 5; ++i) {
    // Across the field positions run from -1 to 1, so each of the five lanes is 0.4 wide.
    // Multiplying the same position by half_top and by half_bottom gives both ends of a lane's
    // edge, and neighbouring lanes share theirs exactly.
    const float a0 = -1 + i * 0.4f, a1 = a0 + 0.4f;
    const Sdf strip = Polygon({{cx + a0 * half_top, top}, {cx + a1 * half_top, top}, {cx + a1 * half_bottom, bottom},
                               {cx + a0 * half_bottom, bottom}});
    c.Fill(strip, WithAlpha(i % 2 ? Mix(lane, Hex(0x000000), 0.35f) : lane, 0.35f));
    c.Fill(Outline(strip, 1.2f), WithAlpha(lane, 0.7f));
  }
  // The hit line lies 12% in from the end the notes travel to: the bottom if from_top is set,
  // otherwise the top. Its half width is interpolated between the two ends, so top and bottom must
  // differ. In GuideLanes it comes to about y = 421 with a half width of 306.
  const float hit = from_top ? bottom - (bottom - top) * 0.12f : top + (bottom - top) * 0.12f;
  const float hw = half_top + (half_bottom - half_top) * ((hit - top) / (bottom - top));
  c.Fill(RoundRect(cx, hit, hw + 6, 4, 2), Hex(0xffffff, 0.9f));
  c.Glow(cx, hit, hw, WithAlpha(lane, 0.35f));
  const int lanes[] = {1, 3, 0, 4, 2};
  for (int k = 0; k < 5; ++k) {
    // t counts from the end where notes appear and runs from 0.2 to 0.76, which keeps all five
    // short of the hit line at 0.88.
    const float t = 0.2f + k * 0.14f;
    const float y = from_top ? top + (bottom - top) * t : bottom - (bottom - top) * t;
    // Measured from the top again, whichever way t counted, because the half widths are given for
    // top and bottom. In GuideLanes the first note has y = 142 and f = 0.2, so half is 170; lane 1
    // has its centre at -0.4, which puts the note at x = 382.
    const float f = (y - top) / (bottom - top);
    const float half = half_top + (half_bottom - half_top) * f;
    const float x = cx + (-0.8f + lanes[k] * 0.4f) * half;
    Note(c, x, y, half * 0.17f, note);
  }
}

Canvas GuideLanes() {
  Canvas c(900, 520);
  Frame(c, Hex(0x46c8ff));
  Lanes(c, 450, 60, 470, 130, 330, Hex(0x46c8ff), Hex(0x7ad8ff), true);
  Arrow(c, {760, 150}, {760, 380}, Hex(0xffce60));
  Label(c, "TAP", 760, 430, 30, Hex(0xffce60));
  return c;
}

// A small picture of the track database: the list, the tabs, a lock and the two switches.
void SelectDiagram(Canvas& c, float ox, float oy, float s) {
  // The picture is laid out in its own units, about 800 by 420, and X and Y place those on the
  // canvas. They convert positions only: sizes, radii and line widths have to be multiplied by s
  // where they are used.
  auto X = [&](float x) { return ox + x * s; };
  auto Y = [&](float y) { return oy + y * s; };
  const Color diff[] = {Hex(0x6cff8a), Hex(0x46c8ff), Hex(0xffb347), Hex(0xff5f7e), Hex(0xc77dff)};
  for (int i = 0; i < 5; ++i) {
    // The third row stands for the selected track: it is wider, brighter and outlined. Of the
    // others only the last carries a lock.
    const bool sel = i == 2;
    const float y = 90 + i * 72.0f;
    c.Fill(RoundRect(X(210), Y(y), (sel ? 170 : 150) * s, 28 * s, 10 * s), sel ? Hex(0x3a3180) : Hex(0x231d52));
    if (sel) c.Fill(Outline(RoundRect(X(210), Y(y), 170 * s, 28 * s, 10 * s), 2.5f * s), Hex(0x46c8ff));
    c.Fill(RoundRect(X(85), Y(y), 20 * s, 20 * s, 4 * s), diff[i]);
    c.Fill(RoundRect(X(220), Y(y - 6), 90 * s, 5 * s, 2 * s), Hex(0xeceaff, 0.8f));
    c.Fill(RoundRect(X(200), Y(y + 9), 70 * s, 3.5f * s, 2 * s), Hex(0xa09cce, 0.8f));
    if (i == 4) Lock(c, X(345), Y(y), 26 * s, Hex(0xffce60));
  }
  Arrow(c, {X(400), Y(300)}, {X(400), Y(120)}, Hex(0xffce60), 4 * s);
  // Difficulty tabs.
  for (int i = 0; i < 5; ++i) {
    const float x = 480 + i * 64.0f;
    // One tab is at full strength and the rest are dimmed. The colours are those of the squares in
    // the list, in the same order.
    c.Fill(RoundRect(X(x), Y(70), 26 * s, 20 * s, 6 * s), WithAlpha(diff[i], i == 1 ? 1.0f : 0.45f));
  }
  c.Fill(RoundRect(X(608), Y(200), 150 * s, 80 * s, 14 * s), Hex(0x231d52));
  c.Fill(RoundRect(X(560), Y(200), 48 * s, 48 * s, 8 * s), Linear({0, Y(152)}, {0, Y(248)}, Hex(0x7a55e0), Hex(0xff6ec8)));
  c.Fill(RoundRect(X(680), Y(185), 60 * s, 6 * s, 3 * s), Hex(0xeceaff, 0.85f));
  c.Fill(RoundRect(X(665), Y(210), 45 * s, 4 * s, 2 * s), Hex(0xa09cce, 0.85f));
  // Gauge switch and PARALLEL switch.
  c.Fill(RoundRect(X(530), Y(350), 58 * s, 24 * s, 12 * s), Hex(0x2a2260));
  c.Fill(Circle(X(560), Y(350), 18 * s), Hex(0x6cff8a));
  c.Fill(RoundRect(X(680), Y(350), 64 * s, 24 * s, 12 * s), Hex(0x2a2260));
  c.Fill(RoundRect(X(680), Y(350), 56 * s, 17 * s, 9 * s), Hex(0xff6ec8, 0.75f));
}

Canvas GuideSelect() {
  Canvas c(900, 520);
  Frame(c, Hex(0x8c78ff));
  SelectDiagram(c, 40, 40, 1.0f);
  Label(c, "DISC", 520, 470, 26, Hex(0xffce60));
  Label(c, "CORE", 690, 470, 26, Hex(0x46c8ff));
  return c;
}

// The plain lanes below, the gravity lanes drawn on a second surface above, notes meeting.
void ParallelDiagram(Canvas& c, float cx, float top, float bottom) {
  // The two fields end 14 px short of the middle on either side, which leaves a gap of 28 px. Both
  // are narrow there and have their hit lines at the outer edges: between 40 and 480 those lie at
  // about y = 65 and y = 455.
  const float mid = (top + bottom) / 2;
  Lanes(c, cx, top, mid - 14, 260, 150, Hex(0xff6ec8), Hex(0xff9ad8), false);
  Lanes(c, cx, mid + 14, bottom, 150, 260, Hex(0x46c8ff), Hex(0x7ad8ff), true);
}

Canvas GuideParallel() {
  Canvas c(900, 520);
  Frame(c, Hex(0xff6ec8));
  ParallelDiagram(c, 380, 40, 480);
  Arrow(c, {720, 100}, {720, 210}, Hex(0xff9ad8));
  Arrow(c, {720, 420}, {720, 310}, Hex(0x7ad8ff));
  Label(c, "PARALLEL", 720, 260, 24, Hex(0xffffff));
  return c;
}

void GaugeDiagram(Canvas& c, float cx, float cy, float w, float fill) {
  c.Fill(RoundRect(cx, cy, w / 2, 26, 13), Hex(0x231d52));
  c.Fill(Outline(RoundRect(cx, cy, w / 2, 26, 13), 2), Hex(0x8c78ff));
  // fill is a share from 0 to 1 of the width inside an 8 px margin. With w = 700 and 0.62 the bar
  // is about 424 px long. Its left edge stays put, so the centre moves by half the length.
  const float fw = (w - 16) * fill;
  // The gradient spans the whole gauge rather than the filled part, so a given spot has the same
  // colour however full it is.
  c.Fill(RoundRect(cx - w / 2 + 8 + fw / 2, cy, fw / 2, 18, 10), Linear({cx - w / 2, 0}, {cx + w / 2, 0}, Hex(0x6cff8a), Hex(0x46c8ff)));
  for (int i = 1; i < 10; ++i) {
    const float x = cx - w / 2 + i * w / 10;
    c.Fill(Segment({x, cy - 16}, {x, cy + 16}, 1), Hex(0x000000, 0.25f));
  }
}

Canvas GuideGauge() {
  Canvas c(900, 520);
  Frame(c, Hex(0x6cff8a));
  GaugeDiagram(c, 450, 150, 700, 0.62f);
  Label(c, "MISS", 250, 270, 34, Hex(0xff5f7e));
  Arrow(c, {340, 270}, {540, 190}, Hex(0xff5f7e));
  c.Fill(RoundRect(450, 400, 230, 46, 20), Linear({0, 354}, {0, 446}, Hex(0xffce60), Hex(0xff8c42)));
  Label(c, "HARD CLEAR", 450, 400, 30, Hex(0x2a1c3a));
  return c;
}

// A tall night sky for the credits: stars, the observatory dome at the bottom.
Canvas CreditsBackground() {
  Canvas c(1280, 2880);
  // Reaches 10 px past the canvas on all sides, so no softened edge of the shape shows at the
  // border.
  c.Fill(RoundRect(640, 1440, 650, 1450, 0), Linear({0, 0}, {0, 2880}, Hex(0x05041a), Hex(0x2a1850)));
  Dice d(2024);
  for (int i = 0; i < 520; ++i) {
    // Each star takes five draws in turn: x, y, size, tint and opacity. Adding or dropping one
    // changes the stars that come after it. Stars stop at y = 2500, above the top of the hill at
    // 2600.
    const float x = d.Range(0, 1280), y = d.Range(0, 2500), r = d.Range(0.8f, 2.6f);
    // One star in three leans to pink and the others to blue, by at most 60%, so they all stay
    // near white.
    const Color col = Mix(Hex(0xffffff), i % 3 ? Hex(0x9fdcff) : Hex(0xffd1ee), d.Unit() * 0.6f);
    c.Fill(Circle(x, y, r), WithAlpha(col, d.Range(0.4f, 1.0f)));
    if (r > 2.3f) c.Glow(x, y, r * 8, WithAlpha(col, 0.35f));
  }
  // A band of light across the middle of the roll.
  for (int k = 0; k < 8; ++k) c.Glow(200 + k * 130.0f, 1100 + k * 60.0f, 380, Hex(0x8c78ff, 0.10f));
  // The observatory on its hill.
  c.Fill(Ellipse(640, 2960, 1100, 360), Hex(0x0d0a26));
  c.Fill(RoundRect(640, 2560, 190, 110, 10), Hex(0x1a1640));
  // The upper half of a circle. Its radius equals the half width of the building and its base dips
  // below the building's top at 2450, so dome and walls join without a gap.
  c.Fill(Intersect(Circle(640, 2470, 190), RoundRect(640, 2380, 200, 92, 0)), Linear({0, 2280}, {0, 2470}, Hex(0x3a3180), Hex(0x1a1640)));
  c.Fill(Polygon({{600, 2300}, {660, 2296}, {720, 2150}, {700, 2140}}), Hex(0x46c8ff, 0.85f));
  c.Glow(712, 2146, 120, Hex(0x46c8ff, 0.5f));
  for (int i = 0; i < 4; ++i) c.Fill(RoundRect(520 + i * 80.0f, 2570, 14, 22, 4), Hex(0xffce60, 0.9f));
  return c;
}

// Two small pictures of the fast-flow button (normal, fast).
Canvas FlowButton(bool fast) {
  Canvas c(160, 96);
  c.Fill(RoundRect(80, 48, 76, 44, 22), fast ? Hex(0xff6ec8) : Hex(0x2a2260));
  c.Fill(Outline(RoundRect(80, 48, 76, 44, 22), 2.5f), fast ? Hex(0xffd1ee) : Hex(0x8c78ff));
  const Color w = Hex(0xffffff);
  const int n = fast ? 3 : 1;
  for (int i = 0; i < n; ++i) {
    // Keeps the row centred on x = 80: three arrows sit at 52, 80 and 108, a single one at 80.
    const float x = 80 - (n - 1) * 14.0f + i * 28.0f;
    c.Fill(Polygon({{x - 12, 30}, {x + 16, 48}, {x - 12, 66}}), w);
  }
  return c;
}

// Rings that turn slowly behind the lobby's illustration: each has marks, so the turn shows.
Canvas DecoRing(int kind) {
  Canvas c(512, 512);
  const float cx = 256, cy = 256;
  const Color w = Hex(0xffffff);
  switch (kind) {
    case 0:  // dashes
      for (int i = 0; i < 36; ++i) {
        // Each of the 36 steps covers 10 degrees and the dash fills the first 5, so dashes and
        // gaps are equally long.
        const float a0 = i * 2 * kPi / 36, a1 = a0 + kPi / 36;
        c.Fill(Segment({cx + 240 * std::cos(a0), cy + 240 * std::sin(a0)}, {cx + 240 * std::cos(a1), cy + 240 * std::sin(a1)}, 3),
               WithAlpha(w, 0.8f));
      }
      break;
    case 1:  // four long arcs with a dot at the end of each
      for (int i = 0; i < 4; ++i) {
        // The arcs start 90 degrees apart and span 60, which leaves gaps of 30. Each is drawn as
        // 24 short segments, enough to look round at this radius.
        const float a = i * kPi / 2;
        std::vector<Pt> arc;
        for (int k = 0; k <= 24; ++k) {
          const float t = a + k * (kPi / 3) / 24;
          arc.push_back({cx + 220 * std::cos(t), cy + 220 * std::sin(t)});
        }
        for (size_t k = 0; k + 1 < arc.size(); ++k) c.Fill(Segment(arc[k], arc[k + 1], 4), WithAlpha(w, 0.9f));
        c.Fill(Circle(arc.back().x, arc.back().y, 9), w);
      }
      break;
    default:  // a thin ring with ticks
      c.Fill(Ring(cx, cy, 200, 1.5f), WithAlpha(w, 0.7f));
      for (int i = 0; i < 60; ++i) {
        // Ticks stand 6 degrees apart and point inwards from the ring. Each fifth one is longer
        // and thicker, which makes 12 long ones.
        const float a = i * 2 * kPi / 60, l = i % 5 ? 10.0f : 24.0f;
        c.Fill(Segment({cx + 200 * std::cos(a), cy + 200 * std::sin(a)}, {cx + (200 - l) * std::cos(a), cy + (200 - l) * std::sin(a)},
                       i % 5 ? 1.5f : 2.5f),
               WithAlpha(w, 0.8f));
      }
      break;
  }
  return c;
}

}  // namespace

std::vector<NamedCanvas> DrawStoryPictures() {
  std::vector<NamedCanvas> out;
  const std::string chars = "Lx_Prefabs/DialogueObjects/Characters/";
  const std::string guides = "Lx_Prefabs/DialogueObjects/GuideImage/";
  out.emplace_back(chars + "mira", DrawMira());
  out.emplace_back(chars + "vega", DrawVega());
  out.emplace_back(chars + "pip", DrawPip());
  out.emplace_back(guides + "guide_lanes", GuideLanes());
  out.emplace_back(guides + "guide_select", GuideSelect());
  out.emplace_back(guides + "guide_parallel", GuideParallel());
  out.emplace_back(guides + "guide_gauge", GuideGauge());
  out.emplace_back("Image/Credits/background", CreditsBackground());
  out.emplace_back("Image/Credits/flow_normal", FlowButton(false));
  out.emplace_back("Image/Credits/flow_fast", FlowButton(true));
  // Kinds 0 and 1 have their own cases in DecoRing, and 2 takes its default branch.
  for (int k = 0; k < 3; ++k) out.emplace_back("Image/Common/deco_ring_" + std::to_string(k), DecoRing(k));
  return out;
}

// Lays out the page from w and h, then picks the picture by the exact pair of guide and page. An
// unknown pair is not an error: it returns the background with an empty panel. Many offsets inside
// the branches are fixed pixels that do not shrink with the canvas, so a much smaller size would
// push drawings out of the panel.
Canvas DrawGuideDiagram(const std::string& guide, const std::string& page, int w, int h) {
  Canvas c(w, h);
  c.Fill(RoundRect(w / 2.0f, h / 2.0f, w / 2.0f, h / 2.0f, 0), Linear({0, 0}, {0, static_cast<float>(h)}, Hex(0x1c1744), Hex(0x0a0820)));
  c.Glow(w * 0.75f, h * 0.3f, h * 0.7f, Hex(0x8c78ff, 0.18f));
  c.Glow(w * 0.2f, h * 0.9f, h * 0.6f, Hex(0x46c8ff, 0.12f));
  // The picture sits on the right half; the left half takes the texts.
  const float px = w * 0.52f, py = h * 0.16f, pw = w * 0.44f, ph = h * 0.7f;
  c.Fill(RoundRect(px + pw / 2, py + ph / 2, pw / 2, ph / 2, 24), Hex(0x120e30, 0.9f));
  c.Fill(Outline(RoundRect(px + pw / 2, py + ph / 2, pw / 2, ph / 2, 24), 2.5f), Hex(0x8c78ff, 0.7f));
  const float cx = px + pw / 2, cy = py + ph / 2;
  if (guide == "SelectMusic" && page == "00") {
    const float s = pw / 800;
    // Centres the diagram's 420 units in the panel and then lifts it by 40. At 1280 by 720 s is
    // 0.704, so its origin lies 76 px below the panel's top.
    SelectDiagram(c, px + 10, py + (ph - 420 * s) / 2 - 40 * s, s);
  } else if (guide == "SelectMusic" && page == "01") {
    Lock(c, cx - 110, cy - 30, 120, Hex(0xffce60));
    Label(c, "DISC", cx + 90, cy - 80, 34, Hex(0xffce60));
    Label(c, "CORE", cx + 90, cy - 10, 34, Hex(0x46c8ff));
    Label(c, "TRIAL", cx + 90, cy + 60, 34, Hex(0xff6ec8));
  } else if (guide == "SelectMusic" && page == "02") {
    GaugeDiagram(c, cx, cy - 90, pw * 0.8f, 0.7f);
    Label(c, "PARALLEL", cx, cy + 40, 36, Hex(0xff6ec8));
    Lanes(c, cx, cy + 80, cy + 200, 90, 150, Hex(0xff6ec8), Hex(0xff9ad8), true);
  } else if (guide == "SelectMusic" && page == "X_00") {
    // The near end takes 84% of the panel's width, which leaves room for the hit line to stick out
    // a little.
    Lanes(c, cx, py + 30, py + ph - 30, 80, pw * 0.42f, Hex(0x46c8ff), Hex(0x7ad8ff), true);
  } else if (guide == "SelectMusic" && page == "X_01") {
    Lanes(c, cx, py + 30, py + ph - 30, 80, pw * 0.42f, Hex(0x46c8ff), Hex(0x7ad8ff), true);
    // A slide and a row of trace diamonds over the lanes.
    c.Fill(Path({cx - 60, py + 80}).C({cx - 40, py + 200}, {cx + 80, py + 260}, {cx + 90, py + ph - 80})
               .L({cx + 130, py + ph - 80}).C({cx + 120, py + 250}, {cx, py + 190}, {cx - 20, py + 80}).Shape(),
           Hex(0x7ad8ff, 0.55f));
    // Four diamonds in a slanting row, each 40 px right of and 30 px below the one before, drawn
    // last so they lie over lanes and slide.
    for (int i = 0; i < 4; ++i) {
      const float x = cx - 120 + i * 40.0f, y = py + 120 + i * 30.0f;
      c.Fill(Polygon({{x, y - 14}, {x + 14, y}, {x, y + 14}, {x - 14, y}}), Hex(0xffce60));
    }
  } else if (guide == "SelectMusic" && page == "X_02") {
    ParallelDiagram(c, cx, py + 20, py + ph - 20);
  } else if (guide == "UpdateNotice" && page == "00") {
    DrawTextCentered(c, "NEW", cx, cy - 120, TextStyle{60, 10}, Flat(Hex(0xffce60)));
    Star(c, cx - 150, cy + 40, 50, Hex(0xffce60));
    Star(c, cx, cy + 60, 70, Hex(0x46c8ff));
    Star(c, cx + 150, cy + 40, 50, Hex(0xff6ec8));
  } else if (guide == "UpdateNotice" && page == "01") {
    // A smaller, simpler version of DrawPip's face: the same body colours and eyes, without
    // antenna, fins or mouth.
    c.Fill(Circle(cx, cy, 120), Radial({cx - 40, cy - 40}, 180, Hex(0xffffff), Hex(0x8fa2dc)));
    c.Fill(RoundRect(cx, cy + 4, 88, 56, 36), Hex(0x1b2250));
    c.Fill(RoundRect(cx - 34, cy - 4, 14, 22, 11), Hex(0x8ff7ff));
    c.Fill(RoundRect(cx + 34, cy - 4, 14, 22, 11), Hex(0x8ff7ff));
  }
  return c;
}

}  // namespace lx::art
