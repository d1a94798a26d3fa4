// lx-artgen OUT_DIR [SOURCE_ASSETS_DIR]
// Draws every picture the game loads from the generated asset root (covers, note
// skins, lane gears, backgrounds, combo and judgment skins, overlays, rank and
// clear-state pictures, item and shop thumbnails, dialogue portraits and guide pictures,
// guide pages, the credits background) and synthesises the key sounds.
// Item counts and shop thumbnail names come from the catalogue tables when given.
#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "artgen/canvas.h"
#include "artgen/covers.h"
#include "artgen/glyphs.h"
#include "artgen/guides.h"
#include "artgen/menu_sounds.h"
#include "artgen/sounds.h"
#include "artgen/story.h"
#include "platform/cli.h"
#include "platform/fs.h"

using namespace lx::art;

namespace {

constexpr float kPi = 3.14159265f;

// Output directory that Save puts in front of each picture name. main sets it from the first
// argument before any drawing starts; a Save call made earlier would build its path from an empty
// root.
std::string g_root;
// Running totals for the whole run. Save adds to one or the other, and main adds one more failure
// when the guide pages cannot be drawn; g_failed then helps decide the exit code.
int g_written = 0, g_failed = 0;

// Names are relative to g_root and carry no extension, so "Icons/a" is written to
// g_root/Icons/a.png. A failed write is reported and counted but does not stop the run, so one bad
// path still leaves the remaining pictures to be drawn. The signature also lets it be handed to
// DrawGuidePages as a callback.
void Save(const Canvas& c, const std::string& name) {
  if (c.SavePng(g_root + "/" + name + ".png")) {
    ++g_written;
  } else {
    ++g_failed;
    std::fprintf(stderr, "[ArtGen] Save %s - Failed: %s\n", name.c_str(), IMG_GetError());
  }
}

// Pads to at least four digits, so 7 becomes "0007". A number above 9999 simply gets longer, and
// the 16 bytes hold any int with its terminator.
std::string Num4(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d", n);
  return b;
}

// Width and height swap, and pixel (x, y) goes to (y, w - 1 - x). For a 400 x 80 plate the left
// edge x = 0 lands on row 399 and the right edge x = 399 on row 0. Each source pixel hits exactly
// one target pixel, so nothing is resampled.
Canvas Rotate90(const Canvas& src) {
  // Counter-clockwise: text reads bottom to top, as on a side panel.
  Canvas out(src.h(), src.w());
  for (int y = 0; y < src.h(); ++y)
    for (int x = 0; x < src.w(); ++x) out.Blend(y, src.w() - 1 - x, src.At(x, y), 1.0f);
  return out;
}

// --- note skins ----------------------------------------------------------------------

struct Skin {
  // Chosen per skin in SkinFor and read by NoteBody and the joint, end and mark helpers. Any value
  // other than 1 or 2 is drawn as the prism bar.
  int shape;  // 0 prism bar, 1 candy capsule, 2 monochrome
  Color plain, gravity, mine, trace, impact;
  // When it is not empty it must hold at least five colours: DrawNoteSet reads entries 0 to 4
  // without a bounds check, and the "candy" shop card reads entries 0, 2 and 4.
  std::vector<Color> lanes;  // per-lane colours (plain side), empty for none
};

// Numbers without a case of their own share the default look. A catalogue with more than three
// skins therefore still gets a full set of files for skin 3, drawn like skin 0.
Skin SkinFor(int n) {
  switch (n) {
    case 1:
      return {1, Hex(0x7cc6fe), Hex(0x6ef0d2), Hex(0x5b2a86), Hex(0xfff06b), Hex(0xff9f1c),
              {Hex(0xff8fab), Hex(0xffc46b), Hex(0x8be38b), Hex(0x7cc6fe), Hex(0xb79cff)}};
    case 2:
      return {2, Hex(0xf2f2f2), Hex(0x9a9a9a), Hex(0x111111), Hex(0xffffff), Hex(0xbdbdbd), {}};
    default:
      return {0, Hex(0x38b6ff), Hex(0xff5fd2), Hex(0xe53935), Hex(0xffc93c), Hex(0xff8a00), {}};
  }
}

Color Darker(Color c, float f = 0.55f) { return {c.r * f, c.g * f, c.b * f, c.a}; }
Color Lighter(Color c, float f = 0.45f) { return Mix(c, Hex(0xffffff), f); }

// The body of a tap note: a bar across the lane.
void NoteBody(Canvas& c, const Skin& s, Color col, bool multi) {
  float w = c.w(), h = c.h();
  float cx = w / 2, cy = h / 2, hw = w * 0.46f, hh = h * 0.34f;
  switch (s.shape) {
    case 1: {
      // A corner radius equal to the half height makes the ends full half circles, which gives the
      // capsule.
      auto body = RoundRect(cx, cy, hw, hh, hh);
      c.Fill(body, Linear({0, cy - hh}, {0, cy + hh}, Lighter(col, 0.25f), Darker(col, 0.8f)));
      c.Fill(RoundRect(cx, cy - hh * 0.45f, hw * 0.85f, hh * 0.25f, hh * 0.25f), Hex(0xffffff, 0.55f));
      c.Fill(Outline(body, 2.0f), Darker(col, 0.6f));
      break;
    }
    case 2: {
      auto body = RoundRect(cx, cy, hw, hh, 6);
      c.Fill(body, col);
      c.Fill(Outline(body, 2.5f), Hex(0x000000));
      c.Fill(RoundRect(cx, cy, hw * 0.7f, 2.0f, 1), Hex(0x000000, 0.6f));
      break;
    }
    default: {
      auto body = RoundRect(cx, cy, hw, hh, 8);
      c.Fill(body, Linear({0, cy - hh}, {0, cy + hh}, Lighter(col, 0.35f), col));
      c.Fill(RoundRect(cx, cy - hh * 0.5f, hw * 0.9f, hh * 0.18f, 3), Hex(0xffffff, 0.6f));
      c.Fill(Outline(body, 2.0f), Darker(col, 0.5f));
      break;
    }
  }
  if (multi) {
    // Simultaneous notes get a bright frame so pairs read at a glance.
    c.Fill(Outline(RoundRect(cx, cy, hw + 3, hh + 3, s.shape == 1 ? hh + 3 : 10), 3.0f), Hex(0xfff3b0));
  }
}

// An X pressed flat to 60% of its width, because notes are much wider than tall. With r = 13.2 on
// a 60 px note it reaches 7.9 px up and down and stays inside the body's 20.4.
void MineMark(Canvas& c, float cx, float cy, float r) {
  c.Fill(Segment({cx - r, cy - r * 0.6f}, {cx + r, cy + r * 0.6f}, 3.5f), Hex(0xffffff));
  c.Fill(Segment({cx - r, cy + r * 0.6f}, {cx + r, cy - r * 0.6f}, 3.5f), Hex(0xffffff));
}

void InverseMark(Canvas& c, float cx, float cy, float size, Color col) {
  // Two chevrons pointing up: "this one belongs to the other surface".
  for (int k = 0; k < 2; ++k) {
    // y grows downwards, so the smaller y of the middle point is what makes each chevron point up.
    // For k = 0 and 1 the base line sits at cy - 0.25 size and cy + 0.65 size, one chevron below
    // the other.
    float y = cy + (k - 0.5f) * size * 0.9f + size * 0.2f;
    c.Fill(Segment({cx - size, y + size * 0.45f}, {cx, y - size * 0.25f}, 2.5f), col);
    c.Fill(Segment({cx, y - size * 0.25f}, {cx + size, y + size * 0.45f}, 2.5f), col);
  }
}

// mark selects the sign laid over the body: 0 for none, 1 for the mine cross, 2 for the chevrons.
// The chevrons turn black on the monochrome skin, where white would be lost on the light body.
// Both signs scale with h, so large notes get larger ones.
Canvas NotePicture(const Skin& s, int h, Color col, bool multi, int mark) {
  Canvas c(200, h);
  NoteBody(c, s, col, multi);
  if (mark == 1) MineMark(c, 100, h / 2.0f, h * 0.22f);
  if (mark == 2) InverseMark(c, 100, h / 2.0f, h * 0.16f, s.shape == 2 ? Hex(0x000000) : Hex(0xffffff));
  return c;
}

// Slide joints and ends, and trace notes: smaller marks in the same colours.
Canvas JointPicture(const Skin& s, Color col, int mark) {
  Canvas c(200, 60);
  auto d = s.shape == 1 ? Circle(100, 30, 17) : Polygon({{100, 10}, {122, 30}, {100, 50}, {78, 30}});
  c.Fill(d, Linear({0, 10}, {0, 50}, Lighter(col, 0.3f), col));
  c.Fill(Outline(d, 2.0f), s.shape == 2 ? Hex(0x000000) : Darker(col, 0.5f));
  if (mark == 1) MineMark(c, 100, 30, 8);
  if (mark == 2) InverseMark(c, 100, 30, 7, Hex(0xffffff));
  return c;
}

Canvas EndPicture(const Skin& s, Color col, int mark) {
  Canvas c(200, 60);
  auto body = RoundRect(100, 30, 70, 13, 13);
  c.Fill(body, col);
  c.Fill(Outline(body, 2.0f), s.shape == 2 ? Hex(0x000000) : Darker(col, 0.5f));
  c.Fill(RoundRect(100, 30, 44, 3, 3), Hex(0xffffff, 0.8f));
  if (mark == 1) MineMark(c, 100, 30, 7);
  if (mark == 2) InverseMark(c, 100, 30, 6, Hex(0xffffff));
  return c;
}

// The fill is normally the skin's one trace colour, the same for both sides. The edge tells them
// apart, which is why the caller passes the side's own colour, or white for a mine.
Canvas TracePicture(Color col, Color edge, int mark) {
  Canvas c(200, 60);
  auto d = Polygon({{100, 14}, {132, 30}, {100, 46}, {68, 30}});
  c.Fill(d, col);
  c.Fill(Outline(d, 2.5f), edge);
  if (mark == 1) MineMark(c, 100, 30, 7);
  return c;
}

// The impact overlay: a burst frame around the note in the impact colour.
Canvas ImpactPicture(const Skin& s) {
  Canvas imp(200, 60);
  imp.Fill(Outline(RoundRect(100, 30, 96, 27, 12), 2.5f), s.impact);
  // Heavy corner brackets and side arrows: an impact note reads as "hit hard".
  for (int sx = -1; sx <= 1; sx += 2)
    for (int sy = -1; sy <= 1; sy += 2) {
      // sx and sy run over -1 and +1, so the same three lines make all four corners. The corners
      // lie at x = 6 and 194, y = 5 and 55, and subtracting the sign makes both arms run inwards,
      // 26 px across and 14 px down or up.
      Pt corner{100 + sx * 94.0f, 30 + sy * 25.0f};
      imp.Fill(Segment(corner, {corner.x - sx * 26, corner.y}, 4.0f), s.impact);
      imp.Fill(Segment(corner, {corner.x, corner.y - sy * 14}, 4.0f), s.impact);
    }
  for (int sx = -1; sx <= 1; sx += 2)
    imp.Fill(Polygon({{100 + sx * 84.0f, 18}, {100 + sx * 98.0f, 30}, {100 + sx * 84.0f, 42}}), s.impact);
  return imp;
}

// Thumbnail: a plain, a gravity and a mine note on a dark card.
Canvas SkinThumbnail(const Skin& s) {
  Canvas t(256, 256, Hex(0x151a26));
  // Draws one 200 x 60 note and pastes it at x = 28, which centres it on the 256 px card. The rows
  // at 40, 100 and 160 touch without overlapping, because they are 60 px apart. The name only
  // picks the colour and the cross; an unknown name would paste an empty picture.
  auto put = [&](const std::string& name, int y) {
    Canvas n(200, 60);
    if (name == "plain") NoteBody(n, s, s.lanes.empty() ? s.plain : s.lanes[0], false);
    if (name == "gravity") NoteBody(n, s, s.gravity, false);
    if (name == "mine") { NoteBody(n, s, s.mine, false); MineMark(n, 100, 30, 13); }
    t.Draw(n, 28, y);
  };
  put("plain", 40);
  put("gravity", 100);
  put("mine", 160);
  return t;
}

// Writes the complete picture set for one skin number. Side 1 treats the plain colour as its own
// and gravity as the other, and side 2 swaps them, so "_Inv" files show the opposite side's
// colour. Names join the parts in a fixed order, for example ".../Notes/0001/1_LNote_M_lane3". A
// skin without lane colours gives 40 note pictures and a thumbnail; lane colours add 20 more.
void DrawNoteSet(int skin_no) {
  const Skin s = SkinFor(skin_no);
  const std::string base = "Lx_Image/Lx_GamePlayComponents/Notes/" + Num4(skin_no) + "/";
  for (int side = 1; side <= 2; ++side) {
    const Color own = side == 1 ? s.plain : s.gravity;
    const Color other = side == 1 ? s.gravity : s.plain;
    const std::string p = base + std::to_string(side);
    for (int large = 0; large <= 1; ++large) {
      const int h = large ? 100 : 60;
      const std::string n = large ? "_LNote" : "_Note";
      Save(NotePicture(s, h, own, false, 0), p + n);
      Save(NotePicture(s, h, s.mine, false, 1), p + n + "_Mine");
      Save(NotePicture(s, h, other, false, 2), p + n + "_Inv");
      Save(NotePicture(s, h, own, true, 0), p + n + "_M");
      Save(NotePicture(s, h, other, true, 2), p + n + "_M_Inv");
      // Lane colours replace the plain colour, so only side 1 gets these variants. Files are
      // numbered from 1 while the vector counts from 0: lanes[2] is saved as "_lane3".
      if (!s.lanes.empty() && side == 1)
        for (int l = 0; l < 5; ++l) {
          Save(NotePicture(s, h, s.lanes[l], false, 0), p + n + "_lane" + std::to_string(l + 1));
          Save(NotePicture(s, h, s.lanes[l], true, 0), p + n + "_M_lane" + std::to_string(l + 1));
        }
    }
    Save(JointPicture(s, own, 0), p + "_Joint");
    Save(JointPicture(s, s.mine, 1), p + "_Joint_Mine");
    Save(JointPicture(s, other, 2), p + "_Joint_Inv");
    Save(EndPicture(s, own, 0), p + "_End");
    Save(EndPicture(s, s.mine, 1), p + "_End_Mine");
    Save(EndPicture(s, other, 2), p + "_End_Inv");
    Save(TracePicture(s.trace, own, 0), p + "_Trace");
    Save(TracePicture(s.mine, Hex(0xffffff), 1), p + "_Trace_Mine");
    Save(TracePicture(s.trace, other, 2), p + "_Trace_Inv");
    Save(ImpactPicture(s), p + "_Impacted");
  }
  Save(SkinThumbnail(s), "Lx_Image/CustomizableItems/Thumbnails/NoteSkins/" + Num4(skin_no));
}

// --- lane gears ----------------------------------------------------------------------

struct Gear { Color lane_top, lane_bottom, edge, emit, gauge; };

// As with SkinFor, unlisted numbers fall back to the look of gear 0, so extra catalogue entries
// still get files.
Gear GearFor(int n) {
  switch (n) {
    case 1: return {Hex(0x0d0221, 0.85f), Hex(0x1b0a3c, 0.9f), Hex(0xff2fd6), Hex(0x2ff9ff), Hex(0x7cff4f)};
    case 2: return {Hex(0x2a1a0e, 0.9f), Hex(0x4a2e18, 0.92f), Hex(0xc08a4a), Hex(0xffd59a), Hex(0x9ad06a)};
    default: return {Hex(0x0b1526, 0.85f), Hex(0x13253f, 0.9f), Hex(0x7fd3ff), Hex(0xffffff), Hex(0x4cff9a)};
  }
}

void DrawLaneGear(int n) {
  const Gear g = GearFor(n);
  const std::string dir = "Lx_Image/Lx_GamePlayComponents/Backgrounds/LaneGearSkin/" + Num4(n);
  Canvas base(64, 512);
  // The rectangle's half extents are 2 px larger than half the canvas. That pushes its softened
  // border outside the picture, so the colour runs at full strength right up to the edge. The
  // backdrop fills below use the same trick.
  base.Fill(RoundRect(32, 256, 34, 258, 0), Linear({0, 0}, {0, 512}, g.lane_top, g.lane_bottom));
  base.Fill(RoundRect(1, 256, 1, 258, 0), WithAlpha(g.edge, 0.35f));
  base.Fill(RoundRect(63, 256, 1, 258, 0), WithAlpha(g.edge, 0.35f));
  if (n == 2)  // wood grain
    for (int k = 0; k < 9; ++k) base.Fill(RoundRect(8 + k * 6.0f, 256, 0.6f, 258, 0), Hex(0x1a0f06, 0.25f));
  Save(base, dir + "/MainPlay_laneP_Base");
  Canvas border(64, 64);
  border.Fill(RoundRect(32, 32, 34, 34, 0), WithAlpha(g.lane_bottom, 0.6f));
  border.Fill(Outline(RoundRect(32, 32, 31, 31, 0), 1.0f), WithAlpha(g.edge, 0.8f));
  Save(border, dir + "/MainPlay_laneG_Border");
  // Makes one 16 px wide edge strip. The line sits at x = 11 on the left strip and x = 5 on the
  // right, mirror images of each other. The glow gradient is transparent at the strip's side
  // nearest the line (16 or 0) and strongest at the line itself. A glow of 0 skips that layer.
  auto edge = [&](Color col, bool left, float glow) {
    Canvas e(16, 512);
    float x = left ? 11 : 5;
    e.Fill(RoundRect(x, 256, 2.5f, 258, 0), col);
    if (glow > 0) e.Fill(RoundRect(x, 256, 6, 258, 0), Linear({left ? 16.0f : 0.0f, 0}, {x, 0}, WithAlpha(col, 0), WithAlpha(col, glow)));
    return e;
  };
  for (int lr = 0; lr < 2; ++lr) {
    std::string sfx = lr == 0 ? "_L" : "_R";
    bool left = lr == 0;
    Save(edge(g.edge, left, 0.3f), dir + "/MainPlay_laneP_Edge" + sfx);
    Save(edge(Darker(g.edge, 0.7f), left, 0.0f), dir + "/MainPlay_laneG_Edge_Base" + sfx);
    Save(edge(g.emit, left, 0.7f), dir + "/MainPlay_laneG_Edge_BaseEmit" + sfx);
    Save(edge(Lighter(g.edge, 0.3f), left, 0.2f), dir + "/MainPlay_laneG_Edge_Upper" + sfx);
    // The side-panel template parts: base, emitter, gauge and gauge frame.
    std::string pre = "Lx_Prefabs/Lx_GamePlayLaneGearSkin/LaneGear" + Num4(n) + (left ? "L" : "R") + "/";
    // The four parts share a 48 x 512 canvas and the centre (24, 256), so they line up when
    // stacked without offsets. The gauge is 2 px smaller in each half extent than its dark base (6
    // x 228 against 8 x 230), which leaves a thin frame around it.
    Canvas pb(48, 512);
    pb.Fill(RoundRect(24, 256, 20, 250, 8), WithAlpha(g.lane_bottom, 0.95f));
    pb.Fill(Outline(RoundRect(24, 256, 20, 250, 8), 1.5f), g.edge);
    Save(pb, pre + "Base");
    Canvas pe(48, 512);
    pe.Fill(Outline(RoundRect(24, 256, 20, 250, 8), 3.0f), WithAlpha(g.emit, 0.9f), 3.0f);
    Save(pe, pre + "Emit");
    Canvas pgb(48, 512);
    pgb.Fill(RoundRect(24, 256, 8, 230, 4), Hex(0x000000, 0.55f));
    pgb.Fill(Outline(RoundRect(24, 256, 8, 230, 4), 1.0f), WithAlpha(g.edge, 0.8f));
    Save(pgb, pre + "GaugeBase");
    Canvas pg(48, 512);
    pg.Fill(RoundRect(24, 256, 6, 228, 3), Linear({0, 30}, {0, 482}, Lighter(g.gauge, 0.3f), g.gauge));
    Save(pg, pre + "Gauge");
  }
  // Thumbnail: five lanes in perspective.
  Canvas t(256, 256, Hex(0x0a0d14));
  for (int l = 0; l < 5; ++l) {
    // Lanes are 12 px wide at the top and 44 px at the bottom. The far edge runs from 98 to 158
    // and the near edge from 18 to 238, so both are centred on x = 128. The rails drawn afterwards
    // use the same numbers and must change together with these.
    float x0 = 98 + l * 12.0f, x1 = 110 + l * 12.0f, bx0 = 18 + l * 44.0f, bx1 = 62 + l * 44.0f;
    t.Fill(Polygon({{x0, 30}, {x1, 30}, {bx1, 240}, {bx0, 240}}), Linear({0, 30}, {0, 240}, g.lane_top, g.lane_bottom));
  }
  for (int l = 0; l <= 5; ++l)
    t.Fill(Segment({98 + l * 12.0f, 30}, {18 + l * 44.0f, 240}, l == 0 || l == 5 ? 2.0f : 0.8f), g.edge);
  t.Fill(RoundRect(128, 205, 110, 2.5f, 1), g.emit);
  Save(t, "Lx_Image/CustomizableItems/Thumbnails/LaneGears/" + Num4(n));
}

// --- backgrounds ---------------------------------------------------------------------

void DrawBackgrounds() {
  // Several canvases are used twice, once as a game picture and again for a thumbnail. The star
  // generator is also shared between the saved sky and its thumbnail, so the order of the steps
  // matters.
  const std::string dir = "Lx_Prefabs/Lx_GamePlayBGSkin/";
  // BG0000 frames the song's cover: a vignette laid over it.
  Canvas v(640, 360);
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 640; ++x) {
      // Distances are scaled by half the picture size, so d is 0 in the centre, 1 in the middle of
      // each side and about 1.41 in the corners. Inside 0.55 nothing is darkened. At a side's
      // middle the black is (1 - 0.55) * 1.1 = 0.495 strong, and the corners would reach 0.95 but
      // are held at 0.85.
      float dx = (x - 320) / 320.0f, dy = (y - 180) / 180.0f;
      float d = std::sqrt(dx * dx + dy * dy);
      v.Blend(x, y, Hex(0x000000), std::clamp((d - 0.55f) * 1.1f, 0.0f, 0.85f));
    }
  Save(v, dir + "BG0000");
  // BG0001 and BG0002 are laid over the song's backdrop (drawn from its cover's colours), so
  // every song plays in its own light: they carry only their motif, mostly transparent.
  // BG0001: a quiet laboratory grid.
  Canvas lab(1280, 720);
  // The four last numbers bound the area that is visited. A line is little more than a pixel wide,
  // so a five pixel strip is enough and the whole 1280 x 720 canvas need not be walked for each
  // one. A thicker line needs a wider box or it will be cut off.
  for (int x = 0; x <= 1280; x += 64) lab.FillBox(RoundRect(x, 360, 0.6f, 362, 0), Flat(Hex(0xe6fbff, 0.13f)), x - 2, 0, x + 3, 720);
  for (int y = 0; y <= 720; y += 64) lab.FillBox(RoundRect(640, y, 642, 0.6f, 0), Flat(Hex(0xe6fbff, 0.13f)), 0, y - 2, 1280, y + 3);
  Dice d(7);
  for (int i = 0; i < 14; ++i) {
    // Rounding to a whole number before multiplying by 64 puts each node exactly on a grid
    // crossing, from (64, 64) to (1216, 640). Two of the fourteen may land on the same crossing,
    // where they simply add up.
    float x = std::round(d.Range(1, 19)) * 64, y = std::round(d.Range(1, 10)) * 64;
    lab.FillBox(Ring(x, y, 10, 1.5f), Flat(Hex(0xe6fbff, 0.45f)), x - 14, y - 14, x + 14, y + 14);
    lab.FillBox(Circle(x, y, 3), Flat(Hex(0xe6fbff, 0.6f)), x - 5, y - 5, x + 5, y + 5);
  }
  Save(lab, dir + "BG0001");
  // BG0002: a sea of stars, with the sky darkening towards the top.
  Canvas sea(1280, 720);
  sea.Fill(RoundRect(640, 360, 642, 362, 0), Linear({0, 0}, {0, 720}, Hex(0x02040f, 0.75f), Hex(0x02040f, 0.1f)));
  Dice e(2);
  for (int i = 0; i < 420; ++i) {
    // The three draws are separate declarators, so they run in the order x, y, radius. Reordering
    // them, or adding a draw, shifts all later values and changes the whole sky.
    float x = e.Range(0, 1280), y = e.Range(0, 720), r = e.Range(0.8f, 2.4f);
    // Each seventh star, 60 of the 420, is warm; the others are bluish.
    sea.Glow(x, y, r * 2.0f, Hex(i % 7 == 0 ? 0xffd9a8 : 0xdde8ff, e.Range(0.5f, 1.0f)));
  }
  Save(sea, dir + "BG0002");
  // The thumbnails show each motif over the colours it had before backdrops.
  Canvas lab_shown(1280, 720);
  lab_shown.Fill(RoundRect(640, 360, 642, 362, 0), Linear({0, 0}, {1280, 720}, Hex(0x07202a), Hex(0x0e3a44)));
  // The saved grid is transparent, so it can be laid straight over the solid gradient here instead
  // of being drawn a second time.
  lab_shown.Draw(lab, 0, 0);
  lab_shown.Glow(640, 300, 500, Hex(0x3fd0d9, 0.18f));
  Canvas sea_shown(1280, 720);
  sea_shown.Fill(RoundRect(640, 360, 642, 362, 0), Linear({0, 0}, {0, 720}, Hex(0x02040f), Hex(0x0f1a44)));
  // These clouds take the next values from the generator that placed the stars, so changing the
  // star count also moves them. They go down before the star layer, which keeps the stars in
  // front.
  for (int i = 0; i < 3; ++i) sea_shown.Glow(e.Range(200, 1080), e.Range(100, 600), e.Range(180, 320), Hex(i == 1 ? 0x7a4dff : 0x2a7fff, 0.14f));
  sea_shown.Draw(sea, 0, 0);
  // One flat colour looks the same at any stretch, so 8 x 8 pixels are enough. Despite the file
  // name the pixels are opaque white.
  Canvas dark(8, 8, Hex(0xffffff));
  Save(dark, dir + "DarkFilter");
  // Thumbnails.
  Canvas t0(256, 256, Hex(0x000000));
  t0.Fill(RoundRect(128, 128, 90, 90, 12), Linear({0, 40}, {0, 216}, Hex(0x30304a), Hex(0x141420)));
  // The 16:9 vignette is squeezed to a square on purpose of fit: its ellipse becomes a circle that
  // matches the square card.
  t0.Draw(v.Scaled(256, 256, false), 0, 0);
  Save(t0, "Lx_Image/CustomizableItems/Thumbnails/Backgrounds/0000");
  // 455 x 256 keeps the 1280 x 720 proportions. Pasting it at x = -100 then cuts 100 px from the
  // left and 99 from the right, leaving the middle square undistorted.
  Canvas t1 = lab_shown.Scaled(455, 256, false), t2 = sea_shown.Scaled(455, 256, false);
  Canvas c1(256, 256), c2(256, 256);
  c1.Draw(t1, -100, 0);
  c2.Draw(t2, -100, 0);
  Save(c1, "Lx_Image/CustomizableItems/Thumbnails/Backgrounds/0001");
  Save(c2, "Lx_Image/CustomizableItems/Thumbnails/Backgrounds/0002");
}

