// Music selection: the ring of rows, collection cards, sorts, difficulty tabs, the detail
// area with its preview, unlock and trial offers, and the start of a play.
#include <cmath>
#include <memory>

#include "catalogue/collection_dt.h"
#include "catalogue/view_build.h"
#include "catalogue/text_table.h"
#include "frontend/music_select.h"
#include "frontend/online_ports.h"
#include "frontend/play_hand_off.h"
#include "frontend/scenes/density_graph.h"
#include "frontend/scenes/dialogue_stage.h"
#include "frontend/scenes/game_world.h"
#include "frontend/scenes/menu_scene.h"
#include "frontend/scenes/menu_widgets.h"
#include "frontend/scenes/practice_panel.h"
#include "frontend/scenes/replays_panel.h"
#include "frontend/scenes/scenes.h"
#include "frontend/scenes/settings_ui.h"
#include "frontend/scenes/shop_popup.h"
#include "frontend/scenes/song_offset_panel.h"
#include "frontend/scenes/user_song_library.h"
#include "frontend/user_song_views.h"
#include "options/system_options.h"
#include "online/data_sync_manager.h"
#include "platform/prefs_store.h"
#include "playerdata/catalogue_adapter.h"

namespace lx::scenes {

namespace {

using frontend::UnlockOfferKind;

// The number of row widgets, also given to the model as row_count, so that entry i of the model's
// Rows() fills widget i.
constexpr int kRows = 7;
constexpr float kRowScale = 0.8f;

// A row widget of the ring.
struct Row {
  Node* root = nullptr;
  Panel* panel = nullptr;
  Label* level = nullptr;
  Label* diff_name = nullptr;  // the difficulty spelled out under the level ("PRL" says little)
  Image* level_box = nullptr;
  Label* title = nullptr;
  Label* artist = nullptr;
  Image* rank = nullptr;
  Image* clear = nullptr;
  Image* cover = nullptr;
  Node* lock = nullptr;
  // The paths behind the sprites now shown; SetSprite compares with them so that a refresh does
  // not load the same picture again.
  std::string cover_path, rank_path, clear_path;
  // Both ends of the current movement, in the model's coordinates. Animate draws the row 24
  // further right, so the node's own position must be corrected by 24 before it is stored here.
  glm::vec2 from{0, 0}, to{0, 0};
  // 0 begins a movement and 15 means the row has arrived, so a new row rests.
  float frames = 15;  // of the halving movement, counted at 60 a second whatever the display
  float fade = 1;     // a row filled anew fades in
  bool selected = false;
  int offset = 0;  // from the selected row
};

// A click on a row brings it to the selection. The arrows move the list itself, so the rows
// are left out of the keyboard focus.
class RowButton : public Button {
 public:
  explicit RowButton(std::string name) : Button(std::move(name)) { color = Color::Clear(); }
  bool Focusable() const override { return false; }
  void OnUpdate(App&) override {}  // keeps its clear tint
};

// The halving movement is defined per frame; it runs at this rate on every display so a
// fast or slow one moves the list alike and smoothly.
constexpr float kMoveFramesPerSecond = 60;

// The path is stored before the load, so a picture that fails to load is hidden and is not tried
// again until the path changes.
void SetSprite(Image& img, std::string& shown, const std::string& path) {
  if (path == shown) return;
  shown = path;
  img.sprite = LoadSprite(path);
  img.SetActive(img.sprite != nullptr);
}

}  // namespace

// One future for the whole program, handed out by reference. LeaveForPlay stores the decoding song
// here, where it outlives the scene that started it.
Future<ClipRef>& SongPreload() {
  static Future<ClipRef> f;
  return f;
}

namespace {

// The model holds the list and the selection, the actions object carries out unlocks, purchases
// and play requests, and the nodes only mirror them. Input changes the model and then calls
// Refresh, which copies its state into the nodes and sets new targets; Animate moves rows, cards
// and cursor towards those targets in each Tick. Scans and purchases end later, so Tick watches
// counters and flags for them. Once leaving_ is set, the ways out to a play are closed.
class SelectMusicScene final : public MenuScene {
 public:
  // The menu music stays off because this scene plays song previews of its own.
  SelectMusicScene() : MenuScene("Lx_SelectMusic", {.header = true, .music = false}) {}

 private:
  // The order matters: the shop data and the model come first because the node builders read them,
  // then the nodes, and last the first Refresh, which writes to nearly all of them.
  void Build() override {
    GameWorld& w = *GameWorld::Get();
    PrefsStore& prefs = PrefsStore::Instance();
    preview_ = std::make_unique<PreviewPlayer>(app().audio());

    frontend::SelectOptions opts;
    opts.use_ex_score = prefs.GetInt("SystemOptions_ShowExscore", 0) == 1;
    opts.use_max_minus = prefs.GetInt("SystemOptions_UseMaxMinus", 0) == 1;
    opts.is_online = w.data_port().IsOnline();
    opts.row_count = kRows;
    // Matches the four thumbnail images made in BuildDetail.
    opts.pack_thumbnail_count = 4;
    Lx_CollectionDt cols;
    cols.GetCollectionsAndMusicPacksData(Lx_MainPlayerRef::ShopData(), Lx_MainPlayerRef::language_code);
    // The player's own songs come last, as a collection of their own, numbered after the
    // catalogue's songs.
    auto collections = cols.MusicCollections;
    // Taken before the player's own collection is appended, so the size is that collection's
    // index: with 12 catalogue collections, 0 to 11, it becomes 12. In the same way 300 catalogue
    // songs make the player's songs start at number 300.
    user_card_ = static_cast<int>(collections.size());
    user_first_num_ = static_cast<int32_t>(Lx_MainPlayerRef::SongData().Songs.size());
    UserSongLibrary& lib = UserSongLibrary::Instance();
    collections.push_back(UserCollection());
    // Noted now so that Tick rebuilds the lists only for a scan that ends after this point.
    seen_generation_ = lib.generation();
    model_ = std::make_unique<frontend::MusicSelectModel>(opts, frontend::ReadRememberedSelection(),
                                                          std::move(collections), cols.MusicPacks);
    // Pack offers show the shop's bundle price for this player, the price the popup charges.
    world_.Refresh();
    // The price is looked up through world_ at the time of the call, so a later world_.Refresh()
    // is taken into account. A pack without a shop product costs 0 here.
    model_->SetPackPrice([this](int32_t i) {
      const ShopProduct* p = world_.ctx.shop->PackAt(i);
      return p ? world_.ctx.Price(*p).price_value : 0;
    });
    // Captures two numbers and not the scene, since the actions object gets this function too. It
    // reads the title preference and the song library again on each call. The player's songs go
    // behind the catalogue's, which is what their numbering from user_first_num_ relies on.
    auto build_views = [card = user_card_, first = user_first_num_] {
      const bool abc = PrefsStore::Instance().GetInt("SystemOptions_MusicTitleInABC", 0) == 1;
      auto views = frontend::BuildPlayerSongViews(Lx_MainPlayerRef::SongData(), GameWorld::Get()->data_port(), abc);
      UserSongLibrary& lib = UserSongLibrary::Instance();
      for (auto& v : frontend::BuildUserSongViews(lib.library(), lib.records(), first, card)) views.push_back(std::move(v));
      return views;
    };
    build_views_ = build_views;
    model_->SetSongs(build_views());
    const auto& wallet = w.data_port().MainData().wallet;
    // A player without wallet data counts as having no trial tickets.
    model_->SetWallet(wallet ? wallet->trialticket : 0);
    actions_ = std::make_unique<frontend::MusicSelectActions>(*model_, w.data_port(), popups(), prefs, build_views);

    // The list and the details side by side; stacked on a portrait screen.
    auto& fit = main().Add<FitBox>("Screen");
    fit.top_reserve = 124;
    // The columns take a centre and a size, while the nodes inside are still placed in coordinates
    // of the whole screen: Detail sits at {510, -40}, the centre of its own column.
    list_side_ = &fit.AddColumn("ListSide", {-460, -45}, {1000, 900});
    detail_side_ = &fit.AddColumn("DetailSide", {510, -40}, {870, 900});
    BuildCollections();
    BuildList();
    BuildDetail();
    BuildUnlockWindow();
    practice_ = std::make_unique<PracticePanel>(main(), [this](const PracticeRange& r) { StartPractice(r); });
    replays_ = std::make_unique<ReplaysPanel>(main(), [this](std::shared_ptr<const PlayRecording> r) { WatchReplay(std::move(r)); });
    offset_panel_ = std::make_unique<SongOffsetPanel>(main(), w.data_port());
    BuildDialogue();
    BuildGuide();
    // Start comes before the first Refresh so that the nodes show the state it leaves.
    // Refresh(true) puts everything in its final place without movement.
    actions_->Start();
    Refresh(true);
  }

  // ---- layout ----

