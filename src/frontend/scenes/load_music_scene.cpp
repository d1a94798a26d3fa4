// The loading scene between music selection and the play: the chosen song's cover, title,
// credits and level in the colours of its difficulty, held while the play scene loads.
#include <cmath>
#include <memory>

#include "catalogue/text_table.h"
#include "frontend/boot.h"
#include "frontend/load_music.h"
#include "frontend/play_hand_off.h"
#include "frontend/scenes/game_world.h"
#include "frontend/scenes/menu_scene.h"
#include "frontend/scenes/menu_widgets.h"
#include "frontend/scenes/scenes.h"

namespace lx::scenes {

namespace {

// Build lays the screen out once and Tick then drives two things each frame: the load of the play
// scene and the progress display. The load goes through hold_, which decides when it starts and
// when the play scene may take over; the song's own progress affects just the bar and the status
// line.
class LoadMusicScene final : public MenuScene {
 public:
  // keep_awake makes MenuScene::Start choose the fixed screen variant instead of the rotating one.
  LoadMusicScene() : MenuScene("Lx_LoadMusic", {.header = false, .music = false, .hide_on_start = true, .keep_awake = true}) {}

 private:
  void Build() override {
    // The level comes from a static, so it must be filled in before this scene starts; nothing is
    // passed to the constructor.
    const LevelContentLoad& level = GamePlayInfo::contentInfo;
    const frontend::LoadingSceneView v = frontend::BuildLoadingView(level);
    // One colour, picked by the view's picture index, is handed to all the builders so that frame,
    // edges, rule, level box and bar match.
    const Color dc = theme::DiffColor(v.picture_index);
    SpriteRef cover = LoadSprite(v.cover_path);
    BuildBackground(cover, dc);
    auto& card = main().Add<Node>("Card");
    card.position = {0, 30, 0};
    // Cover with its frame.
    auto& frame = AddPanel(card, "CoverFrameImage", {-420, 0}, {560, 560}, theme::kPanelDeep, dc, 22);
    frame.glow = dc.WithAlpha(0.3f);
    // Without a cover the image is hidden while its frame stays, so the card keeps its shape.
    AddImage(card, "CoverImage", cover, {-420, 0}, {520, 520}).SetActive(cover != nullptr);

    auto& info = BuildTexts(card, v, dc);
    BuildLevelBox(info, level, v, dc);
    BuildProgress(dc);
  }

  void BuildBackground(const SpriteRef& cover, Color dc) {
    const auto& s = UiSprites::Get();
    // Background: the cover, large and dim, under a wash of the difficulty colour.
    auto& bg = AddImage(main(), "CoverBGImage", cover, {0, 0}, {1920, 1920}, Color(1, 1, 1, 0.16f));
    bg.SetActive(cover != nullptr);
    bg.decoration = true;  // a dim wash; its edges may lie past a wide screen's
    AddImage(main(), "BGImage", s.vgrad, {0, 0}, {1920, 1080}, dc.WithAlpha(0.22f)).SetLayout(RectLayout::Stretch());
    // The shutter edges in the difficulty's colour.
    for (int side : {-1, 1}) {
      // The anchors run from the bottom to the top of the middle column, so the zero height in the
      // size means full screen height at any aspect. The x offset stays 930 from the centre: a 12
      // wide edge covers 924 to 936, inside the 960 half width of the design.
      AddImage(main(), side < 0 ? "ShutterEdgeL" : "ShutterEdgeR", nullptr, {side * 930.f, 0}, {12, 1080}, dc)
          .SetLayout(RectLayout{{0.5f, 0}, {0.5f, 1}, {side * 930.f, 0}, {12, 0}});
      AddImage(main(), "EdgeGlow", s.glow, {side * 930.f, 0}, {160, 1300}, dc.WithAlpha(0.35f)).decoration = true;
    }
  }

  Node& BuildTexts(Node& card, const frontend::LoadingSceneView& v, Color dc) {
    const auto& s = UiSprites::Get();
    auto& info = card.Add<Node>("Info");
    // Everything in the info column starts at x -380, which is -120 in the card; the cover frame
    // ends at -420 + 280 = -140, leaving a gap of 20.
    info.position = {260, 0, 0};
    auto& title = AddLabel(info, "MusicTitleText", v.title_line, 64, theme::kText, {0, 150}, {760, 170}, HAlign::Left,
                           true);
    title.SetShadow(Color(0, 0, 0, 0.6f), {3, -3});
    title.SetFitToWidth(kTitleMinScale);
    // A long artist line scrolls back and forth rather than shrinking.
    auto& marquee = info.Add<Marquee>("ArtistMarquee");
    // Adding half the view width puts the marquee's left edge at -380, the same as the title's
    // (760 wide, centred on 0), whatever the view width is.
    marquee.position = {-380 + frontend::kMarqueeViewWidth / 2, 50, 0};
    marquee.size = {frontend::kMarqueeViewWidth, 50};
    Label& artist = marquee.label();
    artist.name = "ArtistText";
    TextStyle artist_style;
    artist_style.size = 36;
    artist.SetStyle(artist_style);
    artist.color = theme::kTextDim;
    // Plain before the text is set: an artist name is shown as it is, with no markup read from it.
    artist.SetPlain(true);
    artist.SetText(v.artist);
    AddImage(info, "Rule", s.hgrad, {0, 10}, {760, 3}, dc);
    // Captions span x -380 to -120 and values -120 to 380, so the two columns meet without
    // overlapping. Changing one width means moving the other column too.
    auto credit = [&](const char* name, const std::string& caption, const std::string& value, float y) {
      AddLabel(info, std::string(name) + "Caption", caption, 24, theme::kTextFaint, {-250, y}, {260, 40}, HAlign::Left);
      AddLabel(info, name, value, 28, theme::kText, {130, y}, {500, 40}, HAlign::Left).SetPlain(true);
    };
    credit("GenreText", Tr("load_genre"), v.genre, -40);
    credit("CoverArtDesignerText", Tr("load_cover_art"), v.cover_designer, -85);
    credit("PatternDesignerText", Tr("load_chart"), v.pattern_designer, -130);
    return info;
  }