// --- combo and judgment skins ---------------------------------------------------------

// Draws text; the pixel style renders small and scales up without smoothing.
Canvas Word(const std::string& text, int w, int h, const TextStyle& st, const Paint& p, Color outline, float outline_px,
            bool pixel) {
  if (!pixel) {
    Canvas c(w, h);
    DrawTextCentered(c, text, w / 2.0f, h / 2.0f, st, p, outline, outline_px);
    return c;
  }
  // The small canvas is a quarter of the size each way, so 320 x 96 becomes 80 x 24 and every
  // small pixel ends up as a 4 x 4 block. Text height, thickness and outline shrink with it, the
  // last two never below 1 px so strokes do not vanish. The paint is not rescaled, so a gradient
  // in full-size coordinates would not fit; the pixel callers pass flat colours.
  const int k = 4;
  Canvas small(w / k, h / k);
  TextStyle s2 = st;
  s2.height /= k;
  s2.thickness = std::max(1.0f, st.thickness / k);
  DrawTextCentered(small, text, w / 2.0f / k, h / 2.0f / k, s2, p, outline, std::max(1.0f, outline_px / k));
  // Snap coverage so the upscaled letters have hard pixel edges.
  Canvas snapped(small.w(), small.h());
  for (int y = 0; y < small.h(); ++y)
    for (int x = 0; x < small.w(); ++x) {
      Color c = small.At(x, y);
      // Pixels with at least 45% coverage become fully opaque and the others stay empty. A higher
      // limit thins the letters and a lower one fattens them.
      if (c.a >= 0.45f) snapped.Blend(x, y, WithAlpha(c, 1.0f), 1.0f);
    }
  return snapped.Scaled(w, h, true);
}

