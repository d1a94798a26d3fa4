/*
 * Builds the menus' shared widgets out of a few white pictures drawn in code and tinted when
 * emitted. Bitmap generators compute one alpha per pixel, UiSprites::Get turns the results into
 * sprites on first use for a renderer, and the Emit methods stretch them as nine slices in
 * back-to-front order: glow, fill, outline. The Add functions create a node under a parent, set
 * its place and style, and return a reference so the caller can adjust it further. Per-frame
 * OnUpdate methods recompute colour, scale, alpha or position, so values set on those members from
 * outside do not last.
 */
#include "frontend/scenes/ui.h"

#include "frontend/scenes/game_world.h"
#include "frontend/scenes/menu_audio.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <map>

#include "frontend/text_util.h"
#include "platform/eng/renderer.h"

namespace lx::scenes {

namespace theme {
Color FromRgba(Rgba c) { return Color::Rgb8(c.r, c.g, c.b, c.a); }
Color DiffColor(int dif) {
  // The catalogue's colours are tuned for light art; lift them a little on the dark theme.
  const Color c = FromRgba(Const::DiffColor(dif));
  // Mixing moves each channel 12 % of the way to white, so 0.5 becomes 0.56. Alpha is then forced
  // to 1, whatever the catalogue's colour carried.
  return Mix(c, Color::White(), 0.12f).WithAlpha(1.f);
}
// Alpha is blended along with the colour, which is why callers that need an exact opacity add
// WithAlpha afterwards. t is not clamped: a value outside 0 to 1 runs past the two end colours.
Color Mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
}  // namespace theme

namespace {

Bitmap Blank(int w, int h) {
  Bitmap b;
  b.width = w;
  b.height = h;
  // The cast comes first so that the whole product is computed as size_t. Zero bytes make every
  // pixel transparent.
  b.rgba.assign(size_t(w) * h * 4, 0);
  return b;
}

// The shape lives in alpha alone and the colour is white everywhere, so multiplying by a tint
// gives exactly that tint. Clamping here lets the generators pass raw distances, which run far
// outside 0 to 1.
void Put(Bitmap& b, int x, int y, float a) {
  uint8_t* p = b.Pixel(x, y);
  p[0] = p[1] = p[2] = 255;
  p[3] = ToByte(std::clamp(a, 0.f, 1.f));
}

// Signed distance to a rounded square of size n with corner radius r (negative inside).
float RoundedDistance(float x, float y, float n, float r) {
  const float cx = std::clamp(x, r, n - r), cy = std::clamp(y, r, n - r);
  const float inside_x = std::min(x, n - x), inside_y = std::min(y, n - y);
  // Between the corners the nearest edge that matters is the top or bottom one, and in the side
  // bands the left or right one. Only the four corner squares reach the circle formula below,
  // where (cx, cy) is the centre of that corner's arc.
  if (x >= r && x <= n - r) return -inside_y;
  if (y >= r && y <= n - r) return -inside_x;
  return std::hypot(x - cx, y - cy) - r;
}

constexpr int kRoundedSize = 96, kRoundedRadius = 32;

Bitmap RoundedBitmap() {
  constexpr int n = kRoundedSize, rad = kRoundedRadius;
  Bitmap b = Blank(n, n);
  // Adding 0.5 samples the pixel's centre, and 0.5 minus the distance gives an edge one pixel
  // wide. The top row's middle has distance -0.5 and alpha 1; a corner pixel at (0.5, 0.5) is
  // about 12.5 outside its arc and gets 0.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) Put(b, x, y, 0.5f - RoundedDistance(x + 0.5f, y + 0.5f, n, rad));
  return b;
}

Bitmap RingBitmap() {
  constexpr int n = kRoundedSize, rad = kRoundedRadius;
  Bitmap b = Blank(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float d = RoundedDistance(x + 0.5f, y + 0.5f, n, rad);
      // The first term fades the outer edge, the second the inner one. Going inward from a
      // straight side, the distances -0.5, -1.5 and -2.5 give alpha 1 and -3.5 gives 0, so the
      // line is three pixels thick.
      Put(b, x, y, std::min(0.5f - d, d + 3.5f));
    }
  return b;
}

SpriteRef MakeGlow(Renderer& r) {
  constexpr int g = 128;
  Bitmap b = Blank(g, g);
  for (int y = 0; y < g; ++y)
    for (int x = 0; x < g; ++x) {
      const float d = std::hypot(x + 0.5f - g / 2.f, y + 0.5f - g / 2.f) / (g / 2.f);
      const float a = std::clamp(1.f - d, 0.f, 1.f);
      // Squaring makes the falloff steeper near the centre and lets it flatten out towards the
      // rim: halfway out the alpha is 0.25, not 0.5.
      Put(b, x, y, a * a);
    }
  // The sprite is copied so that an outline can be added to it.
  auto glow = std::make_shared<Sprite>(*MakeSprite(r.CreateTexture(b), "ui/glow"));
  // Beyond 0.94 of its radius the glow adds less than a third of a step of 8-bit colour:
  // a sixteen-sided outline around that circle leaves 30 % of the square undrawn.
  constexpr int kSides = 16;
  constexpr float kPi = std::numbers::pi_v<float>;
  // Dividing by the cosine pushes the corners out until the middles of the sides touch the circle.
  // Here 0.47 becomes about 0.479, so the corners still lie inside the 0 to 1 square around its
  // centre at 0.5.
  const float reach = 0.5f * 0.94f / std::cos(kPi / kSides);
  for (int i = 0; i < kSides; ++i) {
    const float t = 2.f * kPi * (float(i) + 0.5f) / kSides;
    glow->outline.push_back({0.5f + reach * std::cos(t), 0.5f + reach * std::sin(t)});
  }
  return glow;
}

Bitmap VerticalGradient() {
  Bitmap b = Blank(4, 128);
  // Dividing by 127 rather than 128 makes the first row exactly 1 and the last exactly 0, so the
  // gradient ends without a visible step. The four columns are identical.
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 4; ++x) Put(b, x, y, 1.f - y / 127.f);
  return b;
}

Bitmap HorizontalGradient() {
  Bitmap b = Blank(128, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 128; ++x) Put(b, x, y, 1.f - x / 127.f);
  return b;
}

Bitmap CircleBitmap() {
  constexpr int c = 64;
  Bitmap b = Blank(c, c);
  for (int y = 0; y < c; ++y)
    for (int x = 0; x < c; ++x) {
      const float d = std::hypot(x + 0.5f - c / 2.f, y + 0.5f - c / 2.f);
      Put(b, x, y, c / 2.f - d);
    }
  return b;
}

Bitmap GridBitmap() {
  constexpr int g = 64;
  Bitmap b = Blank(g, g);
  // Only the left column and the top row are drawn, so copies laid side by side share single lines
  // instead of doubling them at the seams.
  for (int y = 0; y < g; ++y)
    for (int x = 0; x < g; ++x) Put(b, x, y, (x == 0 || y == 0) ? 0.55f : 0.f);
  return b;
}

// A padlock: a rounded body with a keyhole under an arched shackle (rows run top down).
Bitmap LockBitmap() {
  constexpr int g = 64;
  Bitmap b = Blank(g, g);
  for (int y = 0; y < g; ++y)
    for (int x = 0; x < g; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      // Rounded box around (32, 44), half sizes 22 x 16, corner 6.
      const float qx = std::abs(px - 32) - 16, qy = std::abs(py - 44) - 10;
      const float box = std::hypot(std::max(qx, 0.f), std::max(qy, 0.f)) + std::min(std::max(qx, qy), 0.f) - 6;
      // The shackle is a band 7 pixels thick around a circle of radius 14, upper half only. The
      // huge value elsewhere makes this part lose the minimum below.
      const float arc = py <= 28 ? std::abs(std::hypot(px - 32, py - 28) - 14) - 3.5f : 1e9f;
      // The legs continue the arc at x = 18 and 46, which is 32 minus and plus 14. They run down
      // to 34, past the body's top edge at 28, so no gap shows.
      const float legs = py > 28 && py < 34 ? std::min(std::abs(px - 18), std::abs(px - 46)) - 3.5f : 1e9f;
      float d = std::min({box, arc, legs});
      // A disc of radius 5 joined to a slot 4 wide and 10 tall, negative inside like the other
      // distances.
      const float hole = std::min(std::hypot(px - 32, py - 41) - 5, std::max(std::abs(px - 32) - 2, std::abs(py - 48) - 5));
      // Taking the maximum with the negated hole cuts it out of the body. Near (32, 41) the hole
      // is about -5, so d becomes about 5 and the pixel ends up transparent.
      d = std::max(d, -hole);
      Put(b, x, y, 0.5f - d);
    }
  return b;
}

UiSprites Make(Renderer& r) {
  UiSprites s;
  s.rounded = MakeSprite(r.CreateTexture(RoundedBitmap()), "ui/rounded");
  s.ring = MakeSprite(r.CreateTexture(RingBitmap()), "ui/ring");
  s.glow = MakeGlow(r);
  s.vgrad = MakeSprite(r.CreateTexture(VerticalGradient()), "ui/vgrad");
  s.hgrad = MakeSprite(r.CreateTexture(HorizontalGradient()), "ui/hgrad");
  s.circle = MakeSprite(r.CreateTexture(CircleBitmap()), "ui/circle");
  s.grid = MakeSprite(r.CreateTexture(GridBitmap()), "ui/grid");
  s.lock = MakeSprite(r.CreateTexture(LockBitmap()), "ui/lock");
  return s;
}

}  // namespace

