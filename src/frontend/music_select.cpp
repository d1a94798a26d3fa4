/*
 * Works out what the song selection screen shows and what leaves it. MusicSelectModel keeps songs_
 * unsorted and sorts index lists over it; rows_ holds positions in the active list, so a change of
 * sorting, mode, difficulty or collection must be followed by LoadLevelContentInfos. Selection and
 * Rows then build plain views from that state. MusicSelectActions sits on top: it confirms
 * spending through popups, writes player data and rebuilds the songs through RefreshContentList.
 * There busy_ keeps actions from overlapping, and closed_ stops answers from touching a screen
 * that has gone.
 */
#include "frontend/music_select.h"
#include "catalogue/text_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "catalogue/enums.h"
#include "catalogue/shop_dt.h"
#include "frontend/data_port.h"
#include "frontend/number_format.h"
#include "frontend/popups.h"
#include "frontend/scene_flow.h"
#include "frontend/text_util.h"
#include "gameplay/play_records.h"
#include "options/system_options.h"
#include "platform/log.h"
#include "platform/numeric.h"
#include "platform/prefs_store.h"
#include "playerdata/keys.h"

namespace lx::frontend {

// An empty problem text means the table was read and simply has nothing to show. Otherwise the
// reason is escaped, because the line is markup. Without a text table the keys stand in for the
// texts.
std::string EmptySongListText(const ScriptCodes* texts, const std::string& table_problem) {
  auto text = [texts](const char* key) { return texts ? texts->GetScriptValue(key) : std::string(key); };
  if (table_problem.empty()) return text("music_no_content");
  return FillPlaceholders(text("music_table_unreadable"), {{"{reason}", EscapeMarkup(table_problem)}});
}

namespace {
constexpr const char* kTag = "Lx_SelectMusicOp";
// Slot of the parallel chart in a song's Level list; the regular difficulties use slots 0 to 4.
constexpr int kParallel = 6;
// Used for the offer on the button, the balance check and the charge, so the three agree.
constexpr int32_t kLevelUnlockPrice = 1000;

// Null when the song has fewer slots than asked for. A slot can also exist without holding a
// playable level, which is what LevelValid adds.
const LevelContentLoad* LevelAt(const SongContentLoad& s, int dif) {
  if (dif < 0 || dif >= static_cast<int>(s.Level.size())) return nullptr;
  return &s.Level[static_cast<size_t>(dif)];
}

bool LevelValid(const SongContentLoad& s, int dif) {
  const LevelContentLoad* l = LevelAt(s, dif);
  return l && l->is_valid;
}

// Takes 64 bits so that callers can subtract two 32-bit values without overflow.
int Sign(int64_t v) { return (v > 0) - (v < 0); }

// Both parts are escaped before the size tag is added, so characters in a title cannot act as
// markup.
std::string RowTitle(const std::string& title, const std::string& append) {
  std::string t = EscapeMarkup(title);
  if (!append.empty()) t += " <size=36>" + EscapeMarkup(append) + "</size>";
  return t;
}
}  // namespace

// ---- remembered selection ----

RememberedSelection ReadRememberedSelection() {
  RememberedSelection r;
  r.difficulty_index = Prefs::DifficultyIndex();
  r.sorting_mode = Prefs::SortingMode();
  r.sorting_order = Prefs::SortingOrder();
  r.collection_index = Prefs::CollectionIndex();
  r.song_index = Prefs::SongIndex();
  r.use_gauge = Prefs::UseGauge();
  return r;
}

void WriteRememberedSelection(const RememberedSelection& r) {
  Prefs::SetDifficultyIndex(r.difficulty_index);
  Prefs::SetSortingMode(r.sorting_mode);
  Prefs::SetSortingOrder(r.sorting_order);
  Prefs::SetCollectionIndex(r.collection_index);
  Prefs::SetSongIndex(r.song_index);
  Prefs::SetUseGauge(r.use_gauge);
  // One flush after the six values, so they are stored together.
  PrefsStore::Instance().Flush();
}

// ---- small pieces ----

float HalvingPosition(float start, float target, int frames) {
  // Each frame covers half of the remaining way: from 0 to 100 it gives 50, 75, 87.5. After 15
  // frames less than a ten-thousandth of the way is left, so it snaps to the target.
  if (frames >= 15) return target;
  float p = start;
  for (int i = 0; i < frames; ++i) p += (target - p) * 0.5f;
  return p;
}

// Closed form of HalvingPosition for fractions of a frame. Whole frames agree with the loop: 3
// frames give 1 - 1/8, or 87.5 on the way from 0 to 100.
float HalvingPositionAt(float start, float target, float frames) {
  if (frames >= 15) return target;
  if (frames <= 0) return start;
  return start + (target - start) * (1.0f - std::exp2(-frames));
}

std::string LengthText(double seconds) {
  // Rounds before splitting, so 59.6 s becomes 60 and reads 1:00, not 0:60. 3725 s reads 1:02:05,
  // and negative lengths count as 0.
  const long total = std::lround(std::max(0.0, seconds));
  const long h = total / 3600, m = total / 60 % 60, s = total % 60;
  char buf[32];
  if (h > 0)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", h, m, s);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", m, s);
  return buf;
}

// Cuts by code points, not bytes, and drops the one in the middle, which separates the halves: of
// 7 code points, 0 to 2 and 4 to 6 remain. Three or fewer give two empty rows.
std::pair<std::string, std::string> SplitNoteGraph(std::string_view graph) {
  const size_t n = CodePointCount(graph);
  if (n <= 3) return {};
  const size_t half = n / 2;
  return {CodePointSubstr(graph, 0, half), CodePointSubstr(graph, half + 1)};
}

// Columns start 0.002 s apart and take 0.1 s each, so 51 columns need 0.2 s. NoteGraphText uses
// the same two numbers; change them together.
float NoteGraphDuration(std::string_view from, std::string_view to) {
  const size_t n = std::max(CodePointCount(from), CodePointCount(to));
  if (n == 0) return 0.0f;
  return static_cast<float>(n - 1) * 0.002f + 0.1f;
}

