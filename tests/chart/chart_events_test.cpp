/*
 * Checks how lists of chart events are sorted and then handed out one at a time. Events are
 * appended to EventInfo, SortEventInfoListByTriggerBit orders them, and SetNextEventTrigger then
 * moves the cursor forward until it returns nullptr, so sorting has to come before walking. Some
 * tests fill the lists by hand; others take them from charts read out of short texts. The rest
 * cover how an event derives its duration and end point, and the state of a freshly read or moved
 * chart.
 */
#include <gtest/gtest.h>

#include "chart/chart_events.h"
#include "chart/chart_system.h"
#include "chart_test_util.h"

namespace lx::test {
namespace {

// Takes the pointer by reference, so the caller can still inspect the cursor after the last event.
template <class Pointer>
std::vector<int> Walk(Pointer& p) {
  std::vector<int> out;
  while (auto* e = p.SetNextEventTrigger()) out.push_back(e->trigger_bit);
  return out;
}

TEST(ChartEventPointer, EmptyListReturnsNothingAtOnce) {
  ChartEventPointerTempoSpeed p;
  EXPECT_EQ(p.SetNextEventTrigger(), nullptr);
  EXPECT_EQ(p.next_bit_trigger, -1);
  EXPECT_EQ(p.SetNextEventTrigger(), nullptr);
  EXPECT_EQ(p.next_bit_trigger, -1);
}

TEST(ChartEventPointer, SortsAndSkipsEqualTriggersExceptBackgroundEffects) {
  ChartEventPointerStopping stops;
  ChartEventPointerBackgroundEffect bg;
  for (int t : {96, 0, 96, 48, 0, 200}) {
    stops.EventInfo.emplace_back(t, Stopping{t + 1});
    bg.EventInfo.emplace_back(t, BackgroundEffect{t + 2, 0});
  }
  // Six events went into each list. The repeats at 0 and 96 are passed over for stops, while
  // background effects keep all six.
  stops.SortEventInfoListByTriggerBit();
  bg.SortEventInfoListByTriggerBit();
  // Bit 0 is still returned first because the cursor starts at -1.
  EXPECT_EQ(Walk(stops), (std::vector<int>{0, 48, 96, 200}));
  EXPECT_EQ(stops.next_bit_trigger, -1);
  EXPECT_EQ(Walk(bg), (std::vector<int>{0, 0, 48, 96, 96, 200}));
}

TEST(ChartEventPointer, EqualTriggersKeepReadOrderSoTheFirstReadWins) {
  ChartEventPointerTempoSpeed p;
  p.EventInfo.emplace_back(300, TempoSpeed{1.0f});
  p.EventInfo.emplace_back(100, TempoSpeed{2.0f});
  p.EventInfo.emplace_back(100, TempoSpeed{3.0f});
  // The 2.0 and 3.0 events share bit 100, so the sort has to be stable for 2.0 to stay in front.
  p.SortEventInfoListByTriggerBit();
  auto* first = p.SetNextEventTrigger();
  ASSERT_NE(first, nullptr);
  EXPECT_FLOAT_EQ(first->tempoSpeed.bpm, 2.0f);
  EXPECT_EQ(p.p, 0);
  // This call passes over the second event at bit 100 and goes straight to 300.
  auto* second = p.SetNextEventTrigger();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->trigger_bit, 300);
  EXPECT_EQ(p.p, 2);
  EXPECT_EQ(p.SetNextEventTrigger(), nullptr);
}

// The play's copy of the events visits them as the sorted pointer hands them out, whether
// the bits lie close together (counted) or far apart (sorted); both skip negative bits.
TEST(ChartEventPointer, PlayOrderIsThePointersOrder) {
  // The list of negative bits must give nothing either way, and 7, 7, 7 must give one stop but
  // three background effects.
  const std::vector<std::vector<int>> lists = {
      {5, 3, 5, 1, 3, 0, 5},
      {2000000000, -7, 2000000000, 40, -7, 0},
      {-3, -1, -2, -1, -3},
      {7, 7, 7},
      {1, 2, 3},
  };
  for (const auto& bits : lists) {
    SCOPED_TRACE(::testing::PrintToString(bits));
    ChartEventPointerStopping stops;
    ChartEventPointerBackgroundEffect bg;
    for (size_t i = 0; i < bits.size(); ++i) {
      // The payload is the read index, which tells events on the same bit apart. For the first
      // list the stops come out as 5, 3, 1, 0 and the background effects as 5, 3, 1, 4, 0, 2, 6.
      stops.EventInfo.emplace_back(bits[i], Stopping{static_cast<int32_t>(i)});
      bg.EventInfo.emplace_back(bits[i], BackgroundEffect{static_cast<int32_t>(i), 0});
    }
    std::vector<int> seen_stops, seen_bg, want_stops, want_bg;
    // Has to run before the sort below, or the lists would already be in order and the comparison
    // would prove little.
    stops.ForEachInPlayOrder([&](const ChartEventStopping& e) { seen_stops.push_back(e.stopping.bit); });
    bg.ForEachInPlayOrder([&](const ChartEventBackgroundEffect& e) { seen_bg.push_back(e.backgroundEffect.index); });
    stops.SortEventInfoListByTriggerBit();
    bg.SortEventInfoListByTriggerBit();
    while (auto* e = stops.SetNextEventTrigger()) want_stops.push_back(e->stopping.bit);
    while (auto* e = bg.SetNextEventTrigger()) want_bg.push_back(e->backgroundEffect.index);
    EXPECT_EQ(seen_stops, want_stops);
    EXPECT_EQ(seen_bg, want_bg);
  }
}

TEST(ChartEventPointer, TwoTempoEventsOnOneBitOnlyOneApplies) {
  // Hex 96 on channel 03 is 150 BPM and key 01 on channel 08 is 200. Both land on bit 192, where
  // bar 000 starts after the lead bar.
  const auto c = ReadChart("#BPM 120\n#BPM01 200\n#00003:96\n#00008:01\n");
  ASSERT_TRUE(c.ok());
  // A copy, because the chart is const and both sorting and walking change the list object.
  auto tempo = c.TempoChangeEvents;
  ASSERT_EQ(tempo.EventInfo.size(), 2u);
  tempo.SortEventInfoListByTriggerBit();
  auto* e = tempo.SetNextEventTrigger();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->trigger_bit, 192);
  EXPECT_FLOAT_EQ(e->tempoSpeed.bpm, 150.0f);  // channel 03 was read first
  EXPECT_EQ(tempo.SetNextEventTrigger(), nullptr);
}