// Without an app or renderer the result is a set of empty sprite references. Otherwise the
// pictures are made on the first call for that renderer, and since map entries do not move, the
// returned reference stays valid when another renderer is added.
const UiSprites& UiSprites::Get() {
  static std::map<Renderer*, UiSprites> cache;
  App* app = App::Current();
  Renderer* r = app ? app->GetRenderer() : nullptr;
  static const UiSprites kNone;
  if (!r) return kNone;
  auto it = cache.find(r);
  if (it == cache.end()) it = cache.emplace(r, Make(*r)).first;
  return it->second;
}

void EmitSliced(DrawContext& ctx, const glm::mat4& world, const SpriteRef& sprite, glm::vec2 rmin, glm::vec2 rmax,
                float corner, Color color, bool centre) {
  EmitNineSlice(ctx, world, sprite, rmin, rmax, corner, color, centre);
}

void Panel::Emit(DrawContext& ctx, const glm::mat4& world) {
  const auto& s = UiSprites::Get();
  const glm::vec2 a = RectMin(), b = RectMax();
  const Color body = fill * color;
  if (glow) {
    // The glow's middle slice lies inside the fill's opaque middle.
    const float g = 36.f;
    // The glow reaches 36 units past the panel on each side. The default fill has alpha 252/255,
    // about 0.988, which is above kHidingAlpha, so the middle is left out; a panel tinted to half
    // opacity falls below it and the middle is drawn.
    EmitSliced(ctx, world, s.glow, a - glm::vec2(g), b + glm::vec2(g), radius + g * 1.6f, *glow, body.a < kHidingAlpha);
  }
  EmitSliced(ctx, world, s.rounded, a, b, radius * 1.5f, body);
  if (border) EmitSliced(ctx, world, s.ring, a, b, radius * 1.5f, *border * color, false);
}

