// The gameplay settings: the option widgets in six groups over the live preview, the preview's
// modes and the timing calibration, presets, the item choosers, the quick sync test and the
// lane keys. Leaving saves the options and sends the queued profile changes.
#include <array>
#include <memory>

#include "catalogue/settings_content.h"
#include "catalogue/text_table.h"
#include "frontend/gameplay_settings.h"
#include "frontend/system_settings.h"
#include "frontend/scenes/game_world.h"
#include "frontend/scenes/gameplay_settings_stage.h"
#include "frontend/scenes/menu_scene.h"
#include "frontend/scenes/menu_widgets.h"
#include "frontend/scenes/scenes.h"
#include "frontend/scenes/settings_ui.h"
#include "platform/eng/animation.h"
#include "platform/log.h"
#include "platform/prefs_store.h"

namespace lx::scenes {

namespace {

using Group = frontend::GamePlaySettingsGroup;
// Follows the enum, but Build fills groups 0 to 5 by hand and gives the tab row six names and
// keys, so a new group has to be added there as well.
constexpr int kGroups = static_cast<int>(Group::Count);
// Distance between row centres. Rows are 94 high, which leaves a gap of 14.
constexpr float kRowStep = 108.f;
constexpr float kRowWidth = 780.f;

// root is the dimmed layer that is shown, hidden and animated, and box, inside a fitting node, is
// the parent for the window's contents.
struct Window {
  Node* root = nullptr;
  Node* box = nullptr;
};

// A stepped value: caption, [<<] [<] value [>] [>>].
struct SteppedNodes {
  // Points at a widget owned by the model, so the model must outlive the row. The other row
  // structs below do the same.
  Lx_SettingsOption* w = nullptr;
  Node* root = nullptr;
  Label* value = nullptr;
  // The large pair stays null when the widget has a single step size, and Sync checks for that.
  UiButton *down = nullptr, *up = nullptr, *down_large = nullptr, *up_large = nullptr;
};
struct ChooserNodes {
  Lx_SettingsOptionSelectionWindow* w = nullptr;
  Node* root = nullptr;
  Label* value = nullptr;
  Image* thumb = nullptr;
};
struct ToggleNodes {
  Lx_SettingsOptionToggle* w = nullptr;
  UiButton* button = nullptr;
  // Kept because the caption includes the on or off state, so Sync composes it again from the key
  // instead of setting it once.
  std::string key;
};
struct SliderNodes {
  Lx_SettingsOptionSlider* w = nullptr;
  SliderRow row;
};

// The model holds the options and their rules, the stage draws the preview and may be absent, and
// this class lays out the nodes and wires the buttons. Handlers change the model and then call
// Sync, which copies the state to the nodes. Tick ends with Sync too, so a value written straight
// to a node that Sync covers lasts until the next frame at most. To change what is shown, change
// the model.
class GamePlaySettingsScene final : public MenuScene {
 public:
  GamePlaySettingsScene() : MenuScene("Lx_GamePlaySettings", {.header = false, .music = false}) {}

 private:
  void Build() override {
    GameWorld& w = *GameWorld::Get();
    // A fixed rate for the preview, whatever the play uses.
    app().SetTargetFrameRate(120);
    app().device().SetAntiAliasing(0);
    model_ = std::make_unique<frontend::GamePlaySettingsModel>(w.data_port(), Lx_MainPlayerRef::ItemData(),
                                                               Lx_MainPlayerRef::language_code,
                                                               &Lx_MainPlayerRef::s());
    // Comes before the stage, which is made from the model's options and items.
    model_->Start();
    stage_ = MakeGamePlaySettingsStage(*this, model_->options(), model_->items());
    if (stage_) {
      // The model gets a bare pointer here, which Closing takes back before the stage is
      // destroyed.
      model_->AttachPreview(stage_.get());
      stage_->on_calibration_hit = [this](float delta) { model_->OnCalibrationHit(delta); };
      // The preview's own background lies behind the widgets.
      if (stage_->play())
        if (Node* backdrop = Ui().Find("Backdrop")) backdrop->SetActive(false);
    }
    tabs_ = std::make_unique<SettingsGroupTabs>(kGroups, Rgba{}, Rgba{});
    screen_ = &main().Add<FitBox>("Screen");

    auto& back = AddButton(*screen_, "BackButton", "", {-840, 470}, {180, 64}, [this] { OnBack(); },
                           ButtonStyle::Ghost, theme::kTextDim, 26);
    texts_.Add(*back.caption, "btntext_back");
    // Under everything else on the screen: the middle of the stage the panel leaves free.
    if (stage_) {
      auto& hud = screen_->Add<Node>("PreviewOverlay");
      hud.position = {-435, 0, 0};
      stage_->AttachOverlay(hud);
    }
    BuildModes();
    BuildCalibration();

    auto& panel = screen_->Add<Node>("SettingsGroup");
    panel.position = {520, 0, 0};
    AddPanel(panel, "Frame", {0, -20}, {860, 920}, theme::kPanel.WithAlpha(0.93f), theme::kViolet.WithAlpha(0.5f), 26)
        .raycast_target = false;
    // Names and keys are listed in group order, because the index passed to the handler picks the
    // entry of groups_ to show.
    tab_row_.Build(panel, texts_,
                   {"OptionTab_Timing", "OptionTab_Notes", "OptionTab_Screen", "OptionTab_Layout", "OptionTab_Sound",
                    "OptionTab_Keys"},
                   {"gp_tab_timing", "gp_tab_notes", "gp_tab_screen", "gp_tab_layout", "gp_tab_sound", "gp_tab_keys"},
                   {-355, 380}, {142, 0}, {134, 64},
                   [this](int i) {
                     PlayTick();
                     SelectGroup(i);
                   },
                   22);
    for (int g = 0; g < kGroups; ++g) {
      // The groups share one origin and lie on top of each other. SelectGroup keeps one of them
      // active.
      groups_[size_t(g)] = &panel.Add<Node>("Group" + std::to_string(g));
      groups_[size_t(g)]->position = {0, 270, 0};
    }
    BuildTiming(*groups_[0]);
    BuildNotes(*groups_[1]);
    BuildScreen(*groups_[2]);
    BuildLayout(*groups_[3]);
    BuildSound(*groups_[4]);
    BuildKeys(*groups_[5]);
    // The button's handler copies fn, since this helper and its arguments are gone once Build
    // returns.
    auto bottom = [&](const char* name, const char* key, float x, std::function<void()> fn) {
      auto& b = AddButton(panel, name, "", {x, -430}, {260, 74}, [this, fn] {
        PlayTick();
        fn();
      }, ButtonStyle::Primary, theme::kCyan, 26);
      b.caption->SetFitToWidth(0.6f);
      texts_.Add(*b.caption, key);
    };
    // Saves on this device and stays on the screen. Sending the changes belongs to OnBack.
    bottom("SaveButton", "gp_save", -280, [this] {
      ShowNotice(Tr(model_->SaveGamePlaySettingsToLocal() ? "gp_saved" : "gp_save_failed"));
    });
    bottom("PresetSaveButton", "gp_preset_save", 0, [this] { OpenPresets(true); });
    bottom("PresetLoadButton", "gp_preset_load", 280, [this] { OpenPresets(false); });

    BuildItemWindow();
    BuildPresetWindow();
    BuildQuickSync();
    // These two come last: SelectGroup needs the tabs and all the groups, and Sync writes through
    // the node pointers that the build steps above have set.
    SelectGroup(0);
    Sync();
  }

