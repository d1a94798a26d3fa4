// The profile screen: the worn items in a preview on the left, the four item tabs on the
// right, favourites, and the rename popup. Leaving sends the queued changes.
#include <memory>

#include "frontend/profile_settings.h"
#include "frontend/scenes/game_world.h"
#include "frontend/scenes/menu_scene.h"
#include "frontend/scenes/menu_widgets.h"
#include "frontend/scenes/scenes.h"
#include "frontend/scenes/settings_ui.h"
#include "frontend/text_util.h"
#include "platform/cloud/cloud_backend.h"
#include "platform/eng/animation.h"

namespace lx::scenes {

namespace {

using frontend::ProfileSettingsTab;

// One item view: the tab it belongs to, which of that tab's lists it shows, its node name and its
// rectangle. An entry's index in kPlaces is also its index in grids_; Build, ChangeTab and Tick
// get it by subtracting kPlaces from the entry's address. So loop over the table by reference, not
// by copy, and enlarge grids_ when adding an entry.
struct ListPlace {
  int tab;
  int sub;
  const char* name;
  glm::vec2 pos, size;
};
// The item views of the four tabs (the title tab shows both word lists side by side).
constexpr ListPlace kPlaces[] = {
    {0, 0, "IllustrationList", {360, -110}, {780, 760}}, {1, 0, "ProfileIconList", {360, -110}, {780, 760}},
    {2, 0, "NameplateList", {360, -110}, {780, 760}},     {3, 0, "UserTitle1List", {165, -140}, {372, 700}},
    {3, 1, "UserTitle2List", {555, -140}, {372, 700}},
};

// The model holds the choices; this scene draws them and passes presses on. Build wires both
// together, Tick then feeds scroll positions into the model's lists and draws the boxes they give
// back, SyncPreview copies the worn items after a change, and OnBack lets the model finish before
// the shutter moves.
class ProfileSettingsScene final : public MenuScene {
 public:
  ProfileSettingsScene() : MenuScene("Lx_ProfileSettings", {.header = true, .music = true}) {}

 private:
  // The order matters: the model must exist before the grids read their lists from it, and
  // ChangeTab and SyncPreview come last because they write to the tab row, the grids, the headings
  // and the preview nodes through pointers set on the way.
  void Build() override {
    GameWorld& w = *GameWorld::Get();
    screen_ = &main().Add<FitBox>("Screen");
    // The preview beside the lists; above them on a portrait screen.
    screen_->top_reserve = 124;
    // Nodes added to a column are placed in the same coordinates as the column itself, not from
    // its centre. This one spans x -940 to -240, and the back button at x -840, 180 wide, lies at
    // -930 to -750 inside it.
    preview_side_ = &screen_->AddColumn("PreviewSide", {-590, -45}, {700, 900});
    list_side_ = &screen_->AddColumn("ListSide", {365, -45}, {1020, 900});
    // Without a backend the model is still built, with a null service pointer.
    cloud::GameService* games = w.backend() ? &w.backend()->Games() : nullptr;
    model_ = std::make_unique<frontend::ProfileSettingsModel>(w.data_port(), Lx_MainPlayerRef::ItemData(),
                                                              Lx_MainPlayerRef::language_code, games,
                                                              Lx_MainPlayerRef::device_width,
                                                              Lx_MainPlayerRef::device_height);
    model_->Start();
    tabs_ = std::make_unique<SettingsGroupTabs>(frontend::kProfileTabCount, Rgba{}, Rgba{});

    // Runs the same OnBack as the scene's own back action, so the popup check and the leaving_
    // guard hold for the button too.
    auto& back = AddButton(*preview_side_, "BackButton", "", {-840, 370}, {180, 64}, [this] { OnBack(); },
                           ButtonStyle::Ghost, theme::kTextDim, 26);
    texts_.Add(*back.caption, "btntext_back");
    texts_.Add(AddLabel(*preview_side_, "Heading", "", 34, theme::kTextDim, {-530, 370}, {400, 50}, HAlign::Left, true),
               "profile_title");
    BuildPreview();

    // The position in these lists is the tab number: it goes unchanged into ChangeTab and has to
    // agree with the tab column of kPlaces and with the order of ProfileSettingsTab.
    tab_row_.Build(*list_side_, texts_,
                   {"TabIllustration", "TabProfileIcon", "TabNameplate", "TabUserTitle"},
                   {"profile_tab_illustration", "profile_tab_icon", "profile_tab_nameplate", "profile_tab_title"},
                   {-15, 360}, {250, 0}, {236, 70}, [this](int i) {
                     PlayTick();
                     ChangeTab(i);
                   });
    for (const ListPlace& p : kPlaces) {
      ItemGridView& v = grids_[size_t(&p - kPlaces)];
      // Copied out of the table entry so that the callbacks below can hold plain values after the
      // loop has moved on.
      const int tab = p.tab, sub = p.sub;
      ItemGridView::Callbacks cb;
      cb.press = [this, tab, sub](int32_t num) {
        PlayTick();
        // The preview and the header are redrawn only when the model reports true for the press;
        // otherwise the screen stays as it is.
        if (model_->PressBox(ProfileSettingsTab(tab), sub, num)) {
          SyncPreview();
          if (header()) header()->Refresh();
        }
      };
      cb.loved = [this, tab, sub](int32_t num, bool on) {
        PlayTick();
        model_->SetLoved(ProfileSettingsTab(tab), sub, num, on);
      };
      v.Build(*list_side_, p.name, p.pos, p.size, cb);
      // The two title views get the same list object here and differ in sub alone, which picks the
      // boxes and the height.
      const auto& list = model_->list(ProfileSettingsTab(tab));
      v.SetBoxes(list.Boxes(sub), list.ContainerHeight(sub));
    }
    titles_head_ = &list_side_->Add<Node>("TitleHeadings");
    texts_.Add(AddLabel(*titles_head_, "First", "", 26, theme::kTextDim, {165, 245}, {360, 40}), "profile_title_first");
    texts_.Add(AddLabel(*titles_head_, "Second", "", 26, theme::kTextDim, {555, 245}, {360, 40}),
               "profile_title_second");
    BuildRename();
    ChangeTab(0);
    SyncPreview();
  }

