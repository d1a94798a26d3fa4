#pragma once
// The result screen: the texts and number animations of one play, the Disc reward, and the
// update that folds the play into the records and the player's data.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/content_load.h"
#include "gameplay/play_records.h"
#include "playerdata/user_record_dt.h"

namespace lx {
class ScriptCodes;
struct GamePlayRecord;
}  // namespace lx

namespace lx::frontend {

class PlayerDataPort;
class PopupStack;

// The outcome of one play as the result screen reads it: the play's record and the
// gauge it was played with.
struct PlayOutcome : GameRecordDetail {
  int32_t gauge_type = 0;  // a GaugeType
  bool auto_played = false;  // shown, but no record, reward, rating, achievement or leaderboard entry
  std::string replay_hash;   // of the play's kept replay file, for its leaderboard entry; empty: none
};
PlayOutcome OutcomeFromDetail(const GameRecordDetail& detail, int32_t gauge_type, bool auto_played = false);

// ---- Disc reward ----

// `p_level` in whole levels (the catalogue keeps tenths: pass p_level / 10.0f).
int32_t GetDiscBase(int32_t dif, float p_level);
// The reward of this play against the best clear state before it (the level view's).
int32_t CountRewardDisc(const LevelContentLoad& level, const PlayOutcome& play);
// The Core of this play: the reward table's amounts for a first clear, full combo and perfect.
int32_t CountRewardCore(const LevelContentLoad& level, const PlayOutcome& play);
// An ADVANCED play above 870,000 opens the song's upper levels.
bool UnlocksUpperLevels(const LevelContentLoad& level, const PlayOutcome& play);
inline const std::vector<int32_t>& UpperLevels() { return PendingReward::UpperLevels(); }

// ---- texts and animations ----

enum class ResultNumber {
  Score, AccPerfectBest, AccPerfect, AccGreat, AccGood, AccMiss, ExScore, TotalNotes, MaxCombo, NotesFast, NotesSlow
};
enum class NumberStyle { Plain, Comma, MaxMinus };

struct NumberAnimation {
  ResultNumber field;
  float delay = 0.0f;
  float duration = 1.0f;
  int64_t from = 0;
  int64_t to = 0;
  NumberStyle style = NumberStyle::Plain;
};

// The eleven number animations of the screen.
std::vector<NumberAnimation> ResultNumberAnimations(const PlayOutcome& play, const LevelContentLoad& level,
                                                    bool show_exscore, bool use_max_minus);
// The two perfect counts when the EX display is toggled (0.5 s, no delay).
std::vector<NumberAnimation> ExScoreToggleAnimations(const PlayOutcome& play, bool active);
// The value shown `t` seconds after the animation started (linear, halves to even).
int64_t AnimatedValue(const NumberAnimation& a, float t);
std::string FormatNumber(int64_t value, NumberStyle style);
std::string AnimatedText(const NumberAnimation& a, float t);

// The rating and Disc count-up: smoothstep over one second.
int64_t SmoothCountValue(int64_t from, int64_t to, float elapsed);
// "+" and the difference ("+1<size=28>.234</size>" for the rating); empty below 1.
std::string RatingDeltaText(int32_t from, int32_t to);
std::string DiscDeltaText(int32_t from, int32_t to);

struct ResultStaticView {
  int picture_index = 0;  // dif, 7 and above as 7
  bool parallel_box = false;
  std::string title_line;  // markup
  std::string artist;
  std::string cover_path;
  std::string diff_label;
  std::string level_text;
  std::string score_best_text;
  std::string ex_best_text;
  std::string rank_sprite;
  std::string clear_state_sprite;
  bool new_best_score = false;  // its background changes after 1 s
  bool new_best_ex = false;     // after 1.3 s
  bool expand_exscore_panels = false;
};
ResultStaticView BuildResultView(const PlayOutcome& play, const LevelContentLoad& level, bool show_exscore,
                                 bool use_max_minus);

struct ShareResults {
  std::string shared_message;
  std::string title_displayed;
  std::string score_str;
  void SetStringData(const ScriptCodes* texts, std::string title, const std::string& title_append,
                     const std::string& diff_label, float score);
};

// Achievement progress of one play, in percent, by a name the configuration maps to ids.
struct AchievementReport {
  std::string name;
  double percent = 0.0;
  bool operator==(const AchievementReport&) const = default;
};
std::vector<AchievementReport> CheckAchievements(const PlayOutcome& play, int32_t dif,
                                                 const GamePlayRecord& records);

// ---- the record and data update ----

class ResultUpdate {
 public:
  // AutoPlayed: the play changed nothing.
  enum class Step { NotStarted, Writing, Applied, RetryOffered, Failed, AutoPlayed };

  struct View {
    bool rating_animating = false;  // the rating rose: animate rating_from -> rating_to
    int32_t rating_from = 0, rating_to = 0;
    std::string rating_delta_text;
    bool wallet_shown = false;  // set once the cloud took the update
    std::string core_text;
    int32_t disc_from = 0, disc_to = 0;  // animate when they differ
    std::string disc_delta_text;
  };

  ResultUpdate(PlayerDataPort& data, PopupStack& popups, LevelContentLoad level, PlayOutcome play);
  ~ResultUpdate();

  // Merges the play into the records (saved at once), starts the record upload and the
  // main-data update.
  void Run();
  // Later answers still change the player's data but no view, and offer no retry.
  void OnSceneClosed() { closed_ = true; }

  Step step() const { return step_; }
  const View& view() const { return view_; }
  int32_t reward() const { return reward_; }
  bool upload_finished() const { return upload_finished_; }

 private:
  void WriteMainData();

  PlayerDataPort& data_;
  PopupStack& popups_;
  LevelContentLoad level_;
  PlayOutcome play_;
  Step step_ = Step::NotStarted;
  View view_;
  int32_t reward_ = 0;
  PendingReward pending_;
  bool rating_shown_ = false;
  bool upload_finished_ = false;
  bool closed_ = false;
  std::shared_ptr<ResultUpdate*> self_;
};

}  // namespace lx::frontend