std::string Tr(std::string_view key) { return Lx_MainPlayerRef::s().GetScriptValue(key); }

UiButton::UiButton(std::string n) : Button(std::move(n)) {
  color = Color::White();
  caption = &Add<Label>("Caption");
  caption->layout = RectLayout::Stretch(6);
  caption->SetAlign(HAlign::Center, VAlign::Middle);
  // The caption covers nearly the whole button, so it must not catch the pointer in the button's
  // place.
  caption->raycast_target = false;
}

void UiButton::OnClick(const PointerEvent& e) {
  PlayUiSound(sound);
  Button::OnClick(e);
}

// Colour and caption alpha are rewritten on each update from the usable state, so a lasting change
// of look belongs in style, accent or selected.
void UiButton::OnUpdate(App& app) {
  const bool usable = InteractableInHierarchy();
  const float target = Pressed() ? 1.f : 0.f;
  // Moves a share of the remaining way each frame: at 60 frames a second 18/60, or 30 %. The cap
  // at 1 keeps a frame longer than 1/18 second from overshooting. Unscaled time keeps buttons
  // responsive when game time is slowed or stopped.
  press_ += (target - press_) * std::min(1.f, float(app.time().UnscaledDeltaTime()) * 18.f);
  scale = glm::vec3(1.f - 0.035f * press_, 1.f - 0.035f * press_, 1.f);
  color = usable ? Color::White() : Color(1, 1, 1, 0.45f);
  if (caption) caption->alpha = usable ? 1.f : 0.6f;
}