  void BuildCollections() {
    auto& bar = list_side_->Add<Node>("Collections");
    bar.position = {-500, 350, 0};
    bar.size = {740, 100};
    bar.clip_children = true;
    AddPanel(bar, "Track", {0, 0}, {740, 100}, theme::kPanelDeep.WithAlpha(0.6f), theme::kViolet.WithAlpha(0.3f), 20);
    cards_root_ = &bar.Add<Node>("Cards");
    // Each handler captures the index by value, so a card keeps its own number while this counter
    // goes on.
    int index = 0;
    for (const auto& c : model_->CollectionCards()) {
      // The selected card opens its details; another card is brought to the middle.
      auto& card = AddButton(*cards_root_, "CollectionCard" + std::to_string(index), c.title, {c.x * 0.9f, 0},
                             {430, 80},
                             [this, index] {
                               if (index == model_->sel_collection_num) {
                                 if (index == user_card_)
                                   OpenUserSongReport();
                                 else
                                   OpenCollectionWindow(index);
                                 return;
                               }
                               // The model moves by a difference: with card 3 selected, a click on
                               // card 5 moves by 2.
                               model_->MoveCollectionSelectionIndexByDelta(index - model_->sel_collection_num);
                               Refresh(false);
                             },
                             ButtonStyle::Secondary, theme::kViolet, 26);
      card.caption->SetPlain(true);
      card.caption->SetFitToWidth(kTitleMinScale);
      ++index;
      cards_.push_back(&card);
      // Start and target are the same, so the cards rest until the selection changes. The factor
      // 0.9 has to agree with the one in RefreshCards.
      card_from_.push_back(c.x * 0.9f);
      card_to_.push_back(c.x * 0.9f);
    }
    card_frames_ = 15;
    AddButton(*list_side_, "CollectionPrev", "<", {-910, 350}, {64, 80}, [this] {
      model_->MoveCollectionSelectionIndexByDelta(-1);
      Refresh(false);
    }, ButtonStyle::Ghost, theme::kCyan, 36);
    AddButton(*list_side_, "CollectionNext", ">", {-90, 350}, {64, 80}, [this] {
      model_->MoveCollectionSelectionIndexByDelta(1);
      Refresh(false);
    }, ButtonStyle::Ghost, theme::kCyan, 36);
    stats_ = &AddLabel(*list_side_, "CollectionStats", "", 24, theme::kTextDim, {-500, 285}, {840, 36});
    stats_->SetFitToWidth(0.7f);
    // The player's own songs: look for them again, and see what the last look found.
    scan_ = &AddButton(*list_side_, "UserSongScan", Tr("usersongs_scan"), {-250, 285}, {130, 44}, [this] { ScanUserSongs(); },
                       ButtonStyle::Secondary, theme::kGreen, 20);
    report_ = &AddButton(*list_side_, "UserSongReport", Tr("usersongs_report"), {-110, 285}, {130, 44},
                         [this] { OpenUserSongReport(); }, ButtonStyle::Secondary, theme::kGold, 20);
  }

  // Made from the library as it is at the moment, with its song count. The model keeps the one it
  // was given, so it needs a new one after a scan.
  CollectionContent UserCollection() const {
    const auto& lib = UserSongLibrary::Instance().library();
    return frontend::UserSongCollection(Tr("collection_user_songs"), user_card_, user_first_num_, lib.songs.size());
  }

  // The folders are read from the preferences at each press, so a folder added in the settings
  // counts at the next scan. Tick follows the progress; the Refresh here shows the started scan at
  // once.
  void ScanUserSongs() {
    SystemOptions sys;
    sys.LoadFromPlayerPrefs();
    UserSongLibrary::Instance().Scan(app(), GameWorld::Get()->data_dir(), sys.song_folders);
    Refresh(false);
  }

  // A scan ended: the collection and the lists are built again around the selection.
  void RebuildUserSongs() {
    // The collection and the song views are both replaced before the level list is loaded again,
    // because a scan may have changed the number of songs as well as their contents. A report that
    // is open is filled again, so it does not go on showing the previous scan.
    model_->ReplaceCollection(static_cast<size_t>(user_card_), UserCollection());
    model_->SetSongs(build_views_());
    model_->LoadLevelContentInfos(-1);
    if (report_window_ && report_window_->Active()) OpenUserSongReport();
    Refresh(false);
  }

  // Gives the progress during a scan and the totals of songs and broken folders otherwise. The
  // list bar, the empty list and the report share it.
  std::string UserScanText() const {
    const UserSongLibrary& lib = UserSongLibrary::Instance();
    if (lib.scanning())
      return FillPlaceholders(Tr("usersongs_scanning"),
                              {{"{done}", std::to_string(lib.done())}, {"{total}", std::to_string(lib.total())}});
    return FillPlaceholders(Tr("usersongs_summary"), {{"{songs}", std::to_string(lib.library().songs.size())},
                                                      {"{broken}", std::to_string(lib.library().broken.size())}});
  }

  // What the last scan found: every song with what its import said, and every folder it
  // skipped with the reason.
  void BuildUserSongReport() {
    // Built at the first opening and only hidden afterwards, so report_window_ is null until then
    // and code outside has to check it.
    report_window_ = &AddDimmedWindow(main(), "UserSongReportWindow", 85);
    auto& fit = report_window_->Add<FitBox>("Fit");  // grows on a tall screen
    fit.zoom_size = {1560, 900};
    auto& box = fit.Add<Node>("Box");
    AddPanel(box, "Panel", {0, 0}, {1560, 900}, theme::kPanel, theme::kGold.WithAlpha(0.7f), 26).glow =
        theme::kGold.WithAlpha(0.12f);
    AddLabel(box, "Title", Tr("usersongs_report_title"), 40, theme::kText, {0, 392}, {1400, 60}, HAlign::Center, true);
    report_summary_ = &AddLabel(box, "Summary", "", 26, theme::kGold, {0, 340}, {1400, 40}, HAlign::Center, true);
    report_folder_ = &AddLabel(box, "Folder", "", 22, theme::kTextDim, {0, 300}, {1400, 34}, HAlign::Center);
    report_folder_->SetPlain(true);
    report_folder_->SetFitToWidth(0.6f);
    AddPanel(box, "ListPanel", {0, -10}, {1480, 560}, theme::kPanelDeep, theme::kViolet.WithAlpha(0.3f), 16);
    report_view_ = &box.Add<ScrollView>("ReportList");
    report_view_->position = {0, -10, 0};
    report_view_->size = {1440, 540};
    report_view_->clip_children = true;
    AddButton(box, "UserSongRescan", Tr("usersongs_scan"), {-200, -370}, {360, 90}, [this] { ScanUserSongs(); },
              ButtonStyle::Secondary, theme::kGreen, 30);
    AddButton(box, "UserSongReportClose", Tr("btntext_close"), {200, -370}, {360, 90},
              [this] { report_window_->SetActive(false); }, ButtonStyle::Secondary, theme::kViolet, 30);
    report_window_->SetActive(false);
    // Added once, together with the window. Returning true keeps the back key from going further,
    // so the first press closes the report and does not leave the screen.
    AddBackLayer([this] {
      if (!report_window_->Active()) return false;
      report_window_->SetActive(false);
      return true;
    });
  }

  // Opens the report, and also fills it anew while it is open, as RebuildUserSongs does after a
  // scan.
  void OpenUserSongReport() {
    if (!report_window_) BuildUserSongReport();
    const UserSongLibrary& lib = UserSongLibrary::Instance();
    report_summary_->SetText(UserScanText());
    report_folder_->SetText(FillPlaceholders(Tr("usersongs_folder"), {{"{folder}", lib.songs_folder().string()}}));
    Node& content = *report_view_->content;
    // The old labels are destroyed before their pointers are dropped; otherwise the lines of the
    // last report would stay under the new ones.
    for (Label* l : report_lines_) l->Destroy();
    report_lines_.clear();
    struct Line {
      std::string text;
      Color color;
      float indent;
    };
    std::vector<Line> lines;
    for (const auto& s : lib.library().songs) {
      lines.push_back({s.title + (s.artist.empty() ? "" : "  \u00B7  " + s.artist) + "  \u00B7  " +
                           FillPlaceholders(Tr("usersongs_levels"), {{"{count}", std::to_string(s.levels.size())}}) +
                           "  \u00B7  " + s.folder.filename().string(),
                       theme::kText, 0});
      for (const auto& n : s.notes) {
        // The colour depends on the wording of the import notes: a note with one of these phrases
        // is shown in magenta. If the importer's wording changes, the note falls back to the dim
        // colour.
        const bool dropped = n.find(": dropped: ") != std::string::npos || n.find("level skipped") != std::string::npos;
        lines.push_back({n, dropped ? theme::kMagenta : theme::kTextDim, 40});
      }
    }
    for (const auto& b : lib.library().broken)
      lines.push_back({FillPlaceholders(Tr("usersongs_skipped"), {{"{folder}", b.folder.filename().string()}}) + "  " +
                           b.reason,
                       theme::kDanger, 0});
    if (lines.empty()) lines.push_back({Tr("usersongs_none_found"), theme::kTextDim, 0});
    // The height of a line, from which the content's height follows. Three lines need 3 * 40 + 10
    // = 130 and are raised to the view's 540; twenty lines need 810 and scroll. Tick scrolls by
    // the same 40 for each notch.
    constexpr float kLine = 40;
    // The content hangs from the view's top edge.
    const float height = std::max(report_view_->size.y, kLine * static_cast<float>(lines.size()) + 10);
    content.size = {report_view_->size.x, height};
    report_view_->SetNormalizedPosition(0);
    // The centre of the first line, 25 below the top edge, which leaves a margin of 5. The next
    // ones follow at -65, -105 and so on.
    float y = -kLine * 0.5f - 5;
    for (size_t i = 0; i < lines.size(); ++i) {
      const Line& l = lines[i];
      // Labels are placed by their centre, so an indent moves the left edge only: with 40 the
      // centre goes to 20 and the width to 1360, and the text runs from -660 to 700 where a plain
      // line runs from -700 to 700.
      auto& label = AddLabel(content, "Line" + std::to_string(i), l.text, l.indent > 0 ? 22.f : 26.f, l.color,
                             {l.indent * 0.5f, y}, {1400 - l.indent, kLine}, HAlign::Left, l.indent == 0);
      label.SetPlain(true);
      label.SetFitToWidth(0.6f);
      report_lines_.push_back(&label);
      y -= kLine;
    }
    report_window_->SetActive(true);
  }

