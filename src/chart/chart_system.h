#pragma once
// The chart reader. One Lx_ChartSystem reads one chart text in its
// constructor and is then only read (and its event pointers stepped) by the
// play. It touches no file, clock or global state: the caller passes the
// text, the current language and the story-script text look-up.
//
// Data layout after a successful read:
//   BarInfos[0]        the leading empty bar (Cons::BASICBAR), BarInfos[k + 1] is chart bar k
//   Notes[bit]         one NOTES per bit of the whole chart, total_bits long; a bit with notes
//                      points into one pool owned by the chart, entries in read order
//   *EventKeys         key definitions ("#BPM01 150" -> TempoChangeEventKeys["01"])
//   *Events            34 event pointers, each list in the order the reader appended it;
//                      the play sorts and steps them
// On failure `error` is set and every list is empty. The reader's own working state
// (the generator, the conditional block, the running bar) lives in the reader, not here.
#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/chart_cons.h"
#include "chart/chart_events.h"
#include "chart/chart_random.h"
#include "chart/chart_text.h"

namespace lx {

struct BARINFO {
  int32_t bits = Cons::BASICBIT;
  float last_bit_delta = 0.0f;  // fraction of a bit lost by rounding the length; no timing uses it
};

// The note entries of one bit. `note` and `channel` are null on a bit without
// notes; otherwise both hold curIndex entries (at most Cons::MAX_NOTES_PER_BIT).
struct NOTES {
  int32_t curIndex = 0;
  const int32_t* note = nullptr;     // note values (1, 2, 101..213, 1000..3535)
  const int32_t* channel = nullptr;  // full channel number each entry came from (11, 25, ...)
};

// Why a chart did not read. `line` is 1-based (0 for the chart as a whole),
// `text` the offending text, `reason` a plain sentence that quotes it.
struct ChartError {
  int32_t line = 0;
  std::string text;
  std::string reason;
  // "line 12: STOP01 needs a whole number of bits, got "x"".
  std::string Message() const;
};

struct ChartReadContext {
  std::string language = "EN";        // current two-letter language code, for TXT texts
  ScriptLookup script_lookup;         // story-script texts for "<SCRIPT>key"; may be empty
  std::optional<uint64_t> seed;       // RANDOM draws; without one every read draws afresh
  std::optional<int32_t> draw;        // every RANDOM n draws min(draw, n - 1) instead (checks)
  bool impact_effects = true;         // one background effect per impact note; a check that
                                      // builds no play has no use for them
};

class Lx_ChartSystem {
 public:
  using ChartEventPointerPartialAuto = lx::ChartEventPointerPartialAuto;
  using ChartEventPointerGuideHandPos = lx::ChartEventPointerGuideHandPos;
  using ChartEventPointerGuideHandSize = lx::ChartEventPointerGuideHandSize;
  using ChartEventPointerTempoSpeed = lx::ChartEventPointerTempoSpeed;
  using ChartEventPointerScrollSpeed = lx::ChartEventPointerScrollSpeed;
  using ChartEventPointerStopping = lx::ChartEventPointerStopping;
  using ChartEventPointerLaneAngle = lx::ChartEventPointerLaneAngle;
  using ChartEventPointerLaneAlpha = lx::ChartEventPointerLaneAlpha;
  using ChartEventPointerBackgroundEffect = lx::ChartEventPointerBackgroundEffect;
  using ChartEventPointerTextDisplay = lx::ChartEventPointerTextDisplay;

  // Two-character keys; look-ups take a string_view.
  template <class T>
  using KeyMap = std::map<std::string, T, std::less<>>;

  explicit Lx_ChartSystem(std::string_view textfile, ChartReadContext context = {});

  // Notes point into the chart's own pool: moving keeps them valid, copying would not.
  Lx_ChartSystem(const Lx_ChartSystem&) = delete;
  Lx_ChartSystem& operator=(const Lx_ChartSystem&) = delete;
  Lx_ChartSystem(Lx_ChartSystem&&) = default;
  Lx_ChartSystem& operator=(Lx_ChartSystem&&) = default;

  // Reads `textfile` afresh (the constructor already did). False on failure, with `error` set.
  bool LoadChart(std::string_view textfile);
  // Replaces all 34 event pointers by empty ones.
  void InitChartEventPointers();

  bool ok() const { return !error.has_value(); }

  bool show_gravity_lane = false;
  float bpm_on_start = 0.0f;
  int32_t total_bars = 0;
  int32_t total_bits = 0;
  uint64_t seed = 0;       // where the RANDOM draws came from: the same seed reads the same chart
  int32_t randrange = 1;   // the last RANDOM's range and draw, for reports
  int32_t randint = 0;
  std::vector<BARINFO> BarInfos;
  std::vector<NOTES> Notes;
  KeyMap<TempoSpeed> TempoChangeEventKeys;
  KeyMap<ScrollSpeed> ScrollSpeedEventKeys;
  KeyMap<Stopping> StoppingEventKeys;
  KeyMap<LaneAngle> LaneAngleEventKeys;
  KeyMap<LaneAlpha> LaneAlphaEventKeys;
  KeyMap<BackgroundEffect> BackgroundEffectEventKeys;
  std::map<int32_t, TextDisplay> TextEventKeys;
  std::vector<std::string> ExtraCommands;
  ChartEventPointerTempoSpeed TempoChangeEvents;
  ChartEventPointerScrollSpeed ScrollSpeedEvents;
  ChartEventPointerStopping StoppingEvents;
  ChartEventPointerBackgroundEffect BackgroundEffectEvents;
  ChartEventPointerTextDisplay TextEvents;
  ChartEventPointerPartialAuto PartialAutoEvents;
  std::array<ChartEventPointerGuideHandPos, 2> GuideHandPosEvents;    // 0 left hand, 1 right hand
  std::array<ChartEventPointerGuideHandSize, 2> GuideHandSizeEvents;
  // [side][lane]: side 0 plain lanes, 1 gravity lanes; lane 0-4, 5 the whole group.
  std::array<std::array<ChartEventPointerLaneAngle, 6>, 2> LaneAngleEvents;
  std::array<std::array<ChartEventPointerLaneAlpha, 6>, 2> LaneAlphaEvents;

  std::optional<ChartError> error;

 private:
  friend class ChartReader;
  friend struct EveryBranch;
  Lx_ChartSystem() = default;
  void Clear();
  void DropHalfRead();

  std::optional<int32_t> draw_;
  std::string language_;
  ScriptLookup script_lookup_;
  bool impact_effects_ = true;
  std::vector<int32_t> note_pool_;
  std::vector<int32_t> channel_pool_;
};

// Reads a chart once for every group of RANDOM draws that selects different branches:
// a block's branch depends only on where the draw lies among the IFF/ELIF thresholds,
// so draw k (every RANDOM drawing min(k, n - 1)) for k = 0 and every threshold covers
// every branch any draw can select. The lines are parsed once. `each` gets every read
// (a failed one too) and returns false to stop; the result is false when a read failed.
struct EveryBranchResult {
  bool ok = true;
  int32_t reads = 0;
  int32_t draw_groups = 0;  // reads needed for all of them; more than `reads` past kMaxReads
};
struct EveryBranch {
  static constexpr int32_t kMaxReads = 64;
  static EveryBranchResult Read(std::string_view text, const ChartReadContext& context,
                                const std::function<bool(const Lx_ChartSystem& chart, int32_t draw)>& each);
};

}  // namespace lx
