#pragma once
// Music selection: the song and level lists, their sorts and filters, the ring of row
// widgets, the detail area, collection cards, unlock and trial offers, and what is
// remembered for the next visit. MusicSelectModel decides; MusicSelectActions adds the
// cloud operations and the popups around it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/collection_dt.h"
#include "catalogue/const.h"
#include "catalogue/content_load.h"
#include "frontend/boot.h"

namespace lx {
class PrefsStore;
}

namespace lx {
class ScriptCodes;
}

namespace lx::frontend {

class PlayerDataPort;
class PopupStack;

// The remembered state of the screen, in the device preference store.
struct RememberedSelection {
  int32_t difficulty_index = 0;
  int32_t sorting_mode = 1;
  int32_t sorting_order = 0;
  int32_t collection_index = 0;
  int32_t song_index = 85;
  int32_t use_gauge = 0;
  bool operator==(const RememberedSelection&) const = default;
};
RememberedSelection ReadRememberedSelection();
void WriteRememberedSelection(const RememberedSelection& r);

struct SelectOptions {
  bool use_ex_score = false;   // "SystemOptions_ShowExscore"
  bool use_max_minus = false;  // "SystemOptions_UseMaxMinus"
  bool is_online = false;
  int row_count = 9;             // row widgets of the scene (at least 3)
  int pack_thumbnail_count = 4;  // thumbnails of a pack offer
};

// What an empty song list says: that there are no songs, or, when the song table could not
// be read, what failed (the table's own problem line, shown as typed).
std::string EmptySongListText(const ScriptCodes* texts, const std::string& table_problem);

// Halving movement of rows, cursor and cards: after frame n the moved thing is at
// 1 - 2^-n of the way, and placed exactly after 15 frames.
float HalvingPosition(float start, float target, int frames);
// The same curve at a fractional frame count (a display that is not 60 Hz moves alike).
float HalvingPositionAt(float start, float target, float frames);

// A song's length as the player reads it: "2:05", "1:02:03"; rounded to the second.
std::string LengthText(double seconds);

// Note graph rows: the first half and the part after the middle separator; both empty for a
// graph of 3 characters or fewer.
std::pair<std::string, std::string> SplitNoteGraph(std::string_view graph);
// A graph row animating from `from` to `to`, `t` seconds after it started: column i starts
// after i x 0.002 s and moves its digit linearly for 0.1 s. Empty texts count as zeros of
// the other's length; the end shows `to` exactly.
std::string NoteGraphText(std::string_view from, std::string_view to, float t);
float NoteGraphDuration(std::string_view from, std::string_view to);

// Vertical swipes over the list: one step per movement event that covers the threshold.
class SwipeInput {
 public:
  // 100 pixels, or 0.1 x screen height when the scene asks for the screen ratio.
  explicit SwipeInput(float threshold) : threshold_(threshold) {}
  // y grows upwards (a finger moving up gives +1).
  void Press(float y) { start_ = y, pressed_ = true; }
  int Drag(float y);
  void Release() { pressed_ = false; }

 private:
  float threshold_;
  float start_ = 0.0f;
  bool pressed_ = false;
};

// The preview of the selected song: a new path replaces the playing one, the same path
// keeps playing. It loops while the song stays selected.
class PreviewState {
 public:
  // True when the screen must stop the current clip and start `path` (looping).
  bool PlayPreview(const std::string& path);
  // True when something was playing.
  bool StopPreview();
  const std::string& playing() const { return path_; }

