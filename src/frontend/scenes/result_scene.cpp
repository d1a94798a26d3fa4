// The result screen: the numbers of the play counting up, rank and clear marks, new bests,
// the rating and the Disc reward, while the play is folded into the records and the
// player's data.
#include <algorithm>
#include <cmath>
#include <memory>

#include "catalogue/text_table.h"
#include "frontend/number_format.h"
#include "frontend/play_hand_off.h"
#include "frontend/result.h"
#include "frontend/scenes/game_world.h"
#include "frontend/scenes/menu_scene.h"
#include "frontend/scenes/menu_widgets.h"
#include "frontend/scenes/scenes.h"
#include "frontend/scenes/settings_ui.h"
#include "frontend/scenes/user_song_library.h"
#include "frontend/user_song_views.h"
#include "gameplay/judgment.h"
#include "gameplay/replay_file.h"
#include "gameplay/timing_feedback.h"
#include "options/gameplay_options.h"
#include "options/system_options.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/log.h"

namespace lx::scenes {

namespace {

using frontend::ResultNumber;

// Build takes the finished play from GamePlayInfo, works out the texts and counting numbers, and
// stores the play; Animate then drives the labels from clocks on each Tick. Three cases run
// through the class: an ordinary level, which gets a ResultUpdate; a player's own song, which is
// folded into separate records; and a play shown again after its replay, which stores nothing.
class ResultScene final : public MenuScene {
 public:
  ResultScene() : MenuScene("Lx_ResultScore", {.header = true, .music = true}) {}

 private:
  // The options come first, since the view and the animations depend on them. KeepReplay needs
  // play_ and view_, and must run before the ResultUpdate is made, because it puts the replay's
  // hash into play_. BuildRewards fills user_result_, which the branch near the end reads.
  void Build() override {
    GameWorld& w = *GameWorld::Get();
    sys_.LoadFromPlayerPrefs();
    level_ = GamePlayInfo::contentInfo;
    play_ = frontend::OutcomeFromDetail(GamePlayInfo::detail, GamePlayInfo::gaugeInfo.type, GamePlayInfo::auto_played);
    view_ = frontend::BuildResultView(play_, level_, sys_.show_exscore, sys_.use_max_minus);
    anims_ = frontend::ResultNumberAnimations(play_, level_, sys_.show_exscore, sys_.use_max_minus);
    // Back from watching its replay, the play is shown again and kept nothing a second time.
    shown_again_ = GamePlayInfo::result_kept;
    // WatchReplay sets this request; it is dropped once the screen is back, so that it does not
    // carry over into the next play.
    GamePlayInfo::watch.reset();
    if (!shown_again_) KeepReplay(w);
    // Colours are looked up with the index capped at 6, so higher picture indices share the last
    // colour.
    const Color dc = theme::DiffColor(std::min(view_.picture_index, 6));
    const auto& s = UiSprites::Get();

    AddImage(main(), "DiffFog", s.glow, {-560, 0}, {1400, 1400}, dc.WithAlpha(0.2f)).decoration = true;
    // The song and its score, the judgments, the rewards: side by side, stacked on a
    // portrait screen.
    auto& fit = main().Add<FitBox>("Screen");
    fit.top_reserve = 124;
    fit.bottom_reserve = 120;  // the next button
    Node& song_side = fit.AddColumn("SongSide", {-340, 55}, {1240, 720});
    // Nodes inside a column use the column's own coordinates. This one spans x 380 to 900, and its
    // three buttons, centred at 470, 640 and 810 and 160 wide, fill 390 to 890 with gaps of 10.
    Node& detail_side = fit.AddColumn("DetailSide", {640, 55}, {520, 690});
    Node& reward_side = fit.AddColumn("RewardSide", {-180, -380}, {1100, 130});

    BuildSong(song_side, dc);
    BuildScore(song_side);
    BuildJudgments(detail_side);
    // Does more than build: for a player's own song it also folds the play into the records, so it
    // must run once per Build and before the branch below.
    const bool user_song = BuildRewards(reward_side, w);
    BuildButtons(detail_side);
    ShowIllustration(w);

    share_.SetStringData(&Lx_MainPlayerRef::s(), level_.music_title_displayed, level_.music_title_append,
                         level_.diff_label, play_.score);

    if (user_song) {
      // No rewards, no cloud: the wallet stays out of it.
      for (Node* n : wallet_parts_) n->SetActive(false);
      core_->SetActive(false);
      disc_->SetActive(false);
      disc_delta_->SetText(Tr("result_no_rewards"));
      disc_delta_->color = theme::kTextDim;
      disc_delta_->size.x = 560;
      disc_delta_->position.x = 180;
      disc_delta_->SetAlign(HAlign::Center);
      disc_delta_->SetFitToWidth(0.6f);
      // Reads user_result_, which BuildRewards has set whenever it returned true. An unchanged
      // rating gets no delta, and Animate leaves its number still as well.
      if (user_result_->rating_to != user_result_->rating_from)
        rating_delta_->SetText(frontend::RatingDeltaText(user_result_->rating_from, user_result_->rating_to));
    } else if (!shown_again_) {
      // The records and the player's data.
      update_ = std::make_unique<frontend::ResultUpdate>(w.data_port(), popups(), level_, play_);
      // The update may fill its view later; Animate looks at it on each frame.
      update_->Run();
      ReportAchievements();
    }
    ShowPerfectBest(sys_.show_exscore);
    // Set at the end, after shown_again_ has taken the old value. When the replay leads back here,
    // the next Build sees it and skips the replay file, the records and the achievements.
    GamePlayInfo::result_kept = true;
    // Runs once now so that the labels do not stand at their "0" placeholders in the first frame.
    Animate();
  }

