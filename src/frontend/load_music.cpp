/*
 * Copies a level's catalogue data into the texts and picture choice of the loading scene.
 */
#include "frontend/load_music.h"

#include <algorithm>

#include "frontend/text_util.h"

namespace lx::frontend {

LoadingSceneView BuildLoadingView(const LevelContentLoad& level) {
  LoadingSceneView v;
  // Keeps the index within 0 to 6: -1 becomes 0, and 9 becomes 6, which also turns on the parallel
  // box.
  v.picture_index = std::clamp(level.dif, 0, 6);
  v.parallel_box = v.picture_index == 6;
  v.cover_path = level.cover_path;
  v.title_line = TitleWithAppendix(level.music_title_displayed, level.music_title_append);
  v.artist = level.artist;
  v.genre = level.genre;
  v.cover_designer = level.cover_designer;
  v.pattern_designer = level.pattern_designer;
  v.level_text = level.s_level;
  v.parallel_label = level.diff_label;
  v.parallel_value = level.s_level;
  return v;
}

}  // namespace lx::frontend