  void BuildList() {
    auto& area = list_side_->Add<Node>("List");
    // Kept for OverList, which tests the mouse wheel and touches against this node's rectangle.
    list_area_ = &area;
    area.position = {-500, -60, 0};
    area.size = {840, 620};
    area.clip_children = true;
    // Swipes over the list scroll it.
    auto& pad = area.Add<Image>("SwipeArea");
    pad.size = {840, 620};
    pad.color = Color::Clear();
    ring_ = &area.Add<Node>("Ring");
    // The row sizes below are before scaling: 1000 by 136 becomes 800 by about 109 inside the 840
    // wide area.
    ring_->scale = {kRowScale, kRowScale, 1};
    for (int i = 0; i < kRows; ++i) rows_.push_back(BuildRow(i));
    BuildListControls();
  }

  Row BuildRow(int i) {
    Row r;
    auto& root = ring_->Add<Node>("Row" + std::to_string(i));
    r.root = &root;
    root.size = {1000, 136};
    r.panel = &AddPanel(root, "Panel", {0, 0}, {1000, 136}, theme::kPanel, theme::kViolet.WithAlpha(0.4f), 20);
    auto& pick = root.Add<RowButton>("Pick");
    pick.size = {1000, 136};
    pick.raycast_target = true;
    // The index this row will get, since the caller appends it only after this function returns.
    // The click handler keeps the index because the address of a Row changes when it is returned
    // and when the vector grows.
    const size_t row_index = rows_.size();
    pick.on_click = [this, row_index] {
      // Read at the time of the click, as the ring gives a widget another offset after each move.
      // The selected row has offset 0 and does nothing; a row two below passes 2 to Move.
      if (const int off = rows_[row_index].offset; off != 0) {
        PlayTick();
        Move(off);
      }
    };
    r.cover = &AddImage(root, "Cover", nullptr, {-430, 0}, {116, 116});
    r.level_box = &AddImage(root, "LevelBar", nullptr, {-354, 0}, {8, 110});
    r.level = &AddLabel(root, "Level", "", 52, theme::kText, {-284, 12}, {120, 70}, HAlign::Center, true);
    r.diff_name = &AddLabel(root, "DiffName", "", 20, theme::kTextDim, {-284, -40}, {130, 28}, HAlign::Center, true);
    r.diff_name->SetFitToWidth(0.6f);
    r.title = &AddLabel(root, "Title", "", 40, theme::kText, {70, 20}, {560, 60}, HAlign::Left, true);
    r.title->SetFitToWidth(kTitleMinScale);
    r.artist = &AddLabel(root, "Artist", "", 28, theme::kTextDim, {70, -30}, {560, 40}, HAlign::Left);
    r.artist->SetPlain(true);
    r.artist->SetFitToWidth(kTitleMinScale);
    r.rank = &AddImage(root, "Rank", nullptr, {390, 0}, {100, 100});
    r.clear = &AddImage(root, "ClearState", nullptr, {470, 0}, {20, 100});
    // A padlock badge on the cover's corner.
    auto& lock = root.Add<Node>("Lock");
    lock.position = {-382, -40, 0};
    lock.overlap_siblings = true;
    AddImage(lock, "Badge", UiSprites::Get().circle, {0, 0}, {52, 52}, theme::kPanelDeep);
    AddImage(lock, "Icon", UiSprites::Get().lock, {0, 1}, {34, 34}, theme::kGold);
    r.lock = &lock;
    return r;
  }

  // Scrolling, the empty-list text, sorting, level mode, settings and back.
  void BuildListControls() {
    AddButton(*list_side_, "ScrollUp", "▲", {-30, 120}, {70, 90}, [this] { Move(-1); }, ButtonStyle::Ghost, theme::kCyan, 30);
    AddButton(*list_side_, "ScrollDown", "▼", {-30, -240}, {70, 90}, [this] { Move(1); }, ButtonStyle::Ghost, theme::kCyan,
              30);
    AddButton(*list_side_, "ScrollTop", Tr("music_scroll_top"), {-30, 10}, {70, 60}, [this] {
      model_->MoveSongSelectionTopBottom(true);
      Refresh(false);
    }, ButtonStyle::Ghost, theme::kViolet, 20);
    AddButton(*list_side_, "ScrollBottom", Tr("music_scroll_end"), {-30, -130}, {70, 60}, [this] {
      model_->MoveSongSelectionTopBottom(false);
      Refresh(false);
    }, ButtonStyle::Ghost, theme::kViolet, 20);
    // A table that did not read says so, rather than looking like an empty list.
    empty_ = &AddLabel(*list_side_, "NoContent",
                       frontend::EmptySongListText(&Lx_MainPlayerRef::s(), Lx_MainPlayerRef::content_problem), 28,
                       theme::kTextDim, {-480, -60}, {640, 200});
    empty_->SetWrapToWidth();
    // The sort controls under the list.
    sort_ = &AddButton(*list_side_, "SortButton", "", {-720, -440}, {300, 80}, [this] {
      model_->SwitchSortingMode();
      Refresh(false);
    }, ButtonStyle::Secondary, theme::kViolet, 28);
    order_ = &AddButton(*list_side_, "OrderButton", "", {-515, -440}, {90, 80}, [this] {
      model_->SwitchSortingOrder();
      Refresh(false);
    }, ButtonStyle::Secondary, theme::kViolet, 30);
    mode_ = &AddButton(*list_side_, "LevelModeButton", "PARALLEL", {-315, -440}, {280, 80}, [this] {
      actions_->OnSwitchLevelMode();
      Refresh(false);
    }, ButtonStyle::Secondary, theme::kMagenta, 28);
    // Speed and offset are set before a play: the gameplay settings, and back here.
    AddButton(*list_side_, "GameplaySettingsButton", "\u2699", {-120, -440}, {76, 80}, [this] {
      PlayTick();
      if (app().scenes().Has("Lx_GamePlaySettings")) shutter().Goto("Lx_GamePlaySettings", true);
    }, ButtonStyle::Secondary, theme::kCyan, 34);
    back_ = &AddButton(*list_side_, "BackButton", Tr("btntext_back"), {-840, 460 - 124}, {0, 0}, [this] { OnBack(); },
                       ButtonStyle::Ghost, theme::kTextDim, 24);
    back_->SetActive(false);
  }

