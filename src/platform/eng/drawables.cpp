/*
 * Turns images, labels and meshes into triangles in local space and passes them on with a matrix
 * made of the view-projection and the node's world matrix. A label first needs a picture of its
 * text: it is rasterized at the screen's pixel scale, trimmed, placed in the shared atlas or a
 * texture of its own, and reused until the text, style, scale or atlas slot changes. Sizes are in
 * canvas units outside the rasterizer and in pixels inside it, so values are multiplied by the
 * scale on the way in and divided on the way out.
 */
#include "platform/eng/drawables.h"

#include <algorithm>
#include <cmath>

#include "platform/eng/app.h"
#include "platform/eng/renderer.h"

namespace lx {

namespace {

void EmitQuadGrid(DrawContext& ctx, const glm::mat4& mvp, const TextureRef& tex, glm::vec2 rmin, glm::vec2 rmax,
                  glm::vec4 uv, Color c, glm::ivec2 grid) {
  const int cols = std::max(1, grid.x), rows = std::max(1, grid.y);
  // Kept between calls so that drawing does not allocate each time; they must be cleared before
  // use.
  thread_local std::vector<LocalVertex> v;
  thread_local std::vector<int> idx;
  v.clear();
  idx.clear();
  for (int r = 0; r <= rows; ++r) {
    const float fy = float(r) / rows;
    for (int q = 0; q <= cols; ++q) {
      const float fx = float(q) / cols;
      // Local y grows upwards; texture v grows downwards.
      v.push_back({{rmin.x + (rmax.x - rmin.x) * fx, rmin.y + (rmax.y - rmin.y) * fy, 0},
                   c,
                   {uv.x + (uv.z - uv.x) * fx, uv.w + (uv.y - uv.w) * fy}});
    }
  }
  for (int r = 0; r < rows; ++r)
    for (int q = 0; q < cols; ++q) {
      // Corners of one cell in a row-by-row vertex array with cols + 1 entries per row. With 2
      // columns, cell 1 of row 0 has a = 1, b = 2, d = 4, e = 5.
      const int a = r * (cols + 1) + q, b = a + 1, d = a + cols + 1, e = d + 1;
      idx.insert(idx.end(), {a, b, e, a, e, d});
    }
  EmitTriangles(ctx, mvp, tex, v.data(), int(v.size()), idx.data(), int(idx.size()));
}

// Drops the fully transparent border of a text picture (line spacing, padding): fewer pixels
// to blend every frame. Returns the offset of the kept part, in pixels from the top left.
glm::ivec2 TrimTransparent(Bitmap& img) {
  // The bounds start inside out, so x1 is still -1 after the scan if no pixel has any alpha; the
  // picture then becomes empty.
  int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.Pixel(x, y)[3] != 0) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  if (x1 < 0) {
    img = {};
    return {0, 0};
  }
  if (x0 == 0 && y0 == 0 && x1 == img.width - 1 && y1 == img.height - 1) return {0, 0};
  Bitmap out;
  out.width = x1 - x0 + 1;
  out.height = y1 - y0 + 1;
  out.rgba.resize(size_t(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y)
    std::copy_n(img.Pixel(x0, y0 + y), size_t(out.width) * 4, out.Pixel(0, y));
  img = std::move(out);
  return {x0, y0};
}

}  // namespace

Image::Image(std::string n, SpriteRef s) : Node(std::move(n)), sprite(std::move(s)) {
  // An image made without a sprite keeps the node's own size.
  raycast_target = true;
  if (sprite) size = sprite->pixel_size;
}

void Image::SetNativeSize() {
  if (sprite) size = sprite->pixel_size;
}

void Image::Emit(DrawContext& ctx, const glm::mat4& world) {
  // Only a size of exactly zero is skipped here; a negative one goes on.
  if (size.x == 0 || size.y == 0 || color.a * ctx.alpha <= 0) return;
  const glm::mat4 mvp = ctx.view_proj * world;
  // A grid finer than one cell needs the full rectangle, so it takes precedence over the outline.
  if (sprite && sprite->outline.size() >= 3 && grid.x <= 1 && grid.y <= 1) {
    // A fan over the outline: the see-through rest of the rectangle costs no pixels.
    const glm::vec2 a = RectMin(), b = RectMax();
    const glm::vec4 uv = sprite->uv;
    thread_local std::vector<LocalVertex> v;
    thread_local std::vector<int> idx;
    v.clear();
    idx.clear();
    // Outline points run from 0 to 1 with y upwards, as fractions of the rectangle and of the
    // sprite's uv area.
    for (const glm::vec2 p : sprite->outline)
      v.push_back({{a.x + (b.x - a.x) * p.x, a.y + (b.y - a.y) * p.y, 0},
                   color,
                   {uv.x + (uv.z - uv.x) * p.x, uv.w + (uv.y - uv.w) * p.y}});
    // Every triangle starts at point 0, so 5 points give 3 triangles. This covers the shape
    // properly only if the whole of it can be seen from point 0, as with a convex outline.
    for (int i = 1; i + 1 < int(v.size()); ++i) idx.insert(idx.end(), {0, i, i + 1});
    EmitTriangles(ctx, mvp, sprite->texture, v.data(), int(v.size()), idx.data(), int(idx.size()));
    return;
  }
  static const TextureRef kNone;
  EmitQuadGrid(ctx, mvp, sprite ? sprite->texture : kNone, RectMin(), RectMax(),
               sprite ? sprite->uv : glm::vec4(0, 0, 1, 1), color, grid);
}

// ---- Label ----

Label::Label(std::string n, std::string t) : Node(std::move(n)), text_(std::move(t)) {}
Label::~Label() { ReleasePicture(); }

// Gives back the atlas slot before forgetting it. The atlas is held weakly because it may be gone
// before the label, and then there is nothing to free.
void Label::ReleasePicture() {
  if (auto a = atlas_.lock()) a->Free(slot_);
  atlas_.reset();
  slot_ = {};
  texture_.reset();
}

void Label::SetText(std::string_view t) {
  // Like the other setters, an unchanged value returns early, so setting the same text every frame
  // does not cost a new picture.
  if (t == text_) return;
  text_ = std::string(t);
  Invalidate();
}
void Label::SetStyle(const TextStyle& s) {
  if (s == style_) return;
  style_ = s;
  Invalidate();
}
void Label::SetFontSize(float s) {
  if (s == style_.size) return;
  style_.size = s;
  Invalidate();
}
void Label::SetPlain(bool p) {
  if (p == plain_) return;
  plain_ = p;
  Invalidate();
}
void Label::SetShadow(std::optional<Color> c, glm::vec2 offset) {
  if (c == shadow_ && offset == shadow_offset_) return;
  shadow_ = c;
  shadow_offset_ = offset;
  Invalidate();
}
void Label::SetAlign(HAlign h, VAlign v) {
  if (h == halign_ && v == valign_) return;
  halign_ = h;
  valign_ = v;
  Invalidate();
}
void Label::SetWrapWidth(float w) {
  if (w == wrap_width_) return;
  wrap_width_ = w;
  Invalidate();
}
void Label::SetFitToWidth(float min_scale) {
  if (min_scale == fit_min_scale_) return;
  fit_min_scale_ = min_scale;
  Invalidate();
}
void Label::SetLineSpacing(float s) {
  if (s == line_spacing_) return;
  line_spacing_ = s;
  Invalidate();
}

std::vector<TextSpan> Label::Spans(float scale, TextRasterizer* fonts) const {
  TextStyle s = style_;
  s.color = Color::White();  // the node colour tints the whole picture; tags colour spans
  auto spans = plain_ ? PlainText(text_, s) : ParseRichText(text_, s);
  // Sizes become whole pixels, at least 1: size 24 at scale 1.3 is 31.2 and is rasterized at 31.
  for (auto& sp : spans) sp.style.size = std::max(1.f, std::nearbyint(sp.style.size * scale));
  if (fit_min_scale_ > 0 && fonts && size.x > 0) {
    TextRasterOptions one_line = Options(scale);
    // Fitting compares the width of unwrapped text; with wrapping on, the measured width would
    // already be limited.
    one_line.wrap_width = 0;
    spans = FitSpansToWidth(std::move(spans), std::floor(size.x * scale), fit_min_scale_,
                            [&](const std::vector<TextSpan>& line) { return fonts->Measure(line, one_line).width; });
  }
  return spans;
}

TextRasterOptions Label::Options(float scale) const {
  TextRasterOptions o;
  o.align = halign_;
  o.line_spacing = line_spacing_;
  o.shadow = shadow_;
  o.shadow_offset = shadow_offset_ * scale;
  // Zero means no wrapping. Rounding down keeps lines from exceeding the wanted width by part of a
  // pixel.
  o.wrap_width = wrap_width_ > 0 ? std::floor(wrap_width_ * scale) : 0;
  return o;
}

// Uses the running app's fonts and scale, so it gives zero sizes when there is no app or no fonts.
// The result is back in canvas units.
TextMetrics Label::Measure() {
  App* app = App::Current();
  if (!app || !app->Fonts()) return {};
  const float scale = app->PixelsPerUnit();
  TextMetrics m = app->Fonts()->Measure(Spans(scale, app->Fonts()), Options(scale));
  m.width /= scale;
  m.height /= scale;
  return m;
}

void EmitNineSlice(DrawContext& ctx, const glm::mat4& world, const SpriteRef& sprite, glm::vec2 rmin, glm::vec2 rmax,
                   float corner, Color color, bool centre) {
  if (!sprite || color.a <= 0) return;
  const float w = rmax.x - rmin.x, h = rmax.y - rmin.y;
  if (w <= 0 || h <= 0) return;
  // Corners shrink to fit: with corner 20 in a rectangle 30 wide and 100 high, c is 15 and the
  // middle column has no width.
  const float c = std::min({corner, w / 2, h / 2});
  const float xs[4] = {rmin.x, rmin.x + c, rmax.x - c, rmax.x};
  const float ys[4] = {rmin.y, rmin.y + c, rmax.y - c, rmax.y};
  // v grows downwards.
  const glm::vec4 uv = sprite->uv;
  // The texture is always cut into equal thirds, whatever the drawn corner size, so the sprite's
  // border art must fit that split.
  const float us[4] = {uv.x, uv.x + (uv.z - uv.x) / 3, uv.z - (uv.z - uv.x) / 3, uv.z};
  const float vs[4] = {uv.w, uv.w - (uv.w - uv.y) / 3, uv.y + (uv.w - uv.y) / 3, uv.y};
  LocalVertex v[16];
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) v[j * 4 + i] = {{xs[i], ys[j], 0}, color, {us[i], vs[j]}};
  // Nine cells of six indices make 54; without the centre cell 48 are used, which is why k is
  // passed on as the count.
  int idx[54];
  int k = 0;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      if (!centre && i == 1 && j == 1) continue;
      const int a = j * 4 + i, b = a + 1, d = a + 4, e = d + 1;
      for (int q : {a, b, e, a, e, d}) idx[k++] = q;
    }
  EmitTriangles(ctx, ctx.view_proj * world, sprite->texture, v, 16, idx, k);
}

