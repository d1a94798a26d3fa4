/*
 * Checks the settings widgets as the link between an options record and what the player sees.
 * Initialising a single widget only shows a value, while stepping, sliding, toggling or choosing
 * writes it to the record and asks the preview for a refresh. The recording preview logs those
 * requests by name and in order, which separates a silent initialisation from a real change. After
 * the single widgets, the GamePlaySettingsWidgets tests cover how they act together, for example
 * how the note skin decides which switches count.
 */
#include "options/settings_widgets.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace lx;

// Records what the widgets asked the preview to refresh.
struct RecordingPreview : SettingsPreview {
  std::vector<std::string> calls;
  // Tests set this to play the part of a measured offset.
  float recommended = 0.0f;
  void ResetNoteSpeed() override { calls.push_back("NoteSpeed"); }
  void ResetNoteSync() override { calls.push_back("NoteSync"); }
  void ResetMultiNote() override { calls.push_back("MultiNote"); }
  void ResetNoteSkin() override { calls.push_back("NoteSkin"); }
  void ResetSFXType() override { calls.push_back("SFXType"); }
  void ResetBackground() override { calls.push_back("Background"); }
  void ResetBackgroundDarkFilter() override { calls.push_back("DarkFilter"); }
  void ResetLaneGearSprites() override { calls.push_back("LaneGear"); }
  void ResetComboSkinObject() override { calls.push_back("ComboSkin"); }
  void ResetAccSkinObject() override { calls.push_back("AccSkin"); }
  void ResetDisplayPositions() override { calls.push_back("Positions"); }
  void ResetLaneAngles() override { calls.push_back("LaneAngles"); }
  void ResetLaneWidth() override { calls.push_back("LaneWidth"); }
  void ResetVolumeFX() override { calls.push_back("Volume"); }
  float RecommendedSync() const override { return recommended; }
  void ResetRecommendedSyncCalculation() override { calls.push_back("DiscardSamples"); }
};

// Builds a catalogue entry. An empty name becomes "Item N", so entries stay distinguishable in the
// displayed text.
ItemLoad Item(int32_t num, int64_t time, bool loved, std::string name = {}, std::string exp = {}, bool s1 = false,
              bool s2 = false) {
  ItemLoad i;
  i.num = num;
  i.time = time;
  i.loved = loved;
  i.name = name.empty() ? "Item " + std::to_string(num) : name;
  i.exp_str = std::move(exp);
  i.extra_support1 = s1;
  i.extra_support2 = s2;
  return i;
}

TEST(SettingsDisplay, FormatsRoundHalfToEvenInSinglePrecision) {
  struct Case {
    float v;
    const char* speed;
    const char* summary;
  };
  // Rounding works on the value times ten in single precision. 2.45f gives 24.5 and goes down to
  // the even 24, while 2.35f gives 23.5 and goes up to 24, so both read 2.4. Formatting the exact
  // stored values would give 2.5 and 2.3 instead.
  for (Case c : {Case{2.45f, "x<size=60>2</size>.4", "x 2.4"}, Case{2.5f, "x<size=60>2</size>.5", "x 2.5"},
                 Case{2.9999998f, "x<size=60>3</size>.0", "x 3.0"}, Case{2.35f, "x<size=60>2</size>.4", "x 2.4"},
                 Case{10.0f, "x<size=60>10</size>.0", "x 10.0"}}) {
    EXPECT_EQ(NoteSpeedText(c.v), c.speed) << c.v;
    EXPECT_EQ(PresetNoteSpeedText(c.v), c.summary) << c.v;
  }
  struct Sync {
    float s;
    const char* widget;
    const char* summary;
  };
  // The offset is shown in whole milliseconds with ties to even: 2.5 becomes 2, 12.5 becomes 12
  // and 13.5 becomes 14. Only positive results get a plus sign, and -0.5 must read 0 with no minus
  // left over.
  for (Sync c : {Sync{0.0025f, "+2<size=28> ms</size>", "+2 ms"}, Sync{-0.0005f, "0<size=28> ms</size>", "0 ms"},
                 Sync{0.0125f, "+12<size=28> ms</size>", "+12 ms"}, Sync{-0.004f, "-4<size=28> ms</size>", "-4 ms"},
                 Sync{0.0f, "0<size=28> ms</size>", "0 ms"}, Sync{0.0135f, "+14<size=28> ms</size>", "+14 ms"}}) {
    EXPECT_EQ(NoteSyncText(c.s), c.widget) << c.s;
    EXPECT_EQ(PresetNoteSyncText(c.s), c.summary) << c.s;
  }
  EXPECT_EQ(MultiNoteLabel(2), "SPLIT");
  // Label lookups return an empty text for values outside their table, negative ones included.
  EXPECT_EQ(MultiNoteLabel(4), "");
  EXPECT_EQ(FastSlowLabel(1), "PERFECT-");
  EXPECT_EQ(FastSlowLabel(-1), "");
  EXPECT_EQ(SoundKeyLabel(101), "G-01");
  // 4 is not one of the offered sound keys, so it has no label.
  EXPECT_EQ(SoundKeyLabel(4), "");
}

