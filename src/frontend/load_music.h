#pragma once
// The loading scene before a play.
#include <string>

#include "catalogue/content_load.h"

namespace lx::frontend {

struct LoadingSceneView {
  int picture_index = 0;  // background, cover frame, shutter edges and level box, by difficulty
  bool parallel_box = false;
  std::string cover_path;
  std::string title_line;  // markup
  std::string artist, genre, cover_designer, pattern_designer;
  std::string level_text, parallel_label, parallel_value;
};
LoadingSceneView BuildLoadingView(const LevelContentLoad& level);
inline constexpr float kLoadingHoldSeconds = 4.0f;
inline constexpr float kTutorialLoadingHoldSeconds = 2.0f;

}  // namespace lx::frontend
