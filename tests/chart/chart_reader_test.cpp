#include <gtest/gtest.h>

#include <set>

#include "chart/chart_system.h"
#include "chart_test_util.h"

namespace lx::test {
namespace {


TEST(ChartReader, SingleTapNote) {
  const auto c = ReadChart("#BPM 120\n#00011:01\n");
  ASSERT_TRUE(c.ok()) << c.error->Message();
  EXPECT_EQ(c.total_bars, 2);
  EXPECT_EQ(c.total_bits, 384);
  EXPECT_FLOAT_EQ(c.bpm_on_start, 120.0f);
  ASSERT_EQ(c.Notes.size(), 384u);
  EXPECT_EQ(NoteList(c), (std::vector<NoteRow>{{192, 1, 11}}));
  EXPECT_EQ(c.Notes[191].note, nullptr);
  EXPECT_EQ(c.Notes[191].channel, nullptr);
  EXPECT_EQ(c.BarInfos[0].bits, Cons::BASICBIT);
}

struct BarLengthCase {
  const char* value;
  int bits;
  float delta;
};

TEST(ChartReader, BarLengthsRoundHalfToEvenAndKeepTheLostFraction) {
  const BarLengthCase cases[] = {
      {"0.75", 144, 0.0f},   {"1.5", 288, 0.0f},    {"1", 192, 0.0f},       {"2.0", 384, 0.0f},
      {"0.3", 58, -0.4f},    {" 0.5", 96, 0.0f},    {"+0.25", 48, 0.0f},    {"1e0", 192, 0.0f},
      // 0.0078125 * 192 = 1.5 and 0.0234375 * 192 = 4.5: ties go to the even neighbour.
      {"0.0078125", 2, -0.5f}, {"0.0234375", 4, 0.5f}, {"0.000001", 0, 0.0f}, {"0", 0, 0.0f},
  };
  for (const auto& k : cases) {
    const auto c = ReadChart(std::string("#BPM 120\n#00202:") + k.value + "\n");
    ASSERT_TRUE(c.ok()) << k.value << ": " << c.error->Message();
    ASSERT_EQ(c.total_bars, 4) << k.value;
    EXPECT_EQ(c.BarInfos[3].bits, k.bits) << k.value;
    EXPECT_NEAR(c.BarInfos[3].last_bit_delta, k.delta, 1e-5) << k.value;
    EXPECT_EQ(c.total_bits, 3 * 192 + k.bits) << k.value;
  }
}

struct PlacementCase {
  const char* chart;
  std::vector<NoteRow> notes;
};

TEST(ChartReader, TokenPlacement) {
  const PlacementCase cases[] = {
      {"#00002:0.75\n#00011:0101", {{192, 1, 11}, {264, 1, 11}}},
      // An odd last character is ignored.
      {"#00011:010", {{192, 1, 11}}},
      // 03 is not a note value: it and everything after it is dropped, the space included.
      {"#00011:0103 01", {{192, 1, 11}}},
      // Three tokens in a 192-bit bar: floor(i * 192 / 3).
      {"#00012:010101", {{192, 1, 12}, {256, 1, 12}, {320, 1, 12}}},
      // Seven tokens: positions are cut down, not rounded.
      {"#00013:01010101010101",
       {{192, 1, 13}, {219, 1, 13}, {246, 1, 13}, {274, 1, 13}, {301, 1, 13}, {329, 1, 13}, {356, 1, 13}}},
      // Two lines on one bar and channel add up; order within a bit is read order.
      {"#00011:01\n#00011:02\n#00014:0100", {{192, 1, 11}, {192, 2, 11}, {192, 1, 14}}},
      // A colon or a space separates the name; later colons belong to the value.
      {"#00011 01", {{192, 1, 11}}},
      // Sub-channel digit on a lane channel is ignored for notes.
      {"#000115:01", {{192, 1, 11}}},
  };
  for (const auto& k : cases) {
    const auto c = ReadChart(std::string("#BPM 150\n") + k.chart);
    ASSERT_TRUE(c.ok()) << k.chart << ": " << c.error->Message();
    EXPECT_EQ(NoteList(c), k.notes) << k.chart;
  }
}

TEST(ChartReader, RunningStartNeverMovesBackwards) {
  // Bar 001 is listed after bar 002: it is placed from the start of bar 002,
  // spaced by its own (half) length.
  const auto c = ReadChart("#BPM 120\n#00102:0.5\n#00211:01\n#00111:0101\n");
  ASSERT_TRUE(c.ok()) << c.error->Message();
  // Bars: lead 192, 000 192, 001 96, 002 192 -> bar 002 starts at 480.
  EXPECT_EQ(NoteList(c), (std::vector<NoteRow>{{480, 1, 11}, {480, 1, 11}, {528, 1, 11}}));
}

// Lines of rests are left out of the read where they change nothing; where they move the
// running start they must still move it. Each chart reads as the same chart with its rest
// lines (@) replaced by lines of an ignored channel, which are always read.
TEST(ChartReader, LinesOfRestsStillMoveTheRunningStart) {
  const char* const charts[] = {
      "@002\n#00111:01\n",                                  // a rest bar listed first
      "#00211:01\n@001\n#00111:01\n",                      // behind the running start
      "#00111:01\n@002\n@001\n#00111:0101\n",
      "#RANDOM 2\n#IFF 1\n@002\n#ENDIF\n#00111:01\n",      // only the branch moves it
      "#RANDOM 2\n#IFF 1\n#00211:01\n#ELSE\n@002\n#ENDIF\n@001\n#00111:01\n",
      "#00111:01\n#RANDOM 2\n#IFF 1\n#00111:00\n@002\n#ENDIF\n#00111:0001\n",
      "#00211:01\n#BPM01 90\n@001\n#00103:01\n#00111:01\n",  // a key line between
  };
  for (const char* chart : charts) {
    std::string rests = "#BPM 120\n#00102:0.5\n", ignored = rests;
    for (const char* c = chart; *c; ++c) {
      if (*c != '@') {
        rests += *c;
        ignored += *c;
        continue;
      }
      const std::string bar(c + 1, 3);
      rests += "#" + bar + "12:00000000";
      ignored += "#" + bar + "16:01";
      c += 3;
    }
    for (uint64_t seed = 0; seed < 8; ++seed) {
      SCOPED_TRACE(rests + " seed " + std::to_string(seed));
      const auto a = ReadChart(rests, seed);
      const auto b = ReadChart(ignored, seed);
      ASSERT_TRUE(a.ok() && b.ok());
      EXPECT_EQ(a.randint, b.randint);
      EXPECT_EQ(NoteList(a), NoteList(b));
      EXPECT_EQ(Triggers(a.TempoChangeEvents), Triggers(b.TempoChangeEvents));
    }
  }
}

struct NoteValueCase {
  const char* token;
  int value;  // 0: the token ends the line
};

TEST(ChartReader, NoteTokenValues) {
  const NoteValueCase cases[] = {
      {"01", 1},    {"02", 2},    {"04", 101},  {"05", 102},  {"06", 103},  {"07", 111},  {"09", 113},
      {"10", 121},  {"37", 211},  {"38", 212},  {"39", 213},  {"A0", 1000}, {"A1", 1001}, {"AZ", 1035},
      {"LZ", 2135}, {"M0", 2200}, {"MA", 2210}, {"X0", 3300}, {"Z1", 3501}, {"ZA", 3510}, {"ZZ", 3535},
      {"M1", 2201}, {" 1", 1},    {"+2", 2},    {"03", 0},    {"40", 0},    {"99", 0},    {"-1", 0},
      {"a1", 0},    {"A!", 0},    {"!!", 0},    {"Aa", 0},    {"0 ", 0},
  };
  for (const auto& k : cases) {
    // A tap follows every token so that a dropped line shows.
    const auto c = ReadChart(std::string("#BPM 120\n#00012:") + k.token + "01\n");
    ASSERT_TRUE(c.ok()) << k.token << ": " << c.error->Message();
    if (k.value == 0) {
      EXPECT_TRUE(NoteList(c).empty()) << k.token;
    } else {
      EXPECT_EQ(NoteList(c), (std::vector<NoteRow>{{192, k.value, 12}, {288, 1, 12}})) << k.token;
    }
  }
}

TEST(ChartReader, ImpactMarksAddLaneImpactEffects) {
  const auto c = ReadChart("#BPM 120\n#00013:02M0A0\n#00024:X0\n#00010:02\n");
  ASSERT_TRUE(c.ok()) << c.error->Message();
  const auto& bg = c.BackgroundEffectEvents.EventInfo;
  ASSERT_EQ(bg.size(), 4u);  // 02 and M0 on 13, X0 on 24, 02 on 10; A0 is no impact
  EXPECT_EQ(bg[0].trigger_bit, 192);
  EXPECT_EQ(bg[0].backgroundEffect.index, 13);
  EXPECT_EQ(bg[1].trigger_bit, 256);
  EXPECT_EQ(bg[1].backgroundEffect.index, 13);
  EXPECT_EQ(bg[2].backgroundEffect.index, 14);
  EXPECT_EQ(bg[3].backgroundEffect.index, 10);
  for (const auto& e : bg) {
    EXPECT_EQ(e.backgroundEffect.bits, 0);
    EXPECT_EQ(e.duration_bits, 0);
  }
  // A read for a check without a play leaves them out, and only them.
  ChartReadContext ctx;
  ctx.seed = 1;
  ctx.impact_effects = false;
  const Lx_ChartSystem bare("#BPM 120\n#BGE01 5\n#00013:02M0A0\n#00004:01\n#00024:X0\n#00010:02\n", ctx);
  ASSERT_TRUE(bare.ok()) << bare.error->Message();
  EXPECT_EQ(NoteList(bare), NoteList(c));
  ASSERT_EQ(bare.BackgroundEffectEvents.EventInfo.size(), 1u);
  EXPECT_EQ(bare.BackgroundEffectEvents.EventInfo[0].backgroundEffect.index, 5);
}

TEST(ChartReader, DoubleZeroNeverCreatesAnything) {
  const auto c = ReadChart(
      "#BPM 120\n#BPM00 200\n#STOP00 48\n#SCROLL00 2\n#BGE00 5\n#TXT00 hi\n#ALP00 10\n#ANG00 10\n"
      "#00101:00\n#00103:00\n#00104:00\n#00105:00\n#00107:00\n#00108:00\n#00109:00\n#001SC:00\n"
      "#00111:00\n#00118:00\n#00119:00\n#00138:00\n");
  ASSERT_TRUE(c.ok()) << c.error->Message();
  EXPECT_TRUE(NoteList(c).empty());
  EXPECT_TRUE(c.TempoChangeEvents.EventInfo.empty());
  EXPECT_TRUE(c.StoppingEvents.EventInfo.empty());
  EXPECT_TRUE(c.ScrollSpeedEvents.EventInfo.empty());
  EXPECT_TRUE(c.BackgroundEffectEvents.EventInfo.empty());
  EXPECT_TRUE(c.TextEvents.EventInfo.empty());
  EXPECT_TRUE(c.PartialAutoEvents.EventInfo.empty());
  EXPECT_TRUE(c.GuideHandPosEvents[0].EventInfo.empty());
  EXPECT_TRUE(c.LaneAlphaEvents[0][5].EventInfo.empty());
  EXPECT_TRUE(c.LaneAngleEvents[0][5].EventInfo.empty());
}

TEST(ChartReader, LineGrammar) {
  const auto c = ReadChart(
      "\xEF\xBB\xBF#BPM 140\r\n"
      "   #PLAYER 2   \r"
      "comment line #00011:01\n"
      "\n"
      "#TITLE Some: title with spaces\n"
      "#EXTRA 4KEY_MODE\n"
      "#EXTRA NO_BARS\n"
      "#EXTRA\n"
      "\t#00012:01\t\n"
      "#BPM 150\n");
  ASSERT_TRUE(c.ok()) << c.error->Message();
  EXPECT_FLOAT_EQ(c.bpm_on_start, 150.0f);  // a header given twice takes its last value
  EXPECT_TRUE(c.show_gravity_lane);
  EXPECT_EQ(c.ExtraCommands, (std::vector<std::string>{"4KEY_MODE", "NO_BARS"}));
  EXPECT_EQ(NoteList(c), (std::vector<NoteRow>{{192, 1, 12}}));
}

TEST(ChartReader, PlayerAndTotbarHeaders) {
  EXPECT_FALSE(ReadChart("#BPM 120\n#PLAYER 1\n#00111:01").show_gravity_lane);
  EXPECT_TRUE(ReadChart("#BPM 120\n#PLAYER 3\n#00111:01").show_gravity_lane);
  const auto c = ReadChart("#BPM 120\n#TOTBAR 9\n#00111:01\n");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.total_bars, 11);
  EXPECT_EQ(c.total_bits, 11 * 192);
  // TOTBAR never shortens the list.
  const auto d = ReadChart("#BPM 120\n#00511:01\n#TOTBAR 1\n");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.total_bars, 7);
  // A chart of bars only in headers still reads.
  const auto e = ReadChart("#BPM 120\n#TOTBAR 0\n");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.total_bars, 2);
}

