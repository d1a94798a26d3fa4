/*
 * Runs a live preview for the gameplay settings: a sample chart plays against a looping music
 * clip, on a clock taken from the audio mixer. The factory loads both; without the clip there is
 * no stage, without the chart only the music runs. Each Step keeps the loop scheduled, filters the
 * input, advances the play and hands its frame to the lane, note and HUD presenters. The caller
 * edits the shared options first and then calls the matching Reset method, which reads them again
 * and rebuilds as little as that option needs.
 */
#include "frontend/scenes/gameplay_settings_stage.h"

#include <algorithm>
#include <optional>
#include <set>

#include "catalogue/settings_content.h"
#include "chart/chart_system.h"
#include "frontend/scenes/play/hud_presenter.h"
#include "frontend/scenes/play/lane_presenter.h"
#include "frontend/scenes/play/note_presenter.h"
#include "frontend/scenes/play/play_art.h"
#include "frontend/scenes/play/play_audio.h"
#include "frontend/scenes/play/play_input.h"
#include "frontend/scenes/play/stage_view.h"
#include "gameplay/settings_preview.h"
#include "options/system_options.h"
#include "platform/eng/app.h"
#include "platform/log.h"
#include "platform/prefs_store.h"

namespace lx::scenes {

namespace {

constexpr const char* kPreviewTag = "Lx_GamePlaySettings";

// Holds the scene and the options by reference, so both must outlive it. A null play_ means the
// chart was missing or refused, and the methods that need a play then return early.
class Stage final : public GamePlaySettingsStage {
 public:
  Stage(Scene& scene, GamePlayOptions& options, ClipRef loop, std::optional<PlayChart> chart)
      : scene_(scene), options_(options), loop_(std::move(loop)), a_(scene.app().audio()), b_(scene.app().audio()) {
    for (AudioSource* s : {&a_, &b_}) {
      s->SetBus(AudioBus::Music);
      s->SetClip(loop_);
    }
    // Has to come before Settings(), which passes sys_ into the play's settings.
    sys_.LoadFromPlayerPrefs();
    if (chart) {
      auto made = PreviewPlay::Create(std::move(*chart), Settings());
      if (made.ok()) play_ = made.take();
      else LogFailed(kPreviewTag, "LoadPreview", made.message());
    }
    // Art and audio exist only alongside a play. Both must be ready before BuildWorld, which
    // dereferences art_.
    if (play_) {
      art_ = std::make_unique<PlayArtBook>(scene.app().GetRenderer(), scene.app().resources());
      audio_ = std::make_unique<PlayAudio>(scene.app().audio(), scene.app().resources());
      LoadKeySounds();
      BuildWorld();
    }
    // The loop starts half a second ahead, so the first start is never late.
    Schedule(music_.Begin(Hw(), 0.5));
  }
  ~Stage() override {
    a_.Stop();
    b_.Stop();
    if (root_) root_->Destroy();
    if (hud_root_) hud_root_->Destroy();
  }

