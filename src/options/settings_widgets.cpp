/*
 * Turns the gameplay options into editable widgets and writes changes back. Each widget keeps its
 * own value, limits or looks it up, builds its display text, writes its option field and then
 * tells the preview. Steppers and choosers have a separate start-up path that only shows a value,
 * while sliders write on every set and switches write in ApplyValue. GamePlaySettingsWidgets owns
 * them all over one shared options record, and routes preview calls through a relay so that a new
 * note skin also updates the two switches that depend on it.
 */
#include "options/settings_widgets.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/log.h"

namespace lx {

namespace {

// Stepping order of the key sounds. Each key here also needs an entry in kKeySoundChoices, or its
// label comes out empty.
constexpr std::array<int32_t, 7> kSoundKeys = {0, 1, 2, 3, 100, 101, 200};

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundInt(float v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Only positive numbers need help: to_string already writes the minus, and zero stays a bare "0".
std::string Signed(int32_t v) { return v > 0 ? "+" + std::to_string(v) : std::to_string(v); }

}  // namespace

// ---- display formats ----

Tenths RoundToTenths(float value) {
  // Single precision on purpose: 2.45f x 10 is 24.5 in float and rounds to the even 24.
  const float scaled = value * 10.0f;
  const int32_t r = RoundInt(scaled);
  // The digits are split from the absolute value so that tenth is never negative; the sign goes
  // back on the whole part only. For r = -25 the result is whole -2 and tenth 5.
  const int32_t a = r < 0 ? -r : r;
  Tenths t{a / 10, a % 10};
  if (r < 0) t.whole = -t.whole;
  return t;
}

int32_t RoundToMilliseconds(float seconds) {
  // The options hold seconds while the text shows whole milliseconds: 0.012 becomes 12.
  const float ms = seconds * 1000.0f;
  const int32_t r = RoundInt(ms);
  return r == 0 ? 0 : r;
}

std::string NoteSpeedText(float value) {
  const Tenths t = RoundToTenths(value);
  // The size tag enlarges the whole part only; 2.5 gives "x<size=60>2</size>.5".
  return "x<size=60>" + std::to_string(t.whole) + "</size>." + std::to_string(t.tenth);
}

std::string NoteSyncText(float seconds) {
  return Signed(RoundToMilliseconds(seconds)) + "<size=28> ms</size>";
}

// Shares the rounding of NoteSpeedText, so a slot and the widget show the same digits; this one
// carries no size tags.
std::string PresetNoteSpeedText(float value) {
  const Tenths t = RoundToTenths(value);
  return "x " + std::to_string(t.whole) + "." + std::to_string(t.tenth);
}

std::string PresetNoteSyncText(float seconds) { return Signed(RoundToMilliseconds(seconds)) + " ms"; }

std::string_view MultiNoteLabel(int32_t v) {
  static constexpr std::string_view kLabels[] = {"OFF", "OVERLAP", "SPLIT", "ALL"};
  // The range is checked before indexing, and the view stays valid because the table is static. An
  // unknown number gives an empty label.
  return v >= 0 && v <= 3 ? kLabels[v] : std::string_view{};
}

std::string_view FastSlowLabel(int32_t v) {
  static constexpr std::string_view kLabels[] = {"OFF", "PERFECT-", "GREAT-"};
  return v >= 0 && v <= 2 ? kLabels[v] : std::string_view{};
}

std::string_view HitErrorBarLabel(int32_t v) {
  static constexpr std::string_view kLabels[] = {"OFF", "SMALL", "LARGE"};
  return v >= 0 && v <= 2 ? kLabels[v] : std::string_view{};
}

std::string_view SoundKeyLabel(int32_t key) {
  for (const KeySoundChoice& c : kKeySoundChoices)
    if (c.key == key) return c.label;
  // A key outside the table, such as 102, has no label.
  return {};
}

// ---- stepped value ----

SteppedConfig DefaultSteppedConfig(SettingsOptionType type) {
  // Each entry gives minimum, maximum, default, whether the value wraps, then the small and the
  // large step. The defaults equal those of GamePlayOptions, so both places have to change
  // together.
  switch (type) {
    case SettingsOptionType::NoteSpeed: return {1.0f, 10.0f, 2.5f, false, 0.1f, 1.0f};
    case SettingsOptionType::NoteSync: return {-0.5f, 0.5f, 0.0f, false, 0.001f, 0.01f};
    // The wrapping kinds step by whole numbers: one step up from 3 gives 4, which is over the
    // maximum and comes back as 0.
    case SettingsOptionType::MultiNoteType: return {0.0f, 3.0f, 1.0f, true, 1.0f, 1.0f};
    case SettingsOptionType::FastSlowType: return {0.0f, 2.0f, 0.0f, true, 1.0f, 1.0f};
    case SettingsOptionType::HitErrorBar: return {0.0f, 2.0f, 0.0f, true, 1.0f, 1.0f};
    // All three sound kinds span the full key range, because each may step through the whole list.
    // Their step sizes go unused, since Step moves them by list position.
    case SettingsOptionType::SFXTypeClick: return {0.0f, 200.0f, 0.0f, false, 1.0f, 1.0f};
    case SettingsOptionType::SFXTypeGravity: return {0.0f, 200.0f, 100.0f, false, 1.0f, 1.0f};
    case SettingsOptionType::SFXTypeTick: return {0.0f, 200.0f, 200.0f, false, 1.0f, 1.0f};
  }
  return {};
}

Lx_SettingsOption::Lx_SettingsOption(SettingsOptionType type, GamePlayOptions& options, SettingsPreview* preview,
                                     SteppedConfig config)
    : type_(type), options_(options), preview_(preview), config_(config) {
  // The default is only shown, not written back, so building a widget leaves options that were
  // loaded earlier untouched.
  value_ = config_.def;
  Apply(false);
}

// Reads the option itself, not value_; the two can differ until the widget has been initialised
// from the options or has written to them.
float Lx_SettingsOption::FieldValue() const {
  switch (type_) {
    case SettingsOptionType::NoteSpeed: return options_.note_speed;
    case SettingsOptionType::NoteSync: return options_.note_sync;
    case SettingsOptionType::MultiNoteType: return float(options_.multinote);
    case SettingsOptionType::FastSlowType: return float(options_.fastslow);
    case SettingsOptionType::HitErrorBar: return float(options_.hit_error_bar);
    case SettingsOptionType::SFXTypeClick: return float(options_.keysound_type);
    case SettingsOptionType::SFXTypeGravity: return float(options_.keysound_type_grv);
    case SettingsOptionType::SFXTypeTick: return float(options_.keysound_type_tck);
  }
  return 0.0f;
}

// Shows a value without writing it. A stored note speed of 12 is displayed as 10, while the option
// keeps 12 until something writes the widget's value back.
void Lx_SettingsOption::InitValue(float v) {
  if (!std::isfinite(v)) v = config_.def;
  value_ = v;
  Apply(false);
}

void Lx_SettingsOption::SetNewValue(float v) {
  // A value that is not a number never reaches the options (nor the file).
  if (!std::isfinite(v)) return;
  // Apply limits the value before it writes, so out-of-range input is accepted here and ends at
  // the nearest limit, or wraps for the cycled kinds.
  value_ = v;
  Apply(true);
}

void Lx_SettingsOption::SetNewValueFromRecommendedSync() {
  // The recommendation is read before SetNewValue runs, which matters because writing a note sync
  // resets that calculation.
  if (preview_) SetNewValue(preview_->RecommendedSync());
}

void Lx_SettingsOption::ResetRecommendedSyncCalculation() {
  if (preview_) preview_->ResetRecommendedSyncCalculation();
}

// The delta may overshoot: 9.5 plus 1 on the note speed ends at 10 once Apply has clamped it.
void Lx_SettingsOption::AppendDeltaToValue(float delta) { SetNewValue(value_ + delta); }

// Moves by position in kSoundKeys, not by number, since the keys have gaps: one step up from 3
// gives 100. A key that is not in the list counts as position 0, so one step up from it gives key
// 1.
void Lx_SettingsOption::AppendDeltaToValueForSFXKeys(int delta) {
  const int32_t current = RoundInt(value_);
  int pos = 0;
  for (size_t i = 0; i < kSoundKeys.size(); ++i)
    if (kSoundKeys[i] == current) pos = int(i);
  const int next = pos + delta;
  // The list does not wrap; a step past either end changes nothing and does not call the preview.
  if (next < 0 || next >= int(kSoundKeys.size())) return;
  SetNewValue(float(kSoundKeys[size_t(next)]));
}

// The direction carries the sign, and `large` has no effect on the sound kinds.
void Lx_SettingsOption::Step(int direction, bool large) {
  switch (type_) {
    case SettingsOptionType::SFXTypeClick:
    case SettingsOptionType::SFXTypeGravity:
    case SettingsOptionType::SFXTypeTick: AppendDeltaToValueForSFXKeys(direction); return;
    default: AppendDeltaToValue(float(direction) * (large ? config_.large_step : config_.small_step)); return;
  }
}

// Brings value_ into range and works out which buttons still have somewhere to go. Cycled kinds
// jump to the opposite end and leave upper_ and lower_ alone, since they can be stepped from any
// position.
void Lx_SettingsOption::CheckMinMaxSetButtonInteractable() {
  if (config_.cycled) {
    if (value_ < config_.min)
      value_ = config_.max;
    else if (value_ > config_.max)
      value_ = config_.min;
    return;
  }
  value_ = std::clamp(value_, config_.min, config_.max);
  // These compare the value after clamping, so at the maximum upper_ is false, and at the minimum
  // lower_ is false.
  upper_ = value_ < config_.max;
  lower_ = value_ > config_.min;
}

void Lx_SettingsOption::Apply(bool write_back) {
  // Must come first: the text and the written option both use the limited value.
  CheckMinMaxSetButtonInteractable();
  switch (type_) {
    case SettingsOptionType::NoteSpeed:
      text_ = NoteSpeedText(value_);
      if (write_back) {
        // Goes through the setter so that opt_note_speed follows; assigning the field directly
        // would leave it stale.
        options_.SetNoteSpeed(value_);
        if (preview_) preview_->ResetNoteSpeed();
      }
      return;
    case SettingsOptionType::NoteSync:
      text_ = NoteSyncText(value_);
      if (write_back) {
        options_.note_sync = value_;
        if (preview_) {
          preview_->ResetNoteSync();
          // Readings gathered under the old sync no longer fit the new one, so the calculation
          // restarts.
          preview_->ResetRecommendedSyncCalculation();
        }
      }
      return;
    case SettingsOptionType::MultiNoteType: {
      const int32_t v = RoundInt(value_);
      text_ = std::string(MultiNoteLabel(v));
      if (write_back) {
        options_.multinote = v;
        if (preview_) preview_->ResetMultiNote();
      }
      return;
    }
    case SettingsOptionType::FastSlowType: {
      const int32_t v = RoundInt(value_);
      text_ = std::string(FastSlowLabel(v));
      // This kind and the hit-error bar have no preview call; only the option changes.
      if (write_back) options_.fastslow = v;
      return;
    }
    case SettingsOptionType::HitErrorBar: {
      const int32_t v = RoundInt(value_);
      text_ = std::string(HitErrorBarLabel(v));
      if (write_back) options_.hit_error_bar = v;
      return;
    }
    case SettingsOptionType::SFXTypeClick:
    case SettingsOptionType::SFXTypeGravity:
    case SettingsOptionType::SFXTypeTick: {
      const int32_t key = RoundInt(value_);
      text_ = std::string(SoundKeyLabel(key));
      if (write_back) {
        // The three kinds share the label and the preview call, and differ only in the field they
        // write.
        if (type_ == SettingsOptionType::SFXTypeClick) options_.keysound_type = key;
        if (type_ == SettingsOptionType::SFXTypeGravity) options_.keysound_type_grv = key;
        if (type_ == SettingsOptionType::SFXTypeTick) options_.keysound_type_tck = key;
        if (preview_) preview_->ResetSFXType();
      }
      return;
    }
  }
}

// ---- item chooser ----

std::vector<ItemLoad> SortItemsForBoxes(std::vector<ItemLoad> items) {
  // Loved items come first, then those with the greater time, then the lower number. Items equal
  // in all three keep their incoming order.
  std::stable_sort(items.begin(), items.end(), [](const ItemLoad& a, const ItemLoad& b) {
    if (a.loved != b.loved) return a.loved;
    if (a.time != b.time) return a.time > b.time;
    return a.num < b.num;
  });
  return items;
}

ItemType SelectionWindowItemType(SettingsOptionSelectionWindowType type) {
  switch (type) {
    case SettingsOptionSelectionWindowType::NoteSkin: return ItemType::NoteSkins;
    case SettingsOptionSelectionWindowType::Background: return ItemType::Backgrounds;
    case SettingsOptionSelectionWindowType::LaneGear: return ItemType::LaneGears;
    case SettingsOptionSelectionWindowType::ComboSkin: return ItemType::ComboSkins;
    case SettingsOptionSelectionWindowType::AccSkin: return ItemType::AccSkins;
  }
  return ItemType::NoteSkins;
}

// The result points into list_, so it is valid only until InitValue replaces the list. Null means
// the number is not listed.
const ItemLoad* Lx_SettingsOptionSelectionWindow::Find(int32_t num) const {
  for (const ItemLoad& i : list_)
    if (i.num == num) return &i;
  return nullptr;
}

int32_t Lx_SettingsOptionSelectionWindow::FieldValue() const {
  switch (type_) {
    case SettingsOptionSelectionWindowType::NoteSkin: return options_.noteskin;
    case SettingsOptionSelectionWindowType::Background: return options_.background;
    case SettingsOptionSelectionWindowType::LaneGear: return options_.lane_gear_skin;
    case SettingsOptionSelectionWindowType::ComboSkin: return options_.combo_skin;
    case SettingsOptionSelectionWindowType::AccSkin: return options_.acc_skin;
  }
  return 0;
}

void Lx_SettingsOptionSelectionWindow::InitValue(int32_t value, std::vector<ItemLoad> list) {
  // The list is replaced before Show looks the value up; the other order would take the name from
  // the old list. Nothing is written to the options.
  list_ = std::move(list);
  value_ = value;
  Show();
}

void Lx_SettingsOptionSelectionWindow::Show() {
  const ItemLoad* item = Find(value_);
  // An unlisted number is kept as the value and only its name is replaced by the question marks.
  text_ = item ? item->name : "???";
}

// Writes the number even when the list does not contain it. The options are updated before the
// preview is called, because the note-skin check reads the skin back from them.
void Lx_SettingsOptionSelectionWindow::SetNewValue(int32_t value) {
  value_ = value;
  Show();
  switch (type_) {
    case SettingsOptionSelectionWindowType::NoteSkin:
      options_.noteskin = value;
      // The skin's slide colours come with it; an unknown number keeps the old ones.
      if (const ItemLoad* item = Find(value)) {
        options_.noteskin_colorcodes = item->exp_str;
      } else {
        LogInfo("Lx_SettingsOptionSelectionWindow", "Note skin " + std::to_string(value) + " is not in the list");
      }
      if (preview_) {
        // The check runs before the redraw, so the size and tilt options already suit the new skin
        // when the preview is asked to show it.
        preview_->CheckNoteSkinToggleConditions();
        preview_->ResetNoteSkin();
      }
      return;
    case SettingsOptionSelectionWindowType::Background:
      options_.background = value;
      if (preview_) preview_->ResetBackground();
      return;
    case SettingsOptionSelectionWindowType::LaneGear:
      options_.lane_gear_skin = value;
      if (preview_) preview_->ResetLaneGearSprites();
      return;
    case SettingsOptionSelectionWindowType::ComboSkin:
      options_.combo_skin = value;
      if (preview_) preview_->ResetComboSkinObject();
      return;
    case SettingsOptionSelectionWindowType::AccSkin:
      options_.acc_skin = value;
      if (preview_) preview_->ResetAccSkinObject();
      return;
  }
}

// ---- slider ----

SliderConfig DefaultSliderConfig(SettingsOptionSliderType type) {
  // Minimum, maximum and default are in slider units, not option units. The combo default of 20
  // stands for the position 400, and the lane angle of 430 for 43.0 degrees.
  switch (type) {
    case SettingsOptionSliderType::ComboPos: return {0.0f, 40.0f, 20.0f};
    case SettingsOptionSliderType::AccPos: return {0.0f, 30.0f, 8.0f};
    case SettingsOptionSliderType::HitlinePos: return {-20.0f, 40.0f, 0.0f};
    case SettingsOptionSliderType::LaneAngle: return {300.0f, 600.0f, 430.0f};
    case SettingsOptionSliderType::LaneWidth: return {120.0f, 240.0f, 170.0f};
    case SettingsOptionSliderType::VolumeFX: return {0.0f, 100.0f, 50.0f};
    case SettingsOptionSliderType::BackgroundDarkFilter: return {0.0f, 100.0f, 100.0f};
  }
  return {};
}

// The reverse of the conversions in Lx_SettingsOptionSlider::SetNewValue; a changed factor must be
// changed in both.
float SliderUnitsFromOptions(SettingsOptionSliderType type, const GamePlayOptions& g) {
  switch (type) {
    // Integer division drops the remainder, so a stored 415 becomes unit 20, which SetNewValue
    // writes back as 400.
    case SettingsOptionSliderType::ComboPos: return float(g.combo_y_pos / 20);
    case SettingsOptionSliderType::AccPos: return float(g.acc_y_pos / 20);
    case SettingsOptionSliderType::HitlinePos: return float(g.hitline_y_pos / 10);
    case SettingsOptionSliderType::LaneAngle: return float(RoundInt(g.lane_angle * 10.0f));
    case SettingsOptionSliderType::LaneWidth: return float(g.lane_width);
    case SettingsOptionSliderType::VolumeFX: return float(RoundInt(g.keysound_vol * 100.0f));
    // The slider shows brightness while the option stores darkness, so a darkening of 0.25 becomes
    // 75.
    case SettingsOptionSliderType::BackgroundDarkFilter: return float(100 - RoundInt(g.background_darken * 100.0f));
  }
  return 0.0f;
}

Lx_SettingsOptionSlider::Lx_SettingsOptionSlider(SettingsOptionSliderType type, GamePlayOptions& options,
                                                 SettingsPreview* preview, SliderConfig config)
    : type_(type), options_(options), preview_(preview), config_(config) {
  // Only the widget's own state is set here, and the text is the plain unit number; SetNewValue
  // later gives it the form of its kind.
  value_ = config_.def;
  text_ = std::to_string(RoundInt(value_));
}

void Lx_SettingsOptionSlider::SetNewValue(float v) {
  if (!std::isfinite(v)) return;
  // Unlike the steppers, a slider has no display-only path: each finite value is clamped, written
  // and sent to the preview, also during initialisation.
  value_ = std::clamp(v, config_.min, config_.max);
  switch (type_) {
    case SettingsOptionSliderType::ComboPos:
      // Rounding before the multiplication keeps the stored position on multiples of 20.
      options_.combo_y_pos = RoundInt(value_) * 20;
      text_ = std::to_string(RoundInt(value_ * 20.0f));
      if (preview_) preview_->ResetDisplayPositions();
      return;
    case SettingsOptionSliderType::AccPos:
      options_.acc_y_pos = RoundInt(value_) * 20;
      text_ = std::to_string(RoundInt(value_ * 20.0f));
      if (preview_) preview_->ResetDisplayPositions();
      return;
    case SettingsOptionSliderType::HitlinePos:
      options_.hitline_y_pos = RoundInt(value_) * 10;
      text_ = std::to_string(RoundInt(value_ * 10.0f));
      if (preview_) preview_->ResetDisplayPositions();
      return;
    case SettingsOptionSliderType::LaneAngle: {
      options_.lane_angle = value_ * 0.1f;
      const int32_t v = RoundInt(value_);
      // The sign is written apart, because for -5 the whole part is 0 and would lose the minus;
      // this way the text is "-0.5". A value of 435 gives "43.5".
      const int32_t a = v < 0 ? -v : v;
      text_ = (v < 0 ? "-" : "") + std::to_string(a / 10) + "." + std::to_string(a % 10);
      if (preview_) preview_->ResetLaneAngles();
      return;
    }
    case SettingsOptionSliderType::LaneWidth:
      options_.lane_width = RoundInt(value_);
      // The text is the distance from the standard width of 170, so 200 reads "30" and 170 reads
      // "0", while the option holds the full width.
      text_ = std::to_string(RoundInt(value_) - 170);
      if (preview_) preview_->ResetLaneWidth();
      return;
    case SettingsOptionSliderType::VolumeFX:
      options_.keysound_vol = value_ * 0.01f;
      text_ = std::to_string(RoundInt(value_));
      if (preview_) preview_->ResetVolumeFX();
      return;
    case SettingsOptionSliderType::BackgroundDarkFilter:
      // Full brightness, 100, stores 0 darkening, and 75 stores about 0.25.
      options_.background_darken = 1.0f - value_ * 0.01f;
      text_ = std::to_string(RoundInt(value_));
      if (preview_) preview_->ResetBackgroundDarkFilter();
      return;
  }
}

// ---- switch ----

bool Lx_SettingsOptionToggle::FieldValue() const {
  switch (type_) {
    case SettingsOptionToggleType::TiltedNote: return options_.noteskin_tilted;
    case SettingsOptionToggleType::LargeNote: return options_.noteskin_large_size;
    case SettingsOptionToggleType::OptimizedNoteAccel: return options_.optimized_accel;
    case SettingsOptionToggleType::PauseButtonLock: return options_.pause_lock;
    case SettingsOptionToggleType::ConstantScroll: return options_.constant_scroll;
  }
  return false;
}

// Sets the switch without writing the option, and marks it so that later changes made through
// SetToggleValue are written.
void Lx_SettingsOptionToggle::SetValue(bool v) {
  value_ = v;
  control_ = v;
  need_value_apply_ = true;
}

void Lx_SettingsOptionToggle::SetToggleValue(bool on) {
  control_ = on;
  value_ = on;
  // A change reaches the options only once need_value_apply_ is set, which SetValue does. Without
  // it the switch moves but the record stays as it was.
  if (need_value_apply_) ApplyValue();
}

// Writes the switch's current value whatever need_value_apply_ says; ApplyAll relies on this after
// calling SetValue.
void Lx_SettingsOptionToggle::ApplyValue() {
  switch (type_) {
    case SettingsOptionToggleType::TiltedNote:
      // A skin without the choice always faces the camera.
      options_.noteskin_tilted = !visible_ || value_;
      if (preview_) preview_->ResetNoteSkin();
      return;
    case SettingsOptionToggleType::LargeNote:
      // A hidden switch gives normal size here, whereas a hidden tilt switch gives tilted notes.
      options_.noteskin_large_size = visible_ && value_;
      if (preview_) preview_->ResetNoteSkin();
      return;
    case SettingsOptionToggleType::OptimizedNoteAccel:
      // The setter also recomputes opt_note_speed, which is why the note speed preview is
      // refreshed.
      options_.SetOptimizedAccel(value_);
      if (preview_) preview_->ResetNoteSpeed();
      return;
    case SettingsOptionToggleType::PauseButtonLock: options_.pause_lock = value_; return;
    case SettingsOptionToggleType::ConstantScroll: options_.constant_scroll = value_; return;
  }
}

// ---- group tabs ----

GroupTabLook Lx_SettingsGroupTab::Look() const {
  GroupTabLook l;
  // An unselected tab's button is fully transparent, and its text takes the inactive colour.
  l.button_alpha = selected_ ? 1.0f : 0.0f;
  l.text_colour = selected_ ? active_ : inactive_;
  l.panel_visible = selected_;
  return l;
}

SettingsGroupTabs::SettingsGroupTabs(int count, Rgba active, Rgba inactive) {
  // A negative count gives no tabs; cast directly to size_t it would become a huge number.
  tabs_.assign(size_t(std::max(count, 0)), Lx_SettingsGroupTab(active, inactive));
}

void SettingsGroupTabs::Select(int index) {
  // An index out of range keeps the present tab. Otherwise the loop visits every tab, so exactly
  // one ends up selected.
  if (index < 0 || index >= count()) return;
  selected_ = index;
  for (int i = 0; i < count(); ++i) tabs_[size_t(i)].SetTabSelectionState(i == index);
}

// ---- the 23 widgets ----

namespace {

// Passes everything to the scene's preview, but answers the note-skin switch check itself
// first, since the switches live here.
class WidgetRelay final : public SettingsPreview {
 public:
  // The outer preview may be null, in which case the calls end here. The owner must not be, since
  // the skin check uses it without a test. Neither is owned.
  WidgetRelay(SettingsPreview* outer, GamePlaySettingsWidgets* owner) : outer_(outer), owner_(owner) {}
  void ResetNoteSpeed() override { if (outer_) outer_->ResetNoteSpeed(); }
  void ResetNoteSync() override { if (outer_) outer_->ResetNoteSync(); }
  void ResetMultiNote() override { if (outer_) outer_->ResetMultiNote(); }
  void ResetNoteSkin() override { if (outer_) outer_->ResetNoteSkin(); }
  void ResetSFXType() override { if (outer_) outer_->ResetSFXType(); }
  void ResetBackground() override { if (outer_) outer_->ResetBackground(); }
  void ResetBackgroundDarkFilter() override { if (outer_) outer_->ResetBackgroundDarkFilter(); }
  void ResetLaneGearSprites() override { if (outer_) outer_->ResetLaneGearSprites(); }
  void ResetComboSkinObject() override { if (outer_) outer_->ResetComboSkinObject(); }
  void ResetAccSkinObject() override { if (outer_) outer_->ResetAccSkinObject(); }
  void ResetDisplayPositions() override { if (outer_) outer_->ResetDisplayPositions(); }
  void ResetLaneAngles() override { if (outer_) outer_->ResetLaneAngles(); }
  void ResetLaneWidth() override { if (outer_) outer_->ResetLaneWidth(); }
  void ResetVolumeFX() override { if (outer_) outer_->ResetVolumeFX(); }
  // Without an outer preview the recommendation is 0, so taking it over sets the note sync to 0.
  float RecommendedSync() const override { return outer_ ? outer_->RecommendedSync() : 0.0f; }
  void ResetRecommendedSyncCalculation() override { if (outer_) outer_->ResetRecommendedSyncCalculation(); }
  void CheckNoteSkinToggleConditions() override {
    // The owner goes first, so the outer preview finds the size and tilt options already adjusted.
    owner_->CheckNoteSkinToggleConditions();
    if (outer_) outer_->CheckNoteSkinToggleConditions();
  }

