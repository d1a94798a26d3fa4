#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "chart/chart_system.h"
#include "gameplay/scene/stage_view.h"
#include "platform/eng/camera.h"
#include "test_support.h"

namespace lx {
namespace {

std::unique_ptr<PlayCore> CoreFor(const std::string& file, PlaySettings s = {}) {
  std::ifstream in(test::Charts() + "/" + file);
  std::stringstream ss;
  ss << in.rdbuf();
  Lx_ChartSystem chart(ss.str());
  EXPECT_TRUE(chart.ok());
  auto created = PlayCore::Create(PlayChartFromChart(chart), s);
  EXPECT_TRUE(created.core) << created.error;
  return std::move(created.core);
}

// The engine's camera, fitted the way a scene fits it, for a screen of this size.
Camera EngineCamera(ScreenSize s) {
  Camera cam;
  cam.SetViewport({float(s.w), float(s.h)});
  cam.FitHeight(1080.f);
  return cam;
}

TEST(StageView, TheEngineDrawsEveryNoteWhereTheCoreCameraSeesIt) {
  PlaySettings s;
  s.screen = {1280, 720};
  auto core = CoreFor("gravity.txt", s);
  StageView view(*core);
  const Camera cam = EngineCamera(s.screen);
  core->SetAudioStarted(true);
  int checked = 0;
  for (int f = 0; f < 900; ++f) {
    const FrameOutput& out = core->Step(1.0f / 60, {});
    view.Update(out);
    view.PlaceAll(out);
    for (const PlacedNote& p : view.notes()) {
      if (p.parked) continue;
      const glm::vec3 want = s.camera.WorldToScreen(p.world, s.screen);
      if (want.z <= s.camera.near_plane) continue;
      const auto got = cam.WorldToScreen(ToEngine(p.world));
      ASSERT_TRUE(got);
      EXPECT_NEAR(got->x, want.x, 0.05f);
      EXPECT_NEAR(got->y, want.y, 0.05f);
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(StageView, RotationsCarryOverToTheEngine) {
  const glm::quat q = LaneTilt(48.0f) * glm::angleAxis(0.3f, glm::normalize(glm::vec3(0.2f, 1, 0.5f)));
  const glm::vec3 v(3, -7, 11);
  EXPECT_NEAR(glm::distance(ToEngine(q * v), ToEngine(q) * ToEngine(v)), 0.0f, 1e-4f);
}

TEST(StageView, PlainNotesMeetTheHitLineOnTimeInTheirLane) {
  PlaySettings s;
  s.screen = {1920, 1080};
  auto core = CoreFor("basic_taps.txt", s);
  StageView view(*core);
  core->SetAudioStarted(true);
  const auto& times = core->timeline().bit_arr_music_runtime;
  const auto& edges = core->edge_x_pos();
  const float hit_y = s.camera.WorldToScreen(PlainGroupFrame(s.hitline_y_pos, 48).origin, s.screen).y;
  int met = 0;
  for (int f = 0; f < 1800 && !core->decided(); ++f) {
    // Look at each frame just before it judges: notes still in the list are unjudged.
    const FrameOutput& out = core->Step(1.0f / 240, {});
    view.Update(out);
    for (const ActiveNoteView& v : out.notes) {
      const Lx_NoteObj& n = core->notes().n_all[v.note];
      if (n.IsTick() || n.is_gravity || std::abs(times[n.bit] - out.clock) > 1.0f / 480) continue;
      const glm::vec3 px = s.camera.WorldToScreen(view.PlaceNote(v).world, s.screen);
      EXPECT_NEAR(px.y, hit_y, 3.0f) << "note " << v.note;
      const float x = px.x;
      EXPECT_GT(x, edges[n.n_lane]);
      EXPECT_LT(x, edges[n.n_lane + 1]);
      ++met;
    }
  }
  EXPECT_GT(met, 5);
}

TEST(StageView, GravityNotesLieOnTheGravityLanes) {
  auto core = CoreFor("gravity.txt");
  StageView view(*core);
  core->SetAudioStarted(true);
  int on_wall = 0, at_hit_line = 0;
  for (int f = 0; f < 1500; ++f) {
    const FrameOutput& out = core->Step(1.0f / 60, {});
    view.Update(out);
    view.PlaceAll(out);
    const LaneGroupFrame& g = view.gravity_group();
    for (const PlacedNote& p : view.notes()) {
      const Lx_NoteObj& n = core->notes().n_all[p.note];
      if (!n.is_gravity || p.parked) continue;
      // On the surface of the gravity group (no depth in its own frame), or, in the last
      // instant before the hit line where neither ray reaches the lanes, where it stands.
      if (std::abs(g.ToLocal(p.world).z) < 0.5f) {
        ++on_wall;
      } else {
        EXPECT_LT(p.world.z, 1.0f) << "a gravity note neither on the lanes nor at the hit line";
        ++at_hit_line;
      }
    }
  }
  EXPECT_GT(on_wall, 50);
  EXPECT_LT(at_hit_line, on_wall / 10);
}

TEST(StageView, SlideBodiesEndOnTheirEndPoints) {
  auto core = CoreFor("slides.txt");
  StageView view(*core);
  core->SetAudioStarted(true);
  int slides = 0;
  for (int f = 0; f < 1500; ++f) {
    const FrameOutput& out = core->Step(1.0f / 60, {});
    view.Update(out);
    view.PlaceAll(out);
    for (const PlacedSlide& sl : view.slides()) {
      const Lx_SlideMesh& m = core->meshes()[sl.mesh];
      for (const PlacedNote& p : view.notes())
        if (p.note == m.n_e) {
          EXPECT_NEAR(glm::distance(sl.world[2], p.world), 0.0f, 1.0f);
          ++slides;
        }
    }
  }
  EXPECT_GT(slides, 20);
}

}  // namespace
}  // namespace lx
