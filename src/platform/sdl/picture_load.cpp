/*
 * Decodes a picture file into an owned SDL surface, but only once the header probe has succeeded,
 * so a file it rejects is never decoded.
 */
#include "platform/sdl/picture_load.h"

#include <SDL.h>
#include <SDL_image.h>

#include <string>

#include "platform/eng/picture_probe.h"

namespace lx {

void FreeSurface::operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }

Result<SurfacePtr> LoadPictureSurface(const std::filesystem::path& file) {
  using R = Result<SurfacePtr>;
  const auto probe = ProbePicture(file);
  if (!probe.ok()) return probe.Forward<SurfacePtr>();
  SurfacePtr s(IMG_Load(file.string().c_str()));
  if (!s) return R::Fail(ErrorCode::kInvalidArgument, std::string("cannot be decoded (") + IMG_GetError() + ")");
  // The probe judged the header's size, so pixels of another size are refused; s frees the surface
  // on this return.
  if (s->w != probe.value().width || s->h != probe.value().height)
    return R::Fail(ErrorCode::kInvalidArgument, "decodes to another size than its header says");
  return R::Ok(std::move(s));
}

}  // namespace lx