  // Left: the song.
  void BuildSong(Node& song_side, Color dc) {
    auto& song = song_side.Add<Node>("Song");
    song.position = {-660, 40, 0};
    auto& frame = AddPanel(song, "CoverFrameImage", {0, 150}, {420, 420}, theme::kPanelDeep, dc, 20);
    frame.glow = dc.WithAlpha(0.3f);
    SpriteRef cover = LoadSprite(view_.cover_path);
    // The image node is made even without a picture, then hidden, so the frame behind it still
    // shows.
    AddImage(song, "CoverArtImage", cover, {0, 150}, {390, 390}).SetActive(cover != nullptr);
    // Centred under the cover, and kept off the screen's left edge.
    AddLabel(song, "SongTitle", view_.title_line, 44, theme::kText, {0, -110}, {560, 110}, HAlign::Center, true)
        .SetFitToWidth(kTitleMinScale);
    auto& artist = AddLabel(song, "Artist", view_.artist, 28, theme::kTextDim, {0, -180}, {560, 40});
    artist.SetPlain(true);
    artist.SetFitToWidth(kTitleMinScale);
    auto& lbox = AddPanel(song, view_.parallel_box ? "LevelTextBoxPRL" : "LevelTextBox", {0, -260}, {320, 90},
                          dc.WithAlpha(0.9f), theme::Mix(dc, Color::White(), 0.5f), 18);
    AddLabel(lbox, "DifficultyLabel_PRL", view_.diff_label, 26, Color::White(), {-60, 0}, {190, 50}, HAlign::Center,
             true)
        .SetPlain(true);
    AddLabel(lbox, "LevelValue", view_.level_text, 48, Color::White(), {90, 0}, {120, 80}, HAlign::Center, true);
  }

  // Centre: score, EX score, rank and clear.
  void BuildScore(Node& song_side) {
    auto& score = song_side.Add<Node>("ScorePanel");
    score.position = {-60, 60, 0};
    // Kept as a member, like the EX panel below, because Animate turns its border and glow gold
    // when a new best is revealed.
    score_bg_ = &AddPanel(score, "ScoreBG", {0, 170}, {640, 220}, theme::kPanel, theme::kCyan.WithAlpha(0.6f), 24);
    AddLabel(score, "ScoreCaption", Tr("result_score"), 24, theme::kTextFaint, {-200, 250}, {220, 34}, HAlign::Left, true);
    new_best_score_ = &AddLabel(score, "NewBest_Score", Tr("result_new_best"), 24, theme::kGold, {200, 250}, {220, 34},
                                HAlign::Right, true);
    new_best_score_->SetActive(false);
    // Registering a label in texts_ under its ResultNumber is all that is needed to have it
    // counted up: Animate finds it by the field of the animation and skips fields with no label.
    texts_[int(ResultNumber::Score)] = &AddLabel(score, "Score", "0", 96, theme::kText, {0, 175}, {620, 120},
                                                 HAlign::Center, true);
    texts_[int(ResultNumber::Score)]->SetShadow(theme::kCyan.WithAlpha(0.4f), {0, 0});
    AddLabel(score, "ScoreBest", FillPlaceholders(Tr("result_best"), {{"{score}", view_.score_best_text}}), 26, theme::kTextDim, {0, 90}, {600, 36});
    // Caption, number and best each on a line of their own.
    ex_bg_ = &AddPanel(score, "ExScoreBG", {0, -40}, {640, 150}, theme::kPanel, theme::kViolet.WithAlpha(0.5f), 20);
    AddLabel(score, "ExCaption", Tr("result_ex_score"), 22, theme::kTextFaint, {-200, 12}, {220, 30}, HAlign::Left, true);
    new_best_ex_ = &AddLabel(score, "NewBest_ExScore", Tr("result_new_best"), 22, theme::kGold, {200, 12}, {220, 30}, HAlign::Right,
                             true);
    new_best_ex_->SetActive(false);
    texts_[int(ResultNumber::ExScore)] = &AddLabel(score, "ExScore", "0", 52, theme::kCyan, {0, -32}, {600, 64},
                                                   HAlign::Center, true);
    AddLabel(score, "ExScoreBest", FillPlaceholders(Tr("result_best"), {{"{score}", view_.ex_best_text}}), 22, theme::kTextDim, {0, -92}, {600, 30});
    rank_ = &AddImage(score, "RankImage", LoadSprite(view_.rank_sprite), {-170, -240}, {200, 200});
    // A sprite name that loads nothing hides the mark instead of leaving a blank square; the clear
    // mark below does the same.
    rank_->SetActive(rank_->sprite != nullptr);
    clear_ = &AddImage(score, "ClearstateImage", LoadSprite(view_.clear_state_sprite), {130, -240}, {360, 72});
    clear_->SetActive(clear_->sprite != nullptr);
  }

