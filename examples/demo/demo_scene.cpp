/*
 * Builds a small playable-looking scene out of generated bitmaps and animates it from the
 * application's clock. Start creates the nodes and keeps pointers to the ones that change later,
 * so it has to run before Update, which uses them without a null check. Update works out each
 * note's place from the current time instead of moving it step by step, so a dropped frame causes
 * no drift. The button changes the speed that Update reads, while a separate routine pulses the
 * title on the beat.
 */
#include "demo_scene.h"

#include <cmath>

#include "platform/eng/animation.h"
#include "platform/eng/renderer.h"

namespace lx::demo {

namespace {

constexpr float kLaneWidth = 340.f;
constexpr float kLaneLength = 5200.f;
// At 128 beats per minute and speed 1 a note covers 480 * 128 / 60 = 1024 units per second.
constexpr float kBeatLength = 480.f;  // units per beat at speed 1
constexpr float kBpm = 128.f;
// The loop is 16 * 480 = 7680 units long, more than the lane's 5200, so notes wrap around beyond
// its far end.
constexpr int kBeats = 16;

struct LanguageLine {
  const char* code;
  const char* text;
};
// One line per language the game ships with.
constexpr LanguageLine kLanguages[] = {
    {"EN", "Ready to play"},        {"KR", "플레이 준비 완료"},      {"JP", "プレイの準備ができました"},
    {"CN", "准备开始演奏"},          {"TW", "準備開始演奏"},          {"FR", "Prêt à jouer, élève ?"},
    {"PT", "Pronto para começar"},  {"RU", "Готов к игре"},          {"ES", "¿Listo para jugar?"},
    {"VI", "Sẵn sàng chơi nhạc"},
};

// The colours mirror around the middle lane. The lane must not be negative, since % would then
// give a negative index.
Color LaneColor(int lane) {
  static const Color k[5] = {Color::Rgb8(70, 200, 255), Color::Rgb8(140, 120, 255), Color::Rgb8(255, 110, 200),
                             Color::Rgb8(140, 120, 255), Color::Rgb8(70, 200, 255)};
  return k[lane % 5];
}

}  // namespace

SpriteRef MakeNoteSprite(Renderer& r) {
  Bitmap b;
  b.width = 128;
  b.height = 32;
  b.rgba.resize(size_t(b.width) * b.height * 4);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      // A bar with rounded ends and a bright core, fading to the edges.
      const float nx = (x + 0.5f) / b.width * 2 - 1, ny = (y + 0.5f) / b.height * 2 - 1;
      // Stays 0 over the middle three quarters of the width and rises to 1 at each end. The last
      // quarter of a half is 16 pixels, the same as half the height, so the ends come out as half
      // circles.
      const float ex = std::max(0.f, std::fabs(nx) * 4 - 3);
      const float d = std::sqrt(ex * ex + ny * ny);
      // Opaque up to d = 5/6, then falls linearly to 0 at d = 1.
      const float a = std::clamp((1.f - d) * 6.f, 0.f, 1.f);
      // Full on the centre line and 0 from |ny| = 0.625 outwards. The result is pure grey, which
      // leaves the hue to the lane colour set on the image.
      const float core = std::clamp(1.f - std::fabs(ny) * 1.6f, 0.f, 1.f);
      uint8_t* p = b.Pixel(x, y);
      p[0] = p[1] = p[2] = ToByte(0.55f + 0.45f * core);
      p[3] = ToByte(a);
    }
  return MakeSprite(r.CreateTexture(b), "demo/note");
}

// Measures each pixel's distance to the nearest point of the rectangle inset by the radius, which
// rounds only the corners. For 520x560 and radius 28, the corner pixel is about 38.9 away and gets
// alpha 0, while one in the middle of an edge is 27.5 away and stays opaque. The radius may be at
// most half the shorter side, or the clamp bounds cross; the button's 55 of 110 is just that
// limit.
SpriteRef MakeRoundedSprite(Renderer& r, int w, int h, int radius) {
  Bitmap b;
  b.width = w;
  b.height = h;
  b.rgba.resize(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float cx = std::clamp(x + 0.5f, float(radius), float(w - radius));
      const float cy = std::clamp(y + 0.5f, float(radius), float(h - radius));
      const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      uint8_t* p = b.Pixel(x, y);
      p[0] = p[1] = p[2] = 255;
      p[3] = ToByte(std::clamp(radius - d + 0.5f, 0.f, 1.f));
    }
  return MakeSprite(r.CreateTexture(b), "demo/rounded");
}

