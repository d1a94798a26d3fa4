#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/eng/node.h"

#include <cmath>
#include <filesystem>
#include <unistd.h>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/eng/renderer.h"

namespace lx {
namespace {

TEST(Node, TreeFindOrderAndReparent) {
  Node root("root");
  auto& a = root.Add<Node>("a");
  auto& b = root.Add<Node>("b");
  auto& c = a.Add<Node>("c");
  EXPECT_EQ(root.Find("a/c"), &c);
  EXPECT_EQ(root.Find("a/x"), nullptr);
  EXPECT_EQ(root.Find(""), &root);
  EXPECT_EQ(b.SiblingIndex(), 1);
  b.SetAsFirstSibling();
  EXPECT_EQ(root.Child(0), &b);
  b.SetAsLastSibling();
  EXPECT_EQ(root.Child(1), &b);
  c.SetParent(b);
  EXPECT_EQ(c.Parent(), &b);
  EXPECT_EQ(root.Find("b/c"), &c);
  a.SetParent(c);  // fine: a is not above c any more
  EXPECT_EQ(a.Parent(), &c);
  b.SetParent(a);  // a cycle: refused
  EXPECT_EQ(b.Parent(), &root);
}

TEST(Node, WorldMatrixComposesTranslationRotationAndScale) {
  Node root;
  root.position = {100, 0, 0};
  root.scale = {2, 2, 2};
  auto& child = root.Add<Node>();
  child.position = {10, 0, 0};
  child.SetEulerDegrees({0, 0, 90});
  auto& leaf = child.Add<Node>();
  leaf.position = {5, 0, 0};
  const glm::vec3 p = leaf.WorldPosition();
  EXPECT_NEAR(p.x, 120, 1e-4);
  EXPECT_NEAR(p.y, 10, 1e-4);
  EXPECT_FALSE(leaf.ActiveInHierarchy() == false);
  child.SetActive(false);
  EXPECT_FALSE(leaf.ActiveInHierarchy());
}

TEST(Node, AnchorsFollowTheParentRectangle) {
  Node parent;
  parent.size = {1920, 1080};
  auto& corner = parent.Add<Node>();
  corner.SetLayout(RectLayout::At({1, 0}, {-100, 50}, {200, 100}));
  auto& full = parent.Add<Node>();
  full.SetLayout(RectLayout::Stretch(20));
  auto& left = parent.Add<Node>();
  left.pivot = {0, 0.5f};
  left.SetLayout(RectLayout::At({0, 0.5f}, {30, 0}, {100, 40}));
  parent.ApplyLayout();
  EXPECT_EQ(glm::vec2(corner.position), glm::vec2(860, -490));
  EXPECT_EQ(corner.size, glm::vec2(200, 100));
  EXPECT_EQ(full.size, glm::vec2(1880, 1040));
  EXPECT_EQ(glm::vec2(full.position), glm::vec2(0, 0));
  EXPECT_EQ(glm::vec2(left.position), glm::vec2(-930, 0));
  parent.size = {1440, 1080};  // a 4:3 screen: the corner follows
  parent.ApplyLayout();
  EXPECT_EQ(glm::vec2(corner.position), glm::vec2(620, -490));
}

class CanvasTest : public test::HeadlessTest {
 public:
  CanvasTest() : HeadlessTest({.width = 800, .height = 600}) {}
};

TEST_F(CanvasTest, TheCanvasIs1080HighAndAsWideAsTheScreen) {
  EXPECT_FLOAT_EQ(app.CanvasSize().y, 1080.f);
  EXPECT_FLOAT_EQ(app.CanvasSize().x, 1440.f);
  EXPECT_FLOAT_EQ(app.PixelsPerUnit(), 600.f / 1080.f);
  EXPECT_EQ(app.ScreenToCanvas({400, 300}), glm::vec2(0, 0));
  const glm::vec2 c = app.ScreenToCanvas({800, 600});
  EXPECT_NEAR(c.x, 720, 1e-3);
  EXPECT_NEAR(c.y, 540, 1e-3);
  EXPECT_NEAR(app.CanvasToScreen(c).x, 800, 1e-3);
}

TEST_F(CanvasTest, ScreenCaptureWritesAPng) {
  Open("C", [](test::LambdaScene& s) { s.clear_color = Color::Rgb8(0, 255, 0); });
  const auto file = std::filesystem::temp_directory_path() / "lx_capture_test.png";
  std::filesystem::remove(file);
  bool done = false, ok = false;
  app.CaptureScreen(file, [&](bool r) {
    done = true;
    ok = r;
  });
  host.Step(app);
  EXPECT_TRUE(done);
  EXPECT_TRUE(ok);
  EXPECT_GT(std::filesystem::file_size(file), 100u);
  auto f = host.Frame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Pixel(10, 10)[1], 255);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace lx

namespace lx {
namespace {

TEST_F(CanvasTest, MeshesAreDrawnWithTheirVertexColoursAndChangeEveryFrame) {
  auto& s = Open("M", [](test::LambdaScene& sc) { sc.clear_color = Color::Black(); });
  auto& m = s.Ui().Add<Mesh>("Slide");
  auto set = [&](float x0) {
    m.Clear();
    m.vertices = {{{x0, -100, 0}, Color(1, 0, 0), {0, 0}},
                  {{x0 + 200, -100, 0}, Color(1, 0, 0), {1, 0}},
                  {{x0 + 200, 100, 0}, Color(1, 0, 0), {1, 1}},
                  {{x0, 100, 0}, Color(1, 0, 0), {0, 1}}};
    m.indices = {0, 1, 2, 0, 2, 3};
  };
  auto red_at = [&](glm::vec2 canvas) {
    auto f = host.Frame();
    const glm::vec2 px = app.CanvasToScreen(canvas);
    const uint8_t* p = f->Pixel(int(px.x), f->height - 1 - int(px.y));
    return p[0] > 200 && p[1] < 50;
  };
  set(-300);
  host.Step(app);
  EXPECT_TRUE(red_at({-200, 0}));
  EXPECT_FALSE(red_at({200, 0}));
  set(100);
  host.Step(app);
  EXPECT_FALSE(red_at({-200, 0}));
  EXPECT_TRUE(red_at({200, 0}));
}

}  // namespace
}  // namespace lx

namespace lx {
namespace {

// A renderer that wants its triangles cut to the screen (as the GL one does).
class ClippingRenderer final : public Renderer {
 public:
  explicit ClippingRenderer(Renderer& inner) : r(inner) {}
  TextureRef CreateTexture(const Bitmap& i) override { return r.CreateTexture(i); }
  TextureRef LoadTexture(const std::filesystem::path& f) override { return r.LoadTexture(f); }
  TextureRef CreateBlankTexture(int w, int h) override { return r.CreateBlankTexture(w, h); }
  bool UpdateTexture(Texture& t, int x, int y, const Bitmap& p) override { return r.UpdateTexture(t, x, y, p); }
  glm::ivec2 OutputSize() const override { return r.OutputSize(); }
  void Draw(const DrawList& l, Color c) override { r.Draw(l, c); }
  std::optional<Bitmap> ReadPixels() override { return r.ReadPixels(); }
  std::string Name() const override { return "clipping"; }
  bool WantsScreenClipping() const override { return true; }
  Renderer& r;
};

TEST_F(CanvasTest, TrianglesAreCutToTheScreenAndTheNearPlane) {
  auto& s = Open("Clip");
  auto& half = s.Ui().Add<Image>("Half");  // sticks out past the right edge
  half.size = {400, 200};
  half.position = {700, 0, 0};
  auto& gone = s.Ui().Add<Image>("Gone");  // wholly off screen
  gone.size = {100, 100};
  gone.position = {2000, 0, 0};
  // A long world strip that runs past the camera.
  auto& strip = s.World().Add<Image>("Strip");
  strip.size = {200, 6000};
  strip.pivot = {0.5f, 0};
  strip.position = {0, -400, 0};
  strip.SetEulerDegrees({90, 0, 0});  // lies flat, pointing at the camera and beyond it
  strip.grid = {1, 8};
  host.Step(app);
  const size_t uncut = app.LastDrawList().TriangleCount();
  // Emit the same frame for a renderer that wants the cut.
  ClippingRenderer clipping(*app.GetRenderer());
  DrawList dl;
  DrawContext ctx;
  ctx.list = &dl;
  ctx.viewport = app.ScreenSizeF();
  ctx.renderer = &clipping;
  ctx.clip_to_screen = true;
  ctx.view_proj = glm::ortho(-720.f, 720.f, -540.f, 540.f, -1000.f, 1000.f);
  half.Emit(ctx, half.WorldMatrix());
  gone.Emit(ctx, gone.WorldMatrix());
  s.MainCamera().SetViewport(app.ScreenSizeF());
  ctx.view_proj = s.MainCamera().ViewProjection();
  strip.Emit(ctx, strip.WorldMatrix());
  ASSERT_GT(dl.TriangleCount(), 0u);
  EXPECT_GT(uncut, 0u);
  const glm::vec2 vp = app.ScreenSizeF();
  float right = 0;
  for (const Vertex& v : dl.Vertices()) right = std::max(right, v.x);
  EXPECT_GT(right, vp.x - 0.1f);  // "Half" is cut at the edge, not dropped
  for (const Vertex& v : dl.Vertices()) {
    ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    EXPECT_GE(v.x, 0.f);
    EXPECT_LE(v.x, vp.x);
    EXPECT_GE(v.y, 0.f);
    EXPECT_LE(v.y, vp.y);
  }
  // The visible part of "Half" still reaches the right edge of the (uncut) frame.
  auto f = host.Frame();
  ASSERT_TRUE(f);
  const uint8_t* p = f->Pixel(f->width - 1, f->height / 2);
  EXPECT_GT(p[0], 200);
}

}  // namespace
}  // namespace lx

namespace lx {
namespace {

class StillScreenTest : public test::HeadlessTest {};

// A screen where nothing moves is drawn once, not every frame; anything that changes what
// would be seen (a move, new text, a screenshot) draws it again.
TEST_F(StillScreenTest, AStillScreenIsNotDrawnAgainUntilSomethingChanges) {
  Image* box = nullptr;
  Label* text = nullptr;
  Open("Still", [&](test::LambdaScene& s) {
    s.on_start = [&](test::LambdaScene& sc) {
      box = &sc.Ui().Add<Image>("Box");
      box->size = {200, 100};
      text = &sc.Ui().Add<Label>("Text", "Hello");
      text->size = {400, 80};
      text->position = {0, 200, 0};
    };
  });
  host.RunFrames(app, 3);
  const int64_t still = app.FramesSkipped();
  host.RunFrames(app, 10);
  EXPECT_EQ(app.FramesSkipped() - still, 10) << "ten still frames, none drawn";
  struct Step {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"a move", [&] { box->position.x += 10; }},
      {"a colour", [&] { box->color = Color{1, 0, 0, 1}; }},
      {"new text", [&] { text->SetText("World"); }},
      {"a screenshot", [&] { app.CaptureScreen(std::filesystem::temp_directory_path() / "lx_still_shot.png"); }},
  };
  for (const Step& s : steps) {
    s.change();
    const int64_t before = app.FramesSkipped();
    host.Step(app);
    EXPECT_EQ(app.FramesSkipped(), before) << s.what << " is drawn";
    host.RunFrames(app, 2);
    EXPECT_EQ(app.FramesSkipped(), before + 2) << "and then still again after " << s.what;
  }
  std::filesystem::remove(std::filesystem::temp_directory_path() / "lx_still_shot.png");
  // What is read at the end is the screen as it stands.
  auto frame = host.Frame();
  ASSERT_TRUE(frame);
}

}  // namespace
}  // namespace lx

namespace lx {
namespace {

class AmbientClockTest : public test::HeadlessTest {};

// Ambient motion follows real time while the player is there, stands still once the screen
// has been left alone for App::kAmbientIdleSeconds, and goes on from where it stopped at the
// next touch, key or screen.
TEST_F(AmbientClockTest, StandsStillOnAScreenLeftAloneUntilThePlayerComesBack) {
  Open("First");
  app.scenes().Register("Second", [] { return std::make_unique<test::LambdaScene>(); });
  const double kFrame = 1.0 / 60;
  struct Wake {
    const char* what;
    std::function<void()> act;
  } wakes[] = {
      {"a key", [&] { app.input().KeyDown(Key::Space); }},
      {"a touch", [&] { app.input().PointerDown(1, {100, 100}); }},
      {"typed text", [&] { app.input().TextEntered("a"); }},
      {"the wheel", [&] { app.input().Wheel({100, 100}, 1); }},
      {"a new screen", [&] { app.scenes().Load("Second"); }},
  };
  for (const Wake& w : wakes) {
    const double t0 = app.AmbientTime();
    host.RunFrames(app, 60);
    EXPECT_NEAR(app.AmbientTime() - t0, 1.0, 2 * kFrame) << "runs before " << w.what;
    host.RunFrames(app, int(App::kAmbientIdleSeconds * 60));
    const double stopped = app.AmbientTime();
    EXPECT_LT(stopped - t0, App::kAmbientIdleSeconds + 0.1) << "stops before " << w.what;
    host.RunFrames(app, 120);
    EXPECT_EQ(app.AmbientTime(), stopped) << "stands still before " << w.what;
    w.act();
    host.RunFrames(app, 30);
    EXPECT_NEAR(app.AmbientTime() - stopped, 0.5, 2 * kFrame) << w.what << " starts it again, without a jump";
    app.input().KeyUp(Key::Space);
    app.input().PointerUp(1, {100, 100});
    host.Step(app);
  }
}

// A sprite with an outline is drawn only inside it, and there as the whole rectangle would be.
TEST_F(StillScreenTest, AnOutlinedSpriteDrawsOnlyItsOutlineWithTheSameTexels) {
  // Colours that change across both axes show a mirrored or turned mapping. Where one texel
  // gives way to the next may fall a pixel apart between a fan and a quad: one texel's step
  // of difference is allowed, a wrong mapping is far more.
  Bitmap b;
  b.width = b.height = 32;
  b.rgba.resize(32 * 32 * 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = b.Pixel(x, y);
      p[0] = uint8_t(x * 8), p[1] = uint8_t(y * 8), p[2] = 128, p[3] = 255;
    }
  auto full = MakeSprite(app.GetRenderer()->CreateTexture(b), "full");
  auto outlined = std::make_shared<Sprite>(*full);
  outlined->name = "outlined";
  outlined->outline = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.75f}, {0.25f, 0.75f}};
  auto frame_of = [&](SpriteRef s) {
    Open(s->name, [s](test::LambdaScene& sc) {
      sc.clear_color = Color::Black();
      sc.on_start = [s](test::LambdaScene& scene) {
        auto& img = scene.Ui().Add<Image>("Img", s);
        img.size = {400, 400};
      };
    });
    host.Step(app);
    auto f = host.Frame();
    EXPECT_TRUE(f);
    return f ? *f : Bitmap{};
  };
  const Bitmap a = frame_of(full), o = frame_of(outlined);
  ASSERT_EQ(a.width, o.width);
  // 400 canvas units, centred: in pixels the image spans half the rectangle's height around the middle.
  const float ppu = app.PixelsPerUnit();
  const int cx = a.width / 2, cy = a.height / 2, half = int(200 * ppu);
  int inside = 0, outside = 0, wrong = 0;
  for (int y = cy - half + 2; y < cy + half - 2; ++y)
    for (int x = cx - half + 2; x < cx + half - 2; ++x) {
      const bool in = std::abs(x - cx) < half / 2 - 2 && std::abs(y - cy) < half / 2 - 2;
      const bool out = std::abs(x - cx) > half / 2 + 2 || std::abs(y - cy) > half / 2 + 2;
      const uint8_t* pa = a.Pixel(x, y);
      const uint8_t* po = o.Pixel(x, y);
      if (in) {
        ++inside;
        for (int c = 0; c < 3; ++c) wrong += std::abs(pa[c] - po[c]) > 8;
      } else if (out) {
        ++outside;
        wrong += po[0] != 0 || po[1] != 0 || po[2] != 0;
      }
    }
  EXPECT_GT(inside, 1000);
  EXPECT_GT(outside, 1000);
  EXPECT_EQ(wrong, 0) << "inside: the same texels; outside: nothing drawn";
}

// Pictures laid together before the upload must look, drawn once, as they did drawn one over
// the other: over any background (the base may be see-through too), and through the renderer.
TEST_F(StillScreenTest, PicturesLaidTogetherDrawAsTheyDidDrawnOneOverTheOther) {
  auto picture = [](int w, int h, auto fill) {
    Bitmap b;
    b.width = w, b.height = h;
    b.rgba.resize(size_t(w * h * 4));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) fill(x, y, b.Pixel(x, y));
    return b;
  };
  // Alpha across x, colour across y: every mix of the two layers' alphas is there.
  const Bitmap base = picture(32, 32, [](int x, int y, uint8_t* p) {
    p[0] = uint8_t(y * 8), p[1] = 200, p[2] = uint8_t(255 - y * 8), p[3] = uint8_t(std::min(255, x * 16));
  });
  const Bitmap top = picture(32, 32, [](int x, int y, uint8_t* p) {
    p[0] = 255, p[1] = uint8_t(x * 8), p[2] = uint8_t(y * 4), p[3] = uint8_t(std::min(255, y * 12));
  });
  const Bitmap both = LayOver(base, top);
  ASSERT_EQ(both.width, 32);
  int off = 0;
  for (float bg : {0.f, 255.f})
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const uint8_t *b = base.Pixel(x, y), *t = top.Pixel(x, y), *o = both.Pixel(x, y);
        for (int c = 0; c < 3; ++c) {
          const float under = b[c] * (b[3] / 255.f) + bg * (1 - b[3] / 255.f);
          const float twice = t[c] * (t[3] / 255.f) + under * (1 - t[3] / 255.f);
          const float once = o[c] * (o[3] / 255.f) + bg * (1 - o[3] / 255.f);
          off += std::abs(twice - once) > 1.5f;
        }
      }
  EXPECT_EQ(off, 0);
  // A smaller top is stretched over the base as a texture would be: its corners at the base's.
  const Bitmap corner = LayOver(picture(8, 8, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 0, p[3] = 255; }),
                                picture(2, 2, [](int x, int y, uint8_t* p) {
                                  p[0] = uint8_t(x * 255), p[1] = uint8_t(y * 255), p[2] = 0, p[3] = 255;
                                }));
  EXPECT_EQ(corner.Pixel(7, 0)[0], 255);
  EXPECT_EQ(corner.Pixel(7, 0)[1], 0);
  EXPECT_EQ(corner.Pixel(0, 7)[1], 255);
  EXPECT_EQ(corner.Pixel(0, 0)[0], 0);

  // Through the files and the renderer: one Layered picture draws what the two images drew.
  std::string dir = (std::filesystem::temp_directory_path() / "lx_layers_XXXXXX").string();
  ASSERT_TRUE(::mkdtemp(dir.data()));
  struct Gone {
    std::string d;
    ~Gone() { std::filesystem::remove_all(d); }
  } gone{dir};
  ASSERT_TRUE(host.SavePng(base, dir + "/base.png"));
  ASSERT_TRUE(host.SavePng(top, dir + "/top.png"));
  app.resources().SetRoots({dir});
  const SpriteRef laid = app.resources().Layered({"base", "top"});
  ASSERT_NE(laid, nullptr);
  EXPECT_EQ(app.resources().Layered({"base", "missing"}), nullptr);
  auto frame_of = [&](const std::string& name, std::vector<SpriteRef> layers) {
    Open(name, [layers](test::LambdaScene& sc) {
      sc.clear_color = Color(0.2f, 0.4f, 0.6f, 1);
      sc.on_start = [layers](test::LambdaScene& scene) {
        for (size_t i = 0; i < layers.size(); ++i) {
          auto& img = scene.Ui().Add<Image>("Layer" + std::to_string(i), layers[i]);
          img.size = {320, 320};  // 10 pixels a texel or more: the filtering between texels is the same
        }
      };
    });
    host.Step(app);
    auto f = host.Frame();
    EXPECT_TRUE(f);
    return f ? *f : Bitmap{};
  };
  const Bitmap once = frame_of("once", {laid});
  const Bitmap twice = frame_of("twice", {MakeSprite(app.GetRenderer()->CreateTexture(base)),
                                          MakeSprite(app.GetRenderer()->CreateTexture(top))});
  ASSERT_EQ(once.width, twice.width);
  int differ = 0, far = 0;
  for (int y = 0; y < once.height; ++y)
    for (int x = 0; x < once.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(once.Pixel(x, y)[c] - twice.Pixel(x, y)[c]);
        differ += d > 3;
        far += d > 24;
      }
  EXPECT_EQ(far, 0);
  EXPECT_LT(differ, once.width * once.height / 100) << "rounding of two blends against one, nowhere a wrong colour";
}

}  // namespace
}  // namespace lx