  // Right: the judgments, the timing view and the buttons under them.
  void BuildJudgments(Node& detail_side) {
    auto& det = detail_side.Add<Node>("DetailWindow");
    det.position = {640, 110, 0};
    AddPanel(det, "Panel", {0, 0}, {500, 560}, theme::kPanel, theme::kViolet.WithAlpha(0.5f), 24);
    // The illustration in use, faint behind the counts and inside their panel.
    illustration_ = &AddImage(det, "Illustration", nullptr, {0, 0}, {470, 530}, Color(1, 1, 1, 0.18f));
    illustration_->decoration = true;
    // One row of the count table. With a key the caption is translated; without one the caption
    // text itself is shown.
    struct Line {
      ResultNumber f;
      const char* caption;  // also the node name; judgment names are the same in every language
      Color c;
      const char* key = nullptr;
    };
    // The order here is the order on screen. Rows are 55 apart, so the nine of them run from y 225
    // to -215, inside a panel that reaches from 280 to -280.
    const Line lines[] = {{ResultNumber::AccPerfectBest, "PERFECT+", theme::kGold},
                          {ResultNumber::AccPerfect, "PERFECT", theme::kCyan},
                          {ResultNumber::AccGreat, "GREAT", theme::kGreen},
                          {ResultNumber::AccGood, "GOOD", theme::kViolet},
                          {ResultNumber::AccMiss, "MISS", theme::kDanger},
                          {ResultNumber::TotalNotes, "NOTES", theme::kTextDim, "result_notes"},
                          {ResultNumber::MaxCombo, "MAX COMBO", theme::kText, "result_max_combo"},
                          {ResultNumber::NotesFast, "FAST", theme::kCyan},
                          {ResultNumber::NotesSlow, "SLOW", theme::kMagenta}};
    float y = 225;
    counts_ = &det.Add<Node>("Counts");
    for (const auto& l : lines) {
      auto& cap = AddLabel(*counts_, std::string("Caption") + l.caption, l.key ? Tr(l.key) : std::string(l.caption), 28,
                           l.c, {-110, y}, {260, 44}, HAlign::Left, true);
      cap.SetFitToWidth(0.6f);
      texts_[int(l.f)] = &AddLabel(*counts_, std::string("Value") + l.caption, "0", 34, theme::kText, {120, y}, {200, 44},
                                   HAlign::Right, true);
      // Remembers the caption and the number of this row, which ShowPerfectBest dims.
      if (l.f == ResultNumber::AccPerfectBest) perfect_best_row_ = {&cap, texts_[int(l.f)]};
      y -= 55;
    }
    BuildTiming(det);
    ex_toggle_ = &AddButton(detail_side, "ExScoreToggle", Tr(sys_.show_exscore ? "result_ex_on" : "result_ex_off"), {470, -245}, {160, 70},
                            [this] { ActivateExScore(!sys_.show_exscore); }, ButtonStyle::Secondary, theme::kCyan, 26);
    ex_toggle_->selected = sys_.show_exscore;
    timing_button_ = &AddButton(detail_side, "TimingButton", Tr("result_timing"), {640, -245}, {160, 70},
                                [this] { ShowTiming(!timing_->Active()); }, ButtonStyle::Secondary, theme::kGold, 26);
    timing_button_->caption->SetFitToWidth(0.6f);
  }

