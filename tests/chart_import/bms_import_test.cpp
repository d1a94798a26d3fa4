// Five-key BMS: objects keep their time against the chart's one background track, long
// notes, mines, tempo changes and stops carry over, random sections stay random, and the
// report names what the game cannot play.
#include <gtest/gtest.h>

#include <set>

#include "chart/import/importers.h"
#include "played.h"

namespace lx::chart_import {
namespace {

using testing::Kind;
using testing::PlayNotes;

// The track starts at bar 001 (2.0 s): music time = chart time - 2.0.
constexpr const char* kBmsChart = R"(#PLAYER 1
#TITLE Glass Garden
#ARTIST The Testers
#BPM 120
#PLAYLEVEL 5
#DIFFICULTY 2
#RANK 2
#WAV01 mix.ogg
#WAV02 kick.wav
#BPM01 240
#STOP01 96
#LNOBJ ZZ
#00101:01
#00111:02
#00211:02
#00212:0001
#00213:00000001
#00254:0101
#00308:01
#00315:0101
#00309:0001
#00411:01
#00415:01ZZ
#00416:01
#004D2:01
#00404:01
#00518:0101
)";

TEST(BmsImport, ObjectsKeepTheirTimeAgainstTheBackgroundTrack) {
  const ImportResult r = ImportBms(kBmsChart);
  ASSERT_TRUE(r.ok()) << r.report.Format("chart.bms");
  struct Want {
    double t;
    int32_t lane;
    Kind kind;
  };
  // Bar 2 at 4.0 s; 240 BPM from bar 3 (6.0 s, half a bar 0.5 s); a stop of 96 steps at
  // 6.5 s lasts 0.5 s, so bar 4 starts at 7.5 s.
  const std::vector<Want> want = {
      {2.0, 0, Kind::Tap},  {2.0, 3, Kind::HoldStart}, {3.0, 1, Kind::Tap},       {3.0, 3, Kind::HoldEnd},
      {3.5, 2, Kind::Tap},  {4.0, 4, Kind::Tap},       {4.5, 4, Kind::Tap},       {5.5, 0, Kind::Tap},
      {5.5, 1, Kind::Mine}, {5.5, 4, Kind::HoldStart}, {6.0, 4, Kind::HoldEnd},
  };
  const auto got = PlayNotes(r.text);
  ASSERT_EQ(got.size(), want.size()) << r.text;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].music, want[i].t, 5e-4) << "note " << i << "\n" << r.text;
    EXPECT_EQ(got[i].lane, want[i].lane) << "note " << i;
    EXPECT_EQ(got[i].kind, want[i].kind) << "note " << i;
  }
  EXPECT_EQ(r.meta.title, "Glass Garden");
  EXPECT_EQ(r.meta.level_text, "5");
  EXPECT_EQ(r.meta.difficulty, 1);
  EXPECT_EQ(r.meta.music_file, "mix.ogg");
  EXPECT_EQ(r.notes, 8);
  EXPECT_EQ(r.holds, 2);
}

TEST(BmsImport, ReportNamesEveryDroppedFeatureWithItsLine) {
  const ImportResult r = ImportBms(kBmsChart);
  testing::ExpectFindings(r.report, {
      {ReportKind::Dropped, "judgment rank", 7},
      {ReportKind::Converted, "background track (mix.ogg)", 13},
      {ReportKind::Dropped, "before the music can start", 14},
      {ReportKind::Dropped, "key sounds of notes", 15},
      {ReportKind::Converted, "long notes", 18},
      {ReportKind::Converted, "tempo changes", 19},
      {ReportKind::Converted, "stops", 21},
      {ReportKind::Dropped, "scratch notes (channel 16)", 24},
      {ReportKind::Converted, "mines", 25},
      {ReportKind::Dropped, "background animation", 26},
      {ReportKind::Dropped, "keys 6 and 7", 27},
  });
  const std::string text = r.report.Format("g.bms");
  EXPECT_NE(text.find("g.bms:27: dropped: keys 6 and 7 (channels 18, 19) x2"), std::string::npos) << text;
}