  void BuildDetail() {
    auto& d = detail_side_->Add<Node>("Detail");
    d.position = {510, -40, 0};
    detail_ = &d;
    AddPanel(d, "Panel", {0, 0}, {850, 880}, theme::kPanel, theme::kCyan.WithAlpha(0.5f), 28).glow =
        theme::kCyan.WithAlpha(0.08f);
    frame_ = &AddPanel(d, "CoverFrame", {-230, 230}, {380, 380}, theme::kPanelDeep, theme::kCyan, 18);
    cover_ = &AddImage(d, "Cover", nullptr, {-230, 230}, {350, 350});
    level_panel_ = &AddPanel(d, "LevelBox", {200, 360}, {380, 110}, theme::kPanelLight, theme::kCyan, 18);
    diff_name_ = &AddLabel(*level_panel_, "DiffName", "", 28, Color::White(), {-80, 0}, {200, 50}, HAlign::Center, true);
    level_value_ = &AddLabel(*level_panel_, "LevelValue", "", 60, Color::White(), {110, 0}, {140, 90}, HAlign::Center,
                             true);
    title_ = &AddLabel(d, "Title", "", 44, theme::kText, {190, 250}, {400, 120}, HAlign::Left, true);
    title_->SetFitToWidth(kTitleMinScale);
    artist_ = &AddLabel(d, "Artist", "", 28, theme::kTextDim, {190, 170}, {400, 40}, HAlign::Left);
    artist_->SetPlain(true);
    artist_->SetFitToWidth(kTitleMinScale);
    AddLabel(d, "BestCaption", Tr("music_best_score"), 22, theme::kTextFaint, {120, 110}, {260, 30}, HAlign::Left);
    best_ = &AddLabel(d, "BestScore", "", 48, theme::kText, {180, 70}, {380, 60}, HAlign::Left, true);
    ex_ = &AddLabel(d, "ExScore", "", 26, theme::kCyan, {180, 28}, {380, 36}, HAlign::Left);
    rank_ = &AddImage(d, "Rank", nullptr, {350, 80}, {110, 110});
    clear_ = &AddImage(d, "ClearState", nullptr, {250, -10}, {300, 60});
    // Difficulty tabs.
    for (int i = 0; i < 5; ++i) {
      // The tabs stand 170 apart from -340 to 340. RefreshTabs uses the same formula for the
      // cursor, so both have to change together.
      auto& tab = AddButton(d, "Difficulty" + std::to_string(i), "", {-340.f + i * 170.f, -90}, {160, 100},
                            [this, i] {
                              model_->OnSwitchRegularDifficulty(i);
                              Refresh(false);
                            },
                            ButtonStyle::Secondary, theme::DiffColor(i), 24);
      tab.caption->SetLineSpacing(1.05f);
      tab_locks_[i] = &AddImage(tab, "LockIcon", UiSprites::Get().lock, {63, -20}, {26, 26}, theme::kGold);
      tabs_[i] = &tab;
    }
    cursor_ = &AddImage(d, "DiffCursor", nullptr, {-340, -146}, {150, 6}, theme::kCyan);
    // Tempo, length and note count under the cover.
    facts_ = &AddLabel(d, "SongFacts", "", 24, theme::kTextDim, {-230, -12}, {390, 36}, HAlign::Center);
    facts_->SetFitToWidth(0.7f);
    graph_ = &d.Add<DensityGraph>("NoteGraph", glm::vec2{780, 92});
    graph_->position = {0, -200, 0};
    credits_ = &AddLabel(d, "Credits", "", 22, theme::kTextFaint, {0, -260}, {820, 26});
    credits_->SetPlain(true);
    credits_->SetFitToWidth(kTitleMinScale);
    // The unlock row sits between the credits and the play row, clear of both.
    // Actions.
    gauge_ = &AddButton(d, "GaugeToggle", Tr("music_gauge_off"), {-300, -378}, {250, 84}, [this] {
      actions_->ToggleGauge();
      Refresh(false);
    }, ButtonStyle::Secondary, theme::kGreen, 26);
    play_ = &AddButton(d, "PlayButton", Tr("btntext_play"), {120, -378}, {520, 96}, [this] { StartPlay(); }, ButtonStyle::Accent,
                       theme::kCyan, 48);
    play_->default_focus = true;
    // Occupies the same place as the play button; RefreshActions shows exactly one of the two.
    trial_ = &AddButton(d, "TrialButton", "", {120, -378}, {520, 96}, [this] { actions_->PlayWithTrialTicket(); },
                        ButtonStyle::Accent, theme::kGold, 32);
    offer_ = &AddButton(d, "UnlockButton", "", {120, -300}, {520, 52}, [this] { OpenOffer(); }, ButtonStyle::Primary,
                        theme::kMagenta, 28);
    // Practice and the level's replays share the offer's row: only a level that can be played has them.
    practice_button_ = &AddButton(d, "PracticeButton", Tr("btntext_practice"), {-10, -300}, {255, 52},
                                  [this] { OpenPractice(); }, ButtonStyle::Primary, theme::kGreen, 28);
    // Practice and replays together fill the offer's place: the offer spans -140 to 380, practice
    // -137.5 to 117.5 and replays 122.5 to 377.5. They must not be visible together with it.
    practice_button_->caption->SetFitToWidth(0.6f);
    replays_button_ = &AddButton(d, "ReplaysButton", Tr("btntext_replays"), {250, -300}, {255, 52},
                                 [this] { OpenReplays(); }, ButtonStyle::Primary, theme::kCyan, 28);
    replays_button_->caption->SetFitToWidth(0.6f);
    // The song's own offset beside it, where the gauge's column leaves room.
    offset_button_ = &AddButton(d, "SongOffsetButton", "", {-300, -300}, {250, 52}, [this] { OpenSongOffset(); },
                                ButtonStyle::Secondary, theme::kCyan, 22);
    offset_button_->caption->SetFitToWidth(kTitleMinScale);
    pack_thumbs_root_ = &d.Add<Node>("PackThumbnails");
    for (int i = 0; i < 4; ++i)
      pack_thumbs_.push_back(&AddImage(*pack_thumbs_root_, "Thumb", nullptr, {-370.f + i * 62, -300}, {52, 52}));
  }

  void BuildUnlockWindow() {
    // The three actions are buying, leaving for the shop and closing. Closing only clears the flag
    // in actions_; Tick sees that, closes unlock_ and hides the window. The flag is therefore the
    // one switch for this window.
    popup_ = std::make_unique<UnlockPopupNode>(main(), UnlockPopupNode::Actions{[this] { Purchase(); },
                                                                                [this] {
                                                                                  unlock_.GotoShop(PrefsStore::Instance());
                                                                                  actions_->set_unlock_popup_visible(false);
                                                                                  shutter().Goto("Lx_ShopProducts", true);
                                                                                },
                                                                                [this] {
                                                                                  actions_->set_unlock_popup_visible(false);
                                                                                  Refresh(false);
                                                                                }});
    // Each confirmation asks for the next reward window and shows what comes back.
    rewards_node_ = std::make_unique<RewardWindowNode>(main(), [this] {
      rewards_node_->Show(rewards_.ProceedRewardWindow(world_.ctx));
    });

    // The selected collection's card in full: picture, price, parts and the purchase.
    collection_window_ = &AddDimmedWindow(main(), "CollectionWindow", 85);
    auto& fit = collection_window_->Add<FitBox>("Fit");  // grows on a tall screen
    fit.zoom_size = {1000, 720};
    auto& box = fit.Add<Node>("Box");
    AddPanel(box, "Panel", {0, 0}, {1000, 720}, theme::kPanel, theme::kViolet, 26).glow = theme::kViolet.WithAlpha(0.15f);
    col_image_ = &AddImage(box, "Thumbnail", nullptr, {-270, 130}, {360, 360});
    col_title_ = &AddLabel(box, "Title", "", 40, theme::kText, {200, 270}, {520, 60}, HAlign::Left, true);
    col_title_->SetPlain(true);
    col_title_->SetFitToWidth(kTitleMinScale);
    // The number of these labels is also the number of lines OpenCollectionWindow asks for, so a
    // sixth label needs no change there.
    for (int i = 0; i < 5; ++i) {
      auto& line = AddLabel(box, "Line" + std::to_string(i), "", 28, theme::kText, {200, 190.f - i * 56.f}, {520, 44},
                            HAlign::Left);
      line.SetPlain(true);
      line.SetFitToWidth(kTitleMinScale);
      col_lines_.push_back(&line);
    }
    col_price_ = &AddLabel(box, "Price", "", 40, theme::kGold, {-270, -140}, {360, 56}, HAlign::Center, true);
    col_original_ = &AddLabel(box, "Original", "", 26, theme::kTextDim, {-270, -186}, {200, 34});
    col_strike_ = &AddImage(box, "Strike", UiSprites::Get().rounded, {-270, -186}, {90, 3}, theme::kDanger);
    // The collection is the one stored when the window opened. This window is hidden first, then
    // the unlock window opens for the request that comes back.
    col_buy_ = &AddButton(box, "CollectionPurchase", TextKey("btntext_purchase"), {-200, -290}, {360, 90}, [this] {
      const auto r = actions_->OnClickUnlockCollection(collection_open_);
      collection_window_->SetActive(false);
      OpenUnlockWindow(r);
    }, ButtonStyle::Accent, theme::kMagenta, 32);
    AddButton(box, "CollectionClose", TextKey("btntext_close"), {200, -290}, {360, 90},
              [this] { collection_window_->SetActive(false); }, ButtonStyle::Secondary, theme::kViolet, 32);
    collection_window_->SetActive(false);
  }

  void OpenCollectionWindow(int index) {
    const auto& cols = world_.ctx.shop->MusicCollections;
    // An index outside the shop's collections opens nothing. The card of the player's own songs
    // opens the report instead and does not come here.
    if (index < 0 || index >= static_cast<int>(cols.size())) return;
    collection_open_ = index;
    const frontend::CollectionContentInfo c =
        frontend::BuildCollectionCard(cols[static_cast<size_t>(index)], world_.ctx, static_cast<int>(col_lines_.size()));
    col_image_->sprite = LoadSprite(c.image);
    col_image_->SetActive(col_image_->sprite != nullptr);
    col_title_->SetText(c.title);
    for (size_t i = 0; i < col_lines_.size(); ++i) {
      const auto& l = c.lines[i];
      col_lines_[i]->SetActive(l.visible);
      col_lines_[i]->SetText((l.owned ? "\u2713 " : "\u2022 ") + l.text);
      col_lines_[i]->color = l.owned ? theme::kGreen : theme::kTextDim;
    }
    // Types 1 and 2 are prices in Core and Disc. With another type the price, the original price
    // and its strike line are all hidden.
    const bool priced = c.price_type == 1 || c.price_type == 2;
    col_price_->SetActive(priced);
    col_price_->SetText(std::to_string(c.price_value) + " " + TextKey(c.price_type == 1 ? "item_core" : "item_disc"));
    col_original_->SetActive(priced && c.discounted);
    col_strike_->SetActive(priced && c.discounted);
    col_original_->SetText(std::to_string(c.price_value_original));
    col_buy_->SetActive(c.purchase_visible);
    collection_window_->SetActive(true);
  }

  void BuildGuide() {
    guide_ = &main().Add<GuidePopup>(frontend::kSelectMusicGuide);
    guide_->order = 96;
    AddButton(*list_side_, "GuideButton", "?", {-35, -440}, {76, 80}, [this] {
      PlayTick();
      // The guide opens on its first page only when Load reports success.
      if (guide_->Load(true)) guide_->Open(0);
    }, ButtonStyle::Secondary, theme::kGold, 40);
    // The guide is asked first. When it is closed, the answer comes from the dialogue, and false
    // lets the key go on towards OnBack.
    AddBackLayer([this] {
      if (guide_->IsOpen()) {
        guide_->Close();
        return true;
      }
      return dialogue_->SkipByKey();  // a dialogue keeps the key and ends, as its skip button does
    });
  }

  void BuildDialogue() {
    const auto& profile = GameWorld::Get()->data_port().MainData().profile;
    // Both the profile and the name in it can be absent; the dialogue then gets an empty name.
    dialogue_ = &main().Add<DialogueStage>(profile && profile->username ? *profile->username : std::string());
    dialogue_->order = 95;
  }