void DrawComboSkins() {
  for (int n = 0; n < 2; ++n) {
    const bool pixel = n == 1;
    const std::string dir = "Lx_Prefabs/Lx_GamePlayComboSkin/ComboSkin" + Num4(n) + "/";
    TextStyle st;
    st.height = 44;
    st.thickness = 7;
    // The gradient uses the coordinates of the canvas the text is drawn on. As each word and digit
    // gets its own canvas, all ten digits show the same shading.
    Paint label = pixel ? Flat(Hex(0xffe066)) : Linear({0, 20}, {0, 80}, Hex(0xffffff), Hex(0x9fdcff));
    Color outline = pixel ? Hex(0x3a1d5c) : Hex(0x0b2a4a);
    Save(Word("COMBO", 320, 96, st, label, outline, 4, pixel), dir + "Label");
    // Digit strip: ten cells of 64 x 96, 0 to 9.
    Canvas digits(640, 96);
    TextStyle ds = st;
    ds.height = 64;
    ds.thickness = 10;
    // Digit i starts at x = i * 64, so 7 occupies 448 to 511. Drawing each digit centred in its
    // own cell keeps the spacing even, although "1" is narrower than "8".
    for (int i = 0; i < 10; ++i) digits.Draw(Word(std::string(1, static_cast<char>('0' + i)), 64, 96, ds, label, outline, 4, pixel), i * 64, 0);
    Save(digits, dir + "Digits");
    TextStyle fs = st;
    fs.height = 30;
    fs.thickness = 6;
    Save(Word("FAST", 200, 64, fs, Flat(Hex(0x4fc3ff)), Hex(0x06223a), 3, pixel), dir + "Fast");
    Save(Word("SLOW", 200, 64, fs, Flat(Hex(0xff9a3c)), Hex(0x3a1a06), 3, pixel), dir + "Slow");
    Canvas t(256, 256, Hex(0x151a26));
    TextStyle big = st;
    big.height = 70;
    big.thickness = 12;
    t.Draw(Word("128", 256, 120, big, label, outline, 4, pixel), 0, 50);
    // The word is drawn 256 px wide and then reduced to 200 x 55. Passing pixel on to Scaled keeps
    // hard edges for the pixel style and smooth ones for the other. An x of 28 centres the result.
    t.Draw(Word("COMBO", 256, 70, st, label, outline, 3, pixel).Scaled(200, 55, pixel), 28, 160);
    Save(t, "Lx_Image/CustomizableItems/Thumbnails/ComboSkins/" + Num4(n));
  }
}

