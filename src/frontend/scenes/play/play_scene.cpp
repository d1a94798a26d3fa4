#include "frontend/scenes/play/play_scene.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "frontend/scenes/play/play_widgets.h"
#include "platform/digest.h"
#include "frontend/scenes/play/play_widgets.h"
#include "platform/eng/time_stretch.h"
#include "platform/log.h"
#include "platform/prefs_store.h"

namespace lx {


namespace {
constexpr const char* kTag = "Lx_PlayOp";
}  // namespace

void Lx_PlayOp::Register(SceneManager& scenes) {
  scenes.Register(kSceneName, [] { return std::make_unique<Lx_PlayOp>(); });
}

Lx_PlayOp::Lx_PlayOp() { clear_color = Color::Rgb8(6, 6, 14); }
Lx_PlayOp::~Lx_PlayOp() = default;

// ---------------------------------------------------------------- start-up

void Lx_PlayOp::Start() {
  frame_step_enabled_ = false;
  const bool handed_in = static_cast<bool>(hand_off.read);
  if (handed_in) request_ = hand_off.read();
  watch_ = request_.watch;
  art_ = std::make_unique<PlayArtBook>(app().GetRenderer(), app().resources());
  audio_ = std::make_unique<PlayAudio>(app().audio(), app().resources());
  ReadSettings();
  audio_->LoadKeySounds(opts_.keysound_vol, opts_.keysound_type, opts_.keysound_type_grv, opts_.keysound_type_tck);
  notes_.LoadPictures(*art_, opts_.noteskin, opts_.noteskin_large_size);
  BuildUi();
  if (make_scene_moves && (moves_ = make_scene_moves())) moves_->Start(*this);
  app().SetTargetFrameRate(sys_.EffectiveFrameRate());
  app().device().SetAntiAliasing(sys_.anti_aliasing);
  vsync_before_ = app().pacer().VSyncWanted();
  app().SetVSync(sys_.vsync_in_play);
  if (!handed_in) {
    ShowLoadFailure("Nothing to play.", "no play was handed to the scene");
    return;
  }
  StartRoutine(LoadingSequence());
}

void Lx_PlayOp::ReadSettings() {
  opts_.LoadLocalGamePlayOptions();
  sys_.LoadFromPlayerPrefs();
  // A play started on its own (the launcher) hears the player's volumes too.
  ApplySoundVolumes(app().audio(), sys_);
  auto& prefs = PrefsStore::Instance();
  const bool autoplay = autoplay_override.value_or(prefs.GetInt("AUTOPLAY", 0) >= 1);
  const glm::ivec2 screen = app().ScreenSize();
  screen_seen_ = screen;
  // A replay is watched as it was played, never as a practice loop.
  if (watch_) request_.practice.reset();
  practice_ = request_.practice;
  // Practice has no end to fail at.
  const GaugeValues gauge = practice_ ? GaugeValues(GaugeType::None) : request_.gauge;
  settings_ = PlaySettings::From(opts_, sys_, gauge, ScreenSize{screen.x, screen.y}, autoplay,
                                 prefs.GetFloat("CustomSlideRange", 2.0f));
  // A window narrower than 16:9 would crop the outer lanes: the view widens until the stage's
  // 16:9 width fits, for the drawn world and the lane measurements alike.
  if (screen.y > 0 && screen.x * 9 < screen.y * 16) {
    const float aspect = static_cast<float>(screen.x) / static_cast<float>(screen.y);
    const float half = std::atan(std::tan(glm::radians(settings_.camera.fov_y_deg) * 0.5f) * (16.0f / 9.0f) / aspect);
    settings_.camera.fov_y_deg = glm::degrees(2.0f * half);
  }
  MainCamera().fov_y_degrees = settings_.camera.fov_y_deg;
  // A replay's core is built as the play's was (its judging, its screen for the touches);
  // only the view fits this window.
  if (watch_) settings_ = watch_->settings;
  input_.SetLaneKeys(lane_keys);
  // The player's own bindings, unless a launcher handed in other keys.
  if (lane_keys == DefaultLaneKeys() && GamePlayOptions::ValidLaneKeys(opts_.lane_keys)) {
    std::array<int, 5> codes{};
    for (int l = 0; l < 5; ++l) codes[size_t(l)] = opts_.lane_keys[size_t(l)];
    input_.SetLaneScancodes(codes);
  }
  // The song's own offset moves its notes later just as a late sound does.
  audio_offset_ = (sys_.audio_offset_ms + request_.song_offset_ms) / 1000.0;
  visual_offset_ = sys_.visual_offset_ms / 1000.0;
  LogInfo(kTag, "offsets: sound " + std::to_string(sys_.audio_offset_ms) + " ms, song " +
                    std::to_string(request_.song_offset_ms) + " ms, picture " + std::to_string(sys_.visual_offset_ms) +
                    " ms");
}

void Lx_PlayOp::BuildUi() {
  Node& ui = Ui();
  const glm::vec2 canvas = app().CanvasSize();
  HudLook look;
  look.combo_skin = opts_.combo_skin;
  look.acc_skin = opts_.acc_skin;
  look.combo_y_pos = opts_.combo_y_pos;
  look.acc_y_pos = opts_.acc_y_pos;
  look.screen = app().ScreenSizeF();
  look.canvas = canvas;
  hud_.Build(ui, *art_, look);
  hit_error_.Build(ui, *art_, opts_.hit_error_bar, canvas);
  overlays_.BuildPrompts(ui, *art_, canvas.x, Text("play_loading", "Loading…"));
  PauseActions actions;
  actions.pause = [this] { OnClickPause(); };
  actions.resume = [this] { OnClickResume(); };
  actions.retry = [this] { OnClickRestart(); };
  actions.quit = [this] { SkipOrQuitGame(); };
  const PauseTexts pause_texts{Text("pause_title", "PAUSED"), Text("pause_resume", "RESUME"),
                               Text("pause_retry", "RETRY"), Text("pause_quit", "QUIT"), Text("pause_skip", "SKIP")};
  pause_view_.Build(ui, *art_, canvas, request_.skippable, std::move(actions), pause_texts);
  failure_view_.Build(ui, *art_, canvas, [this] { ReleaseMusicHandleAndGoto(request_.scene_on_quit); },
                     Text("play_back", "BACK"));
  overlays_.BuildLevelInfo(ui, *art_, request_.level, request_.tutorial);
  if (practice_) {
    practice_label_ = &play_ui::AddLabel(ui, "PracticeInfo", RectLayout::At({0.5f, 1}, {0, -44}, {700, 44}), 30);
    practice_label_->color = Color::Rgb8(110, 240, 170);
    practice_label_->SetShadow(Color(0, 0, 0, 0.7f), {2, -2});
    ShowPracticeLoop();
  }
  if (watch_) {
    // On a dark band: it sits over the lanes' far end.
    // (A portrait screen moves it under its header rows: LayOutTopForPortrait.)
    const float y = -58.f;
    auto& band = play_ui::AddImage(ui, "WatchBand", art_->Get(PlayArt::White), {1000, 56}, 40);
    band.layout = RectLayout::At({0.5f, 1}, {0, y}, {1000, 56});
    band.color = Color(0, 0, 0.04f, 0.55f);
    watch_label_ = &play_ui::AddLabel(ui, "WatchInfo", RectLayout::At({0.5f, 1}, {0, y}, {900, 44}), 30);
    watch_label_->SetFitToWidth(0.6f);
    watch_label_->order = 41;  // over its band
    watch_label_->color = Color::Rgb8(120, 220, 255);
    watch_label_->SetShadow(Color(0, 0, 0, 0.7f), {2, -2});
    watch_label_->SetText(Text("play_watching", "REPLAY  \u00b7  nothing is recorded"));
  }
  if (canvas.x < canvas.y) LayOutTopForPortrait(ui);
}

// ---------------------------------------------------------------- loading

Routine Lx_PlayOp::LoadingSequence() {
  const PlayLevel& lv = request_.level;
  // 1. The chart.
  auto text_future = app().resources().TextAsync(lv.chart_path);
  std::optional<std::string> text = co_await text_future;
  if (!text) {
    ShowLoadFailure("The chart could not be loaded.", "no chart at \"" + lv.chart_path + "\"");
    co_return;
  }
  const Done built = BuildPlay(*text);
  app().resources().Release(lv.chart_path);
  if (!built.ok()) {
    ShowLoadFailure("The chart could not be read.", built.message());
    co_return;
  }
  Initialize();
  // 2. From here on the frame step runs: notes are drawn standing at the clock's start.
  frame_step_enabled_ = true;
  stage_ = Stage::LeadIn;
  // 3. The music.
  const std::string music_path = lv.music_file_path;
  auto clip_future = app().resources().ClipAsync(music_path);
  ClipRef clip = co_await clip_future;
  if (!clip) {
    // A file that is there but broken says what is wrong with it.
    const std::string why = app().resources().LoadError(music_path);
    ShowLoadFailure("The music could not be loaded.", why.empty() ? "no music at \"" + music_path + "\"" : why);
    co_return;
  }
  if (practice_) clip = PracticeClip(clip);
  audio_->SetMusic(clip, music_path);
  overlays_.HideLoading();
  // 4. "Ready".
  overlays_.ShowReady();
  if (ClipRef s = app().resources().Clip("Audio/Effects/Ready")) app().audio().PlayOneShot(s, 0.8f);
  co_await WaitRealSeconds(kReadyWait);
  // 5. The music is due this far ahead on the hardware clock. The play clock is anchored
  // to the same moment so that both start together.
  // It is handed to the mixer now, while that time is still ahead: handed over after the
  // wait it would already have passed, and the music would start late by the overshoot.
  track_start_time_ = app().audio().HardwareTime() + kLeadIn;
  audio_->music().PlayScheduled(track_start_time_);
  trace_.Start(app().backend().Now(), clock_start_, track_start_time_, app().audio().HardwareTime());
  app().time().SetTimeScale(1);
  co_await WaitRealSeconds(kLeadIn);
  // 6. Go.
  overlays_.HideReady();
  pause_.SetUsable(true);
  pause_view_.SetButtonUsable(true);
  core_->SetAudioStarted(true);
  watch_clock_runs_ = true;
  stage_ = Stage::Playing;
  LogCompleted(kTag, "StartMusic");
}

Done Lx_PlayOp::BuildPlay(const std::string& chart_text) {
  ChartReadContext ctx;
  ctx.language = sys_.main_language;
  ctx.script_lookup = request_.script_lookup;
  // The draw is kept so that the play can be stepped through again.
  chart_seed_ = watch_                ? watch_->chart_seed
                : request_.chart_seed ? *request_.chart_seed
                                      : std::random_device{}() * uint64_t{0x100000001};
  const std::string chart_hash = ContentHash(chart_text);
  if (watch_ && watch_->chart_hash != chart_hash)
    return Done::Fail(ErrorCode::kInvalidArgument, "the replay was played on another version of this chart");
  ctx.seed = chart_seed_;
  // The reader is done with once the play chart is built.
  const Lx_ChartSystem chart(chart_text, std::move(ctx));
  if (!chart.ok()) return Done::Fail(ErrorCode::kInvalidArgument, chart.error->Message());
  PlayChart play_chart = PlayChartFromChart(chart);
  if (practice_) {
    *practice_ = practice_->Clamped(ChartBars(play_chart));
    play_chart = TrimToBars(play_chart, practice_->first_bar, practice_->last_bar);
    practice_chart_ = play_chart;
  }
  auto created = PlayCore::Create(std::move(play_chart), settings_);
  if (!created.ok()) return created.Forward<Unit>();
  core_ = created.take();
  // A practice loop is never kept, so it is not recorded either (nor grows for as long as it loops).
  if (!watch_ && !practice_) recorder_.Begin(request_.level.chart_path, chart_hash, chart_seed_, core_->settings(), core_->edge_x_pos());
  clock_start_ = core_->cur_music_runtime();
  watch_clock_ = clock_start_;
  if (practice_) {
    section_ = SectionOf(practice_chart_, core_->timeline(), *practice_);
    clip_origin_ = section_.start_clock - clock_start_;
    speed_ = practice_->speed;
    ShowPracticeLoop();
  }
  stage_view_ = std::make_unique<StageView>(*core_);
  LogCompleted(kTag, "LoadChart");
  return DoneOk();
}

void Lx_PlayOp::ShowLoadFailure(const std::string& what, const std::string& reason) {
  stage_ = Stage::LoadFailed;
  load_error_ = what + " (" + reason + ")";
  LogFailed(kTag, "LoadingSequence", load_error_);
  frame_step_enabled_ = false;
  overlays_.HideLoading();
  overlays_.HideReady();
  // The player reads the headline in their language; the log keeps it in English.
  const std::string shown = what == "The chart could not be loaded."  ? Text("play_chart_not_loaded", what)
                            : what == "The chart could not be read."  ? Text("play_chart_not_read", what)
                            : what == "The music could not be loaded." ? Text("play_music_not_loaded", what)
                                                                       : what;
  failure_view_.Show(shown, reason);
}

void Lx_PlayOp::Initialize() {
  BuildWorld();
  hud_.Configure(core_->chart().text_keys, sys_.show_exscore,
                 core_->settings().gauge.type != static_cast<int32_t>(GaugeType::None));
  lanes_.ShowGravityLanes(core_->chart().show_gravity_lane);
  // Where the stage stands on screen at the start, in interface units: the combo and the
  // judgment keep off the notes' way.
  const glm::ivec2 px = app().ScreenSize();
  const ScreenSize screen{std::max(1, px.x), std::max(1, px.y)};
  const glm::vec2 canvas = app().CanvasSize();
  auto ui_y = [&](const glm::vec3& world) {
    const glm::vec3 s = settings_.camera.WorldToScreen(world, screen);
    return (s.y / static_cast<float>(screen.h) - 0.5f) * canvas.y;
  };
  const bool portrait = canvas.x < canvas.y;
  hit_line_ui_y_ = ui_y(HitLineWorld(*stage_view_, false, 2, 0));
  hud_.PlaceClearOfNotes(hit_line_ui_y_, canvas, portrait, hit_error_.root() != nullptr);
  if (core_->chart().show_gravity_lane && !portrait)
    hud_.PlaceOverGravityLanes(ui_y(stage_view_->gravity_group().ToWorld({0, kGravitySurfaceHeight, 0})), canvas.y);
  mode_skippable_ = request_.skippable;
  mode_trial_ = request_.trial;
  if (mode_trial_ && !mode_skippable_) pause_view_.SetRetryEnabled(false);
}

void Lx_PlayOp::BuildWorld() {
  const LaneGeometry& g = core_->geometry();
  // World pictures that fill the screen grow with a view widened for a narrow window.
  const float widening = std::tan(glm::radians(settings_.camera.fov_y_deg) * 0.5f) /
                         std::tan(glm::radians(PlayCamera{}.fov_y_deg) * 0.5f);
  LaneLook look;
  look.background = opts_.background;
  look.background_darken = opts_.background_darken;
  look.lane_gear_skin = opts_.lane_gear_skin;
  look.cover_path = request_.level.cover_path;
  look.canvas = app().CanvasSize() * widening;
  lanes_.BuildLanes(World(), *art_, g, look);
  notes_.Build(World());
  lanes_.BuildHitEffects(World(), *art_, g, *stage_view_);
  if (request_.lane_key_hints && !watch_) ShowLaneKeys(g);
  if (watch_) {
    StepRecorded(watch_clock_);  // the recording begins with the same first step
    return;
  }
  if (!practice_) recorder_.DtStep(core_->audio_started(), 0);
  stage_view_->Update(core_->Step(0, {}));  // the lanes stand at the clock's start
}

// Each plain lane's key, written on the lane just below the hit line, so it moves with it.
void Lx_PlayOp::ShowLaneKeys(const LaneGeometry& g) {
  Node* plain = World().Find("PlainLanes");
  if (!plain) return;
  for (int l = 0; l < 5; ++l) {
    Node* lane = plain->Find("Lane" + std::to_string(l));
    if (!lane) continue;
    const std::string name = input_.by_position() ? ScancodeName(input_.lane_scancodes()[size_t(l)])
                                                  : ScancodeName(UsScancodeForKey(input_.lane_keys()[size_t(l)]));
    auto& cap = lane->Add<Label>("KeyHint");
    cap.SetText(name);
    cap.SetStyle({.size = name.size() > 2 ? 34.f : 48.f, .bold = true});
    cap.SetAlign(HAlign::Center, VAlign::Middle);
    cap.color = Color(0.85f, 0.95f, 1.f, 0.75f);
    cap.position = {0, -64, 0};
    cap.size = {g.w[l], 80};
    cap.order = -138;  // over the lane and its hit line, under the notes
    cap.raycast_target = false;
  }
}

// ---------------------------------------------------------------- frame step

void Lx_PlayOp::Update() {
  if (moves_) moves_->Update(*this);
  pause_.Tick(app().time().UnscaledDeltaTime());  // the countdown's end is seen by its routine
  if (const glm::ivec2 screen = app().ScreenSize(); screen != screen_seen_) {
    // A resized window moves the lanes under the player's hands: stop as for the background.
    screen_seen_ = screen;
    PauseForInterruption();
  }
  if (app().input().BackPressed()) {
    if (stage_ == Stage::LoadFailed)
      ReleaseMusicHandleAndGoto(request_.scene_on_quit);
    else if (pause_.paused)
      OnClickResume();
    else
      OnClickPause();
  }
  if (!frame_step_enabled_ || !core_) return;

  const double now = app().FrameInputTime();
  if (watch_) {
    WatchUpdate(now);
    return;
  }
  const glm::vec2 screen = app().ScreenSizeF();
  const auto& edges = core_->edge_x_pos();
  events_.clear();
  float clock = core_->cur_music_runtime();
  float show = clock;
  if (core_->audio_started()) {
    const bool restarted = !clock_.running();
    clock = AdvanceClock(now);
    if (restarted) input_.CollectHeld(app().input(), screen, settings_.screen, edges, clock, events_);
    input_.CollectEvents(app().input(), screen, settings_.screen, edges, accept_from_,
                         [this](double t) { return static_cast<float>(clock_.At(t)); }, events_);
    // Notes are placed for when this frame will be seen.
    show = static_cast<float>(clock_.At(now + app().DisplayLead() + visual_offset_));
  }
  if (perfect_fingers && core_->audio_started()) {
    // The fingers' touches since the last frame, each at its note's time, in order with the player's.
    const float from = core_->cur_music_runtime();
    fingers_.Events(*core_, from, clock, events_);
    std::stable_sort(events_.begin(), events_.end(),
                     [](const TouchEvent& a, const TouchEvent& b) { return a.clock < b.clock; });
  }
  const bool started = core_->audio_started();
  const FrameOutput& out = core_->Step(FrameInput{clock, show, events_});
  if (!practice_) recorder_.Step(started, FrameInput{clock, show, events_}, out);
  judged_.insert(judged_.end(), out.judgments.begin(), out.judgments.end());
  if (trace_.on()) {
    trace_.Frame(now, core_->cur_music_runtime(), core_->audio_started());
    trace_.Judgments(now, out);
  }
  if (core_->audio_started()) PlayAnnouncedKeySounds(clock);
  Present(out, static_cast<float>(app().time().UnscaledDeltaTime()));
  if (practice_) {
    // A loop is never decided: once its music is over the next one begins.
    if (core_->audio_started() && clock >= section_.to_clock && stage_ == Stage::Playing) StartNextLoop();
    return;
  }
  if (out.decided_this_frame && !end_started_) EndGame(core_->score().clear_state());
}

// The recorded frames are stepped as the music reaches their clock, each as it was: the
// core meets the same input in the same steps and comes to the same outcome. The player's
// own touches and keys are not read.
void Lx_PlayOp::WatchUpdate(double now) {
  if (watch_clock_runs_) watch_clock_ = AdvanceClock(now);
  StepRecorded(watch_clock_);
  if (watch_clock_runs_) PlayAnnouncedKeySounds(watch_clock_);
  // A recording that ends undecided ends here all the same.
  if (watch_next_ == watch_->frames.size() && !end_started_ && stage_ == Stage::Playing)
    EndGame(core_->score().clear_state());
}

void Lx_PlayOp::StepRecorded(std::optional<float> clock) {
  const std::vector<RecordedFrame>& frames = watch_->frames;
  float dt = static_cast<float>(app().time().UnscaledDeltaTime());
  while (watch_next_ < frames.size()) {
    const RecordedFrame& f = frames[watch_next_];
    // A time step belongs with the frame before it; a frame is due once the music reaches it.
    if (clock && !f.dt_step && f.clock > *clock) break;
    ++watch_next_;
    core_->SetAudioStarted(f.audio_started);
    const FrameOutput& out = f.dt_step ? core_->Step(f.clock, {}) : core_->Step(FrameInput{f.clock, f.show_clock, f.events});
    judged_.insert(judged_.end(), out.judgments.begin(), out.judgments.end());
    Present(out, dt);
    dt = 0;  // the frame's animations move once
    if (out.decided_this_frame && !end_started_) EndGame(core_->score().clear_state());
  }
}

void Lx_PlayOp::ShowPracticeLoop() {
  if (!practice_label_ || !practice_) return;
  const int percent = static_cast<int>(std::lround(practice_->speed * 100));
  practice_label_->SetText("PRACTICE  " + std::to_string(percent) + "%  \u00b7  BARS " +
                           std::to_string(practice_->first_bar + 1) + "-" + std::to_string(practice_->last_bar + 1) +
                           "  \u00b7  LOOP " + std::to_string(practice_loop_ + 1));
}

ClipRef Lx_PlayOp::PracticeClip(const ClipRef& music) {
  return StretchSection(*music, section_.start_clock - clock_start_, section_.to_clock - clock_start_, speed_);
}

void Lx_PlayOp::StartNextLoop() {
  audio_->music().Stop();
  audio_->CancelPendingKeySounds();
  // A fresh core on the same notes, in the same place: the presenters keep their hold on it.
  auto created = PlayCore::Create(practice_chart_, settings_);
  if (!created.ok()) return;
  *core_ = std::move(*created.value());
  clock_.Stop();
  heard_playing_ = false;
  // The lead-in is in the clip: the notes of the first bar come in while it plays.
  track_start_time_ = app().audio().HardwareTime() + 0.1;
  audio_->music().PlayScheduled(track_start_time_);
  core_->SetAudioStarted(true);
  loop_waiting_ = true;
  ++practice_loop_;
  ShowPracticeLoop();
  trace_.Note(app().backend().Now(), "loop");
}

float Lx_PlayOp::AdvanceClock(double now) {
  const AudioSource& music = audio_->music();
  std::optional<AudioSource::Heard> h = music.HeardAt(now);
  if (loop_waiting_ && h) {
    // Until the next loop's first frame is heard, what is heard is the end of the last one.
    const double start_frame = std::nearbyint(track_start_time_ * app().audio().Rate());
    const std::optional<double> when = app().audio().TimeHeard(start_frame);
    if (!when || now < *when)
      h = AudioSource::Heard{};
    else
      loop_waiting_ = false;
  }
  const double device_rate = app().audio().DeviceRate().value_or(app().audio().Rate());
  // The offset is the sound's delay in real seconds: what is heard now left the clip that long ago.
  double target = ClockOfClip(-audio_offset_), rate = 0;
  bool playing = false;
  if (!h) {
    // The device gives no times: the mixed position is the best there is.
    target = ClockOfClip(music.Time() - audio_offset_);
    rate = music.IsPlaying() ? speed_ : 0.0;
    playing = rate > 0;
  } else if (h->started) {
    target = ClockOfClip(h->seconds - audio_offset_);
    playing = h->playing;
    rate = playing ? speed_ * device_rate / app().audio().Rate() : 0.0;
    if (!playing && !music.IsPlaying() && clock_.running()) {
      // The music has ended (or was stopped) before the play is decided: time goes on.
      target = clock_.At(now);
      rate = speed_;
    }
  }
  // The music starting or resuming moves the clock from standing to running: taken at once.
  if (!clock_.running() || playing != heard_playing_) {
    if (!clock_.running()) accept_from_ = now;
    clock_.Snap(now, target, rate);
  } else {
    clock_.Update(now, target, rate);
  }
  heard_playing_ = playing;
  return static_cast<float>(clock_.clock());
}

void Lx_PlayOp::PlayAnnouncedKeySounds(float clock) {
  // Far enough ahead that the sound is handed to the mixer before its buffer is mixed.
  const float ahead = clock + static_cast<float>(speed_ * (0.15 + app().audio().OutputLatency()));
  for (const KeySoundRequest& k : core_->AnnounceAutoKeySounds(ahead))
    audio_->PlayKeySoundWithMusic(k.slot, ClipOfClock(k.clock));
}

void Lx_PlayOp::Present(const FrameOutput& out, float dt) {
  const bool show_gravity = core_->chart().show_gravity_lane;
  stage_view_->Update(out);
  lanes_.Present(out, *stage_view_, show_gravity);
  lanes_.PresentEvents(out);
  notes_.Present(out, *stage_view_, *core_);
  const ScoreKeeper& sk = core_->score();
  if (out.shown_judgment > 0) hud_.AnimateJudgment(out.shown_judgment);
  for (const JudgmentEvent& j : out.judgments) lanes_.AnimateHit(j, *stage_view_, show_gravity);
  audio_->PlayKeySounds(out);
  hud_.Present(out, sk, dt, audio_->Progress());
  hit_error_time_ += dt;
  hit_error_.Present(out.judgments, hit_error_time_);
  lanes_.ShowGauge(std::clamp(sk.gauge_percentage, 0.f, 100.f) / 100.f);
}

// ---------------------------------------------------------------- end of play

void Lx_PlayOp::EndGame(ClearState clear_state) {
  if (end_started_) return;
  end_started_ = true;
  stage_ = Stage::Ending;
  if (clear_state == ClearState::Failed) audio_->music().Stop();  // the gauge emptied: the music ends here
  audio_->PlayOverlay(overlays_.ShowEnd(clear_state));
  pause_.SetUsable(false);
  pause_view_.SetButtonUsable(false);
  StartRoutine(EndSequence());
}

Routine Lx_PlayOp::EndSequence() {
  co_await NextFrame();
  while (audio_->music().IsPlaying()) co_await NextFrame();
  while (audio_->OverlayPlaying()) {
    if (!watch_) core_->SetAudioStarted(false);
    co_await NextFrame();
  }
  if (watch_) {
    // What the play stepped after this, then its outcome; nothing is handed back.
    StepRecorded(std::nullopt);
    if (SameOutcome(core_->Detail(), watch_->outcome))
      LogCompleted(kTag, "WatchReplay");
    else
      LogFailed(kTag, "WatchReplay", "the replay came to another outcome than recorded");
    if (hand_off.watched) hand_off.watched(core_->Detail());
    ReleaseMusicHandleAndGoto(request_.scene_on_complete);
    co_return;
  }
  recorder_.Finish(core_->Detail());
  // A practice loop never ends here; were it to, it would still keep nothing.
  if (hand_off.write_recording && !practice_) hand_off.write_recording(recorder_.Take());
  if (hand_off.write && !practice_) {
    PlayResult result;
    static_cast<GameRecordDetail&>(result) = core_->Detail();
    result.auto_played = core_->auto_played();
    hand_off.write(result);
  }
  LogCompleted(kTag, "EndGame");
  if (request_.tutorial) {
    StartRoutine(TutorialEnd(core_->Detail()));
    co_return;
  }
  ReleaseMusicHandleAndGoto(request_.scene_on_complete);
}

std::string Lx_PlayOp::Text(std::string_view key, std::string_view fallback) const {
  std::string t = request_.script_lookup ? request_.script_lookup(key) : std::string();
  return t.empty() || t.starts_with("key:") ? std::string(fallback) : t;
}

// The praise follows what was hit: a tutorial missed from start to end is no "well done".
std::string_view TutorialPraiseKey(const GameRecordDetail& d) {
  const int total = std::max(1, d.total_note_count);
  const float hit = float(d.acc_perfect_best + d.acc_perfect + d.acc_great) / float(total);
  if (hit >= 0.9f) return "tutorial_praise_ready";
  if (hit >= 0.6f) return "tutorial_praise_good";
  if (hit >= 0.25f) return "tutorial_praise_start";
  return "tutorial_praise_again";
}

Routine Lx_PlayOp::TutorialEnd(GameRecordDetail d) {
  const glm::vec2 canvas = app().CanvasSize();
  auto& panel = Ui().Add<Node>("TutorialEnd");
  panel.order = 100;  // over the whole HUD, as the pause window
  auto& back = play_ui::AddImage(panel, "Backdrop", art_->Get(PlayArt::White), canvas * 1.1f, 100);
  back.color = Color(0, 0, 0.03f, 0.78f);
  back.raycast_target = true;
  auto& head = play_ui::AddLabel(panel, "Title", RectLayout::At({0.5f, 0.5f}, {0, 250}, {1400, 110}), 76);
  head.SetStyle({.size = 76, .bold = true});
  head.SetText(Text("tutorial_end_head", "Tutorial complete"));
  auto& counts = play_ui::AddLabel(panel, "Counts", RectLayout::At({0.5f, 0.5f}, {0, 130}, {1600, 70}), 40);
  counts.SetText("PERFECT " + std::to_string(d.acc_perfect_best + d.acc_perfect) + "     GREAT " +
                 std::to_string(d.acc_great) + "     GOOD " + std::to_string(d.acc_good) + "     MISS " +
                 std::to_string(d.acc_miss) + "  /  " + std::to_string(d.total_note_count));
  const std::string_view praise_key = TutorialPraiseKey(d);
  auto& praise = play_ui::AddLabel(panel, "Praise", RectLayout::At({0.5f, 0.5f}, {0, 40}, {1500, 80}), 40);
  praise.SetText(Text(praise_key, praise_key == "tutorial_praise_ready" ? "Well done! You are ready."
                                  : praise_key == "tutorial_praise_good" ? "Nicely played. The first songs will feel easy."
                                  : praise_key == "tutorial_praise_start" ? "A good start. Try again, or go on to the songs."
                                                                          : "Hit each note just as it reaches the line. Try again?"));
  praise.color = Color::Rgb8(120, 220, 255);
  int choice = 0;
  SpriteRef pill = art_->Get(PlayArt::Panel);
  auto& retry = play_ui::AddButton(panel, "TutorialRetry", Text("tutorial_retry", "Try again"), pill, {-270, -120}, {460, 100},
                          Color::Rgb8(70, 90, 160));
  retry.on_click = [&choice] { choice = 1; };
  auto& go_on = play_ui::AddButton(panel, "TutorialContinue", Text("btntext_continue", "Continue"), pill, {270, -120},
                          {460, 100}, Color::Rgb8(60, 150, 220));
  go_on.on_click = [&choice] { choice = 2; };
  // The two buttons span about 1040 units: on a portrait screen all but the backdrop shrinks.
  if (const float fit = canvas.x * 0.95f / 1040.f; fit < 1)
    for (const auto& c : panel.Children()) {
      if (c.get() == &back) continue;
      c->scale = {fit, fit, 1};
      if (c->layout) c->layout->anchored_position *= fit;
    }
  // A player who missed most of it is offered the retry first.
  Button& first = praise_key == "tutorial_praise_again" ? retry : go_on;
  first.default_focus = true;
  keyboard_navigation = true;
  app().events().SetKeyFocus(&first, app().input().LastUsed() == Input::Device::Keys);
  LogInfo(kTag, "Tutorial end: " + std::string(praise_key));
  while (choice == 0) co_await NextFrame();
  keyboard_navigation = false;
  app().events().SetKeyFocus(nullptr);
  if (choice == 1) {
    panel.Destroy();
    StartRoutine(RestartSequence());
    co_return;
  }
  ReleaseMusicHandleAndGoto(request_.scene_on_complete);
}

void Lx_PlayOp::OnGamePlayQuit() {
  if (audio_) audio_->ReleaseMusic();
}

void Lx_PlayOp::ReleaseMusicHandleAndGoto(const std::string& scene) {
  if (stage_ == Stage::Left) return;
  if (audio_) audio_->ReleaseAll();
  stage_ = Stage::Left;
  frame_step_enabled_ = false;
  if (moves_) moves_->Goto(*this, scene);
  else if (!app().scenes().Load(scene)) LogFailed(kTag, "ReleaseMusicHandleAndGoto", "no scene named " + scene);
}

void Lx_PlayOp::SkipOrQuitGame() { ReleaseMusicHandleAndGoto(request_.scene_on_quit); }

void Lx_PlayOp::OnDestroy() {
  if (App* a = App::Current()) a->SetVSync(vsync_before_);
  if (!audio_) return;
  audio_->ReleaseAll();
  audio_->StopOverlay();
}

// ---------------------------------------------------------------- pause

void Lx_PlayOp::OnClickPause() {
  const auto tap = pause_.OnClickPause(app().time().TimeScale(), opts_.pause_lock);
  if (tap == PauseControl::Tap::Ignored) return;
  pause_view_.ShowPressed(true);
  if (tap == PauseControl::Tap::Armed) {
    StartRoutine(PauseArmWait());
    return;
  }
  Pause();
}

Routine Lx_PlayOp::PauseArmWait() {
  co_await WaitUntil([this] { return !pause_.clicked_once; });
  if (!pause_.paused) pause_view_.ShowPressed(false);
}

void Lx_PlayOp::Pause() {
  ShowPauseWindow(true);
  audio_->music().Pause();
  core_->SetAudioStarted(false);
  watch_clock_runs_ = false;
  clock_.Stop();
  heard_playing_ = false;
  audio_->CancelPendingKeySounds();
  core_->ForgetAnnounced();
  trace_.Note(app().backend().Now(), "pause");
  LogInfo(kTag, "paused");
}

// The window's buttons take the arrows, Return and Space only while it is open: in the
// play itself those are lane keys. Paused by a key, the focus shows at once.
void Lx_PlayOp::ShowPauseWindow(bool show) {
  pause_view_.ShowWindow(show);
  keyboard_navigation = show;
  EventSystem& ev = app().events();
  if (show)
    ev.SetKeyFocus(pause_view_.resume(), app().input().BackPressed() || ev.KeyFocusVisible());
  else
    ev.SetKeyFocus(nullptr);
}

void Lx_PlayOp::OnFocus(bool has_focus) {
  if (!has_focus) PauseForInterruption();
}

void Lx_PlayOp::PauseForInterruption() {
  if (!core_) return;
  if (pause_.ShouldPauseOnBackground(watch_ ? watch_clock_runs_ : core_->audio_started())) {
    pause_.paused = true;
    pause_.clicked_once = false;
    Pause();
  }
}

void Lx_PlayOp::OnClickResume() {
  if (!pause_.OnClickResume()) return;
  pause_view_.ShowPressed(false);
  ShowPauseWindow(false);
  StartRoutine(ResumeCountdown());
}

Routine Lx_PlayOp::ResumeCountdown() {
  pause_view_.ShowCountdown(true);
  while (pause_.countdowning) {
    pause_view_.SetCountdown(pause_.countdown_left);
    co_await NextFrame();
  }
  pause_view_.ShowCountdown(false);
  if (stage_ != Stage::Playing) co_return;
  audio_->music().UnPause();
  core_->SetAudioStarted(true);
  watch_clock_runs_ = true;
  trace_.Note(app().backend().Now(), "resume");
}

void Lx_PlayOp::OnClickRestart() {
  if (mode_trial_ || !pause_.paused) return;
  if (!pause_.OnClickRestart()) return;
  StartRoutine(RestartSequence());
}

Routine Lx_PlayOp::RestartSequence() {
  // The play being replaced lets go of its music and key sounds before the new one loads.
  audio_->ReleaseAll();
  frame_step_enabled_ = false;
  restart_load_ = app().scenes().LoadAsync(kSceneName, false);
  ShowPauseWindow(false);
  pause_view_.ShowPressed(false);
  // The old play stays drawn until the new one takes over: only its stage, not its state.
  hud_.ClearForRestart();
  lanes_.ClearForRestart();
  notes_.Hide();
  overlays_.ShowReadyStandby();
  co_await WaitRealSeconds(1.0);
  app().time().SetTimeScale(1);
  co_await WaitUntil([this] { return restart_load_->Progress() >= 0.9f; });
  co_await WaitRealSeconds(1.0);
  stage_ = Stage::Left;
  restart_load_->allow_activation = true;
}

}  // namespace lx
