#pragma once
// Nodes that draw: pictures, texts and free triangle meshes.
#include <string>
#include <vector>

#include "platform/eng/node.h"
#include "platform/eng/text_atlas.h"
#include "platform/eng/text.h"

namespace lx {

// A picture stretched over the node's rectangle, tinted by `color`. Without a sprite it is a
// plain coloured rectangle. World-space pictures seen at a slant can be split into a grid
// so the texture does not swim (the renderer maps textures per triangle).
class Image : public Node {
 public:
  explicit Image(std::string name = {}, SpriteRef sprite = nullptr);
  SpriteRef sprite;
  glm::ivec2 grid{1, 1};  // columns, rows
  // Sets the size to the sprite's pixel size.
  void SetNativeSize();
  void Emit(DrawContext& ctx, const glm::mat4& world) override;
  bool Draws() const override { return true; }
};

// A line or block of text. Rich text by default; `plain` shows player-typed text literally.
// The picture is made once and kept until something that changes it is set.
// A sprite drawn as nine slices over [rmin, rmax]: its corners (a third of it each way) keep
// their shape at `corner` units whatever the size; `centre` false leaves the middle out.
void EmitNineSlice(DrawContext& ctx, const glm::mat4& world, const SpriteRef& sprite, glm::vec2 rmin, glm::vec2 rmax,
                   float corner, Color color, bool centre = true);

class Label : public Node {
 public:
  explicit Label(std::string name = {}, std::string text = {});
  ~Label() override;
  void SetText(std::string_view t);
  const std::string& Text() const { return text_; }
  void SetStyle(const TextStyle& s);
  const TextStyle& Style() const { return style_; }
  void SetFontSize(float s);
  void SetPlain(bool plain);
  bool Plain() const { return plain_; }
  void SetShadow(std::optional<Color> c, glm::vec2 offset = {2, -2});
  void SetAlign(HAlign h, VAlign v = VAlign::Middle);
  void SetLineSpacing(float s);
  // Breaks lines to stay within this many canvas units (at spaces, or between CJK
  // characters); 0 turns wrapping off. `SetWrapToWidth()` uses the node's own width.
  void SetWrapWidth(float w);
  void SetWrapToWidth() { SetWrapWidth(size.x); }
  // Keeps every line within the node's width: the text shrinks, down to `min_scale` of its
  // size, and is then cut with an ellipsis. 0 turns it off (lines may run past the width).
  void SetFitToWidth(float min_scale);

  // Size of the text itself in canvas units (needs a running app for its fonts).
  TextMetrics Measure();
  float PreferredWidth() { return Measure().width; }
  // The width `text` would take in this label's style, shown literally on one line.
  float MeasurePlainWidth(std::string_view text);

  void Emit(DrawContext& ctx, const glm::mat4& world) override;
  bool Draws() const override { return true; }
  // Where the glyphs themselves were drawn last frame (local units); false before the
  // first draw or for an empty text. Layout checks use it instead of the box.
  bool InkRect(glm::vec2& min, glm::vec2& max) const {
    if (!has_ink_) return false;
    min = ink_min_, max = ink_max_;
    return true;
  }
  int RenderCount() const { return renders_; }  // how often the picture was made

 private:
  std::vector<TextSpan> Spans(float scale, TextRasterizer* fonts) const;
  TextRasterOptions Options(float scale) const;
  void Invalidate() { dirty_ = true; }
  std::string text_;
  TextStyle style_;
  bool plain_ = false;
  std::optional<Color> shadow_;
  glm::vec2 shadow_offset_{2, -2};
  HAlign halign_ = HAlign::Center;
  VAlign valign_ = VAlign::Middle;
  float line_spacing_ = 1.f;
  float wrap_width_ = 0;
  float fit_min_scale_ = 0;
  float fitted_width_ = 0;  // the width the picture was fitted to
  bool dirty_ = true;
  float cached_scale_ = 0;
  void ReleasePicture();
  TextureRef texture_;              // own texture (large texts), or the atlas page
  std::weak_ptr<TextAtlas> atlas_;  // set while the picture sits in the atlas
  TextAtlas::Slot slot_;
  glm::vec4 uv_{0, 0, 1, 1};
  glm::vec2 tex_size_{0, 0};   // the whole text block, canvas units
  glm::vec2 crop_min_{0, 0};   // where its visible part starts (from the bottom left)
  glm::vec2 crop_size_{0, 0};
  int renders_ = 0;
  bool has_ink_ = false;
  glm::vec2 ink_min_{0, 0}, ink_max_{0, 0};
};

// Triangles given in local coordinates, changed freely every frame (slides, trails).
class Mesh : public Node {
 public:
  explicit Mesh(std::string name = {}) : Node(std::move(name)) {}
  TextureRef texture;
  std::vector<LocalVertex> vertices;
  std::vector<int> indices;
  void Clear() {
    vertices.clear();
    indices.clear();
  }
  void Emit(DrawContext& ctx, const glm::mat4& world) override;
  bool Draws() const override { return true; }
};

}  // namespace lx