// ---- conditional blocks ----

TEST(ChartReader, RandomBlockTakesExactlyOneBranchAndBothOccur) {
  const char* chart = "#BPM 120\n#RANDOM 2\n#IFF 1\n#00011:01\n#ELSE\n#00012:01\n#ENDIF\n";
  std::set<int> channels;
  for (uint64_t seed = 0; seed < 64; ++seed) {
    const auto c = ReadChart(chart, seed);
    ASSERT_TRUE(c.ok());
    const auto notes = NoteList(c);
    ASSERT_EQ(notes.size(), 1u);
    const int ch = std::get<2>(notes[0]);
    EXPECT_EQ(ch, c.randint == 0 ? 11 : 12);
    EXPECT_EQ(c.randrange, 2);
    channels.insert(ch);
  }
  EXPECT_EQ(channels, (std::set<int>{11, 12}));
}

TEST(ChartReader, CumulativeThresholdsSelectOneBranchPerDraw) {
  const char* chart =
      "#BPM 120\n#RANDOM 3\n#IFF 1\n#00011:01\n#ELIF 2\n#00012:01\n#ELSE\n#00013:01\n#ENDIF\n"
      // A second block shares the draw.
      "#IFF 1\n#00021:01\n#ELIF 2\n#00022:01\n#ELSE\n#00023:01\n#ENDIF\n";
  std::set<int> draws;
  for (uint64_t seed = 0; seed < 64; ++seed) {
    const auto c = ReadChart(chart, seed);
    ASSERT_TRUE(c.ok());
    ASSERT_GE(c.randint, 0);
    ASSERT_LT(c.randint, 3);
    draws.insert(c.randint);
    EXPECT_EQ(NoteList(c), (std::vector<NoteRow>{{192, 1, 11 + c.randint}, {192, 1, 21 + c.randint}}));
  }
  EXPECT_EQ(draws.size(), 3u);
}

