#pragma once
// Loading a picture file the way the game does: its header against the size bound first,
// then the whole file decoded. The renderer and the content check both come here.
#include <filesystem>
#include <string>

struct SDL_Surface;

namespace lx {

// The decoded picture (free it with SDL_FreeSurface), or null with `error` saying what is
// wrong with the file.
SDL_Surface* LoadPictureSurface(const std::filesystem::path& file, std::string* error);

}  // namespace lx