TEST(BmsImport, RandomSectionsStayRandomAndEveryDrawPlaysItsOwnBranch) {
  // Two independent draws, one nested in a branch of the other: the game's one shared draw
  // must give exactly the BMS outcomes, each of them.
  const std::string text = R"(#BPM 120
#WAV01 mix.ogg
#00001:01
#00311:01
#RANDOM 2
#IF 1
#RANDOM 2
#IF 1
#00412:01
#ENDIF
#IF 2
#00413:01
#ENDIF
#ENDRANDOM
#ELSE
#00414:01
#00514:01
#ENDIF
#ENDRANDOM
#00615:01
)";
  const ImportResult r = ImportBms(text);
  ASSERT_TRUE(r.ok()) << r.report.Format("r.bms");
  std::set<std::vector<int32_t>> outcomes;
  for (uint64_t seed = 0; seed < 64; ++seed) {
    std::vector<int32_t> lanes;
    for (const auto& n : PlayNotes(r.text, seed)) lanes.push_back(n.lane);
    outcomes.insert(lanes);
  }
  const std::set<std::vector<int32_t>> want = {{0, 1, 4}, {0, 2, 4}, {0, 3, 3, 4}};
  EXPECT_EQ(outcomes, want) << r.text;
}

// A channel-03 tempo must be hexadecimal; one that is not is dropped, never a crash (a song
// folder is imported when the game starts).
TEST(BmsImport, TempoTokensThatAreNotHexadecimalAreDropped) {
  for (const char* tok : {"GZ", "0G", "ZZ", "G0"}) {
    const std::string text = std::string("#BPM 120\n#WAV01 mix.ogg\n#00001:01\n#00103:") + tok + "\n#00111:01\n";
    const ImportResult r = ImportBms(text);
    ASSERT_TRUE(r.ok()) << tok << "\n" << r.report.Format("t.bms");
    testing::ExpectFindings(r.report, {{ReportKind::Dropped, "not hexadecimal", 4}});
  }
}

TEST(BmsImport, MusicAsKeySoundsNeedsAMusicFileUnlessOneIsGiven) {
  const std::string text = "#BPM 120\n#WAV01 a.wav\n#WAV02 b.wav\n#00101:0102\n#00201:01\n#00211:01\n";
  const ImportResult r = ImportBms(text);
  EXPECT_FALSE(r.ok());
  const auto errors = r.report.Of(ReportKind::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0]->what.find("needs a music file"), std::string::npos) << errors[0]->what;
  EXPECT_NE(errors[0]->what.find("2 key sounds"), std::string::npos) << errors[0]->what;
  EXPECT_EQ(errors[0]->lines.front(), 4);

  // Given a mixed track, it starts with the chart and the key sounds go.
  ImportOptions with;
  with.music_file = "mix.flac";
  const ImportResult ok = ImportBms(text, with);
  ASSERT_TRUE(ok.ok()) << ok.report.Format("k.bms");
  EXPECT_EQ(ok.meta.music_file, "mix.flac");
  const auto got = PlayNotes(ok.text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NEAR(got[0].music, 4.0, 5e-4);
  bool dropped = false;
  for (const auto* e : ok.report.Of(ReportKind::Dropped))
    dropped |= e->what.find("background key sounds") != std::string::npos && e->count == 3;
  EXPECT_TRUE(dropped) << ok.report.Format("k.bms");
}

TEST(BmsImport, BrokenHeadersAreErrorsWithTheirLine) {
  struct Case {
    const char* text;
    int32_t line;
    const char* what;
  };
  const Case cases[] = {
      {"#WAV01 m.ogg\n#BPM fast\n#00101:01\n", 2, "start tempo"},
      {"#BPM 120\n#WAV01 m.ogg\n#00101:01\n#00202:0\n", 4, "bar length"},
      {"#BPM 120\n#RANDOM x\n", 2, "#RANDOM needs a positive number"},
      {"#BPM 120\n#00211:01\n", 0, "no background track"},
  };
  for (const auto& c : cases) {
    const ImportResult r = ImportBms(c.text);
    EXPECT_FALSE(r.ok()) << c.what;
    const auto errors = r.report.Of(ReportKind::Error);
    ASSERT_EQ(errors.size(), 1u) << c.what << "\n" << r.report.Format("x");
    EXPECT_NE(errors[0]->what.find(c.what), std::string::npos) << errors[0]->what;
    EXPECT_EQ(errors[0]->lines.front(), c.line) << c.what;
  }
}

}  // namespace
}  // namespace lx::chart_import
