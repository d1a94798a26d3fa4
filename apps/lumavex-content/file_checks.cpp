#include "file_checks.h"

#include <SDL_surface.h>

#include <algorithm>
#include <optional>
#include <set>

#include "platform/eng/audio_decode.h"
#include "platform/sdl/picture_load.h"

namespace lx {

TableIssues CheckFilesLoad(const ContentChecker& checker) {
  TableIssues issues;
  std::set<std::string> seen;  // a file named by several entries is loaded once
  for (const RequiredFile& f : checker.RequiredFiles()) {
    if (f.what == "chart" || f.what == "sample chart") continue;  // read and played by the chart checks
    std::optional<std::filesystem::path> file;
    for (const std::string& ext : f.exts)
      if (!file) file = checker.Roots().FindExactCase(f.resource, {ext});
    if (!file || !seen.insert(file->string()).second) continue;
    std::string error;
    const bool sound = std::find(f.exts.begin(), f.exts.end(), ".ogg") != f.exts.end();
    if (sound) {
      // The mixer's rate is the game's business; the file's own rate decodes the same stream.
      error = DecodeAudioChecked(*file, 0).error;
    } else if (auto picture = LoadPictureSurface(*file); !picture.ok()) {
      error = picture.message();
    }
    if (!error.empty()) issues.Add(f.where + ": " + f.what + " " + file->filename().string() + " " + error);
  }
  return issues;
}

}  // namespace lx
