/*
 * Converts a read chart into one ordered JSON object. ChartToJson writes the header values, bars
 * and notes itself and passes the event lists to List or Lists, which pick the Event overload for
 * each element's type. Those overloads start from Base and add the fields of their kind. The chart
 * is only read, never sorted or advanced, and keys appear in the order they are inserted.
 */
#include "chart/chart_dump.h"

#include <charconv>

namespace lx {
namespace {

using Json = nlohmann::ordered_json;

// The shortest decimal that reads back to the same float, so 0.7f prints as
// 0.7 and not as its widened double.
double FloatValue(float f) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0.0;
  // to_chars writes no terminating zero, so r.ptr marks where the digits end.
  std::from_chars(buf, r.ptr, d);
  return d;
}

// Called first by the overloads below, so the two shared fields lead every event object.
Json Base(const ChartEventInfo& e) {
  Json j = Json::object();
  j["trigger_bit"] = e.trigger_bit;
  j["duration_bits"] = e.duration_bits;
  return j;
}

Json Event(const ChartEventPartialAuto& e) { return Base(e); }
Json Event(const ChartEventTempoSpeed& e) {
  Json j = Base(e);
  j["bpm"] = FloatValue(e.tempoSpeed.bpm);
  return j;
}
Json Event(const ChartEventScrollSpeed& e) {
  Json j = Base(e);
  j["is_absolute"] = e.scrollSpeed.is_absolute;
  j["scroll_speed"] = FloatValue(e.scrollSpeed.scroll_speed);
  return j;
}
Json Event(const ChartEventStopping& e) {
  Json j = Base(e);
  j["bit"] = e.stopping.bit;
  return j;
}
Json Event(const ChartEventBackgroundEffect& e) {
  Json j = Base(e);
  j["index"] = e.backgroundEffect.index;
  j["bits"] = e.backgroundEffect.bits;
  return j;
}
Json Event(const ChartEventTextDisplay& e) {
  Json j = Base(e);
  j["key"] = e.key;
  j["txt"] = e.textDisplay.txt;
  j["bits"] = e.textDisplay.bits;
  return j;
}
Json Event(const ChartEventGuideHandPos& e) {
  Json j = Base(e);
  j["pos_start"] = e.guideHandPos.pos_start;
  j["pos_end"] = e.guideHandPos.pos_end;
  return j;
}
Json Event(const ChartEventGuideHandSize& e) {
  Json j = Base(e);
  j["size_start"] = FloatValue(e.guideHandSize.size_start);
  j["size_end"] = FloatValue(e.guideHandSize.size_end);
  return j;
}
Json Event(const ChartEventLaneAngle& e) {
  Json j = Base(e);
  j["delta"] = FloatValue(e.laneAngle.delta);
  j["bits"] = e.laneAngle.bits;
  j["curve"] = FloatValue(e.laneAngle.curve);
  return j;
}
Json Event(const ChartEventLaneAlpha& e) {
  Json j = Base(e);
  j["delta"] = e.laneAlpha.delta;
  j["bits"] = e.laneAlpha.bits;
  j["curve"] = FloatValue(e.laneAlpha.curve);
  return j;
}

// Walks EventInfo directly instead of using the pointer's play order, so events that a play would
// skip for sharing a bit are still listed.
template <class Pointer>
Json List(const Pointer& ptr) {
  Json a = Json::array();
  for (const auto& e : ptr.EventInfo) a.push_back(Event(e));
  return a;
}

template <class Pointer, size_t N>
Json Lists(const std::array<Pointer, N>& ptrs) {
  Json a = Json::array();
  for (const auto& p : ptrs) a.push_back(List(p));
  return a;
}

// A nested array matches the template above too, but this one is more specialised and wins. It
// adds one array level, keeping the outer and inner index as positions in the output.
template <class Pointer, size_t N, size_t M>
Json Lists(const std::array<std::array<Pointer, M>, N>& ptrs) {
  Json a = Json::array();
  for (const auto& side : ptrs) a.push_back(Lists(side));
  return a;
}

}  // namespace

Json ChartToJson(const Lx_ChartSystem& c) {
  Json j = Json::object();
  j["total_bars"] = c.total_bars;
  j["total_bits"] = c.total_bits;
  j["bpm_on_start"] = FloatValue(c.bpm_on_start);
  j["show_gravity_lane"] = c.show_gravity_lane;
  j["extra_commands"] = c.ExtraCommands;
  j["randint"] = c.randint;

  Json bars = Json::array();
  for (const BARINFO& b : c.BarInfos) {
    Json bar = Json::object();
    bar["bits"] = b.bits;
    bar["last_bit_delta"] = FloatValue(b.last_bit_delta);
    bars.push_back(std::move(bar));
  }
  j["bars"] = std::move(bars);

  Json notes = Json::array();
  // The index into Notes is the bit itself. Bits without notes add nothing to the flat list, which
  // is why each note carries its own bit.
  for (size_t bit = 0; bit < c.Notes.size(); ++bit) {
    const NOTES& n = c.Notes[bit];
    // curIndex is the number of slots in use, so entries of note and channel from there on are
    // left out.
    for (int32_t i = 0; i < n.curIndex; ++i) {
      Json note = Json::object();
      note["bit"] = bit;
      note["value"] = n.note[i];
      note["channel"] = n.channel[i];
      notes.push_back(std::move(note));
    }
  }
  j["notes"] = std::move(notes);

  // The names here and the nesting made by Lists form the output's layout; renaming or reordering
  // them changes what readers of the dump see.
  Json ev = Json::object();
  ev["tempo"] = List(c.TempoChangeEvents);
  ev["scroll"] = List(c.ScrollSpeedEvents);
  ev["stop"] = List(c.StoppingEvents);
  ev["background"] = List(c.BackgroundEffectEvents);
  ev["text"] = List(c.TextEvents);
  ev["partial_auto"] = List(c.PartialAutoEvents);
  ev["guide_pos"] = Lists(c.GuideHandPosEvents);
  ev["guide_size"] = Lists(c.GuideHandSizeEvents);
  ev["lane_angle"] = Lists(c.LaneAngleEvents);
  ev["lane_alpha"] = Lists(c.LaneAlphaEvents);
  j["events"] = std::move(ev);
  return j;
}

}  // namespace lx