  // ---- widget rows ----
  Label& Caption(Node& row, const char* key) {
    // The centre is at -390 + 160 = -230, so a caption 300 wide runs from -380 to -80, starting 10
    // inside the row's left edge.
    auto& l = AddLabel(row, "Caption", "", 28, theme::kText, {-kRowWidth * 0.5f + 160, 0}, {300, 44}, HAlign::Left);
    l.SetFitToWidth(0.6f);
    return texts_.Add(l, key);
  }

  // Places a row by its index, counted down from the group's origin: index 3 lands at -324. Two
  // rows with the same index would cover each other.
  Node& Row(Node& group, const char* name, int index) {
    auto& r = group.Add<Node>(name);
    r.position = {0, -kRowStep * float(index), 0};
    AddPanel(r, "Back", {0, 0}, {kRowWidth, 94}, theme::kPanelLight.WithAlpha(0.8f), theme::kViolet.WithAlpha(0.3f), 16)
        .raycast_target = false;
    return r;
  }

  void Stepped(Node& group, int index, const char* name, const char* key, Lx_SettingsOption& w) {
    SteppedNodes n;
    n.w = &w;
    n.root = &Row(group, name, index);
    Caption(*n.root, key);
    // The second pair of buttons is worth showing only when it moves the value by a different
    // amount.
    const bool two_steps = w.config().small_step != w.config().large_step;
    // Makes the click handler for one direction and one step size. It holds the widget and not n,
    // which is a local copied into stepped_ at the end.
    auto step = [this, &w](int dir, bool large) {
      return [this, &w, dir, large] {
        PlayTick();
        w.Step(dir, large);
        Sync();
      };
    };
    // The parts sit close together: the small buttons cover 29 to 91 and 259 to 321, the value 95
    // to 255, and the large buttons -39 to 23 and 325 to 387, just inside the row's edge at 390.
    // Widening one part makes it overlap its neighbour.
    n.down = &AddButton(*n.root, "Down", "\u25C0", {60, 0}, {62, 66}, step(-1, false), ButtonStyle::Ghost, theme::kCyan, 26);
    n.up = &AddButton(*n.root, "Up", "\u25B6", {290, 0}, {62, 66}, step(+1, false), ButtonStyle::Ghost, theme::kCyan, 26);
    if (two_steps) {
      n.down_large = &AddButton(*n.root, "DownLarge", "\u00AB", {-8, 0}, {62, 66}, step(-1, true), ButtonStyle::Ghost,
                                theme::kViolet, 30);
      n.up_large = &AddButton(*n.root, "UpLarge", "\u00BB", {356, 0}, {62, 66}, step(+1, true), ButtonStyle::Ghost,
                              theme::kViolet, 30);
    }
    n.value = &AddLabel(*n.root, "Value", "", 34, theme::kCyan, {175, 0}, {160, 60}, HAlign::Center, true);
    n.value->SetFitToWidth(0.6f);
    stepped_.push_back(n);
  }

  void Chooser(Node& group, int index, const char* name, const char* key, Lx_SettingsOptionSelectionWindow& w) {
    ChooserNodes n;
    n.w = &w;
    n.root = &Row(group, name, index);
    Caption(*n.root, key);
    n.thumb = &AddImage(*n.root, "Thumbnail", nullptr, {10, 0}, {80, 80});
    n.value = &AddLabel(*n.root, "Value", "", 28, theme::kText, {140, 0}, {160, 50}, HAlign::Left);
    n.value->SetPlain(true);
    n.value->SetFitToWidth(0.6f);
    // Opens the one item window that the choosers share. The pick comes back through that window's
    // press callback, not through this row.
    auto& change = AddButton(*n.root, "Change", "", {320, 0}, {120, 64}, [this, &w] {
      PlayTick();
      OpenItemWindow(w);
    }, ButtonStyle::Secondary, theme::kCyan, 24);
    change.caption->SetFitToWidth(0.6f);
    texts_.Add(*change.caption, "gp_change");
    choosers_.push_back(n);
  }