TEST(ChartReader, BlocksDoNotNest) {
  // The inner IFF is ignored and the first ENDIF closes the block, so the
  // last note is always read; the second ENDIF is harmless.
  const char* chart =
      "#BPM 120\n#RANDOM 2\n#IFF 1\n#00011:01\n#IFF 2\n#00012:01\n#ENDIF\n#00013:01\n#ENDIF\n#ELIF 2\n#00014:01\n";
  for (uint64_t seed = 0; seed < 16; ++seed) {
    const auto c = ReadChart(chart, seed);
    ASSERT_TRUE(c.ok());
    if (c.randint == 0) {
      EXPECT_EQ(NoteList(c), (std::vector<NoteRow>{{192, 1, 11}, {192, 1, 12}, {192, 1, 13}, {192, 1, 14}}));
    } else {
      // Outside a block ELIF is ignored; ELSE would be too.
      EXPECT_EQ(NoteList(c), (std::vector<NoteRow>{{192, 1, 13}, {192, 1, 14}}));
    }
  }
}

TEST(ChartReader, RandomInsideABlockIsIgnoredAndElseOutsideIsHarmless) {
  const char* chart = "#BPM 120\n#ELSE\n#RANDOM 1\n#IFF 1\n#RANDOM 1000000\n#00011:01\n#ENDIF\n#00012:01\n";
  const auto c = ReadChart(chart, 7);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.randrange, 1);
  EXPECT_EQ(c.randint, 0);
  EXPECT_EQ(NoteList(c), (std::vector<NoteRow>{{192, 1, 11}, {192, 1, 12}}));
}

