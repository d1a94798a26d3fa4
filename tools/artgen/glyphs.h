// Our own stroke lettering for the judgment, combo, rank and overlay pictures: capitals,
// digits and a few signs drawn as thick rounded lines on a 4 x 6 grid.
#pragma once

#include <string_view>

#include "artgen/canvas.h"

namespace lx::art {

struct TextStyle {
  float height = 40;       // cap height in pixels
  float thickness = 6;     // stroke width
  float spacing = 0.35f;   // gap between letters, in letter widths
  float slant = 0;         // horizontal shift per pixel of height (italic)
  float wobble = 0;        // hand-drawn jitter, in pixels
  uint32_t seed = 7;
};

float TextWidth(std::string_view s, const TextStyle& st);
// Draws `s` with its top-left corner at (x, y).
void DrawText(Canvas& c, std::string_view s, float x, float y, const TextStyle& st, const Paint& p);
// Centred at (cx, cy), with an optional outline drawn first.
void DrawTextCentered(Canvas& c, std::string_view s, float cx, float cy, const TextStyle& st, const Paint& p,
                      Color outline = {0, 0, 0, 0}, float outline_px = 0);

}  // namespace lx::art