  void Toggle(Node& group, int index, const char* name, const char* key, Lx_SettingsOptionToggle& w) {
    ToggleNodes n;
    n.w = &w;
    n.key = key;
    n.button = &AddToggleRow(group, name, {0, -kRowStep * float(index)}, {kRowWidth, 94}, [this, &w] {
      PlayTick();
      // Flips the widget's own state. The button keeps none, and its caption follows in Sync.
      w.SetToggleValue(!w.control());
      Sync();
    });
    toggles_.push_back(n);
  }

  void Slider(Node& group, int index, const char* name, const char* key, Lx_SettingsOptionSlider& w) {
    SliderNodes n;
    n.w = &w;
    n.row = AddSliderRow(group, name, {0, -kRowStep * float(index)}, kRowWidth, w.config().min, w.config().max, 1,
                         [this, &w](float v, bool) {
                           w.SetNewSliderValue(v);
                           Sync();
                         });
    auto* slider = n.row.slider;
    // The row may already have a hold handler of its own, so it is kept and called after the
    // widget has been told.
    auto hold = slider->on_hold;
    slider->on_hold = [&w, hold](bool held) {
      w.OnHoldingSliderHandle(held);
      if (hold) hold(held);
    };
    texts_.Add(*n.row.caption, key);
    n.row.caption->SetFontSize(26);
    auto& back = AddPanel(*n.row.root, "Back", {0, 0}, {kRowWidth, 94}, theme::kPanelLight.WithAlpha(0.8f),
                          theme::kViolet.WithAlpha(0.3f), 16);
    back.raycast_target = false;
    // Added after the slider's own parts, so it has to be moved to the front of the sibling list
    // to be drawn behind them.
    back.SetAsFirstSibling();
    sliders_.push_back(n);
  }

  void BuildTiming(Node& g) {
    auto& w = model_->widgets();
    Stepped(g, 0, "SettingsOption_NoteSpeed", "gp_note_speed", w.note_speed);
    Stepped(g, 1, "SettingsOption_NoteSync", "gp_note_sync", w.note_sync);
    // Sync hides this row while there is no recommendation. The rows below keep their places, so
    // the gap stays open.
    auto& rec = Row(g, "RecommendedSyncDisplay", 2);
    recommend_row_ = &rec;
    texts_.Add(AddLabel(rec, "Caption", "", 24, theme::kTextDim, {-230, 0}, {300, 40}, HAlign::Left),
               "settings_recommendedsync");
    recommend_text_ = &AddLabel(rec, "RecommendedSyncText", "", 28, theme::kText, {90, 0}, {300, 50}, HAlign::Left, true);
    auto& take = AddButton(rec, "UseRecommendedSync", "", {300, 0}, {160, 64}, [this] {
      PlayTick();
      model_->widgets().note_sync.SetNewValueFromRecommendedSync();
      Sync();
    }, ButtonStyle::Accent, theme::kCyan, 24);
    take.caption->SetFitToWidth(0.6f);
    texts_.Add(*take.caption, "gp_use_recommended");
    Toggle(g, 3, "SettingsOption_OptimizedNoteAccel", "gp_optimized_accel", w.optimized_accel);
    // Placed by hand as row 4, and the hint below it as row 5, both on the same row step as the
    // helpers use.
    auto& quick = AddButton(g, "QuickSyncButton", "", {0, -kRowStep * 4}, {kRowWidth, 84}, [this] {
      PlayTick();
      OpenQuickSync();
    }, ButtonStyle::Primary, theme::kViolet, 28);
    texts_.Add(*quick.caption, "gp_quick_sync");
    auto& hint = AddLabel(g, "CalibrationHint", "", 24, theme::kTextDim, {0, -kRowStep * 5 - 10}, {kRowWidth, 90});
    hint.SetWrapToWidth();
    texts_.Add(hint, "gp_calibration_hint");
  }

  // Six rows are what the panel holds. Row 5 is centred at 270 - 540 = -270 and ends at -317,
  // above the bottom buttons, whose upper edge is at -393. A seventh row would end at -425 and
  // cover part of them.
  void BuildNotes(Node& g) {
    auto& w = model_->widgets();
    Chooser(g, 0, "SettingsOption_NoteSkin", "gp_noteskin", w.noteskin);
    Toggle(g, 1, "SettingsOption_LargeNote", "gp_large_note", w.large_note);
    Toggle(g, 2, "SettingsOption_TiltedNote", "gp_tilted_note", w.tilted_note);
    Stepped(g, 3, "SettingsOption_MultiNoteType", "gp_multinote", w.multinote);
    Stepped(g, 4, "SettingsOption_FastSlowType", "gp_fastslow", w.fastslow);
    Toggle(g, 5, "SettingsOption_ConstantScroll", "gp_constant_scroll", w.constant_scroll);
  }

  void BuildScreen(Node& g) {
    auto& w = model_->widgets();
    Chooser(g, 0, "SettingsOption_Background", "gp_background", w.background);
    Slider(g, 1, "SettingsOption_BackgroundDarkFilter", "gp_background_bright", w.background_dark);
    Chooser(g, 2, "SettingsOption_LaneGear", "gp_lane_gear", w.lane_gear);
    Chooser(g, 3, "SettingsOption_ComboSkin", "gp_combo_skin", w.combo_skin);
    Chooser(g, 4, "SettingsOption_AccSkin", "gp_acc_skin", w.acc_skin);
    Stepped(g, 5, "SettingsOption_HitErrorBar", "gp_hit_error_bar", w.hit_error_bar);
  }

