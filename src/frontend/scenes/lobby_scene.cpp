// The lobby: the player's illustration, the ways into the other screens, and on the first
// visit the opening story with the name entry.
#include <ctime>
#include <memory>

#include "catalogue/text_table.h"
#include "frontend/lobby.h"
#include "frontend/scenes/dialogue_stage.h"
#include "frontend/scenes/game_world.h"
#include "frontend/scenes/menu_scene.h"
#include "frontend/scenes/menu_widgets.h"
#include "frontend/scenes/scenes.h"
#include "frontend/scenes/settings_ui.h"
#include "frontend/text_util.h"
#include "platform/eng/animation.h"
#include "platform/prefs_store.h"

namespace lx::scenes {

namespace {

// LobbyStory holds the state (step, dialogue, name entry, illustration) and this scene mirrors it.
// Build creates all widgets once, and Sync, run each frame and after name input, copies the state
// into them. Widget events go to the story first and come back to the screen through Sync, so a
// new element should be updated there rather than in its callback.
class LobbyScene final : public MenuScene {
 public:
  LobbyScene() : MenuScene("Lx_MainMenuLobby", {.header = true, .music = true}) {}

 private:
  void Build() override {
    GameWorld& w = *GameWorld::Get();
    // Made before any widget, because BuildStory already reads the user name from it.
    story_ = std::make_unique<frontend::LobbyStory>(w.data_port(), PrefsStore::Instance(), false);

    // The illustration beside the menu; above it on a portrait screen.
    auto& fit = main().Add<FitBox>("Screen");
    // The same height as the header bar, which keeps both columns clear of it.
    fit.top_reserve = 124;
    Node& picture_side = fit.AddColumn("PictureSide", {430, -40}, {740, 740});
    // A column's centre and size are given in the coordinates its children use, so they must
    // enclose what BuildMenu places: the heading's top at 285 and the name's bottom at -392 lie
    // within the column's 295 to -405. Widgets added beyond that need a larger column.
    Node& menu_side = fit.AddColumn("MenuSide", {-520, -55}, {720, 700});

    BuildIllustration(picture_side);
    BuildMenu(menu_side);

    BuildStory();
    BuildNameEntry();
    notice_ = &main().Add<GuidePopup>(frontend::kUpdateNoticeGuide);
    notice_->order = 70;
    notice_->SetLink("https://lumavex.example/{lang}/news");
    // Returning true keeps the back key here. The notice is asked first because it lies above the
    // dialogue stage (order 70 against 50), so one press closes one thing.
    AddBackLayer([this] {
      if (notice_->IsOpen()) {
        notice_->Close();
        return true;
      }
      return stage_->SkipByKey();  // a dialogue keeps the key and ends, as its skip button does
    });
    // Has to run before step() is read below, so that the notice is decided on the state the story
    // starts this visit with.
    story_->OnSceneStart();
    // The notice is looked at once a session, on the first lobby visit without the story.
    static bool checked_this_session = false;
    want_notice_ = !checked_this_session && story_->step() == frontend::LobbyStory::Step::Done;
    checked_this_session = true;
    // Brings the widgets in line with the story before the first frame. It uses the stage, popup,
    // illustration and name pointers unchecked, so it must come after all the builders.
    Sync();
  }

  // The illustration on the right, with a glow and three marked rings turning behind its frame.
  void BuildIllustration(Node& picture_side) {
    // Glow, rings, frame and picture share one root, so Sync can hide them together while the
    // story keeps the illustration back.
    illustration_root_ = &picture_side.Add<Node>("IllustrationRoot");
    illustration_root_->position = {430, -40, 0};
    AddImage(*illustration_root_, "Glow", UiSprites::Get().glow, {0, 0}, {1100, 1100}, theme::kViolet.WithAlpha(0.25f))
        .decoration = true;
    auto& deco = illustration_root_->Add<BackgroundMoves>("CommonBackgroundMoves");
    deco.decoration = true;
    const Color ring_tints[] = {theme::kCyan.WithAlpha(0.35f), theme::kViolet.WithAlpha(0.45f), theme::kMagenta.WithAlpha(0.3f)};
    const float ring_sizes[] = {960, 860, 1040};
    // The rings are 860 to 1040 wide against a 700 frame added after them, so their middles are
    // covered and the outer parts show around it. BackgroundMoves gets pointers to images that are
    // its own children.
    for (int k = 0; k < 3; ++k)
      deco.components.push_back(&AddImage(deco, "Ring" + std::to_string(k), LoadSprite("Image/Common/deco_ring_" + std::to_string(k)),
                                          {0, 0}, {ring_sizes[k], ring_sizes[k]}, ring_tints[k]));
    deco.counts = 1;
    AddPanel(*illustration_root_, "Frame", {0, 0}, {700, 700}, theme::kPanelDeep, theme::kViolet.WithAlpha(0.6f), 30);
    // Starts without a sprite; Sync loads one when the story names it.
    illustration_ = &AddImage(*illustration_root_, "Illustration", nullptr, {0, 0}, {660, 660});
  }