 private:
  std::string path_;
};

struct RowView {
  int index_in_load = -1;  // -1: empty and hidden
  float x = -24.0f, y = 0.0f;
  int ring_offset = 0;  // from the selected row; negative above
  bool wrapped = false;  // moved from one end of the ring to the other: place at once
  int dif = 0;
  std::string level_text;  // "PRL" for PARALLEL
  Rgba level_colour;
  std::string title_line;  // markup
  std::string artist;
  std::string rank_sprite;
  std::string clear_state_sprite;
  bool locked = false;
  std::string cover_path;
};

struct DifficultyTabView {
  bool valid = false;
  bool pressable = false;
  bool active = false;
  bool locked = false;
  std::string label;
  std::string value;
};

enum class UnlockOfferKind { None, Song, MusicPack, Level };

struct UnlockOfferView {
  UnlockOfferKind kind = UnlockOfferKind::None;
  ItemType currency = ItemType::Disc;
  int32_t price = 0;
  std::vector<int32_t> target_songs;  // catalogue numbers
  int32_t pack_index = -1;
  std::string pack_name;
  std::vector<std::string> pack_thumbnails;  // covers of the pack's other songs
};

struct SelectionView {
  bool empty = true;
  int32_t song_num = -1;
  bool song_locked = false;
  int32_t dif = 0;  // the shown difficulty
  std::string cover_path;
  std::string level_text;
  Rgba level_colour;
  std::string title_line;  // markup
  std::string artist, genre, cover_designer, pattern_designer;
  std::string rank_sprite, clear_state_sprite;
  std::string best_score_text, ex_score_text;
  std::string graph_row1, graph_row2;
  std::string preview_path;
  float preview_start = 0.0f;
  std::string music_path;  // the song itself (its length is read from the file's header)
  std::string bpm;         // the level's tempo text ("120-160" for a song that changes)
  int32_t note_count = 0;
  bool user_song = false;  // one of the player's own songs
  std::array<DifficultyTabView, 5> tabs;
  // Lock state
  bool playable = false;  // song and level unlocked: play and detail enabled
  bool show_scores = false;
  bool show_ex_score = false;
  bool show_trial_offer = false;
  int32_t trial_tickets = 0;
  UnlockOfferView offer;
};

struct CollectionStats {
  // Per difficulty 0..6.
  std::array<int32_t, 7> charts{}, cleared{}, full_combo{}, perfect{};
};
struct CollectionShown {
  int32_t charts = 0, cleared = 0, full_combo = 0, perfect = 0;
};
struct CollectionCardView {
  float x = 0.0f;
  bool selected = false;
  float brightness = 0.5f;
  std::string title;
};

class MusicSelectModel {
 public:
  MusicSelectModel(SelectOptions options, RememberedSelection remembered, std::vector<CollectionContent> collections,
                   std::vector<CollectionContent> packs);

  // Start-up and every rebuild: song views in catalogue order (built from the catalogue and
  // the player's data); the lists are rebuilt and sorted, and the rows refilled around the
  // remembered selection. Collection statistics are computed on the first call only.
  void SetSongs(std::vector<SongContentLoad> songs);
  void SetWallet(int32_t trial_tickets) { trial_tickets_ = trial_tickets; }
  // The price of music pack i for this player (the shop's bundle price, as the popup charges).
  void SetPackPrice(std::function<int32_t(int32_t)> price) { pack_price_ = std::move(price); }

  // ---- lists ----
  bool UsingLevelList() const;
  size_t ActiveListSize() const;
  bool Passes(size_t pos) const;
  const SongContentLoad& EntrySong(size_t pos) const;
  // The level an entry shows (none when the song has no level at the shown difficulty).
  const LevelContentLoad* EntryLevel(size_t pos) const;

  // ---- sorting ----
  void ApplySortingModeOnSongLoads(bool switch_mode, bool switch_order);
  void SwitchSortingMode() { ApplySortingModeOnSongLoads(true, false); }
  void SwitchSortingOrder() { ApplySortingModeOnSongLoads(false, true); }
  std::string SortLabelKey() const;
  std::string OrderLabel() const;

  // ---- rows ----
  // -1: the remembered selection; at or past the end: the last entry, searching backwards.
  void LoadLevelContentInfos(int target);
  void MoveSongSelectionIndexByDelta(int delta);
  void MoveSongSelectionTopBottom(bool is_top);
  std::vector<RowView> Rows() const;
  int cur_top_content_index() const { return top_; }
  int cur_sel_content_index() const { return sel_; }
  int min_load_index() const;
  int max_load_index() const;

  // ---- the selection ----
  SelectionView Selection() const;
  // The level of the selected row, if any.
  const LevelContentLoad* SelectedLevel() const;
  bool IsEmpty() const { return rows_[static_cast<size_t>(sel_)] < 0; }

  // ---- difficulty, level mode, gauge ----
  void OnSwitchRegularDifficulty(int dif);
  // True when PARALLEL was entered.
  bool OnSwitchLevelMode();
  // True when the gauge was switched on.
  bool ToggleGauge();

  // ---- collections ----
  void MoveCollectionSelectionIndexByDelta(int delta);
  std::vector<CollectionCardView> CollectionCards() const;
  const std::vector<CollectionStats>& Stats() const { return stats_; }
  CollectionShown ShownStats(int card) const;
  // A card whose song list changed (the player's own songs after a scan); its statistics are
  // counted again at the next SetSongs.
  void ReplaceCollection(size_t index, CollectionContent collection);

  // ---- leaving ----
  // What a play of the selected row hands to the loading scene; none when it cannot start.
  std::optional<PlayHandOff> OnClickLoadSong(bool is_trial_play) const;
  RememberedSelection ToRemember() const;