void DrawAccSkins() {
  struct Judge { const char* part; const char* word; uint32_t a, b; };
  const Judge judges[] = {{"Acc-Acc1", "PERFECT", 0xfff3a0, 0x4ff0ff},
                          {"Acc-Acc1-Best", "PERFECT", 0xffffff, 0xffd23f},
                          {"Acc-Acc2", "GREAT", 0xc8ff8a, 0x3ccf6a},
                          {"Acc-Acc3", "GOOD", 0xa8d8ff, 0x4a7dff},
                          {"Acc-Miss", "MISS", 0xd0d0d0, 0xff5a5a},
                          {"Acc-Tick", "PERFECT", 0xfff3a0, 0x4ff0ff}};
  for (int n = 0; n < 2; ++n) {
    const std::string dir = "Lx_Prefabs/Lx_GamePlayAccSkin/AccSkin" + Num4(n) + "/";
    for (const auto& j : judges) {
      // The tick shares its word and colours with "Acc-Acc1" but is drawn smaller and thinner, so
      // it reads as the lighter of the two.
      const bool tick = std::string(j.part) == "Acc-Tick";
      Canvas c(480, 120);
      TextStyle st;
      st.height = tick ? 30 : 46;
      st.thickness = tick ? 6 : 8;
      // All four settings hang on the one condition because commas join them; with semicolons the
      // last three would apply to both skins. The seed comes from the low byte of the top colour,
      // so it is fixed for each row: 0xfff3a0 gives 31 + 160 = 191.
      if (n == 1) st.slant = 0.18f, st.wobble = 1.6f, st.seed = 31 + static_cast<uint32_t>(j.a & 0xff), st.thickness -= 1;
      // The glow has to go down before the text, otherwise it would wash over the letters.
      if (std::string(j.part) == "Acc-Acc1-Best") c.Glow(240, 60, 220, Hex(0xffe680, 0.35f));
      DrawTextCentered(c, j.word, 240, 60, st, Linear({0, 30}, {0, 90}, Hex(j.a), Hex(j.b)),
                       n == 1 ? Hex(0x1a1a1a) : Hex(0x0a1020), n == 1 ? 2.5f : 4.0f);
      Save(c, dir + j.part);
    }
    Canvas t(256, 256, Hex(0x151a26));
    TextStyle st;
    st.height = 40;
    st.thickness = 7;
    if (n == 1) st.slant = 0.18f, st.wobble = 1.6f;
    DrawTextCentered(t, "GREAT", 128, 95, st, Linear({0, 70}, {0, 120}, Hex(0xc8ff8a), Hex(0x3ccf6a)), Hex(0x0a1020), 3);
    DrawTextCentered(t, "GOOD", 128, 165, st, Linear({0, 140}, {0, 190}, Hex(0xa8d8ff), Hex(0x4a7dff)), Hex(0x0a1020), 3);
    Save(t, "Lx_Image/CustomizableItems/Thumbnails/AccSkins/" + Num4(n));
  }
}

// --- overlays, ranks and clear states ------------------------------------------------------

void DrawOverlays() {
  const std::string dir = "Lx_Image/Lx_GamePlayComponents/Overlays/";
  struct Ov { const char* name; const char* word; uint32_t band, a, b; };
  const Ov ovs[] = {{"Overlay_Fail", "FAILED", 0x3a0a10, 0xffb0b0, 0xff3b3b},
                    {"Overlay_FullCombo", "FULL COMBO", 0x0a2a3a, 0xffffff, 0x4ff0ff},
                    {"Overlay_Perfect", "PERFECT", 0x2a1a00, 0xfff7c0, 0xffb300},
                    {"Overlay_Ready", "READY", 0x101828, 0xffffff, 0x9fdcff}};
  for (const auto& o : ovs) {
    Canvas c(1280, 300);
    c.Fill(RoundRect(640, 150, 700, 70, 0), Linear({0, 80}, {0, 220}, Hex(o.band, 0.0f), Hex(o.band, 0.0f)));
    for (int y = 80; y < 220; ++y) {
      // f falls from 1 on the centre row to 0 at the band's upper and lower border. Multiplying by
      // 1.6 and capping at 0.85 gives a flat middle about 33 rows to either side of row 150, with
      // soft borders beyond. The sine factor fades the band sideways from 1 in the middle to 0.6
      // at the ends, so the ends reach at most 0.85 * 0.6 = 0.51.
      float f = 1.0f - std::fabs(y - 150) / 70.0f;
      for (int x = 0; x < 1280; ++x) c.Blend(x, y, Hex(o.band), std::min(0.85f, f * 1.6f) * (0.6f + 0.4f * std::sin(x / 1280.0f * kPi)));
    }
    TextStyle st;
    st.height = 90;
    st.thickness = 15;
    st.spacing = 0.4f;
    if (std::string(o.name) == "Overlay_Perfect") c.Glow(640, 150, 520, Hex(0xffe27a, 0.3f));
    DrawTextCentered(c, o.word, 640, 150, st, Linear({0, 100}, {0, 200}, Hex(o.a), Hex(o.b)), Hex(0x000000, 0.8f), 5);
    Save(c, dir + o.name);
  }
}

// --- the application icon ------------------------------------------------------------

// Five lanes running into the distance over a hit line, a note on the way: the game at a
// glance. Drawn at each size (not scaled down) so the small ones stay crisp.
Canvas AppIcon(int size) {
  // All coordinates below are written for a 256 px icon and multiplied by k, which is 0.0625 for
  // 16 px and 2 for 512 px. A measure without the factor would come out wrong at the other sizes.
  const float k = size / 256.0f;
  Canvas c(size, size);
  c.Fill(RoundRect(128 * k, 128 * k, 120 * k, 120 * k, 44 * k), Linear({0, 0}, {0, 256 * k}, Hex(0x1b2350), Hex(0x070a18)));
  // Lanes: a trapezoid from a narrow top to the hit line.
  const float top = 44 * k, bottom = 184 * k;
  for (int i = 0; i <= 5; ++i) {
    const float f = i / 5.0f;
    // f walks from the left rail to the right one. The rails run from 92 to 164 at the top and
    // from 30 to 226 at the hit line, both centred on 128.
    const Pt a{(92 + 72 * f) * k, top}, b{(30 + 196 * f) * k, bottom};
    c.Fill(Segment(a, b, (i == 0 || i == 5 ? 5.0f : 3.0f) * k), Hex(i == 0 || i == 5 ? 0x7fe9ff : 0x3b8fd0));
  }
  c.Fill(RoundRect(128 * k, bottom, 104 * k, 6 * k, 3 * k), Hex(0xffffff));
  c.Fill(Ellipse(128 * k, bottom, 110 * k, 20 * k), Radial({128 * k, bottom}, 110 * k, Hex(0x5ce1ff, 0.45f), Hex(0x5ce1ff, 0.0f)));
  // Two notes on their way down.
  c.Fill(RoundRect(96.6f * k, 140 * k, 12 * k, 7 * k, 3 * k), Hex(0x5ce1ff));
  // The note positions follow from the rails. At y = 96 the way from top to hit line is (96 - 44)
  // / 140 = 0.371 done, which puts the centre of the fourth lane (f = 0.7) at x = 151.6. The lower
  // note at y = 140 sits in the second lane (f = 0.3) at 96.6 in the same way. Moving the rails or
  // a note's y needs a new x.
  c.Fill(RoundRect(151.6f * k, 96 * k, 9 * k, 5 * k, 2.5f * k), Hex(0xff6fb5));
  return c;
}

