// Practice sections: which notes a range of bars keeps, and where its loop lies.
#include "gameplay/practice.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gameplay/notes.h"

namespace {

using namespace lx;

// Four chart bars of 192 bits at 120 BPM (2 s a bar); chart bar k begins at bit 192 (k + 1).
// A slide from bar 0 into bar 1, another from bar 2 into bar 3, and single notes.
PlayChart FourBars() {
  PlayChartBuilder b(120, 4);
  b.Note(192, 1, 11).Note(300, 101, 12).Note(500, 103, 12);  // bar 0, the slide ends in bar 1
  b.Note(400, 1, 13);                                          // bar 1
  b.Note(600, 2, 14).Note(700, 111, 15).Note(800, 112, 15);    // bar 2, the slide runs on
  b.Note(850, 1, 11).Note(900, 113, 15);                       // bar 3
  return b.Build();
}

std::vector<int> BitsOf(const PlayChart& c) {
  std::vector<int> out;
  for (int bit = 0; bit < c.total_bits; ++bit)
    for (size_t i = 0; i < c.EntriesAt(bit).size(); ++i) out.push_back(bit);
  return out;
}

TEST(Practice, NotesPerBarCountsSlidesWhereTheyStart) {
  EXPECT_EQ(NotesPerBar(FourBars()), (std::vector<int32_t>{2, 1, 2, 1}));
  EXPECT_EQ(ChartBars(FourBars()), 4);
}

TEST(Practice, TrimKeepsSlidesWholeWhereTheyStart) {
  const PlayChart full = FourBars();
  struct Case {
    int first, last;
    std::vector<int> bits;
  };
  const Case cases[] = {
      {1, 2, {400, 600, 700, 800, 900}},  // the slide begun in bar 0 goes whole; the one begun in bar 2 stays whole
      {0, 0, {192, 300, 500}},
      {3, 3, {850}},
      {0, 3, BitsOf(full)},
  };
  for (const Case& c : cases) {
    const PlayChart t = TrimToBars(full, c.first, c.last);
    EXPECT_EQ(BitsOf(t), c.bits) << c.first << "-" << c.last;
    // What is left still builds: no slide end without its start.
    const Timeline tl = BuildTimeline(t, {});
    const NoteBuildResult notes = CreateNotes(t, tl, {});
    EXPECT_TRUE(notes.ok) << c.first << "-" << c.last << ": " << notes.error;
    EXPECT_EQ(t.total_bits, full.total_bits);
  }
}

TEST(Practice, TheLoopRunsFromTheLeadInToTheLastNoteBegunInTheRange) {
  const PlayChart t = TrimToBars(FourBars(), 1, 2);
  const Timeline tl = BuildTimeline(t, {});
  const PracticeSection s = SectionOf(t, tl, PracticeRange{1, 2, 0.75f});
  const double bit = 2.0 / 192;  // seconds
  EXPECT_NEAR(s.from_clock - tl.bit_arr_music_runtime[0], 384 * bit, 1e-4);
  // The slide begun in bar 2 ends at bit 900, past the range's end at 768.
  EXPECT_NEAR(s.to_clock - s.from_clock, (900 - 384) * bit + PracticeRange::kTail, 1e-4);
  EXPECT_NEAR(s.from_clock - s.start_clock, PracticeRange::kLeadIn * 0.75, 1e-9);
  // Without a note past the range, the range's end.
  const PlayChart u = TrimToBars(FourBars(), 1, 1);
  const PracticeSection r = SectionOf(u, BuildTimeline(u, {}), PracticeRange{1, 1, 1.0f});
  EXPECT_NEAR(r.to_clock - r.from_clock, 192 * bit + PracticeRange::kTail, 1e-4);
}

TEST(Practice, RangesAreClampedToTheChart) {
  struct Case {
    PracticeRange in;
    int first, last;
    float speed;
  };
  const Case cases[] = {{{2, 1, 1.0f}, 2, 2, 1.0f},   {{-3, 9, 0.2f}, 0, 3, 0.5f},
                        {{1, 3, 2.0f}, 1, 3, 1.5f},   {{0, 0, NAN}, 0, 0, 1.0f},
                        {{5, 6, 0.75f}, 3, 3, 0.75f}};
  for (const Case& c : cases) {
    const PracticeRange r = c.in.Clamped(4);
    EXPECT_EQ(r.first_bar, c.first);
    EXPECT_EQ(r.last_bar, c.last);
    EXPECT_FLOAT_EQ(r.speed, c.speed);
  }
}

}  // namespace
