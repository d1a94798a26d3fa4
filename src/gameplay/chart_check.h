#pragma once
// What the game would make of a chart text: read it for every group of RANDOM draws that
// selects different branches, and build the play from each read, as the play scene does.
// The chart tool and the content check answer with this, so they refuse what the game
// refuses.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "chart/chart_system.h"
#include "gameplay/play_core.h"

namespace lx {

struct ChartCheck {
  bool ok = true;
  int32_t line = 0;      // of a read error; 0 for the chart as a whole or a play that cannot be built
  std::string reason;    // "the chart has no note that counts"; with the draw when only some draws fail
  int32_t reads = 0;     // reads made
  int32_t draw_groups = 0;
  int32_t note_count = -1;  // counted objects of the first read's play
  // "line 12: reason" or "cannot be played: reason".
  std::string Message() const;
};

// With `on_play` every read is built into a whole play and handed to it with its draw;
// without, only the note builder's decisions are taken (the same code, no objects), which
// refuses exactly what the play would.
ChartCheck CheckChart(std::string_view text, const ChartReadContext& context, const PlaySettings& settings,
                      const std::function<void(PlayCore& play, int32_t draw)>& on_play = {});

}  // namespace lx
