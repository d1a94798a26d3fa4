#pragma once
// What the engine needs from a drawing backend.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/eng/draw_list.h"
#include "platform/eng/types.h"

namespace lx {

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual TextureRef CreateTexture(const Bitmap& image) = 0;
  virtual TextureRef LoadTexture(const std::filesystem::path& file) = 0;  // none if unreadable
  virtual TextureRef CreateBlankTexture(int width, int height) = 0;       // transparent
  virtual bool UpdateTexture(Texture& t, int x, int y, const Bitmap& pixels) = 0;
  virtual glm::ivec2 OutputSize() const = 0;
  virtual void Draw(const DrawList& list, Color clear) = 0;
  virtual std::optional<Bitmap> ReadPixels() = 0;  // the frame last drawn
  virtual std::string Name() const = 0;
  // GL rasterisers like their triangles cut to the screen beforehand (their own clipping is
  // slow); the software renderer rounds vertices to whole pixels and is better left alone.
  virtual bool WantsScreenClipping() const { return false; }
  // A texture always drawn at one texel per pixel (the text atlas): nearest filtering draws it
  // the same for less.
  virtual void UseNearestFiltering(Texture&) {}
  // Counts changes to texture pixels, so a frame whose draw list repeats the last one can tell
  // whether it would still look the same.
  virtual uint64_t TextureChanges() const { return 0; }
  // A picture file's pixels (straight RGBA), for pictures put together before they are
  // uploaded; none where the backend cannot read files.
  virtual std::optional<Bitmap> LoadBitmap(const std::filesystem::path&) { return std::nullopt; }
};

// `top` laid over `base` as blending would draw it on the same rectangle (stretched to
// base's size with linear filtering), in straight alpha: drawing the result once looks as
// drawing both did, for one full-screen pass instead of two.
Bitmap LayOver(Bitmap base, const Bitmap& top);

}  // namespace lx