void DrawAppIcons() {
  for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
    const std::string px = std::to_string(size) + "x" + std::to_string(size);
    // The folder layout is the one desktop icon themes use, with one directory per pixel size, so
    // the directory name must match the real size of the picture.
    Save(AppIcon(size), "Icons/hicolor/" + px + "/apps/lumavex");
  }
}

// The title's wordmark: our stroke capitals, slanted and lit from within, standing on a
// hit line with five lane marks, the way notes meet it in play. Drawn large (about
// 1800 x 420) and shown smaller, so it stays sharp on big screens.
void DrawLogo() {
  TextStyle st;
  st.height = 220;
  st.thickness = 36;
  st.spacing = 0.62f;
  st.slant = 0.16f;
  const float tw = TextWidth("LUMAVEX", st);
  // The canvas is measured from the word itself, leaving 80 px on both sides. Changing the style's
  // height, spacing or thickness therefore resizes the picture instead of cutting letters off.
  const int w = static_cast<int>(tw) + 160, h = 420;
  Canvas c(w, h);
  c.Glow(w * 0.5f, h * 0.46f, w * 0.4f, Hex(0x46c8ff, 0.16f));
  c.Glow(w * 0.68f, h * 0.40f, w * 0.22f, Hex(0xff6ec8, 0.12f));
  const float x0 = (w - tw) / 2, y0 = 40;
  // A deep shadow, then the letters in a cyan-to-magenta sweep, then a thin white core.
  TextStyle shadow = st;
  shadow.thickness = st.thickness + 24;
  // The shadow's strokes are 24 px thicker. As strokes are placed by their edge, moving the start
  // back by 12 px centres them behind the letters, and the extra 6 px drops the shadow slightly.
  DrawText(c, "LUMAVEX", x0 - 12, y0 - 12 + 6, shadow, Flat(Hex(0x070a1c, 0.85f)));
  DrawText(c, "LUMAVEX", x0, y0, st,
           Linear({x0, y0}, {x0 + tw, y0 + st.height}, Hex(0x5ce1ff), Hex(0xff6fb5)));
  TextStyle core = st;
  core.thickness = 9;
  // With strokes of 36 and 9 px the inset is 13.5 px, which puts the white core in the middle of
  // each letter stroke. Copying st keeps slant and spacing equal, so the layers follow the same
  // shapes.
  const float inset = (st.thickness - core.thickness) / 2;  // strokes are placed by their edge
  DrawText(c, "LUMAVEX", x0 + inset, y0 + inset, core, Flat(Hex(0xffffff, 0.5f)));
  // The hit line under the word, brightest in the middle, with its five lane marks.
  const float line_y = y0 + st.height + st.thickness + 34;
  c.Fill(RoundRect(w / 2.0f, line_y, tw / 2 + 40, 5, 5),
         [&](float x, float) {
           // f is 1 in the middle and 0 at the line's ends, so the opacity goes from 1.0 down to
           // 0.35. The paint works on canvas coordinates, hence the subtraction of w / 2.
           const float f = 1.0f - std::min(1.0f, std::fabs(x - w / 2.0f) / (tw / 2 + 40));
           return Hex(0xe8f6ff, 0.35f + 0.65f * f);
         });
  c.Glow(w / 2.0f, line_y, 420, Hex(0x5ce1ff, 0.18f));
  const uint32_t marks[5] = {0x5ce1ff, 0x8c78ff, 0xff6fb5, 0x8c78ff, 0x5ce1ff};
  for (int i = 0; i < 5; ++i) {
    // i - 2 runs from -2 to 2, so the middle mark sits under the centre of the word. The spacing
    // follows the word's width, and the outer marks stay inside it at about 0.36 of the width from
    // the centre.
    const float x = w / 2.0f + (i - 2) * tw / 5.6f;
    c.Fill(RoundRect(x, line_y, 46, 12, 6), Hex(0x070a1c, 0.9f));
    c.Fill(RoundRect(x, line_y, 42, 9, 5), Hex(marks[i]));
    c.Fill(RoundRect(x, line_y - 3, 32, 3, 2), Hex(0xffffff, 0.65f));
  }
  Save(c, "Lx_Image/Title/Logo");
}

void DrawRanks() {
  struct R { const char* name; const char* letter; bool plus; uint32_t col; };
  const R ranks[] = {{"Rank_P", "P", false, 0xffd23f}, {"Rank_V+", "V", true, 0xff7ad9}, {"Rank_V0", "V", false, 0xff7ad9},
                     {"Rank_S+", "S", true, 0x4ff0ff}, {"Rank_S0", "S", false, 0x4ff0ff}, {"Rank_A+", "A", true, 0x6cff8a},
                     {"Rank_A0", "A", false, 0x6cff8a}, {"Rank_B+", "B", true, 0x7aa8ff}, {"Rank_B0", "B", false, 0x7aa8ff},
                     {"Rank_C0", "C", false, 0xc0a0ff}, {"Rank_D0", "D", false, 0xb0b0b0}, {"Rank_F", "F", false, 0xff5a5a}};
  for (const auto& r : ranks) {
    Canvas c(256, 256);
    std::vector<Pt> hex;
    // Starting at 30 degrees puts a corner at the very top and bottom, at y = 10 and 246, which
    // are also the ends of the gradient below.
    for (int k = 0; k < 6; ++k) hex.push_back({128 + 118 * std::cos(kPi / 6 + k * kPi / 3), 128 + 118 * std::sin(kPi / 6 + k * kPi / 3)});
    Color col = Hex(r.col);
    c.Fill(Polygon(hex), Linear({0, 10}, {0, 246}, Darker(col, 0.45f), Darker(col, 0.2f)));
    c.Fill(Outline(Polygon(hex), 5), col);
    TextStyle st;
    st.height = 120;
    st.thickness = 22;
    // A rank with a plus moves its letter 16 px left, making room for the small sign at x = 196.
    DrawTextCentered(c, r.letter, r.plus ? 112 : 128, 128, st, Linear({0, 60}, {0, 190}, Hex(0xffffff), col), Hex(0x000000, 0.6f), 4);
    if (r.plus) {
      TextStyle ps = st;
      ps.height = 56;
      ps.thickness = 14;
      DrawTextCentered(c, "+", 196, 78, ps, Flat(Hex(0xffffff)), Hex(0x000000, 0.6f), 3);
    }
    Save(c, std::string("Lx_Image/RankSprites/Rank/") + r.name);
  }
  // A fully transparent picture of the same size stands for "no rank", so a view can show it
  // without a special case. The clear states get the same in both orientations.
  Save(Canvas(256, 256), "Lx_Image/RankSprites/Rank/none");
  struct C { const char* name; const char* word; uint32_t a, b; };
  const C states[] = {{"ClearState_Fail", "FAILED", 0xffb0b0, 0xff3b3b},
                      {"ClearState_ClearNormal", "CLEAR", 0xd8ffd0, 0x6cff8a},
                      {"ClearState_ClearHard", "HARD CLEAR", 0xffe0c0, 0xff8a3c},
                      {"ClearState_FullCombo", "FULL COMBO", 0xffffff, 0x4ff0ff},
                      {"ClearState_Perfect", "PERFECT", 0xfff7c0, 0xffb300}};
  for (const auto& s : states) {
    Canvas c(400, 80);
    c.Fill(RoundRect(200, 40, 196, 36, 18), Hex(0x0c1220, 0.85f));
    c.Fill(Outline(RoundRect(200, 40, 196, 36, 18), 2.5f), Hex(s.b));
    TextStyle st;
    st.height = 34;
    st.thickness = 6;
    float w = TextWidth(s.word, st);
    // Words wider than 360 px are shrunk to fit the plate, which is 392 px wide. Height and
    // thickness take the same factor, so the letters keep their weight: a width of 450 gives 0.8,
    // hence 27.2 and 4.8. The comma keeps both changes under the condition.
    if (w > 360) st.height *= 360 / w, st.thickness *= 360 / w;
    DrawTextCentered(c, s.word, 200, 40, st, Linear({0, 20}, {0, 60}, Hex(s.a), Hex(s.b)));
    Save(c, std::string("Lx_Image/RankSprites/ClearState/") + s.name);
    // The side version is the finished plate turned by a quarter, 80 x 400, so both versions stay
    // alike without being drawn twice.
    Save(Rotate90(c), std::string("Lx_Image/RankSprites/ClearState_Side/") + s.name);
  }
  Save(Canvas(400, 80), "Lx_Image/RankSprites/ClearState/none");
  Save(Canvas(80, 400), "Lx_Image/RankSprites/ClearState_Side/none");
}

// --- icons and thumbnails --------------------------------------------------------------