std::string NoteGraphText(std::string_view from, std::string_view to, float t) {
  std::u32string a = DecodeUtf8(from);
  std::u32string b = DecodeUtf8(to);
  if (a.empty() && b.empty()) return {};
  // At the end the target text itself is returned, so zeros padded on for a shorter target
  // disappear.
  if (t >= NoteGraphDuration(from, to)) return std::string(to);
  // Columns pair up one by one; a shorter text is padded with zeros.
  const size_t n = std::max(a.size(), b.size());
  a.resize(n, U'0');
  b.resize(n, U'0');
  std::u32string out(n, U'0');
  for (size_t i = 0; i < n; ++i) {
    const float start = static_cast<float>(i) * 0.002f;
    // Progress of this column from 0 to 1. Column 10 starts at 0.02 s and is halfway at 0.07 s,
    // where a 2 turning into an 8 shows 5.
    const float u = std::clamp((t - start) / 0.1f, 0.0f, 1.0f);
    const bool digits = a[i] >= U'0' && a[i] <= U'9' && b[i] >= U'0' && b[i] <= U'9';
    // Anything but a pair of digits cannot be counted through, so it switches over when its column
    // is done.
    if (!digits) {
      out[i] = u >= 1.0f ? b[i] : a[i];
      continue;
    }
    // The difference is taken as signed int because char32_t is unsigned and a falling digit, such
    // as 8 to 2, would wrap around.
    const float d = static_cast<float>(a[i] - U'0') + static_cast<float>(static_cast<int>(b[i]) - static_cast<int>(a[i])) * u;
    out[i] = U'0' + static_cast<char32_t>(std::clamp(RoundHalfEven(d), 0, 9));
  }
  return EncodeUtf8(out);
}

// Gives one step per call at most and measures the next from where the finger is now. With a
// threshold of 50, a jump from 0 to 120 is one step, and the next needs 50 more from 120.
int SwipeInput::Drag(float y) {
  if (!pressed_) return 0;
  const float dy = y - start_;
  if (std::fabs(dy) < threshold_) return 0;
  start_ = y;
  return dy > 0 ? 1 : -1;
}

// True means the caller has to start playback; the same path again returns false, so a running
// preview is not restarted.
bool PreviewState::PlayPreview(const std::string& path) {
  if (path == path_) return false;
  path_ = path;
  return true;
}

// Returns whether a preview was set. Clearing the path lets the same one be started again later.
bool PreviewState::StopPreview() {
  const bool was = !path_.empty();
  path_.clear();
  return was;
}

// ---- the model ----

MusicSelectModel::MusicSelectModel(SelectOptions options, RememberedSelection r,
                                   std::vector<CollectionContent> collections, std::vector<CollectionContent> packs)
    : opts_(options), collections_(std::move(collections)), packs_(std::move(packs)) {
  // At least three rows, so that the selected one in the middle has a neighbour on either side.
  opts_.row_count = std::max(3, opts_.row_count);
  rows_.assign(static_cast<size_t>(opts_.row_count), -1);
  wrapped_.assign(rows_.size(), false);
  sel_ = opts_.row_count / 2;
  sel_level_mode = static_cast<int32_t>(LevelMode::REGULAR);
  // A remembered index outside the regular difficulties falls back to 0.
  const int32_t dif = r.difficulty_index > 4 || r.difficulty_index < 0 ? 0 : r.difficulty_index;
  sel_difficulty_index = dif;
  reg_difficulty_index = dif;
  // The second modulo brings negative values into 0 to 3: -1 becomes 3.
  sel_sorting_mode = ((r.sorting_mode % 4) + 4) % 4;
  sel_sorting_order_rev = r.sorting_order > 0;
  sel_collection_num = r.collection_index;
  // With no collections at all, a non-negative remembered index is kept as it is.
  if (sel_collection_num < 0 || (sel_collection_num >= static_cast<int32_t>(collections_.size()) &&
                                 !collections_.empty())) {
    sel_collection_num = 0;
  }
  sel_song_num = r.song_index;
  gauge_activated = r.use_gauge > 0;
}

// Replaces the songs and rebuilds both index lists, since old positions mean nothing for the new
// vector. The final sort also refills the rows around the remembered song.
void MusicSelectModel::SetSongs(std::vector<SongContentLoad> songs) {
  songs_ = std::move(songs);
  song_order_.clear();
  level_order_.clear();
  for (size_t i = 0; i < songs_.size(); ++i) {
    song_order_.push_back(i);
    for (int d = 0; d <= 4; ++d) {
      // Only valid levels get an entry, which is why the sorts over level_order_ can use LevelAt
      // without a null check.
      if (LevelValid(songs_[i], d)) level_order_.push_back({i, d});
    }
  }
  std::stable_sort(level_order_.begin(), level_order_.end(), [&](const LevelEntry& a, const LevelEntry& b) {
    return LevelAt(songs_[a.song], a.dif)->p_level > LevelAt(songs_[b.song], b.dif)->p_level;
  });
  // Statistics are kept across refreshes and counted again after ReplaceCollection has marked them
  // stale.
  if (!stats_ready_) ComputeStats();
  ApplySortingModeOnSongLoads(false, false);
}

// True when the list runs over single levels instead of songs: a song with three valid regular
// levels then has three entries. Positions from one list must not be used in the other.
bool MusicSelectModel::UsingLevelList() const {
  return sel_sorting_mode == static_cast<int32_t>(SortMusicListBy::LevelValue) &&
         sel_level_mode == static_cast<int32_t>(LevelMode::REGULAR);
}

size_t MusicSelectModel::ActiveListSize() const { return UsingLevelList() ? level_order_.size() : song_order_.size(); }

// pos is a position in the active list, not a song number, and must be below ActiveListSize.
const SongContentLoad& MusicSelectModel::EntrySong(size_t pos) const {
  return UsingLevelList() ? songs_[level_order_[pos].song] : songs_[song_order_[pos]];
}

// In the song list this can be null, because a song may lack the selected difficulty. Passes
// filters those out.
const LevelContentLoad* MusicSelectModel::EntryLevel(size_t pos) const {
  if (UsingLevelList()) return LevelAt(songs_[level_order_[pos].song], level_order_[pos].dif);
  return LevelAt(songs_[song_order_[pos]], sel_difficulty_index);
}

// Index 0 takes everything but players' songs, 1 to 3 compare the song's own collection_index, and
// 4 and up look the number up in the card's list. An index beyond the loaded collections also
// falls back to collection_index.
bool MusicSelectModel::InCollection(const SongContentLoad& s) const {
  // Players' own songs live in their own collection only, never in "all songs".
  if (sel_collection_num == 0) return !s.IsUserSong();
  // From index 4 on a card lists its own songs, the same set its statistics count.
  if (sel_collection_num >= 4 && sel_collection_num < static_cast<int32_t>(collections_.size())) {
    const auto& list = collections_[static_cast<size_t>(sel_collection_num)].Songs;
    return std::find(list.begin(), list.end(), s.num) != list.end();
  }
  return s.collection_index == sel_collection_num;
}

