#pragma once
// Small value types shared by the whole engine: colours, pictures in memory, textures.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#define GLM_FORCE_RADIANS
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace lx {

// Linear RGBA, each channel 0..1 (not premultiplied).
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
  static constexpr Color Rgb8(int r, int g, int b, int a = 255) {
    return {r / 255.f, g / 255.f, b / 255.f, a / 255.f};
  }
  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }
  Color WithAlpha(float alpha) const { return {r, g, b, alpha}; }
  Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
  bool operator==(const Color&) const = default;
  glm::vec4 Vec() const { return {r, g, b, a}; }
  static Color FromVec(const glm::vec4& v) { return {v.x, v.y, v.z, v.w}; }
};

// An RGBA8 picture in memory (bytes R, G, B, A per pixel, rows top to bottom).
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  bool Empty() const { return width <= 0 || height <= 0; }
  uint8_t* Pixel(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  const uint8_t* Pixel(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// A picture uploaded to the renderer. Backends subclass it.
class Texture {
 public:
  virtual ~Texture() = default;
  int width = 0;
  int height = 0;
};
using TextureRef = std::shared_ptr<Texture>;

// A region of a texture, in texture coordinates (0..1, v down).
struct Sprite {
  TextureRef texture;
  glm::vec4 uv{0, 0, 1, 1};  // u0, v0, u1, v1
  glm::vec2 pixel_size{0, 0};
  std::string name;
  // Where the picture shows, as a convex outline in 0..1 across the sprite (x right, y up),
  // when most of its rectangle is see-through (a round glow): an image draws only that part.
  std::vector<glm::vec2> outline;
};
using SpriteRef = std::shared_ptr<const Sprite>;

inline SpriteRef MakeSprite(TextureRef tex, std::string name = {}) {
  auto s = std::make_shared<Sprite>();
  if (tex) s->pixel_size = {float(tex->width), float(tex->height)};
  s->texture = std::move(tex);
  s->name = std::move(name);
  return s;
}

}  // namespace lx
