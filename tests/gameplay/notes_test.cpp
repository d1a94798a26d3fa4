/*
 * Builds small charts with PlayChartBuilder, turns them into notes, slide bodies and bar lines
 * with CreateNotes, and checks the links, positions and totals of the result. Positions in the
 * builder count from a lead-in bar of 192 bits, so bit 192 is the first bit of chart bar 000. The
 * last test compares CheckNotes with PlayCore::Create, which must reach the same verdict by
 * different ways.
 */
#include "gameplay/notes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gameplay/note_rules.h"
#include "gameplay/play_core.h"

namespace {

using namespace lx;

int Code(const char* two) {
  auto v = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  return 100 * v(two[0]) + v(two[1]);
}

// Both objects are static so that they outlive the call, but the next Build overwrites them.
// Finish with one result before building another chart, and do not call this from several threads.
NoteBuildResult Build(PlayChartBuilder& b, NoteBuildParams p = {}) {
  static PlayChart chart;
  static Timeline t;
  chart = b.Build();
  t = BuildTimeline(chart, {});
  return CreateNotes(chart, t, p);
}

// The pointers lead into s.n_all, so the set must outlive them and must not grow. They keep its
// order by bit, which is why callers can take element 0 as the earliest note of a kind.
std::vector<const Lx_NoteObj*> OfKind(const NoteSet& s, int kind) {
  std::vector<const Lx_NoteObj*> out;
  for (const auto& n : s.n_all)
    if (n.n_kind == kind) out.push_back(&n);
  return out;
}

TEST(Notes, SlideWithJointAndEndGetsTicksBetween) {
  PlayChartBuilder b(120, 2);
  b.Note(192, 101, 11).Note(288, 102, 11).Note(384, 103, 11);
  auto r = Build(b);
  ASSERT_TRUE(r.ok) << r.error;
  const auto& s = r.notes;
  auto ticks = OfKind(s, kKindTick);
  // Every 24 bits from the start, none on the joint or the end.
  std::vector<int> bits;
  for (auto* t : ticks) bits.push_back(t->bit);
  EXPECT_EQ(bits, (std::vector<int>{216, 240, 264, 312, 336, 360}));
  const auto* start = OfKind(s, kKindSingle)[0];
  const auto* joint = OfKind(s, kKindJoint)[0];
  const auto* end = OfKind(s, kKindEnd)[0];
  EXPECT_EQ(start->seg_point, 4);
  EXPECT_EQ(joint->seg_point, 2);
  EXPECT_EQ(end->seg_point, 2);
  EXPECT_EQ(start->slide_order, 0);
  EXPECT_EQ(joint->slide_order, 1);
  EXPECT_EQ(end->slide_order, 2);
  // next is an index into n_all and not a pointer; -1 closes the chain at the slide's end.
  EXPECT_EQ(s.n_all[start->next].n_kind, kKindJoint);
  EXPECT_EQ(s.n_all[joint->next].n_kind, kKindEnd);
  EXPECT_EQ(end->next, -1);
  // Three points make two bodies. A body belongs to the point it leads up to, so the joint owns
  // the one from start to joint, and the start owns none.
  ASSERT_EQ(s.meshes.size(), 2u);
  EXPECT_EQ(s.meshes[joint->mesh].n_b, start->n_index);
  EXPECT_EQ(s.meshes[joint->mesh].n_e, joint->n_index);
  for (auto* t : ticks) {
    EXPECT_EQ(t->seg_point, 2);
    // A tick takes the order and the body of the next point ahead of it: those before bit 288
    // belong with the joint, the later ones with the end.
    EXPECT_EQ(t->slide_order, t->bit < 288 ? 1 : 2);
    EXPECT_EQ(t->mesh, t->bit < 288 ? joint->mesh : end->mesh);
  }
  EXPECT_EQ(s.totalNote, 3 + 6);
  EXPECT_EQ(s.segment_count_total, 4 + 2 + 2 + 6 * 2);
  // Sorted by bit and numbered.
  for (size_t i = 0; i < s.n_all.size(); ++i) {
    EXPECT_EQ(s.n_all[i].n_index, static_cast<int>(i));
    if (i) {
      EXPECT_LE(s.n_all[i - 1].bit, s.n_all[i].bit);
    }
  }
}

// A tick that would fall on the end is dropped. Length 24 therefore gives none, 25 gives one at
// bit 24, and 72 gives two, at 24 and 48.
TEST(Notes, TickCountsByLength) {
  for (auto [len, ticks] : {std::pair{48, 1}, {24, 0}, {25, 1}, {72, 2}}) {
    PlayChartBuilder b(120, 2);
    b.Note(192, 101, 12).Note(192 + len, 103, 12);
    auto r = Build(b);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(OfKind(r.notes, kKindTick).size(), static_cast<size_t>(ticks)) << len;
  }
}

TEST(Notes, BendPointShapesButDoesNotScore) {
  PlayChartBuilder b(120, 2);
  b.Note(192, Code("A0"), 11).Note(240, Code("AM"), 12).Note(288, Code("AZ"), 13);
  auto r = Build(b);
  ASSERT_TRUE(r.ok) << r.error;
  auto bends = OfKind(r.notes, kKindBend);
  ASSERT_EQ(bends.size(), 1u);
  EXPECT_EQ(bends[0]->seg_point, 0);
  EXPECT_FALSE(bends[0]->counted);
  EXPECT_EQ(bends[0]->picture_slot, -1);
  std::vector<int> bits;
  for (auto* t : OfKind(r.notes, kKindTick)) bits.push_back(t->bit);
  EXPECT_EQ(bits, (std::vector<int>{216, 240, 264}));  // the bend keeps a tick on its own bit
  // Start 4, end 2, three ticks; the bend counts nowhere.
  EXPECT_EQ(r.notes.totalNote, 5);
  EXPECT_EQ(r.notes.segment_count_total, 4 + 2 + 6);
  // Ticks move sideways from lane 0 towards the bend's lane 1.
  auto t216 = OfKind(r.notes, kKindTick)[0];
  // Seen from lane 1, lane 0 lies at -340 and the bend at 0. Bit 216 is halfway between bits 192
  // and 240, so the tick sits at -170.
  EXPECT_EQ(t216->container_lane, 1);
  EXPECT_NEAR(t216->pos_loc.x, -170.0f, 1e-3);
}

TEST(Notes, DummyAndMineSlidesHaveNoTicksHiddenSlidesDo) {
  PlayChartBuilder b(120, 3);
  b.Note(192, 101, 31).Note(288, 103, 31);   // dummy slide
  b.Note(192, 111, 52).Note(288, 113, 52);   // mine slide
  b.Note(192, 121, 93).Note(288, 123, 93);   // hidden slide
  auto r = Build(b);
  ASSERT_TRUE(r.ok) << r.error;
  auto ticks = OfKind(r.notes, kKindTick);
  EXPECT_EQ(ticks.size(), 3u);
  for (auto* t : ticks) EXPECT_EQ(t->container_lane, 2);
  // The hidden slide alone counts: its start and end, and ticks at bits 216, 240 and 264. The
  // three slides use values of different sets, which keeps their points apart on shared bits.
  EXPECT_EQ(r.notes.totalNote, 2 + 3);
  for (const auto& m : r.notes.meshes)
    if (m.n_type == kTypeHidden) {
      EXPECT_EQ(m.colors[0], glm::vec4(0.0f));
    }
}

TEST(Notes, SlidesThatStartWithAJointOrBendAreSound) {
  PlayChartBuilder b(120, 2);
  b.Note(192, 102, 11).Note(240, 103, 11);              // joint first
  b.Note(200, Code("BM"), 12).Note(260, Code("BZ"), 12);  // bend first
  auto r = Build(b);
  ASSERT_TRUE(r.ok) << r.error;
  int starts = 0;
  for (const auto& n : r.notes.n_all) {
    EXPECT_TRUE(std::isfinite(n.pos_loc.x) && std::isfinite(n.pos_loc.y));
    if (n.slide_order == 0) {
      ++starts;
      // The first point of a slide is turned into a joint even when it was written as a bend, so
      // it counts like a joint. No body leads up to it, hence mesh -1.
      EXPECT_EQ(n.n_kind, kKindJoint);
      EXPECT_EQ(n.mesh, -1);
      EXPECT_TRUE(n.counted);
    }
  }
  EXPECT_EQ(starts, 2);
  int counted = 0;
  for (const auto& n : r.notes.n_all) counted += n.counted;
  EXPECT_EQ(r.notes.totalNote, counted);
}

TEST(Notes, TicksBetweenBitsOfOneScrollHeightStayFinite) {
  PlayChartBuilder d(120, 2);
  // The scroll factor drops to 0 before the first note, so the points share one height. A share
  // worked out from heights would divide zero by zero.
  d.chart().scroll.push_back({190, false, 0.0f});  // the lanes stand still
  d.Note(192, Code("A0"), 11).Note(288, Code("A9"), 13).Note(336, Code("AZ"), 13);
  auto r = Build(d);
  ASSERT_TRUE(r.ok) << r.error;
  auto ticks = OfKind(r.notes, kKindTick);
  ASSERT_EQ(ticks.size(), 4u);
  for (auto* t : ticks) {
    EXPECT_TRUE(std::isfinite(t->pos_loc.x)) << t->bit;
    EXPECT_TRUE(std::isfinite(t->pos_loc.y)) << t->bit;
  }
  // Placed by bits instead: halfway along the first segment is halfway across,
  // from lane 0's centre (-680 from lane 2) to the joint's offset +170.
  EXPECT_EQ(ticks[1]->bit, 240);
  EXPECT_FLOAT_EQ(ticks[1]->pos_loc.x, (-680.0f + 170.0f) / 2);
}

// Each row must be refused with a message. A row of nothing but dummies and mines is refused as
// well, since none of its notes counts.
TEST(Notes, UnplayableCharts) {
  struct Row {
    const char* name;
    std::vector<std::pair<int, int>> notes;  // (value, channel) at bit 192 + 48 i
  };
  const Row rows[] = {
      {"end without start", {{103, 11}}},
      {"only dummies and mines", {{1, 31}, {1, 52}}},
      {"invalid value", {{Code("M1"), 11}}},
      {"lane digit zero", {{1, 10}}},
      {"nothing", {}},
  };
  for (const Row& row : rows) {
    PlayChartBuilder b(120, 2);
    for (size_t i = 0; i < row.notes.size(); ++i)
      b.Note(192 + 48 * static_cast<int>(i), row.notes[i].first, row.notes[i].second);
    auto r = Build(b);
    EXPECT_FALSE(r.ok) << row.name;
    EXPECT_FALSE(r.error.empty()) << row.name;
  }
}

TEST(Notes, BarLinesFromBarOneAndNoBars) {
  PlayChartBuilder b(120, 3);
  b.Note(192, 1, 11);
  auto r = Build(b);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.notes.b_all.size(), 10u);  // chart bars 001 and 002, five lanes each
  EXPECT_EQ(r.notes.b_all[0].bar_index, 1);
  EXPECT_EQ(r.notes.b_all[0].bit, 384);
  // A bit is 10 units of height, so bit 384 lies at 3840, here multiplied by the note speed of 5.
  EXPECT_FLOAT_EQ(r.notes.b_all[0].pos_loc.y, 3840.0f * 5);
  PlayChartBuilder nb(120, 3);
  nb.Note(192, 1, 11);
  nb.chart().extra_commands.push_back("NO_BARS");
  auto rn = Build(nb);
  ASSERT_TRUE(rn.ok);
  EXPECT_TRUE(rn.notes.b_all.empty());
}

