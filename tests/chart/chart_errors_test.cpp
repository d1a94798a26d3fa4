/*
 * Checks that malformed charts are refused with an error naming the line, the offending text and
 * the reason, and that nothing half read remains. A large table fixes the exact messages, and
 * further tests cover the limits on music length and chart size. The rest deal with how errors are
 * reported: lines in branches, kinds of line break, quoting of odd bytes, and reusing a chart
 * after a failure. Because whole messages are compared, rewording one in the reader means changing
 * it here as well.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "chart/chart_system.h"
#include "chart_test_util.h"

namespace lx::test {
namespace {

struct ErrorCase {
  const char* chart;  // "#BPM 120" is put in front (line 1) unless the case starts with '!'
  // Counted from 1 in the finished text, so a case's own first line is normally 2. It is 0 for
  // faults of the chart as a whole, such as a missing BPM header, and those messages carry no line
  // prefix.
  int line;
  const char* message;  // the whole message, line number included
};

// Each row is read as a separate chart. The stop rows follow from 192 bits per bar and 2 s per bar
// at tempo 120, which is 96 bits a second or 345600 an hour: one stop of 200000 bits fits, but two
// make 400000 and the second is refused.
TEST(ChartErrors, EveryMalformedInputNamesItsLineTextAndReason) {
  const ErrorCase cases[] = {
      // data lines
      {"#0011:01", 2, "line 2: data line \"0011\" needs a three-digit bar and a two-character channel"},
      {"#12 01", 2, "line 2: data line \"12\" needs a three-digit bar and a two-character channel"},
      {"#00011", 2, "line 2: data line \"00011\" has no value"},
      {"#-0111:01", 2, "line 2: bar number in \"-0111\" must be three digits, 000 to 999"},
      // headers
      {"#PLAYER two", 2, "line 2: PLAYER needs a whole number, got \"two\""},
      {"#PLAYER", 2, "line 2: PLAYER needs a whole number, got \"\""},
      {"#TOTBAR 1.5", 2, "line 2: TOTBAR needs a whole number, got \"1.5\""},
      {"#TOTBAR 99999999999", 2, "line 2: TOTBAR needs a whole number, got \"99999999999\""},
      {"!#BPM fast\n#00011:01", 1, "line 1: BPM needs a tempo, got \"fast\""},
      {"!#BPM\n#00011:01", 1, "line 1: BPM needs a tempo, got \"\""},
      {"!#BPM 0\n#00011:01", 1, "line 1: BPM needs a tempo other than 0, got \"0\""},
      {"!#BPM inf\n#00011:01", 1, "line 1: BPM needs a tempo, got \"inf\""},
      {"!#BPM nan\n#00011:01", 1, "line 1: BPM needs a tempo, got \"nan\""},
      {"!#BPM 1e40\n#00011:01", 1, "line 1: BPM needs a tempo, got \"1e40\""},
      {"!#00011:01", 0, "the chart has no BPM header"},
      // music that would never end: the play's float clock stops advancing long before
      {"!#BPM 0.000000000000000000000000000000000001\n#00111:01\n#99911:01", 1,
       "line 1: tempo 1e-36 makes the chart's music last more than 3600 s"},
      {"!#BPM -1e-38\n#00111:01", 1, "line 1: tempo -1e-38 makes the chart's music last more than 3600 s"},
      {"!#BPM 0.5\n#99911:01", 1, "line 1: tempo 0.5 makes the chart's music last more than 3600 s"},
      {"#BPM01 1e-38\n#00108:01\n#00111:01", 3, "line 3: tempo 1e-38 makes the chart's music last more than 3600 s"},
      {"#00103:01\n#99911:01", 2, "line 2: tempo 1 makes the chart's music last more than 3600 s"},
      {"#STOP01 2097152\n#00109:01", 3,
       "line 3: a stop of 2097152 bits at tempo 120 makes the chart's music last more than 3600 s"},
      // each stop under the bound, the two together over it
      {"#STOP01 200000\n#00109:01\n#00209:01", 4,
       "line 4: a stop of 200000 bits at tempo 120 makes the chart's music last more than 3600 s"},
      {"#TITLE nothing else", 0, "the chart has no bars"},
      // preprocessors
      {"#RANDOM", 2, "line 2: RANDOM needs a whole number, got \"\""},
      {"#RANDOM x", 2, "line 2: RANDOM needs a whole number, got \"x\""},
      {"#RANDOM -2", 2, "line 2: RANDOM needs a range of 0 or more, got \"-2\""},
      {"#RANDOM 2\n#IFF one", 3, "line 3: IFF needs a whole number, got \"one\""},
      {"#RANDOM 2\n#IFF 1\n#ELIF", 4, "line 4: ELIF needs a whole number, got \"\""},
      // key definitions
      {"#BPM01", 2, "line 2: BPM01 has no value"},
      {"#TXT01", 2, "line 2: TXT01 has no value"},
      {"#BPM01 quick", 2, "line 2: BPM01 needs a tempo, got \"quick\""},
      {"#BPM01 0", 2, "line 2: BPM01 needs a tempo other than 0, got \"0\""},
      {"#STOP01 x", 2, "line 2: STOP01 needs a whole number of bits, got \"x\""},
      {"#STOP01 4.5", 2, "line 2: STOP01 needs a whole number of bits, got \"4.5\""},
      {"#STOP01 -4", 2, "line 2: STOP01 needs a stop length from 0 to 2097152 bits, got \"-4\""},
      {"#ANG01 left", 2, "line 2: ANG01 needs an angle in degrees, got \"left\""},
      {"#ANG01 30 1.5", 2, "line 2: ANG01 needs a whole number of bits, got \"1.5\""},
      {"#ANG01 30 96 soft", 2, "line 2: ANG01 needs a curve number, got \"soft\""},
      {"#ANG01 30 96 1 2", 2, "line 2: ANG01 takes at most 3 fields (change, bits, curve), got \"30 96 1 2\""},
      {"#ALP01 0.5", 2, "line 2: ALP01 needs a whole alpha change, got \"0.5\""},
      {"#ALP01 10 20 1 1", 2, "line 2: ALP01 takes at most 3 fields (change, bits, curve), got \"10 20 1 1\""},
      {"#BGE01 big", 2, "line 2: BGE01 needs a whole effect index, got \"big\""},
      {"#BGE01 3 x", 2, "line 2: BGE01 needs a whole number of bits, got \"x\""},
      {"#BGE01 3 96 1", 2, "line 2: BGE01 takes at most 2 fields (index, bits), got \"3 96 1\""},
      {"#ANB01 x", 2, "line 2: ANB01 needs a whole number of bits, got \"x\""},
      {"#ALB01", 2, "line 2: ALB01 has no value"},
      {"#ALB01 x", 2, "line 2: ALB01 needs a whole number of bits, got \"x\""},
      {"#TXB01 1.0", 2, "line 2: TXB01 needs a whole number of bits, got \"1.0\""},
      {"#BGB01 -", 2, "line 2: BGB01 needs a whole number of bits, got \"-\""},
      // bar lengths
      {"#00002:long", 2, "line 2: length of bar 000 needs a number, got \"long\""},
      {"#00002:", 2, "line 2: length of bar 000 needs a number, got \"\""},
      {"#00102:-1", 2, "line 2: length of bar 001 must not be negative, got \"-1\""},
      {"#00002:65", 2, "line 2: length of bar 000 is over 64 bars of default length, got \"65\""},
      // tokens
      {"#00003:7G", 2, "line 2: channel 03 needs two hexadecimal digits per tempo, got \"7G\""},
      {"#00003: 0", 2, "line 2: channel 03 needs a tempo other than 0, got \" 0\""},
      {"#00004:01", 2, "line 2: channel 04 uses BGE key \"01\", which is not defined"},
      {"#00007:01", 2, "line 2: channel 07 uses TXT key \"01\", which is not defined"},
      {"#TXTAB x\n#00007:AB", 3, "line 3: channel 07 uses TXT key \"AB\", which is not defined"},
      {"#00008:0A", 2, "line 2: channel 08 uses BPM key \"0A\", which is not defined"},
      {"#00009:01", 2, "line 2: channel 09 uses STOP key \"01\", which is not defined"},
      {"#000SC:01", 2, "line 2: channel SC uses SCROLL key \"01\", which is not defined"},
      {"#SCROLL01 fast\n#000SC:01", 3, "line 3: channel SC uses SCROLL key \"01\", which is not defined"},
      {"#00018:01", 2, "line 2: channel 18 uses ALP key \"01\", which is not defined"},
      {"#000293:01", 2, "line 2: channel 29 uses ANG key \"01\", which is not defined"},
      {"#00005:1125", 2, "line 2: guide-hand token \"25\" names hand 2; only hands 0 and 1 exist"},
      {"#ALP01 9\n#00038:01", 3, "line 3: channel 38 cannot hold lane alpha keys such as \"01\"; only 18 and 28 can"},
      {"#ANG01 9\n#00099:01", 3, "line 3: channel 99 cannot hold lane angle keys such as \"01\"; only 19 and 29 can"},
      // the 17th note on one bit (16 from one line of channel 11 plus one more)
      {"#00011:01\n#00011:01\n#00011:01\n#00011:01\n#00011:01\n#00011:01\n#00011:01\n#00011:01\n"
       "#00012:01\n#00012:01\n#00012:01\n#00012:01\n#00012:01\n#00012:01\n#00012:01\n#00012:01\n#00013:02",
       18, "line 18: bit 192 would get a 17th note from \"02\"; a bit holds at most 16"},
      // limits
      {"#TOTBAR 10000", 2, "line 2: TOTBAR \"10000\" is beyond bar 9999, the last bar a chart may have"},
      // a zero-length last bar has no bit for its notes
      {"#00102:0\n#00111:01", 3, "line 3: token \"01\" of bar 001 falls past the end of the chart (bit 384 of 384)"},
      // an earlier bar placed from a later, shorter bar's start runs past the end
      {"#00102:0.25\n#00111:01\n#00011:0001", 4,
       "line 4: token \"01\" of bar 000 falls past the end of the chart (bit 480 of 432)"},
  };
  for (const auto& k : cases) {
    // A row starting with '!' supplies its own first line, which is how BPM faults are tested. The
    // filler bar added below goes at the end so that line numbers do not move. Rows that already
    // mention bar 000 or 001 do not get it, nor does the TITLE row, whose point is that the chart
    // has no bars.
    std::string text = k.chart[0] == '!' ? std::string(k.chart + 1) : std::string("#BPM 120\n") + k.chart;
    // Every case must also fail in a chart that is otherwise complete.
    if (text.find("#000") == std::string::npos && text.find("#001") == std::string::npos &&
        text.find("TITLE") == std::string::npos)
      text += "\n#00011:01";
    const auto c = ReadChart(text);
    // Ends the whole test at the first row that reads without error, because the lines below
    // dereference the error. The chart text is printed since the table has no other name for a
    // row.
    ASSERT_FALSE(c.ok()) << k.chart;
    EXPECT_EQ(c.error->line, k.line) << k.chart;
    EXPECT_EQ(c.error->Message(), k.message) << k.chart;
    // Nothing half read is left behind.
    EXPECT_TRUE(c.BarInfos.empty()) << k.chart;
    EXPECT_TRUE(c.Notes.empty()) << k.chart;
    EXPECT_EQ(c.total_bits, 0) << k.chart;
    EXPECT_TRUE(c.TempoChangeEvents.EventInfo.empty()) << k.chart;
  }
}

// Up to the bound a long chart reads: an hour at 120 is 1800 bars of 192 bits, the
// leading empty bar included.
TEST(ChartErrors, MusicOfUpToAnHourReads) {
  // TOTBAR names the last bar, counted from 0, so 1798 gives 1799 bars plus the leading one: 1800
  // bars of 2 s, exactly 3600 s, which is still allowed. One more bar makes 3602 s and is refused.
  EXPECT_TRUE(ReadChart("#BPM 120\n#TOTBAR 1798\n#00111:01").ok());
  EXPECT_FALSE(ReadChart("#BPM 120\n#TOTBAR 1799\n#00111:01").ok());
  // A stop of 300000 bits lasts 3125 s at 96 bits a second, and the three bars add 6 s, so the
  // total stays under the hour.
  EXPECT_TRUE(ReadChart("#BPM 120\n#STOP01 300000\n#00109:01\n#00111:01").ok());
}

// Lengthening a bar to 64 adds 63 * 192 = 12096 bits. From 10001 * 192 = 1920192, fourteen such
// bars reach 2089536, and the fifteenth would reach 2101632, past the limit of 2097152.
TEST(ChartErrors, TheChartMayNotGrowPastTheBitLimit) {
  // 10,001 bars of 192 bits fit; lengthening fifteen of them to 64.0 does not.
  std::string text = "#BPM 12000\n#TOTBAR 9999\n";  // fast enough to stay under an hour of music
  for (int bar = 0; bar < 15; ++bar) {
    char line[32];
    // Pads the bar number to the three digits a data line needs, so bar 14 becomes "#01402:64".
    std::snprintf(line, sizeof line, "#%03d02:64\n", bar);
    text += line;
  }
  const auto c = ReadChart(text);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error->Message(), "line 17: the chart grows past 2097152 bits at \"01402\"");
  // Cuts off the last bar line only, leaving the fourteen that fit. The same text then reads,
  // which shows that the refusal came from the limit and not from the way the lines are written.
  text.resize(text.rfind("#014"));
  const auto d = ReadChart(text);
  ASSERT_TRUE(d.ok()) << d.error->Message();
  EXPECT_EQ(d.total_bits, 10001 * 192 + 14 * 63 * 192);
}

TEST(ChartErrors, OffendingTextIsKeptApartFromTheMessage) {
  const auto c = ReadChart("#BPM 120\n\n#STOP01 x\n#00011:01\n");
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error->line, 3);
  EXPECT_EQ(c.error->text, "x");
  EXPECT_EQ(c.error->reason, "STOP01 needs a whole number of bits, got \"x\"");
}

TEST(ChartErrors, MalformedLinesFailInEveryBranch) {
  // A broken line must not pass only because this read did not take its
  // branch: "check" has to give the same answer every time.
  const char* chart = "#BPM 120\n#RANDOM 2\n#IFF 1\n#STOP01 x\n#ELSE\n#00011:01\n#ENDIF\n";
  for (uint64_t seed = 0; seed < 8; ++seed) {
    const auto c = ReadChart(chart, seed);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error->line, 4);
  }
}

TEST(ChartErrors, LineNumbersCountEveryKindOfLineBreak) {
  // A CR LF pair is one break, and a lone CR or a lone LF is one too, so the STOP01 line is the
  // fifth. Counting CR and LF separately would give 7, and ignoring the lone CR would give 4.
  const auto c = ReadChart("#BPM 120\r\n\r\n#TITLE a\r#ARTIST b\n#STOP01 ?\n");
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error->line, 5);
  // The byte-order mark does not shift anything.
  const auto d = ReadChart("\xEF\xBB\xBF#BPM x\n");
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error->line, 1);
}

TEST(ChartErrors, ControlBytesAndLongTextsAreQuotedSafely) {
  // The offending value is one control byte followed by 200 letters, 201 bytes in all. In the
  // reason the byte must appear as the four visible characters \x01 and the value must be
  // shortened, while the stored text stays whole.
  const auto c = ReadChart(std::string("#BPM 120\n#STOP01 \x01") + std::string(200, 'y') + "\n#00011:01\n");
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error->reason.find('\x01'), std::string::npos);
  EXPECT_NE(c.error->reason.find("\\x01"), std::string::npos);
  EXPECT_LT(c.error->reason.size(), 120u);
  EXPECT_EQ(c.error->text.size(), 201u);  // the full text stays available
}

TEST(ChartErrors, ReadingAgainClearsAnEarlierError) {
  // Not const, unlike the other charts here, because the same object is loaded a second time.
  auto c = ReadChart("#BPM x\n");
  ASSERT_FALSE(c.ok());
  // A successful load must remove the old error as well as fill in the chart. The 384 bits are the
  // leading bar and bar 000, 192 each.
  ASSERT_TRUE(c.LoadChart("#BPM 120\n#00011:01\n"));
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(c.total_bits, 384);
}

}  // namespace
}  // namespace lx::test
