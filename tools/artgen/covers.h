#pragma once

#include <string>

#include "artgen/canvas.h"

namespace lx::art {

// Draws the cover of the song folder `dir` (the tutorial's folder is "_Tutorial").
// False for a folder we have no cover for.
bool DrawCover(const std::string& dir, Canvas& c);

}  // namespace lx::art