// The one filter for what may appear. Positions get into rows_ through FindPassing, which asks
// this, so code that reads a filled row can rely on a valid level being there.
bool MusicSelectModel::Passes(size_t pos) const {
  if (pos >= ActiveListSize()) return false;
  const SongContentLoad& s = EntrySong(pos);
  if (s.IsRemovedContent()) return false;
  const LevelContentLoad* l = EntryLevel(pos);
  if (!l || !l->is_valid) return false;
  return InCollection(s);
}

// ---- sorting ----

void MusicSelectModel::ApplySortingModeOnSongLoads(bool switch_mode, bool switch_order) {
  if (switch_mode) sel_sorting_mode = (sel_sorting_mode + 1) % 4;
  if (switch_order) sel_sorting_order_rev = !sel_sorting_order_rev;
  // A negative c puts a first; d turns that round for the reversed order. Unlocked entries stay on
  // top in both directions because that test returns before d is applied.
  const int d = sel_sorting_order_rev ? -1 : 1;
  const int dif = sel_difficulty_index;
  auto song_level = [&](const SongContentLoad& s) { return LevelAt(s, dif); };

  const auto key = static_cast<SortMusicListBy>(sel_sorting_mode);
  if (key == SortMusicListBy::LevelValue && sel_level_mode == static_cast<int32_t>(LevelMode::REGULAR)) {
    std::stable_sort(level_order_.begin(), level_order_.end(), [&](const LevelEntry& a, const LevelEntry& b) {
      const SongContentLoad& sa = songs_[a.song];
      const SongContentLoad& sb = songs_[b.song];
      if (sa.is_unlocked != sb.is_unlocked) return sa.is_unlocked;
      // Higher level first, ties by lower song number. Levels 12 and 9 give Sign(9 - 12) = -1, so
      // 12 leads; reversed, the product is 1 and 9 leads.
      int c = Sign(static_cast<int64_t>(LevelAt(sb, b.dif)->p_level) - LevelAt(sa, a.dif)->p_level);
      if (c == 0) c = Sign(static_cast<int64_t>(sa.num) - sb.num);
      return c * d < 0;
    });
  } else {
    std::stable_sort(song_order_.begin(), song_order_.end(), [&](size_t ia, size_t ib) {
      const SongContentLoad& a = songs_[ia];
      const SongContentLoad& b = songs_[ib];
      if (a.is_unlocked != b.is_unlocked) return a.is_unlocked;
      const LevelContentLoad* la = song_level(a);
      const LevelContentLoad* lb = song_level(b);
      int c = 0;
      switch (key) {
        case SortMusicListBy::LevelValue:
          // Reached in parallel mode only, as the regular level sort took the branch above. It
          // compares the level text, not p_level.
          c = CompareTextFolded(la ? la->s_level : "", lb ? lb->s_level : "");
          c = Sign(c);
          if (c == 0) c = Sign(static_cast<int64_t>(a.num) - b.num);
          break;
        case SortMusicListBy::ReleasedDate:
          // Goes by song number, highest first; no date is looked at.
          c = Sign(static_cast<int64_t>(b.num) - a.num);
          break;
        case SortMusicListBy::AlphabeticOrder:
          c = Sign(CompareTextFolded(a.music_title_displayed, b.music_title_displayed));
          break;
        case SortMusicListBy::Score: {
          // A song without this level counts as score 0, so the comparison holds for it as well.
          const float sa = la ? la->score : 0.0f;
          const float sb = lb ? lb->score : 0.0f;
          c = sa > sb ? -1 : (sa < sb ? 1 : 0);
          // Equal scores, such as the many unplayed zeros, go by higher level and then by lower
          // song number.
          if (c == 0) c = Sign(static_cast<int64_t>(lb ? lb->p_level : 0) - (la ? la->p_level : 0));
          if (c == 0) c = Sign(static_cast<int64_t>(a.num) - b.num);
          break;
        }
      }
      return c * d < 0;
    });
  }
  // Positions have changed meaning, so the rows are filled again around the remembered song.
  LoadLevelContentInfos(-1);
}

std::string MusicSelectModel::SortLabelKey() const {
  // Indexed by the sorting mode, so the order must follow the values of SortMusicListBy.
  static const char* keys[] = {"sortby_level", "sortby_released", "sortby_abcorder", "sortby_score"};
  return keys[std::clamp(sel_sorting_mode, 0, 3)];
}

std::string MusicSelectModel::OrderLabel() const { return sel_sorting_order_rev ? "▲" : "▼"; }

// ---- rows ----

int MusicSelectModel::RememberedPosition() const {
  // In the level list song and difficulty must both match, otherwise the song alone. If the song
  // is not there, 0 makes the search begin at the top.
  const size_t n = ActiveListSize();
  for (size_t i = 0; i < n; ++i) {
    if (UsingLevelList()) {
      if (songs_[level_order_[i].song].num == sel_song_num && level_order_[i].dif == sel_difficulty_index)
        return static_cast<int>(i);
    } else if (songs_[song_order_[i]].num == sel_song_num) {
      return static_cast<int>(i);
    }
  }
  return 0;
}

// Finds the nearest position that passes, starting with from itself. Without wrap a forward search
// from the list's end finds nothing, which callers use by passing last + 1. With wrap it looks at
// n positions, one full round, and then gives up.
std::optional<size_t> MusicSelectModel::FindPassing(size_t from, bool backwards, bool wrap) const {
  const size_t n = ActiveListSize();
  if (n == 0) return std::nullopt;
  if (!wrap) {
    if (backwards) {
      // Starts one above and decrements in the test, so position 0 is still visited and the
      // unsigned counter is not used below zero.
      for (size_t i = std::min(from, n - 1) + 1; i-- > 0;) {
        if (Passes(i)) return i;
      }
    } else {
      for (size_t i = from; i < n; ++i) {
        if (Passes(i)) return i;
      }
    }
    return std::nullopt;
  }
  size_t p = from % n;
  for (size_t step = 0; step < n; ++step) {
    if (Passes(p)) return p;
    p = backwards ? (p + n - 1) % n : (p + 1) % n;
  }
  return std::nullopt;
}