TEST(ChartReader, UnselectedBranchesStillShapeTheBars) {
  // RANDOM 1 always draws 0, so IFF 0 is never taken.
  const auto c = ReadChart("#BPM 120\n#RANDOM 1\n#IFF 0\n#00202:0.5\n#PLAYER 2\n#00511:01\n#ENDIF\n#00011:01\n");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.BarInfos[3].bits, 96);
  EXPECT_EQ(c.total_bars, 7);  // bar 005 exists although its line is not read
  EXPECT_TRUE(c.show_gravity_lane);
  EXPECT_EQ(NoteList(c), (std::vector<NoteRow>{{192, 1, 11}}));
}

TEST(ChartReader, SameSeedSameChartAndUnseededReadsDiffer) {
  const char* chart = "#BPM 120\n#RANDOM 1000\n#IFF 500\n#00111:01\n#ENDIF\n";
  EXPECT_EQ(ReadChart(chart, 42).randint, ReadChart(chart, 42).randint);
  std::set<int> draws;
  for (int i = 0; i < 8; ++i) draws.insert(Lx_ChartSystem(chart).randint);
  EXPECT_GT(draws.size(), 1u);
  // The seed used is kept, so an unseeded read can be replayed.
  const Lx_ChartSystem first(chart);
  EXPECT_EQ(ReadChart(chart, first.seed).randint, first.randint);
}

TEST(ChartReader, RandomZeroAndOneDrawZero) {
  EXPECT_EQ(ReadChart("#BPM 120\n#RANDOM 0\n#00111:01\n", 3).randint, 0);
  EXPECT_EQ(ReadChart("#BPM 120\n#RANDOM 1\n#00111:01\n", 3).randint, 0);
}

// ---- key definitions ----

TEST(ChartReader, ScrollDefinitionForms) {
  const auto c = ReadChart(
      "#BPM 120\n#SCROLL01 x2\n#SCROLL02 2\n#SCROLL03 fast\n#SCROLL04 0.5x\n#SCROLL05 xx1.5\n#SCROLL06 -1\n"
      "#00111:01\n");
  ASSERT_TRUE(c.ok()) << c.error->Message();
  const auto& k = c.ScrollSpeedEventKeys;
  ASSERT_EQ(k.size(), 4u);
  EXPECT_TRUE(k.at("01").is_absolute);
  EXPECT_FLOAT_EQ(k.at("01").scroll_speed, 2.0f);
  EXPECT_FALSE(k.at("02").is_absolute);
  EXPECT_FLOAT_EQ(k.at("02").scroll_speed, 2.0f);
  EXPECT_FALSE(k.contains("03"));
  EXPECT_FALSE(k.contains("04"));  // does not start with x
  EXPECT_TRUE(k.at("05").is_absolute);
  EXPECT_FLOAT_EQ(k.at("05").scroll_speed, 1.5f);
  EXPECT_FLOAT_EQ(k.at("06").scroll_speed, -1.0f);
}

