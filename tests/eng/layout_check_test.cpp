// The canvas fit of menu scenes and the check that finds cut and overlapping nodes.
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/eng/layout_check.h"

namespace lx {
namespace {

TEST(CanvasFitTest, ExpandKeepsTheWholeDesignOnEveryShape) {
  struct Case {
    int w, h;
    glm::vec2 match_height, expand;
  };
  const Case cases[] = {
      {1280, 720, {1920, 1080}, {1920, 1080}},
      {1024, 768, {1440, 1080}, {1920, 1440}},
      {1680, 720, {2520, 1080}, {2520, 1080}},
      {720, 1280, {607.5f, 1080}, {1920, 3413.333f}},
  };
  for (const Case& c : cases) {
    HeadlessBackend host({.width = c.w, .height = c.h});
    App app(host);
    auto* scene = new test::LambdaScene;
    app.scenes().Register("S", [scene] { return std::unique_ptr<Scene>(scene); });
    app.scenes().Load("S");
    host.Step(app);
    const glm::vec2 mh = app.CanvasSize();
    EXPECT_NEAR(mh.x, c.match_height.x, 0.5f) << c.w << "x" << c.h;
    EXPECT_NEAR(mh.y, c.match_height.y, 0.5f) << c.w << "x" << c.h;
    scene->canvas_fit = CanvasFit::Expand;
    const glm::vec2 ex = app.CanvasSize();
    EXPECT_NEAR(ex.x, c.expand.x, 0.5f) << c.w << "x" << c.h;
    EXPECT_NEAR(ex.y, c.expand.y, 0.5f) << c.w << "x" << c.h;
    // Pointers still land where things are drawn.
    const glm::vec2 corner = app.CanvasToScreen({ex.x / 2, ex.y / 2});
    EXPECT_NEAR(corner.x, float(c.w), 0.5f);
    EXPECT_NEAR(app.ScreenToCanvas(corner).y, ex.y / 2, 0.5f);
  }
}

class LayoutCheckTest : public test::HeadlessTest {
 protected:
  LayoutCheckTest() : HeadlessTest({.width = 640, .height = 360}) {}
  void SetUp() override { scene = &Open("L"); }
  // A filled rectangle at a canvas position (canvas 1920 x 1080 here, y up, origin centre).
  Image& Box(Node& parent, const char* name, glm::vec2 pos, glm::vec2 size) {
    auto& i = parent.Add<Image>(name);
    i.position = {pos, 0};
    i.size = size;
    return i;
  }
  std::vector<std::string> Issues() {
    host.Step(app);
    std::vector<std::string> out;
    for (const LayoutIssue& i : CheckUiLayout(app)) out.push_back(i.Describe());
    return out;
  }
  test::LambdaScene* scene = nullptr;
};

TEST_F(LayoutCheckTest, SeparateThingsAndThingsOnTheirPlatesPass) {
  Node& ui = scene->Ui();
  auto& row = ui.Add<Node>("Row");
  Box(row, "Left", {-300, 0}, {400, 200});
  Box(row, "Right", {300, 0}, {400, 200});
  // A plate drawn behind its group's contents, and a child on its parent.
  auto& card = ui.Add<Node>("Card");
  card.position = {0, -350, 0};
  Box(card, "Plate", {0, 0}, {600, 200});
  auto& icon = Box(card, "Icon", {-200, 0}, {100, 100});
  Box(icon, "Dot", {0, 0}, {20, 20});
  auto& label_group = card.Add<Node>("Texts");
  Box(label_group, "Line", {100, 0}, {300, 60});
  EXPECT_TRUE(Issues().empty());
}

TEST_F(LayoutCheckTest, NamesOverlapsAndCuts) {
  Node& ui = scene->Ui();
  auto& a = ui.Add<Node>("A");
  Box(a, "Caption", {0, 0}, {300, 60});
  Box(a, "Best", {0, -40}, {300, 60});  // half over the caption
  // Something of one group inside another group's plate: the plate is not its own.
  auto& header = ui.Add<Node>("Header");
  Box(header, "Strip", {0, 480}, {1920, 120});
  auto& body = ui.Add<Node>("Body");
  Box(body, "Button", {-600, 480}, {200, 80});
  Box(ui, "PastTheEdge", {900, -300}, {300, 100});
  Box(ui, "FarAway", {3000, 0}, {100, 100});  // not seen at all: parked, not cut
  const auto issues = Issues();
  const std::vector<std::string> want = {
      "Canvas/PastTheEdge runs off the screen",
      "Canvas/A/Caption overlaps Canvas/A/Best",
      "Canvas/Header/Strip overlaps Canvas/Body/Button",
  };
  EXPECT_EQ(issues, want);
}

TEST_F(LayoutCheckTest, DecorationsBadgesClipsAndBoxesAboveEverythingAreAllowed) {
  Node& ui = scene->Ui();
  // A glow that bleeds past the edge and under everything.
  Box(ui, "Glow", {800, 0}, {900, 900}).decoration = true;
  // A badge on a card's corner.
  auto& card = ui.Add<Node>("Card");
  Box(card, "Plate", {-500, 0}, {300, 300});
  Box(card, "Badge", {-360, 140}, {80, 80}).overlap_siblings = true;
  // A list clipped to its view: rows half out of it are cut by the view, not the screen.
  auto& view = Box(ui, "View", {0, 450}, {400, 100});
  view.color = Color::Clear();
  view.clip_children = true;
  Box(view, "Row", {0, 60}, {380, 80});
  // Two things on one spot under an open popup's backdrop are hidden by it...
  Box(ui, "Under1", {400, -300}, {200, 100});
  Box(ui, "Under2", {450, -300}, {200, 100});
  auto& popup = ui.Add<Node>("Popup");
  auto& dim = Box(popup, "Backdrop", {0, 0}, {1920, 1080});
  dim.color = Color(0, 0, 0, 0.8f);
  dim.raycast_target = true;
  Box(popup, "Window", {0, 0}, {800, 400});
  EXPECT_TRUE(Issues().empty());
  // ... but not what is drawn above it.
  Box(popup, "Stray", {380, 0}, {100, 100});
  EXPECT_EQ(Issues(), std::vector<std::string>{"Canvas/Popup/Window overlaps Canvas/Popup/Stray"});
}

TEST_F(LayoutCheckTest, TextsAreMeasuredByTheirGlyphs) {
  Node& ui = scene->Ui();
  // Wide boxes that overlap, with short texts far apart inside them: fine.
  auto& a = ui.Add<Label>("Left", "AB");
  a.size = {800, 60};
  a.position = {-100, 0, 0};
  a.SetAlign(HAlign::Left);
  auto& b = ui.Add<Label>("Right", "CD");
  b.size = {800, 60};
  b.position = {100, 0, 0};
  b.SetAlign(HAlign::Right);
  EXPECT_TRUE(Issues().empty());
  b.position.x = a.position.x;  // the same box: its text now starts where "AB" does
  b.SetAlign(HAlign::Left);
  EXPECT_EQ(Issues(), std::vector<std::string>{"Canvas/Left overlaps Canvas/Right"});
}

}  // namespace
}  // namespace lx