void MusicSelectModel::FillEmpty() {
  std::fill(rows_.begin(), rows_.end(), -1);
  std::fill(wrapped_.begin(), wrapped_.end(), false);
}

// A negative target means the remembered song, one past the end means the last entry. The middle
// row is filled first, then the rows below and above it outwards, without wrapping: if the first
// entry is selected with five rows, the upper two stay at -1.
void MusicSelectModel::LoadLevelContentInfos(int target) {
  const size_t n = ActiveListSize();
  const int count = opts_.row_count;
  top_ = 0;
  // Puts the ring back to its start with the selection in the middle. Moves shift top_ and sel_
  // together and so keep it there.
  sel_ = count / 2;
  FillEmpty();
  if (n == 0) return;
  bool backwards = false;
  size_t start = 0;
  if (target < 0) {
    start = static_cast<size_t>(RememberedPosition());
  } else if (static_cast<size_t>(target) >= n) {
    start = n - 1;
    // From the end the search has to run backwards; forwards it would wrap round to the first
    // entry.
    backwards = true;
  } else {
    start = static_cast<size_t>(target);
  }
  // Wraps so that a remembered song hidden by the filter gives way to the next one that passes,
  // from the top if need be. If none passes, the rows stay empty and sel_song_num keeps its value.
  const std::optional<size_t> found = FindPassing(start, backwards, true);
  if (!found) return;
  rows_[static_cast<size_t>(sel_)] = static_cast<int>(*found);
  int last = static_cast<int>(*found);
  for (int w = sel_ + 1; w < count; ++w) {
    // A negative last means the list ended at an earlier row, so the remaining rows stay empty
    // too.
    const auto next = last < 0 ? std::nullopt : FindPassing(static_cast<size_t>(last) + 1, false, false);
    rows_[static_cast<size_t>(w)] = next ? static_cast<int>(*next) : -1;
    last = rows_[static_cast<size_t>(w)];
  }
  int first = static_cast<int>(*found);
  for (int w = sel_ - 1; w >= 0; --w) {
    // Position 0 has nothing before it, and subtracting 1 there would wrap the unsigned index.
    const auto prev = first <= 0 ? std::nullopt : FindPassing(static_cast<size_t>(first) - 1, true, false);
    rows_[static_cast<size_t>(w)] = prev ? static_cast<int>(*prev) : -1;
    first = rows_[static_cast<size_t>(w)];
  }
  ShowSelection();
}

// The rows are a ring: a step refills the one that leaves the screen and turns top_ and sel_, so
// the others keep their slots. With five rows, top_ 0 and sel_ 2, a step down loads slot 0 with
// the entry after slot 4's and ends at top_ 1, sel_ 3. Moving stops early when the neighbour is
// empty.
void MusicSelectModel::MoveSongSelectionIndexByDelta(int delta) {
  const int count = opts_.row_count;
  // The marks cover the rows recycled by this call, so those of the previous move are dropped
  // first.
  std::fill(wrapped_.begin(), wrapped_.end(), false);
  const int steps = std::abs(delta);
  for (int s = 0; s < steps; ++s) {
    if (delta > 0) {
      const int below = (sel_ + 1) % count;
      if (rows_[static_cast<size_t>(below)] < 0) break;
      const int bottom = (top_ + count - 1) % count;
      const int last = rows_[static_cast<size_t>(bottom)];
      std::optional<size_t> next;
      // An empty bottom row means the list has already ended, so the recycled row becomes empty as
      // well.
      if (last >= 0) next = FindPassing(static_cast<size_t>(last) + 1, false, false);
      rows_[static_cast<size_t>(top_)] = next ? static_cast<int>(*next) : -1;
      wrapped_[static_cast<size_t>(top_)] = true;
      top_ = (top_ + 1) % count;
      sel_ = (sel_ + 1) % count;
    } else {
      const int above = (sel_ + count - 1) % count;
      if (rows_[static_cast<size_t>(above)] < 0) break;
      const int bottom = (top_ + count - 1) % count;
      const int first = rows_[static_cast<size_t>(top_)];
      std::optional<size_t> prev;
      if (first > 0) prev = FindPassing(static_cast<size_t>(first) - 1, true, false);
      rows_[static_cast<size_t>(bottom)] = prev ? static_cast<int>(*prev) : -1;
      wrapped_[static_cast<size_t>(bottom)] = true;
      top_ = bottom;
      sel_ = (sel_ + count - 1) % count;
    }
  }
  ShowSelection();
}

void MusicSelectModel::MoveSongSelectionTopBottom(bool is_top) {
  // The list size is one past the last position, which LoadLevelContentInfos takes as a search
  // from the end.
  LoadLevelContentInfos(is_top ? 0 : static_cast<int>(ActiveListSize()));
}

int MusicSelectModel::min_load_index() const {
  int m = -1;
  for (int r : rows_) {
    // Empty rows hold -1 and would win the minimum, so they are skipped. The result is -1 when no
    // row is filled.
    if (r >= 0 && (m < 0 || r < m)) m = r;
  }
  return m;
}

int MusicSelectModel::max_load_index() const {
  int m = -1;
  for (int r : rows_) m = std::max(m, r);
  return m;
}

// Copies the selected row into the fields that are remembered and offered for unlocking. An empty
// row leaves them alone, so the last song is still known when a filter shows nothing.
void MusicSelectModel::ShowSelection() {
  const int pos = rows_[static_cast<size_t>(sel_)];
  if (pos < 0) return;
  const SongContentLoad& s = EntrySong(static_cast<size_t>(pos));
  sel_song_num = s.num;
  sel_song_locked = !s.is_unlocked;
  if (UsingLevelList()) {
    // A row of the level list brings its own difficulty. Storing it as the regular one too makes
    // it what a return from parallel mode restores.
    sel_difficulty_index = level_order_[static_cast<size_t>(pos)].dif;
    reg_difficulty_index = sel_difficulty_index;
  }
}