// Measures any text in this label's style as one line. Tags count as ordinary characters, and
// neither wrapping nor fitting to the width applies.
float Label::MeasurePlainWidth(std::string_view text) {
  App* app = App::Current();
  if (text.empty() || !app || !app->Fonts()) return 0;
  const float scale = app->PixelsPerUnit();
  TextStyle s = style_;
  auto spans = PlainText(std::string(text), s);
  for (auto& sp : spans) sp.style.size = std::max(1.f, std::nearbyint(sp.style.size * scale));
  TextRasterOptions o = Options(scale);
  o.wrap_width = 0;
  return app->Fonts()->Measure(spans, o).width / scale;
}

void Label::Emit(DrawContext& ctx, const glm::mat4& world) {
  // Reset first, so that an early return does not leave the previous frame's ink rectangle looking
  // current.
  has_ink_ = false;
  if (text_.empty() || !ctx.fonts || !ctx.renderer) return;
  const float scale = ctx.pixels_per_unit > 0 ? ctx.pixels_per_unit : 1.f;
  // An atlas page given up by the atlas takes this label's picture with it.
  bool lost = false;
  // A label with a texture of its own has no page and cannot lose its picture this way.
  if (slot_.page >= 0) {
    auto a = atlas_.lock();
    lost = !a || !a->Valid(slot_);
  }
  // With fitting on, the width shapes the picture itself, so a resize needs a new one. Otherwise a
  // resize only moves it.
  if (fit_min_scale_ > 0 && size.x != fitted_width_) dirty_ = true;
  if (dirty_ || lost || scale != cached_scale_) {
    // The old slot is freed before the new picture is inserted, so its room can be used again.
    ReleasePicture();
    fitted_width_ = size.x;
    Bitmap img = ctx.fonts->Rasterize(Spans(scale, ctx.fonts), Options(scale));
    // The full block decides the alignment; only its visible part is kept and drawn.
    tex_size_ = {img.width / scale, img.height / scale};
    const glm::ivec2 full{img.width, img.height};
    const glm::ivec2 off = TrimTransparent(img);
    // Trimming counts from the top, local y from the bottom. With a full height of 40, 6 rows cut
    // above and 20 kept, 14 rows lie below; at scale 2 that is 7 units.
    crop_min_ = {off.x / scale, (full.y - off.y - img.height) / scale};
    crop_size_ = {img.width / scale, img.height / scale};
    std::optional<TextAtlas::Slot> slot;
    // Without an atlas, or when it returns no slot, the picture gets its own texture with the full
    // uv range.
    if (ctx.atlas && !img.Empty()) slot = ctx.atlas->Insert(img);
    if (slot) {
      atlas_ = ctx.atlas;
      slot_ = *slot;
      texture_ = ctx.atlas->PageTexture(slot->page);
      uv_ = ctx.atlas->Uv(*slot);
    } else {
      texture_ = img.Empty() ? nullptr : ctx.renderer->CreateTexture(img);
      uv_ = {0, 0, 1, 1};
    }
    cached_scale_ = scale;
    // Also cleared when the picture came out empty, so blank text is not rasterized again on every
    // frame.
    dirty_ = false;
    ++renders_;
  }
  if (!texture_) return;
  // Place the text picture inside the rectangle by the alignment.
  const glm::vec2 rmin = RectMin(), rmax = RectMax();
  glm::vec2 o;
  switch (halign_) {
    case HAlign::Left: o.x = rmin.x; break;
    case HAlign::Center: o.x = (rmin.x + rmax.x) * 0.5f - tex_size_.x * 0.5f; break;
    case HAlign::Right: o.x = rmax.x - tex_size_.x; break;
  }
  switch (valign_) {
    case VAlign::Top: o.y = rmax.y - tex_size_.y; break;
    case VAlign::Middle: o.y = (rmin.y + rmax.y) * 0.5f - tex_size_.y * 0.5f; break;
    case VAlign::Bottom: o.y = rmin.y; break;
  }
  // Snap to whole pixels in screen-space canvases so glyphs stay sharp.
  o = glm::floor(o * scale + 0.5f) / scale;
  ink_min_ = o + crop_min_;
  ink_max_ = o + crop_min_ + crop_size_;
  has_ink_ = true;
  // The node colour is applied here to a picture made in white, so changing it needs no new
  // rasterizing.
  EmitQuadGrid(ctx, ctx.view_proj * world, texture_, ink_min_, ink_max_, uv_, color, {1, 1});
}

void Mesh::Emit(DrawContext& ctx, const glm::mat4& world) {
  if (vertices.empty() || indices.size() < 3) return;
  thread_local std::vector<LocalVertex> tinted;
  // The tint goes onto a copy; multiplying the mesh's own vertices would darken them further on
  // each frame.
  tinted = vertices;
  for (auto& v : tinted) v.color = v.color * color;
  EmitTriangles(ctx, ctx.view_proj * world, texture, tinted.data(), int(tinted.size()), indices.data(),
                int(indices.size()));
}

}  // namespace lx