  // Bottom: rating and wallet; true for a player's own song.
  bool BuildRewards(Node& reward_side, GameWorld& w) {
    auto& bottom = reward_side.Add<Node>("Rewards");
    bottom.position = {-180, -380, 0};
    // The notice (a saved picture) goes below this row: under the header it would cover the score.
    PlaceNoticeBelow(&AddPanel(bottom, "Panel", {0, 0}, {1100, 130}, theme::kPanelDeep, theme::kGold.WithAlpha(0.5f), 24));
    // Under the wallet, where a reward would have shown.
    if (play_.auto_played)
      AddLabel(bottom, "AutoPlayed", Tr("result_auto_played"), 22, theme::kGold, {180, -47}, {700, 30},
               HAlign::Center, true);
    // A player's own song keeps its records apart: its rating is the player-songs one.
    const bool user_song = level_.parent && level_.parent->IsUserSong();
    // Folding the play again would count it twice, so the result stored by the first showing is
    // used.
    if (user_song && shown_again_) {
      user_result_ = LastUserSongResult();
      // With both ends equal the label below starts at the final rating, and Build and Animate see
      // no change.
      user_result_->rating_from = user_result_->rating_to;  // no count-up the second time
    } else if (user_song) {
      UserSongLibrary& lib = UserSongLibrary::Instance();
      // Folds the play into the records in memory, keeps a copy for a second showing, and only
      // then writes the records out.
      user_result_ = frontend::FoldUserSongPlay(lib.records(), lib.library(), level_, play_);
      LastUserSongResult() = *user_result_;
      lib.SaveRecords();
    }
    // Kept a panel's padding in from its left edge.
    AddLabel(bottom, "RatingCaption", Tr(user_song ? "result_user_rating" : "header_rating"), 22, theme::kTextFaint,
             {-310, 30}, {420, 30}, HAlign::Left, true);
    // Starts at the rating before the play for a player's own song; Animate counts it up from
    // there.
    rating_ = &AddLabel(bottom, "RatingValueText",
                        frontend::FormatRating(user_song ? user_result_->rating_from : w.data_port().MainData().rating), 48,
                        user_song ? theme::kGreen : theme::kGold, {-350, -15}, {340, 64}, HAlign::Left, true);
    rating_delta_ = &AddLabel(bottom, "RatingValueText_Delta", "", 30, theme::kGreen, {-120, -15}, {200, 50},
                              HAlign::Left, true);
    // The icons are collected so that Build can hide them together for a player's own song; the
    // amounts beside them are hidden by name.
    wallet_parts_.push_back(&AddImage(bottom, "CoreIcon", LoadSprite("Lx_Image/Items/ItemWallet/item_core"), {60, 0}, {60, 60}));
    core_ = &AddLabel(bottom, "currencyCoreValueText", "", 36, theme::kText, {160, 0}, {140, 50}, HAlign::Left, true);
    wallet_parts_.push_back(&AddImage(bottom, "DiscIcon", LoadSprite("Lx_Image/Items/ItemWallet/item_disc"), {290, 0}, {60, 60}));
    disc_ = &AddLabel(bottom, "currencyDiscValueText", "", 36, theme::kText, {390, 0}, {140, 50}, HAlign::Left, true);
    disc_delta_ = &AddLabel(bottom, "currencyDiscValueText_Delta", "", 30, theme::kGreen, {500, 0}, {120, 50},
                            HAlign::Left, true);
    // The wallet may be missing, which shows as zero. These are the amounts before the update is
    // started in Build, and Animate replaces them when the update's view says the wallet is shown.
    const auto& wallet = w.data_port().MainData().wallet;
    core_->SetText(std::to_string(wallet ? wallet->CoresAvailable() : 0));
    disc_->SetText(std::to_string(wallet ? wallet->disc : 0));
    return user_song;
  }

  void BuildButtons(Node& detail_side) {
    AddButton(detail_side, "ShareButton", Tr("result_share"), {810, -245}, {160, 70}, [this] { Share(); }, ButtonStyle::Secondary,
              theme::kViolet, 28);
    next_ = &AddButton(main(), "ResultNext", Tr("result_next"), {820, -470}, {240, 90}, [this] {
      PlayTick();
      shutter().Goto("Lx_SelectMusic");
    }, ButtonStyle::Accent, theme::kCyan, 34);
    // Replaces the place given above with one tied to the {1, 0} anchor, so the button keeps its
    // distance from that corner at other screen shapes.
    next_->SetLayout(RectLayout::At({1, 0}, {-160, 70}, {260, 90}));
    next_->default_focus = true;
    // The play just played, watched back from its recording (auto-play has none).
    const auto& rec = GamePlayInfo::recording;
    // A recording that was not finished gets no button, by the same test that KeepReplay uses for
    // storing one.
    if (rec && rec->finished && !play_.auto_played) {
      auto& watch = AddButton(main(), "WatchReplay", Tr("result_watch"), {560, -470}, {240, 90}, [this] { WatchReplay(); },
                              ButtonStyle::Secondary, theme::kCyan, 30);
      // Stands left of the next button: it spans -570 to -310 from the anchor, the other -290 to
      // -30, which leaves a gap of 20.
      watch.SetLayout(RectLayout::At({1, 0}, {-440, 70}, {260, 90}));
      watch.caption->SetFitToWidth(0.6f);
    }
  }