TEST(SettingsOption, BoundsEnableButtonsAndCyclesWrap) {
  GamePlayOptions g;
  RecordingPreview p;
  Lx_SettingsOption speed(SettingsOptionType::NoteSpeed, g, &p, {1.0f, 3.0f, 2.5f, false, 0.5f, 1.0f});
  // The record holds 2.5, so showing 3.0 here would expose any write-back. It is also the upper
  // bound, which turns the upper button off.
  speed.InitValue(3.0f);
  EXPECT_FALSE(speed.upper_interactable());
  EXPECT_TRUE(speed.lower_interactable());
  EXPECT_EQ(g.note_speed, 2.5f) << "initialising never writes back";
  EXPECT_TRUE(p.calls.empty());
  speed.Step(-1, false);
  EXPECT_TRUE(speed.upper_interactable());
  EXPECT_EQ(g.note_speed, 2.5f);
  // The second argument selects the larger step of 1.0 instead of 0.5, which takes 2.5 to 3.5
  // before clamping.
  speed.Step(+1, true);  // 3.5 clamps to 3
  EXPECT_EQ(speed.value(), 3.0f);
  EXPECT_FALSE(speed.upper_interactable());
  EXPECT_EQ(g.note_speed, 3.0f);
  EXPECT_EQ(g.opt_note_speed, 6.0f);  // optimized acceleration is on by default
  EXPECT_EQ(p.calls.back(), "NoteSpeed");

  Lx_SettingsOption multi(SettingsOptionType::MultiNoteType, g, &p);  // 0..3, cycled
  multi.InitValue(3.0f);
  // A cycled option wraps at both ends: 3 + 1 gives 0, and 0 - 1 gives 3 again.
  multi.Step(+1, false);
  EXPECT_EQ(multi.value(), 0.0f);
  EXPECT_EQ(multi.text(), "OFF");
  EXPECT_EQ(g.multinote, 0);
  multi.Step(-1, false);
  EXPECT_EQ(g.multinote, 3);
  EXPECT_EQ(multi.text(), "ALL");
  EXPECT_TRUE(multi.upper_interactable() && multi.lower_interactable()) << "a cycled option keeps its buttons";
}

TEST(SettingsOption, SoundKeysStepThroughTheOfferedKeys) {
  struct Case {
    int32_t from;
    int delta;
    int32_t to;
  };
  // Steps move along the list of offered keys and do not add to the number: after 3 comes 100, and
  // after 101 comes 200. Both ends stop without wrapping. 50 is not offered and counts as the
  // first key, so one step lands on 1.
  for (Case c : {Case{100, -1, 3}, Case{200, +1, 200}, Case{0, -1, 0}, Case{3, +1, 100}, Case{101, +1, 200},
                 Case{50, +1, 1}, Case{0, +6, 200}}) {
    GamePlayOptions g;
    g.keysound_type_grv = c.from;
    // The widget is built without a preview here, so a null preview must be accepted.
    Lx_SettingsOption w(SettingsOptionType::SFXTypeGravity, g, nullptr);
    w.InitValue(float(c.from));
    w.Step(c.delta, false);
    EXPECT_EQ(g.keysound_type_grv, c.to) << c.from << " " << c.delta;
  }
  GamePlayOptions g;
  RecordingPreview p;
  Lx_SettingsOption click(SettingsOptionType::SFXTypeClick, g, &p);
  click.InitValue(0);
  // Four places on from key 0 is 100, the first gravity key, even though this widget sets the
  // click sound.
  click.AppendDeltaToValueForSFXKeys(4);
  EXPECT_EQ(g.keysound_type, 100);
  EXPECT_EQ(click.text(), "G-00");
  EXPECT_EQ(p.calls, std::vector<std::string>{"SFXType"});
}