TEST(ChartReader, LaneAngleAlphaAndBackgroundDefinitions) {
  const auto c = ReadChart(
      "#BPM 120\n"
      "#ANG01 30\n#ANG02   -15.5   96   0.25\n#ANG03:  \n#ANG04 10 48\n"
      "#ALP01 128\n#ALP02 -64 24 2\n"
      "#BGE01 0\n#BGE02 5 96\n#BGE03 1\n#BGE04 7\n"
      "#00111:01\n");
  ASSERT_TRUE(c.ok()) << c.error->Message();
  const auto& ang = c.LaneAngleEventKeys;
  ASSERT_EQ(ang.size(), 3u);  // an empty value stores nothing
  EXPECT_FLOAT_EQ(ang.at("01").delta, 30.0f);
  EXPECT_EQ(ang.at("01").bits, -1);
  EXPECT_FLOAT_EQ(ang.at("01").curve, 1.0f);
  EXPECT_FLOAT_EQ(ang.at("02").delta, -15.5f);
  EXPECT_EQ(ang.at("02").bits, 96);
  EXPECT_FLOAT_EQ(ang.at("02").curve, 0.25f);
  EXPECT_EQ(ang.at("04").bits, 48);
  EXPECT_EQ(c.LaneAlphaEventKeys.at("01").delta, 128);
  EXPECT_EQ(c.LaneAlphaEventKeys.at("01").bits, -1);
  EXPECT_EQ(c.LaneAlphaEventKeys.at("02").delta, -64);
  EXPECT_EQ(c.LaneAlphaEventKeys.at("02").bits, 24);
  EXPECT_FLOAT_EQ(c.LaneAlphaEventKeys.at("02").curve, 2.0f);
  const auto& bge = c.BackgroundEffectEventKeys;
  EXPECT_EQ(bge.at("01").index, 1);  // below 2 is stored as 1
  EXPECT_EQ(bge.at("01").bits, 0);
  EXPECT_EQ(bge.at("02").index, 5);
  EXPECT_EQ(bge.at("02").bits, 96);
  EXPECT_EQ(bge.at("03").index, 1);
  EXPECT_EQ(bge.at("04").index, 7);
}

TEST(ChartReader, BitsVariantsReplaceOnlyTheLengthOfLaterEvents) {
  const auto c = ReadChart(
      "#BPM 120\n#ANG01 30\n#ALP01 100 10 0.5\n#BGE01 4 12\n#TXT05 Hello\\nWorld\n"
      "#00119:01\n#00118:01\n#00104:01\n#00107:05\n"
      "#ANB01 96\n#ALB01 48\n#BGB01 24\n#TXB05 72\n"
      "#ANB02 5\n#ALB02 5\n#BGB02 5\n#TXB06 5\n"  // undefined keys: nothing happens
      "#00219:01\n#00218:01\n#00204:01\n#00207:05\n");
  ASSERT_TRUE(c.ok()) << c.error->Message();
  const auto& ang = c.LaneAngleEvents[0][5].EventInfo;
  ASSERT_EQ(ang.size(), 2u);
  EXPECT_EQ(ang[0].duration_bits, -1);
  EXPECT_EQ(ang[1].duration_bits, 96);
  EXPECT_EQ(ang[1].laneAngle.bits, 96);
  EXPECT_FLOAT_EQ(ang[1].laneAngle.delta, 30.0f);
  EXPECT_FLOAT_EQ(ang[1].laneAngle.curve, 1.0f);
  const auto& alp = c.LaneAlphaEvents[0][5].EventInfo;
  ASSERT_EQ(alp.size(), 2u);
  EXPECT_EQ(alp[0].duration_bits, 10);
  EXPECT_EQ(alp[1].duration_bits, 48);
  EXPECT_EQ(alp[1].laneAlpha.delta, 100);
  EXPECT_FLOAT_EQ(alp[1].laneAlpha.curve, 0.5f);
  const auto& bg = c.BackgroundEffectEvents.EventInfo;
  ASSERT_EQ(bg.size(), 2u);
  EXPECT_EQ(bg[0].duration_bits, 12);
  EXPECT_EQ(bg[1].duration_bits, 24);
  EXPECT_EQ(bg[1].backgroundEffect.index, 4);
  const auto& txt = c.TextEvents.EventInfo;
  ASSERT_EQ(txt.size(), 2u);
  EXPECT_EQ(txt[0].key, 5);
  EXPECT_EQ(txt[0].duration_bits, -1);
  EXPECT_EQ(txt[1].duration_bits, 72);
  EXPECT_EQ(txt[1].textDisplay.txt, "Hello\nWorld");
  EXPECT_EQ(c.TextEventKeys.size(), 1u);
}

