/*
 * Checks the song selection screen through its model and its actions, without drawing anything.
 * Songs, Collections and Packs form one small catalogue, and nearly all expected orders, counts
 * and offers are worked out from their tables, so changing a row there shifts results in many
 * tests. MusicSelectModel gets collections and packs when built and its songs through SetSongs,
 * then answers questions about lists, rows and offers. MusicSelectActions works on top of it: a
 * popup press leads to a write on the fake data port, and the test's answer to that write decides
 * whether the local data changes and the songs are rebuilt.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_data_port.h"
#include "catalogue/song_dt.h"
#include "catalogue/text_table.h"
#include "frontend/music_select.h"
#include "frontend/popups.h"
#include "test_support.h"

namespace lx::frontend {
namespace {

struct SongSpec {
  int num;
  const char* title;
  bool unlocked;
  // In these tests type 2 leads to a price in Disc, 3 to a music pack, 1 to no offer at all, and
  // -2 marks removed content that the lists hide.
  int unlock_type;
  int append;
  int collection;
  // Levels are stored as ten times the value shown, so 125 means 12.5. The position in the vector
  // is the difficulty index, with 6 for PARALLEL.
  std::vector<int> p_levels;  // per level, 0 = invalid
  std::vector<float> scores;
};

SongContentLoad MakeSong(const SongSpec& sp) {
  SongContentLoad s;
  s.num = sp.num;
  s.music_title_displayed = sp.title;
  s.is_unlocked = sp.unlocked;
  s.unlock_type = sp.unlock_type;
  s.unlock_type_append = sp.append;
  s.collection_index = sp.collection;
  for (size_t d = 0; d < sp.p_levels.size(); ++d) {
    LevelContentLoad l;
    l.dif = static_cast<int>(d);
    l.is_valid = sp.p_levels[d] > 0;
    // Difficulties 0 to 2 start unlocked and the later ones locked, whatever the song's own flag
    // says. This is why song 0 on difficulty 3 can serve as the case for buying a level.
    l.is_unlocked = d <= 2;  // the initial level flags
    l.p_level = sp.p_levels[d];
    // Integer division drops the half step: 125 gives the text "12", while p_level keeps the exact
    // value for sorting.
    l.s_level = std::to_string(sp.p_levels[d] / 10);
    l.diff_label = Const::DiffStr(static_cast<int>(d));
    l.music_title_displayed = sp.title;
    l.cover_path = "CoverImage/s" + std::to_string(sp.num) + "/cover";
    l.music_p_file_path = "MusicPreview/s" + std::to_string(sp.num) + "/p";
    l.note_count = 100;
    // The score list may be shorter than the level list, so the size is checked first. A missing
    // or zero score leaves the level as not yet played.
    if (d < sp.scores.size() && sp.scores[d] > 0) {
      l.score = sp.scores[d];
      l.trial_count = 1;
      // A full 1000000 gets state 5, which the collection statistics count as perfect; a lower
      // score gets 2 and counts as cleared.
      l.clear_state = sp.scores[d] >= 1000000 ? 5 : 2;
      l.ex_score = 250;
    }
    s.Level.push_back(l);
  }
  // Runs once the level list is complete, because growing the vector moves its elements. The
  // hand-off tests rely on each level's parent giving the song number.
  s.LinkLevels();
  return s;
}

// Each song's number equals its position, which tests that edit songs[0] rely on. Song 5 is the
// one with a PARALLEL chart, and it has nothing at 3 to 5; song 6 is the removed one. The zeros
// create the gaps that the filter and statistics tests count on.
std::vector<SongContentLoad> Songs() {
  const std::vector<SongSpec> specs = {
      {0, "lumen drift", true, 0, 0, 1, {20, 50, 100, 130, 150}, {900000, 800000}},
      {1, "Neon Tide", true, 0, 0, 1, {30, 60, 100, 120, 140}, {950000}},
      {2, "paper comet", false, 2, 300, 2, {10, 40, 90, 110, 0}, {}},
      {3, "Glass Orbit", false, 3, 0, 2, {25, 55, 95, 125, 145}, {}},
      {4, "velvet", false, 1, 0, 3, {15, 45, 85, 115, 0}, {}},
      {5, "Zeta", true, 0, 0, 3, {35, 65, 105, 0, 0, 0, 135}, {1000000}},
      {6, "Old Signal", false, -2, 0, 1, {20, 50, 80, 0, 0}, {}},
  };
  std::vector<SongContentLoad> out;
  for (const auto& s : specs) out.push_back(MakeSong(s));
  return out;
}

std::vector<CollectionContent> Collections() {
  std::vector<CollectionContent> c(6);
  const char* names[] = {"All Songs", "Daylight", "Paper", "Static", "Picks", "Archive"};
  for (int i = 0; i < 6; ++i) {
    c[static_cast<size_t>(i)].num = i;
    c[static_cast<size_t>(i)].collection_title = names[i];
  }
  // Cards 4 and 5 name their songs directly, whereas cards 1 to 3 collect theirs through
  // collection_index and card 0 takes the whole catalogue. Card 5 holds nothing but the removed
  // song, so its list comes out empty.
  c[4].Songs = {5, 0};
  c[5].Songs = {6};
  return c;
}

std::vector<CollectionContent> Packs() {
  CollectionContent p;
  p.collection_title = "Core Pack";
  p.Songs = {3, 2, 4};
  p.price_value = 500;
  return {p};
}

// The selection has to be passed in at construction, so a test prepares sorting, filter and song
// in RememberedSelection before the songs arrive.
MusicSelectModel MakeModel(RememberedSelection r = {}, SelectOptions o = {}) {
  MusicSelectModel m(o, r, Collections(), Packs());
  m.SetSongs(Songs());
  return m;
}

// The entries the rows can show, in list order.
std::vector<std::pair<int, int>> Visible(const MusicSelectModel& m) {
  std::vector<std::pair<int, int>> out;
  for (size_t i = 0; i < m.ActiveListSize(); ++i) {
    // The index is a position in the active list, not a song number. Filtered entries stay in that
    // list, so Passes has to be asked before the level is read.
    if (m.Passes(i)) out.emplace_back(m.EntrySong(i).num, m.EntryLevel(i)->dif);
  }
  return out;
}

std::vector<int> SongOrder(const MusicSelectModel& m) {
  std::vector<int> out;
  // sLoad holds positions into sLoad_all. The result is the sorted list before filtering, which is
  // why removed song 6 still appears in the expected orders.
  for (size_t p : m.sLoad()) out.push_back(m.sLoad_all()[p].num);
  return out;
}

TEST(MusicSelectSort, SongListOrders) {
  struct Case {
    int mode;
    int rev;
    std::vector<int> order;
  };
  // Unlocked and locked songs form two blocks, and reversing turns round each block but not their
  // sequence. In mode 3 the locked block has no scores, so the BASIC levels 2.5, 2.0, 1.5 and 1.0
  // give the order 3, 6, 4, 2.
  const std::vector<Case> cases = {
      {1, 0, {5, 1, 0, 6, 4, 3, 2}},  // released: newest first, unlocked songs first
      {1, 1, {0, 1, 5, 2, 3, 4, 6}},  // reversed: locked songs still last
      {2, 0, {0, 1, 5, 3, 6, 2, 4}},  // titles, case-folded: lumen, Neon, Zeta | Glass, Old, paper, velvet
      {2, 1, {5, 1, 0, 4, 2, 6, 3}},
      {3, 0, {5, 1, 0, 3, 6, 4, 2}},  // BASIC score desc; unplayed ones by level desc
  };
  for (const auto& c : cases) {
    RememberedSelection r;
    r.sorting_mode = c.mode;
    r.sorting_order = c.rev;
    const MusicSelectModel m = MakeModel(r);
    EXPECT_FALSE(m.UsingLevelList());
    EXPECT_EQ(SongOrder(m), c.order) << c.mode << " rev " << c.rev;
  }
}

TEST(MusicSelectSort, ScoreTieBreaks) {
  RememberedSelection r;
  r.sorting_mode = 3;
  r.difficulty_index = 3;  // ABYSS: nobody has a score; level desc, then number
  const MusicSelectModel m = MakeModel(r);
  // Unlocked: 0 (13), 1 (12), 5 (none: 0); locked: 3 (12.5), 4 (11.5), 2 (11), 6 (none).
  EXPECT_EQ(SongOrder(m), (std::vector<int>{0, 1, 5, 3, 4, 2, 6}));
}

TEST(MusicSelectSort, LevelListByLevelThenNumber) {
  RememberedSelection r;
  r.sorting_mode = 0;
  for (int rev : {0, 1}) {
    r.sorting_order = rev;
    const MusicSelectModel m = MakeModel(r);
    ASSERT_TRUE(m.UsingLevelList());
    // The total is 26: songs 0, 1 and 3 give five entries each, 2 and 4 give four because their
    // MIRAGE is 0, and 5 gives three since its PARALLEL chart is left out. Song 6 is filtered
    // away.
    const auto v = Visible(m);
    // Only BASIC..MIRAGE, unlocked songs first.
    ASSERT_EQ(v.size(), 5u + 5u + 3u + 4u + 5u + 4u);
    auto at = [&](std::pair<int, int> e) { return std::find(v.begin(), v.end(), e) - v.begin(); };
    if (rev == 0) {
      EXPECT_EQ(v.front(), (std::pair<int, int>{0, 4}));  // 15.0
      EXPECT_LT(at({0, 2}), at({1, 2}));                  // equal 10.0: lower number first
    } else {
      EXPECT_EQ(v.front(), (std::pair<int, int>{0, 0}));  // 2.0, lowest first
      EXPECT_GT(at({0, 2}), at({1, 2}));
    }
    // Every unlocked song's level comes before any locked song's.
    size_t last_unlocked = 0, first_locked = v.size();
    // Unlocked songs account for 5 + 5 + 3 = 13 entries, so they should end at position 12 and the
    // first locked one should stand at 13.
    for (size_t i = 0; i < v.size(); ++i) {
      const bool unlocked = v[i].first == 0 || v[i].first == 1 || v[i].first == 5;
      if (unlocked) last_unlocked = i;
      else first_locked = std::min(first_locked, i);
    }
    EXPECT_LT(last_unlocked, first_locked);
  }
}

TEST(MusicSelectSort, SwitchingKeysAndLabels) {
  MusicSelectModel m = MakeModel();
  EXPECT_EQ(m.SortLabelKey(), "sortby_released");
  EXPECT_EQ(m.OrderLabel(), "▼");
  // The modes run in a circle: from 1 (released) to 2 (title), 3 (score) and then back to 0
  // (level), which is also the mode that switches to the level list.
  m.SwitchSortingMode();
  EXPECT_EQ(m.SortLabelKey(), "sortby_abcorder");
  m.SwitchSortingMode();
  m.SwitchSortingMode();
  EXPECT_EQ(m.SortLabelKey(), "sortby_level");
  EXPECT_TRUE(m.UsingLevelList());
  m.SwitchSortingOrder();
  EXPECT_EQ(m.OrderLabel(), "▲");
  // PARALLEL mode shows the song list, sorted by the level text once the key is re-applied.
  m.OnSwitchLevelMode();
  EXPECT_FALSE(m.UsingLevelList());
  EXPECT_EQ(m.sel_difficulty_index, 6);
  EXPECT_EQ(Visible(m), (std::vector<std::pair<int, int>>{{5, 6}}));
}

TEST(MusicSelectFilter, CollectionsTable) {
  struct Case {
    int collection;
    std::vector<int> songs;
  };
  // The expected songs are the released order 5, 1, 0, 6, 4, 3, 2 with the rows that do not belong
  // to the card taken out.
  const std::vector<Case> cases = {
      {0, {5, 1, 0, 4, 3, 2}},  // the removed song never shows
      {1, {1, 0}},
      {2, {3, 2}},
      {3, {5, 4}},
      {4, {5, 0}},  // from index 4 on: the card's own list
      {5, {}},      // only removed content: the empty state
  };
  for (const auto& c : cases) {
    RememberedSelection r;
    r.collection_index = c.collection;
    const MusicSelectModel m = MakeModel(r);
    std::vector<int> got;
    for (auto e : Visible(m)) got.push_back(e.first);
    EXPECT_EQ(got, c.songs) << c.collection;
    EXPECT_EQ(m.IsEmpty(), c.songs.empty());
    // With no entry to show, the tabs keep their labels and stay pressable, so the player can
    // still change the difficulty from an empty list.
    if (c.songs.empty()) {
      const SelectionView v = m.Selection();
      EXPECT_TRUE(v.empty);
      EXPECT_EQ(v.tabs[2].label, "ADVANCED");
      EXPECT_EQ(v.tabs[2].value, "-");
      EXPECT_TRUE(v.tabs[2].pressable);
      EXPECT_EQ(v.offer.kind, UnlockOfferKind::None);
    }
  }
}

TEST(MusicSelectFilter, MissingLevelHidesTheSong) {
  RememberedSelection r;
  r.difficulty_index = 4;  // MIRAGE: songs 2, 4 and 5 have none
  const MusicSelectModel m = MakeModel(r);
  std::vector<int> got;
  for (auto e : Visible(m)) got.push_back(e.first);
  // From the released order, 5, 4 and 2 drop out for lack of a MIRAGE chart and 6 because it is
  // removed, which leaves 1, 0, 3.
  EXPECT_EQ(got, (std::vector<int>{1, 0, 3}));
}

TEST(MusicSelectRows, FillScrollAndEnds) {
  SelectOptions o;
  o.row_count = 5;
  RememberedSelection r;
  r.song_index = 0;  // released order: 5, 1, 0, 4, 3, 2 visible
  MusicSelectModel m = MakeModel(r, o);
  // Lists the song of each row widget in widget order, not from top to bottom of the screen; -1
  // stands for a row without an entry. The two orders differ as soon as the ring has turned.
  auto shown = [&] {
    std::vector<int> out;
    for (const RowView& row : m.Rows()) out.push_back(row.index_in_load < 0 ? -1 : m.EntrySong(row.index_in_load).num);
    return out;
  };
  // The selection sits in the middle of five rows. Song 0 is third among the visible songs, so two
  // entries fit above it and two below.
  EXPECT_EQ(m.cur_sel_content_index(), 2);
  EXPECT_EQ(shown(), (std::vector<int>{5, 1, 0, 4, 3}));
  EXPECT_EQ(m.sel_song_num, 0);
  m.MoveSongSelectionIndexByDelta(1);
  EXPECT_EQ(m.sel_song_num, 4);
  // The top widget left the ring and came back at the bottom with the next entry.
  EXPECT_EQ(shown(), (std::vector<int>{2, 1, 0, 4, 3}));
  // Widget 0 now shows the lowest row, so the top is widget 1. Its offset of 2 from the selected
  // row puts it at -300, which is 150 per row with negative values further down.
  EXPECT_EQ(m.cur_top_content_index(), 1);
  EXPECT_TRUE(m.Rows()[0].wrapped);
  EXPECT_EQ(m.Rows()[0].ring_offset, 2);
  EXPECT_EQ(m.Rows()[0].y, -300.0f);
  m.MoveSongSelectionIndexByDelta(5);  // stops at the last entry
  EXPECT_EQ(m.sel_song_num, 2);
  const int top = m.cur_top_content_index();
  m.MoveSongSelectionIndexByDelta(1);  // already last: no move
  EXPECT_EQ(m.sel_song_num, 2);
  EXPECT_EQ(m.cur_top_content_index(), top);
  int empty_rows = 0;
  for (const RowView& row : m.Rows()) {
    if (row.index_in_load < 0) {
      ++empty_rows;
      EXPECT_GT(row.ring_offset, 0);  // the empty rows are those past the end
    }
  }
  // The last entry stays in the middle row, so the two rows below it have nothing to show.
  EXPECT_EQ(empty_rows, 2);
  m.MoveSongSelectionTopBottom(true);
  EXPECT_EQ(m.sel_song_num, 5);
  // Jumping to an end fills the rows afresh: widget 0 is the top again, and the two rows above the
  // first song are empty.
  EXPECT_EQ(shown(), (std::vector<int>{-1, -1, 5, 1, 0}));
  m.MoveSongSelectionIndexByDelta(-1);  // already first
  EXPECT_EQ(m.sel_song_num, 5);
  m.MoveSongSelectionTopBottom(false);
  EXPECT_EQ(m.sel_song_num, 2);
  EXPECT_EQ(m.max_load_index(), static_cast<int>(m.ActiveListSize()) - 1);
}

TEST(MusicSelectRows, RowTexts) {
  SelectOptions o;
  o.row_count = 3;
  RememberedSelection r;
  r.song_index = 5;
  MusicSelectModel m = MakeModel(r, o);
  m.OnSwitchLevelMode();  // PARALLEL
  // The selected row is looked up through the model, since the middle widget is the selected one
  // only while the ring has not turned.
  const RowView row = m.Rows()[static_cast<size_t>(m.cur_sel_content_index())];
  EXPECT_EQ(row.level_text, "PRL");
  EXPECT_EQ(row.level_colour, Const::DiffColor(6));
  EXPECT_EQ(row.title_line, "Zeta");
  EXPECT_EQ(row.rank_sprite, Const::GetRankSprite(0, 0.0f, 0));
}

TEST(MusicSelectSelection, OffersTable) {
  struct Case {
    int song;
    int dif;
    bool online;
    int tickets;
    UnlockOfferKind kind;
    ItemType currency;
    int price;
    bool trial;
    bool playable;
  };
  // A trial needs a locked song, a connection and a ticket: song 4 offers it online with one
  // ticket and drops it offline, and song 2 lacks it with none. Song 2 costs 2000 although its
  // append value is 300, so that value is not the price.
  const std::vector<Case> cases = {
      {0, 0, true, 2, UnlockOfferKind::None, ItemType::Disc, 0, false, true},
      {2, 0, true, 0, UnlockOfferKind::Song, ItemType::Disc, 2000, false, false},  // what the popup charges
      {3, 0, true, 1, UnlockOfferKind::MusicPack, ItemType::Core, 432, true, false},  // the shop's price
      {4, 0, true, 1, UnlockOfferKind::None, ItemType::Disc, 0, true, false},  // trigger: no button, trial yes
      {4, 0, false, 1, UnlockOfferKind::None, ItemType::Disc, 0, false, false},  // offline: no trial
      {0, 3, true, 0, UnlockOfferKind::Level, ItemType::Disc, 1000, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.song) + "/" + std::to_string(c.dif));
    SelectOptions o;
    o.is_online = c.online;
    o.pack_thumbnail_count = 1;
    RememberedSelection r;
    r.song_index = c.song;
    r.difficulty_index = c.dif;
    MusicSelectModel m(o, r, Collections(), Packs());
    m.SetWallet(c.tickets);
    // The callback answers 432 while the pack itself carries 500, so the offer test can tell which
    // of the two prices is shown.
    m.SetPackPrice([](int32_t pack) { return pack == 0 ? 432 : -1; });
    m.SetSongs(Songs());
    const SelectionView v = m.Selection();
    ASSERT_EQ(v.song_num, c.song);
    EXPECT_EQ(v.offer.kind, c.kind);
    if (c.kind != UnlockOfferKind::None) {
      EXPECT_EQ(v.offer.currency, c.currency);
      EXPECT_EQ(v.offer.price, c.price);
    }
    EXPECT_EQ(v.show_trial_offer, c.trial);
    EXPECT_EQ(v.playable, c.playable);
    EXPECT_EQ(v.show_scores, c.playable);
    // The limit of one thumbnail picks song 2, although the pack lists 3 first; 3 is the song
    // already selected.
    if (c.kind == UnlockOfferKind::MusicPack) {
      EXPECT_EQ(v.offer.pack_name, "Core Pack");
      EXPECT_EQ(v.offer.target_songs, (std::vector<int32_t>{3, 2, 4}));
      EXPECT_EQ(v.offer.pack_thumbnails, std::vector<std::string>{"CoverImage/s2/cover"});
    }
    // Loading has to agree with the playable flag: for a locked song or level it returns no
    // hand-off.
    EXPECT_EQ(m.OnClickLoadSong(false).has_value(), c.playable);
  }
}

TEST(MusicSelectSelection, DetailTexts) {
  SelectOptions o;
  o.use_max_minus = true;
  RememberedSelection r;
  r.song_index = 0;
  std::vector<SongContentLoad> songs = Songs();
  // The bar separates the two graph rows; without one, both rows would stay empty.
  songs[0].Level[0].note_graph = "123454321|987656789";
  MusicSelectModel m(o, r, Collections(), Packs());
  m.SetSongs(songs);
  SelectionView v = m.Selection();
  EXPECT_EQ(v.best_score_text, "900,000");
  // The distance is taken from three points per note: 100 notes give a maximum of 300, and 300 -
  // 250 leaves 50.
  EXPECT_EQ(v.ex_score_text, "MAX-50");
  EXPECT_EQ(v.graph_row1, "123454321");
  EXPECT_EQ(v.graph_row2, "987656789");
  EXPECT_EQ(v.preview_path, "MusicPreview/s0/p");
  EXPECT_TRUE(v.tabs[0].active);
  EXPECT_TRUE(v.tabs[3].locked);
  EXPECT_TRUE(v.tabs[3].pressable);
  m.OnSwitchRegularDifficulty(2);  // never played
  v = m.Selection();
  EXPECT_EQ(v.best_score_text, "-");
  EXPECT_EQ(v.ex_score_text, "-");
  EXPECT_EQ(v.graph_row1, "");
  // A stored difficulty of 5 or 6 starts on BASIC.
  r.difficulty_index = 5;
  EXPECT_EQ(MakeModel(r).sel_difficulty_index, 0);
}

TEST(MusicSelectCollections, StatsAndCards) {
  MusicSelectModel m = MakeModel();
  const auto& st = m.Stats();
  ASSERT_EQ(st.size(), 6u);
  // Card 0: every non-removed song; BASIC: 6 charts, cleared by 0, 1 and 5.
  EXPECT_EQ(st[0].charts[0], 6);
  EXPECT_EQ(st[0].cleared[0], 3);
  EXPECT_EQ(st[0].perfect[0], 1);
  EXPECT_EQ(st[0].charts[6], 1);
  EXPECT_EQ(st[1].charts[0], 2);  // the removed song of collection 1 is skipped
  EXPECT_EQ(st[4].charts[0], 2);  // own list
  EXPECT_EQ(st[5].charts[0], 1);  // own list, no skip
  // Regular mode with the level sort sums BASIC..MIRAGE; otherwise the shown difficulty.
  EXPECT_EQ(m.ShownStats(0).charts, 6);
  m.SwitchSortingMode();
  m.SwitchSortingMode();
  m.SwitchSortingMode();
  // The five terms are the charts per difficulty: six songs each for the first three, five on
  // ABYSS where song 5 has none, and three on MIRAGE where 2, 4 and 5 have none.
  EXPECT_EQ(m.ShownStats(0).charts, 6 + 6 + 6 + 5 + 3);
  // Moves are clamped to the existing cards, so -3 from the first card stays at 0 and the later 99
  // ends at 5.
  m.MoveCollectionSelectionIndexByDelta(-3);
  EXPECT_EQ(m.sel_collection_num, 0);
  m.MoveCollectionSelectionIndexByDelta(2);
  const auto cards = m.CollectionCards();
  // Cards are placed relative to the selected one. With card 2 selected, card 0 is two steps to
  // the left, at 500 per step.
  EXPECT_EQ(cards[0].x, -1000.0f);
  EXPECT_TRUE(cards[2].selected);
  EXPECT_EQ(cards[2].brightness, 1.0f);
  EXPECT_EQ(cards[3].brightness, 0.5f);
  m.MoveCollectionSelectionIndexByDelta(99);
  EXPECT_EQ(m.sel_collection_num, 5);
}

TEST(MusicSelect, HandOffAndRemembered) {
  RememberedSelection r;
  r.song_index = 1;
  r.use_gauge = 1;
  MusicSelectModel m = MakeModel(r);
  auto h = m.OnClickLoadSong(false);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->level.parent->num, 1);
  EXPECT_EQ(h->gauge_type, 1);
  EXPECT_FALSE(h->is_skippable);
  EXPECT_EQ(h->scene_on_quit, "Lx_SelectMusic");
  EXPECT_EQ(h->scene_on_complete, "Lx_ResultScore");
  m.ToggleGauge();
  m.SwitchSortingOrder();
  m.OnSwitchLevelMode();  // PARALLEL: the regular difficulty is what is remembered
  const RememberedSelection out = m.ToRemember();
  EXPECT_EQ(out.difficulty_index, 0);
  EXPECT_EQ(out.sorting_order, 1);
  EXPECT_EQ(out.use_gauge, 0);
  EXPECT_EQ(out.song_index, 5);  // the PARALLEL list holds Zeta only

  test::TempPrefs prefs("select_remembered");
  // The read and write functions take no store and go through the shared one, so it is pointed at
  // a temporary file here. It has to be reset afterwards, or later tests would keep using that
  // file.
  PrefsStore::UseFile(prefs.file);
  WriteRememberedSelection(out);
  EXPECT_EQ(ReadRememberedSelection(), out);
  PrefsStore::ResetInstance();
}

TEST(MusicSelectPieces, GraphSwipeHalvingPreview) {
  EXPECT_EQ(SplitNoteGraph("123"), (std::pair<std::string, std::string>{}));
  EXPECT_EQ(SplitNoteGraph("12|34"), (std::pair<std::string, std::string>{"12", "34"}));
  EXPECT_EQ(NoteGraphText("000", "999", 0.0f), "000");
  EXPECT_EQ(NoteGraphText("000", "999", 0.05f), "444");  // 4.5 -> 4 (halves to even), 4.4, 4.3
  EXPECT_EQ(NoteGraphText("", "24", 1.0f), "24");
  EXPECT_EQ(NoteGraphText("24", "", 0.0f), "24");
  EXPECT_EQ(NoteGraphText("", "", 0.0f), "");
  // The first digit rises from 0 to 9 and is at 4.5, which rounds to 4. The second falls from 9 to
  // 0; without its delay it would also be at 4.5 and give 4, so the 5 shows the later start.
  EXPECT_EQ(NoteGraphText("09", "90", 0.05f), "45");  // the second column starts 2 ms later

  SwipeInput s(100.0f);
  s.Press(0.0f);
  EXPECT_EQ(s.Drag(99.0f), 0);
  // The threshold itself counts as reached. A step moves the anchor to the current position, so
  // the next one is measured from 100 and falls due at 200.
  EXPECT_EQ(s.Drag(100.0f), 1);
  EXPECT_EQ(s.Drag(200.0f), 1);  // a continuous drag over twice the threshold: two steps
  EXPECT_EQ(s.Drag(-50.0f), -1);
  s.Press(0.0f);
  // The anchor jumps to 250 at once instead of advancing by 100, so the rest of the movement does
  // not trigger another step.
  EXPECT_EQ(s.Drag(250.0f), 1);  // one movement covering twice the threshold: one step
  s.Release();
  EXPECT_EQ(s.Drag(1000.0f), 0);

  EXPECT_EQ(HalvingPosition(0.0f, 100.0f, 1), 50.0f);
  EXPECT_EQ(HalvingPosition(0.0f, 100.0f, 3), 87.5f);
  // Each frame halves the remaining distance, giving 50, 75, 87.5 and so on. Halving alone would
  // still be just short of 100 after 15 frames, so the position is set to the target there.
  EXPECT_EQ(HalvingPosition(0.0f, 100.0f, 15), 100.0f);
  // Counted in fractions the curve is the same at whole frames and lies between them.
  for (int n : {0, 1, 3, 7, 14, 15, 20}) EXPECT_NEAR(HalvingPositionAt(0.0f, 100.0f, float(n)), HalvingPosition(0.0f, 100.0f, n), 1e-3f) << n;
  EXPECT_GT(HalvingPositionAt(0.0f, 100.0f, 1.5f), 50.0f);
  EXPECT_LT(HalvingPositionAt(0.0f, 100.0f, 1.5f), 75.0f);
  // Just before frame 15 the halving is still running, so a small negative distance must remain.
  EXPECT_EQ(HalvingPositionAt(-300.0f, 0.0f, 14.99f) < 0.0f, true);

  struct Len {
    double seconds;
    const char* text;
  };
  // Seconds are rounded before they are split, so 59.6 becomes 60 and shows as 1:00, not 0:60.
  // 3723 is 3600 + 120 + 3, which adds an hour part, and negative lengths count as 0.
  for (const Len& l : {Len{0, "0:00"}, Len{59.4, "0:59"}, Len{59.6, "1:00"}, Len{266.2, "4:26"},
                       Len{3723, "1:02:03"}, Len{-3, "0:00"}})
    EXPECT_EQ(LengthText(l.seconds), l.text) << l.seconds;

  // The return value tells whether the caller has something to do: starting the clip that already
  // plays, or stopping when none does, reports false.
  PreviewState p;
  EXPECT_TRUE(p.PlayPreview("a"));
  EXPECT_FALSE(p.PlayPreview("a"));
  EXPECT_TRUE(p.PlayPreview("b"));
  EXPECT_TRUE(p.StopPreview());
  EXPECT_FALSE(p.StopPreview());
}

// ---- actions ----

struct ActionRig {
  test::TempDataFolder folder;
  test::FakeDataPort data;
  test::TempPrefs prefs{"select_actions"};
  PopupStack popups{nullptr, nullptr};
  // The actions are built from the model, data, popups and prefs, so these have to be declared
  // before them. The rebuild callback captures the rig itself and counts its runs in rebuilds.
  MusicSelectModel model;
  int rebuilds = 0;
  MusicSelectActions actions;

  explicit ActionRig(RememberedSelection r, int disc = 1000, int tickets = 1)
      : model(SelectOptions{false, false, true, 9, 4}, r, Collections(), Packs()),
        actions(model, data, popups, *prefs, [this] {
          ++rebuilds;
          auto songs = Songs();
          // The rebuilt views show what the data now holds for song 0.
          const auto* st = data.main.unlockState->songs.find("0000");
          if (st) {
            // Both lengths limit the loop, since the stored state and the fixture need not have
            // the same number of levels.
            for (size_t i = 0; i < st->levels.size() && i < songs[0].Level.size(); ++i)
              songs[0].Level[i].is_unlocked = st->levels[i].is_unlocked;
          }
          songs[0].LinkLevels();
          return songs;
        }) {
    // The balances are set after the actions were built. That works because the actions look at
    // the data port when they run.
    data.main.wallet->disc = disc;
    data.main.wallet->trialticket = tickets;
    data.main.unlockState->songs.set("0000", SongContentUnlockState::Initial(true));
    model.SetSongs(Songs());
    model.SetWallet(tickets);
  }
  int TopCode() const { return popups.Top() ? popups.Top()->code : 0; }
};

TEST(MusicSelectActions, UnlockDifficulty) {
  RememberedSelection r;
  r.song_index = 0;
  r.difficulty_index = 3;
  {
    // The level costs 1000, so 999 is the largest balance that is still refused.
    ActionRig rig(r, 999);
    rig.actions.UnlockTargetDifficulty();
    EXPECT_EQ(rig.TopCode(), 1012);  // not enough Disc: no confirmation
    EXPECT_TRUE(rig.data.writes.empty());
  }
  {
    ActionRig rig(r, 1000);  // exactly the price is enough
    rig.actions.UnlockTargetDifficulty();
    ASSERT_EQ(rig.TopCode(), 2009);
    const int box = rig.popups.Top()->id;
    rig.popups.Press(box, 1);
    EXPECT_TRUE(rig.actions.overlay_visible());
    rig.actions.UnlockTargetDifficulty();  // behind the overlay: ignored
    ASSERT_EQ(rig.data.writes.size(), 1u);
    // The write carries the new balance, 1000 - 1000 = 0, not the amount spent. Balance and
    // unlocked level go out in the same write, so one cannot be stored without the other.
    EXPECT_EQ(rig.data.writes[0]["/wallet"]["disc"], 0);
    EXPECT_TRUE(rig.data.writes[0]["/unlockState/songs/0000/levels/3/is_unlocked"]);
    EXPECT_EQ(rig.data.main.wallet->disc, 1000);  // cloud first
    rig.data.Answer(true);
    EXPECT_EQ(rig.data.main.wallet->disc, 0);
    EXPECT_TRUE(rig.data.main.unlockState->songs.find("0000")->levels[3].is_unlocked);
    EXPECT_EQ(rig.data.local_saves, 1);
    EXPECT_EQ(rig.rebuilds, 1);
    EXPECT_FALSE(rig.actions.overlay_visible());
    // The level became playable through the rebuild: the stored unlock was copied into the fresh
    // songs, which then replaced the ones in the model.
    EXPECT_TRUE(rig.model.Selection().playable);
  }
  {
    ActionRig rig(r, 5000);
    rig.actions.UnlockTargetDifficulty();
    rig.popups.Press(rig.popups.Top()->id, 1);
    // A refused write changes neither the balance nor the saved file, but it has to take the
    // overlay away again, or the screen would stay blocked.
    rig.data.Answer(false);
    EXPECT_EQ(rig.TopCode(), 1002);
    EXPECT_EQ(rig.data.main.wallet->disc, 5000);
    EXPECT_EQ(rig.data.local_saves, 0);
    EXPECT_FALSE(rig.actions.overlay_visible());
  }
}

TEST(MusicSelectActions, TrialTicket) {
  RememberedSelection r;
  r.song_index = 3;  // locked pack song
  {
    ActionRig rig(r);
    rig.actions.PlayWithTrialTicket();
    ASSERT_EQ(rig.TopCode(), 2008);
    const int box = rig.popups.Top()->id;
    rig.popups.Press(box, 1);
    rig.popups.Press(box, 1);  // a double tap spends once
    ASSERT_EQ(rig.data.writes.size(), 1u);
    EXPECT_EQ(rig.data.writes[0]["/wallet"]["trialticket"], 0);
    rig.data.Answer(true);
    EXPECT_EQ(rig.data.main.wallet->trialticket, 0);
    // The request to play appears once the ticket is confirmed as spent; it carries the trial flag
    // because the song itself is still locked.
    auto play = rig.actions.TakePlayRequest();
    ASSERT_TRUE(play);
    EXPECT_TRUE(play->is_trial_play);
    EXPECT_EQ(play->level.parent->num, 3);
    EXPECT_FALSE(rig.popups.Box(box)->open);
  }
  {
    ActionRig rig(r);
    rig.actions.PlayWithTrialTicket();
    const int box = rig.popups.Top()->id;
    rig.popups.Press(box, 1);
    rig.data.Answer(false);
    EXPECT_EQ(rig.TopCode(), 1002);
    EXPECT_EQ(rig.data.main.wallet->trialticket, 1);
    EXPECT_FALSE(rig.actions.TakePlayRequest());
    EXPECT_TRUE(rig.popups.Box(box)->button2_enabled);  // the player may say no now
  }
  {
    ActionRig rig(r);
    rig.actions.PlayWithTrialTicket();
    rig.popups.Press(rig.popups.Top()->id, 1);
    // Leaving while the write is pending does not cancel it. The answer still updates the wallet
    // and the save, so that the local data matches what was stored.
    rig.actions.OnSceneClosed();
    rig.data.Answer(true);  // after leaving: the ticket is spent, nothing else moves
    EXPECT_EQ(rig.data.main.wallet->trialticket, 0);
    EXPECT_EQ(rig.data.local_saves, 1);
    EXPECT_FALSE(rig.actions.TakePlayRequest());
  }
}

TEST(MusicSelectActions, PurchaseAndOffersAndDialogues) {
  RememberedSelection r;
  r.song_index = 3;
  ActionRig rig(r);
  auto pack = rig.actions.OnClickUnlockMusicPack();
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->pack_index, 0);
  EXPECT_FALSE(rig.actions.OnClickUnlockSong());
  ASSERT_TRUE(rig.actions.BeginPurchase());
  EXPECT_FALSE(rig.actions.BeginPurchase());  // a second tap while the first runs
  int reward_windows = 0;
  rig.actions.OnPurchaseFinished(true, [&] { ++reward_windows; });
  ASSERT_EQ(rig.TopCode(), 1003);
  // The reward callback waits for the player to close the success popup; OnPurchaseFinished only
  // opens it.
  rig.popups.Press(rig.popups.Top()->id, 1);
  EXPECT_EQ(reward_windows, 1);
  EXPECT_EQ(rig.rebuilds, 1);
  // Finishing the first purchase released the block, so a new one can begin.
  ASSERT_TRUE(rig.actions.BeginPurchase());
  rig.actions.OnPurchaseFinished(false, {});
  EXPECT_EQ(rig.TopCode(), 1002);

  rig.actions.Start();
  EXPECT_EQ(rig.actions.TakeDialogue(), TutorialDialogue::PartB);
  rig.actions.OnDialogueFinished(TutorialDialogue::PartB);
  // The second Start finds the dialogue marked as seen in the prefs. TakeDialogue also hands out a
  // waiting dialogue once, so the call before has already emptied it.
  rig.actions.Start();
  EXPECT_FALSE(rig.actions.TakeDialogue());  // once per device
  rig.actions.ToggleGauge();                 // gauge was off: now on
  EXPECT_EQ(rig.actions.TakeDialogue(), TutorialDialogue::GaugeOn);
  rig.actions.OnSwitchLevelMode();
  EXPECT_EQ(rig.actions.TakeDialogue(), TutorialDialogue::Parallel);
  rig.actions.OnSwitchLevelMode();  // back to regular: no dialogue
  EXPECT_FALSE(rig.actions.TakeDialogue());
}

}  // namespace
}  // namespace lx::frontend

namespace lx::frontend {
namespace {

// A song table that does not read says what failed instead of looking like an empty list.
TEST(MusicSelectEmptyList, SaysWhatFailed) {
  ScriptCodes texts;
  ASSERT_TRUE(texts.LoadFile(std::string(LX_SOURCE_DIR) + "/assets/Databases/ScriptCodes/ScriptCodes_EN.json"));
  EXPECT_EQ(EmptySongListText(&texts, ""), "No songs here yet.");
  TableIssues issues;
  // The parse has to leave an error here, because its first message is what the empty list then
  // shows to the player.
  Lx_SongDt::Parse(R"({"SongContents":[{"num":0,"bpm":12}]})", "Databases/SongData", issues);
  ASSERT_FALSE(issues.ok());
  const std::string shown = EmptySongListText(&texts, issues.errors.front());
  EXPECT_NE(shown.find("could not be read"), std::string::npos) << shown;
  EXPECT_NE(shown.find("SongData"), std::string::npos) << shown;
  // The message may contain text from a data file, so its tags are escaped before the label gets
  // it.
  EXPECT_EQ(EmptySongListText(&texts, "<b>x</b>").find("<b>"), std::string::npos) << "shown as typed";
}

}  // namespace
}  // namespace lx::frontend
