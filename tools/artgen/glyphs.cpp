/*
 * Turns text into pictures by looking up each letter's strokes as a string, parsing them into
 * points on the 4 x 6 grid, scaling these to pixels and filling one round-ended segment per pair
 * of points. TextWidth measures with the same advance, spacing and slant that DrawText uses, and
 * centring depends on the two agreeing. Strokes are parsed again for each letter drawn.
 */
#include "artgen/glyphs.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace lx::art {

namespace {

// Polylines on a grid 4 wide and 6 tall (y down), separated by ';'.
const char* Strokes(char ch) {
  switch (ch) {
    case 'A': return "0,6 2,0 4,6;0.8,3.9 3.2,3.9";
    case 'B': return "0,3 3,3 4,4 4,5 3,6 0,6 0,0 3,0 4,1 4,2 3,3";
    case 'C': return "4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5";
    case 'D': return "0,0 0,6 2.4,6 4,4.4 4,1.6 2.4,0 0,0";
    case 'E': return "4,0 0,0 0,6 4,6;0,3 3,3";
    case 'F': return "4,0 0,0 0,6;0,3 3,3";
    case 'G': return "4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5 4,3.4 2.4,3.4";
    case 'H': return "0,0 0,6;4,0 4,6;0,3 4,3";
    case 'I': return "1,0 3,0;2,0 2,6;1,6 3,6";
    case 'J': return "1,0 4,0;3,0 3,5 2,6 1,6 0,5";
    case 'K': return "0,0 0,6;4,0 0,3.6;1.4,2.6 4,6";
    case 'L': return "0,0 0,6 4,6";
    case 'M': return "0,6 0,0 2,3.6 4,0 4,6";
    case 'N': return "0,6 0,0 4,6 4,0";
    case 'O': case '0': return "1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0";
    case 'P': return "0,6 0,0 3,0 4,1 4,2 3,3 0,3";
    case 'Q': return "1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0;2.6,4.6 4.2,6.2";
    case 'R': return "0,6 0,0 3,0 4,1 4,2 3,3 0,3;2,3 4,6";
    case 'S': return "4,1 3,0 1,0 0,1 0,2 1,3 3,3 4,4 4,5 3,6 1,6 0,5";
    case 'T': return "0,0 4,0;2,0 2,6";
    case 'U': return "0,0 0,5 1,6 3,6 4,5 4,0";
    case 'V': return "0,0 2,6 4,0";
    case 'W': return "0,0 1,6 2,2.4 3,6 4,0";
    case 'X': return "0,0 4,6;4,0 0,6";
    case 'Y': return "0,0 2,3 4,0;2,3 2,6";
    case 'Z': return "0,0 4,0 0,6 4,6";
    case '1': return "0.8,1.2 2,0 2,6;0.8,6 3.2,6";
    case '2': return "0,1 1,0 3,0 4,1 4,2 0,6 4,6";
    case '3': return "0,1 1,0 3,0 4,1 4,2 3,3 1.6,3;3,3 4,4 4,5 3,6 1,6 0,5";
    case '4': return "3,6 3,0 0,4 4,4";
    case '5': return "4,0 0,0 0,3 3,3 4,4 4,5 3,6 1,6 0,5";
    case '6': return "3.6,0 1,0 0,1 0,5 1,6 3,6 4,5 4,4 3,3 0,3";
    case '7': return "0,0 4,0 1.6,6";
    case '8': return "1,3 0,2 0,1 1,0 3,0 4,1 4,2 3,3 1,3 0,4 0,5 1,6 3,6 4,5 4,4 3,3";
    case '9': return "4,3 1,3 0,2 0,1 1,0 3,0 4,1 4,5 3,6 0.6,6";
    case '+': return "2,1.4 2,4.6;0.4,3 3.6,3";
    case '-': return "0.6,3 3.4,3";
    case '!': return "2,0 2,4.2;2,5.9 2,6";
    case '.': return "2,5.9 2,6";
    case '/': return "3.6,0 0.4,6";
    // A space, a lower-case letter or any other sign without strokes draws nothing but still moves
    // the pen.
    default: return "";
  }
}

float Advance(char ch) { return ch == ' ' ? 3.0f : (ch == 'I' || ch == '1' || ch == '!' || ch == '.') ? 4.0f : 4.0f; }

// Splits first at ';' into polylines, then at blanks into x,y pairs: "0,6 2,0;1,3 3,3" gives two
// lines of two points. std::stof throws on text that is no number, so each pair in the table must
// be well formed.
std::vector<std::vector<Pt>> Parse(const char* spec) {
  std::vector<std::vector<Pt>> out;
  std::string s(spec);
  std::stringstream lines(s);
  std::string poly;
  while (std::getline(lines, poly, ';')) {
    std::vector<Pt> pts;
    std::stringstream ps(poly);
    std::string p;
    while (ps >> p) {
      auto comma = p.find(',');
      pts.push_back({std::stof(p.substr(0, comma)), std::stof(p.substr(comma + 1))});
    }
    if (!pts.empty()) out.push_back(pts);
  }
  return out;
}

}  // namespace