void UiButton::Emit(DrawContext& ctx, const glm::mat4& world) {
  if (!draw) return;
  const auto& s = UiSprites::Get();
  const glm::vec2 a = RectMin(), b = RectMax();
  const float r = radius * 1.5f;
  // Colours are settled in layers: the style first, then selected, then pressed, and finally the
  // node's colour, which carries the dimming of a disabled button. A later layer works on the
  // result of the earlier ones, so their order matters.
  Color fill, edge;
  std::optional<Color> glow;
  switch (style) {
    case ButtonStyle::Primary:
      fill = theme::Mix(theme::kPanelLight, accent, 0.28f).WithAlpha(0.96f);
      edge = accent;
      glow = accent.WithAlpha(0.22f);
      break;
    case ButtonStyle::Accent:
      fill = theme::Mix(accent, theme::kBackground, 0.18f).WithAlpha(0.96f);
      edge = theme::Mix(accent, Color::White(), 0.5f);
      glow = accent.WithAlpha(0.35f);
      break;
    case ButtonStyle::Secondary:
      fill = theme::kPanelLight;
      edge = accent.WithAlpha(0.55f);
      break;
    case ButtonStyle::Ghost:
      fill = Color(1, 1, 1, 0.04f);
      edge = accent.WithAlpha(0.35f);
      break;
    case ButtonStyle::Danger:
      fill = theme::Mix(theme::kPanelLight, theme::kDanger, 0.3f);
      edge = theme::kDanger;
      break;
  }
  // Replaces edge and glow outright, so even a style without a glow gets one while selected.
  if (selected) {
    fill = theme::Mix(fill, accent, 0.45f).WithAlpha(0.98f);
    edge = theme::Mix(accent, Color::White(), 0.4f);
    glow = accent.WithAlpha(0.4f);
  }
  if (Pressed()) fill = theme::Mix(fill, Color::White(), 0.15f);
  const Color body = fill * color;
  if (glow && InteractableInHierarchy()) {
    const float g = 26.f;
    // With the present numbers a glowing fill stays below kHidingAlpha (0.96 by style, 0.98 when
    // selected, about 0.983 when also pressed), so the glow's middle is drawn and shows faintly
    // through.
    EmitSliced(ctx, world, s.glow, a - glm::vec2(g), b + glm::vec2(g), r + g * 1.5f, *glow * color,
               body.a < kHidingAlpha);
  }
  EmitSliced(ctx, world, s.rounded, a, b, r, body);
  EmitSliced(ctx, world, s.ring, a, b, r, edge * color, false);
}

Label& AddLabel(Node& parent, std::string name, std::string_view text, float size, Color color, glm::vec2 pos,
                glm::vec2 box, HAlign align, bool bold) {
  // The style starts from TextStyle's defaults with only size and weight set. The label ignores
  // the pointer, so text laid over a control does not block it.
  auto& l = parent.Add<Label>(std::move(name), std::string(text));
  TextStyle st;
  st.size = size;
  st.bold = bold;
  l.SetStyle(st);
  l.color = color;
  l.position = glm::vec3(pos, 0);
  l.size = box;
  l.SetAlign(align, VAlign::Middle);
  l.raycast_target = false;
  return l;
}

