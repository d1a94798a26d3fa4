/*
 * Uploads pictures as SDL textures, draws a DrawList with them and reads or saves the resulting
 * pixels. The paths that start from picture data note whether every pixel is opaque, and Draw uses
 * that to switch blending off for batches that hide what is below. Textures are created in blend
 * mode, and Draw puts that mode back after changing it. Failures come back as null, nullopt or
 * false.
 */
#include "platform/sdl/sdl_renderer.h"

#include "platform/sdl/picture_load.h"

#include <SDL_image.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/log.h"

namespace lx {

// Draw hands the vertex array to SDL through a cast, without copying, so these layouts must stay
// the same.
static_assert(sizeof(Vertex) == sizeof(SDL_Vertex), "Vertex must match SDL_Vertex");
static_assert(offsetof(Vertex, r) == offsetof(SDL_Vertex, color), "Vertex must match SDL_Vertex");
static_assert(offsetof(Vertex, u) == offsetof(SDL_Vertex, tex_coord), "Vertex must match SDL_Vertex");

namespace {

// RGBA32 rows: every alpha byte 255.
bool AllOpaque(const uint8_t* rgba, int w, int h, int pitch) {
  for (int y = 0; y < h; ++y) {
    // Rows are stepped by pitch, which can be larger than w * 4 when a surface pads its rows.
    const uint8_t* row = rgba + size_t(y) * size_t(pitch);
    for (int x = 0; x < w; ++x)
      if (row[size_t(x) * 4 + 3] != 255) return false;
  }
  return true;
}

// False is the cautious answer: it only means the texture is drawn blended. So a format with alpha
// other than RGBA32, or a surface that can't be locked, is reported as not opaque without looking
// at its pixels.
bool SurfaceOpaque(SDL_Surface* s) {
  if (!s->format->Amask) return !s->format->palette;  // a palette may carry a transparent colour key
  if (s->format->format != SDL_PIXELFORMAT_RGBA32) return false;
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
  const bool all = AllOpaque(static_cast<const uint8_t*>(s->pixels), s->w, s->h, s->pitch);
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  return all;
}

// A batch that covers what lies under it: an opaque picture at full vertex alpha.
bool Covers(const SdlTexture* t, const Vertex* v, int n) {
  // Untextured batches have no opaque flag to go by and stay blended.
  if (!t || !t->opaque) return false;
  for (int i = 0; i < n; ++i)
    if (v[i].a != 255) return false;
  return true;
}

}  // namespace

// Takes over the SDL texture and reads its size back from SDL, so creators don't pass it.
SdlTexture::SdlTexture(SDL_Texture* t) : handle(t) {
  int w = 0, h = 0;
  SDL_QueryTexture(t, nullptr, nullptr, &w, &h);
  width = w;
  height = h;
}

// SDL frees a renderer's textures along with the renderer, so the last reference must be dropped
// before the renderer is destroyed.
SdlTexture::~SdlTexture() {
  if (handle) SDL_DestroyTexture(handle);
}

TextureRef SdlRenderer::CreateTexture(const Bitmap& img) {
  if (img.Empty()) return nullptr;
  SDL_Texture* t = SDL_CreateTexture(r_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, img.width, img.height);
  if (!t) {
    LogFailed("Renderer", "CreateTexture", SDL_GetError());
    return nullptr;
  }
  // Bitmap rows are packed without padding, hence a pitch of width * 4.
  SDL_UpdateTexture(t, nullptr, img.rgba.data(), img.width * 4);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  auto ref = std::make_shared<SdlTexture>(t);
  ref->opaque = AllOpaque(img.rgba.data(), img.width, img.height, img.width * 4);
  return ref;
}

TextureRef SdlRenderer::CreateBlankTexture(int w, int h) {
  if (w <= 0 || h <= 0) return nullptr;
  SDL_Texture* t = SDL_CreateTexture(r_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
  if (!t) {
    LogFailed("Renderer", "CreateBlankTexture", SDL_GetError());
    return nullptr;
  }
  // Cleared a strip at a time: an atlas page is 16 MB, and a whole blank copy of it would
  // stand beside a song being decoded.
  constexpr int kRows = 64;
  // SDL leaves a new texture's contents undefined, so the zeros must really be uploaded. The
  // buffer is never taller than the texture.
  const std::vector<uint8_t> zeros(size_t(w) * std::min(h, kRows) * 4, 0);
  for (int y = 0; y < h; y += kRows) {
    // The last strip is cut to what remains: a height of 150 is cleared in strips of 64, 64 and 22
    // rows.
    const SDL_Rect r{0, y, w, std::min(kRows, h - y)};
    SDL_UpdateTexture(t, &r, zeros.data(), w * 4);
  }
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  return std::make_shared<SdlTexture>(t);
}

bool SdlRenderer::UpdateTexture(Texture& t, int x, int y, const Bitmap& img) {
  // The picture must lie wholly inside the texture; nothing is clipped, and a refused update is
  // not counted as a change.
  if (img.Empty() || x < 0 || y < 0 || x + img.width > t.width || y + img.height > t.height) return false;
  SDL_Rect r{x, y, img.width, img.height};
  ++texture_changes_;
  return SDL_UpdateTexture(static_cast<SdlTexture&>(t).handle, &r, img.rgba.data(), img.width * 4) == 0;
}

TextureRef SdlRenderer::LoadTexture(const std::filesystem::path& file) {
  auto loaded = LoadPictureSurface(file);
  if (!loaded.ok()) {
    LogFailed("Renderer", "LoadTexture " + file.string(), loaded.message());
    return nullptr;
  }
  SurfacePtr s = loaded.take();
  SDL_Texture* t = SDL_CreateTextureFromSurface(r_, s.get());
  // Checked on the surface while its pixels are still at hand, as a static texture can't be read
  // back.
  const bool opaque = t && SurfaceOpaque(s.get());
  if (!t) {
    LogFailed("Renderer", "LoadTexture " + file.string(), SDL_GetError());
    return nullptr;
  }
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  auto ref = std::make_shared<SdlTexture>(t);
  ref->opaque = opaque;
  return ref;
}

std::optional<Bitmap> SdlRenderer::LoadBitmap(const std::filesystem::path& file) {
  auto loaded = LoadPictureSurface(file);
  if (!loaded.ok()) {
    LogFailed("Renderer", "LoadBitmap " + file.string(), loaded.message());
    return std::nullopt;
  }
  // The loaded surface is a temporary that lives until the end of this statement, long enough for
  // the conversion to copy it.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded.take().get(), SDL_PIXELFORMAT_RGBA32, 0);
  if (!rgba) {
    LogFailed("Renderer", "LoadBitmap " + file.string(), SDL_GetError());
    return std::nullopt;
  }
  Bitmap b;
  b.width = rgba->w;
  b.height = rgba->h;
  b.rgba.resize(size_t(b.width) * size_t(b.height) * 4);
  SDL_LockSurface(rgba);
  // Copied row by row because the surface's pitch may include padding while the bitmap has none.
  for (int y = 0; y < b.height; ++y)
    std::memcpy(b.Pixel(0, y), static_cast<const uint8_t*>(rgba->pixels) + size_t(y) * size_t(rgba->pitch), size_t(b.width) * 4);
  SDL_UnlockSurface(rgba);
  SDL_FreeSurface(rgba);
  return b;
}

glm::ivec2 SdlRenderer::OutputSize() const {
  // With a logical size (a lower resolution shown full screen) SDL scales for us: draw at it.
  int w = 0, h = 0;
  SDL_RenderGetLogicalSize(r_, &w, &h);
  if (w > 0 && h > 0) return {w, h};
  SDL_GetRendererOutputSize(r_, &w, &h);
  return {w, h};
}

void SdlRenderer::UseNearestFiltering(Texture& t) {
  // The mode stays with the texture; Draw changes only the blend mode.
  SDL_SetTextureScaleMode(static_cast<SdlTexture&>(t).handle, SDL_ScaleModeNearest);
}

// Clears the whole output to `c`, then draws the batches in list order, so later ones lie on top.
void SdlRenderer::Draw(const DrawList& list, Color c) {
  drawn_ = true;
  SDL_RenderSetClipRect(r_, nullptr);
  SDL_SetRenderDrawColor(r_, ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a));
  SDL_RenderClear(r_);
  draw_calls_ = 0;
  const auto& verts = list.Vertices();
  const auto& idx = list.Indices();
  // Remembers whether a batch's clip is still set, so it is lifted only when an unclipped batch
  // follows or the list ends.
  bool clipped = false;
  for (const DrawBatch& b : list.Batches()) {
    if (b.clip) {
      SDL_Rect rc{b.clip->x, b.clip->y, b.clip->w, b.clip->h};
      // An empty clip shows nothing, so the batch is skipped and not counted. The earlier clip and
      // its flag stay as they were, and still match each other.
      if (rc.w <= 0 || rc.h <= 0) continue;
      SDL_RenderSetClipRect(r_, &rc);
      clipped = true;
    } else if (clipped) {
      SDL_RenderSetClipRect(r_, nullptr);
      clipped = false;
    }
    auto* st = static_cast<SdlTexture*>(b.texture);
    SDL_Texture* t = st ? st->handle : nullptr;
    // Unblended, a software rasteriser skips reading the pixels underneath (and what was drawn
    // there before): a full-screen backdrop costs a fraction of a blended one.
    const bool covers = Covers(st, verts.data() + b.first_vertex, b.vertex_count);
    if (covers) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
    // The vertex pointer starts at the batch's first vertex, so the batch's indices count from
    // there and not from the start of the list.
    SDL_RenderGeometry(r_, t, reinterpret_cast<const SDL_Vertex*>(verts.data() + b.first_vertex), b.vertex_count,
                       idx.data() + b.first_index, b.index_count);
    // The same texture may be drawn again with faded vertices, which need blending.
    if (covers) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    ++draw_calls_;
  }
  if (clipped) SDL_RenderSetClipRect(r_, nullptr);
}

// Call this after Draw and before presenting, as SDL does not keep the back buffer's contents
// after a present.
std::optional<Bitmap> SdlRenderer::ReadPixels() {
  glm::ivec2 s{0, 0};
  SDL_GetRendererOutputSize(r_, &s.x, &s.y);  // the real pixels, whatever the logical size
  if (s.x <= 0 || s.y <= 0) return std::nullopt;
  Bitmap img;
  img.width = s.x;
  img.height = s.y;
  img.rgba.resize(size_t(s.x) * s.y * 4);
  if (SDL_RenderReadPixels(r_, nullptr, SDL_PIXELFORMAT_RGBA32, img.rgba.data(), s.x * 4) != 0) {
    LogFailed("Renderer", "ReadPixels", SDL_GetError());
    return std::nullopt;
  }
  return img;
}

std::string SdlRenderer::Name() const {
  SDL_RendererInfo info{};
  // The name is SDL's own for the driver, such as "opengl" or "software".
  if (SDL_GetRendererInfo(r_, &info) == 0 && info.name) return info.name;
  return "unknown";
}

bool SavePngFile(const Bitmap& img, const std::filesystem::path& file) {
  if (img.Empty()) return false;
  // The surface borrows the bitmap's pixels without copying them. The const_cast is needed for
  // SDL's signature; saving only reads them, and freeing the surface leaves them alone.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(img.rgba.data()), img.width, img.height, 32,
                                                      img.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!s) return false;
  std::error_code ec;
  // An error here is not checked on its own: if the folder is missing, the save below fails and
  // returns false.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  const int rc = IMG_SavePNG(s, file.string().c_str());
  SDL_FreeSurface(s);
  return rc == 0;
}

}  // namespace lx
