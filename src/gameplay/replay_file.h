#pragma once
// The replay file: one play's recording as a versioned JSON document, and the shelf of
// them beside the records (the last plays and every personal best).
//
//   {"format":"lumavex-replay","version":1,"chart":"music/x/x2","chart_hash":"…",
//    "chart_seed":"123","settings":{…},"lane_edges":[…],"finished":true,"outcome":{…},
//    "frames":[[flags,clock,show?,[clock,id,x,y,phase,lane]…],…]}
//
// Frame flags: 1 the music clock ran, 2 a plain time step of `clock` seconds; the shown
// clock is left out when it is the clock. Times are on
// the music's clock (seconds); floats are written so that they read back exactly. The
// lane of a touch is for readers; judging goes by its position, as in the play.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gameplay/play_recording.h"
#include "platform/result.h"

namespace lx {

inline constexpr int kReplayVersion = 1;
inline constexpr const char* kReplayExtension = ".lxreplay";

std::string WriteReplay(const PlayRecording& recording);

// Fails with the reason, worded for the player.
Result<PlayRecording> ReadReplay(std::string_view text);

// The lane of a touch at screen x, y (y from the bottom): -1 off the lanes.
int32_t LaneOfTouch(const std::array<float, 6>& edges, int screen_h, float x, float y);

// The level part of a replay's name: the chart's folder and file ("lumen-lumen2"), so that
// player songs' charts of one file name keep apart.
std::string ReplayLevelKey(std::string_view chart_path);

// Where replays are kept: DataDir/replays. A play goes in as
// "<UTC time>_<level key>[_best]<ext>", its time after every play already there; the newest
// `keep_last` plays that were not a personal best are kept, and every personal best.
struct ReplayShelf {
  static constexpr size_t kKeepLast = 50;
  std::filesystem::path dir;
  std::function<int64_t()> now_ms = {};  // milliseconds since 1970 (UTC); none: the system clock

  // The file written, or why it could not be.
  Result<std::filesystem::path> Put(const PlayRecording& recording, std::string_view level_key,
                                    bool personal_best) const;
  // The shelf's files, oldest first.
  std::vector<std::filesystem::path> List() const;
  struct Kept {
    std::filesystem::path file;
    int64_t ms = 0;  // when it was kept, milliseconds since 1970 (UTC)
    bool personal_best = false;
  };
  // The plays of one level key (as given to Put), newest first.
  std::vector<Kept> OfLevel(std::string_view level_key) const;
  void Prune(size_t keep_last = kKeepLast) const;
};

}  // namespace lx