  // The widgets are taken by reference from the model, so a row reads and writes the option
  // directly and there is no second copy to keep in step.
  void BuildLayout(Node& g) {
    auto& w = model_->widgets();
    Slider(g, 0, "SettingsOption_ComboPos", "gp_combo_pos", w.combo_pos);
    Slider(g, 1, "SettingsOption_AccPos", "gp_acc_pos", w.acc_pos);
    Slider(g, 2, "SettingsOption_HitlinePos", "gp_hitline_pos", w.hitline_pos);
    Slider(g, 3, "SettingsOption_LaneAngle", "gp_lane_angle", w.lane_angle);
    Slider(g, 4, "SettingsOption_LaneWidth", "gp_lane_width", w.lane_width);
    Toggle(g, 5, "SettingsOption_PauseButtonLock", "gp_pause_lock", w.pause_lock);
  }

  void BuildSound(Node& g) {
    auto& w = model_->widgets();
    Stepped(g, 0, "SettingsOption_SFXTypeClick", "gp_sfx_click", w.sfx_click);
    Stepped(g, 1, "SettingsOption_SFXTypeGravity", "gp_sfx_gravity", w.sfx_gravity);
    Stepped(g, 2, "SettingsOption_SFXTypeTick", "gp_sfx_tick", w.sfx_tick);
    Slider(g, 3, "SettingsOption_VolumeFX", "gp_volume_fx", w.volume_fx);
  }

  void BuildKeys(Node& g) {
    for (int l = 0; l < 5; ++l) {
      auto& r = Row(g, ("KeyBind_Lane" + std::to_string(l)).c_str(), l);
      // Rows here are 100 apart instead of 108, so the fifth sits at -400 and not -432. That
      // leaves the lower part of the group to the reset button, the message and the hint.
      r.position.y = -100.f * float(l);
      // Not handed to texts_, because the caption contains the lane's number. Sync fills the
      // placeholder.
      lane_captions_[size_t(l)] = &AddLabel(r, "Caption", "", 28, theme::kText, {-230, 0}, {300, 44}, HAlign::Left);
      key_buttons_[size_t(l)] = &AddButton(r, "Bind", "", {200, 0}, {300, 70}, [this, l] {
        PlayTick();
        // Only marks the lane as waiting. Tick passes on the key that is pressed next.
        model_->keys().Begin(l);
        Sync();
      }, ButtonStyle::Secondary, theme::kCyan, 28);
    }
    auto& reset = AddButton(g, "KeyBind_Reset", "", {-200, -480}, {360, 70}, [this] {
      PlayTick();
      model_->keys().ResetDefaults();
      Sync();
    }, ButtonStyle::Ghost, theme::kViolet, 24);
    texts_.Add(*reset.caption, "keybind_reset");
    key_message_ = &AddLabel(g, "KeyBindMessage", "", 24, theme::kGold, {0, -545}, {kRowWidth, 44});
    key_message_->SetPlain(true);
    key_message_->SetFitToWidth(0.6f);
    auto& hint = AddLabel(g, "KeyBindHint", "", 22, theme::kTextFaint, {0, -605}, {kRowWidth, 60});
    hint.SetWrapToWidth();
    texts_.Add(hint, "keybind_hint");
  }

  // ---- preview modes and calibration ----
  void BuildModes() {
    // Four empty captions set the number of buttons. Their texts come from the keys ending in 0 to
    // 3 below.
    std::vector<std::string> captions(4);
    modes_.Build(*screen_, "PreviewMode", captions, {-710, -470}, {210, 0}, {200, 70}, [this](int i) {
      PlayTick();
      model_->ChangePreviewMode(i);
      // The model and the stage are both told, because the stage may be absent while the model
      // still has to know the mode for Sync's highlight.
      if (stage_) stage_->ChangePreviewMode(i);
      Sync();
    }, 24);
    for (int i = 0; i < 4; ++i) {
      texts_.Add(*modes_.button(i)->caption, "gp_preview_mode_" + std::to_string(i));
    }
  }

  void BuildCalibration() {
    auto& c = screen_->Add<Node>("SyncChecker");
    c.position = {-420, 120, 0};
    // Shows the model's last tap offset. Sync writes it and Tick clears it after a while.
    sync_text_ = &AddLabel(c, "SyncCheckerText", "", 48, theme::kText, {0, 0}, {500, 70}, HAlign::Center, true);
    sync_text_->SetShadow(Color(0, 0, 0, 0.8f), {2, -2});
  }

  // ---- item chooser window ----
  Window MakeWindow(const char* name, glm::vec2 size) {
    // Builds a hidden window with its opening animation. Callers add their contents to box, then
    // activate root and play "popup_opens" each time they open it.
    Window w;
    w.root = &AddDimmedWindow(main(), name, 60);
    w.box = &w.root->Add<FitBox>("Fit").Add<Node>("Box");
    AddPanel(*w.box, "Panel", {0, 0}, size, theme::kPanel, theme::kCyan.WithAlpha(0.8f), 24).glow =
        theme::kCyan.WithAlpha(0.12f);
    AnimationClip open("popup_opens", 0.22f);
    // The path names the two nodes added above, so renaming "Fit" or "Box" would leave the scale
    // track without its target. The box grows from 0.86 to full size in 0.22 seconds while the
    // fade is done after 0.16.
    open.Track("Fit/Box", AnimProperty::Scale).Key(0, glm::vec3(0.86f, 0.86f, 1)).Key(0.22f, glm::vec3(1, 1, 1));
    open.Track("", AnimProperty::Alpha).Key(0, 0.f).Key(0.16f, 1.f);
    w.root->Anim().Add(open);
    w.root->SetActive(false);
    return w;
  }

