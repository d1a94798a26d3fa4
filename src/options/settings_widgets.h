#pragma once
// The editing widgets of the gameplay settings: a stepped value with up and down buttons, an
// item chooser, a slider and a switch, each bound to one field of a GamePlayOptions record,
// and the group tabs that switch panels (also used by the profile, system-settings and shop
// screens). They decide values, texts and which buttons can be pressed; the screen's nodes
// only show that. After a change a widget writes its field and tells the preview what to
// refresh.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/const.h"
#include "catalogue/enums.h"
#include "catalogue/view_build.h"
#include "options/gameplay_options.h"

namespace lx {

enum class SettingsOptionType : int32_t {
  NoteSpeed = 0,
  NoteSync = 1,
  MultiNoteType = 2,
  FastSlowType = 3,
  SFXTypeClick = 4,
  SFXTypeGravity = 5,
  SFXTypeTick = 6,
  HitErrorBar = 7,
};
enum class SettingsOptionSelectionWindowType : int32_t {
  NoteSkin = 1,
  Background = 2,
  LaneGear = 3,
  ComboSkin = 4,
  AccSkin = 5,
};
enum class SettingsOptionSliderType : int32_t {
  ComboPos = 0,
  AccPos = 1,
  HitlinePos = 2,
  LaneAngle = 3,
  LaneWidth = 4,
  VolumeFX = 5,
  BackgroundDarkFilter = 6,
};
enum class SettingsOptionToggleType : int32_t {
  TiltedNote = 0,
  LargeNote = 1,
  OptimizedNoteAccel = 2,
  PauseButtonLock = 3,
  ConstantScroll = 4,
};

// What the settings scene refreshes in its live preview when a widget changed a field. The
// widgets never touch the preview otherwise; every operation does nothing by default.
class SettingsPreview {
 public:
  virtual ~SettingsPreview() = default;
  virtual void ResetNoteSpeed() {}
  virtual void ResetNoteSync() {}
  virtual void ResetMultiNote() {}  // the "M" marks; the notes stay
  virtual void ResetNoteSkin() {}
  virtual void ResetSFXType() {}
  virtual void ResetBackground() {}
  virtual void ResetBackgroundDarkFilter() {}
  virtual void ResetLaneGearSprites() {}
  virtual void ResetComboSkinObject() {}
  virtual void ResetAccSkinObject() {}
  virtual void ResetDisplayPositions() {}
  virtual void ResetLaneAngles() {}
  virtual void ResetLaneWidth() {}
  virtual void ResetVolumeFX() {}
  // The timing calibration's recommendation and its samples.
  virtual float RecommendedSync() const { return 0.0f; }
  virtual void ResetRecommendedSyncCalculation() {}
  // The large/tilted switches may have to follow the note skin.
  virtual void CheckNoteSkinToggleConditions() {}
};

// ---- display formats (all roundings half to even, in single precision) ----

// Whole part and tenths digit of a value rounded to tenths: 2.45 gives {2, 4}.
struct Tenths {
  int32_t whole = 0;
  int32_t tenth = 0;
};
Tenths RoundToTenths(float value);
// Whole milliseconds of a time in seconds; never -0.
int32_t RoundToMilliseconds(float seconds);
// "x<size=60>2</size>.4"
std::string NoteSpeedText(float value);
// "+2<size=28> ms</size>", "-4<size=28> ms</size>", "0<size=28> ms</size>"
std::string NoteSyncText(float seconds);
// "x 2.5" (preset summaries)
std::string PresetNoteSpeedText(float value);
// "+12 ms", "-4 ms", "0 ms" (preset summaries)
std::string PresetNoteSyncText(float seconds);
// "OFF", "OVERLAP", "SPLIT", "ALL"; empty outside 0..3.
std::string_view MultiNoteLabel(int32_t v);
// "OFF", "PERFECT-", "GREAT-"; empty outside 0..2.
std::string_view FastSlowLabel(int32_t v);
// "OFF", "SMALL", "LARGE"; empty outside 0..2.
std::string_view HitErrorBarLabel(int32_t v);
// "T-00" ... "S-00"; empty for a key that is not offered.
std::string_view SoundKeyLabel(int32_t key);

// ---- stepped value ----

struct SteppedConfig {
  float min = 0.0f, max = 1.0f, def = 0.0f;
  bool cycled = false;
  float small_step = 1.0f, large_step = 1.0f;  // the buttons' steps
};
// The ranges and steps this game uses for each type (they contain the defaults).
SteppedConfig DefaultSteppedConfig(SettingsOptionType type);

class Lx_SettingsOption {
 public:
  Lx_SettingsOption(SettingsOptionType type, GamePlayOptions& options, SettingsPreview* preview,
                    SteppedConfig config);
  Lx_SettingsOption(SettingsOptionType type, GamePlayOptions& options, SettingsPreview* preview)
      : Lx_SettingsOption(type, options, preview, DefaultSteppedConfig(type)) {}