  // The illustration in use.
  void ShowIllustration(GameWorld& w) {
    const auto& data = w.data_port().MainData();
    // Profile and worn items may both be absent; the illustration is then number 0.
    const int ill = data.profile && data.profile->itemOnUse ? data.profile->itemOnUse->Illustration : 0;
    illustration_->sprite = LoadSprite(Const::GetCustomizableItemSprite(ItemType::Illustrations, ill));
    FillInto(*illustration_, {470, 530});  // fitted, a wide picture left bare bands in the panel
    illustration_->SetActive(illustration_->sprite != nullptr);
  }

  // Static, because the scene object is destroyed and made again when the player goes to watch the
  // replay. BuildTiming clears it for a new play.
  static bool& SyncOfferTaken() {
    static bool taken = false;
    return taken;
  }

  // Static for the same trip: it carries the folded result of a player's own song from the first
  // showing to the next one.
  static std::optional<frontend::UserSongPlayResult>& LastUserSongResult() {
    static std::optional<frontend::UserSongPlayResult> last;
    return last;
  }

  // The play scene plays the recording back with the music and comes back here.
  void WatchReplay() {
    // leaving_ stops a second press from starting the change of scene twice.
    if (leaving_ || !GamePlayInfo::recording) return;
    leaving_ = true;
    PlayTick();
    GamePlayInfo::watch = GamePlayInfo::recording;
    // Both ways out of the play scene, finishing and quitting, lead back to this screen, where
    // result_kept tells Build that the play is already stored.
    GamePlayInfo::scene_on_quit = GamePlayInfo::scene_on_complete = "Lx_ResultScore";
    shutter().GotoImmediately("Lx_LoadMusic");
  }

  // Called after the update's Run, so the record data is read once the update has been started.
  void ReportAchievements() {
    frontend::PlayerDataPort& data = GameWorld::Get()->data_port();
    for (const auto& r : frontend::CheckAchievements(play_, level_.dif, data.RecordData().gamePlayRecord))
      data.ReportAchievement(r.name, r.percent);
  }

  // Dims the row instead of hiding it, so the other rows stay where they are.
  void ShowPerfectBest(bool on) {
    perfect_best_row_.first->alpha = on ? 1.f : 0.35f;
    perfect_best_row_.second->alpha = on ? 1.f : 0.35f;
  }

  // Beside the records: the play's replay (auto-play has nothing to replay).
  void KeepReplay(GameWorld& w) {
    const auto& rec = GamePlayInfo::recording;
    if (!rec || !rec->finished || play_.auto_played || w.data_dir().empty()) return;
    const ReplayShelf shelf{w.data_dir() / "replays"};
    // Taken from the view, which was built from the play and the level before anything was stored.
    // This mark travels with the file and is what the replay list shows as a personal best.
    const bool best = view_.new_best_score || view_.new_best_ex;
    const Result<std::filesystem::path> file = shelf.Put(*rec, ReplayLevelKey(level_.chart_path), best);
    if (file.ok()) {
      LogInfo("Replays", "kept " + file.value().string());
      // The leaderboard entry names the replay by its file's hash.
      if (auto text = fs::ReadText(file.value())) play_.replay_hash = ContentHash(*text);
    } else
      LogFailed("Replays", "Keep", file.message());
  }