TEST(SettingsOption, OffsetChangesDiscardTheCalibrationAndTakeTheRecommendation) {
  GamePlayOptions g;
  RecordingPreview p;
  Lx_SettingsOption sync(SettingsOptionType::NoteSync, g, &p);
  sync.InitValue(0.0f);
  p.recommended = 0.0314f;
  sync.SetNewValueFromRecommendedSync();
  // The record keeps the full 0.0314; only the text is rounded, from 31.4 to 31.
  EXPECT_EQ(g.note_sync, 0.0314f);
  EXPECT_EQ(sync.text(), "+31<size=28> ms</size>");
  // The order counts too: the preview takes the new offset first, then drops its calibration
  // samples.
  EXPECT_EQ(p.calls, (std::vector<std::string>{"NoteSync", "DiscardSamples"}));

  // Nothing that is not a number reaches the options.
  p.recommended = std::numeric_limits<float>::quiet_NaN();
  sync.SetNewValueFromRecommendedSync();
  // Both ways in are tried, the recommendation with NaN and a direct value with infinity. Neither
  // may change the record or add to the two calls already logged.
  sync.SetNewValue(std::numeric_limits<float>::infinity());
  EXPECT_EQ(g.note_sync, 0.0314f);
  EXPECT_EQ(p.calls.size(), 2u);
}