TEST(ChartReader, TextKeysMustBeIntegersAndLaterDefinitionsReplace) {
  const auto c = ReadChart(
      "#BPM 120\n#TXTAB ignored\n#TXT07 first\n#TXT07:second: with colon\n#TXT08:\n#BPM01 100\n#BPM01 200\n"
      "#00108:01\n");
  ASSERT_TRUE(c.ok()) << c.error->Message();
  EXPECT_EQ(c.TextEventKeys.size(), 2u);
  EXPECT_EQ(c.TextEventKeys.at(7).txt, "second: with colon");
  EXPECT_EQ(c.TextEventKeys.at(7).bits, -1);
  EXPECT_EQ(c.TextEventKeys.at(8).txt, "");
  ASSERT_EQ(c.TempoChangeEvents.EventInfo.size(), 1u);
  EXPECT_FLOAT_EQ(c.TempoChangeEvents.EventInfo[0].tempoSpeed.bpm, 200.0f);
}

TEST(ChartReader, KeyDefinitionNamesAndUnknownCommands) {
  // "ANGLE" is command ANG with key "LE"; "XBPM01" names no command; "BPM"
  // alone is the header.
  const auto c = ReadChart("#BPM 120\n#ANGLE 15\n#XBPM01 300\n#XBPM01\n#00119:LE\n");
  ASSERT_TRUE(c.ok()) << c.error->Message();
  EXPECT_TRUE(c.LaneAngleEventKeys.contains("LE"));
  EXPECT_TRUE(c.TempoChangeEventKeys.empty());
  EXPECT_EQ(c.LaneAngleEvents[0][5].EventInfo.size(), 1u);
}

TEST(ChartReader, DefinitionsInUnselectedBranchesAreNotApplied) {
  const auto c = ReadChart("#BPM 120\n#RANDOM 1\n#IFF 0\n#BPM01 300\n#ENDIF\n#BPM02 90\n#00108:02\n");
  ASSERT_TRUE(c.ok()) << c.error->Message();
  EXPECT_FALSE(c.TempoChangeEventKeys.contains("01"));
  EXPECT_TRUE(c.TempoChangeEventKeys.contains("02"));
}

// ---- channels ----

TEST(ChartReader, EventChannels) {
  const auto c = ReadChart(
      "#BPM 120\n#BPM0A 180.5\n#STOP01 96\n#SCROLL01 x2\n#BGE01 3 10\n#TXT01 hi\n"
      "#00003:78FF\n#00008:0A\n#00009:0001\n#000SC:01\n#00004:01\n#00007:01\n");
  ASSERT_TRUE(c.ok()) << c.error->Message();
  const auto& tempo = c.TempoChangeEvents.EventInfo;
  ASSERT_EQ(tempo.size(), 3u);
  EXPECT_EQ(tempo[0].trigger_bit, 192);
  EXPECT_FLOAT_EQ(tempo[0].tempoSpeed.bpm, 120.0f);  // hex 78
  EXPECT_EQ(tempo[1].trigger_bit, 288);
  EXPECT_FLOAT_EQ(tempo[1].tempoSpeed.bpm, 255.0f);
  EXPECT_FLOAT_EQ(tempo[2].tempoSpeed.bpm, 180.5f);
  EXPECT_EQ(tempo[2].duration_bits, 0);
  ASSERT_EQ(c.StoppingEvents.EventInfo.size(), 1u);
  EXPECT_EQ(c.StoppingEvents.EventInfo[0].trigger_bit, 288);
  EXPECT_EQ(c.StoppingEvents.EventInfo[0].stopping.bit, 96);
  EXPECT_EQ(c.StoppingEvents.EventInfo[0].duration_bits, 0);
  ASSERT_EQ(c.ScrollSpeedEvents.EventInfo.size(), 1u);
  EXPECT_TRUE(c.ScrollSpeedEvents.EventInfo[0].scrollSpeed.is_absolute);
  EXPECT_EQ(c.ScrollSpeedEvents.EventInfo[0].duration_bits, 0);
  ASSERT_EQ(c.BackgroundEffectEvents.EventInfo.size(), 1u);
  EXPECT_EQ(c.BackgroundEffectEvents.EventInfo[0].backgroundEffect.index, 3);
  EXPECT_EQ(c.BackgroundEffectEvents.EventInfo[0].duration_bits, 10);
  ASSERT_EQ(c.TextEvents.EventInfo.size(), 1u);
  EXPECT_EQ(c.TextEvents.EventInfo[0].key, 1);
  EXPECT_EQ(c.TextEvents.EventInfo[0].textDisplay.txt, "hi");
}

TEST(ChartReader, IgnoredChannels) {
  // Sub-channels above 5 on x8/x9 skip their tokens before any key look-up.
  const auto c = ReadChart(
      "#BPM 120\n#00100:01\n#00106:01\n#00116:01\n#00127:01\n#001XY:01\n#001sc:01\n#00102:1\n"
      "#001186:01\n#001299:01\n");
  ASSERT_TRUE(c.ok()) << c.error->Message();
  EXPECT_TRUE(NoteList(c).empty());
  for (const auto& side : c.LaneAlphaEvents)
    for (const auto& p : side) EXPECT_TRUE(p.EventInfo.empty());
  for (const auto& side : c.LaneAngleEvents)
    for (const auto& p : side) EXPECT_TRUE(p.EventInfo.empty());
}