  // Mode 0 is the calibration: music audible, HUD hidden. Any other mode silences the music and
  // shows the HUD.
  void ChangePreviewMode(int mode) override {
    mode_ = mode;
    if (play_) play_->SetSection(mode);
    if (hud_root_) hud_root_->SetActive(mode != 0);
    ApplyVolume();
  }
  // The parent is kept, because later HUD rebuilds add a fresh node under it.
  void AttachOverlay(Node& parent) override {
    hud_parent_ = &parent;
    BuildHud();
  }
  void SetMusicMuted(bool muted) override {
    muted_ = muted;
    ApplyVolume();
  }
  void Step(float) override {
    // Polled before the play_ check, so the music keeps looping even without a chart.
    if (auto next = music_.Poll(Hw())) Schedule(*next);
    if (!play_) return;
    App& app = scene_.app();
    // A failed rebuild leaves screen_ unchanged, so the next Step tries again.
    if (app.ScreenSize() != screen_) Refresh(true);
    const double now = app.FrameInputTime();
    events_.clear();
    // Invalid lane keys are skipped, and the scancodes set earlier stay in force.
    if (GamePlayOptions::ValidLaneKeys(options_.lane_keys)) {
      std::array<int, 5> codes{};
      for (int l = 0; l < 5; ++l) codes[size_t(l)] = options_.lane_keys[size_t(l)];
      input_.SetLaneScancodes(codes);
    }
    const glm::vec2 screen = app.ScreenSizeF();
    const ScreenSize start = play_->settings().screen;
    input_.CollectEvents(app.input(), screen, start, play_->core().edge_x_pos(), accept_from_,
                         [this](double t) { return float(Elapsed(t)); }, events_);
    // A finger that went down on a widget is the widget's, not a lane's.
    std::erase_if(events_, [&](const TouchEvent& e) {
      if (e.id >= 1000) return false;
      if (e.phase == TouchPhase::Began) {
        // Event positions are in the pixels of the screen the play was built for, so they are
        // scaled to the current one: x 960 of 1920 becomes 640 on a screen 1280 wide.
        const bool on_widget = app.IsPointerOverControl({e.x * screen.x / float(start.w), e.y * screen.y / float(start.h)});
        // The choice is made once, at Began, and holds for later events with that id even if the
        // finger slides off the widget. A new Began decides afresh.
        if (on_widget) widget_touches_.insert(e.id); else widget_touches_.erase(e.id);
      }
      return widget_touches_.count(e.id) > 0;
    });
    for (const TouchEvent& e : events_)
      if (e.phase == TouchPhase::Ended || e.phase == TouchPhase::Canceled) widget_touches_.erase(e.id);
    const double elapsed = Elapsed(now);
    // Notes are drawn for the moment the picture is seen, while input is judged at elapsed. A lead
    // of 0.016 s and an offset of 20 ms ask for the time 0.036 s ahead. A negative offset could
    // put this before elapsed, hence the max below.
    const double show = Elapsed(now + app.DisplayLead() + sys_.visual_offset_ms / 1000.0);
    const PreviewPlay::Frame& f = play_->Step(elapsed, std::max(show, elapsed), events_);
    if (on_calibration_hit)
      for (float d : play_->CalibrationSamples(f)) on_calibration_hit(d);
    Present(f);
  }

  // The options that shape the notes or the lanes build the preview again where it stands.
  void ResetNoteSpeed() override { Refresh(false); }
  void ResetMultiNote() override { Refresh(false); }
  // Passing true also recreates the scene nodes, needed here because the note pictures are loaded
  // in BuildWorld. Passing false replaces only the play's data and the view.
  void ResetNoteSkin() override { Refresh(true); }
  void ResetBackground() override { Refresh(true); }
  void ResetBackgroundDarkFilter() override { Refresh(true); }
  void ResetLaneGearSprites() override { Refresh(true); }
  void ResetDisplayPositions() override { Refresh(true); }
  void ResetLaneAngles() override { Refresh(true); }
  void ResetLaneWidth() override { Refresh(true); }
  void ResetComboSkinObject() override { BuildHud(); }
  void ResetAccSkinObject() override { BuildHud(); }
  void ResetSFXType() override { LoadKeySounds(); }
  // The volume is an argument of the key sound load, so a change of volume loads them again.
  void ResetVolumeFX() override { LoadKeySounds(); }

  void ResetNoteSync() override {
    // The offset moves where the notes meet the music: both start again together.
    a_.Stop();
    b_.Stop();
    // Both players are stopped first, since either may be sounding or already scheduled. A lead of
    // 0 starts the loop at once.
    Schedule(music_.Begin(Hw(), 0.0));
    if (play_) {
      Refresh(false);
      play_->Restart(options_.note_sync);
    }
  }

  // For the benchmark and tests: the preview's play, none without content.
  const PreviewPlay* play() const override { return play_.get(); }
  size_t DrawnNotes() const override { return drawn_; }