RowView MusicSelectModel::RowFor(int w) const {
  RowView v;
  const int count = opts_.row_count;
  // Distance of slot w from the top of the ring, made non-negative for slots before top_. With
  // five rows, top_ 3 and slot 1 it is 3, so the offset is 1 and y is -150, one row below the
  // middle.
  const int ring = ((w - top_) % count + count) % count;
  v.ring_offset = ring - count / 2;
  v.y = -150.0f * static_cast<float>(v.ring_offset);
  v.wrapped = wrapped_[static_cast<size_t>(w)];
  v.index_in_load = rows_[static_cast<size_t>(w)];
  // An empty row still carries its place and wrapped mark, so it can be moved along with the
  // others.
  if (v.index_in_load < 0) return v;
  const SongContentLoad& s = EntrySong(static_cast<size_t>(v.index_in_load));
  const LevelContentLoad* l = EntryLevel(static_cast<size_t>(v.index_in_load));
  v.dif = l->dif;
  v.level_text = l->dif == kParallel ? "PRL" : l->s_level;
  v.level_colour = Const::DiffColor(l->dif);
  v.title_line = RowTitle(l->music_title_displayed, l->music_title_append);
  v.artist = l->artist;
  v.rank_sprite = Const::GetRankSprite(l->trial_count, l->score, l->clear_state);
  v.clear_state_sprite = Const::GetClearStateSprite(true, l->clear_state);
  v.locked = !s.is_unlocked;
  v.cover_path = l->cover_path;
  return v;
}

std::vector<RowView> MusicSelectModel::Rows() const {
  std::vector<RowView> out;
  for (int w = 0; w < opts_.row_count; ++w) out.push_back(RowFor(w));
  return out;
}

// Null when the selected row is empty.
const LevelContentLoad* MusicSelectModel::SelectedLevel() const {
  const int pos = rows_[static_cast<size_t>(sel_)];
  return pos < 0 ? nullptr : EntryLevel(static_cast<size_t>(pos));
}

namespace {

// Titles, credits, scores and the note graph of the selected level.
void FillLevelFigures(SelectionView& v, const LevelContentLoad& l, const SelectOptions& opts) {
  v.cover_path = l.cover_path;
  v.level_text = l.dif == kParallel ? "PRL" : l.s_level;
  v.level_colour = Const::DiffColor(l.dif);
  v.title_line = RowTitle(l.music_title_displayed, l.music_title_append);
  v.artist = l.artist;
  v.genre = l.genre;
  v.cover_designer = l.cover_designer;
  v.pattern_designer = l.pattern_designer;
  v.rank_sprite = Const::GetRankSprite(l.trial_count, l.score, l.clear_state);
  v.clear_state_sprite = Const::GetClearStateSprite(false, l.clear_state);
  // A level without a try shows dashes, so it can be told apart from a real score of 0.
  if (l.trial_count == 0) {
    v.best_score_text = "-";
    v.ex_score_text = "-";
  } else {
    // Cut, not rounded, so 999999.9 is not shown as a million.
    v.best_score_text = ToCommaString(static_cast<int64_t>(std::trunc(l.score)));
    v.ex_score_text = opts.use_max_minus && l.ex_score > 0
                          ? ToMaxMinusFormattedCommaString(player::Precision(l.note_count, l.ex_score))
                          : std::to_string(l.ex_score);
  }
  std::tie(v.graph_row1, v.graph_row2) = SplitNoteGraph(l.note_graph);
  v.preview_path = l.music_p_file_path;
  v.preview_start = l.preview_start;
  v.music_path = l.music_file_path;
  v.bpm = l.bpm;
  v.note_count = l.note_count;
}

// Fills one tab per regular difficulty. A slot without a valid level leaves its tab at the
// defaults, unless the song is a player's own.
void FillDifficultyTabs(std::array<DifficultyTabView, 5>& tabs, const SongContentLoad& s, int selected) {
  for (int d = 0; d < 5; ++d) {
    auto& t = tabs[static_cast<size_t>(d)];
    const LevelContentLoad* tl = LevelAt(s, d);
    if (!tl || !tl->is_valid) {
      // Players' songs often have one level in any slot: every tab leads to the songs
      // that have it.
      if (s.IsUserSong()) {
        t.pressable = true;
        t.active = d == selected;
        t.label = Const::DiffStr(d);
      }
      continue;
    }
    t.valid = true;
    t.pressable = true;
    t.active = d == selected;
    // This is the lock of the level alone; a locked song does not show here.
    t.locked = !tl->is_unlocked;
    t.label = tl->diff_label;
    t.value = tl->s_level;
  }
}

}  // namespace

// Builds the view anew on each call. The level can be dereferenced because a filled row has passed
// Passes.
SelectionView MusicSelectModel::Selection() const {
  SelectionView v;
  v.dif = sel_difficulty_index;
  const int pos = rows_[static_cast<size_t>(sel_)];
  if (pos < 0) {
    // Empty list: every tab shows its name with "-" and stays pressable.
    for (int d = 0; d < 5; ++d) {
      auto& t = v.tabs[static_cast<size_t>(d)];
      t.label = Const::DiffStr(d);
      t.value = "-";
      t.pressable = true;
      t.active = d == sel_difficulty_index;
    }
    return v;
  }
  v.empty = false;
  const SongContentLoad& s = EntrySong(static_cast<size_t>(pos));
  const LevelContentLoad& l = *EntryLevel(static_cast<size_t>(pos));
  v.song_num = s.num;
  v.song_locked = !s.is_unlocked;
  FillLevelFigures(v, l, opts_);
  v.user_song = s.IsUserSong();
  FillDifficultyTabs(v.tabs, s, sel_difficulty_index);
  // Lock state and offers.
  const bool unlocked = s.is_unlocked && l.is_unlocked;
  v.playable = unlocked;
  v.show_scores = unlocked;
  v.show_ex_score = unlocked && opts_.use_ex_score;
  // A trial is offered just for something locked, and needs a connection and a ticket.
  if (!unlocked && opts_.is_online && trial_tickets_ > 0) {
    v.show_trial_offer = true;
    v.trial_tickets = trial_tickets_;
  }
  // The song's lock comes first: while it holds, the offer opens the song, and a locked level is
  // offered on its own once the song is open.
  if (!s.is_unlocked) {
    v.offer = SongOffer(s);
  } else if (!l.is_unlocked) {
    v.offer = {UnlockOfferKind::Level, ItemType::Disc, kLevelUnlockPrice, {s.num}, -1, {}, {}};
  }
  return v;
}