Panel& AddPanel(Node& parent, std::string name, glm::vec2 pos, glm::vec2 size, Color fill, std::optional<Color> border,
                float radius) {
  auto& p = parent.Add<Panel>(std::move(name));
  p.position = glm::vec3(pos, 0);
  p.size = size;
  p.fill = fill;
  p.border = border;
  p.radius = radius;
  return p;
}

UiButton& AddButton(Node& parent, std::string name, std::string_view text, glm::vec2 pos, glm::vec2 size,
                    std::function<void()> on_click, ButtonStyle style, Color accent, float font) {
  auto& b = parent.Add<UiButton>(std::move(name));
  b.position = glm::vec3(pos, 0);
  b.size = size;
  b.style = style;
  b.accent = accent;
  b.on_click = std::move(on_click);
  // Going back sounds like it; the screen's main action (PLAY, a box's yes) confirms.
  const std::string_view n = b.name;
  // The node's name decides the sound, so renaming a button can change it. The test is
  // case-sensitive, matches anywhere in the name and wins over the style: an Accent button named
  // "CloseBox" gets Cancel. Callers can still set sound on the returned button.
  const bool back = n.find("Back") != std::string_view::npos || n.find("Close") != std::string_view::npos ||
                    n.find("Cancel") != std::string_view::npos;
  b.sound = back ? UiSound::Cancel : (style == ButtonStyle::Accent ? UiSound::Confirm : UiSound::Tap);
  TextStyle st;
  st.size = font;
  st.bold = true;
  b.caption->SetStyle(st);
  b.caption->SetText(text);
  b.caption->color = theme::kText;
  return b;
}

Image& AddImage(Node& parent, std::string name, SpriteRef sprite, glm::vec2 pos, glm::vec2 size, Color tint) {
  auto& i = parent.Add<Image>(std::move(name), std::move(sprite));
  i.position = glm::vec3(pos, 0);
  i.size = size;
  i.color = tint;
  i.raycast_target = false;
  return i;
}

// Captures the button by reference, so it must live as long as the field can submit. The action is
// looked up at submit time, so a later change of on_click is honoured. It is called directly, not
// through OnClick, which is where UiButton plays its sound.
void SubmitsWith(InputField& field, Button& button) {
  field.on_submit = [&button] {
    if (button.Usable() && button.on_click) button.on_click();
  };
}

namespace {
class ThemedInput : public InputField {
 public:
  explicit ThemedInput(std::string n, bool password) : InputField(std::move(n)) {
    masked = password;
    // The base class's own colour is cleared because Emit below draws the box from theme colours
    // instead.
    color = Color::Clear();
    label->color = theme::kText;
    label->SetFontSize(30);
  }
  // A hit time of zero counts as no refusal; without that test a zero would light the edge during
  // the first 0.4 seconds of the clock.
  void OnUpdate(App& app) override {
    InputField::OnUpdate(app);
    // A character refused at the limit flashes the edge.
    full_ = LimitHitTime() > 0 && app.time().UnscaledTime() - LimitHitTime() < 0.4;
  }
  // Gold for a refused character wins over cyan for focus, since typing happens in a focused field
  // and the flash would otherwise never show.
  void Emit(DrawContext& ctx, const glm::mat4& world) override {
    const auto& s = UiSprites::Get();
    EmitSliced(ctx, world, s.rounded, RectMin(), RectMax(), 18, theme::kPanelDeep);
    EmitSliced(ctx, world, s.ring, RectMin(), RectMax(), 18,
               full_ ? theme::kGold : Focused() ? theme::kCyan : theme::kViolet.WithAlpha(0.5f), false);
  }

 private:
  bool full_ = false;
};
}  // namespace

InputField& AddInput(Node& parent, std::string name, glm::vec2 pos, glm::vec2 size, std::string placeholder,
                     bool password) {
  auto& f = parent.Add<ThemedInput>(std::move(name), password);
  f.position = glm::vec3(pos, 0);
  f.size = size;
  f.placeholder = std::move(placeholder);
  // The same limit applies to every field made here; a caller needing another sets it on the
  // returned reference.
  f.char_limit = 128;
  return f;
}