 private:
  double Hw() const { return scene_.app().audio().HardwareTime(); }
  PlaySettings Settings() const {
    const glm::ivec2 s = scene_.app().ScreenSize();
    PlaySettings p = PlaySettings::From(options_, sys_, GaugeValues{GaugeType::None}, ScreenSize{s.x, s.y}, false,
                                        PrefsStore::Instance().GetFloat("CustomSlideRange", 2.0f));
    p.note_sync = options_.note_sync;
    return p;
  }
  // Seconds of the loop heard by monotonic time t since the last start (the player's sound
  // offset taken off, as the play does).
  double Elapsed(double t) const {
    // If the mixer can't tell which frame is heard at t, its current time is used instead. Frame
    // 96000 at 48000 Hz is 2.0 s; with a first start at 0.5 s and an offset of 100 ms the result
    // is 1.4 s. It is negative before the first start, and nothing here wraps it at the loop's
    // length.
    const Mixer& m = scene_.app().audio();
    double hw = m.HardwareTime();
    if (auto f = m.HeardFrame(t)) hw = *f / m.Rate();
    return hw - music_.first_start() - sys_.audio_offset_ms / 1000.0;
  }
  void LoadKeySounds() {
    if (!audio_) return;
    audio_->LoadKeySounds(options_.keysound_vol, options_.keysound_type, options_.keysound_type_grv,
                          options_.keysound_type_tck);
  }

  void Refresh(bool world) {
    if (!play_) return;
    // On failure the view and the nodes are left as they were.
    if (Done rebuilt = play_->Rebuild(Settings()); !rebuilt.ok()) {
      LogFailed(kPreviewTag, "RebuildPreview", rebuilt.message());
      return;
    }
    // The view is built from the play's core, so it is made anew after each successful rebuild.
    view_ = std::make_unique<StageView>(play_->core());
    if (world || scene_.app().ScreenSize() != screen_) BuildWorld();
  }

  // Needs play_ and art_. The order matters: the hit effects take the view, and the HUD reads both
  // the view and the settings.
  void BuildWorld() {
    const PlaySettings& s = play_->settings();
    screen_ = scene_.app().ScreenSize();
    if (root_) root_->Destroy();
    root_ = &scene_.World().Add<Node>("SettingsPreview");
    // The presenters are reset because the nodes they built went with the old root.
    lanes_ = LanePresenter{};
    notes_ = NotePresenter{};
    notes_.LoadPictures(*art_, options_.noteskin, s.noteskin_large_size);
    scene_.MainCamera().fov_y_degrees = s.camera.fov_y_deg;
    LaneLook look;
    look.background = options_.background;
    look.background_darken = options_.background_darken;
    look.lane_gear_skin = options_.lane_gear_skin;
    look.canvas = scene_.app().CanvasSize();
    view_ = std::make_unique<StageView>(play_->core());
    lanes_.BuildLanes(*root_, *art_, play_->core().geometry(), look);
    notes_.Build(*root_);
    lanes_.BuildHitEffects(*root_, *art_, play_->core().geometry(), *view_);
    lanes_.ShowGravityLanes(play_->core().chart().show_gravity_lane);
    BuildHud();
  }

  void BuildHud() {
    // Either half may be missing: the constructor gets here before an overlay is attached, and
    // AttachOverlay may be called without a play.
    if (!hud_parent_ || !play_) return;
    if (hud_root_) hud_root_->Destroy();
    hud_root_ = &hud_parent_->Add<Node>("PreviewHud");
    // A new node has to take over the visibility that the current mode calls for.
    hud_root_->SetActive(mode_ != 0);
    hud_ = HudPresenter{};
    HudLook look;
    look.combo_skin = options_.combo_skin;
    look.acc_skin = options_.acc_skin;
    look.combo_y_pos = options_.combo_y_pos;
    look.acc_y_pos = options_.acc_y_pos;
    look.screen = scene_.app().ScreenSizeF();
    look.canvas = {1920, 1080};
    hud_.BuildComboAndJudgment(*hud_root_, *art_, look);
    if (play_->core().chart().show_gravity_lane) {
      // Over the gravity lanes' top edge, as in a play of a gravity chart.
      const glm::ivec2 px = scene_.app().ScreenSize();
      // At least 1 by 1, so a window of zero size can't cause a division by zero below.
      const ScreenSize screen{std::max(1, px.x), std::max(1, px.y)};
      const glm::vec3 top = play_->settings().camera.WorldToScreen(
          view_->gravity_group().ToWorld({0, kGravitySurfaceHeight, 0}), screen);
      // Turns a pixel height into an offset from the canvas middle: 540 of 720 is 0.75, less 0.5
      // is 0.25, times 1080 gives 270.
      hud_.PlaceOverGravityLanes((top.y / float(screen.h) - 0.5f) * look.canvas.y, look.canvas.y);
    }
  }

