#pragma once
// Draws the engine's draw lists through SDL_Renderer with SDL_RenderGeometry.
#include <SDL.h>

#include "platform/eng/renderer.h"

namespace lx {

class SdlTexture final : public Texture {
 public:
  explicit SdlTexture(SDL_Texture* t);
  ~SdlTexture() override;
  SDL_Texture* handle = nullptr;
  // Every pixel fully covering: drawn unblended when its vertices are too.
  bool opaque = false;
};

class SdlRenderer final : public Renderer {
 public:
  // Does not own the SDL renderer.
  explicit SdlRenderer(SDL_Renderer* r) : r_(r) {}
  TextureRef CreateTexture(const Bitmap& image) override;
  TextureRef LoadTexture(const std::filesystem::path& file) override;
  std::optional<Bitmap> LoadBitmap(const std::filesystem::path& file) override;
  TextureRef CreateBlankTexture(int width, int height) override;
  bool UpdateTexture(Texture& t, int x, int y, const Bitmap& pixels) override;
  glm::ivec2 OutputSize() const override;
  void Draw(const DrawList& list, Color clear) override;
  std::optional<Bitmap> ReadPixels() override;
  std::string Name() const override;
  bool WantsScreenClipping() const override { return Name() != "software"; }
  void UseNearestFiltering(Texture& t) override;
  uint64_t TextureChanges() const override { return texture_changes_; }
  // Whether anything was drawn since the last present (nothing drawn: nothing to present).
  bool TakeDrawn() {
    const bool d = drawn_;
    drawn_ = false;
    return d;
  }
  SDL_Renderer* Handle() const { return r_; }
  int DrawCalls() const { return draw_calls_; }

 private:
  SDL_Renderer* r_;
  int draw_calls_ = 0;
  uint64_t texture_changes_ = 0;
  bool drawn_ = false;
};

// PNG writing with SDL2_image.
bool SavePngFile(const Bitmap& img, const std::filesystem::path& file);

}  // namespace lx
