// The system settings: language and score displays, display, sound, support links and the
// account panel, one tab each. Every change is saved and applied at once.
#include <array>
#include <memory>

#include "catalogue/text_table.h"
#include "frontend/account_panel.h"
#include "frontend/credits.h"
#include "frontend/scenes/device_options.h"
#include "frontend/scenes/game_world.h"
#include "frontend/scenes/menu_scene.h"
#include "frontend/scenes/menu_widgets.h"
#include "frontend/scenes/scenes.h"
#include "frontend/scenes/settings_ui.h"
#include "frontend/scenes/user_song_library.h"
#include "frontend/system_settings.h"
#include "frontend/play_hand_off.h"
#include "online/data_sync_manager.h"
#include "platform/cloud/cloud_backend.h"
#include "platform/eng/animation.h"
#include "platform/log.h"
#include "platform/prefs_store.h"

namespace lx::scenes {

namespace {

using Model = frontend::SystemSettingsModel;

// The tabs in button order; the sound tab is the desktop's addition.
struct TabDef {
  int tab;  // the model's tab value
  const char* node;
  const char* key;
};
constexpr int kSoundTab = 3;
// The position in this array, not the tab value, is the index used for the buttons, for panels_
// and in SelectTab. The two differ: position 2 is sound with value 3, position 3 holds value 2,
// and position 4 holds value 10. Build fills panels_[0] to panels_[4] by fixed position, so
// reordering the rows means reordering those calls too.
constexpr TabDef kTabs[] = {{0, "TabLanguage", "system_tab_language"},
                            {1, "TabGraphic", "system_tab_graphic"},
                            {kSoundTab, "TabSound", "system_tab_sound"},
                            {2, "TabOther", "system_tab_other"},
                            {10, "TabAccount", "system_tab_account"}};
constexpr int kTabCount = int(std::size(kTabs));

// The position is the language index that OnSetLanguage takes and language_index() gives back, so
// the order has to match the model's. Each name is written in its own language and therefore does
// not go through the text table.
constexpr const char* kLanguageNames[] = {"English", "\uD55C\uAD6D\uC5B4", "\u65E5\u672C\u8A9E",
                                          "\u7B80\u4F53\u4E2D\u6587", "\u7E41\u9AD4\u4E2D\u6587",
                                          "\u0420\u0443\u0441\u0441\u043A\u0438\u0439", "Ti\u1EBFng Vi\u1EC7t",
                                          "Fran\u00E7ais", "Espa\u00F1ol", "Portugu\u00EAs"};
constexpr const char* kSupportMail = "support@lumavex.game";

// A window of the account panel: a dimmed backdrop and a panel.
struct Window {
  // The node that is switched on and off and that carries the opening animation; box, further down
  // the same tree, takes the contents. Both are plain pointers, so copying a Window copies no
  // nodes.
  Node* root = nullptr;
  Node* box = nullptr;
};

// Connects the widgets to two objects that hold the state: model_ for the options and account_ for
// the account panel. A click calls one of them, they act on the device, the audio or the scenes
// through the host methods below, and Sync or SyncAccount then copies their state back to the
// screen. The widgets are not the source of any setting, so a new control needs both a callback
// into the model and a line in the matching sync method.
class SystemSettingsScene final : public MenuScene,
                                  public frontend::SystemSettingsHost,
                                  public frontend::AccountPanelHost {
 public:
  SystemSettingsScene() : MenuScene("Lx_SystemSettings", {.header = true, .music = true}) {}

 private:
  // ---- host ----
  void SwitchLanguage(const std::string& code) override {
    // The language is switched before anything is redrawn, because the steps after it look their
    // texts up again. texts_ covers the labels registered with a key; the closing Sync redoes the
    // rest, such as the toggle captions, the input placeholders and the version line.
    Lx_MainPlayerRef::SetScriptCodes(code);
    LogInfo("Lx_SystemSettings", "Language set to " + Lx_MainPlayerRef::s().language());
    if (app().Fonts()) app().Fonts()->SetLanguage(code);
    texts_.Refresh();
    if (header()) header()->Refresh();
    if (account_) account_->RefreshUI();
    Sync();
  }
  void ApplyFrameRate(int32_t fps, bool vsync) override {
    app().SetTargetFrameRate(fps);
    app().device().SetVSync(vsync);
  }
  void ApplyAntiAliasing(int32_t samples) override { app().device().SetAntiAliasing(samples); }
  // The base choice is passed on as 0 and not as its own height; the other choices pass their
  // height.
  void ApplyResolution(const frontend::ResolutionChoice& r) override {
    // The window keeps its size; the picture is drawn at the chosen height and scaled.
    app().device().SetRenderHeight(r.base ? 0 : r.height);
  }
  void ApplyFullscreen(bool on) override { app().device().SetFullscreen(on); }
  void ApplyVolumes(const SystemOptions& o) override { ApplySoundVolumes(app().audio(), o); }
  void LoadTitleDirectly() override { app().scenes().Load("Lx_TitleLogin"); }
  void UnrefBeforeLogout() override { GameWorld::Get()->sync().UnrefBeforeLogout(); }
  // Gives an empty string when there is no profile or the profile has no id. CopyAccountCode
  // treats that as a failure, while the support mail goes out with the field empty.
  std::string PlayerId() const override {
    const auto& m = GameWorld::Get()->data_port().MainData();
    return m.profile && m.profile->playerID ? *m.profile->playerID : "";
  }

  // ---- building ----
  void Build() override {
    GameWorld& w = *GameWorld::Get();
    screen_ = &main().Add<FitBox>("Screen");
    // The tabs beside the options; above them on a portrait screen.
    screen_->top_reserve = 124;
    Node& nav = screen_->AddColumn("TabSide", {-620, 70}, {640, 680});
    Node& content = screen_->AddColumn("ContentSide", {220, -70}, {1340, 880});
    // Made and started before any panel, because the panel builders already read from it:
    // BuildGraphic asks for the frame rates, and BuildSound ends by showing the volumes and
    // offsets.
    model_ = std::make_unique<Model>(*this, &Lx_MainPlayerRef::s(), Lx_MainPlayerRef::device_width,
                                     Lx_MainPlayerRef::device_height, app().device().DisplayRefreshRate());
    model_->Start();
    // Gets a null game service when there is no backend. It also keeps working through this scene
    // as its host.
    account_ = std::make_unique<frontend::AccountManagementSystem>(
        w.auth(), w.backend() ? &w.backend()->Games() : nullptr, popups(), PrefsStore::Instance(),
        &Lx_MainPlayerRef::s(), *this);
    tabs_ = std::make_unique<SettingsGroupTabs>(kTabCount, Rgba{}, Rgba{});

    auto& back = AddButton(nav, "BackButton", "", {-840, 370}, {180, 64}, [this] { OnBack(); },
                           ButtonStyle::Ghost, theme::kTextDim, 26);
    texts_.Add(*back.caption, "btntext_back");
    texts_.Add(AddLabel(nav, "Heading", "", 34, theme::kTextDim, {-510, 370}, {400, 50}, HAlign::Left, true),
               "system_settings_title");
    // Two lists in step with kTabs, so that the index the tab row reports can go straight to
    // SelectTab.
    std::vector<std::string> names, keys;
    for (const TabDef& t : kTabs) names.push_back(t.node), keys.push_back(t.key);
    tab_row_.Build(nav, texts_, names, keys, {-720, 250}, {0, -104}, {330, 88}, [this](int i) {
      PlayTick();
      SelectTab(i);
    });
    auto& frame = AddPanel(content, "ContentFrame", {220, -70}, {1320, 860}, theme::kPanel,
                           theme::kViolet.WithAlpha(0.5f), 26);
    frame.raycast_target = false;
    // Each panel sits at the middle of the content frame, so the positions in the builders below
    // count from that middle and not from the screen's.
    for (int i = 0; i < kTabCount; ++i) {
      panels_[size_t(i)] = &content.Add<Node>(std::string(kTabs[i].node) + "Panel");
      panels_[size_t(i)]->position = {220, -70, 0};
    }
    BuildLanguage(*panels_[0]);
    BuildGraphic(*panels_[1]);
    BuildSound(*panels_[2]);
    BuildOther(*panels_[3]);
    BuildAccount(*panels_[4]);
    BuildSongFolders();
    // Comes after the builders, so the rows and windows that show the account state already exist
    // when the manager starts.
    account_->Start();
    // Leaves one panel active and hides the other four, which were all built on the same spot. The
    // Sync after it has to stay behind every builder, since it uses the toggles, the version label
    // and the account widgets without testing for null.
    SelectTab(0);
    Sync();
  }

  Label& Caption(Node& parent, const char* name, const char* key, glm::vec2 pos) {
    auto& l = AddLabel(parent, name, "", 30, theme::kTextDim, pos, {1100, 44}, HAlign::Left, true);
    l.SetFitToWidth(0.6f);
    return texts_.Add(l, key);
  }

  void BuildLanguage(Node& p) {
    Caption(p, "LanguageCaption", "system_language_heading", {0, 360});
    std::vector<std::string> names(std::begin(kLanguageNames), std::end(kLanguageNames));
    // Build lays all ten buttons in one line, 250 apart from x -500, which puts button 4 at 500
    // and would put button 5 at 750. The loop below moves buttons 5 to 9 to a second line at y
    // 190, again from -500 to 500.
    language_.Build(p, "Option_Language", names, {-500, 280}, {250, 0}, {230, 76}, [this](int i) {
      PlayTick();
      model_->OnSetLanguage(i);
      Sync();
    });
    // Two rows of five.
    for (int i = 5; i < language_.count(); ++i) language_.button(i)->position = {-500.f + (i - 5) * 250.f, 190, 0};
    language_.root()->position = {0, 0, 0};
    toggle_abc_ = &AddToggleRow(p, "Toggle_MusicTitle", {0, 60}, {1200, 80}, [this] {
      PlayTick();
      // The new value is the opposite of what the model holds now; the row keeps no state of its
      // own. The other toggle rows work the same way, and Sync then fetches the caption that fits
      // the result.
      model_->OnMusicTitleToggleChanged(!model_->options().music_title_in_abc);
      Sync();
    });
    toggle_rating_ = &AddToggleRow(p, "Toggle_ShowRating", {0, -40}, {1200, 80}, [this] {
      PlayTick();
      model_->OnShowRatingToggleChanged(!model_->options().show_rating);
      // The header is redrawn as well here, which the other two toggles of this tab do not need.
      if (header()) header()->Refresh();
      Sync();
    });
    toggle_ex_ = &AddToggleRow(p, "Toggle_ShowExscore", {0, -140}, {1200, 80}, [this] {
      PlayTick();
      model_->OnShowExscoreToggleChanged(!model_->options().show_exscore);
      Sync();
    });
    // A node of its own, so that Sync can show or hide the caption and both buttons together, as
    // the model's exscore_group_visible() says.
    ex_group_ = &p.Add<Node>("ExScoreType");
    Caption(*ex_group_, "Caption", "option_exscore_type", {-20, -250});
    // Built with empty captions that the two texts_ lines below fill, so they follow a change of
    // language. Button 0 is the plain score and button 1 the max-minus one, and that index is what
    // the model receives.
    ex_type_.Build(*ex_group_, "Option_ExScoreType", {"", ""}, {150, -250}, {290, 0}, {270, 72}, [this](int i) {
      PlayTick();
      model_->OnSetUseMaxMinus(i);
      Sync();
    });
    texts_.Add(*ex_type_.button(0)->caption, "option_exscore_plain");
    texts_.Add(*ex_type_.button(1)->caption, "option_exscore_maxminus");
  }

  void BuildGraphic(Node& p) {
    Caption(p, "FrameRateCaption", "option_frame_rate", {0, 360});
    // The buttons come from the model's list, so their number and captions follow it, and the
    // index reported on a click is a position in that list, not a rate.
    std::vector<std::string> rates;
    for (int32_t r : model_->frame_rate_choices()) rates.push_back(std::to_string(r));
    frame_rate_.Build(p, "Option_TargetFrameRate", rates, {-480, 285}, {250, 0}, {230, 72}, [this](int i) {
      PlayTick();
      model_->OnSetTargetFrameRate(i);
      Sync();
    });
    // The fourth choice is the display's own rate. Its caption is remembered so that Sync can
    // replace the bare number with a translated text including "Hz"; with three choices or fewer
    // the pointer stays null and Sync skips it.
    if (frame_rate_.count() > 3) display_rate_caption_ = frame_rate_.button(3)->caption;
    Caption(p, "AntiAliasingCaption", "option_anti_aliasing", {0, 200});
    // The model gets the button's index, not the sample count: "4x" sends 2. The count itself
    // comes back through ApplyAntiAliasing. Only the first caption needs translating, so it is
    // left empty here and registered with texts_ below.
    anti_aliasing_.Build(p, "Option_AntiAliasing", {"", "2x", "4x", "8x"}, {-480, 125}, {250, 0}, {230, 72},
                         [this](int i) {
                           PlayTick();
                           model_->OnSetAntiAliasing(i);
                           Sync();
                         });
    texts_.Add(*anti_aliasing_.button(0)->caption, "option_toggle_state_off");
    Caption(p, "ResolutionCaption", "option_resolution", {0, 40});
    // Here too the index goes to the model, and the height to draw at arrives through
    // ApplyResolution.
    resolution_.Build(p, "Option_Resolution", {"540p", "720p", "1080p"}, {-480, -35}, {250, 0}, {230, 72},
                      [this](int i) {
                        PlayTick();
                        model_->OnSetResolution(i);
                        Sync();
                      });
    toggle_fullscreen_ = &AddToggleRow(p, "Toggle_Fullscreen", {0, -170}, {1200, 80}, [this] {
      PlayTick();
      model_->OnFullscreenToggleChanged(!model_->options().fullscreen);
      Sync();
    });
    // Vertical sync in the menus and, apart, in plays (where a steady frame matters more).
    toggle_vsync_ = &AddToggleRow(p, "Toggle_VSync", {-305, -270}, {590, 80}, [this] {
      PlayTick();
      model_->OnVSyncToggleChanged(!model_->options().vsync);
      Sync();
    });
    // The two vertical sync rows share one line: 590 wide at x -305 and 305, they cover -600 to
    // -10 and 10 to 600. With half the usual width, a long translation has to shrink to fit.
    toggle_vsync_->caption->SetFitToWidth(0.6f);
    toggle_vsync_play_ = &AddToggleRow(p, "Toggle_VSyncInPlay", {305, -270}, {590, 80}, [this] {
      PlayTick();
      model_->OnVSyncInPlayToggleChanged(!model_->options().vsync_in_play);
      Sync();
    });
    toggle_vsync_play_->caption->SetFitToWidth(0.6f);
    auto& note = AddLabel(p, "AntiAliasingNote", "", 22, theme::kTextFaint, {0, -360}, {1200, 40}, HAlign::Left);
    note.SetFitToWidth(0.6f);
    texts_.Add(note, "option_graphic_note");
  }

  void BuildSound(Node& p) {
    Caption(p, "VolumeCaption", "option_volume_heading", {0, 360});
    struct Row {
      const char* node;
      const char* key;
      Model::Volume v;
    };
    // The row's position is also its slot in volumes_ and volume_kinds_. Both arrays hold four
    // entries, so a fifth row needs them enlarged first.
    const Row rows[] = {{"Volume_Master", "option_volume_master", Model::Volume::Master},
                        {"Volume_Music", "option_volume_music", Model::Volume::Music},
                        {"Volume_KeySound", "option_volume_keysound", Model::Volume::KeySound},
                        {"Volume_Menu", "option_volume_menu", Model::Volume::Menu}};
    for (size_t i = 0; i < std::size(rows); ++i) {
      const Model::Volume v = rows[i].v;
      // Rows stand 110 apart, at y 260, 150, 40 and -70. The callback keeps `v` by value because
      // the rows array is gone by the time a slider moves.
      SliderRow r = AddSliderRow(p, rows[i].node, {0, 260.f - 110.f * float(i)}, 1200, 0, 100, 5,
                                 [this, v](float value, bool final) {
                                   model_->OnSetVolume(v, value, final);
                                   // Only the menu volume answers with a tick, after the model has
                                   // the new value, and only when the handle is released, so a
                                   // drag does not set off a string of sounds.
                                   if (v == Model::Volume::Menu && final) PlayTick();
                                   SyncVolumes();
                                 });
      texts_.Add(*r.caption, rows[i].key);
      volumes_[i] = r;
      volume_kinds_[i] = v;
    }
    // Sync does not cover the volumes or the offsets, so each group is filled once here and
    // afterwards by its own slider callbacks.
    SyncVolumes();

    Caption(p, "OffsetCaption", "option_offset_heading", {0, -170});
    struct OffsetRow {
      const char* node;
      const char* key;
      Model::Offset o;
    };
    const OffsetRow offsets[] = {{"Offset_Audio", "option_offset_audio", Model::Offset::Audio},
                                 {"Offset_Visual", "option_offset_visual", Model::Offset::Visual}};
    for (size_t i = 0; i < std::size(offsets); ++i) {
      const Model::Offset o = offsets[i].o;
      // The slider runs equally far to both sides of zero, in steps of 1 ms. The two rows continue
      // the 110 spacing at y -260 and -370.
      const auto bound = static_cast<float>(SystemOptions::kMaxOffsetMs);
      SliderRow r = AddSliderRow(p, offsets[i].node, {0, -260.f - 110.f * float(i)}, 1200, -bound, bound, 1,
                                 [this, o](float value, bool final) {
                                   model_->OnSetOffset(o, value, final);
                                   SyncOffsets();
                                 });
      texts_.Add(*r.caption, offsets[i].key);
      offsets_[i] = r;
      offset_kinds_[i] = o;
    }
    SyncOffsets();
  }

  void BuildOther(Node& p) {
    struct Link {
      const char* node;
      const char* key;
      void (SystemSettingsScene::*fn)();
    };
    const Link links[] = {{"TutorialReplay", "support_tutorial", &SystemSettingsScene::LoadGamePlayTutorial},
                          {"CopyAccountCode", "support_copy_code", &SystemSettingsScene::CopyAccountCode},
                          {"SupportMail", "support_mail", &SystemSettingsScene::SendEmailToTeam},
                          {"CreditsButton", "support_credits", &SystemSettingsScene::OpenCredits}};
    for (size_t i = 0; i < std::size(links); ++i) {
      // Copied out of the local array, since the click comes after this method has returned. The
      // methods in the array must take no arguments and return nothing to fit the pointer type.
      auto fn = links[i].fn;
      auto& b = AddButton(p, links[i].node, "", {0, 280.f - 120.f * float(i)}, {760, 92}, [this, fn] {
        PlayTick();
        (this->*fn)();
      }, ButtonStyle::Primary, theme::kViolet, 30);
      b.caption->SetFitToWidth(0.6f);
      texts_.Add(*b.caption, links[i].key);
    }
    // Takes the place after the last link: with four links at y 280, 160, 40 and -80, it lands at
    // -200. Another link pushes it down to -320, close onto the version line at -330.
    auto& folders = AddButton(p, "SongFoldersButton", "", {0, 280.f - 120.f * float(std::size(links))}, {760, 92},
                              [this] {
                                PlayTick();
                                OpenSongFolders();
                              }, ButtonStyle::Primary, theme::kViolet, 30);
    folders.caption->SetFitToWidth(0.6f);
    texts_.Add(*folders.caption, "support_song_folders");
    version_ = &AddLabel(p, "Version", "", 24, theme::kTextFaint, {0, -330}, {1100, 40});
  }

  // The player's own song folders: one a field, saved and looked through again on confirm.
  void BuildSongFolders() {
    folders_win_ = MakeWindow("SongFoldersWindow", {1100, 760});
    texts_.Add(AddLabel(*folders_win_.box, "Head", "", 38, theme::kText, {0, 300}, {1000, 56}), "song_folders_head");
    auto& hint = AddLabel(*folders_win_.box, "Hint", "", 24, theme::kTextDim, {0, 240}, {1000, 60});
    hint.SetWrapToWidth();
    texts_.Add(hint, "song_folders_hint");
    for (int i = 0; i < kSongFolderFields; ++i) {
      auto& f = AddInput(*folders_win_.box, "SongFolder" + std::to_string(i), {0, 140.f - 100.f * float(i)}, {980, 78},
                         Tr("song_folders_placeholder"));
      // The placeholder was translated once when the field was made. The field and its key are
      // kept here so that Sync can translate it again after a change of language.
      placeholders_.push_back({&f, "song_folders_placeholder"});
      folder_fields_[size_t(i)] = &f;
    }
    folders_state_ = &AddLabel(*folders_win_.box, "ScanState", "", 26, theme::kTextDim, {0, -200}, {1000, 44});
    folders_state_->SetPlain(true);
    auto& save = AddButton(*folders_win_.box, "SongFoldersSave", "", {170, -300}, {300, 84}, [this] {
      PlayTick();
      std::vector<std::string> lines;
      // All the fields are handed over in order, blank ones included, so emptying a field is how a
      // folder is taken out.
      for (InputField* f : folder_fields_) lines.push_back(f->Text());
      model_->OnSetSongFolders(lines);
      ShowSongFolders();
    }, ButtonStyle::Primary, theme::kCyan, 30);
    texts_.Add(*save.caption, "song_folders_scan");
    // Hides the window itself, because no manager state stands behind it as with the account
    // windows. Nothing is saved, and the typed text is replaced the next time OpenSongFolders
    // runs.
    CloseButton(folders_win_, -300, [this] { folders_win_.root->SetActive(false); });
  }

  void OpenSongFolders() {
    // The fields are filled from the saved lines at each opening, and those without a line are
    // blanked, so edits left without confirming do not come back.
    const std::vector<std::string> lines = model_->SongFolderLines();
    for (int i = 0; i < kSongFolderFields; ++i)
      folder_fields_[size_t(i)]->SetText(size_t(i) < lines.size() ? lines[size_t(i)] : "");
    ShowSongFolders();
    OpenWindow(folders_win_);
  }

  // Shows progress as done / total while the library is scanning and the number of songs found
  // otherwise. Tick calls this for as long as the window is open, which is how the count moves
  // without a click.
  void ShowSongFolders() {
    const UserSongLibrary& lib = UserSongLibrary::Instance();
    std::string state;
    if (lib.scanning())
      state = Tr("song_folders_scanning") + " " + std::to_string(lib.done()) + " / " + std::to_string(lib.total());
    else
      state = Tr("song_folders_found") + " " + std::to_string(lib.library().songs.size());
    folders_state_->SetText(state);
  }

  // Reached through the host interface. The scan runs in the shared library object, the same one
  // ShowSongFolders reads its progress from.
  void RescanSongs(const std::string& song_folders) override {
    UserSongLibrary::Instance().Scan(app(), GameWorld::Get()->data_dir(), song_folders);
  }

  // Builds the frame shared by the five windows: a dimmed root, a "Fit" node that adapts to the
  // screen, and a "Box" inside it for the contents. The window is handed back hidden, so the
  // builders can fill it before it is first seen.
  Window MakeWindow(const char* name, glm::vec2 size) {
    Window w;
    w.root = &AddDimmedWindow(main(), name, 60);
    auto& fit = w.root->Add<FitBox>("Fit");
    fit.zoom_size = size;
    w.box = &fit.Add<Node>("Box");
    AddPanel(*w.box, "Panel", {0, 0}, size, theme::kPanel, theme::kCyan.WithAlpha(0.8f), 24).glow =
        theme::kCyan.WithAlpha(0.12f);
    // Grows the box from 0.86 to full size in 0.22 seconds while the whole window fades in within
    // the first 0.16. The tracks find their targets by path from the root, so "Fit/Box" has to
    // match the node names given above, and OpenWindow has to use the same clip name.
    AnimationClip open("popup_opens", 0.22f);
    open.Track("Fit/Box", AnimProperty::Scale).Key(0, glm::vec3(0.86f, 0.86f, 1)).Key(0.22f, glm::vec3(1, 1, 1));
    open.Track("", AnimProperty::Alpha).Key(0, 0.f).Key(0.16f, 1.f);
    w.root->Anim().Add(open);
    w.root->SetActive(false);
    return w;
  }

  // Adds an input and notes its key for Sync, so an input made without this helper needs its own
  // placeholders_ entry to follow the language.
  InputField& WindowInput(Window& w, const char* name, const char* key, float y, bool password) {
    auto& f = AddInput(*w.box, name, {0, y}, {720, 78}, Tr(key), password);
    placeholders_.push_back({&f, key});
    return f;
  }

  void BuildAccount(Node& p) {
    // All parts are built at once although the windows start hidden, since SyncAccount runs on
    // every tick and writes to each of them without a null test.
    BuildAccountRows(p);
    BuildLinkEmailWindow();
    BuildChangePasswordWindow();
    BuildPasswordConfirmWindow();
    BuildDeleteAccountWindow();
  }

  // The user id, the e-mail and game service rows with their buttons, and log-out and deletion.
  void BuildAccountRows(Node& p) {
    user_id_ = &AddLabel(p, "UserID", "", 32, theme::kText, {0, 360}, {1200, 50}, HAlign::Left, true);
    user_id_->SetPlain(true);
    // `icon` and `state` are references to member pointers, so one call both builds a row and
    // fills the two members that SyncAccount later updates. The lambda itself is used only inside
    // this method.
    auto row = [&](const char* name, const char* key, float y, Image*& icon, Label*& state) {
      auto& r = p.Add<Node>(name);
      r.position = {0, y, 0};
      AddPanel(r, "Back", {0, 0}, {1220, 120}, theme::kPanelLight, theme::kViolet.WithAlpha(0.4f), 18);
      icon = &AddImage(r, "Indicator", UiSprites::Get().circle, {-560, 0}, {36, 36}, theme::kTextFaint);
      texts_.Add(AddLabel(r, "Caption", "", 30, theme::kText, {-330, 20}, {420, 48}, HAlign::Left, true), key)
          .SetFitToWidth(0.6f);
      state = &AddLabel(r, "State", "", 24, theme::kTextDim, {-330, -24}, {420, 48}, HAlign::Left);
      state->SetFitToWidth(0.6f);
      return &r;
    };
    Node* email = row("EmailRow", "account_email", 230, email_icon_, email_state_);
    Node* game = row("GameServiceRow", "account_game_service", 90, game_icon_, game_state_);
    // Wraps each account action in the same three steps: the tick sound, the action, then Sync, so
    // a changed state shows at once. `fn` is captured by value because the click comes after this
    // method has ended.
    auto button = [&](Node& parent, const char* name, const char* key, glm::vec2 pos, float width,
                      std::function<void()> fn, ButtonStyle style = ButtonStyle::Secondary,
                      Color accent = theme::kCyan) -> UiButton& {
      auto& b = AddButton(parent, name, "", pos, {width, 76}, [this, fn] {
        PlayTick();
        fn();
        Sync();
      }, style, accent, 26);
      b.caption->SetFitToWidth(0.6f);
      texts_.Add(*b.caption, key);
      return b;
    };
    // Link and unlink share one position in both rows, as do log-out and return-to-title below.
    // SyncAccount switches each on or off by the manager's flags, so those flags decide which of a
    // pair is seen.
    btn_email_link_ = &button(*email, "EmailLink", "account_link", {180, 0}, 240, [this] { OpenLinkEmail(); });
    btn_email_unlink_ = &button(*email, "EmailUnlink", "account_unlink", {180, 0}, 240,
                                [this] { account_->OnClickTryUnlinkEmail(); });
    btn_change_password_ = &button(*email, "ChangePassword", "account_change_password", {460, 0}, 290, [this] {
      // Showing the window is not enough to keep it open: SyncAccount sets its visibility from
      // password_window().open, in the Sync right after this action and on every tick. The manager
      // therefore has to be told as well, with ChangePassword_Init(true).
      OpenWindow(password_win_);
      account_->ChangePassword_Init(true);
      cp_current_->SetText("");
      cp_new1_->SetText("");
      cp_new2_->SetText("");
    });
    btn_game_link_ = &button(*game, "GameServiceLink", "account_link", {180, 0}, 240,
                             [this] { account_->OnClickTryLinkSocialGameService(); });
    btn_game_unlink_ = &button(*game, "GameServiceUnlink", "account_unlink", {180, 0}, 240,
                               [this] { account_->OnClickTryUnlinkSocialGameService(); });
    btn_logout_ = &button(p, "Logout", "btntext_logout", {-300, -120}, 380, [this] { account_->TryLogout(); });
    btn_return_ = &button(p, "ReturnToTitle", "account_return_title", {-300, -120}, 380,
                          [this] { account_->OnBackToTitle(); });
    btn_delete_ = &button(p, "DeleteAccount", "account_delete", {300, -120}, 380, [this] {
      // The manager is reset first and the old input cleared, so a code typed on an earlier visit
      // is not left in the field when the window appears.
      account_->DeleteAccount_Init();
      delete_input_->SetText("");
      OpenWindow(delete_win_);
    }, ButtonStyle::Danger, theme::kDanger);
    auto& note = AddLabel(p, "AccountNote", "", 22, theme::kTextFaint, {0, -250}, {1200, 80}, HAlign::Left);
    note.SetWrapToWidth();
    texts_.Add(note, "account_note");
  }

  void BuildLinkEmailWindow() {
    link_win_ = MakeWindow("LinkEmailWindow", {900, 620});
    texts_.Add(AddLabel(*link_win_.box, "Head", "", 40, theme::kText, {0, 240}, {820, 56}, HAlign::Center, true),
               "account_link_email_head");
    le_email_ = &WindowInput(link_win_, "LinkEmailInput", "account_email_placeholder", 140, false);
    le_pw1_ = &WindowInput(link_win_, "LinkPasswordInput1", "account_password_placeholder", 40, true);
    le_pw2_ = &WindowInput(link_win_, "LinkPasswordInput2", "account_password_again_placeholder", -60, true);
    le_msg_ = &AddLabel(*link_win_.box, "Message", "", 24, theme::kTextDim, {0, -135}, {820, 40});
    le_msg_->SetPlain(true);
    // A change in any of the three fields sends all of them, so the manager can judge the e-mail
    // and both passwords together. Its verdict comes back through link_window(): SyncAccount
    // copies the message and enables or disables the button.
    for (InputField* f : {le_email_, le_pw1_, le_pw2_})
      f->on_changed = [this](const std::string&) {
        account_->SetLinkEmailInputs(le_email_->Text(), le_pw1_->Text(), le_pw2_->Text());
      };
    le_button_ = &AddButton(*link_win_.box, "LinkEmailRegister", "", {170, -230}, {300, 84}, [this] {
      account_->OnClickEmailLink();
      Sync();
    }, ButtonStyle::Accent, theme::kCyan, 30);
    texts_.Add(*le_button_->caption, "account_link");
    // Only tells the manager. The window disappears in the SyncAccount that CloseButton runs
    // afterwards.
    CloseButton(link_win_, -230, [this] { account_->CloseLinkEmail(); });
    SubmitsWith(*le_pw2_, *le_button_);
  }

  void BuildChangePasswordWindow() {
    password_win_ = MakeWindow("ChangePasswordWindow", {900, 620});
    texts_.Add(AddLabel(*password_win_.box, "Head", "", 40, theme::kText, {0, 240}, {820, 56}, HAlign::Center, true),
               "account_change_password_head");
    cp_current_ = &WindowInput(password_win_, "CurrentPassword", "account_current_password", 140, true);
    cp_new1_ = &WindowInput(password_win_, "NewPassword1", "account_new_password", 40, true);
    cp_new2_ = &WindowInput(password_win_, "NewPassword2", "account_new_password_again", -60, true);
    cp_msg_ = &AddLabel(*password_win_.box, "Message", "", 24, theme::kTextDim, {0, -135}, {820, 40});
    cp_msg_->SetPlain(true);
    // Works like the link window: the current password and both entries of the new one travel
    // together, and password_window() supplies the message and the button's state.
    for (InputField* f : {cp_current_, cp_new1_, cp_new2_})
      f->on_changed = [this](const std::string&) {
        account_->SetChangePasswordInputs(cp_current_->Text(), cp_new1_->Text(), cp_new2_->Text());
      };
    cp_button_ = &AddButton(*password_win_.box, "ChangePasswordProceed", "", {170, -230}, {300, 84}, [this] {
      account_->OnClickPasswordChange();
      Sync();
    }, ButtonStyle::Accent, theme::kCyan, 30);
    texts_.Add(*cp_button_->caption, "btntext_confirm");
    // The same call that opened the window, now with false; there is no separate close method for
    // this one.
    CloseButton(password_win_, -230, [this] { account_->ChangePassword_Init(false); });
    SubmitsWith(*cp_new2_, *cp_button_);
  }

  // The password asked before an e-mail unlink or deletion.
  void BuildPasswordConfirmWindow() {
    // No button opens this window directly. It appears when the manager sets confirm_window().open
    // in the course of another action, and SyncAccount notices that.
    confirm_win_ = MakeWindow("PasswordConfirmWindow", {900, 420});
    texts_.Add(AddLabel(*confirm_win_.box, "Head", "", 40, theme::kText, {0, 140}, {820, 56}, HAlign::Center, true),
               "account_password_confirm_head");
    pc_input_ = &WindowInput(confirm_win_, "PasswordConfirmInput", "account_password_placeholder", 30, true);
    pc_input_->on_changed = [this](const std::string& t) { account_->SetPasswordConfirmInput(t); };
    pc_button_ = &AddButton(*confirm_win_.box, "PasswordConfirmProceed", "", {170, -130}, {300, 84}, [this] {
      account_->OnClickPasswordConfirmProceed();
      Sync();
    }, ButtonStyle::Accent, theme::kCyan, 30);
    texts_.Add(*pc_button_->caption, "btntext_confirm");
    CloseButton(confirm_win_, -130, [this] { account_->ClosePasswordConfirm(); });
    SubmitsWith(*pc_input_, *pc_button_);
  }

  void BuildDeleteAccountWindow() {
    delete_win_ = MakeWindow("DeleteAccountWindow", {960, 640});
    texts_.Add(AddLabel(*delete_win_.box, "Head", "", 40, theme::kDanger, {0, 250}, {880, 56}, HAlign::Center, true),
               "account_delete_head");
    auto& body = AddLabel(*delete_win_.box, "Body", "", 26, theme::kTextDim, {0, 150}, {860, 120});
    body.SetWrapToWidth();
    texts_.Add(body, "account_delete_body");
    // Left empty here; SyncAccount writes the manager's code_text into it. What the player types
    // below goes to SetDeleteCodeInput, and the manager's answer decides whether the delete button
    // can be pressed.
    delete_code_ = &AddLabel(*delete_win_.box, "DeleteAccountCode", "", 56, theme::kGold, {0, 40}, {800, 80},
                             HAlign::Center, true);
    delete_code_->SetPlain(true);
    delete_input_ = &WindowInput(delete_win_, "DeleteAccountCodeInput", "account_delete_placeholder", -70, false);
    delete_input_->char_limit = 12;
    delete_input_->on_changed = [this](const std::string& t) { account_->SetDeleteCodeInput(t); };
    delete_button_ = &AddButton(*delete_win_.box, "DeleteAccountProceed", "", {170, -230}, {320, 84}, [this] {
      account_->TryDeleteAccount(false);
      Sync();
    }, ButtonStyle::Danger, theme::kDanger, 30);
    texts_.Add(*delete_button_->caption, "account_delete");
    CloseButton(delete_win_, -230, [this] { account_->CloseDeleteAccount(); });
  }

  void CloseButton(Window& w, float y, std::function<void()> fn) {
    // Runs the window's own closing step and then SyncAccount, in that order, because the account
    // windows are hidden by the state that step leaves behind. `fn` is copied into the callback,
    // as the parameter does not live until the click.
    auto& b = AddButton(*w.box, "Close", "", {-170, y}, {300, 84}, [this, fn] {
      fn();
      SyncAccount();
    }, ButtonStyle::Secondary, theme::kViolet, 30);
    texts_.Add(*b.caption, "btntext_cancel");
  }

  void OpenWindow(Window& w) {
    // Calling this on each tick would restart the animation, so it is used only at the moment a
    // window opens; SyncAccount otherwise sets just the active flag.
    w.root->SetActive(true);
    w.root->Anim().Play("popup_opens");
  }

  void OpenLinkEmail() {
    // Resets the manager's side before the fields are emptied and the window shown, so that
    // nothing from an earlier attempt is carried over.
    account_->LinkEmail_Init();
    for (InputField* f : {le_email_, le_pw1_, le_pw2_}) f->SetText("");
    OpenWindow(link_win_);
  }

  // ---- the other tab's links ----
  void LoadGamePlayTutorial() {
    // The work sits in the popup's callback, so the click alone changes nothing. Once it runs, the
    // play info is set before the loading scene is requested, with this scene's name for both
    // scene arguments.
    popups().SetPopup(frontend::PopupCases::replayGameplayTutorial, [this] {
      GamePlayInfo::SetGamePlayInfo(LevelContentLoad::Tutorial(), GaugeType::None, false, false, "Lx_SystemSettings",
                                    "Lx_SystemSettings");
      app().scenes().Load("Lx_LoadMusic");
    });
  }

  void CopyAccountCode() {
    const std::string id = PlayerId();
    // An empty id stops the test before the clipboard is touched. A missing id and a clipboard
    // that refuses the text end in the same notice.
    if (id.empty() || !app().device().SetClipboard(frontend::AccountCodeText(id))) {
      ShowNotice(Tr("support_copy_failed"));
      return;
    }
    ShowNotice(Tr("support_copy_done"));
  }

  void SendEmailToTeam() {
    frontend::SupportMailFields f;
    f.user_id = PlayerId();
    f.device = app().device().DeviceModel();
    f.os_version = app().device().OperatingSystem();
    f.game_version = GameWorld::Get()->app_version();
    const auto& m = GameWorld::Get()->data_port().MainData();
    // Both the profile and the name in it can be absent; the mail is then prepared with an empty
    // name instead of being given up.
    f.username = m.profile && m.profile->username ? *m.profile->username : "";
    if (!app().device().OpenUrl(frontend::SupportMailUrl(&Lx_MainPlayerRef::s(), kSupportMail, f)))
      ShowNotice(Tr("support_mail_failed"));
  }

  void OpenCredits() {
    // The roll is its own scene; until it is in the game the button says so.
    if (app().scenes().Has(std::string(frontend::kCreditsScene))) {
      shutter().Goto(frontend::kCreditsScene, true);
      return;
    }
    ShowNotice(Tr("support_credits_soon"));
  }

  // ---- state to screen ----
  void SelectTab(int i) {
    // `i` is a position in kTabs. Anything outside it is ignored before the arrays are indexed.
    if (i < 0 || i >= kTabCount) return;
    tab_index_ = i;
    // The model hears the tab value, not the position: position 3 sends 2. The sound tab is not
    // reported at all, so the model stays on the tab it had before.
    if (kTabs[i].tab != kSoundTab) model_->ChangeTab(kTabs[i].tab);
    tabs_->Select(i);
    tab_row_.Sync(*tabs_);
    for (int k = 0; k < kTabCount; ++k) panels_[size_t(k)]->SetActive(k == i);
    // The account texts are rebuilt on entering their tab, so they are current even if something
    // changed while another tab was in front.
    if (kTabs[i].tab == 10) account_->RefreshUI();
  }

  void SyncOffsets() {
    for (size_t i = 0; i < offsets_.size(); ++i) {
      // A slot without a slider has not been built yet and is passed over.
      if (!offsets_[i].slider) continue;
      const int32_t ms = model_->OffsetMs(offset_kinds_[i]);
      offsets_[i].slider->SetValue(float(ms), false);
      // A plus sign is added above zero only: 12 reads "+12", while -12 and 0 are written as they
      // are.
      offsets_[i].value->SetText((ms > 0 ? "+" : "") + std::to_string(ms));
    }
  }

  void SyncVolumes() {
    for (size_t i = 0; i < volumes_.size(); ++i) {
      if (!volumes_[i].slider) continue;
      const float v = model_->VolumePercent(volume_kinds_[i]);
      volumes_[i].slider->SetValue(v, false);
      // The text drops the fraction, so 72.6 reads "72", while the slider itself gets the full
      // value.
      volumes_[i].value->SetText(std::to_string(int(v)));
    }
  }

  // Copies the model's whole state to the screen, whichever option changed, since one change can
  // affect several controls: the exscore toggle, for example, also decides whether its type
  // buttons are visible. Each option callback outside the sound tab ends here. The volumes and
  // offsets have their own sync methods, so dragging a slider does not redo all of this.
  void Sync() {
    using T = Model::Toggle;
    toggle_abc_->caption->SetText(model_->ToggleLabelText(T::MusicTitle));
    toggle_rating_->caption->SetText(model_->ToggleLabelText(T::ShowRating));
    toggle_ex_->caption->SetText(model_->ToggleLabelText(T::ShowExscore));
    toggle_fullscreen_->caption->SetText(model_->ToggleLabelText(T::Fullscreen));
    toggle_vsync_->caption->SetText(model_->ToggleLabelText(T::VSync));
    toggle_vsync_play_->caption->SetText(model_->ToggleLabelText(T::VSyncInPlay));
    ex_group_->SetActive(model_->exscore_group_visible());
    ex_type_.Highlight(model_->exscore_type_index());
    language_.Highlight(model_->language_index());
    frame_rate_.Highlight(model_->frame_rate_index());
    // Both tests are needed: one for the button that was built, the other for the list entry read
    // by index 3.
    if (display_rate_caption_ && model_->frame_rate_choices().size() > 3)
      display_rate_caption_->SetText(FillPlaceholders(
          Tr("option_frame_rate_display"), {{"{hz}", std::to_string(model_->frame_rate_choices()[3]) + " Hz"}}));
    anti_aliasing_.Highlight(model_->anti_aliasing_index());
    resolution_.Highlight(model_->resolution_index());
    // These strings belong to input fields and are not covered by texts_, so they are translated
    // again on each pass.
    for (auto& [field, key] : placeholders_) field->placeholder = Tr(key);
    version_->SetText(FillPlaceholders(Tr("support_version"), {{"{version}", GameWorld::Get()->app_version()}}));
    // Checked after every change, so a save that failed is reported straight after the click that
    // caused it.
    if (!model_->last_save_ok()) ShowNotice(Tr("system_settings_save_failed"));
    SyncAccount();
  }

  // Copies the account manager's state to the account panel and its windows. It runs on every tick
  // as well as after clicks, so everything here must be harmless to repeat: it sets values and
  // flags, and the one step that must happen once, opening the password confirmation, has its own
  // guard.
  void SyncAccount() {
    const auto& v = account_->view();
    user_id_->SetText(v.user_id_text);
    email_state_->SetText(v.email_caption);
    game_state_->SetText(v.game_caption);
    email_icon_->color = v.email_linked ? theme::kGreen : theme::kTextFaint;
    game_icon_->color = v.game_linked ? theme::kGreen : theme::kTextFaint;
    btn_email_link_->SetActive(v.btn_email_link);
    btn_email_unlink_->SetActive(v.btn_email_unlink);
    btn_change_password_->SetActive(v.btn_change_password);
    btn_game_link_->SetActive(v.btn_game_link);
    btn_game_unlink_->SetActive(v.btn_game_unlink);
    btn_logout_->SetActive(v.btn_logout);
    btn_return_->SetActive(v.btn_return_to_title);
    btn_delete_->SetActive(v.btn_delete);

    const auto& le = account_->link_window();
    // The manager decides whether the window is open. Setting the node active elsewhere lasts only
    // until the next pass unless link_window().open agrees.
    link_win_.root->SetActive(le.open);
    le_msg_->SetText(le.message);
    le_button_->interactable = le.button;
    const auto& cp = account_->password_window();
    password_win_.root->SetActive(cp.open);
    cp_msg_->SetText(cp.message);
    cp_button_->interactable = cp.button;
    const auto& pc = account_->confirm_window();
    // Runs only on the change from closed to open. Without the second test each tick would empty
    // the field while the player types and start the animation over.
    if (pc.open && !confirm_win_.root->Active()) {
      pc_input_->SetText("");
      OpenWindow(confirm_win_);
    }
    if (!pc.open) confirm_win_.root->SetActive(false);
    // The manager's own verdict is not enough here: while a request is running the button stays
    // off, so it cannot be sent twice. The delete button below follows the same rule.
    pc_button_->interactable = pc.button && !account_->busy();
    const auto& dw = account_->delete_window();
    delete_win_.root->SetActive(dw.open);
    delete_code_->SetText(dw.code_text);
    delete_button_->interactable = dw.button && !account_->busy();
    // Follows the busy flag both ways, so the overlay goes away on the first pass after the
    // request has ended.
    SetOverlay(account_->busy());
  }

  void Tick() override {
    // Polled, because the manager's state can change without a click here, for instance when a
    // running request ends.
    SyncAccount();
    // The scan's progress is refreshed only while its window is open.
    if (folders_win_.root && folders_win_.root->Active()) ShowSongFolders();
  }

  void OnBack() override {
    // An open window closes first.
    if (folders_win_.root->Active()) {
      // This window has no state in the manager, so hiding the node is all it takes.
      folders_win_.root->SetActive(false);
      return;
    }
    // One press closes one window, the first open one in this order. The password confirmation
    // stands before the deletion window, so if both are open the confirmation goes first and the
    // deletion window stays.
    for (Window* w : {&link_win_, &password_win_, &confirm_win_, &delete_win_}) {
      if (w->root->Active()) {
        // Each window is closed through the manager and not by hiding its node, because
        // SyncAccount would show it again while the manager still counts it as open.
        if (w == &link_win_) account_->CloseLinkEmail();
        if (w == &password_win_) account_->ChangePassword_Init(false);
        if (w == &confirm_win_) account_->ClosePasswordConfirm();
        if (w == &delete_win_) account_->CloseDeleteAccount();
        SyncAccount();
        return;
      }
    }
    // Reached only when no window was open, so leaving the scene takes a further press after the
    // last one is closed.
    shutter().GoBack(false);
  }

  std::unique_ptr<Model> model_;
  std::unique_ptr<frontend::AccountManagementSystem> account_;
  std::unique_ptr<SettingsGroupTabs> tabs_;
  FitBox* screen_ = nullptr;  // everything but the windows, shrunk on narrow screens
  // Labels together with their text keys; SwitchLanguage refreshes them all in one call. A label
  // filled with Tr() directly is not included.
  LangPatches texts_;
  TabRow tab_row_;
  int tab_index_ = 0;
  std::array<Node*, kTabCount> panels_{};
  OptionButtonGroup language_, ex_type_, frame_rate_, anti_aliasing_, resolution_;
  // Points into the fourth frame rate button, or stays null when there is none.
  Label* display_rate_caption_ = nullptr;
  Node* ex_group_ = nullptr;
  UiButton *toggle_abc_ = nullptr, *toggle_rating_ = nullptr, *toggle_ex_ = nullptr;
  UiButton *toggle_fullscreen_ = nullptr, *toggle_vsync_ = nullptr, *toggle_vsync_play_ = nullptr;
  // Each array of rows goes with the array of kinds below it: the same index names the slider and
  // the model value it shows. BuildSound fills both in one loop, and they must be enlarged
  // together.
  std::array<SliderRow, 4> volumes_{};
  std::array<Model::Volume, 4> volume_kinds_{};
  std::array<SliderRow, 2> offsets_{};
  std::array<Model::Offset, 2> offset_kinds_{};
  Label* version_ = nullptr;
  // Holds bare pointers, so the input fields have to stay alive as long as Sync can run.
  std::vector<std::pair<InputField*, std::string>> placeholders_;
  // Account panel.
  Label* user_id_ = nullptr;
  Image *email_icon_ = nullptr, *game_icon_ = nullptr;
  Label *email_state_ = nullptr, *game_state_ = nullptr;
  UiButton *btn_email_link_ = nullptr, *btn_email_unlink_ = nullptr, *btn_change_password_ = nullptr;
  UiButton *btn_game_link_ = nullptr, *btn_game_unlink_ = nullptr;
  UiButton *btn_logout_ = nullptr, *btn_return_ = nullptr, *btn_delete_ = nullptr;
  // The first four follow the account manager's state through SyncAccount; folders_win_ is opened
  // and closed by this scene alone.
  Window link_win_, password_win_, confirm_win_, delete_win_, folders_win_;
  // The window's layout depends on this number. The fields stand 100 apart from y 140, so the
  // third is at -60; a fourth at -160, 78 high, would reach down to -199 and run into the state
  // label at -200.
  static constexpr int kSongFolderFields = 3;
  std::array<InputField*, kSongFolderFields> folder_fields_{};
  Label* folders_state_ = nullptr;
  InputField *le_email_ = nullptr, *le_pw1_ = nullptr, *le_pw2_ = nullptr;
  Label* le_msg_ = nullptr;
  UiButton* le_button_ = nullptr;
  InputField *cp_current_ = nullptr, *cp_new1_ = nullptr, *cp_new2_ = nullptr;
  Label* cp_msg_ = nullptr;
  UiButton* cp_button_ = nullptr;
  InputField* pc_input_ = nullptr;
  UiButton* pc_button_ = nullptr;
  Label* delete_code_ = nullptr;
  InputField* delete_input_ = nullptr;
  UiButton* delete_button_ = nullptr;
};

}  // namespace

// The class is local to this source file, so other code gets the scene through this function and
// knows it only as a Scene.
std::unique_ptr<Scene> MakeSystemSettingsScene() { return std::make_unique<SystemSettingsScene>(); }

}  // namespace lx::scenes