UnlockOfferView MusicSelectModel::SongOffer(const SongContentLoad& s) const {
  UnlockOfferView offer;
  switch (static_cast<SongUnlockType>(s.unlock_type)) {
    // The button shows what the popup charges: the fixed price of the unlock type (the
    // content check keeps unlock_type_append equal to it).
    case SongUnlockType::UnlockWithCoreIndiviudal:
      return {UnlockOfferKind::Song, ItemType::Core, UnlockPopupSongPrice(s.unlock_type), {s.num}, -1, {}, {}};
    case SongUnlockType::UnlockWithDisc:
      return {UnlockOfferKind::Song, ItemType::Disc, UnlockPopupSongPrice(s.unlock_type), {s.num}, -1, {}, {}};
    case SongUnlockType::MusicPack_Core:
      break;
    default:
      return offer;  // free, trigger-required and removed songs offer nothing
  }
  // For this unlock type unlock_type_append is the index of the pack, not a price.
  offer.kind = UnlockOfferKind::MusicPack;
  offer.currency = ItemType::Core;
  offer.pack_index = s.unlock_type_append;
  const int idx = s.unlock_type_append;
  // With an unknown pack the offer keeps its kind and index, but price, name and songs stay at
  // their defaults.
  if (idx < 0 || idx >= static_cast<int>(packs_.size())) return offer;
  const CollectionContent& pack = packs_[static_cast<size_t>(idx)];
  offer.price = pack_price_ ? pack_price_(idx) : 0;
  offer.pack_name = pack.collection_title;
  offer.target_songs = pack.Songs;
  for (int32_t n : pack.Songs) {
    if (static_cast<int>(offer.pack_thumbnails.size()) >= opts_.pack_thumbnail_count) break;
    // Leaves out the selected song, whose cover is already on screen. Numbers index songs_
    // directly, so the vector handed to SetSongs has to be in song number order.
    if (n == s.num || n < 0 || n >= static_cast<int32_t>(songs_.size())) continue;
    const SongContentLoad& other = songs_[static_cast<size_t>(n)];
    const LevelContentLoad* at = LevelAt(other, sel_difficulty_index);
    // A song without the selected difficulty lends the cover of its first level instead.
    if (!at && !other.Level.empty()) at = &other.Level.front();
    offer.pack_thumbnails.push_back(at ? at->cover_path : std::string());
  }
  return offer;
}

// ---- difficulty and modes ----

void MusicSelectModel::OnSwitchRegularDifficulty(int dif) {
  // Accepts the five regular difficulties only; the parallel slot is entered through
  // OnSwitchLevelMode.
  if (dif < 0 || dif > 4) return;
  sel_difficulty_index = dif;
  reg_difficulty_index = dif;
  LoadLevelContentInfos(-1);
}

// Returns true when parallel mode was entered. The regular difficulty is left in
// reg_difficulty_index meanwhile, so switching back restores it.
bool MusicSelectModel::OnSwitchLevelMode() {
  const bool to_parallel = sel_level_mode == static_cast<int32_t>(LevelMode::REGULAR);
  if (to_parallel) {
    sel_level_mode = static_cast<int32_t>(LevelMode::PARALLEL);
    sel_difficulty_index = kParallel;
  } else {
    sel_level_mode = static_cast<int32_t>(LevelMode::REGULAR);
    sel_difficulty_index = reg_difficulty_index;
  }
  LoadLevelContentInfos(-1);
  return to_parallel;
}

bool MusicSelectModel::ToggleGauge() {
  gauge_activated = !gauge_activated;
  return gauge_activated;
}

// ---- collections ----

void MusicSelectModel::ComputeStats() {
  // Cards 0 to 3 are counted from the songs, card 0 over the lot and the others by
  // collection_index, without removed or players' songs. Later cards count the songs on their own
  // list.
  stats_.assign(collections_.size(), CollectionStats{});
  for (size_t c = 0; c < collections_.size(); ++c) {
    CollectionStats& st = stats_[c];
    auto count = [&](const SongContentLoad& s) {
      for (int d = 0; d < 7; ++d) {
        const LevelContentLoad* l = LevelAt(s, d);
        if (!l || !l->is_valid) continue;
        ++st.charts[static_cast<size_t>(d)];
        // The thresholds build on each other: state 5 counts as cleared, full combo and perfect,
        // state 3 as cleared only.
        if (l->clear_state >= 2) ++st.cleared[static_cast<size_t>(d)];
        if (l->clear_state >= 4) ++st.full_combo[static_cast<size_t>(d)];
        if (l->clear_state >= 5) ++st.perfect[static_cast<size_t>(d)];
      }
    };
    if (c < 4) {
      for (const auto& s : songs_) {
        if (s.IsRemovedContent() || s.IsUserSong()) continue;
        if (c >= 1 && s.collection_index != static_cast<int32_t>(c)) continue;
        count(s);
      }
    } else {
      for (int32_t n : collections_[c].Songs) {
        // A list may name numbers that songs_ does not hold; those are passed over.
        if (n >= 0 && n < static_cast<int32_t>(songs_.size())) count(songs_[static_cast<size_t>(n)]);
      }
    }
  }
  stats_ready_ = true;
}

CollectionShown MusicSelectModel::ShownStats(int card) const {
  CollectionShown out;
  if (card < 0 || card >= static_cast<int>(stats_.size())) return out;
  const CollectionStats& st = stats_[static_cast<size_t>(card)];
  auto add = [&](int d) {
    out.charts += st.charts[static_cast<size_t>(d)];
    out.cleared += st.cleared[static_cast<size_t>(d)];
    out.full_combo += st.full_combo[static_cast<size_t>(d)];
    out.perfect += st.perfect[static_cast<size_t>(d)];
  };
  // Follows what the list shows: sorted by level in regular mode it spans difficulties 0 to 4, so
  // their counts are added up. Otherwise the selected difficulty alone counts.
  if (sel_level_mode == static_cast<int32_t>(LevelMode::REGULAR) &&
      sel_sorting_mode == static_cast<int32_t>(SortMusicListBy::LevelValue)) {
    for (int d = 0; d <= 4; ++d) add(d);
  } else if (sel_difficulty_index >= 0 && sel_difficulty_index < 7) {
    add(sel_difficulty_index);
  }
  return out;
}

void MusicSelectModel::MoveCollectionSelectionIndexByDelta(int delta) {
  if (collections_.empty()) return;
  // Stops at the first and last card instead of wrapping round.
  sel_collection_num = std::clamp(sel_collection_num + delta, 0, static_cast<int32_t>(collections_.size()) - 1);
  LoadLevelContentInfos(-1);
}