  // Builds the frames with empty pictures and texts. SyncPreview fills them, which is why the
  // pictures, the name and the title are kept as members.
  void BuildPreview() {
    auto& p = preview_side_->Add<Node>("Preview");
    p.position = {-560, 0, 0};
    AddImage(p, "Glow", UiSprites::Get().glow, {0, 30}, {740, 740}, theme::kViolet.WithAlpha(0.2f)).decoration = true;
    AddPanel(p, "Frame", {0, 30}, {520, 540}, theme::kPanelDeep, theme::kViolet.WithAlpha(0.6f), 26);
    illustration_ = &AddImage(p, "Illustration", nullptr, {0, 30}, {490, 510});
    auto& card = p.Add<Node>("Nameplate");
    card.position = {0, -322, 0};
    AddPanel(card, "Back", {30, 0}, {560, 120}, theme::kPanelLight, theme::kCyan.WithAlpha(0.6f), 16);
    plate_ = &AddImage(card, "Plate", nullptr, {30, 0}, {552, 112}, Color(1, 1, 1, 0.55f));
    // The icon sits on the plate's left end, as in the header.
    AddPanel(card, "IconFrame", {-270, 0}, {124, 124}, theme::kPanelDeep, theme::kCyan, 18).overlap_siblings = true;
    icon_ = &AddImage(card, "Icon", nullptr, {-270, 0}, {110, 110});
    icon_->overlap_siblings = true;
    name_ = &AddLabel(card, "Username", "", 40, theme::kText, {50, 18}, {480, 54}, HAlign::Left, true);
    name_->SetPlain(true);
    name_->SetFitToWidth(kTitleMinScale);
    name_->SetShadow(Color(0, 0, 0, 0.8f), {2, -2});
    title_ = &AddLabel(card, "UserTitle", "", 26, theme::kTextDim, {50, -28}, {480, 36}, HAlign::Left);
    title_->SetPlain(true);
    title_->SetFitToWidth(kTitleMinScale);
    title_->SetShadow(Color(0, 0, 0, 0.8f), {1, -1});
    // The model opens its side of the popup first, because the text put into the field is read
    // back from it. The window is shown after the field is filled, then the opening clip is
    // played.
    auto& rename = AddButton(p, "RenameButton", "", {0, -452}, {320, 70}, [this] {
      PlayTick();
      model_->OpenEnterUsernamePopup();
      rename_input_->SetText(model_->rename().input());
      rename_popup_->SetActive(true);
      rename_popup_->Anim().Play("popup_opens");
    }, ButtonStyle::Primary, theme::kMagenta, 28);
    texts_.Add(*rename.caption, "profile_rename");
  }