  void Present(const PreviewPlay::Frame& f) {
    const bool gravity = play_->core().chart().show_gravity_lane;
    // Updated first, because the presenters below read this frame's view.
    view_->Update(*f.out);
    lanes_.Present(*f.out, *view_, gravity);
    notes_.Present(*f.out, *view_, play_->core());
    drawn_ = f.out->notes.size();
    if (hud_root_) {
      if (f.out->shown_judgment > 0) hud_.AnimateJudgment(f.out->shown_judgment);
      hud_.PresentComboAndJudgment(*f.out, play_->core().score().combo_cur);
    }
    // The calibration keeps the lanes still under the taps.
    if (mode_ != 0)
      for (const JudgmentEvent& j : f.judgments) lanes_.AnimateHit(j, *view_, gravity);
    // Only the key sounds are copied over; the other fields keep their defaults.
    FrameOutput sounds;
    sounds.key_sounds = f.key_sounds;
    audio_->PlayKeySounds(sounds);
  }

  void Schedule(const PreviewMusicLoop::Start& s) {
    (s.player_a ? a_ : b_).PlayScheduled(s.at);
    ApplyVolume();
  }
  // Silence is made by volume, not by stopping, so the loop stays on schedule and can be heard
  // again at any point.
  void ApplyVolume() {
    // The music plays in the calibration only.
    const float v = mode_ == 0 && !muted_ ? 1.0f : 0.0f;
    a_.SetVolume(v);
    b_.SetVolume(v);
  }

  Scene& scene_;
  GamePlayOptions& options_;
  SystemOptions sys_;
  ClipRef loop_;
  AudioSource a_, b_;
  PreviewMusicLoop music_;
  std::unique_ptr<PreviewPlay> play_;
  std::unique_ptr<PlayArtBook> art_;
  std::unique_ptr<PlayAudio> audio_;
  std::unique_ptr<StageView> view_;
  LanePresenter lanes_;
  NotePresenter notes_;
  HudPresenter hud_;
  PlayInput input_;
  // Raw pointers into the scene tree. The two roots are destroyed here, before each rebuild and in
  // the destructor; the HUD parent belongs to the caller.
  Node* root_ = nullptr;
  Node* hud_parent_ = nullptr;
  Node* hud_root_ = nullptr;
  // Size the world was last built for; Step and Refresh compare against it to notice a resize.
  glm::ivec2 screen_{0, 0};
  std::vector<TouchEvent> events_;
  std::set<int32_t> widget_touches_;
  double accept_from_ = 0;
  size_t drawn_ = 0;
  int mode_ = 0;
  bool muted_ = false;
};

// Logs and returns nothing when the chart is missing or can't be read, which still leaves a stage
// with music.
std::optional<PlayChart> ReadSampleChart(Resources& res) {
  const std::string path = kSettingsSampleChart;
  std::optional<std::string> text = res.Text(path);
  if (!text) {
    LogFailed(kPreviewTag, "LoadPreview", "missing " + path);
    return std::nullopt;
  }
  ChartReadContext ctx;
  ctx.seed = 0;
  const Lx_ChartSystem chart(*text, std::move(ctx));
  // The text is held in a local string, so the resource can be released before the result is
  // checked, on success and failure alike.
  res.Release(path);
  if (!chart.ok()) {
    LogFailed(kPreviewTag, "LoadPreview", path + ": " + chart.error->Message());
    return std::nullopt;
  }
  return PlayChartFromChart(chart);
}

}  // namespace

// Returns null when the music loop is missing, so callers must check the result.
std::unique_ptr<GamePlaySettingsStage> MakeGamePlaySettingsStage(Scene& scene, GamePlayOptions& options,
                                                                 const ItemLoadDtGamePlay&) {
  ClipRef loop = scene.app().resources().Clip(kSettingsPreviewLoop);
  if (!loop) {
    LogFailed(kPreviewTag, "LoadPreview", std::string("missing ") + kSettingsPreviewLoop);
    return nullptr;
  }
  return std::make_unique<Stage>(scene, options, std::move(loop), ReadSampleChart(scene.app().resources()));
}

}  // namespace lx::scenes