  // The tutorial asked for, played once; its key is set when it has ended.
  void SyncDialogue() {
    // First finishes a dialogue that has stopped playing, then asks for the next. While
    // dialogue_now_ has a value no other is taken, so each one is reported as finished before its
    // successor starts, which can happen within the same call.
    if (dialogue_now_ && !dialogue_->Playing()) {
      actions_->OnDialogueFinished(*dialogue_now_);
      dialogue_now_.reset();
    }
    if (dialogue_now_) return;
    if (auto d = actions_->TakeDialogue()) {
      dialogue_now_ = d;
      dialogue_->Play(frontend::kTutorialScripts[int(*d)]);
    }
  }

  // ---- actions ----

  void Move(int delta) {
    // Shared by the arrows, the wheel, swipes and row clicks. Refresh(false) only sets the new
    // targets, so the rows glide there.
    model_->MoveSongSelectionIndexByDelta(delta);
    Refresh(false);
  }

  // The next difficulty that can be chosen on that side (regular mode only).
  void StepDifficulty(int step) {
    const auto sel = model_->Selection();
    // Only difficulties 0 to 4 have tabs; a selection above that has nothing to step through.
    if (sel.empty || sel.dif > 4) return;
    // Skips tabs that cannot be chosen and stops at the ends without wrapping. From 1 with tab 2
    // not pressable, a step of 1 tries 2 and settles on 3; from 4 it does nothing.
    for (int d = sel.dif + step; d >= 0 && d <= 4; d += step)
      if (sel.tabs[d].pressable && sel.tabs[d].valid) {
        PlayTick();
        model_->OnSwitchRegularDifficulty(d);
        Refresh(false);
        return;
      }
  }

  void StartPlay() {
    // The model answers with nothing when there is no play to start, and the button then has no
    // effect.
    auto h = model_->OnClickLoadSong(false);
    if (!h) return;
    LeaveForPlay(*h);
  }

  void OpenPractice() {
    // Uses the hand-off only to learn the level; the screen is left later, in StartPractice.
    const auto h = model_->OnClickLoadSong(false);
    if (!h || leaving_) return;
    PlayTick();
    // The chart is read just to count the notes in each bar. If the text cannot be read, the panel
    // still opens, with an empty list.
    const std::optional<std::string> text = app().resources().Text(h->level.chart_path);
    std::vector<int32_t> per_bar = text ? NotesPerBarOfText(*text) : std::vector<int32_t>{};
    // The text was returned as a string of its own, already used by now, so the resource need not
    // stay loaded.
    app().resources().Release(h->level.chart_path);
    practice_->Show(std::move(per_bar), h->level.music_title_displayed + "  " + h->level.diff_label + " " +
                                            h->level.s_level);
  }

  void OpenReplays() {
    const auto h = model_->OnClickLoadSong(false);
    if (!h || leaving_) return;
    PlayTick();
    replays_->Show(GameWorld::Get()->data_dir() / "replays", h->level.chart_path,
                   h->level.music_title_displayed + "  " + h->level.diff_label + " " + h->level.s_level);
  }

  // A kept play played back; leaving it comes back here, and nothing is recorded.
  void WatchReplay(std::shared_ptr<const PlayRecording> rec) {
    // Asked for again, because the panel passes only the recording and the level comes from the
    // current selection.
    const auto h = model_->OnClickLoadSong(false);
    if (!h || leaving_ || !rec) return;
    leaving_ = true;
    // No gauge, no trial play and not skippable. The quit scene is given for both ways out, so a
    // finished replay returns to the same place as one that is broken off; a normal play has a
    // separate scene for completion.
    GamePlayInfo::SetGamePlayInfo(h->level, GaugeType::None, false, false, h->scene_on_quit, h->scene_on_quit);
    GamePlayInfo::watch = std::move(rec);
    preview_->Stop();
    shutter().GotoImmediately("Lx_LoadMusic");
  }

  void OpenSongOffset() {
    // The offset belongs to the song, not to the level, so a level without a parent song has none
    // to edit.
    const LevelContentLoad* lv = model_->SelectedLevel();
    if (!lv || !lv->parent || leaving_) return;
    PlayTick();
    offset_panel_->Show(*lv->parent, lv->music_title_displayed);
  }

  // What the detail's button says: the offset the next play of this song takes.
  void SyncSongOffsetButton(bool playable) {
    const LevelContentLoad* lv = model_->SelectedLevel();
    const std::string key = lv && lv->parent ? SongOffsetKey(*lv->parent) : std::string{};
    // The button needs a level that can be played and a song with a key. Without a key it is
    // hidden and its caption is left alone.
    offset_button_->SetActive(playable && !key.empty());
    if (key.empty()) return;
    // Read from the record data at each call, so the caption shows the value that is stored at
    // that moment.
    const int32_t ms = GameWorld::Get()->data_port().RecordData().SongOffsetMs(key);
    offset_button_->caption->SetText(FillPlaceholders(Tr("song_offset_button"), {{"{ms}", frontend::SongOffsetText(ms)}}));
  }

  // A loop with no gauge; leaving it comes back here, and nothing is recorded.
  void StartPractice(const PracticeRange& r) {
    const auto h = model_->OnClickLoadSong(false);
    if (!h || leaving_) return;
    leaving_ = true;
    GamePlayInfo::SetGamePlayInfo(h->level, GaugeType::None, false, false, h->scene_on_quit, h->scene_on_quit);
    // The range marks this play as a loop for the scenes that follow. It is set after
    // SetGamePlayInfo, as WatchReplay does with its recording.
    GamePlayInfo::practice = r;
    preview_->Stop();
    shutter().GotoImmediately("Lx_LoadMusic");
  }

  void LeaveForPlay(const frontend::PlayHandOff& h) {
    // Reached from the play button, the Return key and the play requests taken in Tick. The flag
    // is set before anything else, so a second trigger during the shutter's movement cannot start
    // another play.
    if (leaving_) return;
    leaving_ = true;
    GamePlayInfo::SetGamePlayInfo(h.level, static_cast<GaugeType>(h.gauge_type), h.is_trial_play, h.is_skippable,
                                  h.scene_on_quit, h.scene_on_complete);
    preview_->Stop();
    // The song decodes while the loading screen holds, instead of after it.
    if (!h.level.music_file_path.empty()) SongPreload() = app().resources().ClipAsync(h.level.music_file_path);
    shutter().GotoImmediately("Lx_LoadMusic");
  }

  void OpenOffer() {
    // Asks for the selection anew, so the offer acted on is the present one even if the button was
    // drawn earlier. A level's offer is handled by the actions object alone; a song or a pack may
    // give a request, which opens the unlock window.
    const auto sel = model_->Selection();
    switch (sel.offer.kind) {
      case UnlockOfferKind::Level: actions_->UnlockTargetDifficulty(); break;
      case UnlockOfferKind::Song:
        if (auto r = actions_->OnClickUnlockSong()) OpenUnlockWindow(*r);
        break;
      case UnlockOfferKind::MusicPack:
        if (auto r = actions_->OnClickUnlockMusicPack()) OpenUnlockWindow(*r);
        break;
      default: break;
    }
    Refresh(false);
  }

  // Songs, a pack or a collection, all through the shop's one popup and its price rule.
  void OpenUnlockWindow(const frontend::UnlockPopupRequest& r) {
    // Refreshed before the shop pointer is taken, so the window's prices come from present data.
    world_.Refresh();
    const ShopProductDt& shop = *world_.ctx.shop;
    // A collection index takes precedence over the kind. An index out of range or a pack that is
    // not in the shop returns before the window or its flag is touched.
    if (r.collection_index >= 0) {
      if (r.collection_index >= static_cast<int>(shop.MusicCollections.size())) return;
      unlock_.SetPopupDetails(shop.MusicCollections[static_cast<size_t>(r.collection_index)], world_.ctx);
    } else if (r.kind == UnlockOfferKind::MusicPack) {
      const ShopProduct* pack = shop.PackAt(r.pack_index);
      if (!pack) return;
      unlock_.SetPopupDetails(*pack, world_.ctx);
    } else {
      unlock_.SetPopupDetails(r.songs, r.currency, world_.ctx);
    }
    popup_->Show(unlock_.View());
    // Needed along with Show: Tick hides the window as soon as it finds this flag cleared.
    actions_->set_unlock_popup_visible(true);
  }

  void Purchase() {
    if (!unlock_.View().purchase_enabled) return;
    // The actions object may refuse the purchase; nothing has been changed or sent at this point.
    if (!actions_->BeginPurchase()) return;
    // The products are handed over before the request goes out, because Tick closes unlock_ after
    // the answer has cleared the window's flag.
    rewards_.Init(unlock_.products(), world_.ctx);
    SelectMusicScene* self = this;
    // The answer may come after the scene has closed. The callback holds this shared flag, which
    // Closing sets to false, and has to check it before it touches the scene. The inner callback
    // checks again because it may run later still.
    auto alive = alive_;
    unlock_.OnClickPurchase(GameWorld::Get()->data_port(), [self, alive](bool ok) {
      if (!*alive) return;
      // The shop data come first, since the reward windows and the card prices drawn below are
      // worked out from them.
      self->world_.Refresh();
      self->actions_->OnPurchaseFinished(ok, [self, alive] {
        if (*alive) self->rewards_node_->Show(self->rewards_.ProceedRewardWindow(self->world_.ctx));
      });
      self->actions_->set_unlock_popup_visible(false);
      self->collection_window_->SetActive(false);
      if (self->header()) self->header()->Refresh();
      self->Refresh(false);
    });
    popup_->Show(unlock_.View());  // the purchase button held until the answer
  }