uint32_t NameHash(const std::string& s) {
  uint32_t h = 2166136261u;
  for (char ch : s) h = (h ^ static_cast<uint8_t>(ch)) * 16777619u;
  return h;
}

// The outline has five corners fitting into radius r, and the pale inner kite suggests a facet.
// The border is drawn last so the facet cannot cover it.
void Gem(Canvas& c, float cx, float cy, float r, Color col) {
  std::vector<Pt> g = {{cx, cy - r}, {cx + r * 0.8f, cy - r * 0.35f}, {cx + r * 0.55f, cy + r * 0.7f},
                       {cx - r * 0.55f, cy + r * 0.7f}, {cx - r * 0.8f, cy - r * 0.35f}};
  c.Fill(Polygon(g), Linear({cx, cy - r}, {cx, cy + r}, Lighter(col, 0.5f), Darker(col, 0.7f)));
  c.Fill(Polygon({{cx, cy - r}, {cx + r * 0.3f, cy - r * 0.2f}, {cx, cy + r * 0.7f}, {cx - r * 0.3f, cy - r * 0.2f}}),
         Hex(0xffffff, 0.3f));
  c.Fill(Outline(Polygon(g), 2.0f), Darker(col, 0.45f));
}

void Disc(Canvas& c, float cx, float cy, float r, Color col) {
  c.Fill(Circle(cx, cy, r), Radial({cx - r * 0.3f, cy - r * 0.3f}, r * 1.5f, Lighter(col, 0.6f), col));
  // The grooves lie at 0.6, 0.75 and 0.9 of the radius, clear of the hub at 0.22.
  for (int k = 1; k < 4; ++k) c.Fill(Ring(cx, cy, r * (0.45f + 0.15f * k), 0.8f), Hex(0xffffff, 0.35f));
  c.Fill(Circle(cx, cy, r * 0.22f), Hex(0x1a1a2a));
  c.Fill(Ring(cx, cy, r * 0.22f, 1.5f), Hex(0xffffff, 0.7f));
}

void Ticket(Canvas& c, float cx, float cy, float w, float h, Color col) {
  // w and h are half extents, so the two circles centred at cx - w and cx + w bite a half-round
  // notch out of the middle of each short side.
  auto t = Subtract(Subtract(RoundRect(cx, cy, w, h, 8), Circle(cx - w, cy, h * 0.35f)), Circle(cx + w, cy, h * 0.35f));
  c.Fill(t, Linear({cx, cy - h}, {cx, cy + h}, Lighter(col, 0.3f), col));
  for (int k = -3; k <= 3; ++k) c.Fill(Circle(cx + w * 0.45f, cy + k * h * 0.25f, 2.2f), Hex(0xffffff, 0.7f));
}

void MusicNote(Canvas& c, float cx, float cy, float s, Color col) {
  c.Fill(Ellipse(cx - s * 0.3f, cy + s * 0.45f, s * 0.28f, s * 0.2f), col);
  c.Fill(Ellipse(cx + s * 0.45f, cy + s * 0.3f, s * 0.28f, s * 0.2f), col);
  c.Fill(Segment({cx - s * 0.05f, cy + s * 0.45f}, {cx - s * 0.05f, cy - s * 0.55f}, s * 0.06f), col);
  c.Fill(Segment({cx + s * 0.7f, cy + s * 0.3f}, {cx + s * 0.7f, cy - s * 0.7f}, s * 0.06f), col);
  // The beam's ends match the outer sides of the stems: -0.05 - 0.06 = -0.11 on the left and 0.7 +
  // 0.06 = 0.76 on the right. Change a stem's position or width and these corners must follow.
  c.Fill(Polygon({{cx - s * 0.11f, cy - s * 0.55f}, {cx + s * 0.76f, cy - s * 0.7f}, {cx + s * 0.76f, cy - s * 0.45f},
                  {cx - s * 0.11f, cy - s * 0.3f}}),
         col);
}

// Only fits a 256 x 256 canvas. It covers the whole disc, so it has to come before the motif.
void IconCard(Canvas& c, uint32_t a, uint32_t b) {
  c.Fill(Circle(128, 128, 120), Linear({0, 8}, {0, 248}, Hex(a), Hex(b)));
  c.Fill(Ring(128, 128, 120, 3), Hex(0xffffff, 0.8f));
}

void DrawProfileIcon(int n) {
  Canvas c(256, 256);
  const Color w = Hex(0xffffff);
  // There are eight motifs and they repeat, while the file keeps its own number: icon 9 is drawn
  // like icon 1 but saved as 0009. The count from the catalogue can therefore grow without new
  // cases.
  switch (n % 8) {
    case 0: IconCard(c, 0x4ac6ff, 0x2a5fff); MusicNote(c, 118, 128, 80, w); break;
    case 1: {
      IconCard(c, 0xff8fab, 0xb04aff);
      c.Fill(Ring(128, 140, 62, 9), w);
      c.Fill(RoundRect(128, 190, 80, 20, 0), Hex(0xb04aff, 0.0f));
      c.Fill(RoundRect(66, 160, 16, 30, 8), w);
      c.Fill(RoundRect(190, 160, 16, 30, 8), w);
      break;
    }
    case 2: {
      IconCard(c, 0x1d2b64, 0x5b3b8c);
      // The tail is six strokes, each shorter-lived than the last: width goes from 6 to 2 and
      // opacity from 0.8 to 0.3. Glow and head come afterwards so they cover the point where the
      // strokes meet.
      for (int k = 0; k < 6; ++k) c.Fill(Segment({150.0f - k * 16, 106.0f + k * 14}, {60.0f - k * 4, 190.0f + k * 2}, 6 - k * 0.8f), Hex(0xffd36e, 0.8f - k * 0.1f));
      c.Glow(160, 100, 60, Hex(0xffe9a8, 0.9f));
      c.Fill(Circle(160, 100, 18), Hex(0xfff6da));
      break;
    }
    case 3: {
      IconCard(c, 0x35e8ff, 0x0a5fa8);
      for (int k = 0; k < 3; ++k) {
        std::vector<Pt> pts;
        // Each wave is a chain of 40 short segments through 41 points, from x = 40 to 216. Adding
        // k to the phase shifts the three rows against each other.
        for (int i = 0; i <= 40; ++i) pts.push_back({40 + i * 4.4f, 110 + k * 26 + 14 * std::sin(i * 0.35f + k)});
        for (size_t i = 0; i + 1 < pts.size(); ++i) c.Fill(Segment(pts[i], pts[i + 1], 5), w);
      }
      break;
    }
    case 4: {
      IconCard(c, 0xffc93c, 0xff6a3d);
      std::vector<Pt> star;
      for (int k = 0; k < 8; ++k) {
        // Even corners lie at radius 78 and odd ones at 26, and the first points straight up,
        // which gives a star with four long points.
        float r = k % 2 ? 26 : 78, a = -kPi / 2 + k * kPi / 4;
        star.push_back({128 + r * std::cos(a), 128 + r * std::sin(a)});
      }
      c.Fill(Polygon(star), w);
      break;
    }
    case 5: {
      IconCard(c, 0x0a4f5c, 0x04262e);
      c.Fill(Outline(Ellipse(128, 128, 90, 36), 3), Hex(0x9ff6ff));
      c.Fill(Circle(128, 128, 34), Radial({116, 116}, 50, Hex(0xe0fdff), Hex(0x5ce1e6)));
      c.Fill(Circle(208, 118, 10), Hex(0xc9a7ff));
      break;
    }
    case 6: {
      IconCard(c, 0x6cff8a, 0x1f8a5a);
      c.Fill(Polygon({{108, 60}, {148, 60}, {148, 120}, {190, 196}, {66, 196}, {108, 120}}), w);
      c.Fill(Polygon({{92, 160}, {164, 160}, {182, 192}, {74, 192}}), Hex(0x35e8ff));
      c.Fill(RoundRect(128, 60, 28, 6, 3), w);
      break;
    }
    default: {
      IconCard(c, 0x2b3328, 0x111611);
      c.Fill(Segment({128, 200}, {128, 100}, 6), w);
      c.Fill(Polygon({{100, 200}, {156, 200}, {128, 150}}), w);
      // The rectangle covers y = 20 to 100 while the rings are centred at y = 96, so the
      // intersection keeps roughly their upper halves and leaves arcs above the mast.
      for (int k = 1; k <= 3; ++k) c.Fill(Intersect(Ring(128, 96, 20.0f * k, 4), RoundRect(128, 60, 80, 40, 0)), Hex(0x7dff9f));
      break;
    }
  }
  Save(c, "Lx_Image/CustomizableItems/Thumbnails/ProfileIcons/" + Num4(n));
}