TEST(ChartEventPointer, KeyedEffectAndImpactOnOneBitAreBothReturned) {
  // Key 01 gives index 5, and the 02 note on channel 13 adds an impact effect with index 13.
  // Channel 04 is read first, so 5 comes out first.
  const auto c = ReadChart("#BPM 120\n#BGE01 5\n#00004:01\n#00013:02\n");
  ASSERT_TRUE(c.ok());
  auto bg = c.BackgroundEffectEvents;
  bg.SortEventInfoListByTriggerBit();
  auto* a = bg.SetNextEventTrigger();
  auto* b = bg.SetNextEventTrigger();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->backgroundEffect.index, 5);
  EXPECT_EQ(b->backgroundEffect.index, 13);
  EXPECT_EQ(a->trigger_bit, b->trigger_bit);
  EXPECT_EQ(bg.SetNextEventTrigger(), nullptr);
}

TEST(ChartEventInfo, DurationsAndEndPoints) {
  ChartEventPartialAuto pa(100, -1);
  // The argument is the end bit, not a length: 150 - 100 gives 50. An end at or before the trigger
  // gives -1, which also wipes an earlier duration.
  pa.SetDuration(150);
  EXPECT_EQ(pa.duration_bits, 50);
  pa.SetDuration(100);
  EXPECT_EQ(pa.duration_bits, -1);
  pa.SetDuration(20);
  EXPECT_EQ(pa.duration_bits, -1);

  ChartEventGuideHandPos pos(10, GuideHandPos{2, 2});
  // Called through the base, the type of the second argument picks the form: an int is a position,
  // a float is a size.
  ChartEventInfo& base = pos;
  base.SetEndPointAndDuration(10, 5);  // not positive: end kept
  EXPECT_EQ(pos.duration_bits, -1);
  EXPECT_EQ(pos.guideHandPos.pos_end, 2);
  base.SetEndPointAndDuration(40, 5);
  EXPECT_EQ(pos.duration_bits, 30);
  EXPECT_EQ(pos.guideHandPos.pos_end, 5);
  base.SetEndPointAndDuration(50, 0.5f);  // the size form does nothing on a position
  EXPECT_EQ(pos.duration_bits, 30);

  ChartEventGuideHandSize size(10, GuideHandSize{0.7f, 0.7f});
  static_cast<ChartEventInfo&>(size).SetEndPointAndDuration(20, 1.0f);
  EXPECT_EQ(size.duration_bits, 10);
  EXPECT_FLOAT_EQ(size.guideHandSize.size_end, 1.0f);

  ChartEventTempoSpeed tempo(5, TempoSpeed{120.0f});
  tempo.SetEndPointAndDuration(50, 3);  // base version: nothing
  EXPECT_EQ(tempo.duration_bits, 0);
}

TEST(ChartSystem, AllThirtyFourPointersExistAndStartBeforeTheFirstEvent) {
  const auto c = ReadChart("#BPM 120\n#00011:01\n");
  ASSERT_TRUE(c.ok());
  int count = 0;
  auto check = [&](const auto& p) {
    ++count;
    EXPECT_EQ(p.p, -1);
    EXPECT_EQ(p.next_bit_trigger, -1);
    EXPECT_TRUE(p.EventInfo.empty());
  };
  check(c.TempoChangeEvents);
  check(c.ScrollSpeedEvents);
  check(c.StoppingEvents);
  check(c.BackgroundEffectEvents);
  check(c.TextEvents);
  check(c.PartialAutoEvents);
  for (const auto& p : c.GuideHandPosEvents) check(p);
  for (const auto& p : c.GuideHandSizeEvents) check(p);
  for (const auto& side : c.LaneAngleEvents)
    for (const auto& p : side) check(p);
  for (const auto& side : c.LaneAlphaEvents)
    for (const auto& p : side) check(p);
  // Six single lists, two hand positions, two hand sizes, and two sides of six lanes for both
  // angle and alpha: 6 + 2 + 2 + 12 + 12.
  EXPECT_EQ(count, 34);
}

TEST(ChartSystem, MovedChartKeepsItsNotes) {
  // Not const, since std::move on a const chart could not select a move constructor. Two tokens
  // split the 192-bit bar in half, hence bits 192 and 288.
  auto a = ReadChart("#BPM 120\n#00011:0102\n");
  ASSERT_TRUE(a.ok());
  Lx_ChartSystem b = std::move(a);
  EXPECT_EQ(NoteList(b), (std::vector<NoteRow>{{192, 1, 11}, {288, 2, 11}}));
}

}  // namespace
}  // namespace lx::test
