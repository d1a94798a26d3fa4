#pragma once
// The static hand-off between whoever starts a play, the play and the result screen. The
// play itself takes it as one request when it starts and gives one outcome back at its end.
#include <array>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/content_load.h"
#include "catalogue/song_dt.h"
#include "gameplay/play_recording.h"
#include "gameplay/play_records.h"
#include "gameplay/play_request.h"
#include "playerdata/user_record_dt.h"

namespace lx {

struct GamePlayInfo {
  static inline bool is_trial_play = false;
  static inline bool is_skippable = false;
  static inline GaugeValues gaugeInfo{};
  static inline LevelContentLoad contentInfo{};
  static inline GameRecordDetail detail{};
  static inline bool auto_played = false;  // `detail` came from a play with auto-play in it
  // The last play as it was played: its frames and timed taps (none before a play ends).
  static inline std::shared_ptr<const PlayRecording> recording;
  static inline std::string scene_on_quit;
  static inline std::string scene_on_complete;
  // Set after SetGamePlayInfo for a practice loop (which clears it).
  static inline std::optional<PracticeRange> practice;
  // Set for a replay to watch instead of a play (SetGamePlayInfo clears it): it is played
  // back and nothing of it is kept.
  static inline std::shared_ptr<const PlayRecording> watch;
  // The result screen has folded the last play into the records: shown again (after its
  // replay was watched) it keeps nothing a second time. A new play clears it.
  static inline bool result_kept = false;

  static void SetGamePlayInfo(GaugeType gauge, bool trial, bool skippable,
                              std::string scene_on_quit_or_skip, std::string next_scene);
  // The same with the level to play; `detail` is left as it is.
  static void SetGamePlayInfo(const LevelContentLoad& lvLoad, GaugeType gauge, bool trial, bool skippable,
                              std::string scene_on_quit_or_skip, std::string next_scene);
  static void SetDetail(float score, int32_t ex_score, int32_t clear_state,
                        const std::array<int32_t, 8>& note_count_by_accuracy,
                        int32_t note_count_extra_miss,
                        const std::array<int32_t, 2>& note_count_by_fastslow, int32_t combo_max,
                        int32_t total_note_count);
};

// The level as the play loads and shows it.
PlayLevel PlayLevelOf(const LevelContentLoad& level);

// A chart handed to the game on its own, known by what it belongs to: the catalogue level
// whose chart it is (a file ".../music/<dir>/<name>.txt" or the address "music/<dir>/<name>",
// case ignored), shown with the song's title, artist and cover.
std::optional<PlayLevel> CatalogueLevelOfChart(const Lx_SongDt& songs, const std::filesystem::path& chart,
                                               bool use_title_in_abc);
// A player's song: the song file beside the chart that lists it. Its cover is given as the
// file name in that folder (empty: none), for the caller to reach.
std::optional<PlayLevel> UserSongLevelOfChart(const std::filesystem::path& chart_file);
// The key a song's own offset is kept under: a player's song by its file's key (its number
// is only its place in this run's list), a built-in song by its number; empty for neither.
std::string SongOffsetKey(const SongContentLoad& song);
// Plays (of every level) after which the lanes no longer show their keys.
inline constexpr int kPlaysWithKeyHints = 3;
// The play's request from GamePlayInfo, with chart texts in the system language and the
// song's own offset from `records` (none: no offset).
PlayRequest PlayRequestFromGamePlayInfo(const Lx_UserRecordDt* records = nullptr);
// Reads the request from GamePlayInfo and writes the outcome into GamePlayInfo.detail;
// `records` gives the player's record store when a play starts (may give none).
PlayPort GamePlayInfoPort(std::function<const Lx_UserRecordDt*()> records = {});

}  // namespace lx