  // The button does not hide anything by itself: fn decides what closing means, for example
  // stopping the music of the sync test. w is used only while building and is not kept by the
  // handler.
  void CloseButton(Window& w, glm::vec2 pos, std::function<void()> fn) {
    auto& b = AddButton(*w.box, "Close", "", pos, {260, 76}, [this, fn] {
      PlayTick();
      fn();
    }, ButtonStyle::Secondary, theme::kViolet, 28);
    texts_.Add(*b.caption, "btntext_cancel");
  }

  void BuildItemWindow() {
    item_win_ = MakeWindow("ItemWindow", {900, 900});
    item_title_ = &AddLabel(*item_win_.box, "Head", "", 38, theme::kText, {0, 390}, {820, 56}, HAlign::Center, true);
    ItemGridView::Callbacks cb;
    cb.press = [this](int32_t num) {
      PlayTick();
      // A press counts only while a chooser is open. When the model refuses the item, the window
      // stays open with the old item still marked.
      if (open_chooser_ && model_->ChooseItem(*open_chooser_, num)) {
        item_selection_.MarkInUse(0, num);
        item_win_.root->SetActive(false);
        open_chooser_ = nullptr;
        Sync();
      }
    };
    item_grid_.Build(*item_win_.box, "ItemList", {0, -10}, {780, 700}, cb);
    CloseButton(item_win_, {0, -400}, [this] {
      item_win_.root->SetActive(false);
      open_chooser_ = nullptr;
    });
  }

  void OpenItemWindow(Lx_SettingsOptionSelectionWindow& w) {
    open_chooser_ = &w;
    // Indexed by the widget's opt_type(), so the list must follow the order of that enum and have
    // an entry for each kind of chooser.
    static constexpr const char* kHeads[] = {"", "gp_noteskin", "gp_background", "gp_lane_gear", "gp_combo_skin",
                                             "gp_acc_skin"};
    item_title_->SetText(Tr(kHeads[static_cast<int>(w.opt_type())]));
    // Started afresh on each opening, because the same window serves five choosers with different
    // item lists.
    item_selection_ = frontend::Lx_ItemSelection(1);
    item_selection_.InstantiateItemList(w.LoadedItemList(), w.item_type(), 0, true, {240, 230, 3, 18}, w.value());
    item_grid_.SetBoxes(item_selection_.Boxes(0), item_selection_.ContainerHeight(0));
    item_win_.root->SetActive(true);
    item_win_.root->Anim().Play("popup_opens");
  }

  // ---- presets ----
  void BuildPresetWindow() {
    preset_win_ = MakeWindow("PresetWindow", {1100, 760});
    preset_head_ = &AddLabel(*preset_win_.box, "Head", "", 38, theme::kText, {0, 320}, {1000, 56}, HAlign::Center, true);
    for (int i = 0; i < frontend::kPresetSlotCount; ++i) {
      auto& slot = preset_win_.box->Add<Node>("PresetSlot" + std::to_string(i + 1));
      // Slots fill a grid two wide: i = 0 is top left, 1 top right, 2 bottom left and 3 bottom
      // right. The formula knows two rows, so more than four slots would land on top of each
      // other.
      slot.position = {(i % 2 ? 255.f : -255.f), (i / 2 ? -90.f : 150.f), 0};
      // The presets count slots from 1, while preset_slots_ counts from 0.
      const int index = i + 1;
      auto& b = AddButton(slot, "Select", "", {0, 0}, {490, 220}, [this, index] {
        PlayTick();
        model_->presets().OnSelectPresetSlot(index);
        Sync();
      }, ButtonStyle::Secondary, theme::kCyan, 24);
      // The button serves as a frame and touch area. Its own caption gives way to the separate
      // labels below.
      b.caption->SetActive(false);
      PresetSlotNodes n;
      n.button = &b;
      n.name = &AddLabel(slot, "Name", "", 28, theme::kText, {-120, 75}, {220, 40}, HAlign::Left, true);
      n.speed = &AddLabel(slot, "NoteSpeed", "", 28, theme::kCyan, {110, 75}, {120, 40}, HAlign::Right, true);
      n.sync = &AddLabel(slot, "NoteSync", "", 28, theme::kCyan, {190, 75}, {100, 40}, HAlign::Right, true);
      n.empty = &AddLabel(slot, "Empty", "", 30, theme::kTextFaint, {0, -10}, {400, 50});
      for (int k = 0; k < 5; ++k)
        n.thumbs[size_t(k)] = &AddImage(slot, "Thumb" + std::to_string(k), nullptr, {-180.f + k * 90.f, -20}, {80, 80});
      preset_slots_[size_t(i)] = n;
    }
    preset_error_ = &AddLabel(*preset_win_.box, "Error", "", 26, theme::kDanger, {0, -235}, {1000, 44});
    preset_confirm_ = &AddButton(*preset_win_.box, "PresetConfirm", "", {170, -310}, {280, 80}, [this] {
      PlayTick();
      auto& p = model_->presets();
      // One button serves both modes. The notice appears only when the save reports success, and
      // any error text is picked up by Sync.
      if (p.mode() == PresetManagementMode::SavePreset) {
        if (p.OnClickPresetSave()) ShowNotice(Tr("gp_preset_saved"));
      } else {
        p.OnClickPresetLoad();
      }
      Sync();
    }, ButtonStyle::Accent, theme::kCyan, 28);
    CloseButton(preset_win_, {-170, -310}, [this] {
      // The window itself is hidden by Sync, once the presets say they are no longer visible.
      model_->presets().OnClosePresetManager();
      Sync();
    });
  }