  // Shows the value without writing it back.
  void InitValue(float v);
  void SetNewValue(float v);
  void SetNewValueFromRecommendedSync();
  void ResetRecommendedSyncCalculation();
  void AppendDeltaToValue(float delta);
  // Steps through the offered sound keys (0, 1, 2, 3, 100, 101, 200).
  void AppendDeltaToValueForSFXKeys(int delta);
  // The button steps: +-1 small, +-2 large (sound keys always move one key).
  void Step(int direction, bool large);

  SettingsOptionType opt_type() const { return type_; }
  float value() const { return value_; }
  const std::string& text() const { return text_; }  // markup
  bool upper_interactable() const { return upper_; }
  bool lower_interactable() const { return lower_; }
  const SteppedConfig& config() const { return config_; }

  // The field this widget edits, as its value.
  float FieldValue() const;

 private:
  void CheckMinMaxSetButtonInteractable();
  void Apply(bool write_back);
  SettingsOptionType type_;
  GamePlayOptions& options_;
  SettingsPreview* preview_;
  SteppedConfig config_;
  float value_ = 0.0f;
  std::string text_;
  bool upper_ = true, lower_ = true;
};

// ---- item chooser ----

// Favourites first, then newest first (items not owned, time -1, last), then by number.
std::vector<ItemLoad> SortItemsForBoxes(std::vector<ItemLoad> items);
ItemType SelectionWindowItemType(SettingsOptionSelectionWindowType type);

class Lx_SettingsOptionSelectionWindow {
 public:
  Lx_SettingsOptionSelectionWindow(SettingsOptionSelectionWindowType type, GamePlayOptions& options,
                                   SettingsPreview* preview)
      : type_(type), options_(options), preview_(preview) {}

  // Keeps the list (catalogue order) and shows the value without writing it back.
  void InitValue(int32_t value, std::vector<ItemLoad> list);
  // A box was pressed (or a preset applied): shows and writes back.
  void SetNewValue(int32_t value);

  SettingsOptionSelectionWindowType opt_type() const { return type_; }
  ItemType item_type() const { return SelectionWindowItemType(type_); }
  int32_t value() const { return value_; }
  const std::string& text() const { return text_; }  // plain: item names come from the tables
  const std::vector<ItemLoad>& LoadedItemList() const { return list_; }
  // The boxes in the order they are shown.
  std::vector<ItemLoad> Boxes() const { return SortItemsForBoxes(list_); }
  const ItemLoad* Find(int32_t num) const;
  int32_t FieldValue() const;

 private:
  void Show();
  SettingsOptionSelectionWindowType type_;
  GamePlayOptions& options_;
  SettingsPreview* preview_;
  std::vector<ItemLoad> list_;
  int32_t value_ = 0;
  std::string text_;
};

// ---- slider ----

struct SliderConfig {
  float min = 0.0f, max = 100.0f;
  float def = 0.0f;
};
SliderConfig DefaultSliderConfig(SettingsOptionSliderType type);
// The field in slider units (combo y / 20, lane angle x 10, volume x 100, ...).
float SliderUnitsFromOptions(SettingsOptionSliderType type, const GamePlayOptions& g);

class Lx_SettingsOptionSlider {
 public:
  Lx_SettingsOptionSlider(SettingsOptionSliderType type, GamePlayOptions& options, SettingsPreview* preview,
                          SliderConfig config);
  Lx_SettingsOptionSlider(SettingsOptionSliderType type, GamePlayOptions& options, SettingsPreview* preview)
      : Lx_SettingsOptionSlider(type, options, preview, DefaultSliderConfig(type)) {}

  // Sliders always write back.
  void SetNewValue(float v);
  // The control moved to `control_value`.
  void SetNewSliderValue(float control_value) { SetNewValue(control_value); }
  void AppendDeltaToValue(float delta) { SetNewValue(value_ + delta); }
  void OnHoldingSliderHandle(bool holding) { holding_ = holding; }

