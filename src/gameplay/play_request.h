#pragma once
// What a play is handed when its scene starts, and what it hands back at its end. The play
// reads its request once, at start, and writes its outcome once; whoever starts plays
// decides where both come from (the game keeps them in its hand-off record).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "chart/chart_text.h"
#include "gameplay/play_records.h"
#include "gameplay/practice.h"

namespace lx {

struct PlayRecording;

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
  bool lane_key_hints = false;  // the bound keys are written on the lanes (the tutorial, a new player)
  // The tutorial ends in its own short result with a retry (its level shares PARALLEL's difficulty).
  bool tutorial = false;
  // A practice loop: the bars play over and over until the player leaves; no outcome is written.
  std::optional<PracticeRange> practice;
  // The random draw of the chart's RANDOM sections; none: a fresh one.
  std::optional<uint64_t> chart_seed;
  // A play watched back: its recorded frames step the core, in time with the music, to the
  // outcome it had; the player's input is not read and nothing is handed back.
  std::shared_ptr<const PlayRecording> watch;
};

// The outcome, and whether any of it was played by auto-play (the whole play, or a
// chart's partial auto-play part): such a play is shown but never recorded.
struct PlayResult : GameRecordDetail {
  bool auto_played = false;
};

// Where the play's request comes from and where its outcome goes.
struct PlayPort {
  std::function<PlayRequest()> read;
  std::function<void(const PlayResult&)> write;
  // The play as it was played (its frames, the timed taps), handed over just before `write`.
  std::function<void(std::shared_ptr<const PlayRecording>)> write_recording;
  // A replay watched to its end: the outcome its frames came to (nothing is stored of it).
  std::function<void(const GameRecordDetail&)> watched = {};
};

}  // namespace lx
