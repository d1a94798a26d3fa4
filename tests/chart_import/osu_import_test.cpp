// Five-key mania charts: notes land on the music time the file gives them, whatever the
// tempo and metre changes, and the report names everything the game cannot play.
#include <gtest/gtest.h>

#include "chart/import/importers.h"
#include "played.h"

namespace lx::chart_import {
namespace {

using testing::Kind;
using testing::PlayNotes;

// Lanes by x: 51 -> 0, 153 -> 1, 256 -> 2, 358 -> 3, 460 -> 4.
constexpr const char* kOsuChart = R"(osu file format v14

[General]
AudioFilename: song.ogg
PreviewTime: 5000
Mode: 3

[Metadata]
Title:Paper Boats
TitleUnicode:Paper Boats
Artist:The Testers
Creator:chartwright
Version:Easy

[Difficulty]
HPDrainRate:7
CircleSize:5
OverallDifficulty:8

[Events]
0,0,"bg.png",0,0
Video,0,"clip.mp4"

[TimingPoints]
1000,500,4,2,0,60,1,0
5000,-50,4,2,0,60,0,1
9000,375,3,2,0,60,1,0
10900,600,4,2,0,60,1,0

[HitObjects]
51,192,100,1,0,0:0:0:0:
51,192,1000,1,0,0:0:0:0:
153,192,1500,1,2,0:0:0:0:
256,192,2000,128,0,3000:0:0:0:0:
256,192,2500,1,0,0:0:0:0:
358,192,2250,1,0,0:0:0:0:
460,192,9000,1,0,0:0:0:0:
51,192,9125,1,0,0:0:0:0:hit.wav
358,192,9100,1,0,0:0:0:0:
460,192,9375,1,0,0:0:0:0:
153,192,11500,128,0,12100:0:0:0:0:
)";

TEST(OsuImport, NotesLandOnTheirMusicTimeAcrossTempoAndMetreChanges) {
  const ImportResult r = ImportOsu(kOsuChart);
  ASSERT_TRUE(r.ok()) << r.report.Format("chart.osu");
  // Expected music times (s) and lanes; the 9100 ms note lies off the 1/192 grid of its
  // 160 BPM bar and may move by up to half a step (3.9 ms).
  struct Want {
    double t;
    int32_t lane;
    Kind kind;
    double tol;
  };
  const std::vector<Want> want = {
      {1.0, 0, Kind::Tap, 5e-4},       {1.5, 1, Kind::Tap, 5e-4},       {2.0, 2, Kind::HoldStart, 5e-4},
      {2.25, 3, Kind::Tap, 5e-4},      {3.0, 2, Kind::HoldEnd, 5e-4},   {9.0, 4, Kind::Tap, 5e-4},
      {9.1, 3, Kind::Tap, 4e-3},       {9.125, 0, Kind::Tap, 5e-4},     {9.375, 4, Kind::Tap, 5e-4},
      {11.5, 1, Kind::HoldStart, 5e-4}, {12.1, 1, Kind::HoldEnd, 5e-4},
  };
  const auto got = PlayNotes(r.text);
  ASSERT_EQ(got.size(), want.size()) << r.text;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].music, want[i].t, want[i].tol) << "note " << i;
    EXPECT_EQ(got[i].lane, want[i].lane) << "note " << i;
    EXPECT_EQ(got[i].kind, want[i].kind) << "note " << i;
  }
  EXPECT_EQ(r.notes, 9);
  EXPECT_EQ(r.holds, 2);
  EXPECT_EQ(r.meta.title, "Paper Boats");
  EXPECT_EQ(r.meta.label, "Easy");
  EXPECT_EQ(r.meta.designer, "chartwright");
  EXPECT_EQ(r.meta.music_file, "song.ogg");
  EXPECT_EQ(r.meta.cover_file, "bg.png");
  EXPECT_DOUBLE_EQ(r.meta.preview_seconds, 5.0);
  // The headers ride along in the chart for the song folder's own reading.
  EXPECT_EQ(ReadChartHeaders(r.text).title, "Paper Boats");
  EXPECT_EQ(ReadChartHeaders(r.text).music_file, "song.ogg");
}