void MusicSelectModel::ReplaceCollection(size_t index, CollectionContent collection) {
  if (index >= collections_.size()) return;
  collections_[index] = std::move(collection);
  // The counts shown stay as they were until the next SetSongs, which also refills the rows.
  stats_ready_ = false;
}

std::vector<CollectionCardView> MusicSelectModel::CollectionCards() const {
  std::vector<CollectionCardView> out;
  for (size_t i = 0; i < collections_.size(); ++i) {
    CollectionCardView c;
    // The selected card sits at 0 and the others 500 apart: with card 2 selected, card 0 is at
    // -1000. The cast to signed comes before the subtraction because size_t could not go below
    // zero.
    c.x = 500.0f * static_cast<float>(static_cast<int32_t>(i) - sel_collection_num);
    c.selected = static_cast<int32_t>(i) == sel_collection_num;
    c.brightness = c.selected ? 1.0f : 0.5f;
    c.title = collections_[i].collection_title;
    out.push_back(std::move(c));
  }
  return out;
}

// ---- leaving ----

std::optional<PlayHandOff> MusicSelectModel::OnClickLoadSong(bool is_trial_play) const {
  const int pos = rows_[static_cast<size_t>(sel_)];
  if (pos < 0) return std::nullopt;
  const SongContentLoad& s = EntrySong(static_cast<size_t>(pos));
  const LevelContentLoad* l = EntryLevel(static_cast<size_t>(pos));
  if (!l || !l->is_valid) return std::nullopt;
  // A trial play passes over the locks but not the checks above, so an empty row or an invalid
  // level gives no hand-off in either case.
  if (!is_trial_play && !(s.is_unlocked && l->is_unlocked)) return std::nullopt;
  PlayHandOff h;
  h.level = *l;
  h.gauge_type = gauge_activated ? static_cast<int32_t>(GaugeType::DefaultGauge) : static_cast<int32_t>(GaugeType::None);
  h.is_trial_play = is_trial_play;
  h.is_skippable = false;
  h.scene_on_quit = std::string(scene::kSelectMusic);
  h.scene_on_complete = std::string(scene::kResultScore);
  return h;
}

RememberedSelection MusicSelectModel::ToRemember() const {
  RememberedSelection r;
  // Takes the regular difficulty, not the selected one: in parallel mode that would be 6, which
  // the constructor turns into 0.
  r.difficulty_index = reg_difficulty_index;
  r.sorting_mode = sel_sorting_mode;
  r.sorting_order = sel_sorting_order_rev ? 1 : 0;
  r.collection_index = sel_collection_num;
  r.song_index = sel_song_num;
  r.use_gauge = gauge_activated ? 1 : 0;
  return r;
}

// ---- actions ----

const char* TutorialDialogueKey(TutorialDialogue d) {
  // The name is also the prefs key that records the dialogue as finished.
  switch (d) {
    case TutorialDialogue::PartB: return "DialogueTutorial_PartB";
    case TutorialDialogue::Parallel: return "DialogueTutorial_Parallel";
    case TutorialDialogue::GaugeOn: return "DialogueTutorial_GaugeOn";
  }
  return "";
}

namespace {
// Wraps a callback so that it is dropped once the actions object, and with it self_, has gone.
// Popups and data writes can answer after that.
template <class F>
auto GuardActions(const std::shared_ptr<MusicSelectActions*>& self, F fn) {
  std::weak_ptr<MusicSelectActions*> weak = self;
  return [weak, fn](auto&&... args) {
    if (auto p = weak.lock()) fn(**p, std::forward<decltype(args)>(args)...);
  };
}
}  // namespace

// The model is given its ticket count here, so trial offers are right before the first refresh.
// Missing wallet data counts as no tickets.
MusicSelectActions::MusicSelectActions(MusicSelectModel& model, PlayerDataPort& data, PopupStack& popups,
                                       PrefsStore& prefs, ViewBuilder build_views)
    : model_(model),
      data_(data),
      popups_(popups),
      prefs_(prefs),
      build_views_(std::move(build_views)),
      self_(std::make_shared<MusicSelectActions*>(this)) {
  const Lx_UserMainDt& m = data_.MainData();
  model_.SetWallet(m.wallet ? m.wallet->trialticket : 0);
}

MusicSelectActions::~MusicSelectActions() = default;

// The key is written when the dialogue finishes, not when it is requested, so one that was cut
// short is asked for again.
void MusicSelectActions::Start() {
  if (prefs_.GetInt(TutorialDialogueKey(TutorialDialogue::PartB), 0) == 0) RequestDialogue(TutorialDialogue::PartB);
}

void MusicSelectActions::RequestDialogue(TutorialDialogue d) { dialogues_.push_back(d); }

// Hands out one dialogue per call, oldest first, and removes it from the queue.
std::optional<TutorialDialogue> MusicSelectActions::TakeDialogue() {
  if (dialogues_.empty()) return std::nullopt;
  TutorialDialogue d = dialogues_.front();
  dialogues_.erase(dialogues_.begin());
  return d;
}

void MusicSelectActions::OnDialogueFinished(TutorialDialogue d) {
  prefs_.SetInt(TutorialDialogueKey(d), 1);
  prefs_.Flush();
}

void MusicSelectActions::OnSwitchLevelMode() {
  if (busy_) return;
  // The switch happens first in either case; its result is true on entering parallel mode, so the
  // way back asks for no dialogue.
  if (model_.OnSwitchLevelMode() && prefs_.GetInt(TutorialDialogueKey(TutorialDialogue::Parallel), 0) == 0)
    RequestDialogue(TutorialDialogue::Parallel);
}

void MusicSelectActions::ToggleGauge() {
  if (busy_) return;
  if (model_.ToggleGauge() && prefs_.GetInt(TutorialDialogueKey(TutorialDialogue::GaugeOn), 0) == 0)
    RequestDialogue(TutorialDialogue::GaugeOn);
}