void DemoScene::Start() {
  Renderer* r = app().GetRenderer();
  // Without a renderer there are no textures, but the nodes are still created with null sprites,
  // so Update finds everything it needs.
  SpriteRef note = r ? MakeNoteSprite(*r) : nullptr;
  SpriteRef panel_sprite = r ? MakeRoundedSprite(*r, 520, 560, 28) : nullptr;
  SpriteRef button_sprite = r ? MakeRoundedSprite(*r, 380, 110, 55) : nullptr;
  clear_color = Color::Rgb8(10, 8, 26);

  // --- the lanes, tilted away from the camera ---
  lanes_ = &World().Add<Node>("Lanes");
  lanes_->position = {0, -340, 0};
  // Tilts only the parent. Lanes, edges and notes keep flat coordinates in which y = 0 is the hit
  // line and y grows into the distance.
  lanes_->SetEulerDegrees({-58, 0, 0});
  for (int i = 0; i < 5; ++i) {
    // Centres the five lanes on 0: -680, -340, 0, 340 and 680.
    const float x = (i - 2) * kLaneWidth;
    auto& lane = lanes_->Add<Image>("Lane" + std::to_string(i));
    lane.position = {x, 0, 0};
    lane.pivot = {0.5f, 0};
    lane.size = {kLaneWidth - 6, kLaneLength};
    lane.color = LaneColor(i).WithAlpha(0.10f + 0.04f * (i % 2));
    lane.grid = {1, 24};
  }
  for (int e = 0; e <= 5; ++e) {
    auto& edge = lanes_->Add<Image>("Edge" + std::to_string(e));
    // Six edges bound five lanes, so they sit half a lane off the centres, from -850 to 850. The
    // two outer ones are thicker and brighter.
    edge.position = {(e - 2.5f) * kLaneWidth, 0, 0};
    edge.pivot = {0.5f, 0};
    edge.size = {e == 0 || e == 5 ? 10.f : 3.f, kLaneLength};
    edge.color = Color::Rgb8(180, 200, 255, e == 0 || e == 5 ? 230 : 110);
    edge.grid = {1, 24};
  }
  auto& hit = lanes_->Add<Image>("HitLine");
  hit.size = {5 * kLaneWidth + 20, 14};
  hit.color = Color::Rgb8(255, 240, 255, 235);
  auto& glow = lanes_->Add<Image>("HitGlow");
  glow.size = {5 * kLaneWidth + 20, 40};
  glow.color = Color::Rgb8(255, 120, 220, 60);
  for (int b = 0; b < kBeats; ++b) {
    for (int k = 0; k < 3; ++k) {
      const int lane = (b * 3 + k * 2 + (b / 4)) % 5;
      // Drops the third note on odd beats, leaving 16 * 2 + 8 = 40 notes. It also keeps the last
      // note at beat 15.5, inside the loop.
      if (k == 2 && b % 2) continue;
      auto& img = lanes_->Add<Image>("Note", note);
      img.size = {kLaneWidth - 24, 64};
      img.color = LaneColor(lane);
      img.order = 1;
      // Keeps a raw pointer to the node under lanes_, so a note removed from the tree must also
      // leave notes_.
      notes_.push_back({&img, lane, b + k * 0.5f});
    }
  }

  // --- the interface ---
  title_ = &Ui().Add<Label>("Title", "<b>LUMAVEX</b>");
  title_->SetLayout(RectLayout::At({0.5f, 1}, {0, -90}, {900, 120}));
  title_->SetFontSize(96);
  title_->SetShadow(Color(0.35f, 0.1f, 0.6f, 0.9f), {5, -5});
  auto& pulse = title_->Anim();
  AnimationClip beat("beat", 60.f / kBpm);
  // Jumps to 106% on the beat and shrinks back over one beat, 0.46875 s, just in time for the next
  // play of the clip.
  beat.Track("", AnimProperty::Scale).Key(0, glm::vec3(1.06f, 1.06f, 1)).Key(60.f / kBpm, glm::vec3(1, 1, 1));
  pulse.Add(beat);

  auto& sub = Ui().Add<Label>("Subtitle", "engine demo  <color=#FF7AD9>·</color>  <i>tilted lanes, ten languages</i>");
  sub.SetLayout(RectLayout::At({0.5f, 1}, {0, -170}, {900, 40}));
  sub.SetFontSize(30);
  sub.color = Color::Rgb8(200, 205, 240);

  auto& panel = Ui().Add<Image>("LanguagePanel", panel_sprite);
  panel.SetLayout(RectLayout::At({0, 1}, {290, -420}, {520, 560}));
  panel.color = Color::Rgb8(20, 18, 48, 200);
  float y = 240;
  for (const auto& l : kLanguages) {
    auto& line = panel.Add<Label>(std::string("Lang") + l.code);
    line.SetText(std::string("<color=#8FA8FF><b>") + l.code + "</b></color>  " + l.text);
    line.SetFontSize(30);
    line.SetAlign(HAlign::Left);
    line.size = {470, 44};
    line.position = {0, y, 0};
    // Ten lines run from 240 down to -228, which fits the panel's half height of 280. Another
    // language needs a smaller step or a taller panel.
    y -= 52;
  }

  button_ = &Ui().Add<Button>("StartButton", button_sprite);
  button_->SetLayout(RectLayout::At({1, 0}, {-250, 120}, {380, 110}));
  button_->normal_tint = Color::Rgb8(255, 90, 200);
  button_->pressed_tint = Color::Rgb8(200, 60, 160);
  auto& bl = button_->Add<Label>("Text", "<b>START</b>");
  bl.SetFontSize(44);
  bl.SetLayout(RectLayout::Stretch());
  bl.SetShadow(Color(0, 0, 0, 0.4f), {2, -2});
  button_->on_click = [this] {
    ++clicks_;
    // Cycles 1, 1.5, 2 and back to 1.
    speed_ = speed_ >= 2.f ? 1.f : speed_ + 0.5f;
  };

  info_ = &Ui().Add<Label>("Info");
  info_->SetLayout(RectLayout::At({0, 0}, {250, 60}, {420, 40}));
  info_->SetFontSize(26);
  info_->color = Color::Rgb8(190, 190, 230);

  StartRoutine(PulseTitle());
}