  void OnBack() override {
    // One panel is closed per press, and the shutter goes back only when none is open. The guide,
    // the dialogue and the report have had their chance before, through their back layers.
    if (offset_panel_ && offset_panel_->Visible()) {
      CloseSongOffset();
      return;
    }
    if (practice_ && practice_->Visible()) {
      practice_->Hide();
      return;
    }
    if (replays_ && replays_->Visible()) {
      replays_->Hide();
      return;
    }
    shutter().GoBack(false);
  }

  // ---- per frame ----

  void Tick() override {
    // Plays asked for through the actions object, such as one with a trial ticket, are picked up
    // here.
    if (auto h = actions_->TakePlayRequest()) LeaveForPlay(*h);
    preview_->Tick();
    if (report_window_ && report_window_->Active() && app().input().WheelSteps() != 0) {
      // The wheel scrolls the report, a line a notch.
      report_view_->content->position.y -= app().input().WheelSteps() * 40.f;
    }
    const UserSongLibrary& lib = UserSongLibrary::Instance();
    // A new generation means that a scan has ended and the lists must be rebuilt. During a scan
    // only a changed count redraws the screen, so a long one does not cost a full Refresh in each
    // frame.
    if (lib.generation() != seen_generation_) {
      seen_generation_ = lib.generation();
      RebuildUserSongs();
    } else if (lib.scanning() && lib.done() != seen_done_) {
      seen_done_ = lib.done();
      Refresh(false);
    }
    // Before the input below, which asks whether a dialogue is playing.
    SyncDialogue();
    Input& in = app().input();
    // However the window was closed (its button, Escape, Return), the detail shows the new value.
    if (offset_open_ && !offset_panel_->Visible()) SyncSongOffsetButton(true);
    // Stored after the comparison above, which needs the value of the previous frame to notice
    // that the window has just closed.
    offset_open_ = offset_panel_->Visible();
    // The branches exclude each other, so an open panel keeps the arrows and Return from moving
    // the list or starting a play behind it. The offset window comes first, as it does in OnBack.
    if (offset_open_) {
      SongOffsetKeys(in);
    } else if (practice_->Visible()) {
      // Return starts the loop unless the keys have moved the focus to one of its buttons (which
      // Return presses); on a slider it starts too.
      const Control* focus = app().events().KeyFocusVisible() ? app().events().KeyFocus() : nullptr;
      if (in.KeyPressed(Key::Return) && !leaving_ && !dynamic_cast<const Button*>(focus)) {
        in.Consume(Key::Return);
        practice_->Start();
      }
    } else if (replays_->Visible()) {
      // The arrows move between the rows; Return watches the one in focus (the newest at first).
      const Control* focus = app().events().KeyFocusVisible() ? app().events().KeyFocus() : nullptr;
      if (in.KeyPressed(Key::Return) && !leaving_ && !dynamic_cast<const Button*>(focus)) {
        in.Consume(Key::Return);
        replays_->WatchFirst();
      }
    } else if (!popups().AnyOpen() && !actions_->overlay_visible() && !dialogue_->Playing() && !guide_->IsOpen()) {
      // A held arrow keeps moving at the system's repeat rate; Left and Right step through the
      // difficulties; Return plays unless the keys have moved the focus to another control.
      if (in.KeyPressedOrRepeated(Key::Down)) Move(1), in.Consume(Key::Down);
      if (in.KeyPressedOrRepeated(Key::Up)) Move(-1), in.Consume(Key::Up);
      for (auto [key, step] : {std::pair{Key::Left, -1}, std::pair{Key::Right, 1}})
        if (in.KeyPressedOrRepeated(key)) {
          StepDifficulty(step);
          in.Consume(key);
        }
      const Control* focus = app().events().KeyFocusVisible() ? app().events().KeyFocus() : nullptr;
      // When the play button itself has the focus, consuming the key keeps the same press from
      // reaching it as well.
      if (in.KeyPressed(Key::Return) && !leaving_ && (!focus || focus == play_)) {
        in.Consume(Key::Return);
        StartPlay();
      }
      // The mouse wheel over the list: one row a notch, turned away from the player goes up.
      if (in.WheelSteps() != 0 && OverList(in.WheelPosition())) {
        // Fractions add up until a whole notch is reached: three turns of 0.4 make 1.2, which
        // moves one row up and leaves 0.2 for later.
        wheel_ += in.WheelSteps();
        while (wheel_ >= 1) Move(-1), wheel_ -= 1;
        while (wheel_ <= -1) Move(1), wheel_ += 1;
      }
    }
    if (!dialogue_->Playing() && !guide_->IsOpen()) HandleSwipe();
    // After the input, so a movement caused in this frame also begins in it.
    Animate();
    SetOverlay(actions_->overlay_visible());
    // The flag in actions_ decides. Closing, going to the shop and a finished purchase just clear
    // it, and the window is taken down here in one place.
    if (!actions_->unlock_popup_visible() && popup_->Visible()) {
      unlock_.Close();
      popup_->Hide();
    }
    popup_->Tick(app());
    // Acts on the change from busy to idle, when an unlock or a purchase may have altered the
    // wallet and what can be played. Both the header and the lists are then read again, once.
    if (header() && actions_->overlay_visible() != was_busy_) {
      was_busy_ = actions_->overlay_visible();
      if (!was_busy_) {
        header()->Refresh();
        Refresh(false);
      }
    }
  }

  // Left and Right move the offset a millisecond (with Shift ten), the wheel a millisecond a
  // notch; Return closes unless the keys have moved the focus to one of the window's buttons.
  void SongOffsetKeys(Input& in) {
    const bool coarse = in.KeyHeld(Key::LeftShift) || in.KeyHeld(Key::RightShift);
    // Shift chooses the coarse step for the arrow keys only; the wheel below moves by 1 for each
    // whole notch.
    const int32_t step = coarse ? frontend::SongOffsetEdit::kCoarseStepMs : frontend::SongOffsetEdit::kFineStepMs;
    for (auto [key, dir] : {std::pair{Key::Left, -1}, std::pair{Key::Right, 1}})
      if (in.KeyPressedOrRepeated(key)) {
        offset_panel_->Step(dir * step);
        in.Consume(key);
      }
    if (in.WheelSteps() != 0) {
      wheel_ += in.WheelSteps();
      while (wheel_ >= 1) offset_panel_->Step(1), wheel_ -= 1;
      while (wheel_ <= -1) offset_panel_->Step(-1), wheel_ += 1;
    }
    const Control* focus = app().events().KeyFocusVisible() ? app().events().KeyFocus() : nullptr;
    if (in.KeyPressed(Key::Return) && !dynamic_cast<const Button*>(focus)) {
      in.Consume(Key::Return);
      CloseSongOffset();
    }
  }

  // Only hides the panel. Tick notices it and renews the caption of the offset button, as it does
  // for the other ways of closing.
  void CloseSongOffset() { offset_panel_->Hide(); }

  // Over the list, wherever the layout put it (screen pixels, y up).
  bool OverList(glm::vec2 px) const {
    // The inverse matrix takes the point into the list's own space, so the shift and zoom of the
    // column need no separate handling. The border itself does not count as inside.
    const glm::mat4 to_local = glm::inverse(list_area_->WorldMatrix());
    const glm::vec4 c = to_local * glm::vec4(app().ScreenToCanvas(px), 0, 1);
    const glm::vec2 a = list_area_->RectMin(), b = list_area_->RectMax();
    return c.x > a.x && c.x < b.x && c.y > a.y && c.y < b.y;
  }

  void HandleSwipe() {
    for (const Touch& t : app().input().Touches()) {
      // Only the first finger scrolls; a second one would make the distance jump between two
      // positions.
      if (t.id != 0) continue;
      const bool over_list = OverList(t.position);
      if (t.phase == TouchPhase::Began) {
        // Decided when the finger goes down. A drag that begins outside does not scroll when it
        // crosses the list, and one that begins inside goes on when it leaves.
        swiping_ = over_list;
        swipe_.Press(t.position.y);
      } else if (swiping_ && (t.phase == TouchPhase::Moved)) {
        // A finger moving up brings the next rows.
        if (int step = swipe_.Drag(t.position.y)) Move(step);
      } else if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
        swipe_.Release();
        swiping_ = false;
      }
    }
  }

  void Animate() {
    // Time measured in sixtieths of a second: a frame at 60 Hz gives 1, one at 144 Hz about 0.42.
    // The full movement of 15 steps takes a quarter of a second on both.
    const float steps = static_cast<float>(app().time().UnscaledDeltaTime()) * kMoveFramesPerSecond;
    for (auto& r : rows_) {
      r.frames = std::min(15.f, r.frames + steps);
      const float x = frontend::HalvingPositionAt(r.from.x, r.to.x, r.frames);
      const float y = frontend::HalvingPositionAt(r.from.y, r.to.y, r.frames);
      // Shifts the row 24 to the right of the model's position; RefreshRows takes the 24 off again
      // when it starts from where a row is drawn.
      r.root->position = {x + 24, y, 0};
      // Nine steps, or 0.15 s, bring a row from invisible to full. The alpha is then lowered to
      // 0.8 for rows that are not selected.
      r.fade = std::min(1.f, r.fade + steps / 9);
      r.root->alpha = r.fade * (r.selected ? 1.f : 0.8f);
    }
    // One counter serves all cards, so they move as a strip.
    card_frames_ = std::min(15.f, card_frames_ + steps);
    for (size_t i = 0; i < cards_.size(); ++i)
      cards_[i]->position.x = frontend::HalvingPositionAt(card_from_[i], card_to_[i], card_frames_);
    cursor_frames_ = std::min(15.f, cursor_frames_ + steps);
    cursor_->position.x = frontend::HalvingPositionAt(cursor_from_, cursor_to_, cursor_frames_);
    // Seconds since the notes changed, unscaled; NoteGraphText turns them into the text between
    // the old and the new rows.
    graph_t_ += Real();
    graph_->SetRows(frontend::NoteGraphText(graph_from_.first, graph_to_.first, graph_t_),
                    frontend::NoteGraphText(graph_from_.second, graph_to_.second, graph_t_));
  }

