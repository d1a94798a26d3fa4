#pragma once

#include <string>

#include "artgen/canvas.h"

namespace lx::art {

// Draws the cover of the song folder `dir` (the tutorial's folder is "_Tutorial").
// False for a folder we have no cover for.
bool DrawCover(const std::string& dir, Canvas& c);

// A song's play backdrop (1280 x 720) from its cover's colours: dark, so lanes and notes
// read over it, lit by the cover's most vivid colour.
Canvas DrawBackdrop(const Canvas& cover);

}  // namespace lx::art