  // How early or late the taps were: a histogram from early (left) to late (right), mean
  // and spread, and the offer to move the timing offset when the taps say so.
  void BuildTiming(Node& det) {
    // Builds the whole timing view, hidden, in the same panel as the counts. Without a recording
    // the offsets are empty: no bars and no mean line are drawn, and the text says there is
    // nothing to show.
    timing_ = &det.Add<Node>("Timing");
    const std::vector<float> offsets =
        GamePlayInfo::recording ? GamePlayInfo::recording->tap_offsets : std::vector<float>{};
    const TimingSummary s = SummarizeTiming(offsets);
    AddLabel(*timing_, "TimingTitle", Tr("result_timing"), 30, theme::kGold, {0, 235}, {440, 44}, HAlign::Center, true);
    constexpr float kWidth = 440, kHeight = 220, kBase = -20;
    const float bar = kWidth / TimingSummary::kBins;
    AddPanel(*timing_, "HistogramBack", {0, kBase + kHeight * 0.5f}, {kWidth + 16, kHeight + 16}, theme::kPanelDeep,
             theme::kViolet.WithAlpha(0.3f), 10);
    // Turns milliseconds into width for the window, the grid lines and the mean. With bins
    // covering 300 ms, for example, one ms is about 1.47 wide and the line at 50 stands about 73
    // from the middle.
    const float unit = kWidth / (TimingSummary::kBins * TimingSummary::kBinMs);  // per ms, early to the left
    // The Perfect window behind the bars, and faint lines every 50 ms.
    const float perfect_ms = TimingRanges{}.timing_range[1] * 1000;
    AddPanel(*timing_, "PerfectWindow", {0, kBase + kHeight * 0.5f}, {2 * perfect_ms * unit, kHeight},
             theme::kGold.WithAlpha(0.08f), std::nullopt, 0);
    for (int g : {-100, -50, 50, 100})
      AddPanel(*timing_, "Grid" + std::to_string(g), {g * unit, kBase + kHeight * 0.5f}, {1, kHeight},
               Color(1, 1, 1, 0.12f), std::nullopt, 0);
    for (int i = 0; i < TimingSummary::kBins; ++i) {
      const int32_t n = s.bins[static_cast<size_t>(i)];
      if (n == 0) continue;
      // Heights are relative to the tallest bin, with a floor of 4 so that a few taps stay
      // visible: 1 tap beside a tallest bin of 200 would be 1.1 high and is drawn as 4.
      const float h = std::max(4.f, kHeight * static_cast<float>(n) / static_cast<float>(std::max(1, s.tallest)));
      // Within the Perfect window in gold, outside it in the colours of FAST and SLOW.
      const float centre_ms = (i + 0.5f - TimingSummary::kBins / 2.0f) * TimingSummary::kBinMs;
      const Color col = std::fabs(centre_ms) < perfect_ms ? theme::kGold
                        : centre_ms < 0                   ? theme::kCyan
                                                          : theme::kMagenta;
      AddPanel(*timing_, "Bin" + std::to_string(i), {-kWidth * 0.5f + bar * (i + 0.5f), kBase + h * 0.5f},
               {bar - 3, h}, col, std::nullopt, 3);
    }
    AddPanel(*timing_, "Zero", {0, kBase + kHeight * 0.5f}, {2, kHeight + 10}, Color(1, 1, 1, 0.45f), std::nullopt, 1);
    if (s.count > 0) {
      // The mean has the opposite sign to the graph's axis, so it is negated: a mean of 20 stands
      // at -20, on the FAST side. The clamp keeps the line from running far off for extreme
      // values.
      const float mean_x = std::clamp(-s.mean_ms, -150.f, 150.f) * unit;
      AddPanel(*timing_, "Mean", {mean_x, kBase + kHeight * 0.5f}, {4, kHeight + 10}, theme::kText, std::nullopt, 2);
    }
    AddLabel(*timing_, "Fast", "FAST", 22, theme::kCyan, {-kWidth * 0.5f + 40, kBase - 24}, {100, 30}, HAlign::Left,
             true);
    AddLabel(*timing_, "Slow", "SLOW", 22, theme::kMagenta, {kWidth * 0.5f - 40, kBase - 24}, {100, 30}, HAlign::Right,
             true);
    AddLabel(*timing_, "Range", "\u00B1" + std::to_string(TimingSummary::kBins * TimingSummary::kBinMs / 2) + " ms", 20, theme::kTextFaint, {0, kBase - 24}, {160, 30});
    auto ms = [](float v) {
      // Rounded before the sign is chosen, so 12.6 gives "+13 ms", -3.2 gives "-3 ms" and 0.4
      // gives "0 ms" without a plus.
      const long r = std::lround(v);
      return (r > 0 ? "+" : "") + std::to_string(r) + " ms";
    };
    auto& stats = AddLabel(*timing_, "TimingStats",
                           s.count == 0 ? Tr("result_timing_none")
                                        : FillPlaceholders(Tr("result_timing_stats"),
                                                           {{"{mean}", ms(s.mean_ms)},
                                                            {"{sd}", std::to_string(std::lround(s.sd_ms)) + " ms"},
                                                            {"{taps}", std::to_string(s.count)}}),
                           24, theme::kText, {0, -90}, {460, 36});
    stats.SetFitToWidth(0.6f);
    // The offer: the calibration's own rule over the play's taps.
    GamePlayOptions opts;
    // The offer is worked out from the offset saved now, so the options are loaded first.
    opts.LoadLocalGamePlayOptions();
    // Taken once, it is not offered again when the play is shown again after its replay.
    if (!shown_again_) SyncOfferTaken() = false;
    // Left empty when an offer was already taken for this play; the note and the button are still
    // built, but hidden further down.
    if (!SyncOfferTaken()) sync_offer_ = SyncOffer(offsets, opts.note_sync);
    sync_note_ = &AddLabel(*timing_, "SyncNote", "", 22, theme::kTextDim, {0, -136}, {460, 32});
    sync_note_->SetFitToWidth(0.6f);
    sync_button_ = &AddButton(*timing_, "SyncOffer", "", {0, -205}, {440, 70}, [this] { AcceptSyncOffer(); },
                              ButtonStyle::Accent, theme::kGold, 24);
    sync_button_->caption->SetFitToWidth(0.6f);
    if (sync_offer_) {
      // The average is in seconds, unlike the mean in the statistics: 0.012 is shown as "+12 ms".
      sync_note_->SetText(FillPlaceholders(Tr("result_sync_note"), {{"{mean}", ms(sync_offer_->average * 1000)}}));
      sync_button_->caption->SetText(
          FillPlaceholders(Tr("result_sync_offer"), {{"{shift}", ms(sync_offer_->average * 1000)}}));
    }
    sync_button_->SetActive(sync_offer_.has_value());
    sync_note_->SetActive(sync_offer_.has_value());
    // The counts are shown first; the timing button swaps the two.
    timing_->SetActive(false);
  }

