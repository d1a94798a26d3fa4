/*
 * Turns one finished play into what the player sees and what they earn. The free functions compute
 * the Disc and Core, the number animations and texts, and the achievement progress from a
 * PlayOutcome, mostly together with the level view that holds the earlier best. ResultUpdate has
 * the side effects: Run fixes the reward, saves it with the record, starts the record sync and
 * then calls WriteMainData, whose answer moves step_ to Applied, RetryOffered or Failed. Answers
 * can arrive after Run has returned, so they reach the object through Guard, and a retry enters
 * WriteMainData again with the same pending_ reward.
 */
#include "frontend/result.h"

#include "gameplay/replay_file.h"

#include <algorithm>
#include <cmath>

#include "catalogue/const.h"
#include "catalogue/reward_dt.h"
#include "catalogue/text_table.h"
#include "frontend/data_port.h"
#include "frontend/number_format.h"
#include "frontend/popups.h"
#include "frontend/text_util.h"
#include "gameplay/play_records.h"
#include "gameplay/replay_file.h"
#include "platform/log.h"
#include "platform/numeric.h"
#include "playerdata/keys.h"
#include "playerdata/stop_point.h"

namespace lx::frontend {

// Assigns the whole base part through a GameRecordDetail reference, so a field added to that
// struct is carried over without a change here. replay_hash is not part of the detail and stays
// empty.
PlayOutcome OutcomeFromDetail(const GameRecordDetail& d, int32_t gauge_type, bool auto_played) {
  PlayOutcome o;
  static_cast<GameRecordDetail&>(o) = d;
  o.gauge_type = gauge_type;
  o.auto_played = auto_played;
  return o;
}

// ---- Disc reward ----

int32_t GetDiscBase(int32_t dif, float p_level) {
  // Outside dif 1 to 4 the amount is fixed and p_level plays no part.
  if (dif <= 0) return 80;
  if (dif >= 5) return 132;
  // For dif 2 and level 9.0 this gives 2 * (45 - 30 + 30) + 160 = 250.
  float m = std::ldexp(1.0f, dif - 1) * (5.0f * p_level - 15.0f * static_cast<float>(dif) + 30.0f) + 160.0f;
  // A floor for low levels: with dif 2 it is 220, which takes over below level 6.0.
  m = std::max(m, static_cast<float>(60 * dif + 100));
  // The divisions are on integers, so the factor moves in steps: 0.47, 0.44, 0.40 and 0.36 for dif
  // 1 to 4. With dif 2 and m = 250 the base becomes 110.
  const float f = static_cast<float>((-3 - dif / 2) * (dif / 3 + 3) + 56) * 0.01f;
  const float base = f * m;
  return RoundHalfEven(base);
}

int32_t CountRewardDisc(const LevelContentLoad& level, const PlayOutcome& play) {
  const int32_t k = play.clear_state;
  const int32_t p = level.clear_state;
  // States below 2 are not clears and earn nothing, whatever the score.
  if (k < 2) return 0;
  const int32_t base = GetDiscBase(level.dif, static_cast<float>(level.p_level) / 10.0f);
  // The score scales the base: 1,000,000 points with a base of 110 give (100 + 15) * 110 * 0.0025
  // = 31.625, rounded to 32.
  const int32_t c =
      RoundHalfEven((static_cast<double>(play.score) * 0.0001 + 15.0) * static_cast<double>(base) * 0.0025);
  int32_t reward = 0;
  if (k == 2) {
    reward = c + (p <= 1 ? 80 : 0);
  } else {
    // One fifth more than a state 2 clear, rounded down by the integer division: 32 becomes 38.
    reward = (6 * c) / 5;
    if (k == 4) reward += 5;
    if (k >= 5) reward += 10;
    if (p <= 1) reward += 80;
    // The two 25s are separate steps, so a play that jumps from state 3 or lower straight to 5
    // collects both. With c = 32, a first clear at state 5 earns 38 + 10 + 80 + 25 + 25 = 178.
    if (k >= 4 && p <= 3) reward += 25;
    if (k >= 5 && p <= 4) reward += 25;
  }
  return reward;
}

// The table is asked with both the earlier clear state and the new one, so the level view must
// still hold the best from before this play.
int32_t CountRewardCore(const LevelContentLoad& level, const PlayOutcome& play) {
  return Lx_RewardDt::Current().CoreForPlay(level.dif, level.clear_state, play.clear_state);
}

// The bound is strict: exactly 870,000 does not unlock, and neither does any score on another dif.
bool UnlocksUpperLevels(const LevelContentLoad& level, const PlayOutcome& play) {
  return level.dif == 2 && play.score > 870000.0f;
}

// ---- animations ----

std::vector<NumberAnimation> ResultNumberAnimations(const PlayOutcome& d, const LevelContentLoad& level,
                                                    bool show_exscore, bool use_max_minus) {
  using F = ResultNumber;
  using S = NumberStyle;
  // A note is worth up to 3 EX, so 500 notes give 1,500. The max-minus count starts from here
  // instead of from zero.
  const int64_t max_ex = 3 * static_cast<int64_t>(d.total_note_count);
  // Without an earlier EX score on the level, the plain count-up is used even when the max-minus
  // option is on.
  const bool max_minus = use_max_minus && level.ex_score > 0;
  std::vector<NumberAnimation> out = {
      {F::Score, 0.0f, 1.0f, 0, static_cast<int64_t>(std::trunc(d.score)), S::Comma},
      {F::AccPerfectBest, 0.0f, 1.0f, 0, show_exscore ? d.acc_perfect_best : 0, S::Plain},
      {F::AccPerfect, 0.2f, 1.0f, 0,
       show_exscore ? d.acc_perfect : static_cast<int64_t>(d.acc_perfect_best) + d.acc_perfect, S::Plain},
      {F::AccGreat, 0.4f, 1.0f, 0, d.acc_great, S::Plain},
      {F::AccGood, 0.6f, 1.0f, 0, d.acc_good, S::Plain},
      {F::AccMiss, 0.8f, 1.0f, 0, static_cast<int64_t>(d.acc_miss) + d.acc_extra_miss, S::Plain},
      max_minus ? NumberAnimation{F::ExScore, 0.3f, 1.0f, max_ex, player::Precision(d.total_note_count, d.ex_score),
                                  S::MaxMinus}
                : NumberAnimation{F::ExScore, 0.3f, 1.0f, 0, d.ex_score, S::Comma},
      {F::TotalNotes, 1.0f, 1.0f, 0,
       static_cast<int64_t>(d.acc_perfect_best) + d.acc_perfect + d.acc_great + d.acc_good + d.acc_miss +
           d.acc_extra_miss,
       S::Plain},
      {F::MaxCombo, 1.0f, 1.0f, 0, d.combo_max, S::Plain},
      {F::NotesFast, 1.2f, 1.0f, 0, d.fast, S::Plain},
      {F::NotesSlow, 1.2f, 1.0f, 0, d.slow, S::Plain},
  };
  return out;
}

// The end values match what ResultNumberAnimations shows for the same setting. With 300 best
// perfects and 50 perfects, switching on runs 0 to 300 and 350 to 50; switching off runs both
// back, folding the 300 into the other count again.
std::vector<NumberAnimation> ExScoreToggleAnimations(const PlayOutcome& d, bool active) {
  const int64_t all = static_cast<int64_t>(d.acc_perfect_best) + d.acc_perfect;
  if (active) {
    return {{ResultNumber::AccPerfectBest, 0.0f, 0.5f, 0, d.acc_perfect_best, NumberStyle::Plain},
            {ResultNumber::AccPerfect, 0.0f, 0.5f, all, d.acc_perfect, NumberStyle::Plain}};
  }
  return {{ResultNumber::AccPerfectBest, 0.0f, 0.5f, d.acc_perfect_best, 0, NumberStyle::Plain},
          {ResultNumber::AccPerfect, 0.0f, 0.5f, d.acc_perfect, all, NumberStyle::Plain}};
}

int64_t AnimatedValue(const NumberAnimation& a, float t) {
  if (t < a.delay) return a.from;
  const float elapsed = t - a.delay;
  // Returns the exact target once time is up. This also catches a zero duration before the
  // division below.
  if (elapsed >= a.duration) return a.to;
  const float u = std::clamp(elapsed / a.duration, 0.0f, 1.0f);
  // Interpolates in double, so large scores keep their digits. From 0 to 1,000 with delay 0.2 and
  // duration 1, t = 0.7 gives 500.
  const double v = static_cast<double>(a.from) + static_cast<double>(a.to - a.from) * static_cast<double>(u);
  return RoundHalfEven64(v);
}

std::string FormatNumber(int64_t value, NumberStyle style) {
  switch (style) {
    case NumberStyle::Comma: return ToCommaString(value);
    case NumberStyle::MaxMinus: return ToMaxMinusFormattedCommaString(value);
    case NumberStyle::Plain: break;
  }
  return std::to_string(value);
}

std::string AnimatedText(const NumberAnimation& a, float t) { return FormatNumber(AnimatedValue(a, t), a.style); }

// The curve starts and ends slowly: a quarter of a second into 0 to 1,000 shows 156, not 250.
// Times outside the second are clamped to the end values.
int64_t SmoothCountValue(int64_t from, int64_t to, float elapsed) {
  const float t = std::clamp(elapsed / 1.0f, 0.0f, 1.0f);
  const float u = 3.0f * t * t - 2.0f * t * t * t;
  return RoundHalfEven64(static_cast<double>(from) + static_cast<double>(to - from) * static_cast<double>(u));
}

std::string RatingDeltaText(int32_t from, int32_t to) {
  // Widened before subtracting, so two distant int32 values cannot overflow.
  const int64_t d = static_cast<int64_t>(to) - from;
  return d < 1 ? std::string() : "+" + FormatRating(d);
}

std::string DiscDeltaText(int32_t from, int32_t to) {
  const int64_t d = static_cast<int64_t>(to) - from;
  return d < 1 ? std::string() : "+" + std::to_string(d);
}

ResultStaticView BuildResultView(const PlayOutcome& play, const LevelContentLoad& level, bool show_exscore,
                                 bool use_max_minus) {
  ResultStaticView v;
  // Values past either end are clamped so that the index stays within 0 to 7; the box below is
  // then used for 6 and 7.
  v.picture_index = std::clamp(level.dif, 0, 7);
  v.parallel_box = v.picture_index > 5;
  v.title_line = TitleWithAppendix(level.music_title_displayed, level.music_title_append);
  v.artist = level.artist;
  v.cover_path = level.cover_path;
  v.diff_label = level.diff_label;
  v.level_text = level.s_level;
  v.score_best_text = ToCommaString(static_cast<int64_t>(std::trunc(level.score)));
  // The same condition as in ResultNumberAnimations, so the best and the new EX score appear in
  // the same format.
  if (use_max_minus && level.ex_score > 0) {
    v.ex_best_text = ToMaxMinusFormattedCommaString(player::Precision(level.note_count, level.ex_score));
  } else {
    v.ex_best_text = ToCommaString(level.ex_score);
  }
  v.rank_sprite = Const::GetRankSprite(play.score, play.clear_state);
  v.clear_state_sprite = Const::GetClearStateSprite(false, play.clear_state);
  // An auto-played play is no best: it is not recorded.
  v.new_best_score = !play.auto_played && std::trunc(play.score) > std::trunc(level.score);
  // Ties are no new best. The score line above compares truncated values, so a gain of only a
  // fraction of a point does not count there either.
  v.new_best_ex = !play.auto_played && play.ex_score > level.ex_score;
  v.expand_exscore_panels = show_exscore;
  return v;
}

void ShareResults::SetStringData(const ScriptCodes* texts, std::string title, const std::string& title_append,
                                 const std::string& diff_label, float score) {
  // title is a by-value copy, so appending leaves the caller's string alone. "Song" with "Remix"
  // and the label "X" becomes "Song (Remix) [X]".
  if (!title_append.empty()) title += " (" + title_append + ")";
  title_displayed = title + " [" + diff_label + "]";
  score_str = std::to_string(static_cast<int64_t>(std::nearbyint(score)));
  // With no text table the built-in template is used, so sharing still produces a message.
  const std::string tmpl = texts ? texts->GetScriptValue("gameplay_result_shared_message") : "{title} {score}";
  shared_message = FillPlaceholders(tmpl, {{"{title}", title_displayed}, {"{score}", score_str}});
}

// Conditions on this one play are reported at 100 percent or not at all, while the running goals
// are reported every time with their current share. This play counts toward those goals only if it
// is already in the records passed in.
std::vector<AchievementReport> CheckAchievements(const PlayOutcome& p, int32_t dif, const GamePlayRecord& records) {
  std::vector<AchievementReport> out;
  if (p.auto_played) return out;  // nothing the player did
  auto add = [&](const char* name, bool cond) {
    if (cond) out.push_back({name, 100.0});
  };
  const int64_t misses = static_cast<int64_t>(p.acc_miss) + p.acc_extra_miss;
  add("clear", p.clear_state >= 2);
  add("gauge_clear", p.gauge_type == 1 && p.clear_state >= 3);
  add("failed", p.clear_state == 1);
  add("parallel", dif == 6);
  add("full_combo", p.clear_state >= 4);
  // The upper bound keeps this apart from perfect_1m, so one play cannot report both.
  add("score_990k", p.score >= 990000.0f && p.score < 1000000.0f);
  add("one_miss", p.acc_great == 0 && p.acc_good == 0 && misses == 1);
  add("one_great_good", p.acc_great + p.acc_good == 1 && misses == 0);
  add("perfect_1m", p.score >= 1000000.0f && p.clear_state == 5);
  const int32_t n = records.GetTotalClearCount();
  // With 12 clears, clears_10 is reported as 120 percent and clears_50 as 24.
  for (int goal : {10, 20, 30, 50, 100}) out.push_back({"clears_" + std::to_string(goal), n * 100.0 / goal});
  const int32_t m = records.GetLevelCountByClearLamp(4);
  for (int goal : {10, 20, 30, 50}) out.push_back({"full_combos_" + std::to_string(goal), m * 100.0 / goal});
  return out;
}

// ---- the update ----

namespace {
constexpr const char* kTag = "Lx_ResultScoreOp";

// Decides which popup the player sees: these two codes blame the device, and other failures of the
// main-data write are shown as a network problem.
bool IsStorageFailure(int32_t code) {
  return code == cloud::ErrorCode::kStorageFull || code == cloud::ErrorCode::kStorageFault;
}

// Wraps an answer so that it does nothing once the ResultUpdate is gone: self_ is the only lasting
// owner of the cell, and lock fails after it is released. The lock keeps the cell alive, not the
// object, so an answer and the destructor must not overlap.
template <class... A, class F>
std::function<void(A...)> Guard(const std::shared_ptr<ResultUpdate*>& self, F fn) {
  std::weak_ptr<ResultUpdate*> weak = self;
  return [weak, fn](A... a) {
    if (auto p = weak.lock()) fn(**p, a...);
  };
}
}  // namespace

// self_ stores this object's address, so the object has to stay in place while answers are
// pending. The data port and popup stack are held by reference and must outlive it.
ResultUpdate::ResultUpdate(PlayerDataPort& data, PopupStack& popups, LevelContentLoad level, PlayOutcome play)
    : data_(data),
      popups_(popups),
      level_(std::move(level)),
      play_(play),
      self_(std::make_shared<ResultUpdate*>(this)) {}

ResultUpdate::~ResultUpdate() = default;

void ResultUpdate::Run() {
  // Makes a second call harmless; otherwise the play would get a new play id and could be paid
  // again.
  if (step_ != Step::NotStarted) return;
  // Auto-play earns nothing: no record, reward, rating or leaderboard entry.
  if (play_.auto_played) {
    step_ = Step::AutoPlayed;
    return;
  }
  const int32_t num = level_.parent ? level_.parent->num : -1;
  const std::string uid = data_.UserId();
  const LevelRecord updater =
      GamePlayRecordManager::FromPlay(play_.score, play_.total_note_count, play_.ex_score, play_.clear_state);
  reward_ = CountRewardDisc(level_, play_);
  // The id is made once per play and kept in pending_, so each retry carries the same one and an
  // earlier write can be recognised.
  pending_.playId = PendingReward::NewPlayId(data_.NowMs());
  pending_.accountId = uid;
  pending_.disc = reward_;
  pending_.core = CountRewardCore(level_, play_);
  // -1 stands for no song to unlock, also when the level has no parent and so no number.
  pending_.upperLevelsSong = UnlocksUpperLevels(level_, play_) && num >= 0 ? num : -1;
  // The reward waits in the same save as the record, so a crash from here on can neither
  // keep the play without its reward nor (the cloud keeps the play's mark) pay it twice.
  std::optional<PendingReward> kept;
  // With nobody signed in, the record is saved without a waiting reward.
  if (!uid.empty()) kept = pending_;
  const cloud::Done saved = data_.AddPlayRecord(FourDigits(num), Const::DiffStr(level_.dif), updater, uid, kept);
  StopPoint("result-record-saved");
  // Kept in memory and sent to the cloud all the same; the player learns the device is full.
  if (!saved.ok() && IsStorageFailure(saved.code()) && !closed_) popups_.SetPopup(PopupCases::storageFailed);

  LeaderboardPlay entry;
  entry.song_num = num;
  entry.difficulty = Const::DiffStr(level_.dif);
  entry.score = play_.score;
  entry.total_notes = play_.total_note_count;
  entry.ex_score = play_.ex_score;
  entry.replay_hash = play_.replay_hash;
  entry.replay_version = kReplayVersion;
  // The leaderboard entry is sent only after the record sync has answered, whether or not it
  // succeeded. uid and entry are captured by value because Run has returned by then.
  data_.SyncPendingRecordsAsync(uid, Guard<bool>(self_, [uid, entry](ResultUpdate& r, bool) {
    r.data_.SubmitBestScoreAsync(uid, entry, Guard<bool>(r.self_, [](ResultUpdate& r2, bool) {
      r2.upload_finished_ = true;
    }));
  }));

  // Must follow AddPlayRecord, since the new rating is calculated from the records that now
  // include this play.
  WriteMainData();
}

// Serves both the first attempt and each retry from the popup. It reads the rating and user id
// afresh, while reward_ and pending_ stay as Run set them.
void ResultUpdate::WriteMainData() {
  step_ = Step::Writing;
  const std::string uid = data_.UserId();
  const int32_t r = reward_;
  const int32_t new_rating = data_.RecordData().gamePlayRecord.GetRatingValue(data_.Catalogue());
  const int32_t old_rating = data_.MainData().rating;
  // rating_shown_ keeps a retry from starting the animation again.
  if (old_rating < new_rating && !rating_shown_ && !closed_) {
    // The rating animation does not wait for the cloud.
    rating_shown_ = true;
    view_.rating_animating = true;
    view_.rating_from = old_rating;
    view_.rating_to = new_rating;
    view_.rating_delta_text = RatingDeltaText(old_rating, new_rating);
  }

  // Built from the wallet as it is when the write goes out, so a retry never adds onto a
  // stale copy, and empty when the play's mark shows an earlier write landed unheard.
  MainDataChange change = PlayRewardChange(pending_, new_rating, data_.NowMs());
  // Copied because the callback that settles the reward may run after this object is destroyed.
  const std::string play_id = pending_.playId;
  auto answer = Guard<cloud::Done>(self_, [r, uid](ResultUpdate& u, cloud::Done result) {
    if (!result.ok()) {
      LogInfo(kTag, "UserMainData Update Failed: " + result.message());
      // With nobody signed in a retry cannot succeed; after the screen closed there is
      // nowhere to offer it.
      if (u.closed_ || uid.empty()) {
        u.step_ = Step::Failed;
        return;
      }
      u.step_ = Step::RetryOffered;
      // The popup's id is known only after SetPopup returns, yet its button handler needs it to
      // close the popup. The shared box is filled afterwards and read when the button is pressed.
      auto box = std::make_shared<int>(0);
      std::weak_ptr<ResultUpdate*> weak = u.self_;
      // Say what failed: the device's storage, or the connection to the cloud.
      const PopupCases why = IsStorageFailure(result.code()) ? PopupCases::storageFailed : PopupCases::unstableNetwork;
      auto id = u.popups_.SetPopup(why, [weak, box] {
        if (auto self = weak.lock()) {
          (*self)->popups_.Close(*box);
          (*self)->WriteMainData();
        }
      });
      *box = id.value_or(0);
      return;
    }
    u.step_ = Step::Applied;
    if (u.closed_) return;
    const Wallet w = u.data_.MainData().wallet.value_or(Wallet{});
    u.view_.wallet_shown = true;
    u.view_.core_text = std::to_string(w.CoresAvailable());
    u.view_.disc_to = w.disc;
    // Works back from the wallet after the write, so the count-up ends on the true balance: 1,148
    // Disc with a reward of 148 counts from 1,000. Without a reward both ends are equal and
    // nothing animates.
    u.view_.disc_from = r > 0 ? static_cast<int32_t>(static_cast<int64_t>(w.disc) - r) : w.disc;
    u.view_.disc_delta_text = DiscDeltaText(u.view_.disc_from, u.view_.disc_to);
  });
  // The player's data outlives the screen: a reward the cloud took leaves the record file
  // even when the answer comes after the screen is gone.
  PlayerDataPort& data = data_;
  // Settling comes before the guarded answer and captures only the data port, so it happens even
  // when the answer is dropped. A failed write leaves the reward waiting in the record file.
  data_.WriteMainDataChange(uid, std::move(change), std::function<void(cloud::Done)>([&data, play_id, answer](cloud::Done result) {
    if (result.ok()) data.SettleReward(play_id);
    answer(result);
  }));
}

}  // namespace lx::frontend