// Gaps count only between letters, each 4 * spacing grid units. Two letters at height 60,
// thickness 6 and spacing 0.35 give 40 + 14 + 40 + 6 = 100 px; a slant of 0.1 adds 6.
float TextWidth(std::string_view s, const TextStyle& st) {
  float unit = st.height / 6.0f;
  float w = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    w += Advance(s[i]) * unit;
    if (i + 1 < s.size()) w += st.spacing * 4 * unit;
  }
  return w + st.thickness + st.slant * st.height;
}

void DrawText(Canvas& c, std::string_view s, float x, float y, const TextStyle& st, const Paint& p) {
  const float unit = st.height / 6.0f;
  const float half = st.thickness / 2;
  // Restarted from the seed on each call, so the outline pass and the main pass of the same text
  // get the same jitter and stay aligned.
  Dice dice(st.seed);
  float pen = x + half;
  for (char ch : s) {
    for (const auto& poly : Parse(Strokes(ch))) {
      std::vector<Pt> pts;
      for (Pt q : poly) {
        float px = pen + q.x * unit + (6 - q.y) * unit * st.slant;
        float py = y + half + q.y * unit;
        if (st.wobble > 0) px += dice.Range(-st.wobble, st.wobble), py += dice.Range(-st.wobble, st.wobble);
        pts.push_back({px, py});
      }
      if (pts.size() == 1) pts.push_back(pts[0]);
      for (size_t i = 0; i + 1 < pts.size(); ++i) {
        Pt a = pts[i], b = pts[i + 1];
        // Limits the fill to the stroke plus a margin for its half-width and soft edge; the upper
        // bounds are exclusive and so get one pixel more.
        int x0 = static_cast<int>(std::min(a.x, b.x) - half - 2), x1 = static_cast<int>(std::max(a.x, b.x) + half + 3);
        int y0 = static_cast<int>(std::min(a.y, b.y) - half - 2), y1 = static_cast<int>(std::max(a.y, b.y) + half + 3);
        // Round joints come from the round caps; overlapping caps at joints are blended once
        // per segment, which keeps the strokes solid where they meet.
        c.FillBox(Segment(a, b, half), p, x0, y0, x1, y1);
      }
    }
    pen += (Advance(ch) + st.spacing * 4) * unit;
  }
}

void DrawTextCentered(Canvas& c, std::string_view s, float cx, float cy, const TextStyle& st, const Paint& p,
                      Color outline, float outline_px) {
  float w = TextWidth(s, st);
  float h = st.height + st.thickness;
  float x = cx - w / 2, y = cy - h / 2;
  if (outline_px > 0 && outline.a > 0) {
    TextStyle o = st;
    // DrawText starts its pen half a stroke in, so thicker strokes need an earlier origin to keep
    // the same centre line: with thickness 6 and outline 3, x + 3 in the main pass equals x - 3 +
    // 6 here.
    o.thickness += 2 * outline_px;
    DrawText(c, s, x - outline_px, y - outline_px, o, Flat(outline));
  }
  DrawText(c, s, x, y, st, p);
}

}  // namespace lx::art