Node& AddLogo(Node& parent, std::string name, glm::vec2 pos, glm::vec2 box) {
  // LoadSprite returns null for a missing picture, which selects the text version below. The
  // return type is Node because the two cases build different classes.
  if (SpriteRef logo = LoadSprite("Lx_Image/Title/Logo")) {
    auto& img = AddImage(parent, std::move(name), logo, pos, box);
    FitInto(img, box);
    return img;
  }
  auto& label = AddLabel(parent, std::move(name), "LUMAVEX", box.y * 0.75f, theme::kText, pos, box, HAlign::Center, true);
  label.SetShadow(theme::kCyan.WithAlpha(0.6f), {0, 0});
  return label;
}

void FitInto(Image& image, glm::vec2 box) {
  // Without a usable picture size there are no proportions to keep, and the divisions below would
  // be by zero, so the image takes the whole box.
  if (!image.sprite || image.sprite->pixel_size.x <= 0 || image.sprite->pixel_size.y <= 0) {
    image.size = box;
    return;
  }
  const glm::vec2 px = image.sprite->pixel_size;
  // The smaller ratio makes both sides fit: 400 x 200 in a 300 x 300 box gives min(0.75, 1.5) =
  // 0.75 and a size of 300 x 150.
  const float k = std::min(box.x / px.x, box.y / px.y);
  image.size = px * k;
}

void FillInto(Image& image, glm::vec2 box) {
  image.size = box;
  if (!image.sprite || image.sprite->pixel_size.x <= 0 || image.sprite->pixel_size.y <= 0 || box.x <= 0 || box.y <= 0)
    return;
  const glm::vec2 px = image.sprite->pixel_size;
  // The part of the picture with the box's shape, as a share of each side.
  const float k = std::max(box.x / px.x, box.y / px.y);
  // For 400 x 200 in a 300 x 300 box k is 1.5, the scaled picture is 600 x 300, and keep is (0.5,
  // 1): half the width, all of the height.
  const glm::vec2 keep = box / (px * k);
  // The cut is made on a copy, because other images may share this sprite. A second call starts
  // from the cut sprite, so a box of another shape cannot bring back what was removed.
  auto cut = std::make_shared<Sprite>(*image.sprite);
  const glm::vec2 uv0(cut->uv.x, cut->uv.y), span = glm::vec2(cut->uv.z, cut->uv.w) - uv0;
  // Half of the dropped share goes to each side, which keeps the middle. With keep 0.5 and a full
  // 0 to 1 range, u runs from 0.25 to 0.75.
  const glm::vec2 from = uv0 + span * (1.f - keep) * 0.5f, to = from + span * keep;
  cut->uv = {from.x, from.y, to.x, to.y};
  cut->pixel_size = px * keep;
  // The outline was laid out for the whole picture and would not match the cut one.
  cut->outline.clear();
  image.sprite = std::move(cut);
}

SpriteRef LoadSprite(std::string_view path) {
  App* app = App::Current();
  if (!app || path.empty()) return nullptr;
  const std::string p(path);
  if (!app->resources().Exists(p)) return nullptr;
  return app->resources().Sprite(p);
}

namespace {
// Glows drifting slowly behind the menus.
class Drift : public Node {
 public:
  explicit Drift(std::string n) : Node(std::move(n)) {}
  void OnUpdate(App& app) override {
    // They move a few pixels a second and are faint: four steps a second look the same.
    const double t = AmbientTime(app.AmbientTime(), 4);
    for (size_t i = 0; i < Children().size(); ++i) {
      Node* c = Child(i);
      // Each child has its own speed and starting phase, so the glows do not move in unison.
      // Positions follow from the time alone, not from the previous frame, so skipped frames cause
      // no error, and a position given to a child elsewhere is overwritten.
      const double ph = t * (0.08 + 0.03 * i) + i * 1.7;
      c->position.x = float(std::sin(ph) * (520 + 90 * i));
      c->position.y = float(std::cos(ph * 0.8) * (260 + 40 * i));
    }
  }
};
}  // namespace