  // The counts and the timing view share one panel, so one is hidden whenever the other is shown.
  // The button's lambda passes the opposite of the present state.
  void ShowTiming(bool on) {
    PlayTick();
    timing_->SetActive(on);
    counts_->SetActive(!on);
    timing_button_->selected = on;
  }

  // Loads the options again and changes the one value, so the other settings are written back as
  // they were saved. The note then tells how the saving went, and it stays visible while the
  // button goes.
  void AcceptSyncOffer() {
    if (!sync_offer_) return;
    GamePlayOptions opts;
    opts.LoadLocalGamePlayOptions();
    opts.note_sync = sync_offer_->recommended_sync;
    const bool saved = opts.SaveLocalGamePlayOptions();
    sync_button_->SetActive(false);
    sync_note_->SetText(saved ? FillPlaceholders(Tr("result_sync_done"), {{"{value}", ThreeDecimals(opts.note_sync)}})
                              : Tr("result_save_failed"));
    // Without an offer a further call returns at the top. The static flag keeps the offer away
    // when this play is shown again after its replay.
    sync_offer_.reset();
    SyncOfferTaken() = true;
  }

  // The choice is saved at once. The view is not rebuilt; only the animations for the toggle are
  // made anew, and their clock starts from zero while the main one runs on.
  void ActivateExScore(bool active) {
    sys_.show_exscore = active;
    sys_.SaveToPlayerPrefs();
    ex_toggle_->caption->SetText(Tr(active ? "result_ex_on" : "result_ex_off"));
    ex_toggle_->selected = active;
    // The two perfect counts run again from the toggle on.
    toggle_anims_ = frontend::ExScoreToggleAnimations(play_, active);
    toggle_t_ = 0;
    ShowPerfectBest(active);
  }

  void Share() {
    // The desktop has no share sheet: the picture goes to the player's pictures, never
    // over an earlier one.
    const std::filesystem::path pictures = fs::PicturesDir();
    if (pictures.empty()) {
      ShowNotice(Tr("result_save_failed"));
      return;
    }
    const std::filesystem::path file = fs::UniqueName(pictures, "lumavex-result", ".png");
    // The capture ends later, perhaps after the scene has closed. The callback holds its own share
    // of the flag, which Closing sets to false, and tests it before using self.
    MenuScene* self = this;
    auto alive = alive_;
    app().CaptureScreen(file, [self, alive, file](bool ok) {
      if (!*alive) return;
      self->ShowNotice(ok ? FillPlaceholders(Tr("result_saved"), {{"{file}", fs::ShownPath(file)}}) : Tr("result_save_failed"));
    });
    LogInfo("ShareResults", share_.shared_message);
  }

  void Tick() override {
    Animate();
    // Return or Space moves on, as NEXT does, unless the keys put the focus on another button.
    Input& in = app().input();
    // A focus that is not visible counts as none, so Return still means NEXT for a player who has
    // not been moving with the keys.
    const Control* focus = app().events().KeyFocusVisible() ? app().events().KeyFocus() : nullptr;
    if ((in.KeyPressed(Key::Return) || in.KeyPressed(Key::Space)) && !popups().AnyOpen() && (!focus || focus == next_) &&
        next_->Usable()) {
      // Both keys are consumed before the click, so the same press does not also act on whatever
      // reads the keys after this.
      in.Consume(Key::Return), in.Consume(Key::Space);
      next_->on_click();
    }
  }