TEST(SettingsSlider, UnitsWriteBackAndDisplay) {
  struct Case {
    SettingsOptionSliderType type;
    float value;
    const char* text;
  };
  // Slider units differ from stored units: positions are divided by 20 (400 gives 20), the angle
  // is multiplied by 10, the width is unchanged and the volume is a percentage. The background
  // filter is inverted, so no darkening reads as 100.
  const GamePlayOptions defaults;
  // The defaults in slider units.
  EXPECT_EQ(SliderUnitsFromOptions(SettingsOptionSliderType::ComboPos, defaults), 20.0f);
  EXPECT_EQ(SliderUnitsFromOptions(SettingsOptionSliderType::AccPos, defaults), 8.0f);
  EXPECT_EQ(SliderUnitsFromOptions(SettingsOptionSliderType::HitlinePos, defaults), 0.0f);
  EXPECT_EQ(SliderUnitsFromOptions(SettingsOptionSliderType::LaneAngle, defaults), 430.0f);
  EXPECT_EQ(SliderUnitsFromOptions(SettingsOptionSliderType::LaneWidth, defaults), 170.0f);
  EXPECT_EQ(SliderUnitsFromOptions(SettingsOptionSliderType::VolumeFX, defaults), 50.0f);
  EXPECT_EQ(SliderUnitsFromOptions(SettingsOptionSliderType::BackgroundDarkFilter, defaults), 100.0f);
  GamePlayOptions odd;
  odd.combo_y_pos = 419;         // integer division
  odd.lane_angle = 43.25f;       // 432.5 rounds to the even 432
  odd.keysound_vol = 0.125f;     // 12.5 -> 12
  odd.background_darken = 0.3f;  // 100 - 30
  EXPECT_EQ(SliderUnitsFromOptions(SettingsOptionSliderType::ComboPos, odd), 20.0f);
  EXPECT_EQ(SliderUnitsFromOptions(SettingsOptionSliderType::LaneAngle, odd), 432.0f);
  EXPECT_EQ(SliderUnitsFromOptions(SettingsOptionSliderType::VolumeFX, odd), 12.0f);
  EXPECT_EQ(SliderUnitsFromOptions(SettingsOptionSliderType::BackgroundDarkFilter, odd), 70.0f);

  // The text need not match the slider number. The hit line shows ten times its units, and the
  // lane width shows its distance from 170, so 150 reads -20.
  for (Case c : {Case{SettingsOptionSliderType::ComboPos, 21.0f, "420"},
                 Case{SettingsOptionSliderType::AccPos, 7.0f, "140"},
                 Case{SettingsOptionSliderType::HitlinePos, -3.0f, "-30"},
                 Case{SettingsOptionSliderType::LaneAngle, 437.0f, "43.7"},
                 Case{SettingsOptionSliderType::LaneWidth, 150.0f, "-20"},
                 Case{SettingsOptionSliderType::VolumeFX, 80.0f, "80"},
                 Case{SettingsOptionSliderType::BackgroundDarkFilter, 75.0f, "75"}}) {
    GamePlayOptions g;
    RecordingPreview p;
    Lx_SettingsOptionSlider s(c.type, g, &p);
    s.SetNewSliderValue(c.value);
    EXPECT_EQ(s.text(), c.text) << int(c.type);
    // A fresh record and preview per case make this one call per change.
    EXPECT_EQ(p.calls.size(), 1u) << "sliders always write back";
  }
  GamePlayOptions g;
  Lx_SettingsOptionSlider angle(SettingsOptionSliderType::LaneAngle, g, nullptr);
  angle.SetNewValue(437.0f);
  EXPECT_FLOAT_EQ(g.lane_angle, 43.7f);
  angle.SetNewValue(9999.0f);  // clamped to the control's range
  EXPECT_EQ(angle.control_value(), angle.config().max);
  Lx_SettingsOptionSlider combo(SettingsOptionSliderType::ComboPos, g, nullptr);
  // Only the stored value is rounded; the control itself stays at 20.5.
  combo.SetNewValue(20.5f);  // round(20.5) = 20 (even)
  EXPECT_EQ(g.combo_y_pos, 400);
  // Adding to the unrounded 20.5 gives 21.5. The record takes 22 * 20 = 440, while the text below
  // uses the control's own value, 21.5 * 20 = 430.
  combo.AppendDeltaToValue(1.0f);  // 21.5 rounds to the even 22
  EXPECT_EQ(g.combo_y_pos, 440);
  EXPECT_EQ(combo.text(), "430");
  Lx_SettingsOptionSlider bright(SettingsOptionSliderType::BackgroundDarkFilter, g, nullptr);
  bright.SetNewValue(75.0f);
  // The inversion works on writing as well: (100 - 75) / 100 = 0.25.
  EXPECT_FLOAT_EQ(g.background_darken, 0.25f);
  Lx_SettingsOptionSlider vol(SettingsOptionSliderType::VolumeFX, g, nullptr);
  // NaN is dropped, so the default volume of 0.5 stays.
  vol.SetNewValue(std::nanf(""));
  EXPECT_EQ(g.keysound_vol, 0.5f);
  vol.OnHoldingSliderHandle(true);
  EXPECT_TRUE(vol.holding());
}

TEST(SettingsToggle, AppliesOnlyAfterItsFirstValue) {
  GamePlayOptions g;
  g.note_speed = 3.0f;
  g.optimized_accel = false;
  g.RecomputeOptNoteSpeed();
  RecordingPreview p;
  Lx_SettingsOptionToggle accel(SettingsOptionToggleType::OptimizedNoteAccel, g, &p);
  accel.SetToggleValue(true);  // before SetValue: the control moves, nothing is applied
  EXPECT_FALSE(g.optimized_accel);
  EXPECT_FALSE(accel.need_value_apply());
  // The first SetValue arms the toggle. It applies nothing itself, so the preview has not been
  // called yet.
  accel.SetValue(false);
  EXPECT_TRUE(accel.need_value_apply());
  EXPECT_TRUE(p.calls.empty());
  accel.SetToggleValue(true);
  EXPECT_TRUE(g.optimized_accel);
  // Switching acceleration recomputes the derived speed, 3.0 * 2, and is announced as a note speed
  // change, since that is what the player sees move.
  EXPECT_EQ(g.opt_note_speed, 6.0f);
  EXPECT_EQ(p.calls, std::vector<std::string>{"NoteSpeed"});
  accel.SetToggleValue(false);
  EXPECT_EQ(g.opt_note_speed, 3.0f);
}