// Never finishes by itself: it restarts the clip, then waits one beat.
Routine DemoScene::PulseTitle() {
  for (;;) {
    title_->Anim().Play("beat");
    co_await WaitSeconds(60.0 / kBpm);
  }
}

void DemoScene::Update() {
  const float t = static_cast<float>(app().time().Time());
  const float beat_now = t * kBpm / 60.f;
  for (auto& n : notes_) {
    // Notes fall towards the hit line and wrap around every kBeats beats.
    float b = std::fmod(n.beat - beat_now * speed_, float(kBeats));
    if (b < 0) b += kBeats;
    n.image->position = {(n.lane - 2) * kLaneWidth, b * kBeatLength, 1};
    // Opaque up to 3800 units and gone from 4800, so the jump at the wrap is never seen.
    n.image->alpha = std::clamp(1.f - (b * kBeatLength - 3800.f) / 1000.f, 0.f, 1.f);
  }
  if (auto* glow = lanes_->FindAs<Image>("HitGlow")) {
    // Uses the beat without the speed, so the glow keeps to the music, from alpha 0.4 on the beat
    // down to 0.1.
    const float phase = beat_now - std::floor(beat_now);
    glow->color.a = 0.1f + 0.3f * (1 - phase);
  }
  // Three characters are enough for the speeds in use: 1.5 prints as "1.500000" and is cut to
  // "1.5".
  info_->SetText("speed x" + std::to_string(speed_).substr(0, 3) + "   taps " + std::to_string(clicks_));
}

}  // namespace lx::demo