  // The menu on the left: play, the four screens beside it, and the player's name.
  void BuildMenu(Node& menu_side) {
    auto& menu = menu_side.Add<Node>("Menu");
    menu.position = {-520, -40, 0};
    AddLabel(menu, "Heading", Tr("lobby_heading"), 30, theme::kTextDim, {0, 300}, {700, 50}, HAlign::Left, true);
    AddImage(menu, "Rule", UiSprites::Get().hgrad, {0, 270}, {700, 3}, theme::kCyan);
    auto& play = AddButton(menu, "PlayButton", Tr("btntext_play"), {0, 150}, {700, 170},
                           [this] {
                             PlayTick();
                             shutter().Goto("Lx_SelectMusic", true);
                           },
                           ButtonStyle::Accent, theme::kCyan, 64);
    play.default_focus = true;
    AddLabel(play, "Sub", Tr("lobby_play_sub"), 26, theme::kText.WithAlpha(0.8f), {0, -52}, {600, 40});
    play.caption->position = {0, 18, 0};
    // The caption's layout is dropped so that the position and size set here count. It then spans
    // y -27 to 63 and the sub line -72 to -32, both within the 170 high button.
    play.caption->layout.reset();
    play.caption->size = {600, 90};
    // caption and screen are text table keys, the second used just for the coming soon notice;
    // scene is the name looked up and opened.
    struct Link {
      const char* name;
      const char* caption;
      const char* screen;
      const char* scene;
      Color accent;
    };
    const Link links[] = {{"ShopButton", "lobby_shop", "screen_shop", "Lx_ShopProducts", theme::kMagenta},
                          {"ProfileButton", "lobby_profile", "screen_profile", "Lx_ProfileSettings", theme::kViolet},
                          {"SettingsButton", "lobby_settings", "screen_system_settings", "Lx_SystemSettings",
                           theme::kViolet},
                          {"GameplaySettingsButton", "lobby_play_settings", "screen_gameplay_settings",
                           "Lx_GamePlaySettings", theme::kCyan}};
    // Two columns and two rows: i % 2 picks the side and the integer i / 2 the row, so i = 3 lands
    // at x 180, y -180. The pairs span -350 to 350, the width of the play button above, with gaps
    // of 20.
    for (int i = 0; i < 4; ++i) {
      // Copied because the click handler outlives the local table; the strings it points to are
      // literals and last.
      const Link l = links[i];
      AddButton(menu, l.name, Tr(l.caption), {(i % 2 ? 180.f : -180.f), -60.f - (i / 2) * 120.f}, {340, 100},
                [this, l] {
                  PlayTick();
                  // Screens that are in the game open; the others still say they are coming.
                  if (app().scenes().Has(l.scene))
                    shutter().Goto(l.scene, true);
                  else
                    ComingSoon(Tr(l.screen));
                },
                ButtonStyle::Primary, l.accent, 30);
    }
    username_ = &AddLabel(menu, "Username", "", 30, theme::kTextDim, {0, -330}, {700, 44}, HAlign::Left);
    // The name is typed by the player, so it is shown as it is.
    username_->SetPlain(true);
  }

  // Today's notice, once the shutter has opened.
  void MaybeOpenNotice() {
    // Tried each frame from Tick until the shutter is idle. The wish is then cleared before
    // anything else, so the check runs once even if no notice opens.
    if (!want_notice_ || shutter().phase() != frontend::ShutterController::Phase::Idle) return;
    want_notice_ = false;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    PrefsStore& prefs = PrefsStore::Instance();
    // The notice is loaded only when the stored preferences call for one today. The same local day
    // of the month goes to the test and to OpenUpdate, so a midnight in between cannot split them.
    if (frontend::ShouldOpenNotice(prefs, local.tm_mday) && notice_->Load(false)) notice_->OpenUpdate(prefs, local.tm_mday);
  }

  void BuildStory() {
    stage_ = &main().Add<DialogueStage>(story_->username_text());
    stage_->order = 50;
  }

  // Plays the dialogue the story is at, and moves the story on when it has ended.
  void SyncStory() {
    const auto d = story_->dialogue();
    // The story reports the same dialogue for as long as it runs; comparing with playing_ keeps
    // Play from restarting it every frame.
    if (d != frontend::LobbyStory::Dialogue::None && d != playing_) {
      playing_ = d;
      // Set again before each dialogue, since the name may have been entered after the stage was
      // built.
      stage_->SetUsername(story_->username_text());
      stage_->Play(frontend::kLobbyStoryScripts[d == frontend::LobbyStory::Dialogue::First ? 0 : 1]);
    }
    // Also reached right after Play: a script that does not start counts as ended, so the story is
    // not stuck. playing_ is cleared first, which makes the story hear of each end once.
    if (playing_ != frontend::LobbyStory::Dialogue::None && !stage_->Playing()) {
      playing_ = frontend::LobbyStory::Dialogue::None;
      story_->OnDialogueFinished();
    }
  }

