#pragma once
// Loading a picture file the way the game does: its header against the size bound first,
// then the whole file decoded. The renderer and the content check both come here.
#include <filesystem>
#include <memory>

#include "platform/result.h"

struct SDL_Surface;

namespace lx {

struct FreeSurface {
  void operator()(SDL_Surface* s) const;
};
using SurfacePtr = std::unique_ptr<SDL_Surface, FreeSurface>;

// The decoded picture, or a failure (kInvalidArgument) saying what is wrong with the file.
Result<SurfacePtr> LoadPictureSurface(const std::filesystem::path& file);

}  // namespace lx