  // Builds the rename window once and leaves it hidden. The typed name lives in the model's rename
  // state, and the field only mirrors it, so confirming, cancelling and the check in Tick all work
  // on the model.
  void BuildRename() {
    rename_popup_ = &AddDimmedWindow(main(), "RenamePopup", 60);
    auto& fit = rename_popup_->Add<FitBox>("Fit");
    fit.zoom_size = {880, 460};
    auto& box = fit.Add<Node>("Box");
    AddPanel(box, "Panel", {0, 0}, {880, 460}, theme::kPanel, theme::kMagenta.WithAlpha(0.8f), 24).glow =
        theme::kMagenta.WithAlpha(0.15f);
    texts_.Add(AddLabel(box, "Head", "", 42, theme::kText, {0, 170}, {800, 60}, HAlign::Center, true),
               "profile_rename_head");
    texts_.Add(AddLabel(box, "Hint", "", 26, theme::kTextDim, {0, 110}, {800, 40}), "profile_rename_hint");
    rename_input_ = &AddInput(box, "RenameInput", {0, 10}, {660, 84}, Tr("profile_rename_placeholder"));
    rename_input_->select_on_focus = true;  // the suggested (or current) name is replaced by what is typed
    rename_input_->char_limit = int(frontend::kMaxPlayerNameLength);  // stops while typing, not cut on confirm
    // Passes each change on at once, since Tick asks the model, not the field, whether the name
    // can be confirmed.
    rename_input_->on_changed = [this](const std::string& t) { model_->rename().SetInput(t); };
    rename_confirm_ = &AddButton(box, "RenameConfirm", "", {170, -140}, {300, 90}, [this] {
      // On false the popup stays open and neither the preview nor the header is touched.
      if (model_->UpdateUsername()) {
        rename_popup_->SetActive(false);
        SyncPreview();
        if (header()) header()->Refresh();
      }
    }, ButtonStyle::Accent, theme::kMagenta, 32);
    texts_.Add(*rename_confirm_->caption, "btntext_confirm");
    // Closes the model's rename state together with the window, as OnBack does while the popup is
    // up. Hiding the window alone would leave the two out of step.
    auto& cancel = AddButton(box, "RenameCancel", "", {-170, -140}, {300, 90}, [this] {
      model_->rename().Close();
      rename_popup_->SetActive(false);
    }, ButtonStyle::Secondary, theme::kViolet, 32);
    texts_.Add(*cancel.caption, "btntext_cancel");
    // Ties the field to the confirm button, so both must have been created by now.
    SubmitsWith(*rename_input_, *rename_confirm_);
    // The name must match the one the rename button plays, and the track path "Fit/Box" follows
    // the node names given above; the empty path is the popup itself. The fade ends at 0.16 s, a
    // little before the box reaches full size at 0.22 s.
    AnimationClip open("popup_opens", 0.22f);
    open.Track("Fit/Box", AnimProperty::Scale).Key(0, glm::vec3(0.86f, 0.86f, 1)).Key(0.22f, glm::vec3(1, 1, 1));
    open.Track("", AnimProperty::Alpha).Key(0, 0.f).Key(0.16f, 1.f);
    rename_popup_->Anim().Add(open);
    rename_popup_->SetActive(false);
  }

  // Reads the tab back from the model instead of trusting i, so the highlighted tab, the visible
  // grids and the headings agree on the tab the model really holds.
  void ChangeTab(int i) {
    model_->ChangeTab(i);
    tabs_->Select(int(model_->tab()));
    tab_row_.Sync(*tabs_);
    // Compares tabs, not indices, as the title tab has two grids: with tab 3 open, entries 3 and 4
    // are both shown.
    for (const ListPlace& p : kPlaces) grids_[size_t(&p - kPlaces)].view()->SetActive(p.tab == int(model_->tab()));
    titles_head_->SetActive(model_->tab() == ProfileSettingsTab::UserTitle);
  }

