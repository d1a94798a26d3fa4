// The hand-written charts under tests/data/charts, which the play tests also use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "chart/chart_system.h"
#include "chart_test_util.h"

namespace lx::test {
namespace {

const std::filesystem::path kCharts = std::filesystem::path(LX_TEST_DATA) / "charts";

std::string Load(const std::filesystem::path& p) {
  // Binary mode keeps line ends and multi-byte text exactly as stored. A file that cannot be
  // opened yields an empty string rather than an error.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ChartFixtures, EveryGoodChartReadsWithEveryDraw) {
  int files = 0;
  // The iterator does not descend into subfolders, so the charts under "bad" stay out of this
  // loop.
  for (const auto& entry : std::filesystem::directory_iterator(kCharts)) {
    if (entry.path().extension() != ".txt") continue;
    ++files;
    const std::string text = Load(entry.path());
    // Different seeds can select different RANDOM branches, and whichever is drawn must still
    // leave a chart with notes.
    for (uint64_t seed = 0; seed < 16; ++seed) {
      const auto c = ReadChart(text, seed);
      ASSERT_TRUE(c.ok()) << entry.path() << ": " << c.error->Message();
      EXPECT_GT(c.bpm_on_start, 0.0f);
      EXPECT_FALSE(NoteList(c).empty()) << entry.path();
    }
  }
  // Without this, a folder with no charts would pass, as the loop would check nothing.
  EXPECT_GE(files, 5);
}

TEST(ChartFixtures, BadChartsFailWithTheirLine) {
  // Messages are compared whole, line number included, so moving a line in one of these charts
  // means changing its entry here.
  const std::pair<const char*, const char*> cases[] = {
      {"bad_bar_length.txt", "line 2: length of bar 000 needs a number, got \"three quarters\""},
      {"no_bpm.txt", "the chart has no BPM header"},
      {"stop_not_a_number.txt", "line 2: STOP01 needs a whole number of bits, got \"x\""},
      {"undefined_stop_key.txt", "line 3: channel 09 uses STOP key \"01\", which is not defined"},
  };
  for (const auto& [file, message] : cases) {
    const auto c = ReadChart(Load(kCharts / "bad" / file));
    ASSERT_FALSE(c.ok()) << file;
    EXPECT_EQ(c.error->Message(), message);
  }
}

TEST(ChartFixtures, TempoChartCarriesItsEvents) {
  const std::string text = Load(kCharts / "tempo_stop_scroll.txt");
  const auto fr = ReadChart(text, 0, "FR");
  ASSERT_TRUE(fr.ok()) << fr.error->Message();
  EXPECT_EQ(fr.ExtraCommands, std::vector<std::string>{"NO_BARS"});
  // Index 0 is the lead bar, so chart bar 002 sits at index 3, and 0.75 * 192 is 144.
  EXPECT_EQ(fr.BarInfos[3].bits, 144);  // chart bar 002 is 3/4 long
  EXPECT_EQ(fr.TextEventKeys.at(1).txt, "Plus vite !");
  EXPECT_EQ(fr.TextEventKeys.at(2).txt, "1 + 1 = 2");
  EXPECT_EQ(fr.TextEventKeys.at(3).txt, "Hold\nsteady");
  EXPECT_EQ(fr.TextEventKeys.at(3).bits, 96);
  // Texts are localised during the read, so another language needs a new read of the same chart.
  EXPECT_EQ(ReadChart(text, 0, "JP").TextEventKeys.at(1).txt, "\xE3\x81\xAF\xE3\x82\x84\xE3\x81\x8F\xEF\xBC\x81");
  EXPECT_EQ(ReadChart(text, 0, "KR").TextEventKeys.at(1).txt, "Faster!");
  ASSERT_EQ(fr.StoppingEvents.EventInfo.size(), 2u);
  EXPECT_EQ(fr.StoppingEvents.EventInfo[0].stopping.bit, 96);
  // One of the three random phrases, on the lane the draw names.
  for (uint64_t seed = 0; seed < 12; ++seed) {
    const auto c = ReadChart(text, seed);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.randrange, 3);
    int phrase_notes = 0;
    for (const auto& [bit, value, channel] : NoteList(c)) {
      if (channel == 11 || channel == 13 || channel == 15) {
        // The lead bar plus bars 000 to 004, with bar 002 at 144, add up to 1104. A changed bar
        // length in the chart shifts this sum.
        const int bar_start = 192 + 192 + 192 + 144 + 192 + 192;  // chart bar 005
        if (bit >= bar_start && bit < bar_start + 192) {
          // Draws 0, 1 and 2 map to channels 11, 13 and 15, so a note from a branch that was not
          // drawn fails here.
          EXPECT_EQ(channel, 11 + 2 * c.randint);
          ++phrase_notes;
        }
      }
    }
    // Catches a phrase that is missing or cut short, which the loop alone would let through.
    EXPECT_EQ(phrase_notes, 8);
  }
}

TEST(ChartFixtures, GravityChartShowsTheGravityLanes) {
  const auto c = ReadChart(Load(kCharts / "gravity.txt"));
  ASSERT_TRUE(c.ok()) << c.error->Message();
  EXPECT_TRUE(c.show_gravity_lane);
  ASSERT_EQ(c.PartialAutoEvents.EventInfo.size(), 1u);
  EXPECT_EQ(c.PartialAutoEvents.EventInfo[0].duration_bits, 192);
  // The first index is the side and the second the lane. A sub-channel digit n goes to lane n - 1,
  // and a channel without one goes to 5.
  EXPECT_EQ(c.LaneAlphaEvents[1][5].EventInfo.size(), 2u);
  EXPECT_EQ(c.LaneAlphaEvents[0][2].EventInfo.size(), 2u);
  bool gravity_note = false;
  // The third field of a row is the channel, so dividing by 10 matches channels 20 to 29.
  for (const auto& row : NoteList(c)) gravity_note = gravity_note || std::get<2>(row) / 10 == 2;
  EXPECT_TRUE(gravity_note);
}

}  // namespace
}  // namespace lx::test
