#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/eng/camera.h"
#include "platform/eng/widgets.h"

namespace lx {
namespace {

class HitTest : public test::HeadlessTest {
 protected:
  // Two overlapping buttons in the canvas centre; `top` is added last so it is above.
  void SetUp() override {
    auto& s = Open("H");
    below = &s.Ui().Add<Button>("Below");
    below->size = {400, 200};
    group = &s.Ui().Add<Node>("Group");
    top = &group->Add<Button>("Top");
    top->size = {200, 100};
    host.Step(app);
  }
  glm::vec2 Centre() const { return app.ScreenSizeF() * 0.5f; }
  std::string TopName(glm::vec2 px) {
    auto hit = app.HitUi(px);
    return hit ? hit->node->name : "";
  }
  Button* below = nullptr;
  Button* top = nullptr;
  Node* group = nullptr;
};

TEST_F(HitTest, TopMostFirstAndCanvasGroupsDecide) {
  struct Case {
    const char* name;
    bool interactable, blocks, active;
    const char* hit;
    bool over_control;
  };
  const Case cases[] = {
      {"plain", true, true, true, "Top", true},
      {"not interactable still blocks", false, true, true, "Top", false},
      {"not blocking lets the pointer through", true, false, true, "Below", true},
      {"inactive is not there", true, true, false, "Below", true},
  };
  for (const auto& c : cases) {
    group->interactable = c.interactable;
    group->blocks_input = c.blocks;
    group->SetActive(c.active);
    EXPECT_EQ(TopName(Centre()), c.hit) << c.name;
    EXPECT_EQ(app.IsPointerOverControl(Centre()), c.over_control) << c.name;
  }
  // Outside the small button only the large one is there; outside both, nothing.
  group->interactable = true;
  group->blocks_input = true;
  group->SetActive(true);
  const float k = app.PixelsPerUnit();
  EXPECT_EQ(TopName(Centre() + glm::vec2(150, 0) * k), "Below");
  EXPECT_EQ(TopName(Centre() + glm::vec2(250, 0) * k), "");
}

TEST_F(HitTest, SortingOrderBeatsTreeOrder) {
  below->order = 5;
  EXPECT_EQ(TopName(Centre()), "Below");
  below->order.reset();
  EXPECT_EQ(TopName(Centre()), "Top");
}

TEST_F(HitTest, APopupBackdropBlocksEverythingBelowIt) {
  auto& popup = app.scenes().Active()->Ui().Add<Image>("Backdrop");
  popup.SetLayout(RectLayout::Stretch());
  popup.color = Color(0, 0, 0, 0.5f);
  host.Step(app);
  EXPECT_EQ(TopName(Centre()), "Backdrop");
  EXPECT_FALSE(app.IsPointerOverControl(Centre()));
  // A tap on the covered button does nothing.
  host.Tap(host.Now() + 0.02, Centre());
  host.RunFrames(app, 20);
  EXPECT_EQ(top->clicks, 0);
  popup.Destroy();
  host.Tap(host.Now() + 0.02, Centre());
  host.RunFrames(app, 20);
  EXPECT_EQ(top->clicks, 1);
}

TEST_F(HitTest, ClickNeedsPressAndReleaseOnTheSameUsableControl) {
  const float k = app.PixelsPerUnit();
  // Pressed on Top, released on Below: no click for either.
  host.At(host.Now() + 0.02, [&](Input& in) { in.PointerDown(1, Centre()); });
  host.At(host.Now() + 0.05, [&](Input& in) { in.PointerUp(1, Centre() + glm::vec2(150, 0) * k); });
  host.RunFrames(app, 10);
  EXPECT_EQ(top->clicks + below->clicks, 0);
  // Made non-interactable while held: no click.
  host.At(host.Now() + 0.02, [&](Input& in) { in.PointerDown(1, Centre()); });
  host.RunFrames(app, 3);
  EXPECT_TRUE(top->Pressed());
  group->interactable = false;
  host.At(host.Now() + 0.01, [&](Input& in) { in.PointerUp(1, Centre()); });
  host.RunFrames(app, 3);
  EXPECT_EQ(top->clicks, 0);
}

TEST_F(HitTest, ScrollViewClipsWhatIsOutsideIt) {
  auto& sv = app.scenes().Active()->Ui().Add<ScrollView>("List");
  sv.size = {300, 100};
  sv.position = {0, 300, 0};
  sv.content->size = {300, 600};
  auto& item = sv.content->Add<Button>("Item");
  item.size = {300, 80};
  item.position = {0, -400, 0};  // well below the visible part
  host.Step(app);
  const glm::vec2 item_px = app.CanvasToScreen(glm::vec2(item.WorldPosition()));
  EXPECT_NE(TopName(item_px), "Item");
  // Drag the content up until the item shows, then it can be hit.
  const glm::vec2 in_view = app.CanvasToScreen({0, 300});
  host.Drag(host.Now() + 0.02, in_view, in_view + glm::vec2(0, 360) * app.PixelsPerUnit(), 0.2);
  host.RunFrames(app, 30);
  const glm::vec2 moved = app.CanvasToScreen(glm::vec2(item.WorldPosition()));
  EXPECT_GT(moved.y, item_px.y + 100);
  EXPECT_EQ(TopName(moved), "Item");
  EXPECT_EQ(item.clicks, 0);  // a drag is not a click
}

TEST(Camera, ProjectsTheCanvasPlaneOneToOne) {
  Camera cam;
  cam.SetViewport({1920, 1080});
  cam.FitHeight(1080);
  auto c = cam.WorldToScreen({0, 0, 0});
  ASSERT_TRUE(c);
  EXPECT_NEAR(c->x, 960, 1e-2);
  EXPECT_NEAR(c->y, 540, 1e-2);
  auto top_right = cam.WorldToScreen({960, 540, 0});
  ASSERT_TRUE(top_right);
  EXPECT_NEAR(top_right->x, 1920, 0.05);
  EXPECT_NEAR(top_right->y, 1080, 0.05);
  EXPECT_FALSE(cam.WorldToScreen({0, 0, cam.position.z + 10}));  // behind
  // Farther away looks closer to the centre.
  auto far = cam.WorldToScreen({400, 0, -2000});
  ASSERT_TRUE(far);
  EXPECT_LT(far->x - 960, 400 * 0.5f);
}

TEST(Camera, RayAgainstATiltedRectangle) {
  Camera cam;
  cam.SetViewport({1280, 720});
  cam.FitHeight(1080);
  // A lane tilted back 60 degrees, like the gravity hit areas.
  Node lane;
  lane.position = {0, -300, 0};
  lane.SetEulerDegrees({-60, 0, 0});
  lane.size = {340, 2000};
  lane.pivot = {0.5f, 0};
  const glm::mat4 world = lane.WorldMatrix();
  // A point on the lane, projected, must cast back onto that point.
  const glm::vec3 p = glm::vec3(world * glm::vec4(100, 800, 0, 1));
  auto px = cam.WorldToScreen(p);
  ASSERT_TRUE(px);
  glm::vec2 local;
  auto d = RayRect(cam.ScreenRay(*px), world, lane.RectMin(), lane.RectMax(), &local);
  ASSERT_TRUE(d);
  EXPECT_NEAR(local.x, 100, 0.5);
  EXPECT_NEAR(local.y, 800, 0.5);
  EXPECT_NEAR(*d, glm::length(p - cam.position), 1.0);
  // Beside the lane: no hit.
  auto off = cam.WorldToScreen(glm::vec3(world * glm::vec4(400, 800, 0, 1)));
  ASSERT_TRUE(off);
  EXPECT_FALSE(RayRect(cam.ScreenRay(*off), world, lane.RectMin(), lane.RectMax()));
  // A ray parallel to the plane misses.
  Ray parallel{{0, 0, 0}, {1, 0, 0}};
  Node flat;
  EXPECT_FALSE(RayRect(parallel, flat.WorldMatrix(), {-10, -10}, {10, 10}));
}

TEST_F(HitTest, WorldRaycastFindsHitAreasNearestFirst) {
  Scene* s = app.scenes().Active();
  auto& a = s->World().Add<Node>("Near");
  a.size = {200, 200};
  a.raycast_target = true;
  a.position = {0, 0, 100};
  auto& b = s->World().Add<Node>("Far");
  b.size = {200, 200};
  b.raycast_target = true;
  auto hits = app.RaycastWorld(Centre());
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].node->name, "Near");
  EXPECT_EQ(hits[1].node->name, "Far");
}

}  // namespace
}  // namespace lx
