#pragma once
// What a play is handed when its scene starts, and what it hands back at its end. The play
// reads its request once, at start, and writes its outcome once; whoever starts plays
// decides where both come from (the game keeps them in its hand-off record).
#include <functional>
#include <optional>
#include <string>

#include "chart/chart_text.h"
#include "gameplay/play_records.h"
#include "gameplay/practice.h"

namespace lx {

// The level to play, as the play shows and loads it.
struct PlayLevel {
  std::string chart_path;       // asset addresses
  std::string music_file_path;
  std::string cover_path;       // may be empty
  std::string title;            // shown as it stands
  std::string artist;
  int32_t dif = 0;              // a Difficulty
  std::string s_level;
  std::string diff_label;
};

struct PlayRequest {
  PlayLevel level;
  GaugeValues gauge{};
  bool trial = false;      // the retry button is disabled
  bool skippable = false;  // the quit button reads "SKIP"
  std::string scene_on_quit;
  std::string scene_on_complete;
  ScriptLookup script_lookup;  // texts of "<SCRIPT>key" chart events; may be empty
  int32_t song_offset_ms = 0;  // the player's own offset for this song: its notes come this much later
  // A practice loop: the bars play over and over until the player leaves; no outcome is written.
  std::optional<PracticeRange> practice;
};

// Where the play's request comes from and where its outcome goes.
struct PlayPort {
  std::function<PlayRequest()> read;
  std::function<void(const GameRecordDetail&)> write;
};

}  // namespace lx