  // State (names as the screen's fields).
  int32_t sel_difficulty_index = 0;
  int32_t reg_difficulty_index = 0;
  int32_t sel_sorting_mode = 1;
  bool sel_sorting_order_rev = false;
  int32_t sel_level_mode = 0;
  int32_t sel_collection_num = 0;
  int32_t sel_song_num = 85;
  bool sel_song_locked = false;
  bool gauge_activated = false;

  const std::vector<SongContentLoad>& sLoad_all() const { return songs_; }
  // Positions into sLoad_all (song list) and (song position, dif) pairs (level list).
  const std::vector<size_t>& sLoad() const { return song_order_; }
  struct LevelEntry {
    size_t song;
    int dif;
  };
  const std::vector<LevelEntry>& lvLoad() const { return level_order_; }

 private:
  bool InCollection(const SongContentLoad& s) const;
  std::optional<size_t> FindPassing(size_t from, bool backwards, bool wrap) const;
  int RememberedPosition() const;
  void ShowSelection();
  void ComputeStats();
  void FillEmpty();
  RowView RowFor(int widget) const;
  // The unlock the locked song offers (by song, or its music pack).
  UnlockOfferView SongOffer(const SongContentLoad& s) const;

  SelectOptions opts_;
  std::vector<CollectionContent> collections_;
  std::vector<CollectionContent> packs_;
  std::vector<SongContentLoad> songs_;
  std::vector<size_t> song_order_;
  std::vector<LevelEntry> level_order_;
  std::vector<int> rows_;  // index_in_load per widget
  std::vector<bool> wrapped_;
  int top_ = 0;
  int sel_ = 0;
  int32_t trial_tickets_ = 0;
  std::function<int32_t(int32_t)> pack_price_;
  bool stats_ready_ = false;
  std::vector<CollectionStats> stats_;
};

enum class TutorialDialogue { PartB, Parallel, GaugeOn };
const char* TutorialDialogueKey(TutorialDialogue d);

// The request the screen hands to the unlock popup of the shop.
struct UnlockPopupRequest {
  UnlockOfferKind kind = UnlockOfferKind::None;  // Song, MusicPack (by pack) or collection
  std::vector<int32_t> songs;
  ItemType currency = ItemType::Disc;
  int32_t pack_index = -1;
  int32_t collection_index = -1;
};

// The screen's cloud operations. Every one shows the loading overlay (drawn above the
// popups) and holds its buttons until the cloud answers, so a double tap never spends twice.
class MusicSelectActions {
 public:
  using ViewBuilder = std::function<std::vector<SongContentLoad>()>;

  MusicSelectActions(MusicSelectModel& model, PlayerDataPort& data, PopupStack& popups, PrefsStore& prefs,
                     ViewBuilder build_views);
  ~MusicSelectActions();

  // Start-up: the first tutorial dialogue when it was never shown.
  void Start();

  void UnlockTargetDifficulty();
  void PlayWithTrialTicket();
  void OnSwitchLevelMode();
  void ToggleGauge();

  std::optional<UnlockPopupRequest> OnClickUnlockSong() const;
  std::optional<UnlockPopupRequest> OnClickUnlockMusicPack() const;
  UnlockPopupRequest OnClickUnlockCollection(int index) const;
  // The unlock popup's purchase control: false when another operation is running.
  bool BeginPurchase();
  // The purchase answered. `open_reward_window` is run by the completion popup's button.
  void OnPurchaseFinished(bool ok, std::function<void()> open_reward_window);

  void RefreshContentList();
  void OnDialogueFinished(TutorialDialogue d);
  // Leaving the screen: the remembered selection is written; later answers still change the
  // player's data but no view.
  void OnSceneClosed();

  bool overlay_visible() const { return busy_; }
  bool unlock_popup_visible() const { return unlock_popup_visible_; }
  void set_unlock_popup_visible(bool v) { unlock_popup_visible_ = v; }
  std::optional<PlayHandOff> TakePlayRequest();
  std::optional<TutorialDialogue> TakeDialogue();

 private:
  void RequestDialogue(TutorialDialogue d);

  MusicSelectModel& model_;
  PlayerDataPort& data_;
  PopupStack& popups_;
  PrefsStore& prefs_;
  ViewBuilder build_views_;
  bool busy_ = false;
  bool closed_ = false;
  bool unlock_popup_visible_ = false;
  std::optional<PlayHandOff> play_request_;
  std::vector<TutorialDialogue> dialogues_;
  std::shared_ptr<MusicSelectActions*> self_;
};

}  // namespace lx::frontend
