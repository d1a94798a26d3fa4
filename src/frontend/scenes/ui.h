#pragma once
// The look every menu screen shares: the dark theme with neon accents, rounded panels drawn
// as nine slices, buttons, texts, and a few generated pictures (glows, gradients, icons).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/const.h"
#include "platform/eng/app.h"

namespace lx::scenes {

namespace theme {
inline constexpr Color kBackground = Color::Rgb8(10, 8, 26);
inline constexpr Color kBackground2 = Color::Rgb8(22, 16, 52);
inline constexpr Color kPanel = Color::Rgb8(20, 17, 46, 252);
inline constexpr Color kPanelLight = Color::Rgb8(34, 29, 74, 252);
inline constexpr Color kPanelDeep = Color::Rgb8(12, 10, 30, 230);
inline constexpr Color kCyan = Color::Rgb8(70, 200, 255);
inline constexpr Color kViolet = Color::Rgb8(140, 120, 255);
inline constexpr Color kMagenta = Color::Rgb8(255, 110, 200);
inline constexpr Color kGold = Color::Rgb8(255, 206, 96);
inline constexpr Color kGreen = Color::Rgb8(110, 240, 170);
inline constexpr Color kDanger = Color::Rgb8(255, 96, 112);
inline constexpr Color kText = Color::Rgb8(236, 234, 255);
inline constexpr Color kTextDim = Color::Rgb8(160, 156, 206);
inline constexpr Color kTextFaint = Color::Rgb8(110, 106, 160);
// Behind an open box: dark enough that the screen's own texts do not read through its edges.
inline constexpr Color kPopupDim = Color(0.01f, 0.01f, 0.05f, 0.86f);
Color FromRgba(Rgba c);
Color DiffColor(int dif);
Color Mix(Color a, Color b, float t);
}  // namespace theme

// Generated pictures, made once per renderer.
struct UiSprites {
  SpriteRef rounded;   // white rounded square for nine slices (corner = 32 px)
  SpriteRef ring;      // its outline (3 px)
  SpriteRef glow;      // soft round glow
  SpriteRef vgrad;     // white at the top fading to transparent at the bottom
  SpriteRef hgrad;     // white at the left fading to transparent at the right
  SpriteRef circle;    // filled disc
  SpriteRef grid;      // faint square grid for backgrounds
  SpriteRef lock;      // a padlock (locked songs, levels and items)
  static const UiSprites& Get();
};

// Song titles, artists and names shrink to this much of their size before they are cut.
inline constexpr float kTitleMinScale = 0.7f;

// A rounded rectangle: fill, optional outline and an optional glow behind it.
class Panel : public Node {
 public:
  explicit Panel(std::string name = {}) : Node(std::move(name)) {}
  Color fill = theme::kPanel;
  std::optional<Color> border = theme::kViolet.WithAlpha(0.55f);
  std::optional<Color> glow;
  float radius = 18.f;
  void Emit(DrawContext& ctx, const glm::mat4& world) override;
  bool Draws() const override { return true; }
};

// Draws a nine-sliced sprite over [rmin, rmax] with corners of `corner` units. Without
// `centre` the middle slice is left out: it is empty (an outline) or hidden under an opaque
// fill, and blending it would only cost pixels.
void EmitSliced(DrawContext& ctx, const glm::mat4& world, const SpriteRef& sprite, glm::vec2 rmin, glm::vec2 rmax,
                float corner, Color color, bool centre = true);
// A fill this opaque hides what lies under it (less than half a step of 8-bit colour).
inline constexpr float kHidingAlpha = 0.985f;

// Ambient motion (drifting glows, a pulse) moves in steps of 1/hz seconds of `t`: between
// steps the screen stays as it is and is not drawn again.
double AmbientTime(double t, double hz);

enum class ButtonStyle { Primary, Secondary, Accent, Ghost, Danger };

// What a menu action sounds like (menu_audio.h plays them).
enum class UiSound { None, Tap, Confirm, Cancel, Error };

// A rounded button with a caption; the look follows its state (pressed, disabled).
class UiButton : public Button {
 public:
  explicit UiButton(std::string name = {});
  Label* caption = nullptr;
  ButtonStyle style = ButtonStyle::Primary;
  Color accent = theme::kCyan;
  float radius = 16.f;
  bool selected = false;  // drawn lit (tabs, toggles)
  bool draw = true;       // false: only its caption and children show
  UiSound sound = UiSound::Tap;  // played on a click, before the button's action runs
  void OnClick(const PointerEvent& e) override;
  void OnUpdate(App& app) override;
  void Emit(DrawContext& ctx, const glm::mat4& world) override;
  bool Draws() const override { return draw; }

 private:
  float press_ = 0.f;
};

// The current language's text for a key ("key:" + key when the table has none).
std::string Tr(std::string_view key);

// Texts and controls placed by centre position (canvas units, y up) inside a parent.
Label& AddLabel(Node& parent, std::string name, std::string_view text, float size, Color color, glm::vec2 pos,
                glm::vec2 box = {600, 60}, HAlign align = HAlign::Center, bool bold = false);
Panel& AddPanel(Node& parent, std::string name, glm::vec2 pos, glm::vec2 size, Color fill = theme::kPanel,
                std::optional<Color> border = theme::kViolet.WithAlpha(0.55f), float radius = 18.f);
UiButton& AddButton(Node& parent, std::string name, std::string_view text, glm::vec2 pos, glm::vec2 size,
                    std::function<void()> on_click, ButtonStyle style = ButtonStyle::Primary,
                    Color accent = theme::kCyan, float font = 30.f);
Image& AddImage(Node& parent, std::string name, SpriteRef sprite, glm::vec2 pos, glm::vec2 size,
                Color tint = Color::White());
// An input field in the theme's look.
InputField& AddInput(Node& parent, std::string name, glm::vec2 pos, glm::vec2 size, std::string placeholder,
                     bool password = false);

// Return in the field presses the button, if the button can be pressed now (both live in one scene).
void SubmitsWith(InputField& field, Button& button);

// Sizes a picture to fit inside `box`, keeping its proportions.
void FitInto(Image& image, glm::vec2 box);
// Fills `box` with the picture's middle, cut to the box's shape (a backdrop with no bare edges).
void FillInto(Image& image, glm::vec2 box);

// Loads a sprite by resource path; none when it does not exist.
SpriteRef LoadSprite(std::string_view path);

// The game's wordmark (the art generator's "Lx_Image/Title/Logo"), fitted into `box`;
// the name in bold text where the content has no picture.
Node& AddLogo(Node& parent, std::string name, glm::vec2 pos, glm::vec2 box);

// A window over the whole screen, drawn at `order`: its root and the dimmed "Backdrop" that
// takes every touch below the window's box.
Node& AddDimmedWindow(Node& parent, const std::string& name, int order);

// The shared animated backdrop of the menus: gradient, grid, drifting glows.
Node& AddBackdrop(Node& ui, Color tint_a = theme::kViolet, Color tint_b = theme::kCyan);

// The texts the screens' logic writes as markup, in the form the label parser takes (text
// from outside is escaped there so that it can never open a tag).
std::string MarkupForLabel(std::string_view markup);

// Small pulsing scale/alpha for attention (touch to start).
class Pulse : public Node {
 public:
  explicit Pulse(std::string name = {}) : Node(std::move(name)) {}
  float speed = 2.2f;
  float min_alpha = 0.35f;
  static constexpr double kStepHz = 12;
  void OnUpdate(App& app) override;

 private:
  double start_ = 0;
  bool started_ = false;
};

}  // namespace lx::scenes
