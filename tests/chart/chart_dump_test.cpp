/*
 * Checks the JSON made from a chart that has been read. One chart using many event kinds pins the
 * field names, their order and the payload of each event, and a second shows that events are not
 * sorted by time. Most expectations compare dumped text, so field order and number form count too:
 * 30.0 and 30 would differ.
 */
#include <gtest/gtest.h>

#include "chart/chart_dump.h"
#include "chart_test_util.h"

namespace lx::test {
namespace {

// Relies on ordered_json keeping insertion order; the plain json type would sort the keys and hide
// a changed order.
std::vector<std::string> Keys(const nlohmann::ordered_json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(ChartDump, FieldsInOrderWithPayloadNames) {
  // Bar 000 starts at bit 192, after an empty leading bar. Its length of 0.75 makes it 144 bits,
  // so the chart ends at 336, and the two tokens of "0102" fall on 192 and 192 + 72 = 264.
  const auto c = ReadChart(
      "#BPM 120\n#PLAYER 2\n#EXTRA NO_BARS\n#BPM01 96.5\n#STOP01 48\n#SCROLL01 x0.7\n#BGE01 3 12\n#TXT01 hi\n"
      "#ANG01 30 96 0.5\n#ALP01 -20\n#00002:0.75\n#00011:0102\n#00008:01\n#00009:01\n#000SC:01\n#00004:01\n"
      "#00007:01\n#00001:01\n#00005:0118\n#000293:01\n#00018:01\n",
      5);
  ASSERT_TRUE(c.ok()) << c.error->Message();
  const auto j = ChartToJson(c);
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"total_bars", "total_bits", "bpm_on_start", "show_gravity_lane",
                                               "extra_commands", "randint", "bars", "notes", "events"}));
  EXPECT_EQ(Keys(j["events"]),
            (std::vector<std::string>{"tempo", "scroll", "stop", "background", "text", "partial_auto", "guide_pos",
                                      "guide_size", "lane_angle", "lane_alpha"}));
  const auto& e = j["events"];
  EXPECT_EQ(e["tempo"].dump(), R"([{"trigger_bit":192,"duration_bits":0,"bpm":96.5}])");
  EXPECT_EQ(e["scroll"].dump(), R"([{"trigger_bit":192,"duration_bits":0,"is_absolute":true,"scroll_speed":0.7}])");
  EXPECT_EQ(e["stop"].dump(), R"([{"trigger_bit":192,"duration_bits":0,"bit":48}])");
  // The impact of 02 on channel 11 was read before the channel-04 line.
  EXPECT_EQ(e["background"].dump(),
            R"([{"trigger_bit":264,"duration_bits":0,"index":11,"bits":0},)"
            R"({"trigger_bit":192,"duration_bits":12,"index":3,"bits":12}])");
  EXPECT_EQ(e["text"].dump(), R"([{"trigger_bit":192,"duration_bits":-1,"key":1,"txt":"hi","bits":-1}])");
  EXPECT_EQ(e["partial_auto"].dump(), R"([{"trigger_bit":192,"duration_bits":-1}])");
  EXPECT_EQ(e["guide_pos"].dump(), R"([[{"trigger_bit":192,"duration_bits":-1,"pos_start":1,"pos_end":1}],[]])");
  EXPECT_EQ(e["guide_size"].dump(),
            R"([[],[{"trigger_bit":264,"duration_bits":-1,"size_start":0.7,"size_end":0.7}]])");
  ASSERT_EQ(e["lane_angle"].size(), 2u);
  ASSERT_EQ(e["lane_angle"][1].size(), 6u);
  // Channel 293 is side 2, lane 3, stored from zero as [1][2]. Below, channel 18 has no lane digit
  // and lands in the sixth list of the first side, with the bits and curve its key left out filled
  // in as -1 and 1.0.
  EXPECT_EQ(e["lane_angle"][1][2].dump(),
            R"([{"trigger_bit":192,"duration_bits":96,"delta":30.0,"bits":96,"curve":0.5}])");
  EXPECT_EQ(e["lane_alpha"][0][5].dump(),
            R"([{"trigger_bit":192,"duration_bits":-1,"delta":-20,"bits":-1,"curve":1.0}])");
  // Index 0 is the empty leading bar, so bar 000 is index 1.
  EXPECT_EQ(j["bars"][1].dump(), R"({"bits":144,"last_bit_delta":0.0})");
  EXPECT_EQ(j["notes"].dump(),
            R"([{"bit":192,"value":1,"channel":11},{"bit":264,"value":2,"channel":11}])");
  EXPECT_EQ(j["extra_commands"].dump(), R"(["NO_BARS"])");
  EXPECT_EQ(j["total_bits"], 336);
  EXPECT_EQ(j["show_gravity_lane"], true);
}

TEST(ChartDump, EventsStayInReadOrder) {
  // The second half of the bar, bit 192 + 96 = 288, is written on an earlier line than the tempo
  // at bit 192. Sorting by bit would swap the two.
  const auto c = ReadChart("#BPM 120\n#BPM01 200\n#00008:0001\n#00003:78\n");
  ASSERT_TRUE(c.ok());
  const auto j = ChartToJson(c);
  ASSERT_EQ(j["events"]["tempo"].size(), 2u);
  EXPECT_EQ(j["events"]["tempo"][0]["trigger_bit"], 288);
  EXPECT_EQ(j["events"]["tempo"][1]["trigger_bit"], 192);
}

}  // namespace
}  // namespace lx::test