TEST(Notes, SimultaneousPicturesNeverOnMines) {
  PlayChartBuilder b(120, 2);
  b.Note(192, 1, 13).Note(192, 1, 23).Note(192, 2, 13);
  b.Note(240, 1, 53).Note(240, 1, 73).Note(240, 1, 23);
  NoteBuildParams p;
  p.multinote = 3;
  auto r = Build(b, p);
  ASSERT_TRUE(r.ok) << r.error;
  for (const auto& n : r.notes.n_all) {
    // With multinote 3, both bits hold enough notes to be marked. The mine keeps slot 1, the
    // inverse note gets 13 and the others 12, the impact note included.
    int want = n.n_type == kTypeMine ? 1 : n.channel == 73 ? 13 : 12;
    EXPECT_EQ(n.picture_slot, want) << n.bit << " " << n.channel;
  }
  // Impact notes carry weight 8.
  int impacts = 0;
  for (const auto& n : r.notes.n_all)
    if (n.n_impacted) {
      ++impacts;
      EXPECT_EQ(n.seg_point, 8);
    }
  EXPECT_EQ(impacts, 1);
}

TEST(Notes, PositionsAndSizes) {
  PlayChartBuilder b(120, 2);
  b.Note(192, Code("Z1"), 15).Note(240, 1, 11);
  NoteBuildParams p;
  p.noteskin_large_size = true;
  auto r = Build(b, p);
  ASSERT_TRUE(r.ok);
  const auto& trace = r.notes.n_all[0];
  EXPECT_EQ(trace.n_kind, kKindTrace);
  EXPECT_EQ(trace.seg_point, 3);
  EXPECT_FLOAT_EQ(trace.pos_loc.x, -170.0f);
  EXPECT_FLOAT_EQ(trace.pos_loc.y, 1920.0f * 5);
  // This distance is that of the lane alone: lane 4 is two lanes of 340 from the centre. The
  // note's own offset of -170 shows in pos_loc instead.
  EXPECT_FLOAT_EQ(trace.x_delta_from_center, 680.0f);
  EXPECT_EQ(trace.size, glm::vec2(400, 120));
  EXPECT_EQ(r.notes.n_all[1].size, glm::vec2(400, 200));  // plain tap, large skin
}

}  // namespace