void DrawIllustration(int n) {
  Canvas c(256, 256);
  switch (n % 3) {
    case 0: {  // First Light: rays over a horizon
      c.Fill(RoundRect(128, 128, 130, 130, 0), Linear({0, 0}, {0, 256}, Hex(0x2b2d6e), Hex(0xffb36b)));
      for (int k = 0; k < 9; ++k) {
        // Angles run from pi to 2 pi, and as y grows downwards that is the half circle above the
        // horizon. Each ray is 0.1 rad wide and 300 px long, enough to leave the canvas. The
        // ground is painted last, from y = 190 down, and hides the lower half of the glow.
        float a = kPi + k * kPi / 8;
        c.Fill(Polygon({{128, 190}, {128 + 300 * std::cos(a - 0.05f), 190 + 300 * std::sin(a - 0.05f)},
                        {128 + 300 * std::cos(a + 0.05f), 190 + 300 * std::sin(a + 0.05f)}}),
               Hex(0xfff0c8, 0.18f));
      }
      c.Glow(128, 190, 90, Hex(0xfff0c8, 0.8f));
      c.Fill(RoundRect(128, 226, 130, 36, 0), Hex(0x2a1c3a));
      break;
    }
    case 1: {  // Girl on the Wave: a small figure riding a curling wave
      c.Fill(RoundRect(128, 128, 130, 130, 0), Linear({0, 0}, {0, 256}, Hex(0x8fd3ff), Hex(0x1c6fb8)));
      std::vector<Pt> wave;
      for (int i = 0; i <= 40; ++i) {
        float t = i / 40.0f;
        // The sine makes one crest and the last factor lowers it towards the right; halfway along,
        // y is 170 - 60 * 0.7 = 128. The two bottom corners added after the loop close the line
        // into an area that can be filled.
        wave.push_back({t * 256, 170 - 60 * std::sin(t * kPi) * (1 - t * 0.6f)});
      }
      wave.push_back({256, 256});
      wave.push_back({0, 256});
      c.Fill(Polygon(wave), Hex(0x0d4f8c));
      c.Fill(Ring(70, 150, 34, 5), Hex(0xffffff, 0.7f));
      c.Fill(Circle(150, 92, 9), Hex(0x2a1c3a));
      c.Fill(Segment({150, 100}, {146, 126}, 5), Hex(0x2a1c3a));
      c.Fill(Segment({146, 126}, {132, 140}, 4), Hex(0x2a1c3a));
      c.Fill(Segment({146, 126}, {160, 140}, 4), Hex(0x2a1c3a));
      c.Fill(Segment({148, 108}, {170, 100}, 3.5f), Hex(0x2a1c3a));
      c.Fill(Segment({148, 108}, {128, 112}, 3.5f), Hex(0x2a1c3a));
      c.Fill(RoundRect(146, 144, 30, 4, 4), Hex(0xffd36e));
      break;
    }
    default: {  // Glass Garden: crystal flowers
      c.Fill(RoundRect(128, 128, 130, 130, 0), Linear({0, 0}, {0, 256}, Hex(0x0d2b2a), Hex(0x1f5c4f)));
      for (int f = 0; f < 3; ++f) {
        float x = 60 + f * 68.0f, y = 120 + (f % 2) * 30.0f;
        c.Fill(Segment({x, y}, {x, 250}, 2.5f), Hex(0x9dffc8, 0.7f));
        for (int p = 0; p < 5; ++p) {
          float a = p * 2 * kPi / 5 - kPi / 2;
          c.Fill(Ellipse(x + 16 * std::cos(a), y + 16 * std::sin(a), 12, 12), Hex(f == 1 ? 0xc9a7ff : 0x7ef9ff, 0.55f));
        }
        c.Fill(Circle(x, y, 7), Hex(0xffffff, 0.9f));
      }
      break;
    }
  }
  Save(c, "Lx_Image/CustomizableItems/Thumbnails/Illustrations/" + Num4(n));
}

// Accepts only "#" followed by six characters, so the number cannot exceed 24 bits. Another
// length, or text where no hex digit follows the "#", for which stoul throws, gives the fallback.
// Bad catalogue text thus costs a colour but not the run.
Color ParseHex(const std::string& s, Color fallback) {
  if (s.size() != 7 || s[0] != '#') return fallback;
  try {
    return Hex(static_cast<uint32_t>(std::stoul(s.substr(1), nullptr, 16)));
  } catch (...) {
    return fallback;
  }
}

// exp_str is "text colour,back colour", such as "#ffffff,#1a2a3a". Without a comma both defaults
// stay, and each half falls back separately. Blanks are not trimmed: in "#ffffff, #1a2a3a" the
// second half has eight characters, so the default back colour is used.
void DrawNameplate(int n, const std::string& exp_str) {
  Color text = Hex(0xffffff), back = Hex(0x1a2a3a);
  auto comma = exp_str.find(',');
  if (comma != std::string::npos) {
    text = ParseHex(exp_str.substr(0, comma), text);
    back = ParseHex(exp_str.substr(comma + 1), back);
  }
  Canvas c(512, 128);
  c.Fill(RoundRect(256, 64, 250, 58, 16), Linear({0, 0}, {512, 128}, Lighter(back, 0.15f), back));
  c.Fill(Outline(RoundRect(256, 64, 250, 58, 16), 2.5f), WithAlpha(text, 0.8f));
  for (int k = 0; k < 3; ++k) c.Fill(Segment({360.0f + k * 30, 10}, {320.0f + k * 30, 118}, 5), WithAlpha(text, 0.12f));
  Save(c, "Lx_Image/CustomizableItems/Thumbnails/NamePlates/" + Num4(n));
}

void DrawWallet() {
  const std::string dir = "Lx_Image/Items/ItemWallet/";
  Canvas core(128, 128); Gem(core, 64, 64, 50, Hex(0x5ce1ff)); Save(core, dir + "item_core");
  Canvas disc(128, 128); Disc(disc, 64, 64, 52, Hex(0xffc23d)); Save(disc, dir + "item_disc");
  Canvas story(128, 128);
  story.Fill(Polygon({{14, 30}, {62, 40}, {62, 112}, {14, 100}}), Hex(0xff8fab));
  story.Fill(Polygon({{114, 30}, {66, 40}, {66, 112}, {114, 100}}), Hex(0xffb3c6));
  story.Fill(Circle(64, 26, 10), Hex(0xfff06b));
  Save(story, dir + "item_storypoint");
  Canvas ticket(128, 128); Ticket(ticket, 64, 64, 54, 30, Hex(0x6cff8a)); Save(ticket, dir + "item_trialticket");
  Canvas ad(128, 128);
  ad.Fill(Circle(64, 64, 54), Hex(0x7a4dff));
  ad.Fill(Polygon({{50, 38}, {92, 64}, {50, 90}}), Hex(0xffffff));
  Save(ad, dir + "item_adpoint");
  Canvas unk(128, 128);
  unk.Fill(Circle(64, 64, 54), Hex(0x5a6270));
  TextStyle st; st.height = 60; st.thickness = 10;
  DrawTextCentered(unk, "-", 64, 64, st, Flat(Hex(0xffffff)));
  Save(unk, dir + "item_unknown");
}

void DrawRarities() {
  Save(Canvas(160, 40), "Image/Common/none");
  for (int r = 1; r <= 5; ++r) {
    Canvas c(160, 40);
    // The first entry is only a filler so that r, which starts at 1, can be used directly as the
    // index.
    const uint32_t cols[] = {0, 0x9fdcff, 0x6cff8a, 0xc9a7ff, 0xffc23d, 0xff7ad9};
    for (int k = 0; k < r; ++k) {
      // Centres a row of r stars around x = 80 with 30 px between them: two stars stand at 65 and
      // 95, five at 20, 50, 80, 110 and 140. With a radius of 13 the widest row spans 7 to 153 and
      // fits the 160 px.
      float cx = 80 + (k - (r - 1) / 2.0f) * 30;
      std::vector<Pt> star;
      for (int i = 0; i < 10; ++i) {
        float rr = i % 2 ? 5.5f : 13, a = -kPi / 2 + i * kPi / 5;
        star.push_back({cx + rr * std::cos(a), 20 + rr * std::sin(a)});
      }
      c.Fill(Polygon(star), Hex(cols[r]));
      c.Fill(Outline(Polygon(star), 1.2f), Hex(0x000000, 0.5f));
    }
    Save(c, "Image/Items/rareity_" + std::to_string(r));
  }
}

// Shop and collection cards: a motif picked from the name, colours from its hash.
void DrawProductThumb(const std::string& folder, const std::string& name) {
  Canvas c(256, 256);
  uint32_t h = NameHash(name);
  const uint32_t palettes[][2] = {{0x4ac6ff, 0x2a3f9f}, {0xff8fab, 0x8a2f6f}, {0xffc93c, 0xb0501a}, {0x6cff8a, 0x1f6a5a},
                                  {0xc9a7ff, 0x4a2a8c}, {0x5ce1e6, 0x0a4f5c}};
  const auto& pal = palettes[h % 6];
  c.Fill(RoundRect(128, 128, 124, 124, 24), Linear({0, 0}, {256, 256}, Hex(pal[0]), Hex(pal[1])));
  c.Fill(Outline(RoundRect(128, 128, 124, 124, 24), 2.5f), Hex(0xffffff, 0.7f));
  auto has = [&](const char* k) { return name.find(k) != std::string::npos; };
  // The first match wins, so the order of the tests matters: a name holding both "disc" and "pack"
  // gets the discs. A name that matches none shows a music note. New keywords that contain or
  // accompany an older one belong above it.
  if (has("core")) Gem(c, 128, 118, 70, Hex(0x5ce1ff));
  else if (has("disc")) { Disc(c, 110, 120, 60, Hex(0xffc23d)); Disc(c, 150, 130, 60, Hex(0xffd36e)); }
  else if (has("ticket") || has("trial")) { Ticket(c, 128, 110, 80, 36, Hex(0x6cff8a)); Ticket(c, 128, 150, 80, 36, Hex(0x9dffc8)); }
  else if (has("pack")) { Disc(c, 150, 118, 70, Hex(0x222233)); c.Fill(RoundRect(100, 128, 64, 72, 6), Hex(0xffffff, 0.9f)); MusicNote(c, 92, 128, 40, Hex(pal[1])); }
  else if (has("col_")) {
    // Counts down so the rear card is painted first and the front one, white and at 0.95 opacity,
    // ends on top.
    for (int k = 2; k >= 0; --k) c.Fill(RoundRect(112 + k * 16.0f, 136 - k * 16.0f, 56, 56, 10), Hex(k == 0 ? 0xffffff : pal[0], 0.95f - k * 0.2f));
    MusicNote(c, 106, 136, 38, Hex(pal[1]));
  } else if (has("icon")) {
    for (int k = 0; k < 4; ++k) c.Fill(Circle(92 + (k % 2) * 72.0f, 92 + (k / 2) * 72.0f, 30), Hex(0xffffff, 0.9f));
  } else if (has("title")) {
    for (int k = 0; k < 3; ++k) c.Fill(RoundRect(128, 90 + k * 38.0f, 80 - k * 14.0f, 10, 5), Hex(0xffffff, 0.9f));
  } else if (has("candy")) {
    const Skin s = SkinFor(1);
    for (int k = 0; k < 3; ++k) {
      Canvas n(200, 60);
      NoteBody(n, s, s.lanes[k * 2], false);
      c.Draw(n, 28, 60 + k * 50);
    }
  } else if (has("gift")) {
    c.Fill(RoundRect(128, 146, 70, 56, 6), Hex(0xffffff, 0.95f));
    c.Fill(RoundRect(128, 146, 12, 56, 0), Hex(pal[1]));
    c.Fill(RoundRect(128, 84, 80, 12, 4), Hex(0xffffff));
    c.Fill(Ring(110, 66, 16, 5), Hex(0xffffff));
    c.Fill(Ring(146, 66, 16, 5), Hex(0xffffff));
  } else {
    MusicNote(c, 118, 118, 70, Hex(0xffffff));
  }
  Save(c, folder + name);
}