  // Rewrites the labels from clocks, so what is shown depends on the time passed and not on how
  // often it ran. The one-time steps, such as the gold borders and the delta texts, are guarded by
  // flags or by the node already being visible.
  void Animate() {
    t_ += Game();
    for (const auto& a : anims_)
      if (Label* l = texts_[int(a.field)]) l->SetText(frontend::AnimatedText(a, t_));
    // A play the gauge ended judged part of the chart only: the chart's total stands beside it.
    const int64_t judged = int64_t(play_.acc_perfect_best) + play_.acc_perfect + play_.acc_great + play_.acc_good +
                           play_.acc_miss + play_.acc_extra_miss;
    if (Label* l = texts_[int(ResultNumber::TotalNotes)]; l && judged < play_.total_note_count)
      l->SetText(l->Text() + " / " + std::to_string(play_.total_note_count));
    // Runs after the main loop, so for the fields it covers the toggle's numbers win over those
    // just written.
    if (!toggle_anims_.empty()) {
      toggle_t_ += Game();
      for (const auto& a : toggle_anims_)
        if (Label* l = texts_[int(a.field)]) l->SetText(frontend::AnimatedText(a, toggle_t_));
    }
    // The badge waits for the counting to get on: one second for the score, 1.3 for the EX score,
    // so the two do not appear together. Its own visibility makes this happen once.
    if (view_.new_best_score && t_ >= 1.0f && !new_best_score_->Active()) {
      new_best_score_->SetActive(true);
      score_bg_->border = theme::kGold;
      score_bg_->glow = theme::kGold.WithAlpha(0.3f);
    }
    if (view_.new_best_ex && t_ >= 1.3f && !new_best_ex_->Active()) {
      new_best_ex_->SetActive(true);
      ex_bg_->border = theme::kGold;
      ex_bg_->glow = theme::kGold.WithAlpha(0.25f);
    }
    // Player's own songs have no update_, so rating_t_ is advanced either here or in the part
    // below, not in both.
    if (user_result_ && user_result_->rating_to != user_result_->rating_from) {
      rating_t_ += Game();
      rating_->SetText(frontend::FormatRating(
          frontend::SmoothCountValue(user_result_->rating_from, user_result_->rating_to, rating_t_)));
    }
    // A player's own song and a play shown again end here, as neither has an update.
    if (!update_) return;
    const auto& v = update_->view();
    if (v.rating_animating) {
      // The delta is written when the count begins; the clock starts moving only then, so a late
      // update still counts from the beginning.
      if (!rating_started_) {
        rating_started_ = true;
        rating_delta_->SetText(v.rating_delta_text);
      }
      rating_t_ += Game();
      rating_->SetText(frontend::FormatRating(frontend::SmoothCountValue(v.rating_from, v.rating_to, rating_t_)));
    }
    if (v.wallet_shown) {
      // Cores jump to their new amount while discs count up. The header is refreshed here once,
      // not on each frame.
      if (!wallet_started_) {
        wallet_started_ = true;
        core_->SetText(v.core_text);
        disc_delta_->SetText(v.disc_delta_text);
        if (header()) header()->Refresh();
      }
      disc_t_ += Game();
      // With nothing gained the final number is written directly, without the counting curve.
      disc_->SetText(std::to_string(v.disc_from == v.disc_to
                                        ? v.disc_to
                                        : frontend::SmoothCountValue(v.disc_from, v.disc_to, disc_t_)));
    }
  }

  void OnBack() override { shutter().Goto("Lx_SelectMusic"); }

  // Clears the flag first, so a capture that ends from now on leaves the scene alone, then tells
  // the update that its scene has closed.
  void Closing() override {
    *alive_ = false;
    if (update_) update_->OnSceneClosed();
  }

  SystemOptions sys_;
  // The level and the play are held here by value, apart from GamePlayInfo. They are declared
  // before update_, which is made from them, and so are destroyed after it.
  LevelContentLoad level_;
  frontend::PlayOutcome play_;
  frontend::ResultStaticView view_;
  std::vector<frontend::NumberAnimation> anims_, toggle_anims_;
  std::unique_ptr<frontend::ResultUpdate> update_;
  std::optional<frontend::UserSongPlayResult> user_result_;
  Node *counts_ = nullptr, *timing_ = nullptr;
  UiButton *timing_button_ = nullptr, *sync_button_ = nullptr;
  Label* sync_note_ = nullptr;
  std::optional<SyncRecommendation> sync_offer_;
  std::vector<Node*> wallet_parts_;
  frontend::ShareResults share_;
  // Separate clocks: t_ runs from the first frame, the others from the moment their own count
  // begins.
  float t_ = 0, toggle_t_ = 0, rating_t_ = 0, disc_t_ = 0;
  bool rating_started_ = false, wallet_started_ = false;
  bool shown_again_ = false, leaving_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Indexed by ResultNumber, so the size must stay above its largest value in use. Entries without
  // a label are null, and Animate tests for that.
  Label* texts_[11] = {};
  std::pair<Label*, Label*> perfect_best_row_{};
  Panel *score_bg_ = nullptr, *ex_bg_ = nullptr;
  Label *new_best_score_ = nullptr, *new_best_ex_ = nullptr;
  Image *rank_ = nullptr, *clear_ = nullptr, *illustration_ = nullptr;
  UiButton *ex_toggle_ = nullptr, *next_ = nullptr;
  Label *rating_ = nullptr, *rating_delta_ = nullptr, *core_ = nullptr, *disc_ = nullptr, *disc_delta_ = nullptr;
};

}  // namespace

// The way into this file for the rest of the program, which sees a plain Scene. Each call makes a
// new object, so what must outlast a showing is kept in statics or GamePlayInfo.
std::unique_ptr<Scene> MakeResultScene() { return std::make_unique<ResultScene>(); }

}  // namespace lx::scenes