Node& AddDimmedWindow(Node& parent, const std::string& name, int order) {
  auto& root = parent.Add<Node>(name);
  root.layout = RectLayout::Stretch();
  root.order = order;
  auto& dim = root.Add<Image>("Backdrop");
  // This image keeps its default raycast setting, unlike the decorative ones in AddBackdrop,
  // because it has to stop touches.
  dim.layout = RectLayout::Stretch();
  dim.color = theme::kPopupDim;
  return root;
}

Node& AddBackdrop(Node& ui, Color tint_a, Color tint_b) {
  const auto& s = UiSprites::Get();
  auto& root = ui.Add<Node>("Backdrop");
  root.layout = RectLayout::Stretch();
  // The scene's clear colour is the base; a shade over the upper half, two slow glows.
  auto& top = root.Add<Image>("TopShade", s.vgrad);
  // Anchored from half height to the top. The gradient reaches zero at the lower edge, so no seam
  // shows across the middle of the screen.
  top.SetLayout(RectLayout{{0, 0.5f}, {1, 1}, {0, 0}, {0, 0}});
  top.color = theme::kBackground2.WithAlpha(0.9f);
  top.raycast_target = false;
  auto& drift = root.Add<Drift>("Glows");
  const Color tints[2] = {tint_a, tint_b};
  for (int i = 0; i < 2; ++i) {
    auto& g = drift.Add<Image>("Glow" + std::to_string(i), s.glow);
    // The first glow is 760 units across, the second 640. Drift places them on its first update.
    g.size = {760.f - i * 120, 760.f - i * 120};
    g.color = tints[i].WithAlpha(0.15f);
    g.raycast_target = false;
  }
  // A faint grid of thin lines, one cell per 96 units, as far as the widest and the
  // tallest canvas reach (21:9, portrait).
  auto& grid = root.Add<Node>("Grid");
  grid.layout = RectLayout::Stretch();
  // Lines are placed outward from the centre: 14 steps of 96 reach 1344 units to each side, and
  // the 18 steps of the next loop 1728 up and down.
  for (int i = -14; i <= 14; ++i) {
    auto& l = grid.Add<Image>("V");
    l.SetLayout(RectLayout{{0.5f, 0}, {0.5f, 1}, {i * 96.f, 0}, {2, 0}});
    l.color = theme::kViolet.WithAlpha(0.05f);
    l.raycast_target = false;
  }
  for (int j = -18; j <= 18; ++j) {
    auto& l = grid.Add<Image>("H");
    l.SetLayout(RectLayout{{0, 0.5f}, {1, 0.5f}, {0, j * 96.f}, {0, 2}});
    l.color = theme::kViolet.WithAlpha(0.05f);
    l.raycast_target = false;
  }
  root.decoration = true;
  return root;
}

// Rounds down to the last step: 1.3 seconds at 4 steps a second gives floor(5.2) / 4 = 1.25. A
// rate of zero or less returns the time unchanged, which also avoids dividing by zero.
double AmbientTime(double t, double hz) { return hz > 0 ? std::floor(t * hz) / hz : t; }

std::string MarkupForLabel(std::string_view markup) {
  // The logic escapes text from outside with a word joiner after each "<", which the label
  // parser never reads as a tag, so the markup goes to the label as it is.
  return std::string(markup);
}

void Pulse::OnUpdate(App& app) {
  // Time counts from the first update, so each pulse starts at the same point: the sine is 0, k is
  // 0.5, and the default min_alpha of 0.35 gives 0.675. From there alpha swings between min_alpha
  // and 1.
  if (!started_) start_ = app.AmbientTime(), started_ = true;
  const float k = 0.5f + 0.5f * float(std::sin(AmbientTime(app.AmbientTime() - start_, kStepHz) * speed));
  alpha = min_alpha + (1.f - min_alpha) * k;
}

}  // namespace lx::scenes