  void OpenPresets(bool save) {
    // The presets must enter their mode before Sync runs, because Sync hides the window again
    // whenever they are not visible.
    auto& p = model_->presets();
    if (save)
      p.OnPresetManagerLoadAsSavePreset();
    else
      p.OnPresetManagerLoadAsLoadPreset();
    preset_win_.root->SetActive(true);
    preset_win_.root->Anim().Play("popup_opens");
    Sync();
  }

  // ---- quick sync test ----
  void BuildQuickSync() {
    quick_win_ = MakeWindow("QuickSyncWindow", {1000, 700});
    texts_.Add(AddLabel(*quick_win_.box, "Head", "", 38, theme::kText, {0, 290}, {900, 56}, HAlign::Center, true),
               "gp_quick_sync");
    auto& hint = AddLabel(*quick_win_.box, "Hint", "", 26, theme::kTextDim, {0, 220}, {900, 60});
    hint.SetWrapToWidth();
    texts_.Add(hint, "gp_quick_sync_hint");
    for (int i = 0; i < 4; ++i)
      quick_offsets_[size_t(i)] =
          &AddLabel(*quick_win_.box, "Offset" + std::to_string(i), "-", 40, theme::kCyan, {-330.f + i * 220.f, 110},
                    {200, 60}, HAlign::Center, true);
    // The whole middle of the window is the pad to tap.
    quick_pad_ = &AddButton(*quick_win_.box, "QuickSyncPad", "", {0, -40}, {900, 200}, [] {}, ButtonStyle::Ghost,
                            theme::kCyan, 30);
    // The pad has no click action. TickQuickSync reads touches and keys straight from the input,
    // so a tap counts at the moment it begins, wherever on the screen it lands.
    quick_pad_->on_click = nullptr;
    quick_result_ = &AddLabel(*quick_win_.box, "Result", "", 32, theme::kText, {0, -40}, {900, 120});
    quick_result_->SetLineSpacing(1.2f);
    quick_start_ = &AddButton(*quick_win_.box, "QuickSyncStart", "", {170, -260}, {260, 76}, [this] {
      PlayTick();
      StartQuickSync();
    }, ButtonStyle::Accent, theme::kCyan, 28);
    texts_.Add(*quick_start_->caption, "gp_quick_sync_start");
    CloseButton(quick_win_, {-170, -260}, [this] { CloseQuickSync(); });
  }

  void OpenQuickSync() {
    // Prepares the test with the stored offset so that Sync has fresh texts to show. Nothing is
    // counted until the start button calls StartQuickSync.
    quick_.Start(PrefsStore::Instance().GetFloat("sync_time", 0.0f));
    quick_running_ = false;
    quick_win_.root->SetActive(true);
    quick_win_.root->Anim().Play("popup_opens");
    Sync();
  }

  void StartQuickSync() {
    // Made on the first run and reused by later ones, so the other methods check it for null.
    if (!quick_music_) quick_music_ = std::make_unique<AudioSource>(app().audio());
    quick_music_->SetBus(AudioBus::Music);
    ClipRef clip = app().resources().Clip(kSettingsQuickSyncMusic);
    // Without the music the test does not begin: quick_running_ stays false and the start button
    // stays usable.
    if (!clip) {
      LogFailed("QuickSyncOp", "Start", std::string("missing ") + kSettingsQuickSyncMusic);
      return;
    }
    // The key sound named by "KS_type" ("OFF": none), else the note key sound.
    const std::string ks = PrefsStore::Instance().GetString("KS_type", "");
    quick_key_ = nullptr;
    if (ks != "OFF") {
      quick_key_ = app().resources().Clip("Audio/Effects/KeySound" + ks);
      if (!quick_key_) quick_key_ = app().resources().Clip(KeySoundResourcePath(0));
    }
    quick_key_vol_ = PrefsStore::Instance().GetFloat("KS_vol", 0.5f);
    quick_.Start(PrefsStore::Instance().GetFloat("sync_time", 0.0f));
    // The preview's music would play over the test. Each way a run ends has to unmute it again:
    // TickQuickSync when the music is over, CloseQuickSync when the window is closed.
    if (stage_) stage_->SetMusicMuted(true);
    quick_music_->SetClip(clip);
    // The music is scheduled 0.4 seconds ahead on the audio clock, and quick_wait_ holds the count
    // back by the same time. The two numbers must change together, or the offsets would be
    // measured against the wrong start.
    quick_music_->PlayScheduled(app().audio().HardwareTime() + 0.4);
    quick_wait_ = 0.4f;
    quick_running_ = true;
    Sync();
  }

  // Also runs when no test was started, in which case there may be no audio source yet.
  void CloseQuickSync() {
    if (quick_music_) quick_music_->Stop();
    quick_running_ = false;
    if (stage_) stage_->SetMusicMuted(false);
    quick_win_.root->SetActive(false);
  }

  void TickQuickSync() {
    if (!quick_running_) return;
    if (quick_wait_ > 0) {
      // Counts the lead time down, about 24 frames at 60 per second. The frame that reaches zero
      // starts the counting and returns, so the first Advance comes one frame later.
      quick_wait_ -= Real();
      if (quick_wait_ <= 0) quick_.StartCounting();
      return;
    }
    quick_.Advance(float(app().time().SmoothUnscaledDeltaTime()));
    const Input& in = app().input();
    // A new key or a new touch counts, and several in the same frame make one tap.
    bool tapped = !in.PressedScancodes().empty();
    for (const Touch& t : in.Touches()) tapped |= t.phase == TouchPhase::Began;
    // The order of the conditions matters: Tap() is called only for a real tap, and the sound
    // plays only when the test accepted it and a key sound is set.
    if (tapped && quick_.Tap() && quick_key_) app().audio().PlayOneShot(quick_key_, quick_key_vol_, AudioBus::KeySound);
    // Waits for the music as well as the taps, so the run ends when the clip has played out and
    // not at the last tap.
    if (quick_.finished() && quick_music_ && !quick_music_->IsPlaying()) {
      quick_.MusicFinished();
      quick_running_ = false;
      if (stage_) stage_->SetMusicMuted(false);
    }
  }

