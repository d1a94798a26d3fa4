#pragma once
// Guide pages: a diagram per page (drawn once) with the page's title and text laid over it
// in every language, set with the game's own font chain.
#include <functional>
#include <string>

#include "artgen/canvas.h"

namespace lx::art {

using SaveFn = std::function<void(const Canvas&, const std::string& resource)>;

// Reads `guides_json` (assets/guides/guide_pages.json) and saves every page of every
// language as "Image/Guide/<guide>/<lang><NN>" (extra pages "X_<lang><NN>"). Returns the
// number of pages saved, or -1 when the source or the fonts cannot be read.
int DrawGuidePages(const std::string& guides_json, const SaveFn& save);

}  // namespace lx::art