  // Copies the model into the nodes and is called after each change. With at_once the rows, cards
  // and cursor stand at their targets immediately; otherwise they start to move and Animate brings
  // them there.
  void Refresh(bool at_once) {
    RefreshRows(at_once);
    RefreshCards(at_once);
    const bool user_card = RefreshListBar();
    const UserSongLibrary& lib = UserSongLibrary::Instance();
    // Taken once and passed on, so the detail, the tabs and the buttons all describe the same
    // selection.
    const auto sel = model_->Selection();
    empty_->SetActive(sel.empty);
    empty_->SetText(!user_card           ? Tr("music_no_content")
                    : lib.scanning()     ? UserScanText()
                                         : FillPlaceholders(Tr("usersongs_empty"), {{"{folder}", lib.songs_folder().string()}}));
    const Color dc = theme::DiffColor(sel.dif);
    RefreshDetail(sel, dc);
    RefreshTabs(sel, dc, at_once);
    RefreshActions(sel);
  }

  void RefreshRows(bool at_once) {
    const auto rows = model_->Rows();
    for (size_t i = 0; i < rows.size() && i < rows_.size(); ++i) {
      const auto& v = rows[i];
      Row& r = rows_[i];
      // Read before the next line overwrites it; the fade further down needs to know whether the
      // row was hidden until now.
      const bool was_shown = r.root->Active();
      r.root->SetActive(v.index_in_load >= 0);
      const glm::vec2 target{v.x, v.y};
      if (target != r.to) {
        // A movement starts from where the row is drawn, so a second key press during a movement
        // carries on without a jump: a row drawn at x 124 starts from 100. A wrapped row changes
        // ends of the ring and is placed directly, or it would fly across the whole list.
        r.from = (at_once || v.wrapped) ? target : glm::vec2(r.root->position.x - 24, r.root->position.y);
        r.to = target;
        r.frames = (at_once || v.wrapped) ? 15 : 0;
        // A row that comes in at the far end appears gently instead of popping up.
        if (!at_once && (v.wrapped || !was_shown)) r.fade = 0;
      }
      r.offset = v.ring_offset;
      // A row without a level is already hidden and keeps its old texts; its target and offset
      // above are still kept up to date.
      if (v.index_in_load < 0) continue;
      const Color dc = theme::FromRgba(v.level_colour);
      r.level->SetText(v.level_text);
      r.level->color = dc;
      r.diff_name->SetText(Const::DiffStr(v.dif));
      r.diff_name->color = theme::Mix(dc, theme::kTextDim, 0.4f);
      r.level_box->color = dc;
      r.title->SetText(v.title_line);
      r.artist->SetText(v.artist);
      SetSprite(*r.rank, r.rank_path, v.rank_sprite);
      SetSprite(*r.clear, r.clear_path, v.clear_state_sprite);
      SetSprite(*r.cover, r.cover_path, v.cover_path);
      r.lock->SetActive(v.locked);
      const bool selected = v.ring_offset == 0;
      r.selected = selected;
      r.panel->fill = selected ? theme::Mix(theme::kPanelLight, dc, 0.25f) : theme::kPanel;
      r.panel->border = selected ? dc : theme::kViolet.WithAlpha(0.35f);
      r.panel->glow = selected ? std::optional<Color>(dc.WithAlpha(0.3f)) : std::nullopt;
    }
  }

  void RefreshCards(bool at_once) {
    const auto cards = model_->CollectionCards();
    for (size_t i = 0; i < cards.size() && i < cards_.size(); ++i) {
      const float x = cards[i].x * 0.9f;
      if (x != card_to_[i]) {
        // Starts from the drawn position, so changing the collection again while the cards move
        // does not make them jump back.
        card_from_[i] = cards_[i]->position.x;
        card_to_[i] = x;
        card_frames_ = at_once ? 15 : 0;
      }
      cards_[i]->selected = cards[i].selected;
      cards_[i]->alpha = cards[i].brightness;
      const auto& cols = world_.ctx.shop->MusicCollections;
      // The player's own songs are not a shop collection, so their card shows the scan's progress
      // where others show a price.
      if (static_cast<int>(i) == user_card_) {
        const UserSongLibrary& lib = UserSongLibrary::Instance();
        cards_[i]->caption->SetText(lib.scanning() ? cards[i].title + "  \u00B7  " + std::to_string(lib.done()) + "/" +
                                                         std::to_string(lib.total())
                                                   : cards[i].title);
      } else if (i < cols.size()) {
        // Asked for with no detail lines, since only the price and whether it can be bought are
        // needed here.
        const auto info = frontend::BuildCollectionCard(cols[i], world_.ctx, 0);
        const char* unit = info.price_type == 1 ? "item_core" : "item_disc";
        cards_[i]->caption->SetText(info.purchase_visible ? cards[i].title + "  \u00B7  " +
                                                                std::to_string(info.price_value) + " " + TextKey(unit)
                                                          : cards[i].title);
      }
    }
  }

  // The collection's figures (or the song scan's progress), sorting, level mode and gauge; true
  // when the players' own songs are shown.
  bool RefreshListBar() {
    const int card = model_->sel_collection_num;
    const auto st = model_->ShownStats(card);
    std::string stats = FillPlaceholders(Tr("music_collection_stats"), {{"{charts}", std::to_string(st.charts)},
                                                                      {"{clear}", std::to_string(st.cleared)},
                                                                      {"{fc}", std::to_string(st.full_combo)},
                                                                      {"{perfect}", std::to_string(st.perfect)}});
    const bool user_card = card == user_card_;
    const UserSongLibrary& lib = UserSongLibrary::Instance();
    // Broken folders also bring up the scan text, even after the scan, so that skipped songs are
    // noticed; without any, the usual figures return.
    if (user_card && (lib.scanning() || !lib.library().broken.empty())) stats = UserScanText();
    stats_->SetText(stats);
    // Makes room for the two scan buttons on the player's card: 560 wide around -640 ends at -360,
    // while the scan button begins at -315.
    stats_->position.x = user_card ? -640.f : -500.f;
    stats_->size.x = user_card ? 560.f : 840.f;
    scan_->SetActive(user_card);
    scan_->interactable = !lib.scanning();
    report_->SetActive(user_card);
    sort_->caption->SetText(Lx_MainPlayerRef::s().GetScriptValue(model_->SortLabelKey()));
    order_->caption->SetText(model_->OrderLabel());
    mode_->selected = model_->sel_level_mode == 2;
    gauge_->selected = model_->gauge_activated;
    gauge_->caption->SetText(Tr(model_->gauge_activated ? "music_gauge_on" : "music_gauge_off"));

    return user_card;
  }

  void RefreshDetail(const frontend::SelectionView& sel, Color dc) {
    detail_->SetActive(true);
    // Refresh comes often, for instance during a scan, so the player is started or stopped only
    // when preview_state_ says that something has to change.
    if (sel.empty) {
      if (preview_state_.StopPreview()) preview_->Stop();
    } else if (preview_state_.PlayPreview(sel.preview_path)) {
      preview_->Play(sel.preview_path, sel.preview_start);
    }
    cover_->sprite = sel.empty ? nullptr : LoadSprite(sel.cover_path);
    cover_->SetActive(cover_->sprite != nullptr);
    frame_->border = dc;
    frame_->glow = dc.WithAlpha(0.25f);
    level_panel_->fill = dc.WithAlpha(0.85f);
    level_panel_->border = theme::Mix(dc, Color::White(), 0.5f);
    diff_name_->SetText(Const::DiffStr(sel.dif));
    level_value_->SetText(sel.empty ? "-" : sel.level_text);
    title_->SetText(sel.empty ? "" : sel.title_line);
    artist_->SetText(sel.artist);
    best_->SetText(sel.best_score_text);
    ex_->SetText(sel.show_ex_score ? FillPlaceholders(Tr("music_ex_score"), {{"{score}", sel.ex_score_text}}) : "");
    best_->SetActive(sel.show_scores);
    // Without scores the sprite is set to null, and the next line hides the image, so no rank of
    // the level shown before stays behind.
    rank_->sprite = sel.show_scores ? LoadSprite(sel.rank_sprite) : nullptr;
    rank_->SetActive(rank_->sprite != nullptr);
    clear_->sprite = sel.show_scores ? LoadSprite(sel.clear_state_sprite) : nullptr;
    clear_->SetActive(clear_->sprite != nullptr);
    credits_->SetText(sel.empty ? ""
                                : FillPlaceholders(Tr("music_credits"), {{"{genre}", sel.genre},
                                                                         {"{cover}", sel.cover_designer},
                                                                         {"{chart}", sel.pattern_designer}}));
  }