namespace {

// The chart check takes the builder's decisions without making objects: both must agree
// on every chart, good or bad.
TEST(Notes, TheCheckAgreesWithTheBuild) {
  std::vector<std::pair<std::string, PlayChart>> charts;
  // The builder comes in by value and is built at once. Note chains on a temporary, so the callers
  // wrap the chain in std::move to hand that temporary over.
  auto add = [&](std::string name, PlayChartBuilder b) { charts.emplace_back(std::move(name), b.Build()); };
  add("taps and a slide with ticks", std::move(PlayChartBuilder(120, 2).Note(192, 1, 11).Note(200, 101, 12)
                                                   .Note(260, 102, 12).Note(400, 103, 12).Note(410, 3505, 43)));
  add("a slide that starts with a joint", std::move(PlayChartBuilder(120, 2).Note(192, Code("A5"), 13)
                                                        .Note(300, Code("AZ"), 13)));
  add("slide end without a start", std::move(PlayChartBuilder(120, 2).Note(192, 1, 11).Note(250, 103, 12)));
  add("lane 0", std::move(PlayChartBuilder(120, 2).Note(192, 1, 10)));
  add("channel past the lanes", std::move(PlayChartBuilder(120, 2).Note(192, 1, 7)));
  add("a value that names no note", std::move(PlayChartBuilder(120, 2).Note(192, Code("Y0"), 11)));
  add("only a mine and a dummy", std::move(PlayChartBuilder(120, 2).Note(192, 1, 51).Note(200, 1, 31)));
  add("no tempo", PlayChartBuilder(0, 2));
  for (const auto& [name, chart] : charts) {
    SCOPED_TRACE(name);
    const NoteCheckResult check = CheckNotes(chart);
    const auto built = PlayCore::Create(chart, PlaySettings{});
    EXPECT_EQ(check.ok, built.ok());
    // The texts are compared for good charts too, so a check that passes must not leave a message
    // that the build does not give.
    EXPECT_EQ(check.error, built.message());
    if (built.ok()) {
      EXPECT_EQ(check.totalNote, built.value()->totalNote());
    }
  }
  // These indices follow the order of the add calls above, so new charts belong at the end. Bit
  // 250 less the lead-in of 192 is bit 58, and set 0 is reported as slide 1.
  EXPECT_EQ(CheckNotes(charts[2].second).error, "slide end without a start at bar 000, bit 58 of 192 (slide 1)");
  EXPECT_EQ(CheckNotes(charts[3].second).error, "note on channel 10, which names no lane, at bar 000, bit 0 of 192");
  EXPECT_EQ(CheckNotes(charts[6].second).error, "the chart has no note that counts");
}

}  // namespace