 private:
  SettingsPreview* outer_;
  GamePlaySettingsWidgets* owner_;
};

}  // namespace

// Each widget takes relay_.get() while it is being built, so relay_ has to be declared before the
// widgets: members are initialised in declaration order, whatever the order of this list.
GamePlaySettingsWidgets::GamePlaySettingsWidgets(GamePlayOptions& options, SettingsPreview* preview)
    : relay_(std::make_unique<WidgetRelay>(preview, this)),
      options_(options),
      note_speed(SettingsOptionType::NoteSpeed, options, relay_.get()),
      note_sync(SettingsOptionType::NoteSync, options, relay_.get()),
      multinote(SettingsOptionType::MultiNoteType, options, relay_.get()),
      fastslow(SettingsOptionType::FastSlowType, options, relay_.get()),
      sfx_click(SettingsOptionType::SFXTypeClick, options, relay_.get()),
      sfx_gravity(SettingsOptionType::SFXTypeGravity, options, relay_.get()),
      sfx_tick(SettingsOptionType::SFXTypeTick, options, relay_.get()),
      hit_error_bar(SettingsOptionType::HitErrorBar, options, relay_.get()),
      noteskin(SettingsOptionSelectionWindowType::NoteSkin, options, relay_.get()),
      background(SettingsOptionSelectionWindowType::Background, options, relay_.get()),
      lane_gear(SettingsOptionSelectionWindowType::LaneGear, options, relay_.get()),
      combo_skin(SettingsOptionSelectionWindowType::ComboSkin, options, relay_.get()),
      acc_skin(SettingsOptionSelectionWindowType::AccSkin, options, relay_.get()),
      combo_pos(SettingsOptionSliderType::ComboPos, options, relay_.get()),
      acc_pos(SettingsOptionSliderType::AccPos, options, relay_.get()),
      hitline_pos(SettingsOptionSliderType::HitlinePos, options, relay_.get()),
      lane_angle(SettingsOptionSliderType::LaneAngle, options, relay_.get()),
      lane_width(SettingsOptionSliderType::LaneWidth, options, relay_.get()),
      volume_fx(SettingsOptionSliderType::VolumeFX, options, relay_.get()),
      background_dark(SettingsOptionSliderType::BackgroundDarkFilter, options, relay_.get()),
      tilted_note(SettingsOptionToggleType::TiltedNote, options, relay_.get()),
      large_note(SettingsOptionToggleType::LargeNote, options, relay_.get()),
      optimized_accel(SettingsOptionToggleType::OptimizedNoteAccel, options, relay_.get()),
      pause_lock(SettingsOptionToggleType::PauseButtonLock, options, relay_.get()),
      constant_scroll(SettingsOptionToggleType::ConstantScroll, options, relay_.get()) {}

GamePlaySettingsWidgets::~GamePlaySettingsWidgets() = default;

// Fills the widgets from the current record. Steppers, choosers and switches only take the values
// in; the sliders also write theirs back, in the steps of their units.
void GamePlaySettingsWidgets::InitFromOptions(const ItemLoadDtGamePlay& items) {
  const GamePlayOptions& g = options_;
  for (Lx_SettingsOption* w : {&note_speed, &note_sync, &multinote, &fastslow, &sfx_click, &sfx_gravity, &sfx_tick,
                                 &hit_error_bar})
    w->InitValue(w->FieldValue());
  // The choosers get their lists before the check at the end, which needs the current skin's
  // entry.
  noteskin.InitValue(g.noteskin, items.NoteSkins);
  background.InitValue(g.background, items.Backgrounds);
  lane_gear.InitValue(g.lane_gear_skin, items.LaneGears);
  combo_skin.InitValue(g.combo_skin, items.ComboSkins);
  acc_skin.InitValue(g.acc_skin, items.AccSkins);
  for (Lx_SettingsOptionSlider* s :
       {&combo_pos, &acc_pos, &hitline_pos, &lane_angle, &lane_width, &volume_fx, &background_dark})
    s->SetNewValue(SliderUnitsFromOptions(s->opt_type(), options_));
  // SetValue also arms the switches, so from here on a player's change is written.
  for (Lx_SettingsOptionToggle* t : {&tilted_note, &large_note, &optimized_accel, &pause_lock, &constant_scroll})
    t->SetValue(t->FieldValue());
  // Comes last because it combines the skin's entry with the switch values set just above.
  CheckNoteSkinToggleConditions();
}

void GamePlaySettingsWidgets::ApplyAll(const GamePlayOptions& preset) {
  // The whole record is copied first, because fields without a widget, such as lane_keys and
  // lane_mid_expand, would otherwise keep their old values.
  options_ = preset;
  options_.RecomputeOptNoteSpeed();
  // The widgets write into options_ as they go, so the remaining values are read from this copy
  // and not from a record that is already changing.
  const GamePlayOptions g = options_;
  note_speed.SetNewValue(g.note_speed);
  note_sync.SetNewValue(g.note_sync);
  multinote.SetNewValue(float(g.multinote));
  fastslow.SetNewValue(float(g.fastslow));
  hit_error_bar.SetNewValue(float(g.hit_error_bar));
  sfx_click.SetNewValue(float(g.keysound_type));
  sfx_gravity.SetNewValue(float(g.keysound_type_grv));
  sfx_tick.SetNewValue(float(g.keysound_type_tck));
  // Switches first, so the note skin's check sees the preset's choices.
  tilted_note.SetValue(g.noteskin_tilted);
  large_note.SetValue(g.noteskin_large_size);
  optimized_accel.SetValue(g.optimized_accel);
  pause_lock.SetValue(g.pause_lock);
  constant_scroll.SetValue(g.constant_scroll);
  // SetValue does not write, hence the explicit call. The switches still have the visibility of
  // the previous skin here; the note skin set next corrects both options if it is in the list.
  for (Lx_SettingsOptionToggle* t : {&tilted_note, &large_note, &optimized_accel, &pause_lock, &constant_scroll}) t->ApplyValue();
  // Also replaces the colour codes with those of the listed skin; for an unlisted one the preset's
  // own codes stay.
  noteskin.SetNewValue(g.noteskin);
  background.SetNewValue(g.background);
  lane_gear.SetNewValue(g.lane_gear_skin);
  combo_skin.SetNewValue(g.combo_skin);
  acc_skin.SetNewValue(g.acc_skin);
  for (Lx_SettingsOptionSlider* s :
       {&combo_pos, &acc_pos, &hitline_pos, &lane_angle, &lane_width, &volume_fx, &background_dark})
    s->SetNewValue(SliderUnitsFromOptions(s->opt_type(), g));
}

// Matches the size and tilt switches to what the current skin supports. It reads
// options_.noteskin, so the new skin must be written before the call.
void GamePlaySettingsWidgets::CheckNoteSkinToggleConditions() {
  const ItemLoad* skin = noteskin.Find(options_.noteskin);
  // For an unlisted skin nothing is known about its support, so visibility and options stay as
  // they are.
  if (!skin) return;
  large_note.SetVisible(skin->extra_support1);
  tilted_note.SetVisible(skin->extra_support2);
  // Only the options are forced, not the switch values. With the large switch on, a skin without
  // support stores false, and going back to a supporting skin stores true again.
  options_.noteskin_large_size = skin->extra_support1 && large_note.value();
  options_.noteskin_tilted = !skin->extra_support2 || tilted_note.value();
}

}  // namespace lx
