/*
 * Runs one play of a song: loads the chart and music, builds the stage and the HUD, then each
 * frame hands touches and elapsed time to PlayCore and draws the FrameOutput it returns. Start
 * reads the options, builds the UI and starts LoadingSequence, which creates core_, stage_view_
 * and the world before it sets frame_step_enabled_; until then Update handles input but steps
 * nothing. The core's audio-started flag gates the clock: while it is off, the core is stepped by
 * zero seconds. Pause, countdown, ending and restart run as routines beside Update and share
 * stage_ and pause_ with it. Leaving, restarting and destruction all go through ReleaseAudio,
 * which may therefore run more than once.
 */
#include "gameplay/scene/play_op.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "catalogue/text_table.h"
#include "gameplay/note_rules.h"
#include "gameplay/scene/note_layer.h"
#include "platform/eng/animation.h"
#include "platform/log.h"
#include "platform/prefs_store.h"

namespace lx {

namespace {

constexpr const char* kTag = "Lx_PlayOp";

// Pads with zeros to four digits, as the skin folders are named: 7 gives "0007", while 12345 keeps
// its five digits. Sixteen bytes hold the longest int with its sign and terminator.
std::string D4(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d", v);
  return b;
}

// The side is 1 or 2 here, one more than the index into note_sprite_: skin 3, side 1 gives a path
// ending in "Notes/0003/1".
std::string NoteFolder(int skin, int side) {
  return "Lx_Image/Lx_GamePlayComponents/Notes/" + D4(skin) + "/" + std::to_string(side);
}

// Slot suffixes (normal, large) and whether per-lane variants exist.
struct SlotName {
  const char* normal;
  const char* large;
  // When set, LoadNotePictures also looks for five pictures with "_lane1" to "_lane5" appended to
  // the name.
  bool per_lane;
};
// The position in this table is the slot number that a note carries in picture_slot, so the order
// must not change. Slot 14, "_Impacted", is also drawn by PresentNotes over notes that have
// n_impacted set.
constexpr SlotName kSlots[15] = {
    {"_Note", "_LNote", true},         {"_Note_Mine", "_LNote_Mine", true}, {"_Note_Inv", "_LNote_Inv", true},
    {"_Joint", "_Joint", false},       {"_Joint_Mine", "_Joint_Mine", false}, {"_Joint_Inv", "_Joint_Inv", false},
    {"_End", "_End", false},           {"_End_Mine", "_End_Mine", false},   {"_End_Inv", "_End_Inv", false},
    {"_Trace", "_Trace", false},       {"_Trace_Mine", "_Trace_Mine", false}, {"_Trace_Inv", "_Trace_Inv", false},
    {"_Note_M", "_LNote_M", true},     {"_Note_M_Inv", "_LNote_M_Inv", true}, {"_Impacted", "_Impacted", false},
};

// Difficulty colours for the level chip.
constexpr Color kDifColor[8] = {Color::Rgb8(88, 200, 120), Color::Rgb8(80, 160, 255), Color::Rgb8(255, 176, 60),
                                Color::Rgb8(255, 80, 110),  Color::Rgb8(190, 110, 255), Color::Rgb8(40, 40, 48),
                                Color::Rgb8(80, 230, 230), Color::Rgb8(150, 150, 150)};

// Snaps from from_scale to full size in 0.08 s, stays opaque until `hold`, then fades out by
// `len`; the judgments use 0.55 and 0.35, so their fade takes 0.2 s. `hold` has to lie before
// `len` to keep the keys in order. Alpha ends at 0, so PlayAtEnd on this clip hides the picture.
AnimationClip Pop(const std::string& name, float len, float from_scale, float hold) {
  AnimationClip c(name, len);
  c.Track("", AnimProperty::Scale).Key(0, glm::vec3(from_scale, from_scale, 1)).Key(0.08f, glm::vec3(1, 1, 1));
  c.Track("", AnimProperty::Alpha).Key(0, 1.f).Key(hold, 1.f).Key(len, 0.f);
  return c;
}

// Scales from s0 to s1 while fading out over the whole length. As in Pop the last key has alpha 0,
// which is why new effect pictures are set with PlayAtEnd: they stay invisible until Play is
// called.
AnimationClip Burst(const std::string& name, float len, float s0, float s1) {
  AnimationClip c(name, len);
  c.Track("", AnimProperty::Scale).Key(0, glm::vec3(s0, s0, 1)).Key(len, glm::vec3(s1, s1, 1));
  c.Track("", AnimProperty::Alpha).Key(0, 1.f).Key(len, 0.f);
  return c;
}

// A sprite showing the lower `fraction` of another (the gauge fills from the bottom).
SpriteRef CropBottom(const SpriteRef& s, float fraction) {
  if (!s) return nullptr;
  // Works on a copy, because the source sprite is shared and is cropped afresh each frame.
  auto c = std::make_shared<Sprite>(*s);
  // The bottom edge uv.w stays and the top edge moves down: for a sprite spanning 0 to 1 and a
  // fraction of 0.25, uv.y becomes 0.75. The caller must shrink the drawn height by the same
  // fraction, or the picture stretches.
  c->uv.y = s->uv.w - (s->uv.w - s->uv.y) * fraction;
  return c;
}

// Pictures do not take taps unless the caller turns raycast_target back on, as the backdrops of
// the pause and error windows do.
Image& AddImage(Node& parent, const std::string& name, SpriteRef sprite, glm::vec2 size, int order) {
  auto& img = parent.Add<Image>(name, std::move(sprite));
  img.size = size;
  img.order = order;
  img.raycast_target = false;
  return img;
}

Label& AddLabel(Node& parent, const std::string& name, RectLayout layout, float font, HAlign align = HAlign::Center) {
  auto& l = parent.Add<Label>(name);
  l.SetLayout(layout);
  l.SetFontSize(font);
  l.SetAlign(align);
  l.raycast_target = false;
  return l;
}

// The caption is a child named "Text", and BuildUi finds the pause button's caption by that name.
// It is bold through markup, so text set later has to bring its own bold tags.
Button& AddButton(Node& parent, const std::string& name, const std::string& text, SpriteRef sprite, glm::vec2 pos,
                  glm::vec2 size, Color tint) {
  auto& b = parent.Add<Button>(name, std::move(sprite));
  b.SetLayout(RectLayout::At({0.5f, 0.5f}, pos, size));
  b.normal_tint = tint;
  b.pressed_tint = tint * Color(0.8f, 0.8f, 0.8f, 1);
  auto& l = b.Add<Label>("Text", "<b>" + text + "</b>");
  l.SetLayout(RectLayout::Stretch());
  // The caption scales with the button: a height of 100 gives a font size of 42.
  l.SetFontSize(size.y * 0.42f);
  l.raycast_target = false;
  return b;
}

}  // namespace

// The factory builds a new object for each load, so a restart, which loads this same scene name
// again, begins with fresh members.
void Lx_PlayOp::Register(SceneManager& scenes) {
  scenes.Register(kSceneName, [] { return std::make_unique<Lx_PlayOp>(); });
}

Lx_PlayOp::Lx_PlayOp() { clear_color = Color::Rgb8(6, 6, 14); }
Lx_PlayOp::~Lx_PlayOp() = default;

// One loaded slot of the three is enough. keys_ is null when the key sound volume is zero, which
// also gives false.
bool Lx_PlayOp::keysounds_loaded() const { return keys_ && (keys_->Loaded(0) || keys_->Loaded(1) || keys_->Loaded(2)); }

// ---------------------------------------------------------------- start-up

void Lx_PlayOp::Start() {
  // Keeps Update from stepping a play that does not exist yet; LoadingSequence sets it once the
  // chart and the world are ready.
  frame_step_enabled_ = false;
  art_ = std::make_unique<PlayArtBook>(app().GetRenderer(), app().resources());
  music_ = std::make_unique<AudioSource>(app().audio());
  music_->SetBus(AudioBus::Music);
  overlay_sound_ = std::make_unique<AudioSource>(app().audio());

  // Both option sets have to be read before PlaySettings::From combines them below.
  opts_.LoadLocalGamePlayOptions();
  sys_.LoadFromPlayerPrefs();
  auto& prefs = PrefsStore::Instance();
  // An override that is set wins over the stored preference, even when it is false. Without one, a
  // stored value of 1 or more turns autoplay on.
  const bool autoplay = autoplay_override.value_or(prefs.GetInt("AUTOPLAY", 0) >= 1);
  const glm::ivec2 screen = app().ScreenSize();
  // Records the size the lanes are measured on, so that the first Update does not take it for a
  // resize and pause.
  screen_seen_ = screen;
  settings_ = PlaySettings::From(opts_, sys_, GamePlayInfo::gaugeInfo, ScreenSize{screen.x, screen.y}, autoplay,
                                 prefs.GetFloat("CustomSlideRange", 2.0f));
  // A window narrower than 16:9 would crop the outer lanes: the view widens until the stage's
  // 16:9 width fits, for the drawn world and the lane measurements alike.
  if (screen.y > 0 && screen.x * 9 < screen.y * 16) {
    // The width seen grows with the tangent of the half angle, so the tangent is scaled and not
    // the angle. On a 1024 by 768 window the aspect is 1.333 and the factor 1.333; an angle of 60
    // degrees then becomes about 75.2.
    const float aspect = static_cast<float>(screen.x) / static_cast<float>(screen.y);
    const float half = std::atan(std::tan(glm::radians(settings_.camera.fov_y_deg) * 0.5f) * (16.0f / 9.0f) / aspect);
    settings_.camera.fov_y_deg = glm::degrees(2.0f * half);
  }
  // Has to follow the widening above, as the core is created from settings_ and the picture drawn
  // must match the lanes it measures.
  MainCamera().fov_y_degrees = settings_.camera.fov_y_deg;
  LoadKeySounds();
  LoadNotePictures();
  BuildUi();
  ShowLevelInfo();
  // The hook is optional and may also return null. Without moves_, ReleaseMusicHandleAndGoto loads
  // the next scene through the scene manager itself.
  if (make_scene_moves && (moves_ = make_scene_moves())) moves_->Start(*this);
  app().SetTargetFrameRate(sys_.target_frame_rate);
  app().device().SetAntiAliasing(sys_.anti_aliasing);
  // Started last, because the routine shows and hides nodes that BuildUi has just made.
  StartRoutine(LoadingSequence());
}

void Lx_PlayOp::LoadKeySounds() {
  // Written as a negation so that a volume that is not a number also counts as off. keys_ then
  // stays null, and its users check for that.
  if (!(opts_.keysound_vol > 0)) return;
  keys_ = std::make_unique<KeySoundPlayer>(app().audio());
  keys_->UnloadAll();
  keys_->SetVolume(opts_.keysound_vol);
  // The order fixes the slot numbers 0, 1 and 2, which the core's key sound requests refer to in
  // Present.
  const int32_t types[3] = {opts_.keysound_type, opts_.keysound_type_grv, opts_.keysound_type_tck};
  for (int slot = 0; slot < 3; ++slot) {
    const std::string path = KeySoundResourcePath(types[slot]);
    // A missing sound is logged and leaves its slot unloaded; the play goes on without it.
    if (ClipRef c = app().resources().Clip(path))
      keys_->Load(slot, c);
    else
      LogFailed(kTag, "LoadKeySound", "missing sound " + path);
  }
}

// Fills note_sprite_ as side, slot, variant: variant 0 is the picture for all lanes and variants 1
// to 5 belong to lanes 0 to 4. The side index is 0 for plain notes and 1 for gravity notes, as
// NotePicture reads it.
void Lx_PlayOp::LoadNotePictures() {
  for (int side = 0; side < 2; ++side) {
    const std::string base = NoteFolder(opts_.noteskin, side + 1);
    // The large pictures apply to the plain side alone; gravity notes keep the normal names
    // whatever the option says.
    const bool large = side == 0 && opts_.noteskin_large_size;
    for (int slot = 0; slot < 15; ++slot) {
      const std::string name = base + (large ? kSlots[slot].large : kSlots[slot].normal);
      note_sprite_[side][slot][0] = art_->Picture(name);
      if (!kSlots[slot].per_lane) continue;
      // A lane picture may be absent. Its entry is then null, and NotePicture falls back to
      // variant 0.
      for (int l = 1; l <= 5; ++l) note_sprite_[side][slot][l] = art_->Optional(name + "_lane" + std::to_string(l));
    }
  }
  bar_sprite_ = art_->Get(PlayArt::BarLine);
  slide_sprite_ = art_->Get(PlayArt::SlideBody);
  glow_sprite_ = art_->Get(PlayArt::Glow);
  tick_sprite_ = art_->Get(PlayArt::Glow);
}

void Lx_PlayOp::ShowLevelInfo() {
  const LevelContentLoad& lv = GamePlayInfo::contentInfo;
  // Also writes dif_index_, which picks the colours below, so this call has to come before them
  // and the index has to stay within the eight entries of kDifColor.
  level_text_ = LevelText(lv.dif, lv.s_level, lv.diff_label, &dif_index_);
  Node& ui = Ui();
  auto& panel = AddImage(ui, "LevelInfo", art_->Get(PlayArt::Panel), {620, 124}, 0);
  panel.SetLayout(RectLayout::At({0, 1}, {330, -82}, {620, 124}));
  panel.color = Color(0, 0, 0, 0.45f);
  SpriteRef cover = lv.cover_path.empty() ? nullptr : art_->Optional(lv.cover_path);
  auto& cov = AddImage(panel, "Cover", cover ? cover : art_->Get(PlayArt::Panel), {100, 100}, 0);
  cov.position = {-248, 0, 0};
  // Without a cover the square shows the plain panel tinted in the difficulty colour.
  if (!cover) cov.color = kDifColor[dif_index_].WithAlpha(0.6f);
  auto& title = AddLabel(panel, "Title", RectLayout::At({0, 0.5f}, {370, 22}, {470, 50}), 38, HAlign::Left);
  title.SetPlain(true);
  title.SetText(lv.music_title_displayed.empty() ? std::string("Untitled") : lv.music_title_displayed);
  title.SetShadow(Color(0, 0, 0, 0.6f));
  auto& artist = AddLabel(panel, "Artist", RectLayout::At({0, 0.5f}, {370, -24}, {470, 36}), 26, HAlign::Left);
  artist.SetPlain(true);
  artist.SetText(lv.artist);
  artist.color = Color::Rgb8(200, 205, 230);
  auto& chip = AddImage(ui, "LevelChip", art_->Get(PlayArt::Panel), {150, 44}, 0);
  chip.SetLayout(RectLayout::At({0, 1}, {115, -170}, {150, 44}));
  chip.color = kDifColor[dif_index_];
  auto& lt = AddLabel(chip, "Text", RectLayout::Stretch(), 28);
  lt.SetPlain(true);
  lt.SetText(level_text_);
}

// ---------------------------------------------------------------- loading

Routine Lx_PlayOp::LoadingSequence() {
  const LevelContentLoad& lv = GamePlayInfo::contentInfo;
  // 1. The chart.
  auto text_future = app().resources().TextAsync(lv.chart_path);
  // The routine is suspended here while frames go on. Update still handles the back key and
  // resizing meanwhile, with core_ null.
  std::optional<std::string> text = co_await text_future;
  if (!text) {
    ShowLoadFailure("The chart could not be loaded.", "no chart at \"" + lv.chart_path + "\"");
    co_return;
  }
  std::string error;
  const bool built = BuildPlay(*text, &error);
  // The chart has been parsed by now, or has failed, so its text is released before the result is
  // looked at; that way both paths release it.
  app().resources().Release(lv.chart_path);
  if (!built) {
    ShowLoadFailure("The chart could not be read.", error);
    co_return;
  }
  // Needs the core and stage view from BuildPlay, since the world is laid out from the core's lane
  // geometry.
  Initialize();
  // 2. From here on the frame step runs: notes are drawn standing at the clock's start.
  frame_step_enabled_ = true;
  stage_ = Stage::LeadIn;
  // 3. The music.
  music_path_ = lv.music_file_path;
  auto clip_future = app().resources().ClipAsync(music_path_);
  ClipRef clip = co_await clip_future;
  if (!clip) {
    ShowLoadFailure("The music could not be loaded.", "no music at \"" + music_path_ + "\"");
    co_return;
  }
  // From here the music counts as held, and OnGamePlayQuit releases it under music_path_. The flag
  // is set after the null check, so a failed load is not released.
  music_loaded_ = true;
  music_->SetClip(clip);
  music_length_ = static_cast<float>(clip->Length());
  if (loading_text_) loading_text_->SetActive(false);
  // 4. "Ready".
  ready_->SetActive(true);
  ready_->Anim().Play("ready");
  if (ClipRef s = app().resources().Clip("Audio/Effects/Ready")) app().audio().PlayOneShot(s, 0.8f);
  co_await WaitRealSeconds(kReadyWait);
  // 5. The music is due this far ahead on the hardware clock. The play clock is anchored
  // to the same moment so that both start together.
  // It is handed to the mixer now, while that time is still ahead: handed over after the
  // wait it would already have passed, and the music would start late by the overshoot.
  track_start_time_ = app().audio().HardwareTime() + kLeadIn;
  // The music is scheduled on the audio clock, while the frames count on the smoothed game clock,
  // so the same lead is added to both. If the wait below ends 0.02 s late, the first step receives
  // those 0.02 s instead of losing them.
  clock_anchor_ = app().time().SmoothSum() + kLeadIn;
  music_->PlayScheduled(track_start_time_);
  app().time().SetTimeScale(1);
  co_await WaitRealSeconds(kLeadIn);
  // 6. Go.
  ready_->SetActive(false);
  // Pausing opens only now that the music is due, since Pause and the resume act on a running
  // track.
  pause_.SetUsable(true);
  if (pause_button_) pause_button_->interactable = true;
  core_->SetAudioStarted(true);
  // Makes the next Update measure from clock_anchor_ once, instead of taking an ordinary frame
  // delta.
  first_clock_frame_ = true;
  stage_ = Stage::Playing;
  LogCompleted(kTag, "StartMusic");
}

// Parses the chart and creates the core from it. On failure it returns false with the reason in
// *error and leaves core_ null, which keeps Update from stepping.
bool Lx_PlayOp::BuildPlay(const std::string& chart_text, std::string* error) {
  ChartReadContext ctx;
  ctx.language = sys_.main_language;
  auto scripts = std::make_shared<ScriptCodes>();
  scripts->GetScriptCodeData(sys_.main_language);
  // The lookup holds a share of the script table, so the table lives as long as the reader keeps
  // the function.
  ctx.script_lookup = [scripts](std::string_view key) { return scripts->GetScriptValue(key); };
  chart_ = std::make_unique<Lx_ChartSystem>(chart_text, std::move(ctx));
  if (!chart_->ok()) {
    *error = chart_->error->Message();
    return false;
  }
  // The core takes settings_ as they stand, so the view angle must already have been widened in
  // Start.
  auto created = PlayCore::Create(PlayChartFromChart(*chart_), settings_);
  if (!created.core) {
    *error = created.error;
    return false;
  }
  core_ = std::move(created.core);
  // The chart takes over the core's note count, so both report the same total.
  chart_->totalNote = core_->totalNote();
  clock_start_ = core_->cur_music_runtime();
  stage_view_ = std::make_unique<StageView>(*core_);
  LogCompleted(kTag, "LoadChart");
  return true;
}

// Can run before the world exists, when the chart fails, or after it, when the music fails. It
// stops the frame step in both cases, and Stage::LoadFailed turns the back key into a way out of
// the scene. `what` is the message for the player; the log gets it with the reason in brackets.
void Lx_PlayOp::ShowLoadFailure(const std::string& what, const std::string& reason) {
  stage_ = Stage::LoadFailed;
  load_error_ = what + " (" + reason + ")";
  LogFailed(kTag, "LoadingSequence", load_error_);
  frame_step_enabled_ = false;
  if (loading_text_) loading_text_->SetActive(false);
  if (ready_) ready_->SetActive(false);
  if (error_panel_) {
    error_text_->SetText(what + "\n" + reason);
    error_panel_->SetActive(true);
  }
}

void Lx_PlayOp::Initialize() {
  BuildWorld();
  if (exscore_text_) exscore_text_->SetActive(sys_.show_exscore);
  // Charts without gravity lanes keep the nodes but hide the group, so the code that updates these
  // lanes needs no null checks.
  if (gravity_group_) gravity_group_->SetActive(core_->chart().show_gravity_lane);
  mode_skippable_ = GamePlayInfo::is_skippable;
  mode_trial_ = GamePlayInfo::is_trial_play;
  if (retry_button_ && mode_trial_ && !mode_skippable_) retry_button_->interactable = false;
  // With no gauge in play there is no value to read, so both texts are hidden.
  if (core_->settings().gauge.type == static_cast<int32_t>(GaugeType::None))
    for (auto* t : gauge_text_)
      if (t) t->SetActive(false);
}

void Lx_PlayOp::BuildWorld() {
  Node& w = World();
  const LaneGeometry& g = core_->geometry();
  // World pictures that fill the screen grow with a view widened for a narrow window.
  const float widening = std::tan(glm::radians(settings_.camera.fov_y_deg) * 0.5f) / std::tan(glm::radians(PlayCamera{}.fov_y_deg) * 0.5f);
  // The factor compares the tangents of the half angles and is 1 at the default camera angle. From
  // that angle, a 4:3 window widens the view by 1.333, and the pictures grow by as much to keep
  // covering it.
  const glm::vec2 canvas = app().CanvasSize() * widening;
  const std::string gear = D4(opts_.lane_gear_skin);
  const std::string lane_pics = "Lx_Image/Lx_GamePlayComponents/Backgrounds/LaneGearSkin/" + gear + "/";
  const std::string gear_parts = "Lx_Prefabs/Lx_GamePlayLaneGearSkin/LaneGear" + gear;

  // Background: the song's cover under the vignette for 0, a skin picture above 0, none below.
  if (opts_.background >= 0) {
    if (opts_.background == 0) {
      const std::string& cover = GamePlayInfo::contentInfo.cover_path;
      if (SpriteRef c = cover.empty() ? nullptr : art_->Optional(cover)) {
        auto& ci = AddImage(w, "Cover", c, {canvas.x, canvas.x}, -1001);
        ci.color = Color(0.8f, 0.8f, 0.8f, 1);
      }
    }
    bg_ = &AddImage(w, "Background", art_->Picture("Lx_Prefabs/Lx_GamePlayBGSkin/BG" + D4(opts_.background)),
                    canvas * 1.02f, -1000);
  }
  auto& dark = AddImage(w, "DarkFilter", art_->Picture("Lx_Prefabs/Lx_GamePlayBGSkin/DarkFilter"), canvas * 1.02f, -999);
  // The option is the opacity of black over the background; values outside 0 to 1 are clamped.
  dark.color = Color(0, 0, 0, std::clamp(opts_.background_darken, 0.f, 1.f));
  bg_effect_ = &AddImage(w, "BgEffect", art_->Get(PlayArt::Flash), canvas * 1.3f, -990);
  bg_effect_->color = Color::Rgb8(255, 230, 250);
  bg_effect_->Anim().Add(Burst("HighlightExplode", 0.6f, 0.9f, 1.1f));
  bg_effect_->Anim().PlayAtEnd("HighlightExplode");

  // Gravity lanes: a wall behind the plain lanes, drawn over their pictures so it shows through.
  gravity_group_ = &w.Add<Node>("GravityLanes");
  for (int l = 0; l < 5; ++l) {
    Node& lane = gravity_group_->Add<Node>("Lane" + std::to_string(l));
    // Pictures inside a lane node are placed relative to the lane's centre. Their pivot is the
    // bottom middle, so they rise from the hit line at height 0.
    lane.position = {g.lane_x_pos[l], 0, 0};
    gravity_lane_[l] = &lane;
    lane_pic_gravity_[l] = &AddImage(lane, "Border", art_->Picture(lane_pics + "MainPlay_laneG_Border"), {g.w[l], 640}, -198);
    lane_pic_gravity_[l]->pivot = {0.5f, 0};
    beam_gravity_[l] = &AddImage(lane, "KeyBeam", art_->Get(PlayArt::Beam), {g.w[l], 680}, -196);
    beam_gravity_[l]->pivot = {0.5f, 0};
    beam_gravity_[l]->color = Color::Rgb8(255, 120, 220, 150);
    beam_gravity_[l]->SetActive(false);
    hit_beam_gravity_[l] = &AddImage(lane, "GravityBeam", art_->Get(PlayArt::Beam), {160, 680}, -195);
    hit_beam_gravity_[l]->pivot = {0.5f, 0};
    hit_beam_gravity_[l]->color = Color::Rgb8(255, 150, 230);
    AnimationClip beam("Beam_Gravity", 0.3f);
    beam.Track("", AnimProperty::Alpha).Key(0, 1.f).Key(0.3f, 0.f);
    beam.Track("", AnimProperty::Scale).Key(0, glm::vec3(1, 1, 1)).Key(0.3f, glm::vec3(0.3f, 1, 1));
    hit_beam_gravity_[l]->Anim().Add(beam);
    hit_beam_gravity_[l]->Anim().PlayAtEnd("Beam_Gravity");
  }
  const char* sides[2] = {"_L", "_R"};
  for (int s = 0; s < 2; ++s) {
    const float x = s == 0 ? g.edge_x_pos[0] : g.edge_x_pos[5];
    auto& base = AddImage(*gravity_group_, std::string("EdgeBase") + sides[s],
                          art_->Picture(lane_pics + "MainPlay_laneG_Edge_Base" + sides[s]), {36, 640}, -197);
    base.position = {x, 0, 0};
    base.pivot = {0.5f, 0};
    gravity_edges_.push_back(&base);
    auto& emit = AddImage(*gravity_group_, std::string("EdgeEmit") + sides[s],
                          art_->Picture(lane_pics + "MainPlay_laneG_Edge_BaseEmit" + sides[s]), {36, 640}, -196);
    emit.position = {x, 0, 0};
    emit.pivot = {0.5f, 0};
    // Entries 2 and 3 are the gravity edges; 0 and 1 are the plain gear panels, filled further
    // down. PresentLanes pulses all four together.
    emitters_[2 + s] = &emit;
    auto& up = AddImage(*gravity_group_, std::string("EdgeUpper") + sides[s],
                        art_->Picture(lane_pics + "MainPlay_laneG_Edge_Upper" + sides[s]), {36, 120}, -196);
    // The upper piece starts at 640, where the wall below it ends.
    up.position = {x, 640, 0};
    up.pivot = {0.5f, 0};
    gravity_uppers_.push_back(&up);
  }
  gravity_hitline_ = &AddImage(*gravity_group_, "HitLine", art_->Get(PlayArt::White), {g.w[5], 6}, -195);
  gravity_hitline_->color = Color::Rgb8(255, 190, 240, 220);

  // Plain lanes.
  plain_group_ = &w.Add<Node>("PlainLanes");
  for (int l = 0; l < 5; ++l) {
    Node& lane = plain_group_->Add<Node>("Lane" + std::to_string(l));
    lane.position = {g.lane_x_pos[l], 0, 0};
    plain_lane_[l] = &lane;
    if (g.w[l] <= 0) lane.SetActive(false);  // the missing middle lane of four-lane charts
    auto& pic = AddImage(lane, "Base", art_->Picture(lane_pics + "MainPlay_laneP_Base"), {g.w[l], 52800}, -200);
    pic.pivot = {0.5f, 0};
    // The picture is cut along its length into 48 cells of 1100 units, as 52800 divided by 48.
    pic.grid = {1, 48};
    lane_pic_plain_[l] = &pic;
    beam_plain_[l] = &AddImage(lane, "KeyBeam", art_->Get(PlayArt::Beam), {g.w[l], 4096}, -150);
    beam_plain_[l]->pivot = {0.5f, 0};
    beam_plain_[l]->grid = {1, 8};
    beam_plain_[l]->color = Color::Rgb8(140, 210, 255, 120);
    beam_plain_[l]->SetActive(false);
  }
  for (int s = 0; s < 2; ++s) {
    const float x = s == 0 ? g.edge_x_pos[0] : g.edge_x_pos[5];
    auto& edge = AddImage(*plain_group_, std::string("Edge") + sides[s],
                          art_->Picture(lane_pics + "MainPlay_laneP_Edge" + sides[s]), {36, 52800}, -190);
    edge.position = {x, 0, 0};
    edge.pivot = {0.5f, 0};
    edge.grid = {1, 48};
    plain_edges_.push_back(&edge);
    // The lane gear: side panels with the gauge, lying along the outer edges.
    const std::string part = gear_parts + (s == 0 ? "L/" : "R/");
    // Centres the panels 70 units outside the outer lane edges, to the left on side 0 and to the
    // right on side 1.
    const float gx = x + (s == 0 ? -70.f : 70.f);
    // The four parts share one place and size and differ in drawing order: base, gauge base,
    // gauge, then the light on top. The height of 1800 is also the full gauge height in
    // PresentHud.
    auto add_part = [&](const char* name, int order) -> Image& {
      auto& p = AddImage(*plain_group_, std::string("Gear") + sides[s] + name, art_->Picture(part + name), {96, 1800}, order);
      p.position = {gx, 0, 0};
      p.pivot = {0.5f, 0};
      p.grid = {1, 12};
      return p;
    };
    gear_base_[s] = &add_part("Base", -188);
    gear_gauge_base_[s] = &add_part("GaugeBase", -187);
    gear_gauge_[s] = &add_part("Gauge", -186);
    gear_emit_[s] = &add_part("Emit", -185);
    emitters_[s] = gear_emit_[s];
  }
  // Keeps the uncropped picture, because PresentHud replaces the panel's sprite each frame;
  // cropping the cropped one again would shrink it further and further.
  gauge_full_sprite_ = gear_gauge_[0]->sprite;
  hitline_glow_ = &AddImage(*plain_group_, "HitGlow", glow_sprite_, {g.w[5] + 40, 260}, -141);
  hitline_glow_->color = Color::Rgb8(150, 220, 255);
  hitline_ = &AddImage(*plain_group_, "HitLine", art_->Get(PlayArt::White), {g.w[5] + 20, 14}, -140);
  hitline_->color = Color::Rgb8(235, 245, 255, 240);

  note_layer_ = &w.Add<NoteLayer>();
  note_layer_->order = -100;

  // Hit animations: row 0 on the gravity hit line, rows 1-4 on the plain hit line.
  const Color row_color[5] = {Color::Rgb8(255, 140, 230), Color::Rgb8(255, 250, 200), Color::Rgb8(140, 230, 255),
                              Color::Rgb8(120, 255, 160), Color::Rgb8(255, 190, 110)};
  for (int r = 0; r < 5; ++r)
    for (int l = 0; l < 5; ++l) {
      auto& v = AddImage(w, "Vanish" + std::to_string(r) + std::to_string(l), art_->Get(PlayArt::Burst),
                         {g.w[l] * 0.9f, g.w[l] * 0.9f}, -50);
      v.color = row_color[r];
      // The four states look alike and differ in name, so that each name ChooseLaneHitAnimation
      // may hand over here finds a clip.
      for (const char* st : {"Acc1Grav", "Acc1", "Acc2", "Acc3"}) v.Anim().Add(Burst(st, 0.32f, 0.5f, 1.4f));
      v.Anim().PlayAtEnd("Acc1");
      v.position = ToEngine(HitLineWorld(r == 0, l, 0));
      vanish_[r][l] = &v;
    }
  for (int l = 0; l < 5; ++l) {
    auto& ring = AddImage(w, "Impact" + std::to_string(l), art_->Get(PlayArt::Ring), {g.w[l] * 0.9f, g.w[l] * 0.9f}, -49);
    ring.color = Color::Rgb8(255, 170, 80);
    ring.Anim().Add(Burst("NoteImpact", 0.45f, 0.4f, 1.6f));
    ring.Anim().PlayAtEnd("NoteImpact");
    ring.position = ToEngine(HitLineWorld(false, l, 0));
    impact_[l] = &ring;
  }
  stage_view_->Update(core_->Step(0, {}));  // the lanes stand at the clock's start
}

// Takes a point on the hit line, x_offset from the lane's centre, through the lane's current
// frame, so effects follow lanes that move or tilt. The result is in stage coordinates, and
// callers convert it with ToEngine.
glm::vec3 Lx_PlayOp::HitLineWorld(bool gravity, int lane, float x_offset) const {
  const LaneGroupFrame f = gravity ? stage_view_->GravityLane(lane) : stage_view_->PlainLane(lane);
  return f.ToWorld({x_offset, 0, 0});
}

// Runs before the chart is loaded, so core_ and stage_view_ are still null; what depends on the
// chart is set in Initialize.
void Lx_PlayOp::BuildUi() {
  Node& ui = Ui();
  const std::string combo = "Lx_Prefabs/Lx_GamePlayComboSkin/ComboSkin" + D4(opts_.combo_skin) + "/";
  const std::string acc = "Lx_Prefabs/Lx_GamePlayAccSkin/AccSkin" + D4(opts_.acc_skin) + "/";
  const glm::vec2 canvas = app().CanvasSize();

  // Progress along the top edge.
  auto& track = AddImage(ui, "Progress", art_->Get(PlayArt::White), {canvas.x, 6}, 0);
  track.SetLayout(RectLayout{{0, 1}, {1, 1}, {0, -3}, {0, 6}});
  track.color = Color(1, 1, 1, 0.15f);
  progress_fill_ = &AddImage(track, "Fill", art_->Get(PlayArt::White), {0, 6}, 0);
  progress_fill_->pivot = {0, 0.5f};
  progress_fill_->color = Color::Rgb8(120, 210, 255);

  // Score, EX score.
  score_text_ = &AddLabel(ui, "Score", RectLayout::At({1, 1}, {-410, -70}, {520, 90}), 76, HAlign::Right);
  score_text_->SetStyle({.size = 76, .bold = true});
  score_text_->SetText("0");
  score_text_->SetShadow(Color(0.1f, 0.2f, 0.5f, 0.8f), {3, -3});
  exscore_text_ = &AddLabel(ui, "ExScore", RectLayout::At({1, 1}, {-410, -132}, {520, 40}), 30, HAlign::Right);
  exscore_text_->color = Color::Rgb8(190, 220, 255);

  // Combo (skin digits, "COMBO" underneath).
  const float combo_scale = [&] {
    const glm::vec2 s = app().ScreenSizeF();
    const float ratio = s.x > 0 ? s.y / s.x : 0.5625f;
    // A screen taller than 16:9 raises the combo in proportion: at 4:3 the ratio 0.75 gives about
    // 1.333. A combo_y_pos of 400 then becomes 533, less 340 about 193, where a 16:9 screen gives
    // 60.
    return ratio > 0.5625f ? ratio * 1.7778f : 1.0f;
  }();
  combo_root_ = &ui.Add<Node>("Combo");
  combo_root_->position = {0, opts_.combo_y_pos * combo_scale - 340, 0};
  SpriteRef digits = art_->Picture(combo + "Digits");
  for (int d = 0; d < 10; ++d) {
    if (!digits) break;
    auto s = std::make_shared<Sprite>(*digits);
    const float u0 = digits->uv.x, u1 = digits->uv.z;
    // The digit sheet is one row of ten equal cells. With u from 0 to 1, the digit 3 takes 0.3 to
    // 0.4.
    s->uv.x = u0 + (u1 - u0) * d / 10.f;
    s->uv.z = u0 + (u1 - u0) * (d + 1) / 10.f;
    s->pixel_size = {digits->pixel_size.x / 10.f, digits->pixel_size.y};
    digit_sprites_[d] = s;
  }
  // Five places, so PresentHud shows the last five digits of a longer combo.
  for (int i = 0; i < 5; ++i) {
    auto& d = AddImage(*combo_root_, "Digit" + std::to_string(i), nullptr, {80, 120}, 0);
    d.SetActive(false);
    combo_digits_.push_back(&d);
  }
  SpriteRef label = art_->Picture(combo + "Label");
  combo_label_ = &AddImage(*combo_root_, "Label", label, label ? label->pixel_size : glm::vec2(200, 50), 0);
  combo_label_->position = {0, -95, 0};
  combo_root_->Anim().Add([] {
    AnimationClip c("combo", 0.15f);
    c.Track("", AnimProperty::Scale).Key(0, glm::vec3(1.18f, 1.18f, 1)).Key(0.15f, glm::vec3(1, 1, 1));
    return c;
  }());
  combo_root_->SetActive(false);

  // Judgments: Miss, Perfect (best, plain, tick), Great, Good.
  Node& acc_root = ui.Add<Node>("Judgment");
  acc_root.position = {0, static_cast<float>(opts_.acc_y_pos - 340), 0};
  acc1_sprite_ = art_->Picture(acc + "Acc-Acc1");
  acc1_best_sprite_ = art_->Picture(acc + "Acc-Acc1-Best");
  acc_tick_sprite_ = art_->Picture(acc + "Acc-Tick");
  // The order 0 miss, 1 perfect, 2 great, 3 good is the one AnimateAccDisplay relies on. The
  // second picture changes its sprite among best, plain and tick, which is why it has three states
  // below.
  const SpriteRef acc_pics[4] = {art_->Picture(acc + "Acc-Miss"), acc1_sprite_, art_->Picture(acc + "Acc-Acc2"),
                                 art_->Picture(acc + "Acc-Acc3")};
  const char* acc_states[4][3] = {{"Miss", nullptr, nullptr}, {"Acc1-Best", "Acc1", "AccTick"}, {"Acc2", nullptr, nullptr},
                                  {"Acc3", nullptr, nullptr}};
  for (int i = 0; i < 4; ++i) {
    auto& a = AddImage(acc_root, "Acc" + std::to_string(i), acc_pics[i], acc_pics[i] ? acc_pics[i]->pixel_size : glm::vec2(300, 80), 0);
    for (const char* st : acc_states[i])
      if (st) a.Anim().Add(Pop(st, 0.55f, 1.25f, 0.35f));
    a.Anim().PlayAtEnd(acc_states[i][0]);
    acc_[i] = &a;
  }
  SpriteRef fast = art_->Picture(combo + "Fast"), slow = art_->Picture(combo + "Slow");
  fast_ = &AddImage(acc_root, "Fast", fast, fast ? fast->pixel_size : glm::vec2(120, 40), 0);
  slow_ = &AddImage(acc_root, "Slow", slow, slow ? slow->pixel_size : glm::vec2(120, 40), 0);
  fast_->position = slow_->position = {0, -64, 0};
  fast_->SetActive(false);
  slow_->SetActive(false);

  // Gauge texts beside the hit line.
  for (int s = 0; s < 2; ++s) {
    auto& t = AddLabel(ui, s == 0 ? "GaugeTextL" : "GaugeTextR",
                       RectLayout::At({s == 0 ? 0.f : 1.f, 0.5f}, {s == 0 ? 180.f : -180.f, -455}, {300, 100}), 64);
    t.SetStyle({.size = 64, .bold = true});
    t.SetShadow(Color(0, 0, 0, 0.7f));
    gauge_text_[s] = &t;
  }

  // Chart texts and guide hands.
  event_text_ = &AddLabel(ui, "EventText", RectLayout::At({0.5f, 0.5f}, {0, 300}, {1500, 120}), 46);
  event_text_->SetPlain(true);
  event_text_->SetShadow(Color(0, 0, 0, 0.8f), {3, -3});
  for (int h = 0; h < 2; ++h) {
    auto& hand = AddImage(ui, h == 0 ? "GuideHandL" : "GuideHandR", art_->Get(PlayArt::GuideHand), {150, 150}, 0);
    hand.color = h == 0 ? Color::Rgb8(120, 230, 255, 230) : Color::Rgb8(255, 150, 220, 230);
    hand.position = {h == 0 ? -1400.f : 1400.f, -420, 0};
    hand.SetActive(false);
    guide_hand_[h] = &hand;
  }

  // Overlays.
  const std::string ov = "Lx_Image/Lx_GamePlayComponents/Overlays/";
  auto overlay = [&](const char* name) -> Image* {
    SpriteRef s = art_->Picture(ov + name);
    // A missing or placeholder picture has no useful size of its own, so it is given 1280 by 300;
    // a real one is shown at one and a half times its size.
    auto& o = AddImage(ui, name, s, s && s != art_->Get(PlayArt::Placeholder) ? s->pixel_size * 1.5f : glm::vec2(1280, 300), 0);
    AnimationClip in("show", 0.5f);
    in.Track("", AnimProperty::Scale).Key(0, glm::vec3(1.4f, 0.2f, 1)).Key(0.25f, glm::vec3(1, 1, 1));
    in.Track("", AnimProperty::Alpha).Key(0, 0.f).Key(0.2f, 1.f);
    o.Anim().Add(in);
    o.SetActive(false);
    return &o;
  };
  ready_ = overlay("Overlay_Ready");
  ready_->Anim().Add([] {
    AnimationClip c("ready", 0.5f);
    c.Track("", AnimProperty::Scale).Key(0, glm::vec3(1.3f, 0.2f, 1)).Key(0.3f, glm::vec3(1, 1, 1));
    c.Track("", AnimProperty::Alpha).Key(0, 0.f).Key(0.3f, 1.f);
    return c;
  }());
  ready_->Anim().Add([] {
    // A slow pulse between full and 0.45 opacity, played by RestartSequence while the next load is
    // under way.
    AnimationClip c("eff_ready_stdby", 1.0f, true);
    c.Track("", AnimProperty::Alpha).Key(0, 1.f).Key(0.5f, 0.45f).Key(1.0f, 1.f);
    return c;
  }());
  // LoadingSequence sets the time scale to 1 after it has shown this picture, so the clips must
  // not depend on the scale.
  ready_->Anim().unscaled_time = true;
  overlay_fail_ = overlay("Overlay_Fail");
  overlay_fc_ = overlay("Overlay_FullCombo");
  overlay_perfect_ = overlay("Overlay_Perfect");

  loading_text_ = &AddLabel(ui, "Loading", RectLayout::At({0.5f, 0.5f}, {0, 0}, {800, 80}), 40);
  loading_text_->SetText("Loading…");
  loading_text_->color = Color(1, 1, 1, 0.7f);

  // Pause button (usable once the music is scheduled).
  SpriteRef panel = art_->Get(PlayArt::Panel);
  pause_button_ = &AddButton(ui, "PauseButton", "II", panel, {0, 0}, {96, 96}, Color(1, 1, 1, 0.25f));
  pause_button_->SetLayout(RectLayout::At({1, 1}, {-70, -70}, {96, 96}));
  pause_button_->on_click = [this] { OnClickPause(); };
  // Stays dead until LoadingSequence starts the play clock.
  pause_button_->interactable = false;
  pause_button_label_ = pause_button_->FindAs<Label>("Text");

  countdown_ = &AddLabel(ui, "Countdown", RectLayout::At({0.5f, 0.5f}, {0, 60}, {400, 240}), 200);
  countdown_->SetStyle({.size = 200, .bold = true});
  countdown_->SetShadow(Color(0, 0, 0, 0.6f), {5, -5});
  countdown_->SetActive(false);

  // Pause window.
  pause_window_ = &ui.Add<Node>("PauseWindow");
  auto& back = AddImage(*pause_window_, "Backdrop", art_->Get(PlayArt::White), canvas * 1.1f, 0);
  back.color = Color(0, 0, 0.03f, 0.72f);
  back.raycast_target = true;  // nothing under the window reacts
  auto& title = AddLabel(*pause_window_, "Title", RectLayout::At({0.5f, 0.5f}, {0, 230}, {800, 110}), 84);
  title.SetStyle({.size = 84, .bold = true});
  title.SetText("PAUSED");
  const Color button_tint = Color::Rgb8(70, 90, 160);
  AddButton(*pause_window_, "Resume", "RESUME", panel, {0, 80}, {460, 100}, Color::Rgb8(60, 150, 220)).on_click = [this] {
    OnClickResume();
  };
  retry_button_ = &AddButton(*pause_window_, "Retry", "RETRY", panel, {0, -50}, {460, 100}, button_tint);
  retry_button_->on_click = [this] { OnClickRestart(); };
  // Changes the caption alone; both wordings leave through SkipOrQuitGame.
  const bool skip = GamePlayInfo::is_skippable;
  AddButton(*pause_window_, "Quit", skip ? "SKIP" : "QUIT", panel, {0, -180}, {460, 100}, Color::Rgb8(160, 70, 100))
      .on_click = [this] { SkipOrQuitGame(); };
  pause_window_->SetActive(false);

  // Load failure: a message and the way back.
  error_panel_ = &ui.Add<Node>("LoadError");
  auto& eback = AddImage(*error_panel_, "Backdrop", art_->Get(PlayArt::White), canvas * 1.1f, 0);
  eback.color = Color(0.05f, 0, 0.02f, 0.85f);
  eback.raycast_target = true;
  error_text_ = &AddLabel(*error_panel_, "Message", RectLayout::At({0.5f, 0.5f}, {0, 90}, {1600, 220}), 40);
  error_text_->SetPlain(true);
  AddButton(*error_panel_, "Back", "BACK", panel, {0, -120}, {400, 100}, Color::Rgb8(160, 70, 100)).on_click = [this] {
    ReleaseMusicHandleAndGoto(GamePlayInfo::scene_on_quit);
  };
  error_panel_->SetActive(false);
}

// ---------------------------------------------------------------- frame step

void Lx_PlayOp::Update() {
  if (moves_) moves_->Update(*this);
  // The countdown runs on unscaled time, so the game's time scale does not stretch it.
  // ResumeCountdown watches the state that Tick changes.
  const double real_dt = app().time().UnscaledDeltaTime();
  if (pause_.Tick(real_dt)) {
    // Countdown over: play resumes.
  }
  if (const glm::ivec2 screen = app().ScreenSize(); screen != screen_seen_) {
    // A resized window moves the lanes under the player's hands: stop as for the background.
    screen_seen_ = screen;
    PauseForInterruption();
  }
  if (app().input().BackPressed()) {
    if (stage_ == Stage::LoadFailed)
      ReleaseMusicHandleAndGoto(GamePlayInfo::scene_on_quit);
    else if (pause_.paused)
      OnClickResume();
    else
      OnClickPause();
  }
  // Everything above still works without a running play, such as leaving after a failed load with
  // the back key.
  if (!frame_step_enabled_ || !core_) return;

  // Stays 0 while the clock is stopped. The core is still stepped during the lead-in and a pause,
  // so the stage is drawn and touches are passed on without time moving.
  float dt = 0;
  if (core_->audio_started()) {
    if (first_clock_frame_) {
      // The first step covers the time since the music's scheduled start.
      dt = static_cast<float>(std::max(0.0, app().time().SmoothSum() - clock_anchor_));
      first_clock_frame_ = false;
    } else {
      dt = static_cast<float>(app().time().SmoothDeltaTime());
    }
  }
  CollectTouches(touches_);
  const FrameOutput& out = core_->Step(dt, touches_);
  Present(out);
  // Presented first, so the deciding frame is seen. The flag keeps the ending from starting twice.
  if (out.decided_this_frame && !end_started_) EndGame(core_->score().clear_state());
}

void Lx_PlayOp::CollectTouches(std::vector<TouchPoint>& out) {
  out.clear();
  const Input& in = app().input();
  // The lanes were measured on the screen the play started on; the camera keeps its height
  // and centre, so a resized window maps back by scale about the centre.
  const glm::vec2 now = app().ScreenSizeF();
  const glm::vec2 then(static_cast<float>(settings_.screen.w), static_cast<float>(settings_.screen.h));
  // Say the play began at 1920 by 1080 and the window is now 960 by 540: k is 2, and a touch at x
  // 240 becomes (240 - 480) * 2 + 960 = 480, still a quarter across. A height of 0 leaves the
  // scale at 1 to avoid dividing by it.
  const float k = now.y > 0 ? then.y / now.y : 1.f;
  for (const Touch& t : in.Touches()) {
    const glm::vec2 p = (t.position - now * 0.5f) * k + then * 0.5f;
    out.push_back({t.id, p.x, p.y, t.phase});
  }
  // Keys D F Space J K hold fingers at the lane centres.
  static const Key kKeys[5] = {KeyChar('d'), KeyChar('f'), Key::Space, KeyChar('j'), KeyChar('k')};
  const auto& e = core_->edge_x_pos();
  const float y = static_cast<float>(settings_.screen.h) / 4.0f;
  for (int l = 0; l < 5; ++l) {
    const bool held = in.KeyHeld(kKeys[l]);
    const bool pressed = in.KeyPressed(kKeys[l]);
    const bool released = in.KeyReleased(kKeys[l]);
    TouchPhase ph;
    if (pressed)
      ph = TouchPhase::Began;
    else if (released || (key_down_[l] && !held))
      ph = TouchPhase::Ended;
    else if (held)
      ph = TouchPhase::Stationary;
    else
      continue;
    // Remembers the key for the next frame: if it is then no longer held and no release was
    // reported, the branch above still ends the touch.
    key_down_[l] = held && !released;
    // Ids 1000 to 1004 set the keys apart from small touch ids, one per lane, so a held key keeps
    // its id between frames. The x is halfway between the lane's two measured edges.
    out.push_back({1000 + l, (e[l] + e[l + 1]) / 2.0f, y, ph});
  }
}

// The stage view is updated first, because the lanes, notes and hit effects after it read their
// positions from it.
void Lx_PlayOp::Present(const FrameOutput& out) {
  stage_view_->Update(out);
  PresentLanes(out);
  PresentEvents(out);
  PresentNotes(out);
  if (out.shown_judgment > 0) AnimateAccDisplay(out.shown_judgment);
  for (const JudgmentEvent& j : out.judgments) AnimateLane(j);
  if (keys_)
    for (const KeySoundRequest& k : out.key_sounds) keys_->Play(k.slot);
  PresentHud(out);
}

void Lx_PlayOp::PresentLanes(const FrameOutput& out) {
  const StageView& sv = *stage_view_;
  plain_group_->position = ToEngine(sv.plain_group().origin);
  plain_group_->rotation = ToEngine(sv.plain_group().rotation);
  gravity_group_->position = ToEngine(sv.gravity_group().origin);
  gravity_group_->rotation = ToEngine(sv.gravity_group().rotation);
  for (int l = 0; l < 5; ++l) {
    plain_lane_[l]->rotation = ToEngine(LaneTilt(out.lane_angle[0][l]));
    // In these arrays the first index is 0 for the plain lanes and 1 for the gravity lanes.
    gravity_lane_[l]->rotation = ToEngine(LaneTilt(out.lane_angle[1][l]));
    lane_pic_plain_[l]->alpha = out.lane_opacity[0][l];
    lane_pic_gravity_[l]->alpha = out.lane_opacity[1][l];
    beam_plain_[l]->SetActive(out.key_beam_plain[l]);
    beam_gravity_[l]->SetActive(out.key_beam_gravity[l] && core_->chart().show_gravity_lane);
  }
  // Edge colours follow the whole-group opacities only when they change.
  const float ap = out.whole_alpha_plain / 255.0f, ag = out.whole_alpha_gravity / 255.0f;
  // True when the values differ by more than a millionth of the larger one, with a floor of 8
  // float epsilons near zero. One step of the 0 to 255 opacity is about 0.0039, so real changes
  // pass and rounding noise does not.
  auto changed = [](float a, float b) {
    return std::abs(a - b) > std::max(1e-6f * std::max(std::abs(a), std::abs(b)), 8 * std::numeric_limits<float>::epsilon());
  };
  if (changed(ap, last_alpha_plain_)) {
    last_alpha_plain_ = ap;
    for (Image* e : plain_edges_) e->alpha = ap;
    for (int s = 0; s < 2; ++s)
      for (Image* p : {gear_base_[s], gear_emit_[s], gear_gauge_[s], gear_gauge_base_[s]}) p->alpha = ap;
    hitline_->alpha = ap;
  }
  if (changed(ag, last_alpha_gravity_)) {
    last_alpha_gravity_ = ag;
    for (Image* e : gravity_edges_) e->alpha = ag;
    for (Image* e : gravity_uppers_) e->alpha = ag;
    gravity_hitline_->alpha = ag;
  }
  for (Label* t : gauge_text_) t->alpha = ap;
  // Multiplied by the group opacity, so the glow disappears with the plain lanes; a negative beat
  // value counts as none.
  hitline_glow_->alpha = std::max(0.f, out.beat_glow) * 0.55f * ap;
  // Reads the gravity edge's opacity, so it has to come after the update above. The pulse needs at
  // least 0.9: a group value of 230 gives 0.902 and lights up, 229 gives 0.898 and stays dark.
  const float emit = gravity_edges_[0]->alpha >= 0.9f ? 0.75f * std::max(0.f, out.beat_glow) : 0.f;
  // Written to the colour's alpha and not to `alpha`, which on the gear panels already carries the
  // group opacity.
  for (Image* e : emitters_) e->color.a = emit;
}

void Lx_PlayOp::PresentEvents(const FrameOutput& out) {
  // Switching autoplay clears the key beams that PresentLanes has just set for this frame, so this
  // must run after it.
  if (out.auto_changed)
    for (int l = 0; l < 5; ++l) {
      beam_plain_[l]->SetActive(false);
      beam_gravity_[l]->SetActive(false);
    }
  if (out.text_key != cur_txtev_index_) {
    // The label is rewritten only when the key changes. Key 0, or a key the chart does not know,
    // leaves the text empty and so clears the label.
    cur_txtev_index_ = out.text_key;
    std::string text;
    if (cur_txtev_index_ != 0) {
      auto it = chart_->TextEventKeys.find(cur_txtev_index_);
      if (it != chart_->TextEventKeys.end()) text = it->second.txt;
    }
    event_text_->SetText(text);
  }
  for (int32_t idx : out.background_effects) {
    if (idx == 1) bg_effect_->Anim().Play("HighlightExplode");
    // Numbers 11 to 15 mean the impact ring of lanes 0 to 4: 13 plays impact_[2]. Numbers outside
    // the two tests are ignored.
    if (idx >= 11 && idx <= 15) impact_[idx - 11]->Anim().Play("NoteImpact");
  }
  for (int h = 0; h < 2; ++h) {
    const float size = out.guidehand_size[h];
    // A size of zero, below zero or not a number hides the hand.
    if (!(size > 0)) {
      guide_hand_[h]->SetActive(false);
      continue;
    }
    guide_hand_[h]->SetActive(true);
    guide_hand_[h]->position = {out.guidehand_pos[h], -420, 0};
    guide_hand_[h]->scale = {size, size, 1};
  }
}

// Prefers the picture of the note's lane and falls back to the one for all lanes, also when the
// lane is outside 0 to 4. The result may be null, and PresentNotes then skips the note.
SpriteRef Lx_PlayOp::NotePicture(const Lx_NoteObj& n) const {
  if (n.picture_slot < 0 || n.picture_slot >= 15) return nullptr;
  const auto& slot = note_sprite_[n.is_gravity ? 1 : 0][n.picture_slot];
  if (n.n_lane >= 0 && n.n_lane < 5 && slot[n.n_lane + 1]) return slot[n.n_lane + 1];
  return slot[0];
}

void Lx_PlayOp::PresentNotes(const FrameOutput& out) {
  StageView& sv = *stage_view_;
  // Fills the lists of bars, slides and notes that the loops below read, so it must run before
  // them.
  sv.PlaceAll(out);
  NoteLayer& layer = *note_layer_;
  // The layer is rebuilt from nothing each frame; whatever is not added again disappears.
  layer.Clear();
  const auto& notes = core_->notes();
  const LaneGeometry& g = core_->geometry();

  // Bar lines, in the plain colour at the last lane's opacity.
  const Color bar_color(1, 1, 1, 0.55f * out.lane_opacity[0][4]);
  for (const PlacedBar& b : sv.bars()) {
    const auto& bar = notes.b_all[b.bar];
    layer.AddQuad(-200, bar_sprite_, ToEngine(b.world), ToEngine(b.rotation), {bar.size.x, 24}, bar_color);
  }
  // Slide bodies.
  LocalVertex v[10];
  for (const PlacedSlide& s : sv.slides()) {
    const Lx_SlideMesh& m = core_->meshes()[s.mesh];
    bool any = false;
    for (int i = 0; i < 10; ++i) {
      v[i] = {ToEngine(s.world[i]), Color::FromVec(m.colors[i]), Lx_SlideMesh::uvs[i]};
      any |= m.colors[i].a > 0;
    }
    // A body whose ten corners are all fully transparent is left out, together with its hold glow.
    if (!any) continue;
    // Orders are spaced by ten so that an extra picture can lie between two notes: the impact mark
    // of a note with order 5 goes in at 51, above the note at 50 and below the next at 60.
    layer.AddMesh(m.draw_order * 10, slide_sprite_, v, 10, Lx_SlideMesh::triangles.data(),
                  static_cast<int>(Lx_SlideMesh::triangles.size()));
    if (s.held && m.active)
      layer.AddQuad(-60, glow_sprite_, ToEngine(s.effect_world), glm::quat(1, 0, 0, 0), {260, 260},
                    Color::FromVec(m.colors[5]).WithAlpha(0.9f));
  }
  // Notes and ticks.
  for (const PlacedNote& p : sv.notes()) {
    const Lx_NoteObj& n = notes.n_all[p.note];
    if (p.parked) continue;
    if (n.IsTick()) {
      // A tick follows its slide: it is skipped when the mesh's first corner is transparent and
      // otherwise takes that corner's colour. Ticks without a mesh are white.
      if (n.mesh >= 0 && core_->meshes()[n.mesh].colors[0].a <= 0) continue;  // ticks of hidden slides
      const Color c = n.mesh >= 0 ? Color::FromVec(core_->meshes()[n.mesh].colors[0]) : Color::White();
      layer.AddQuad(-115, tick_sprite_, ToEngine(p.world), ToEngine(p.rotation), {90, 90}, Color(1, 1, 1, 0.9f) * c);
      continue;
    }
    SpriteRef pic = NotePicture(n);
    if (!pic) continue;
    const glm::vec3 c = ToEngine(p.world);
    const glm::quat r = ToEngine(p.rotation);
    layer.AddQuad(n.draw_order * 10, pic, c, r, n.size, Color::White());
    if (n.n_impacted) layer.AddQuad(n.draw_order * 10 + 1, note_sprite_[n.is_gravity ? 1 : 0][14][0], c, r, n.size, Color::White());
  }
  (void)g;
}

// Sends each picture either to the start of its clip or to the end. The end is transparent, so a
// new judgment also wipes the previous one of another kind.
void Lx_PlayOp::AnimateAccDisplay(int judgment) {
  const AccDisplay d = ChooseAccDisplay(judgment);
  if (d.miss)
    acc_[0]->Anim().Play("Miss");
  else
    acc_[0]->Anim().PlayAtEnd("Miss");
  acc_[1]->sprite = d.perfect_state == "Acc1-Best" ? acc1_best_sprite_ : (d.perfect_state == "Acc1" ? acc1_sprite_ : acc_tick_sprite_);
  // The three perfect pictures may differ in size, so the size follows each swap.
  if (acc_[1]->sprite) acc_[1]->size = acc_[1]->sprite->pixel_size;
  if (d.perfect_from_start)
    acc_[1]->Anim().Play(d.perfect_state);
  else
    acc_[1]->Anim().PlayAtEnd(d.perfect_state);
  if (d.great)
    acc_[2]->Anim().Play("Acc2");
  else
    acc_[2]->Anim().PlayAtEnd("Acc2");
  if (d.good)
    acc_[3]->Anim().Play("Acc3");
  else
    acc_[3]->Anim().PlayAtEnd("Acc3");
  // The end of this clip is normal scale, not transparent, so the combo stays visible when it does
  // not bounce.
  if (d.combo_from_start)
    combo_root_->Anim().Play("combo");
  else
    combo_root_->Anim().PlayAtEnd("combo");
}

void Lx_PlayOp::AnimateLane(const JudgmentEvent& j) {
  const auto a = ChooseLaneHitAnimation(j);
  // Some judgments have no hit animation; nothing is played for them.
  if (!a) return;
  Image* cell = vanish_[a->row][a->lane];
  // Placed anew for each hit, because the lane may have moved since BuildWorld and the hit may lie
  // off its centre. Row 0 belongs to the gravity line.
  cell->position = ToEngine(HitLineWorld(a->row == 0, a->lane, a->x_offset));
  cell->Anim().Play(a->state);
  if (a->gravity_beam && core_->chart().show_gravity_lane) {
    Image* beam = hit_beam_gravity_[a->lane];
    beam->position = {a->x_offset, 340, 0};
    beam->Anim().Play("Beam_Gravity");
  }
}

void Lx_PlayOp::PresentHud(const FrameOutput& out) {
  const ScoreKeeper& sk = core_->score();
  // Score rolls towards its target.
  const float target = static_cast<float>(sk.ScoreDisplayTarget());
  // The share of the remaining distance covered this frame, about 0.23 at 60 frames a second: from
  // 0 towards 1000 the score shows 233, then 412. Capped at 1, so a frame longer than a fourteenth
  // of a second cannot overshoot.
  const float step = static_cast<float>(std::min(1.0, app().time().UnscaledDeltaTime() * 14.0));
  score_shown_ += (target - score_shown_) * step;
  // Each step covers a part of what is left, so the roll would only creep up on the target; within
  // one point it jumps there.
  if (std::abs(target - score_shown_) < 1) score_shown_ = target;
  score_text_->SetText(FormatThousands(static_cast<int64_t>(score_shown_)));
  const Color tint = sk.score_text_tint == TextTint::Green ? Color::Rgb8(150, 255, 170) : Color::White();
  score_text_->color = tint;
  if (exscore_text_->Active()) exscore_text_->SetText("EX " + sk.ExScoreText());

  // Combo.
  const int combo = sk.combo_cur;
  combo_root_->SetActive(combo >= 2);
  if (combo >= 2) {
    const std::string digits = std::to_string(combo);
    const int n = std::min<int>(static_cast<int>(digits.size()), static_cast<int>(combo_digits_.size()));
    const float w = 84;
    for (int i = 0; i < static_cast<int>(combo_digits_.size()); ++i) {
      Image* d = combo_digits_[i];
      if (i >= n) {
        d->SetActive(false);
        continue;
      }
      d->SetActive(true);
      // Counts from the end of the number, so a combo of 123456 shows 23456 in the five places.
      d->sprite = digit_sprites_[digits[digits.size() - n + i] - '0'];
      d->size = {w, 126};
      // Centres the digits about the root: three digits stand at -84, 0 and 84.
      d->position = {(i - (n - 1) / 2.0f) * w, 0, 0};
    }
  }
  fast_->SetActive(out.fastslow == 1);
  slow_->SetActive(out.fastslow == 2);

  // Gauge: both panels fill from the bottom; the texts read the value.
  const float gauge = std::clamp(sk.gauge_percentage, 0.f, 100.f) / 100.f;
  for (int s = 0; s < 2; ++s) {
    gear_gauge_[s]->sprite = CropBottom(gauge_full_sprite_, gauge);
    // Shrinks the height by the fraction the sprite was cropped by, so the visible part keeps its
    // proportions: a gauge of 50 is 900 high.
    gear_gauge_[s]->size.y = 1800 * gauge;
    gear_gauge_[s]->color = gauge > 0.3f ? Color::White() : Color::Rgb8(255, 120, 120);
    gauge_text_[s]->SetText(sk.GaugeDisplayText());
  }
  // The bar is left alone while the music is not playing, so it keeps its place during a pause.
  if (music_ && music_length_ > 0 && music_->IsPlaying()) {
    const float p = std::clamp(static_cast<float>(music_->Time() / music_length_), 0.f, 1.f);
    progress_fill_->size.x = app().CanvasSize().x * p;
  }
}

// ---------------------------------------------------------------- end of play

void Lx_PlayOp::EndGame(ClearState clear_state) {
  // Guards against a second call, which would start a second EndSequence and another scene change.
  if (end_started_) return;
  end_started_ = true;
  stage_ = Stage::Ending;
  // A clear state other than the three below has neither overlay nor sound and goes straight to
  // the routine.
  Image* overlay = nullptr;
  const char* sound = nullptr;
  if (clear_state == ClearState::Failed) {
    music_->Stop();  // the gauge emptied: the music ends here
    overlay = overlay_fail_;
    sound = "Audio/Effects/Overlay_Fail";
  } else if (clear_state == ClearState::Perfect) {
    overlay = overlay_perfect_;
    sound = "Audio/Effects/Overlay_Perfect";
  } else if (clear_state == ClearState::FullCombo) {
    overlay = overlay_fc_;
    sound = "Audio/Effects/Overlay_FullCombo";
  }
  if (overlay) {
    overlay->SetActive(true);
    overlay->Anim().Play("show");
  }
  if (sound)
    if (ClipRef c = app().resources().Clip(sound)) {
      overlay_sound_->SetClip(c);
      overlay_sound_->Play();
    }
  // Closes the pause button for the ending, since the clock must not be stopped and resumed by
  // hand any more.
  pause_.SetUsable(false);
  pause_button_->interactable = false;
  StartRoutine(EndSequence(clear_state));
}

Routine Lx_PlayOp::EndSequence(ClearState clear_state) {
  co_await NextFrame();
  while (music_->IsPlaying()) co_await NextFrame();
  while (overlay_sound_->IsPlaying()) {
    // The music is over by now. The clock is held while the overlay sound finishes, though the
    // frame step goes on drawing.
    core_->SetAudioStarted(false);
    co_await NextFrame();
  }
  const ScoreKeeper& sk = core_->score();
  const GameRecordDetail d = core_->Detail();
  (void)clear_state;
  // Stored before the scene changes, because the core goes away with this scene and the result has
  // to outlive it.
  GamePlayInfo::detail = d;
  (void)sk;
  LogCompleted(kTag, "EndGame");
  ReleaseMusicHandleAndGoto(GamePlayInfo::scene_on_complete);
}

// Runs when leaving and again from OnDestroy. keys_ may be null, and the music part is guarded by
// music_loaded_, so a repeat does not release the music twice.
void Lx_PlayOp::ReleaseAudio() {
  if (keys_) {
    for (int slot = 0; slot < 3; ++slot) keys_->Unload(slot);
  }
  OnGamePlayQuit();
}

void Lx_PlayOp::OnGamePlayQuit() {
  // The flag pairs one load with one release, and also covers a play whose music was not loaded.
  if (!music_loaded_) return;
  music_->Stop();
  // The source lets go of the clip before the resource is released.
  music_->SetClip(nullptr);
  app().resources().Release(music_path_);
  music_loaded_ = false;
}

void Lx_PlayOp::ReleaseMusicHandleAndGoto(const std::string& scene) {
  // The first departure wins: a second tap, or the ending arriving after a quit, does nothing.
  if (stage_ == Stage::Left) return;
  ReleaseAudio();
  stage_ = Stage::Left;
  frame_step_enabled_ = false;
  if (moves_) moves_->Goto(*this, scene);
  else if (!app().scenes().Load(scene)) LogFailed(kTag, "ReleaseMusicHandleAndGoto", "no scene named " + scene);
}

void Lx_PlayOp::SkipOrQuitGame() { ReleaseMusicHandleAndGoto(GamePlayInfo::scene_on_quit); }

void Lx_PlayOp::OnDestroy() {
  ReleaseAudio();
  if (overlay_sound_) overlay_sound_->Stop();
}

// ---------------------------------------------------------------- pause

void Lx_PlayOp::OnClickPause() {
  const auto tap = pause_.OnClickPause(app().time().TimeScale(), opts_.pause_lock);
  if (tap == PauseControl::Tap::Ignored) return;
  pause_button_label_->SetText("<b>||</b>");
  // Under the pause lock one tap may merely arm the button. The game then plays on, and
  // PauseArmWait looks after the caption.
  if (tap == PauseControl::Tap::Armed) {
    StartRoutine(PauseArmWait());
    return;
  }
  Pause();
}

Routine Lx_PlayOp::PauseArmWait() {
  co_await WaitUntil([this] { return !pause_.clicked_once; });
  // If the armed tap lapsed without a pause, the caption goes back to normal. After a real pause
  // OnClickResume restores it instead.
  if (!pause_.paused) pause_button_label_->SetText("<b>II</b>");
}

// Stops the music and the play clock together, so they stay in step; Update then steps the core by
// zero seconds. The time scale is left as it is.
void Lx_PlayOp::Pause() {
  pause_window_->SetActive(true);
  music_->Pause();
  core_->SetAudioStarted(false);
  LogInfo(kTag, "paused");
}

void Lx_PlayOp::OnFocus(bool has_focus) {
  if (!has_focus) PauseForInterruption();
}

void Lx_PlayOp::PauseForInterruption() {
  if (!core_) return;
  if (pause_.ShouldPauseOnBackground(core_->audio_started())) {
    // No tap went through pause_ here, so its state is set by hand. Clearing clicked_once also
    // ends a PauseArmWait that is still waiting.
    pause_.paused = true;
    pause_.clicked_once = false;
    Pause();
  }
}

void Lx_PlayOp::OnClickResume() {
  if (!pause_.OnClickResume()) return;
  pause_button_label_->SetText("<b>II</b>");
  pause_window_->SetActive(false);
  // The window closes at once, but music and clock stay stopped until the countdown has run out.
  StartRoutine(ResumeCountdown());
}

Routine Lx_PlayOp::ResumeCountdown() {
  countdown_->SetActive(true);
  while (pause_.countdowning) {
    // Rounded up, so 2.4 seconds left reads 3 and the last second reads 1.
    countdown_->SetText(std::to_string(static_cast<int>(std::ceil(pause_.countdown_left))));
    co_await NextFrame();
  }
  countdown_->SetActive(false);
  // The play may have ended or been left during the countdown; the music must not start again
  // then.
  if (stage_ != Stage::Playing) co_return;
  music_->UnPause();
  // first_clock_frame_ stays false, so the clock goes on with ordinary frame deltas and the paused
  // time is not added.
  core_->SetAudioStarted(true);
}

void Lx_PlayOp::OnClickRestart() {
  if (mode_trial_ || !pause_.paused) return;
  if (!pause_.OnClickRestart()) return;
  StartRoutine(RestartSequence());
}

Routine Lx_PlayOp::RestartSequence() {
  // The play being replaced lets go of its music and key sounds before the new one loads.
  ReleaseAudio();
  frame_step_enabled_ = false;
  // Loads the scene in the background but holds back its activation, so this one stays on screen
  // with the Ready picture until the last line here.
  restart_load_ = app().scenes().LoadAsync(kSceneName, false);
  pause_window_->SetActive(false);
  ready_->SetActive(true);
  ready_->Anim().Play("eff_ready_stdby");
  co_await WaitRealSeconds(1.0);
  app().time().SetTimeScale(1);
  // A load whose activation is held back is taken as ready at 0.9, so waiting for 1 could last
  // forever.
  co_await WaitUntil([this] { return restart_load_->Progress() >= 0.9f; });
  co_await WaitRealSeconds(1.0);
  // Set before the new scene takes over, so a late quit or ending in this one cannot request
  // another scene.
  stage_ = Stage::Left;
  restart_load_->allow_activation = true;
}

}  // namespace lx