  // Copies the model's whole preview onto the nodes. Nothing calls it per frame, so code that
  // changes a worn item or the name has to call it afterwards.
  void SyncPreview() {
    const frontend::ProfilePreview& v = model_->preview();
    // The box is passed in on each call so that a new picture is fitted to the full frame, not to
    // the size left by the one before. A picture that did not load is hidden.
    auto show = [](Image* img, const std::string& sprite, glm::vec2 box) {
      img->sprite = LoadSprite(sprite);
      FitInto(*img, box);
      img->SetActive(img->sprite != nullptr);
    };
    show(illustration_, v.illustration_sprite, {490, 510});
    show(icon_, v.icon_sprite, {110, 110});
    // Unlike the two above, the plate is not refitted and keeps the size it was built with.
    plate_->sprite = LoadSprite(v.nameplate_sprite);
    plate_->SetActive(plate_->sprite != nullptr);
    name_->SetText(model_->username());
    title_->SetText(v.title_text);
    if (v.name_colour) {
      name_->color = theme::FromRgba(*v.name_colour);
      title_->color = theme::FromRgba(*v.name_colour).WithAlpha(0.85f);
    }
    if (v.shadow_colour) {
      name_->SetShadow(theme::FromRgba(*v.shadow_colour), {2, -2});
      title_->SetShadow(theme::FromRgba(*v.shadow_colour), {1, -1});
    }
  }

  // Works on the open tab only, which for the titles means two grids. The wheel moves the view
  // first, the list then updates its visible band from the new position, and the grid draws the
  // result, so scrolling shows in the same frame.
  void Tick() override {
    for (const ListPlace& p : kPlaces) {
      if (p.tab != int(model_->tab())) continue;
      ItemGridView& v = grids_[size_t(&p - kPlaces)];
      auto& list = model_->list(ProfileSettingsTab(p.tab));
      v.Wheel(app());
      list.UpdateVisibleBand(p.sub, v.ScrollPosition(), model_->band());
      v.Sync(list.Boxes(p.sub));
    }
    if (rename_popup_->Active()) rename_confirm_->interactable = model_->rename().CheckUsernameConfirmable();
  }

  // With the rename popup open, going back closes just the popup; the next call leaves the screen.
  // Once leaving has begun, further calls do nothing.
  void OnBack() override {
    if (leaving_) return;
    if (rename_popup_->Active()) {
      model_->rename().Close();
      rename_popup_->SetActive(false);
      return;
    }
    // Set before the model is asked, as its answer may come later. It is not cleared again,
    // because both answers end in GoBack.
    leaving_ = true;
    SetOverlay(true);
    // The answer can arrive after the scene is gone. The weak pointer expires with alive_, and the
    // callback must test it before it touches this.
    std::weak_ptr<bool> alive = alive_;
    model_->OnClickBack([this, alive](bool ok) {
      if (alive.expired()) return;
      SetOverlay(false);
      if (ok) {
        shutter().GoBack(false);
        return;
      }
      // Kept for the next send; the player hears so before leaving.
      popups().SetPopup(frontend::PopupCases::settingsSaveQueued, [this] { shutter().GoBack(false); });
    });
  }

  std::unique_ptr<frontend::ProfileSettingsModel> model_;
  std::unique_ptr<SettingsGroupTabs> tabs_;
  FitBox* screen_ = nullptr;  // everything but the windows, shrunk on narrow screens
  Node* preview_side_ = nullptr;
  Node* list_side_ = nullptr;
  LangPatches texts_;
  TabRow tab_row_;
  // One grid for each entry of kPlaces, at the same index.
  std::array<ItemGridView, 5> grids_;
  Node* titles_head_ = nullptr;
  Image* illustration_ = nullptr;
  Image* plate_ = nullptr;
  Image* icon_ = nullptr;
  Label* name_ = nullptr;
  Label* title_ = nullptr;
  Node* rename_popup_ = nullptr;
  InputField* rename_input_ = nullptr;
  UiButton* rename_confirm_ = nullptr;
  bool leaving_ = false;
  // Its lifetime is the signal; the value is not read. As the last member it is destroyed first,
  // so it has expired before the other members go.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

// The class is local to this file, so the rest of the program gets the scene here, as a plain
// Scene.
std::unique_ptr<Scene> MakeProfileSettingsScene() { return std::make_unique<ProfileSettingsScene>(); }

}  // namespace lx::scenes