  void BuildNameEntry() {
    name_popup_ = &AddDimmedWindow(main(), "EnterUsername", 60);
    auto& fit = name_popup_->Add<FitBox>("Fit");  // grows on a tall screen
    // Matches the panel's size below; the two have to change together.
    fit.zoom_size = {880, 460};
    auto& box = fit.Add<Node>("Box");
    auto& p = AddPanel(box, "Panel", {0, 0}, {880, 460}, theme::kPanel, theme::kMagenta.WithAlpha(0.8f), 24);
    p.glow = theme::kMagenta.WithAlpha(0.15f);
    AddLabel(box, "Head", Tr("lobby_name_head"), 42, theme::kText, {0, 170}, {800, 60}, HAlign::Center, true);
    AddLabel(box, "Hint", Tr("lobby_name_hint"), 26, theme::kTextDim, {0, 110}, {800, 40});
    name_input_ = &AddInput(box, "UsernameInput", {0, 10}, {660, 84}, Tr("lobby_name_placeholder"));
    name_input_->select_on_focus = true;  // the suggested (or current) name is replaced by what is typed
    name_input_->char_limit = int(frontend::kMaxPlayerNameLength);  // stops while typing, not cut on confirm
    // Passes each edit to the story and syncs at once, so the confirm button follows the text
    // without waiting for the next frame.
    name_input_->on_changed = [this](const std::string& t) {
      story_->name_entry().SetInput(t);
      Sync();
    };
    // A refused name changes nothing and leaves the popup open. An accepted one refreshes the name
    // in the header, and Sync closes the popup once the story's entry is no longer open.
    name_confirm_ = &AddButton(box, "ConfirmUsername", Tr("btntext_confirm"), {0, -140}, {360, 90}, [this] {
      if (story_->OnFinishEnterUsername()) {
        if (header()) header()->Refresh();
        Sync();
      }
    }, ButtonStyle::Accent, theme::kMagenta, 32);
    SubmitsWith(*name_input_, *name_confirm_);
    AnimationClip open("popup_opens", 0.22f);
    // The track paths are node names below the popup, and the empty path is the popup itself;
    // renaming Fit or Box would detach the scaling.
    open.Track("Fit/Box", AnimProperty::Scale).Key(0, glm::vec3(0.86f, 0.86f, 1)).Key(0.22f, glm::vec3(1, 1, 1));
    open.Track("", AnimProperty::Alpha).Key(0, 0.f).Key(0.16f, 1.f);
    name_popup_->Anim().Add(open);
    // Sync opens the popup, plays its animation and fills in the name only on finding it inactive,
    // so it must start that way.
    name_popup_->SetActive(false);
  }

  void Tick() override {
    // Before Sync, which may start a dialogue or the name entry on this same frame.
    MaybeOpenNotice();
    Sync();
  }

  void Sync() {
    SyncStory();
    auto& entry = story_->name_entry();
    if (entry.open() && !name_popup_->Active()) {
      // Activated before SetText: if setting the text calls on_changed, the nested Sync finds the
      // popup open and does not enter here again. Later frames skip this block too, so what is
      // typed is not overwritten.
      name_popup_->SetActive(true);
      name_popup_->Anim().Play("popup_opens");
      name_input_->SetText(entry.input());
    }
    if (!entry.open()) name_popup_->SetActive(false);
    name_confirm_->interactable = entry.CheckUsernameConfirmable();
    illustration_root_->SetActive(story_->illustration_visible());
    const std::string sprite = story_->illustration_sprite();
    // Runs each frame, so the sprite is loaded only when its name changes. The fit is repeated
    // then, as another picture may have other proportions.
    if (sprite != shown_sprite_) {
      shown_sprite_ = sprite;
      illustration_->sprite = LoadSprite(sprite);
      FitInto(*illustration_, {660, 660});
    }
    // A name without a picture hides the image and leaves the frame in place.
    illustration_->SetActive(illustration_->sprite != nullptr);
    username_->SetText(story_->username_text().empty()
                           ? ""
                           : FillPlaceholders(Tr("lobby_signed_in_as"), {{"{username}", story_->username_text()}}));
  }

  std::unique_ptr<frontend::LobbyStory> story_;
  Node* illustration_root_ = nullptr;
  Image* illustration_ = nullptr;
  std::string shown_sprite_;
  Label* username_ = nullptr;
  DialogueStage* stage_ = nullptr;
  GuidePopup* notice_ = nullptr;
  bool want_notice_ = false;
  // The dialogue handed to the stage and not yet reported as ended; None in between.
  frontend::LobbyStory::Dialogue playing_ = frontend::LobbyStory::Dialogue::None;
  Node* name_popup_ = nullptr;
  InputField* name_input_ = nullptr;
  UiButton* name_confirm_ = nullptr;
};

}  // namespace

std::unique_ptr<Scene> MakeLobbyScene() { return std::make_unique<LobbyScene>(); }

}  // namespace lx::scenes