  // ---- state to screen ----
  void SelectGroup(int g) {
    if (g < 0 || g >= kGroups) return;
    tabs_->Select(g);
    tab_row_.Sync(*tabs_);
    for (int k = 0; k < kGroups; ++k) groups_[size_t(k)]->SetActive(k == g);
    // Leaving the keys tab drops a rebinding that still waits. Otherwise Tick would hand the next
    // key pressed on another tab to the lane.
    if (g != static_cast<int>(Group::Keys)) model_->keys().Cancel();
  }

  std::string KeyLine() const {
    const auto& k = model_->keys();
    if (k.message_key().empty()) return {};
    // Lanes count from 0 inside and from 1 on the screen, so lane 2 reads as 3.
    return FillPlaceholders(Tr(k.message_key()), {{"{lane}", std::to_string(k.message_lane() + 1)},
                                                  {"{key}", ScancodeName(k.message_scancode())}});
  }

  // Copies the state of the widgets, the presets and the sync test to the nodes. It needs the
  // whole screen to be built, so a new node written here must be made in Build first.
  void Sync() {
    for (SteppedNodes& n : stepped_) {
      n.value->SetText(n.w->text());
      n.up->interactable = n.w->upper_interactable();
      n.down->interactable = n.w->lower_interactable();
      if (n.up_large) n.up_large->interactable = n.w->upper_interactable();
      if (n.down_large) n.down_large->interactable = n.w->lower_interactable();
    }
    for (ChooserNodes& n : choosers_) {
      n.value->SetText(n.w->text());
      n.thumb->sprite = LoadSprite(Const::GetCustomizableItemSprite(n.w->item_type(), n.w->value()));
      FitInto(*n.thumb, {80, 80});
      // An item without a sprite hides its thumbnail instead of leaving an empty image.
      n.thumb->SetActive(n.thumb->sprite != nullptr);
    }
    for (ToggleNodes& n : toggles_) {
      n.button->SetActive(n.w->visible());
      n.button->caption->SetText(frontend::ToggleLabel(&Lx_MainPlayerRef::s(), n.key, n.w->control()));
    }
    for (SliderNodes& n : sliders_) {
      n.row.slider->SetValue(n.w->control_value(), false);
      n.row.value->SetText(n.w->text());
    }
    recommend_row_->SetActive(model_->recommendation_visible());
    recommend_text_->SetText(model_->RecommendationText());
    sync_text_->SetText(model_->last_tap_text());
    modes_.Highlight(model_->preview_mode());
    for (int l = 0; l < 5; ++l) {
      lane_captions_[size_t(l)]->SetText(FillPlaceholders(Tr("keybind_lane"), {{"{lane}", std::to_string(l + 1)}}));
      // waiting() is negative when no lane waits, so at most one lane matches and shows the dots.
      const bool waiting = model_->keys().waiting() == l;
      key_buttons_[size_t(l)]->selected = waiting;
      key_buttons_[size_t(l)]->caption->SetText(waiting ? "..." : ScancodeName(model_->keys().key(l)));
    }
    key_message_->SetText(KeyLine());

    auto& p = model_->presets();
    // Only hides. Showing the window, with its animation, is left to OpenPresets.
    if (!p.visible()) preset_win_.root->SetActive(false);
    preset_head_->SetText(Tr(p.save_visible() ? "gp_preset_save" : "gp_preset_load"));
    preset_confirm_->caption->SetText(Tr(p.save_visible() ? "gp_save" : "gp_preset_load_button"));
    preset_confirm_->interactable = p.button_enabled();
    preset_error_->SetText(p.error_key().empty() ? "" : Tr(p.error_key()));
    // Stops at the shorter of the two lists, the slots drawn and the slots the presets report.
    for (size_t i = 0; i < preset_slots_.size() && i < p.slots().size(); ++i) {
      const PresetSlotInfo& s = p.slots()[i];
      PresetSlotNodes& n = preset_slots_[i];
      n.button->selected = s.selected;
      // An empty slot can be chosen as a place to save, but there is nothing in it to load.
      n.button->interactable = p.save_visible() || s.has_data;
      n.name->SetText(s.name_text);
      n.speed->SetText(s.has_data ? s.note_speed_text : "");
      n.sync->SetText(s.has_data ? s.note_sync_text : "");
      n.empty->SetText(s.has_data ? "" : Tr("gp_preset_empty"));
      for (size_t k = 0; k < n.thumbs.size(); ++k) {
        n.thumbs[k]->sprite = s.has_data ? LoadSprite(s.thumbnails[k]) : nullptr;
        FitInto(*n.thumbs[k], {80, 80});
        n.thumbs[k]->SetActive(n.thumbs[k]->sprite != nullptr);
      }
    }

    for (int i = 0; i < 4; ++i) quick_offsets_[size_t(i)]->SetText(quick_.offset_texts()[size_t(i)]);
    quick_result_->SetActive(quick_.result_shown() || quick_.finished());
    quick_result_->SetText(quick_.ResultText(Tr("settings_recommendedsync")));
    quick_pad_->SetActive(quick_running_);
    // Locked during a run so that the music and the count cannot be started a second time over it.
    quick_start_->interactable = !quick_running_;
  }

