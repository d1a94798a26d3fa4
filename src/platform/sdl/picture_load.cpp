#include "platform/sdl/picture_load.h"

#include <SDL.h>
#include <SDL_image.h>

#include "platform/eng/picture_probe.h"

namespace lx {

SDL_Surface* LoadPictureSurface(const std::filesystem::path& file, std::string* error) {
  const PictureProbe probe = ProbePicture(file);
  if (!probe.ok) {
    if (error) *error = probe.error;
    return nullptr;
  }
  SDL_Surface* s = IMG_Load(file.string().c_str());
  if (!s) {
    if (error) *error = std::string("cannot be decoded (") + IMG_GetError() + ")";
    return nullptr;
  }
  if (s->w != probe.width || s->h != probe.height) {
    if (error) *error = "decodes to another size than its header says";
    SDL_FreeSurface(s);
    return nullptr;
  }
  return s;
}

}  // namespace lx