  // The PARALLEL box shows its label and value side by side.
  void BuildLevelBox(Node& info, const LevelContentLoad& level, const frontend::LoadingSceneView& v, Color dc) {
    auto& box = AddPanel(info, v.parallel_box ? "LevelTextBoxPRL" : "LevelTextBox", {-200, -230}, {360, 110},
                         dc.WithAlpha(0.9f), theme::Mix(dc, Color::White(), 0.5f), 20);
    box.glow = dc.WithAlpha(0.35f);
    if (v.parallel_box) {
      AddLabel(box, "ParallelLabelText", v.parallel_label, 30, Color::White(), {-70, 0}, {200, 60}, HAlign::Center, true);
      AddLabel(box, "ParallelValueText", v.parallel_value, 48, Color::White(), {100, 0}, {140, 80}, HAlign::Center, true);
    } else {
      // A level's own difficulty label takes precedence; the standard name for its difficulty is
      // the fallback when that label is empty.
      AddLabel(box, "DiffLabel", level.diff_label.empty() ? Const::DiffStr(level.dif) : level.diff_label, 26,
               Color::White(), {-70, 0}, {200, 60}, HAlign::Center, true)
          .SetPlain(true);
      AddLabel(box, "LevelValueText", v.level_text, 56, Color::White(), {100, 0}, {140, 90}, HAlign::Center, true);
    }
  }

  // Progress along the bottom, with the observation console above it typing while the play loads.
  void BuildProgress(Color dc) {
    auto& bar = main().Add<Node>("Progress");
    bar.position = {0, -440, 0};
    AddPanel(bar, "Track", {0, 0}, {1200, 14}, theme::kPanelDeep, std::nullopt, 7);
    fill_ = &AddImage(bar, "Fill", nullptr, {-600, 0}, {0, 10}, dc);
    // With the pivot on the left edge and the position at -600, the left end of the 1200 wide
    // track, growing size.x in Tick extends the bar to the right only.
    fill_->pivot = {0, 0.5f};
    status_ = &AddLabel(bar, "Status", Tr("load_loading"), 26, theme::kTextDim, {0, 40}, {600, 40});
    // Tick dereferences hold_ unchecked, so it has to be created here, during Build.
    hold_.emplace(frontend::kLoadingHoldSeconds);

    auto& console = main().Add<ObservationPanel>();
    console.position = {0, -330, 0};
  }

  void Tick() override {
    // The load begins when hold_->Frame() first returns true. From the next frame on hold_->Step
    // gets game time and load progress, until it allows the switch; ready_ then keeps it from
    // being stepped again.
    if (!load_) {
      if (hold_->Frame()) load_ = app().scenes().LoadAsync("Lx_GamePlay", false);
    } else if (!ready_ && hold_->Step(Game(), load_->Progress())) {
      // The scene was loaded with activation held back (the false given to LoadAsync), so the play
      // cannot appear before this line.
      load_->allow_activation = true;
      ready_ = true;
    }
    const Future<ClipRef>& song = SongPreload();
    // No preload handle counts as a finished song, so the bar then follows the scene load alone.
    const float music = song.Valid() ? song.Progress() : 1.f;
    const float held = load_ ? frontend::LoadingShown(*hold_, load_->Progress(), frontend::kLoadingHoldSeconds) : 0.f;
    // The slower of the two sets the bar: held 0.8 and music 0.5 give 1200 * 0.5 = 600. The clamp
    // keeps the fill within the track.
    fill_->size.x = 1200.f * std::clamp(std::min(held, music), 0.f, 1.f);
    // The song's percentage comes first, cut to a whole number (0.999 shows 99), then the ready
    // text, then the countdown, rounded up so that 1.2 seconds left reads 2. If none applies, the
    // previous text stays.
    if (music < 1.f)
      status_->SetText(FillPlaceholders(Tr("load_music_progress"),
                                        {{"{percent}", std::to_string(static_cast<int>(music * 100))}}));
    else if (ready_)
      status_->SetText(Tr("load_ready"));
    else if (load_ && load_->Progress() >= 0.9f)
      status_->SetText(FillPlaceholders(
          Tr("load_starting_in"),
          {{"{seconds}", std::to_string(static_cast<int>(std::ceil(
                             std::max(0.f, frontend::kLoadingHoldSeconds - hold_->timer()))))}}));
  }

  // The cache keeps the decoded song for the play; this handle would keep it after that.
  void Closing() override { SongPreload() = {}; }

  bool ready_ = false;

  std::optional<frontend::LoadingHold> hold_;
  std::shared_ptr<SceneLoad> load_;
  // Both nodes belong to the scene tree; these pointers are set in BuildProgress and used by Tick.
  Image* fill_ = nullptr;
  Label* status_ = nullptr;
};

}  // namespace

std::unique_ptr<Scene> MakeLoadMusicScene() { return std::make_unique<LoadMusicScene>(); }

}  // namespace lx::scenes