// An unreadable file gives a null value, and text that does not parse gives a discarded value
// instead of an exception, because the last argument turns exceptions off. Neither is an object or
// an array, so the callers' type checks pass over both.
nlohmann::json ReadJson(const std::string& path) {
  const auto text = lx::fs::ReadText(path);
  if (!text) return nullptr;
  return nlohmann::json::parse(*text, nullptr, false);
}

}  // namespace

namespace {

void DrawCovers() {
  const char* const covers[] = {"lumen_drift", "neon_tide", "paper_comet", "glass_orbit", "velvet_static",
                                "long_way_home", "ember_circuit", "tidal_lattice", "old_signal", "_Tutorial",
                                "_PlayerSong"};
  for (const char* dir : covers) {
    Canvas c(512, 512);
    DrawCover(dir, c);
    Save(c, std::string("CoverImage/") + dir + "/cover");
    // The backdrop is made from the finished cover's canvas, so it has to come after DrawCover.
    Save(DrawBackdrop(c), std::string("CoverImage/") + dir + "/backdrop");
  }
}

// Item counts from the catalogue's item tables, and the nameplates' texts.
void ReadItemCounts(const std::string& src, std::map<std::string, int>& counts, std::vector<std::string>& plates) {
  for (auto& [kind, n] : counts) {
    auto j = ReadJson(src + "/Databases/Items/Item_" + kind + ".json");
    if (j.is_object() && j.contains(kind) && j[kind].is_array()) {
      n = static_cast<int>(j[kind].size());
      if (kind == "Nameplates") {
        // Sized to the new count first, so an entry without a text keeps an empty string and
        // DrawNameplate uses its default colours.
        plates.assign(n, "");
        for (int i = 0; i < n; ++i)
          if (j[kind][i].contains("exp_str") && j[kind][i]["exp_str"].is_string()) plates[i] = j[kind][i]["exp_str"];
      }
    }
  }
}

// Every safe thumbnail name the song, pack, collection and shop tables use, by folder.
std::set<std::pair<std::string, std::string>> ThumbnailNames(const std::string& src) {
  std::set<std::pair<std::string, std::string>> thumbs;
  struct Table { const char* file; const char* folder; };
  const Table tables[] = {{"MusicSingleData", "Lx_Image/ShopProducts/ItemThumbnails/"},
                          {"MusicPackData", "Lx_Image/ShopProducts/ItemThumbnails/"},
                          {"MusicCollectionData", "Lx_Image/MusicSelection/CollectionThumbnails/"},
                          {"ShopProductData", "Lx_Image/ShopProducts/ItemThumbnails/"}};
  for (const auto& t : tables) {
    auto j = ReadJson(src + "/Databases/" + t.file + ".json");
    // The function calls itself for nested values, so it needs a named std::function type; an auto
    // lambda could not refer to itself. "thumbnail" keys are found at any depth, which makes it
    // independent of each table's layout.
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& v) {
      if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
          if (it.key() == "thumbnail" && it->is_string()) {
            std::string name = *it;
            // The name becomes part of an output path, so only lower-case letters, digits and
            // underscores pass. "a/b" or "../x" is dropped without a message, and so is a name
            // with a capital letter or a dot.
            bool safe = !name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
            if (safe) {
              // The set removes repeats, both for products that share a thumbnail and for tables
              // whose own folder is already the shop folder, where the two inserts are the same
              // pair.
              thumbs.insert({t.folder, name});
              // Collections can also be shop cards, which read the shop folder.
              thumbs.insert({"Lx_Image/ShopProducts/ItemThumbnails/", name});
            }
          } else {
            walk(*it);
          }
        }
      } else if (v.is_array()) {
        for (const auto& e : v) walk(e);
      }
    };
    walk(j);
  }
  return thumbs;
}

// The user title and unknown item thumbnails.
void DrawPlainThumbnails() {
  Canvas t(256, 64);
  t.Fill(RoundRect(128, 32, 124, 28, 14), Linear({0, 0}, {256, 0}, Hex(0x2a3f9f), Hex(0x7a4dff)));
  TextStyle st; st.height = 22; st.thickness = 4;
  DrawTextCentered(t, "TITLE", 128, 32, st, Flat(Hex(0xffffff)));
  Save(t, "Lx_Image/CustomizableItems/Thumbnails/UserTitle");
  Canvas u(256, 256);
  u.Fill(RoundRect(128, 128, 120, 120, 20), Hex(0x5a6270));
  TextStyle us; us.height = 90; us.thickness = 14;
  DrawTextCentered(u, "-", 128, 128, us, Flat(Hex(0xffffff)));
  Save(u, "Lx_Image/CustomizableItems/Thumbnails/item_unknown");
}

}  // namespace

// Draws everything in one pass and returns 0 only if all pictures and sounds were written. The
// catalogue has to be read before the numbered item loops, which take their limits from it; the
// remaining groups are independent of each other.
int main(int argc, char** argv) {
  std::vector<std::string> args;
  lx::cli::Parser p("lx-artgen", "Draws the pictures and key sounds into OUT_DIR. Item counts and shop thumbnail\n"
                                 "names come from the catalogue tables in SOURCE_ASSETS_DIR when given.");
  p.Positionals("OUT_DIR [SOURCE_ASSETS_DIR]", &args, 1, 2);
  p.Exit(lx::cli::kExitFailed, "a picture or sound could not be written");
  // A value here means the command line has already settled the outcome, so the program ends with
  // that code before anything is drawn.
  if (auto code = p.Parse(argc, argv)) return *code;
  g_root = args[0];
  const std::string src = args.size() > 1 ? args[1] : "";
  DrawCovers();
  // Item counts come from the catalogue; without it, draw what the pack ships.
  std::map<std::string, int> counts = {{"NoteSkins", 3}, {"LaneGears", 3}, {"ProfileIcons", 8},
                                       {"Illustrations", 3}, {"Nameplates", 3}};
  std::vector<std::string> plates(3);
  std::set<std::pair<std::string, std::string>> thumbs;
  if (!src.empty()) {
    ReadItemCounts(src, counts, plates);
    thumbs = ThumbnailNames(src);
  }
  for (int i = 0; i < counts["NoteSkins"]; ++i) DrawNoteSet(i);
  for (int i = 0; i < counts["LaneGears"]; ++i) DrawLaneGear(i);
  for (int i = 0; i < counts["ProfileIcons"]; ++i) DrawProfileIcon(i);
  for (int i = 0; i < counts["Illustrations"]; ++i) DrawIllustration(i);
  // The size check covers the case of a count and a text list of different lengths; a plate
  // without a text then gets the default colours.
  for (int i = 0; i < counts["Nameplates"]; ++i) DrawNameplate(i, i < static_cast<int>(plates.size()) ? plates[i] : "");
  DrawBackgrounds();
  DrawComboSkins();
  DrawAccSkins();
  DrawOverlays();
  DrawLogo();
  DrawAppIcons();
  DrawRanks();
  DrawWallet();
  DrawRarities();
  DrawPlainThumbnails();
  for (const auto& [folder, name] : thumbs) DrawProductThumb(folder, name);
  for (const auto& [name, canvas] : DrawStoryPictures()) Save(canvas, name);
  // Guide pages need the source directory, so they are skipped without it. Save is passed in, so
  // their pictures are counted like the others; a negative result adds one failure of its own.
  if (!src.empty() && DrawGuidePages(src + "/guides/guide_pages.json", Save) < 0) ++g_failed;

  std::vector<SoundInfo> sounds;
  bool sounds_ok = WriteSounds(g_root, &sounds);
  // &= evaluates its right side even if the first call failed, unlike &&, so the menu sounds are
  // still attempted. Both calls append to or fill the same list, which the report below goes
  // through.
  sounds_ok &= WriteMenuSounds(g_root, &sounds);
  for (const auto& s : sounds) std::printf("[ArtGen] Sound %s: %.3f s, peak %.2f\n", s.name.c_str(), s.seconds, s.peak);
  if (g_failed > 0 || !sounds_ok) {
    std::fprintf(stderr, "[ArtGen] Draw - Failed: %d pictures not written\n", g_failed);
    return 1;
  }
  std::printf("[ArtGen] Draw - Completed: %d pictures, %zu sounds\n", g_written, sounds.size());
  return 0;
}