TEST(SettingsChooser, BoxesSortNamesAndSkinColours) {
  const std::vector<ItemLoad> list = {Item(0, 0, false, "Basic", "#111111"), Item(1, 500, false, "Neon", "#222222"),
                                      Item(2, -1, false, "Locked"), Item(3, 100, true, "Fav", "#333333", true, false),
                                      Item(4, 500, false, "Neon2")};
  std::vector<int32_t> order;
  for (const ItemLoad& i : SortItemsForBoxes(list)) order.push_back(i.num);
  // The loved item comes first, then the newest. Items 1 and 4 share time 500 and keep their list
  // order; item 2, with time -1, goes last.
  EXPECT_EQ(order, (std::vector<int32_t>{3, 1, 4, 0, 2}));

  GamePlayOptions g;
  RecordingPreview p;
  Lx_SettingsOptionSelectionWindow skin(SettingsOptionSelectionWindowType::NoteSkin, g, &p);
  skin.InitValue(7, list);
  EXPECT_EQ(skin.text(), "???");
  EXPECT_TRUE(p.calls.empty());
  skin.SetNewValue(1);
  EXPECT_EQ(skin.text(), "Neon");
  EXPECT_EQ(g.noteskin, 1);
  // Choosing a note skin also copies the colours from its catalogue entry, so the two fields
  // change together.
  EXPECT_EQ(g.noteskin_colorcodes, "#222222");
  EXPECT_EQ(p.calls, std::vector<std::string>{"NoteSkin"});
  skin.SetNewValue(9);  // not in the list: the number is kept, the colours stay
  EXPECT_EQ(g.noteskin_colorcodes, "#222222");
  EXPECT_EQ(skin.text(), "???");

  // The window type decides which field is written; the same item list serves both windows.
  Lx_SettingsOptionSelectionWindow bg(SettingsOptionSelectionWindowType::Background, g, &p);
  bg.InitValue(0, list);
  bg.SetNewValue(3);
  EXPECT_EQ(g.background, 3);
  EXPECT_EQ(p.calls.back(), "Background");
  EXPECT_EQ(bg.item_type(), ItemType::Backgrounds);
}

TEST(SettingsWidgets, NoteSkinDecidesTheLargeAndTiltedSwitches) {
  GamePlayOptions g;
  // Both stored values are the opposite of what skin 0 forces, so each forced change below is
  // visible.
  g.noteskin_tilted = false;
  g.noteskin_large_size = true;
  ItemLoadDtGamePlay items;
  items.NoteSkins = {Item(0, 0, false, "Plain", "#AAAAAA", false, false),
                     Item(1, 0, false, "Both", "#BBBBBB", true, true)};
  RecordingPreview p;
  GamePlaySettingsWidgets w(g, &p);
  w.InitFromOptions(items);
  // Skin 0 offers neither choice: tilted forced on, large forced off, both switches hidden.
  EXPECT_TRUE(g.noteskin_tilted);
  EXPECT_FALSE(g.noteskin_large_size);
  EXPECT_FALSE(w.tilted_note.visible());
  EXPECT_FALSE(w.large_note.visible());
  w.tilted_note.SetToggleValue(false);  // whatever the hidden switch shows
  EXPECT_TRUE(g.noteskin_tilted);

  // Once a skin offers the choices, the switches count again and their own positions are written
  // to the record, replacing the forced values.
  w.noteskin.SetNewValue(1);
  EXPECT_TRUE(w.tilted_note.visible() && w.large_note.visible());
  EXPECT_FALSE(g.noteskin_tilted);     // the switch is off
  EXPECT_TRUE(g.noteskin_large_size);  // the switch kept the stored "on"
  EXPECT_EQ(g.noteskin_colorcodes, "#BBBBBB");
  w.large_note.SetToggleValue(false);
  EXPECT_FALSE(g.noteskin_large_size);
}

