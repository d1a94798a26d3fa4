/*
 * Plays chart files through a PlayCore and checks that StageView puts notes and slide bodies where
 * the core's camera, lanes and hit lines say they belong. The tests that play a chart share one
 * path: load a core, build a view on it, mark the audio as started, then for each frame step the
 * core, pass its FrameOutput to Update and only then read placements, either one by one from
 * PlaceNote or as lists after PlaceAll. Positions are compared in screen pixels or in a lane
 * group's local space. Each of these tests ends with a minimum count, so a run that met no notes
 * cannot pass.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "chart/chart_system.h"
#include "frontend/scenes/play/stage_view.h"
#include "platform/eng/camera.h"
#include "test_support.h"

namespace lx {
namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one. After a failed check the code therefore still runs on to take().
std::unique_ptr<PlayCore> CoreAt(const std::string& path, PlaySettings s = {}) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  Lx_ChartSystem chart(ss.str());
  EXPECT_TRUE(chart.ok());
  auto created = PlayCore::Create(PlayChartFromChart(chart), s);
  EXPECT_TRUE(created.ok()) << created.message();
  return created.take();
}

std::unique_ptr<PlayCore> CoreFor(const std::string& file, PlaySettings s = {}) {
  return CoreAt(test::Charts() + "/" + file, s);
}

// The pack chart with gravity lanes: the gravity group tilts back and forth in it.
const std::string kTidalLattice7 = std::string(LX_TEST_DATA) + "/../../assets/music/tidal_lattice/tidal_lattice7.txt";

// The engine's camera, fitted the way a scene fits it, for a screen of this size.
Camera EngineCamera(ScreenSize s) {
  Camera cam;
  cam.SetViewport({float(s.w), float(s.h)});
  cam.FitHeight(1080.f);
  return cam;
}

// Projects each placement twice, once with the core's camera and once with the engine's camera
// after ToEngine, and wants the same pixel from both.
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
      // At or before the near plane the projection gives no pixel worth comparing, so such notes
      // are left out before the engine camera's result is asserted.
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
  // Joins the lane tilt with a turn about a skewed axis, so that a wrong sign or swapped axis in
  // either ToEngine overload shows up. The axis is normalized because angleAxis needs a unit
  // vector.
  const glm::quat q = LaneTilt(48.0f) * glm::angleAxis(0.3f, glm::normalize(glm::vec3(0.2f, 1, 0.5f)));
  const glm::vec3 v(3, -7, 11);
  // Rotating and then converting must equal converting both and then rotating.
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
      // The window is half a step to either side of the note's time. With steps of 1/240 s, a note
      // due at 2.000 s is looked at only while the clock is within about 0.002 s of it, which is
      // roughly one frame.
      if (n.IsTick() || n.is_gravity || std::abs(times[n.bit] - out.clock) > 1.0f / 480) continue;
      const glm::vec3 px = s.camera.WorldToScreen(view.PlaceNote(v).world, s.screen);
      EXPECT_NEAR(px.y, hit_y, 3.0f) << "note " << v.note;
      const float x = px.x;
      // A lane lies between its own edge and the next one, so edges needs one entry more than the
      // highest lane number.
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
  int on_wall = 0;
  for (int f = 0; f < 1500; ++f) {
    const FrameOutput& out = core->Step(1.0f / 60, {});
    view.Update(out);
    view.PlaceAll(out);
    const LaneGroupFrame& g = view.gravity_group();
    for (const PlacedNote& p : view.notes()) {
      const Lx_NoteObj& n = core->notes().n_all[p.note];
      if (!n.is_gravity || p.parked) continue;
      // Local z is the distance off the plane of the gravity lanes. It is measured in the group's
      // frame for this same frame, so the check holds at any tilt.
      EXPECT_NEAR(g.ToLocal(p.world).z, 0.0f, 0.5f) << "a gravity note off the gravity lanes, note " << p.note;
      ++on_wall;
    }
  }
  EXPECT_GT(on_wall, 50);
}

// For several note speeds, with and without the fall curve, and through the gravity
// group's tilts: until it is due a gravity note is drawn on its own gravity lane and never
// below the gravity hit line; when it is due it is on that line (within a pixel); once
// past it, it is out of sight. Frames land exactly on every gravity note's time.
TEST(StageView, GravityNotesMeetTheGravityHitLineOnTime) {
  struct Run {
    std::string chart;
    float speed;
    bool accel;
  };
  const Run runs[] = {{test::Charts() + "/gravity.txt", 2, true},  {test::Charts() + "/gravity.txt", 5, true},
                      {test::Charts() + "/gravity.txt", 12, true}, {test::Charts() + "/gravity.txt", 3, false},
                      {test::Charts() + "/gravity.txt", 8, false}, {kTidalLattice7, 5, true},
                      {kTidalLattice7, 9, false}};
  for (const Run& run : runs) {
    SCOPED_TRACE(testing::Message() << run.chart << " speed " << run.speed << (run.accel ? " curved" : " straight"));
    PlaySettings s;
    s.screen = {1920, 1080};
    s.opt_note_speed = run.speed;
    s.optimized_accel = run.accel;
    s.gauge = GaugeValues{GaugeType::None};  // nothing is hit: the play must not fail on the way
    auto core = CoreAt(run.chart, s);
    ASSERT_TRUE(core);
    StageView view(*core);
    core->SetAudioStarted(true);
    const auto& times = core->timeline().bit_arr_music_runtime;
    const LaneGeometry& g = core->geometry();
    std::vector<float> due;
    for (const Lx_NoteObj& n : core->notes().n_all)
      if (n.is_gravity && !n.IsTick()) due.push_back(times[n.bit]);
    // The stepping below walks these times with one forward index, so they must be in ascending
    // order.
    std::sort(due.begin(), due.end());
    ASSERT_GT(due.size(), 5u);
    // The extra half second gives the last notes frames after their time, in which they must be
    // out of sight.
    const float end = due.back() + 0.5f;
    size_t next = 0;
    float clock = core->Step(0, {}).clock;
    int on_time = 0, on_lane = 0, gone = 0;
    float tilted = 0;
    while (clock < end && !core->decided()) {
      while (next < due.size() && due[next] <= clock + 1e-5f) ++next;
      float dt = 1.0f / 60;
      // Shortens the step to land on the next due time: with the clock at 2.990 and a note at
      // 3.000, dt is 0.010 instead of 0.0167.
      if (next < due.size()) dt = std::min(dt, due[next] - clock);
      const FrameOutput& out = core->Step(dt, {});
      clock = out.clock;
      view.Update(out);
      tilted = std::max(tilted, std::abs(out.lane_angle[1][5]));
      for (const ActiveNoteView& v : out.notes) {
        const Lx_NoteObj& n = core->notes().n_all[v.note];
        if (!n.is_gravity || n.IsTick()) continue;
        const PlacedNote p = view.PlaceNote(v);
        const float early = times[n.bit] - clock;
        const LaneGroupFrame lane = view.GravityLane(n.n_lane);
        const glm::vec3 local = lane.ToLocal(p.world);
        SCOPED_TRACE(testing::Message() << "note " << v.note << " at " << times[n.bit] << " clock " << clock);
        // Splits notes into three bands: more than 1 ms late must be parked, more than 0.1 ms
        // early must not be below the line, and anything between counts as due. A note 0.5 ms late
        // is thus still held to the line.
        if (early < -1e-3f) {
          EXPECT_TRUE(p.parked) << "a gravity note still shown after its time";
          gone += p.parked;
          continue;
        }
        ASSERT_FALSE(p.parked) << "a gravity note hidden before its time";
        EXPECT_NEAR(local.z, 0.0f, 0.5f) << "off the gravity lane surface";
        // Local x runs from the middle of the lane, so a lane 100 wide allows up to 51 to either
        // side.
        EXPECT_LE(std::abs(local.x), g.w[n.n_lane] / 2 + 1) << "outside its gravity lane";
        ++on_lane;
        if (early > 1e-4f) {
          EXPECT_GE(local.y, -0.5f) << "below the gravity hit line before its time";
        } else {
          const glm::vec3 px = s.camera.WorldToScreen(p.world, s.screen);
          // The point of the hit line at the note's own x, projected the same way, so any pixel
          // difference comes from the note's height or depth alone.
          const glm::vec3 line = s.camera.WorldToScreen(lane.ToWorld({local.x, 0, 0}), s.screen);
          EXPECT_NEAR(px.y, line.y, 1.0f) << "not on the gravity hit line when due";
          EXPECT_NEAR(px.x, line.x, 1.0f);
          ++on_time;
        }
      }
    }
    EXPECT_GE(on_time, static_cast<int>(due.size()) / 2);
    // on_lane also counts the due frames, so this asks for more than 20 visible frames per on-time
    // hit on average.
    EXPECT_GT(on_lane, 20 * on_time);
    EXPECT_GT(gone, 0);
    if (run.chart == kTidalLattice7) {
      EXPECT_GT(tilted, 10.0f) << "the gravity group never tilted";
    }
  }
}

// Gravity slide bodies run along the gravity lanes and end at the gravity hit line.
TEST(StageView, GravitySlideRowsLieOnTheGravityLanes) {
  auto core = CoreFor("gravity.txt");
  StageView view(*core);
  core->SetAudioStarted(true);
  int rows = 0;
  for (int f = 0; f < 900; ++f) {
    const FrameOutput& out = core->Step(1.0f / 120, {});
    view.Update(out);
    view.PlaceAll(out);
    for (const PlacedSlide& sl : view.slides()) {
      const Lx_SlideMesh& m = core->meshes()[sl.mesh];
      // Same order as the mesh rows: points 0 to 4 belong to n_e and points 5 to 9 to n_b. A slide
      // with only one gravity end has just that row checked.
      const Lx_NoteObj* ends[2] = {&core->notes().n_all[m.n_e], &core->notes().n_all[m.n_b]};
      for (int r = 0; r < 2; ++r) {
        if (!ends[r]->is_gravity) continue;
        for (int v = 0; v < 5; ++v) {
          const glm::vec3 local = view.gravity_group().ToLocal(sl.world[r * 5 + v]);
          EXPECT_NEAR(local.z, 0.0f, 0.5f) << "slide row off the gravity lanes";
          // Only the middle point of the row is held to the hit line; all five must lie on the
          // lane surface.
          if (v == 2) {
            EXPECT_GE(local.y, -0.5f) << "slide row below the gravity hit line";
          }
        }
        ++rows;
      }
      if (sl.held && core->notes().n_all[m.n_b].is_gravity) {
        EXPECT_NEAR(view.gravity_group().ToLocal(sl.effect_world).z, 0.0f, 0.5f);
        EXPECT_GE(view.gravity_group().ToLocal(sl.effect_world).y, -0.5f);
      }
    }
  }
  EXPECT_GT(rows, 20);
}

// Compares the middle point of a slide's first row with the placed note of its n_e end, matched by
// note index. Slides whose n_e note is not in the view's list that frame are passed over.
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
