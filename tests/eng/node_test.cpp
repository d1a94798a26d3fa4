#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/eng/node.h"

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