  SettingsOptionSliderType opt_type() const { return type_; }
  float value() const { return value_; }
  // The value the control should sit at.
  float control_value() const { return value_; }
  const std::string& text() const { return text_; }
  bool holding() const { return holding_; }  // the held display shows instead of the text
  const SliderConfig& config() const { return config_; }

 private:
  SettingsOptionSliderType type_;
  GamePlayOptions& options_;
  SettingsPreview* preview_;
  SliderConfig config_;
  float value_ = 0.0f;
  std::string text_;
  bool holding_ = false;
};

// ---- switch ----

class Lx_SettingsOptionToggle {
 public:
  Lx_SettingsOptionToggle(SettingsOptionToggleType type, GamePlayOptions& options, SettingsPreview* preview)
      : type_(type), options_(options), preview_(preview) {}

  // Sets the value and the control; from then on changes are applied.
  void SetValue(bool v);
  // The control changed to `on`.
  void SetToggleValue(bool on);
  void ApplyValue();

  SettingsOptionToggleType opt_type() const { return type_; }
  bool value() const { return value_; }
  bool control() const { return control_; }
  bool need_value_apply() const { return need_value_apply_; }
  bool visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  bool FieldValue() const;

 private:
  SettingsOptionToggleType type_;
  GamePlayOptions& options_;
  SettingsPreview* preview_;
  bool value_ = false;
  bool control_ = false;
  bool need_value_apply_ = false;
  bool visible_ = true;
};

// ---- group tabs ----

struct GroupTabLook {
  float button_alpha = 0.0f;  // the tab button's image: opaque white when selected
  Rgba text_colour;
  bool panel_visible = false;
};

class Lx_SettingsGroupTab {
 public:
  Lx_SettingsGroupTab(Rgba active, Rgba inactive) : active_(active), inactive_(inactive) {}
  void SetTabSelectionState(bool selected) { selected_ = selected; }
  void OnTabSelected() { SetTabSelectionState(true); }
  void OnTabDisabled() { SetTabSelectionState(false); }
  bool selected() const { return selected_; }
  GroupTabLook Look() const;

 private:
  Rgba active_, inactive_;
  bool selected_ = false;
};

// A row of tabs of which exactly one is selected.
class SettingsGroupTabs {
 public:
  SettingsGroupTabs(int count, Rgba active, Rgba inactive);
  // Out-of-range indices change nothing.
  void Select(int index);
  int selected() const { return selected_; }
  int count() const { return int(tabs_.size()); }
  const Lx_SettingsGroupTab& tab(int i) const { return tabs_.at(size_t(i)); }

 private:
  std::vector<Lx_SettingsGroupTab> tabs_;
  int selected_ = -1;
};

// ---- the settings scene's 23 widgets ----

// Everything the settings scene edits, bound to one options record. Names follow the scene's
// widgets ("SettingsOption_NoteSpeed" is note_speed).
class GamePlaySettingsWidgets {
  // Declared first: the widgets below are built with it.
  std::unique_ptr<SettingsPreview> relay_;
  GamePlayOptions& options_;

 public:
  GamePlaySettingsWidgets(GamePlayOptions& options, SettingsPreview* preview);
  ~GamePlaySettingsWidgets();

  // At scene start: stepped values and choosers show without writing back, sliders and
  // switches take their values. `items` are the player's item views of the five kinds.
  void InitFromOptions(const ItemLoadDtGamePlay& items);
  // A preset taken over: `preset` becomes the options and every widget writes back.
  void ApplyAll(const GamePlayOptions& preset);
  // Large/tilted switches from the note skin's support flags (when the skin is in the list).
  void CheckNoteSkinToggleConditions();

  Lx_SettingsOption note_speed, note_sync, multinote, fastslow, sfx_click, sfx_gravity, sfx_tick, hit_error_bar;
  Lx_SettingsOptionSelectionWindow noteskin, background, lane_gear, combo_skin, acc_skin;
  Lx_SettingsOptionSlider combo_pos, acc_pos, hitline_pos, lane_angle, lane_width, volume_fx, background_dark;
  Lx_SettingsOptionToggle tilted_note, large_note, optimized_accel, pause_lock, constant_scroll;
};

}  // namespace lx