  void Tick() override {
    // Rebinding takes the next key by its place on the keyboard.
    if (model_->keys().waiting() >= 0) {
      // Only the first key of the frame is used. Without the break, a second key pressed in the
      // same frame would be passed on as well.
      for (int sc : app().input().PressedScancodes()) {
        model_->keys().Press(sc);
        break;
      }
    }
    // Comes before the check of the last tap below, so a calibration hit reported during this step
    // appears in the same frame.
    if (stage_) stage_->Step(Real());
    TickQuickSync();
    if (item_win_.root->Active()) {
      // The wheel moves the list first, the visible band is then worked out from the new scroll
      // position, and only then are the boxes drawn from it.
      item_grid_.Wheel(app());
      item_selection_.UpdateVisibleBand(0, item_grid_.ScrollPosition(), 1080);
      item_grid_.Sync(item_selection_.Boxes(0));
    }
    // Time since the tap text last changed. A new text sets it back to zero, and once the model
    // has cleared the text, shown_tap_ becomes empty on the next frame and the clearing is not
    // repeated.
    tap_clear_ += Real();
    if (model_->last_tap_text() != shown_tap_) {
      shown_tap_ = model_->last_tap_text();
      tap_clear_ = 0;
    }
    // A tap's offset shows for one second.
    if (tap_clear_ > 1.0f && !shown_tap_.empty()) model_->ClearLastTap();
    Sync();
  }

  void OnBack() override {
    if (model_->keys().waiting() >= 0) return;  // Escape cancelled the rebinding this frame
    // One press closes one open window. The scene is left only when none of the three is open.
    for (Window* w : {&item_win_, &preset_win_, &quick_win_}) {
      if (!w->root->Active()) continue;
      // Hiding the window is not enough for these two: the sync test must stop its music and
      // unmute the preview, and the presets must know they were closed.
      if (w == &quick_win_) CloseQuickSync();
      if (w == &preset_win_) model_->presets().OnClosePresetManager();
      w->root->SetActive(false);
      open_chooser_ = nullptr;
      return;
    }
    // The answer from OnClickBack comes through a callback, so the flag keeps further presses from
    // saving and sending again meanwhile.
    if (leaving_) return;
    leaving_ = true;
    SetOverlay(true);
    // The scene may be gone before the answer arrives. The token dies with it, and the callback
    // then returns before touching any member.
    std::weak_ptr<bool> alive = alive_;
    model_->OnClickBack([this, alive](bool saved, bool sent) {
      if (alive.expired()) return;
      SetOverlay(false);
      // A failed save is only announced; the scene still closes.
      if (!saved) ShowNotice(Tr("gp_save_failed"));
      // When the changes were not sent, the way back waits for the popup. With saved and sent both
      // true the shutter goes back at once.
      if (!sent) {
        popups().SetPopup(frontend::PopupCases::settingsSaveQueued, [this] { shutter().GoBack(false); });
        return;
      }
      shutter().GoBack(false);
    });
  }

  // The model is detached from the preview before the stage is destroyed, so it never holds a
  // pointer to a stage that is gone.
  void Closing() override {
    if (quick_music_) quick_music_->Stop();
    model_->AttachPreview(nullptr);
    stage_.reset();
  }

  struct PresetSlotNodes {
    UiButton* button = nullptr;
    Label *name = nullptr, *speed = nullptr, *sync = nullptr, *empty = nullptr;
    std::array<Image*, 5> thumbs{};
  };

  // Declared before stage_, so it is destroyed after it. The stage was made from the model's
  // options and items, and the rows point at its widgets.
  std::unique_ptr<frontend::GamePlaySettingsModel> model_;
  std::unique_ptr<GamePlaySettingsStage> stage_;
  std::unique_ptr<SettingsGroupTabs> tabs_;
  FitBox* screen_ = nullptr;
  LangPatches texts_;
  TabRow tab_row_;
  OptionButtonGroup modes_;
  std::array<Node*, kGroups> groups_{};
  std::vector<SteppedNodes> stepped_;
  std::vector<ChooserNodes> choosers_;
  std::vector<ToggleNodes> toggles_;
  std::vector<SliderNodes> sliders_;
  Node* recommend_row_ = nullptr;
  Label* recommend_text_ = nullptr;
  Label* sync_text_ = nullptr;
  // The tap text Tick saw last, compared with the model's to notice a new tap.
  std::string shown_tap_;
  float tap_clear_ = 0;
  std::array<Label*, 5> lane_captions_{};
  std::array<UiButton*, 5> key_buttons_{};
  Label* key_message_ = nullptr;
  Window item_win_, preset_win_, quick_win_;
  Label* item_title_ = nullptr;
  ItemGridView item_grid_;
  frontend::Lx_ItemSelection item_selection_{1};
  // The widget the item window is choosing for, or null while that window is closed.
  Lx_SettingsOptionSelectionWindow* open_chooser_ = nullptr;
  Label* preset_head_ = nullptr;
  Label* preset_error_ = nullptr;
  UiButton* preset_confirm_ = nullptr;
  std::array<PresetSlotNodes, frontend::kPresetSlotCount> preset_slots_{};
  QuickSyncTest quick_;
  bool quick_running_ = false;
  // Seconds left before the count begins. It matters only while quick_running_ is true.
  float quick_wait_ = 0;
  std::unique_ptr<AudioSource> quick_music_;
  ClipRef quick_key_;
  float quick_key_vol_ = 0.5f;
  std::array<Label*, 4> quick_offsets_{};
  Label* quick_result_ = nullptr;
  UiButton* quick_pad_ = nullptr;
  UiButton* quick_start_ = nullptr;
  bool leaving_ = false;
  // Nothing reads its value. Callbacks hold it weakly and test whether it has expired.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<Scene> MakeGamePlaySettingsScene() { return std::make_unique<GamePlaySettingsScene>(); }

}  // namespace lx::scenes