// Checks the balance before asking, so the confirmation comes up only if the price can be paid.
void MusicSelectActions::UnlockTargetDifficulty() {
  if (busy_ || closed_) return;
  const LevelContentLoad* level = model_.SelectedLevel();
  if (!level || model_.IsEmpty()) return;
  const Lx_UserMainDt& m = data_.MainData();
  const int32_t disc = m.wallet ? m.wallet->disc : 0;
  if (disc < kLevelUnlockPrice) {
    popups_.SetPopup(PopupCases::lackCurrency);
    return;
  }
  // Captured now, so what is bought is what was selected at the click, even if the selection moves
  // before the answer.
  const int32_t num = model_.sel_song_num;
  const int32_t dif = model_.sel_difficulty_index;
  popups_.SetPopup(PopupCases::unlockTargetDiffConfirm, GuardActions(self_, [num, dif](MusicSelectActions& a) {
                     // Checked again because time has passed since the popup opened, and another
                     // action may have begun or the screen closed.
                     if (a.busy_ || a.closed_) return;
                     a.busy_ = true;
                     const std::vector<int32_t> levels{dif};
                     MainDataChange change;
                     // build derives the partial write from the current data and apply makes the
                     // same change to the data itself. Both take the same arguments, and must, or
                     // the two would drift apart.
                     change.build = [num, levels](const Lx_UserMainDt& m) {
                       return PartialUserMainDtBuilder::UnlockLevels(m, num, levels, 0, -kLevelUnlockPrice);
                     };
                     change.apply = [num, levels](Lx_UserMainDt& m) {
                       m.UnlockLevels(num, levels, 0, -kLevelUnlockPrice);
                     };
                     a.data_.WriteMainDataChange(
                         a.data_.UserId(), std::move(change),
                         std::function<void(bool)>(GuardActions(a.self_, [](MusicSelectActions& b, bool ok) {
                           if (ok) {
                             if (!b.closed_) b.RefreshContentList();
                           } else {
                             LogInfo(kTag, "UnlockDifficulty Failed");
                             if (!b.closed_) b.popups_.SetPopup(PopupCases::processFailed);
                           }
                           // Released in either outcome and even after closing, so a failed write
                           // does not block later actions.
                           b.busy_ = false;
                         })));
                   }));
}

void MusicSelectActions::PlayWithTrialTicket() {
  if (busy_ || closed_ || model_.IsEmpty()) return;
  // The callback needs the popup's id, which is not known until SetPopup has returned. The shared
  // box is created first and filled at the end; 0 stands for no popup.
  auto box = std::make_shared<int>(0);
  auto id = popups_.SetPopup(
      PopupCases::useTrialTicketConfirm, GuardActions(self_, [box](MusicSelectActions& a) {
        if (a.busy_ || a.closed_) return;
        a.busy_ = true;
        MainDataChange change;
        change.build = [](const Lx_UserMainDt& m) { return PartialUserMainDtBuilder::SpendTrialTicket(m, 1); };
        change.apply = [](Lx_UserMainDt& m) { m.SpendTrialTicket(1); };
        a.data_.WriteMainDataChange(
            a.data_.UserId(), std::move(change),
            std::function<void(bool)>(GuardActions(a.self_, [box](MusicSelectActions& b, bool ok) {
              // On success busy_ stays set, so no other action can begin before the screen is
              // left.
              if (ok) {
                if (!b.closed_) {
                  // Built with the trial flag, which lets a locked level through, and kept until
                  // TakePlayRequest fetches it.
                  b.play_request_ = b.model_.OnClickLoadSong(true);
                  b.popups_.Close(*box);
                }
                // The overlay stays up while the screen leaves for the play.
                return;
              }
              LogInfo(kTag, "TrialTicket Spend Failed");
              b.busy_ = false;
              if (b.closed_) return;
              b.popups_.ReleaseButtons(*box);
              b.popups_.SetPopup(PopupCases::processFailed);
            })));
      }));
  *box = id.value_or(0);
}

// Reads the offer from a fresh Selection, so the request matches what the button shows. Without a
// song offer there is no request.
std::optional<UnlockPopupRequest> MusicSelectActions::OnClickUnlockSong() const {
  const SelectionView v = model_.Selection();
  if (v.offer.kind != UnlockOfferKind::Song) return std::nullopt;
  UnlockPopupRequest r;
  r.kind = UnlockOfferKind::Song;
  r.songs = v.offer.target_songs;
  r.currency = v.offer.currency;
  return r;
}

std::optional<UnlockPopupRequest> MusicSelectActions::OnClickUnlockMusicPack() const {
  const SelectionView v = model_.Selection();
  if (v.offer.kind != UnlockOfferKind::MusicPack) return std::nullopt;
  UnlockPopupRequest r;
  r.kind = UnlockOfferKind::MusicPack;
  r.songs = v.offer.target_songs;
  r.currency = ItemType::Core;
  r.pack_index = v.offer.pack_index;
  return r;
}

UnlockPopupRequest MusicSelectActions::OnClickUnlockCollection(int index) const {
  UnlockPopupRequest r;
  // A collection request is told apart by its collection_index, while the kind stays None.
  r.kind = UnlockOfferKind::None;
  r.collection_index = index;
  return r;
}

// Claims busy_ for a purchase run by the caller. After true, OnPurchaseFinished has to follow
// whatever the outcome, because it is what releases the claim.
bool MusicSelectActions::BeginPurchase() {
  if (busy_ || closed_) return false;
  busy_ = true;
  return true;
}

void MusicSelectActions::OnPurchaseFinished(bool ok, std::function<void()> open_reward_window) {
  // Released before the closed_ check, so the flag does not depend on the screen still being
  // there.
  busy_ = false;
  if (closed_) return;
  if (ok) {
    popups_.SetPopup(PopupCases::songUnlockCompleted, std::move(open_reward_window));
    RefreshContentList();
  } else {
    popups_.SetPopup(PopupCases::processFailed);
  }
  unlock_popup_visible_ = false;
}

void MusicSelectActions::RefreshContentList() {
  // SetSongs sorts again and returns to the remembered song, so the player's place is kept.
  // Without a builder the songs stay as they are and just the ticket count is renewed.
  if (build_views_) model_.SetSongs(build_views_());
  const Lx_UserMainDt& m = data_.MainData();
  model_.SetWallet(m.wallet ? m.wallet->trialticket : 0);
}

std::optional<PlayHandOff> MusicSelectActions::TakePlayRequest() {
  auto r = std::move(play_request_);
  // Moving out of an optional leaves it engaged, so without the reset a second call would hand out
  // the play again.
  play_request_.reset();
  return r;
}

void MusicSelectActions::OnSceneClosed() {
  if (closed_) return;
  // Set first and checked on entry, so a second call does not store the selection again. Answers
  // that arrive from now on change no window.
  closed_ = true;
  WriteRememberedSelection(model_.ToRemember());
}

}  // namespace lx::frontend