TEST(SettingsWidgets, InitShowsTheFileAndAPresetWritesEverythingBack) {
  GamePlayOptions g;
  g.note_speed = 3.3f;
  g.note_sync = -0.012f;
  g.multinote = 2;
  g.keysound_type = 101;
  g.lane_width = 200;
  g.hit_error_bar = 2;
  ItemLoadDtGamePlay items;
  items.NoteSkins = {Item(0, 0, false, "Plain"), Item(1, 0, false, "Two", "#123456")};
  items.Backgrounds = {Item(0, 0, false, "Void"), Item(1, 0, false, "Sky")};
  RecordingPreview p;
  GamePlaySettingsWidgets w(g, &p);
  w.InitFromOptions(items);
  // Nothing has been pressed yet; these texts come from the record alone. The lane width reads 200
  // - 170 = 30, and Sky is background 1, the default.
  EXPECT_EQ(w.note_speed.text(), "x<size=60>3</size>.3");
  EXPECT_EQ(w.note_sync.text(), "-12<size=28> ms</size>");
  EXPECT_EQ(w.multinote.text(), "SPLIT");
  EXPECT_EQ(w.sfx_click.text(), "G-01");
  EXPECT_EQ(w.lane_width.text(), "30");
  EXPECT_EQ(w.background.text(), "Sky");
  EXPECT_EQ(w.hit_error_bar.text(), "LARGE");
  EXPECT_FALSE(w.constant_scroll.control());
  const std::string before = json::Dump(g);

  GamePlayOptions preset;
  preset.note_speed = 4.0f;
  preset.note_sync = 0.02f;
  preset.noteskin = 1;
  preset.background = 0;
  preset.optimized_accel = false;
  preset.combo_y_pos = 300;
  preset.constant_scroll = true;
  preset.hit_error_bar = 1;
  // Drops whatever initialising logged, so the search at the end sees only calls made from here
  // on.
  p.calls.clear();
  w.ApplyAll(preset);
  EXPECT_NE(json::Dump(g), before);
  EXPECT_EQ(g.note_speed, 4.0f);
  // The preset turns acceleration off, so the derived speed is 4.0 and not 8.0.
  EXPECT_EQ(g.opt_note_speed, 4.0f);
  EXPECT_EQ(g.note_sync, 0.02f);
  // The preset never set these colours; they come from the catalogue entry of skin 1, which shows
  // that ApplyAll goes through the widgets.
  EXPECT_EQ(g.noteskin_colorcodes, "#123456");
  EXPECT_EQ(g.combo_y_pos, 300);
  EXPECT_TRUE(g.constant_scroll);
  EXPECT_TRUE(w.constant_scroll.control());
  EXPECT_EQ(g.hit_error_bar, 1);
  EXPECT_EQ(w.hit_error_bar.text(), "SMALL");
  // Goes from 1 to 2; the next step wraps to 0.
  w.hit_error_bar.Step(+1, false);
  w.hit_error_bar.Step(+1, false);  // cycles round to off
  EXPECT_EQ(g.hit_error_bar, 0);
  EXPECT_EQ(w.hit_error_bar.text(), "OFF");
  w.constant_scroll.SetToggleValue(false);
  EXPECT_FALSE(g.constant_scroll);
  EXPECT_EQ(w.note_speed.text(), "x<size=60>4</size>.0");
  EXPECT_EQ(w.background.text(), "Void");
  // Only presence is checked, not order or count. Volume is expected although both records hold
  // 0.5, so ApplyAll also passes on values that did not change.
  for (const char* c : {"NoteSpeed", "NoteSync", "NoteSkin", "Background", "Positions", "LaneWidth", "Volume"})
    EXPECT_NE(std::find(p.calls.begin(), p.calls.end(), c), p.calls.end()) << c;
}

TEST(SettingsGroupTabs, OneSelectedTabShowsItsPanel) {
  const Rgba on{0x36, 0x51, 0x7F, 255}, off{0x91, 0xA0, 0xBA, 255};
  SettingsGroupTabs tabs(3, on, off);
  tabs.Select(1);
  // With three tabs the valid indexes are 0 to 2, and a bad index must leave tab 1 selected
  // instead of clearing the choice.
  tabs.Select(7);  // ignored
  EXPECT_EQ(tabs.selected(), 1);
  for (int i = 0; i < 3; ++i) {
    // Panel, button and text colour all follow the one selected index, so exactly one tab looks
    // active.
    const GroupTabLook l = tabs.tab(i).Look();
    EXPECT_EQ(l.panel_visible, i == 1);
    EXPECT_EQ(l.button_alpha, i == 1 ? 1.0f : 0.0f);
    EXPECT_EQ(l.text_colour, i == 1 ? on : off);
  }
}

}  // namespace