TEST(ChartReader, PartialAutoPlay) {
  const auto c = ReadChart(
      "#BPM 120\n#00001:01000002\n"   // start at 192, end at 336
      "#00101:0302\n"                 // start at 384, end at 480
      "#00201:04\n"                   // ends the last one again at 576
      "#00301:xx01\n"                 // non-integer skipped; start at 864, never ended
      "#00401:0101\n");               // two starts; the second ended by nothing
  ASSERT_TRUE(c.ok()) << c.error->Message();
  const auto& pa = c.PartialAutoEvents.EventInfo;
  ASSERT_EQ(pa.size(), 5u);
  EXPECT_EQ(pa[0].trigger_bit, 192);
  EXPECT_EQ(pa[0].duration_bits, 144);
  EXPECT_EQ(pa[1].trigger_bit, 384);
  EXPECT_EQ(pa[1].duration_bits, 192);  // re-ended at 576
  EXPECT_EQ(pa[2].trigger_bit, 864);
  EXPECT_EQ(pa[2].duration_bits, -1);
  EXPECT_EQ(pa[3].trigger_bit, 960);
  EXPECT_EQ(pa[4].trigger_bit, 1056);
  EXPECT_EQ(pa[4].duration_bits, -1);
}

TEST(ChartReader, PartialAutoEndedOnItsOwnBitHasNoDuration) {
  const auto c = ReadChart("#BPM 120\n#00101:01\n#00101:02\n");
  ASSERT_TRUE(c.ok());
  ASSERT_EQ(c.PartialAutoEvents.EventInfo.size(), 1u);
  EXPECT_EQ(c.PartialAutoEvents.EventInfo[0].duration_bits, -1);
}

TEST(ChartReader, GuideHands) {
  const auto c = ReadChart(
      "#BPM 120\n"
      "#00005:1113\n"   // right hand at 1 (bit 192), then 3 (bit 288)
      "#00105:0809\n"   // left hand size 0.7 (bit 384), then 1.0 (bit 480)
      "#00205:1017xx\n" // d = 0 ignored; right size 0.0 at 640; xx ignored
      "#00305:14\n#00305:16\n");  // right hand to 4 at 768, then 6 on the same bit
  ASSERT_TRUE(c.ok()) << c.error->Message();
  const auto& right = c.GuideHandPosEvents[1].EventInfo;
  ASSERT_EQ(right.size(), 4u);
  EXPECT_EQ(right[0].trigger_bit, 192);
  EXPECT_EQ(right[0].duration_bits, 96);
  EXPECT_EQ(right[0].guideHandPos.pos_start, 1);
  EXPECT_EQ(right[0].guideHandPos.pos_end, 3);
  EXPECT_EQ(right[1].trigger_bit, 288);
  EXPECT_EQ(right[1].guideHandPos.pos_start, 3);
  EXPECT_EQ(right[1].guideHandPos.pos_end, 4);
  EXPECT_EQ(right[1].duration_bits, 480);
  // Followed on the same bit: no duration, end position kept.
  EXPECT_EQ(right[2].trigger_bit, 768);
  EXPECT_EQ(right[2].duration_bits, -1);
  EXPECT_EQ(right[2].guideHandPos.pos_end, 4);
  EXPECT_EQ(right[3].guideHandPos.pos_start, 6);
  EXPECT_EQ(right[3].duration_bits, -1);
  EXPECT_TRUE(c.GuideHandPosEvents[0].EventInfo.empty());

  const auto& left_size = c.GuideHandSizeEvents[0].EventInfo;
  ASSERT_EQ(left_size.size(), 2u);
  EXPECT_FLOAT_EQ(left_size[0].guideHandSize.size_start, 0.7f);
  EXPECT_FLOAT_EQ(left_size[0].guideHandSize.size_end, 1.0f);
  EXPECT_EQ(left_size[0].duration_bits, 96);
  EXPECT_FLOAT_EQ(left_size[1].guideHandSize.size_start, 1.0f);
  EXPECT_EQ(left_size[1].duration_bits, -1);
  const auto& right_size = c.GuideHandSizeEvents[1].EventInfo;
  ASSERT_EQ(right_size.size(), 1u);
  EXPECT_EQ(right_size[0].trigger_bit, 640);
  EXPECT_FLOAT_EQ(right_size[0].guideHandSize.size_start, 0.0f);
}