TEST(OsuImport, ReportNamesWhatWasDroppedAndChangedWithTheirLines) {
  const ImportResult r = ImportOsu(kOsuChart);
  const std::string text = r.report.Format("c.osu");
  testing::ExpectFindings(r.report, {
      {ReportKind::Dropped, "health drain", 16},
      {ReportKind::Dropped, "judgment windows", 18},
      {ReportKind::Converted, "background picture", 21},
      {ReportKind::Dropped, "background video", 22},
      {ReportKind::Dropped, "kiai time", 26},
      {ReportKind::Converted, "scroll speed changes", 26},
      {ReportKind::Dropped, "in the music's first 167 ms", 31},
      {ReportKind::Dropped, "hit sounds", 33},
      {ReportKind::Dropped, "notes inside a hold note", 35},
      {ReportKind::Changed, "off the 1/192-bar grid", 39},
  });
  EXPECT_NE(text.find("c.osu:33: dropped: hit sounds (the game plays its own key sounds) x2"), std::string::npos) << text;
}

TEST(OsuImport, ChartsTheGameCannotPlayAreErrorsWithTheirLine) {
  const std::string head = "osu file format v14\n[General]\nMode: ";
  struct Case {
    std::string text;
    int32_t line;
    const char* what;
  };
  const std::string tp = "[TimingPoints]\n0,500,4,2,0,60,1,0\n";
  const std::string ho = "[HitObjects]\n51,192,1000,1,0,0:0:0:0:\n";
  const Case cases[] = {
      {"[General]\nMode: 3\n", 1, "not an .osu chart"},
      {head + "0\n[Difficulty]\nCircleSize:5\n" + tp + ho, 3, "not a mania chart"},
      {head + "3\n[Difficulty]\nCircleSize:7\n" + tp + ho, 5, "a 7-key chart"},
      {head + "3\n[Difficulty]\nCircleSize:5\n" + ho, 0, "no timing point"},
      {head + "3\n[Difficulty]\nCircleSize:5\n" + tp, 0, "no notes"},
  };
  for (const auto& c : cases) {
    const ImportResult r = ImportOsu(c.text);
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_TRUE(r.text.empty());
    const auto errors = r.report.Of(ReportKind::Error);
    ASSERT_EQ(errors.size(), 1u) << c.what << "\n" << r.report.Format("x");
    EXPECT_NE(errors[0]->what.find(c.what), std::string::npos) << errors[0]->what;
    EXPECT_EQ(errors[0]->lines.front(), c.line) << c.what;
  }
}

TEST(OsuImport, TimingPointsBeforeTheStartAndOddLengthsStillLandExactly) {
  // A grid anchored before the music's start and a tempo change 0.3 beats into a bar: the
  // bar it cuts short gets a tempo of its own so the next section starts on time.
  const std::string text = R"(osu file format v14
[General]
Mode: 3
[Difficulty]
CircleSize:5
[TimingPoints]
-120,428.571,4,2,0,60,1,0
3300.5,333.333,7,2,0,60,1,0
[HitObjects]
51,192,180,1,0,0:0:0:0:
153,192,3300,1,0,0:0:0:0:
256,192,3633,1,0,0:0:0:0:
358,192,5966,1,0,0:0:0:0:
)";
  const ImportResult r = ImportOsu(text);
  ASSERT_TRUE(r.ok()) << r.report.Format("x");
  const auto got = PlayNotes(r.text);
  const double want[] = {0.180, 3.300, 3.633, 5.966};
  ASSERT_EQ(got.size(), 4u);
  // Within half a 1/192 step of its bar (4.5 ms at the slowest tempo here); the notes on a
  // section's beat land exactly.
  const double tol[] = {4.5e-3, 1e-3, 3.5e-3, 3.5e-3};
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i].music, want[i], tol[i]) << i;
}

}  // namespace
}  // namespace lx::chart_import
