#pragma once
// The pictures of the story dialogues: character portraits, the guide pictures the
// tutorials show beside the text, and the tall background of the credits roll.
#include <string>
#include <utility>
#include <vector>

#include "artgen/canvas.h"

namespace lx::art {

// (resource path without extension, picture), in drawing order.
using NamedCanvas = std::pair<std::string, Canvas>;

std::vector<NamedCanvas> DrawStoryPictures();

// Shared bits of the guide pages (drawn once; the texts are laid over per language).
// Page diagrams by guide name and page number ("X_" + number for extra pages).
Canvas DrawGuideDiagram(const std::string& guide, const std::string& page, int w, int h);

}  // namespace lx::art