TEST(ChartReader, LaneEffectAddressing) {
  const auto c = ReadChart(
      "#BPM 120\n#PLAYER 2\n#ALP01 50\n#ANG01 20\n"
      "#00118:01\n#001181:01\n#001285:01\n#00129:01\n#001293:01\n#00119X:01\n");
  ASSERT_TRUE(c.ok()) << c.error->Message();
  EXPECT_EQ(c.LaneAlphaEvents[0][5].EventInfo.size(), 1u);
  EXPECT_EQ(c.LaneAlphaEvents[0][0].EventInfo.size(), 1u);
  EXPECT_EQ(c.LaneAlphaEvents[1][4].EventInfo.size(), 1u);
  EXPECT_EQ(c.LaneAngleEvents[1][5].EventInfo.size(), 1u);
  EXPECT_EQ(c.LaneAngleEvents[1][2].EventInfo.size(), 1u);
  EXPECT_EQ(c.LaneAngleEvents[0][5].EventInfo.size(), 1u);  // a letter sub-channel counts as 0
  EXPECT_EQ(c.LaneAlphaEvents[0][5].EventInfo[0].duration_bits, -1);
}

// ---- localisation of texts ----

struct LocaleCase {
  const char* text;
  const char* language;
  const char* expected;
};

TEST(ChartReader, TextsAreLocalisedWhenDefined) {
  const LocaleCase cases[] = {
      {"<EN>Hello</EN><FR>Bonjour</FR>!", "FR", "Bonjour!"},
      {"<EN>Hello</EN><FR>Bonjour</FR>!", "DE", "Hello!"},
      {"<EN>Hello</EN><FR>Bonjour</FR>!", "EN", "Hello!"},
      {"a\\nb", "EN", "a\nb"},
      {"<INTL><EN>kept</EN>\\n", "FR", "<EN>kept</EN>\n"},
      {"<SCRIPT>story_1", "EN", "[story_1 in EN]"},
      {"<SCRIPT>no_such", "EN", "key:no_such"},
      // "</b>" has the shape of a section tag ("/b"), so it and what follows are dropped.
      {"plain <b>bold</b> tail", "EN", "plain <b>bold"},
      // A tag must close inside the text; one may end it.
      {"tail <JP", "JP", "tail <JP"},
      {"x<JP>", "JP", "x"},
      {"x</JP", "JP", "x</JP"},
      // Untagged parts are kept in every language.
      {"A<KR>k</KR>B<EN>e</EN>C", "KR", "AkBC"},
      {"<JP>\xE6\x97\xA5\xE6\x9C\xAC</JP><EN>Japan</EN>", "JP", "\xE6\x97\xA5\xE6\x9C\xAC"},
      // A tag of two multi-byte characters.
      {"<\xE6\x97\xA5\xE6\x9C\xAC>x</\xE6\x97\xA5\xE6\x9C\xAC>y", "EN", "y"},
      // A lone multi-byte character between < and > is not a tag.
      {"<\xC3\xA9>", "EN", "<\xC3\xA9>"},
  };
  const ScriptLookup lookup = [](std::string_view key) -> std::string {
    if (key == "story_1") return "[story_1 in EN]";
    return "key:" + std::string(key);
  };
  for (const auto& k : cases) {
    EXPECT_EQ(LocalizeChartText(k.text, k.language, lookup), k.expected) << k.text << " / " << k.language;
    const auto c = ReadChart(std::string("#BPM 120\n#TXT01 ") + k.text + "\n#00111:01\n", 1, k.language, lookup);
    ASSERT_TRUE(c.ok()) << c.error->Message();
    EXPECT_EQ(c.TextEventKeys.at(1).txt, k.expected) << k.text;
  }
  EXPECT_EQ(LocalizeChartText("<SCRIPT>k", "EN", {}), "key:k");
  EXPECT_EQ(LocalizeChartText("", "EN", {}), "");
}

TEST(ChartReader, TextBitsChangeKeepsTheLocalisedText) {
  // TXB must not run the stored text through localisation a second time.
  const auto c = ReadChart("#BPM 120\n#TXT01 <INTL><EN>as is</EN>\n#TXB01 48\n#00111:01\n");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.TextEventKeys.at(1).txt, "<EN>as is</EN>");
  EXPECT_EQ(c.TextEventKeys.at(1).bits, 48);
}

// ---- constants ----

TEST(Cons, OptimizedLaneAngle) {
  EXPECT_FLOAT_EQ(Cons::OptimizedLaneAngle(45.0f, 30.0f), 35.0f);
  EXPECT_FLOAT_EQ(Cons::OptimizedLaneAngle(0.0f, 30.0f), 0.0f);
  EXPECT_FLOAT_EQ(Cons::OptimizedLaneAngle(22.5f, 30.0f), 17.5f);
  EXPECT_FLOAT_EQ(Cons::OptimizedLaneAngle(202.5f, 30.0f), 35.0f + 157.5f * 325.0f / 315.0f);
  EXPECT_FLOAT_EQ(Cons::OptimizedLaneAngle(405.0f, 30.0f), 35.0f);  // reduced modulo 360
  EXPECT_FLOAT_EQ(Cons::OptimizedLaneAngle(-45.0f, 30.0f), -35.0f);  // keeps the sign
  EXPECT_FLOAT_EQ(Cons::OptimizedLaneAngle(359.0f, 30.0f), 35.0f + 314.0f * 325.0f / 315.0f);
}

}  // namespace
}  // namespace lx::test