  // The difficulty tabs, their cursor, and the note graph in the difficulty's colour.
  void RefreshTabs(const frontend::SelectionView& sel, Color dc, bool at_once) {
    for (int i = 0; i < 5; ++i) {
      const auto& t = sel.tabs[i];
      UiButton& b = *tabs_[i];
      // The label stands above the value. A difficulty the song does not have shows a dash and,
      // below, no lock.
      b.caption->SetText(t.label + "\n" + (t.valid ? t.value : "-"));
      tab_locks_[i]->SetActive(t.valid && t.locked);
      b.interactable = t.pressable;
      b.selected = t.active;
      b.caption->color = t.active ? Color::White() : theme::kTextDim;
    }
    // Difficulty 0 gives -340 and 2 gives 0. A difficulty above 4 is held at 340 to stay within
    // the tabs, and the cursor is hidden further down.
    const float cx = -340.f + std::clamp(sel.dif, 0, 4) * 170.f;
    if (cx != cursor_to_) {
      cursor_from_ = cursor_->position.x;
      cursor_to_ = cx;
      cursor_frames_ = at_once ? 15 : 0;
    }
    cursor_->color = dc;
    cursor_->SetActive(sel.dif <= 4);
    graph_->SetColor(dc);
    facts_->SetText(sel.empty ? "" : SongFacts(sel));
    const auto graph = std::make_pair(sel.graph_row1, sel.graph_row2);
    // Only a changed graph starts a new transition. It begins with the digits on display, so a
    // change during a transition goes on from the picture the player sees.
    if (graph != graph_to_) {
      graph_from_ = {graph_->upper().Digits(), graph_->lower().Digits()};
      graph_to_ = graph;
      graph_t_ = 0;
    }
  }

  // Play, try once, unlock (with a pack's thumbnails), practice, replays and the song's offset.
  void RefreshActions(const frontend::SelectionView& sel) {
    // This condition and the trial button's are exact opposites, so one of the two always fills
    // the place. With neither a playable level nor a trial on offer, the play button stays visible
    // but disabled.
    play_->SetActive(sel.playable || !sel.show_trial_offer);
    play_->interactable = sel.playable && !leaving_;
    trial_->SetActive(!sel.playable && sel.show_trial_offer);
    trial_->caption->SetText(FillPlaceholders(Tr("music_try_once"), {{"{count}", std::to_string(sel.trial_tickets)}}));
    const auto& o = sel.offer;
    offer_->SetActive(o.kind != UnlockOfferKind::None);
    // Only without an offer, because these buttons use the same row.
    practice_button_->SetActive(sel.playable && o.kind == UnlockOfferKind::None);
    replays_button_->SetActive(sel.playable && o.kind == UnlockOfferKind::None);
    SyncSongOffsetButton(sel.playable && o.kind == UnlockOfferKind::None);
    const std::string currency = Tr(o.currency == ItemType::Core ? "item_core" : "item_disc");
    const std::string price = std::to_string(o.price);
    switch (o.kind) {
      case UnlockOfferKind::Level:
        offer_->caption->SetText(
            FillPlaceholders(Tr("music_unlock_level"), {{"{price}", price}, {"{currency}", currency}}));
        break;
      case UnlockOfferKind::Song:
        offer_->caption->SetText(FillPlaceholders(Tr("music_unlock_song"), {{"{price}", price}, {"{currency}", currency}}));
        break;
      case UnlockOfferKind::MusicPack:
        offer_->caption->SetText(FillPlaceholders(
            Tr("music_unlock_pack"), {{"{name}", o.pack_name}, {"{price}", price}, {"{currency}", currency}}));
        break;
      default: break;
    }
    pack_thumbs_root_->SetActive(o.kind == UnlockOfferKind::MusicPack);
    for (size_t i = 0; i < pack_thumbs_.size(); ++i) {
      // Places beyond the pack's own pictures get no sprite and are hidden: a pack with two shows
      // two.
      pack_thumbs_[i]->sprite = i < o.pack_thumbnails.size() ? LoadSprite(o.pack_thumbnails[i]) : nullptr;
      pack_thumbs_[i]->SetActive(pack_thumbs_[i]->sprite != nullptr);
    }
    // Beside the pack's thumbnails it is narrower, so it stays inside the panel.
    const bool pack = o.kind == UnlockOfferKind::MusicPack;
    // The usual place spans -140 to 380. Beside the thumbnails, whose last one ends at -158, the
    // button spans -80 to 400, and the panel's edge is at 425.
    offer_->position.x = pack ? 160.f : 120.f;
    offer_->size.x = pack ? 480.f : 520.f;
  }

  // "BPM 140  ·  2:31  ·  812 notes": what is known of it.
  std::string SongFacts(const frontend::SelectionView& sel) {
    // Collects only what is known, so a missing tempo, length or note count leaves no gap and no
    // stray dot between the others.
    std::vector<std::string> parts;
    if (!sel.bpm.empty()) parts.push_back(FillPlaceholders(Tr("music_bpm"), {{"{bpm}", sel.bpm}}));
    if (!sel.music_path.empty()) {
      if (auto secs = app().resources().ClipSeconds(sel.music_path)) parts.push_back(frontend::LengthText(*secs));
    }
    if (sel.note_count > 0)
      parts.push_back(FillPlaceholders(Tr("music_notes"), {{"{notes}", std::to_string(sel.note_count)}}));
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "  \u00B7  ") + p;
    return out;
  }

  // The flag falls first, so a purchase answered from now on does nothing. The checks allow for a
  // scene that closes before Build has made these objects.
  void Closing() override {
    *alive_ = false;
    if (actions_) actions_->OnSceneClosed();
    if (preview_) preview_->Stop();
  }

  std::unique_ptr<frontend::MusicSelectModel> model_;
  std::function<std::vector<SongContentLoad>()> build_views_;
  int user_card_ = -1;
  int32_t user_first_num_ = 0;
  uint64_t seen_generation_ = 0;
  size_t seen_done_ = 0;
  UiButton *scan_ = nullptr, *report_ = nullptr;
  // Null until the report is opened for the first time.
  Node* report_window_ = nullptr;
  ScrollView* report_view_ = nullptr;
  Label *report_summary_ = nullptr, *report_folder_ = nullptr;
  std::vector<Label*> report_lines_;
  std::unique_ptr<frontend::MusicSelectActions> actions_;
  // The shop data and prices for this player. Its Refresh has to run after a purchase, or the
  // cards go on showing the old state.
  ShopWorld world_;
  frontend::UnlockShopProduct unlock_;
  frontend::RewardWindowPopup rewards_{3, 4};
  std::unique_ptr<UnlockPopupNode> popup_;
  std::unique_ptr<RewardWindowNode> rewards_node_;
  Node* collection_window_ = nullptr;
  Node* list_side_ = nullptr;    // the collections, the list and its controls
  Node* list_area_ = nullptr;
  Node* detail_side_ = nullptr;  // the selected song
  int collection_open_ = -1;
  Image* col_image_ = nullptr;
  Label *col_title_ = nullptr, *col_price_ = nullptr, *col_original_ = nullptr;
  Image* col_strike_ = nullptr;
  UiButton* col_buy_ = nullptr;
  std::vector<Label*> col_lines_;
  std::unique_ptr<PreviewPlayer> preview_;
  frontend::PreviewState preview_state_;
  frontend::SwipeInput swipe_{100.f};
  // The list and the offset window share this remainder.
  float wheel_ = 0;  // part of a notch left over (touchpads turn in fractions)
  bool swiping_ = false;
  // Set once on the way to a play and not cleared again; coming back builds a new scene.
  bool leaving_ = false;
  bool was_busy_ = false;
  // Shared with the purchase callbacks, which may outlive the scene.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  Node* cards_root_ = nullptr;
  std::vector<UiButton*> cards_;
  std::vector<float> card_from_, card_to_;
  float card_frames_ = 15;
  Label* stats_ = nullptr;
  Node* ring_ = nullptr;
  std::vector<Row> rows_;
  Label* empty_ = nullptr;
  UiButton *sort_ = nullptr, *order_ = nullptr, *mode_ = nullptr, *back_ = nullptr;
  Node* detail_ = nullptr;
  Panel* frame_ = nullptr;
  Image* cover_ = nullptr;
  Panel* level_panel_ = nullptr;
  Label *diff_name_ = nullptr, *level_value_ = nullptr, *title_ = nullptr, *artist_ = nullptr, *best_ = nullptr,
        *ex_ = nullptr, *facts_ = nullptr, *credits_ = nullptr;
  DensityGraph* graph_ = nullptr;
  Image *rank_ = nullptr, *clear_ = nullptr, *cursor_ = nullptr;
  float cursor_from_ = -340, cursor_to_ = -340;
  float cursor_frames_ = 15;
  // The two rows of note digits at the start and at the end of a transition, upper first.
  std::pair<std::string, std::string> graph_from_, graph_to_;
  float graph_t_ = 0;
  std::unique_ptr<PracticePanel> practice_;
  std::unique_ptr<SongOffsetPanel> offset_panel_;
  UiButton* offset_button_ = nullptr;
  bool offset_open_ = false;
  UiButton* practice_button_ = nullptr;
  UiButton* replays_button_ = nullptr;
  std::unique_ptr<ReplaysPanel> replays_;
  UiButton* tabs_[5] = {};
  Image* tab_locks_[5] = {};
  UiButton *gauge_ = nullptr, *play_ = nullptr, *trial_ = nullptr, *offer_ = nullptr;
  Node* pack_thumbs_root_ = nullptr;
  std::vector<Image*> pack_thumbs_;
  DialogueStage* dialogue_ = nullptr;
  GuidePopup* guide_ = nullptr;
  // Holds the dialogue from its start until its end has been reported to the actions object.
  std::optional<frontend::TutorialDialogue> dialogue_now_;
};

}  // namespace

// The class is local to this file, so the scene can only be made through this function.
std::unique_ptr<Scene> MakeSelectMusicScene() { return std::make_unique<SelectMusicScene>(); }

}  // namespace lx::scenes
