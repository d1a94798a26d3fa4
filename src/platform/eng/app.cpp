/*
 * Builds the engine's services around a Backend and drives them frame by frame. Run repeats Frame
 * and sleeps for as long as the pacer says. Layers lists the node trees in drawing order, and hit
 * tests, keyboard focus, drawing and the controls report each flatten that list into items. Draw
 * compares its new draw list with the last one shown and skips the renderer when nothing changed.
 * Nodes destroyed during a frame are reaped near its end, after the event system has dropped them.
 */
#include "platform/eng/app.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/eng/animation.h"
#include "platform/eng/renderer.h"
#include "platform/eng/text.h"
#include "platform/log.h"

namespace lx {

namespace {
App* g_app = nullptr;
}

App* App::Current() { return g_app; }

App::App(Backend& b) : backend_(b) {
  // Set before the services are built, so Current() already answers while they are constructed.
  g_app = this;
  mixer_ = std::make_unique<Mixer>(b.AudioRate());
  if (b.Deterministic())
    worker_ = std::make_unique<InlineWorker>(1);
  else
    worker_ = std::make_unique<ThreadWorker>();
  resources_ = std::make_unique<Resources>(b.GetRenderer(), mixer_->Rate(), *worker_, queue_);
  // Without a renderer there is no atlas, so Atlas() returns null.
  if (b.GetRenderer()) atlas_ = std::make_shared<TextAtlas>(*b.GetRenderer());
  backend_.AttachMixer(*mixer_);
}

App::~App() {
  // The scene goes first, while the services its nodes may use still exist.
  scenes_.DestroyActive();
  routines_.StopAll();
  // The backend outlives the app, so it must let go of the mixer before the members are destroyed.
  backend_.DetachMixer();
  worker_.reset();  // joins the background thread before the queue and resources go
  // A newer App may have registered itself since; its pointer is left alone.
  if (g_app == this) g_app = nullptr;
}

glm::ivec2 App::ScreenSize() const {
  if (auto* r = const_cast<App*>(this)->GetRenderer()) return r->OutputSize();
  return const_cast<App*>(this)->device().ScreenSize();
}

float App::PixelsPerUnit() const {
  const glm::ivec2 s = ScreenSize();
  if (s.y <= 0) return 1.f;
  const float by_height = float(s.y) / kReferenceHeight;
  const Scene* active = const_cast<App*>(this)->scenes_.Active();
  // Expand takes the smaller scale so the whole reference area fits. At 1280x1024 the height gives
  // 0.948 and the width 0.667: Expand yields a 1920x1536 canvas, where matching the height would
  // yield 1350x1080.
  if (active && active->canvas_fit == CanvasFit::Expand && s.x > 0)
    return std::min(by_height, float(s.x) / kReferenceWidth);
  return by_height;
}

glm::vec2 App::CanvasSize() const {
  const glm::ivec2 s = ScreenSize();
  // A window without size falls back to the reference canvas, because a zero width or height would
  // make the projection in Layers divide by zero.
  if (s.x <= 0 || s.y <= 0) return {kReferenceWidth, kReferenceHeight};
  return glm::vec2(s) / PixelsPerUnit();
}

glm::vec2 App::ScreenToCanvas(glm::vec2 px) const {
  const glm::vec2 s = glm::vec2(ScreenSize());
  // The canvas origin is the middle of the screen. At 2560x1440 the scale is 1.333, so pixel
  // (2560, 1440) becomes (960, 540).
  return (px - s * 0.5f) / PixelsPerUnit();
}

glm::vec2 App::CanvasToScreen(glm::vec2 c) const {
  const glm::vec2 s = glm::vec2(ScreenSize());
  return c * PixelsPerUnit() + s * 0.5f;
}

// Besides listing the trees, this sets the camera's viewport and the size of the canvas roots, so
// it has to run before layout is applied. The order is back to front.
std::vector<Layer> App::Layers() {
  std::vector<Layer> layers;
  const glm::vec2 cs = CanvasSize();
  const glm::mat4 ortho = glm::ortho(-cs.x * 0.5f, cs.x * 0.5f, -cs.y * 0.5f, cs.y * 0.5f, -100000.f, 100000.f);
  persistent_.size = cs;
  if (Scene* s = scenes_.Active()) {
    // The viewport has to be set before ViewProjection is read on the next line.
    s->MainCamera().SetViewport(ScreenSizeF());
    layers.push_back({&s->World(), s->MainCamera().ViewProjection()});
    s->Ui().size = cs;
    layers.push_back({&s->Ui(), ortho});
  }
  layers.push_back({&persistent_, ortho});
  return layers;
}

std::optional<Hit> App::HitUi(glm::vec2 px) {
  auto layers = Layers();
  std::vector<FlatItem> items;
  // Items refer to their tree by index into layers, so callers filter the items and leave layers
  // whole.
  Flatten(layers, ScreenSizeF(), items);
  // Only the canvases take pointer events; the world has its own ray casts.
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const FlatItem& f) { return layers[f.layer].root != &persistent_ &&
                                                             (!scenes_.Active() || layers[f.layer].root != &scenes_.Active()->Ui()); }),
              items.end());
  return HitTop(layers, items, ScreenSizeF(), px);
}

bool App::IsPointerOverControl(glm::vec2 px) {
  // Only the topmost hit counts: a node in front that belongs to no control hides any control
  // behind it.
  auto hit = HitUi(px);
  if (!hit) return false;
  Control* c = OwningControl(hit->node);
  return c && hit->interactable && c->InteractableInHierarchy();
}

std::vector<Hit> App::RaycastWorld(glm::vec2 px) {
  Scene* s = scenes_.Active();
  if (!s) return {};
  s->MainCamera().SetViewport(ScreenSizeF());
  return HitAll({&s->World(), s->MainCamera().ViewProjection()}, ScreenSizeF(), px);
}

void App::UpdateTree(Node& n) {
  // Ticked before the active check and on unscaled time, so an inactive node still expires, even
  // with the game's time stopped. Nodes below an inactive parent are not reached.
  n.TickDestroyTimer(clock_.UnscaledDeltaTime());
  if (!n.Active()) return;
  n.OnUpdate(*this);
  // Children may be added while updating; walk by index.
  for (size_t i = 0; i < n.Children().size(); ++i) UpdateTree(*n.Children()[i]);
}

void App::AnimateTree(Node& n, double dt, double unscaled) {
  if (!n.Active()) return;
  if (Animator* a = n.AnimIfAny()) a->Update(a->unscaled_time ? unscaled : dt);
  for (size_t i = 0; i < n.Children().size(); ++i) AnimateTree(*n.Children()[i], dt, unscaled);
}

void App::Draw() {
  Renderer* r = GetRenderer();
  auto layers = Layers();
  // Layout uses the root sizes that Layers has just set, and Flatten then reads the positions that
  // layout produced.
  for (auto& l : layers) l.root->ApplyLayout();
  Flatten(layers, ScreenSizeF(), flat_);
  draw_list_.Clear();
  DrawContext ctx;
  ctx.list = &draw_list_;
  ctx.viewport = ScreenSizeF();
  ctx.renderer = r;
  ctx.fonts = Fonts();
  ctx.atlas = atlas_;
  ctx.clip_to_screen = r && r->WantsScreenClipping();
  for (const FlatItem& f : flat_) {
    if (!f.node->Draws() || f.alpha <= 0) continue;
    ctx.view_proj = layers[f.layer].view_proj;
    ctx.alpha = f.alpha;
    ctx.clip = f.clip;
    ctx.pixels_per_unit = PixelsPerUnit();
    f.node->Emit(ctx, f.world);
  }
  DrawFocusRing(layers, ctx);
  // The draw list is complete by now, so LastDrawList() works without a renderer too.
  if (!r) return;
  Scene* s = scenes_.Active();
  const Color clear = s ? s->clear_color : Color::Black();
  // A still screen (a menu where nothing moves) is not drawn again: same triangles, same
  // texture pixels, same clear colour, and the window kept its picture.
  const bool repaint = backend_.TakeRepaint();
  // TakeRepaint is called ahead of this test because reading it uses it up; inside the condition,
  // short-circuiting could leave it pending. A waiting capture forces a real draw, since the
  // pixels are read back afterwards.
  if (!capture_ && !repaint && shown_valid_ && shown_clear_ == clear && r->TextureChanges() == shown_texture_changes_ &&
      draw_list_.SameAs(shown_list_)) {
    ++frames_skipped_;
    // Tells Run that nothing new was shown, which makes it use the relaxed idle wait.
    drew_ = false;
    return;
  }
  drew_ = true;
  r->Draw(draw_list_, clear);
  shown_list_ = draw_list_;
  shown_clear_ = clear;
  shown_texture_changes_ = r->TextureChanges();
  shown_valid_ = true;
  if (capture_) {
    auto img = r->ReadPixels();
    const bool ok = img && backend_.SavePng(*img, *capture_);
    if (ok)
      LogCompleted("App", "CaptureScreen " + capture_->string());
    else
      LogFailed("App", "CaptureScreen " + capture_->string(), "cannot read or write the frame");
    // The request is cleared before the callback runs, so the callback can ask for another capture
    // without having it wiped.
    auto done = std::move(capture_done_);
    capture_.reset();
    capture_done_ = {};
    if (done) done(ok);
  }
}

void App::DrawFocusRing(const std::vector<Layer>& layers, DrawContext& ctx) {
  Control* c = events_.KeyFocusVisible() ? events_.KeyFocus() : nullptr;
  if (!c) return;
  const auto it = std::find_if(flat_.begin(), flat_.end(), [c](const FlatItem& f) { return f.node == c; });
  // A focused control that was not flattened this frame, or has almost faded out, gets no ring.
  if (it == flat_.end() || it->alpha <= 0.02f) return;
  const glm::vec2 vp = ScreenSizeF();
  const ClipRect b = ScreenBounds(*c, it->world, layers[size_t(it->layer)].view_proj, vp);
  // The scale is held at 1 or more so the ring stays visible on small screens. With the default
  // look, 720p gives a padding of 6 and a thickness of 4 pixels, and 2160p gives 12 and 8.
  const float px = std::max(1.f, PixelsPerUnit());
  const float pad = focus_ring.padding * px, w = std::max(2.f, focus_ring.thickness * px);
  const glm::vec2 a{b.x - pad, b.y - pad}, z{b.x + b.w + pad, b.y + b.h + pad};
  const glm::mat4 pixels = glm::ortho(0.f, vp.x, vp.y, 0.f, -1.f, 1.f);  // y down, as ScreenBounds
  ctx.view_proj = pixels;
  ctx.alpha = 1;
  ctx.clip.reset();
  auto quad = [&](glm::vec2 p0, glm::vec2 p1, Color col) {
    const LocalVertex v[4] = {{{p0.x, p0.y, 0}, col, {0, 0}},
                              {{p1.x, p0.y, 0}, col, {1, 0}},
                              {{p1.x, p1.y, 0}, col, {1, 1}},
                              {{p0.x, p1.y, 0}, col, {0, 1}}};
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    EmitTriangles(ctx, pixels, nullptr, v, 4, idx, 6);
  };
  // A dark edge outside a bright one reads on light and dark screens alike.
  for (int pass = 0; pass < 2; ++pass) {
    // The dark pass reaches 1.5 pixels beyond the bright band on both sides: around a 4 pixel band
    // it is 7 pixels wide.
    const float o = pass == 0 ? 1.5f : 0.f;
    const Color col = pass == 0 ? Color(0, 0, 0, 0.55f) : focus_ring.color;
    const glm::vec2 p0 = a - o, p1 = z + o;
    const float t = w + 2 * o;
    // The top and bottom bars span the full width and the side bars fit between them, so the
    // translucent corners are not blended twice.
    quad(p0, {p1.x, p0.y + t}, col);
    quad({p0.x, p1.y - t}, p1, col);
    quad({p0.x, p0.y + t}, {p0.x + t, p1.y - t}, col);
    quad({p1.x - t, p0.y + t}, {p1.x, p1.y - t}, col);
  }
}

namespace {
std::string NodePath(const Node& n) {
  std::string p = n.name;
  for (const Node* a = n.Parent(); a; a = a->Parent()) p = a->name + "/" + p;
  return p;
}
}  // namespace

void App::WriteControlsReport() {
  controls_reported_at_ = clock_.UnscaledTime();
  Scene* s = scenes_.Active();
  nlohmann::json j;
  j["scene"] = scenes_.ActiveName();
  const Control* focus = events_.KeyFocusVisible() ? events_.KeyFocus() : nullptr;
  j["focus"] = focus ? focus->name : "";
  j["controls"] = nlohmann::json::array();
  auto layers = Layers();
  std::vector<FlatItem> items;
  Flatten(layers, ScreenSizeF(), items);
  if (s) std::erase_if(items, [&](const FlatItem& f) { return layers[f.layer].root == &s->World(); });
  for (const auto& [c, b] : EventSystem::TouchableNow(*this, layers, items))
    j["controls"].push_back({{"name", c->name}, {"path", NodePath(*c)}, {"x", b.x}, {"y", b.y}, {"w", b.w}, {"h", b.h}});
  // Written aside and renamed, so a reader never sees half a file.
  std::filesystem::path tmp = controls_report_;
  tmp += ".part";
  // The temporary file sits beside the target, so the rename stays on one file system. If it
  // cannot be opened, this report is skipped and the next one tries again.
  if (FILE* f = std::fopen(tmp.c_str(), "w")) {
    const std::string text = j.dump();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::error_code ec;
    std::filesystem::rename(tmp, controls_report_, ec);
  }
}

void App::CaptureScreen(const std::filesystem::path& file, std::function<void(bool)> done) {
  // One request waits at a time: another before the next drawn frame replaces both the file and
  // the callback.
  capture_ = file;
  capture_done_ = std::move(done);
}

void App::Frame(double real_dt) {
  bool quit = false;
  backend_.PollEvents(input_, &quit);
  // The backend reports into a local flag, so polling cannot undo an earlier Quit().
  if (quit) quit_ = true;
  clock_.Advance(real_dt);
  frame_input_time_ = backend_.Now();
  input_.BeginFrame(frame_input_time_);
  // Drained on both sides of Step, so anything the step posts to the queue is handled within this
  // same frame.
  queue_.Drain();
  worker_->Step();
  queue_.Drain();

  Scene* s = scenes_.Active();
  if (input_.FocusChangedThisFrame() && s) s->OnFocus(input_.HasFocus());
  const bool acted = !input_.Events().empty() || !input_.TypedText().empty() || input_.WheelSteps() != 0 ||
                     input_.FocusChangedThisFrame();
  idle_ = acted || s != idle_scene_ ? 0 : idle_ + clock_.UnscaledDeltaTime();
  // Kept only for comparison and not dereferenced, so it may outlive the scene it points to.
  idle_scene_ = s;
  if (idle_ < kAmbientIdleSeconds) ambient_time_ += clock_.UnscaledDeltaTime();

  // Pointer events go to the controls as they were drawn last frame.
  if (!input_.Touches().empty() || events_.Busy()) {
    auto layers = Layers();
    std::vector<Layer> ui_layers;
    std::vector<FlatItem> items;
    Flatten(layers, ScreenSizeF(), items);
    std::erase_if(items, [&](const FlatItem& f) { return s && layers[f.layer].root == &s->World(); });
    events_.Process(*this, layers, items);
  }

  // Fetched again here and after later stages, in case the handlers or updates before it changed
  // the active scene.
  if ((s = scenes_.Active())) {
    s->Update();
    UpdateTree(s->World());
    UpdateTree(s->Ui());
  }
  UpdateTree(persistent_);
  // The keys the scene and its fields left move the focus.
  if ((s = scenes_.Active()) && s->keyboard_navigation) {
    // Rebuilt after the updates, since nodes may have moved, appeared or gone since the pointer
    // pass.
    auto layers = Layers();
    std::vector<FlatItem> items;
    Flatten(layers, ScreenSizeF(), items);
    std::erase_if(items, [&](const FlatItem& f) { return layers[f.layer].root == &s->World(); });
    events_.ProcessKeys(*this, layers, items);
  }
  routines_.Tick();
  if ((s = scenes_.Active())) {
    AnimateTree(s->World(), clock_.DeltaTime(), clock_.UnscaledDeltaTime());
    AnimateTree(s->Ui(), clock_.DeltaTime(), clock_.UnscaledDeltaTime());
  }
  AnimateTree(persistent_, clock_.DeltaTime(), clock_.UnscaledDeltaTime());
  Draw();
  // controls_reported_at_ starts at -1, so the first report is due at once.
  if (!controls_report_.empty() && clock_.UnscaledTime() - controls_reported_at_ >= 0.2) WriteControlsReport();
  routines_.TickEndOfFrame();
  scenes_.EndOfFrame();
  // Must come before the reaping below, or the event system could keep pointers to freed controls.
  events_.DropDestroyed();
  if ((s = scenes_.Active())) {
    s->World().ReapDestroyed();
    s->Ui().ReapDestroyed();
  }
  persistent_.ReapDestroyed();
  backend_.Present();
  const double lead = backend_.Now() - frame_input_time_;
  // A moving average that takes a tenth of each change: at 10 ms, a 20 ms frame moves it to 11 ms.
  // The first measurement is taken whole.
  display_lead_ = display_lead_ <= 0 ? lead : display_lead_ + 0.1 * (lead - display_lead_);
}

void App::SetVSync(bool on) {
  // A new request gives the device's own vsync another chance, even if Run had switched it off
  // earlier.
  vsync_imitated_ = false;
  device().SetVSync(on);
  pacer_.SetVSync(on, device().DisplayRefreshRate());
}

double FramePause(int target_fps, bool vsync, double frame_seconds) {
  const double fps = !vsync ? target_fps : target_fps > 0 ? target_fps * kVSyncTargetMargin : kVSyncCeilingFps;
  // Without vsync or a target the loop is uncapped. With a target of 60 and no vsync, a 10 ms
  // frame pauses for about 6.7 ms, and a frame over 16.7 ms does not pause.
  if (fps <= 0) return 0;
  return std::max(0.0, 1.0 / fps - frame_seconds);
}

int App::Run() {
  double last = backend_.Now();
  pacer_.SetTarget(target_fps_);
  while (!quit_) {
    // Someone switched the device's vsync directly: the pacer follows.
    if (!vsync_imitated_ && device().VSync() != pacer_.VSyncWanted())
      pacer_.SetVSync(device().VSync(), device().DisplayRefreshRate());
    const double now = backend_.Now();
    // Measured from frame start to frame start, so the time slept counts towards the next frame's
    // delta.
    Frame(now - last);
    last = now;
    const double wait = pacer_.After(now, backend_.Now(), drew_);
    if (pacer_.VSyncWanted() && !pacer_.Probing() && !pacer_.VSyncHonoured() && device().VSync()) {
      // Presenting does not wait for the display steadily: the pacer keeps its rate instead.
      device().SetVSync(false);
      // Without this flag, the check at the top of the loop would see the device's vsync off and
      // tell the pacer that it is no longer wanted.
      vsync_imitated_ = true;
      LogInfo("App", "vertical sync is not honoured here; keeping the display's rate");
    }
    if (wait > 0) {
      if (drew_)
        backend_.WaitFrame(wait);
      else
        backend_.WaitIdle(wait);
    }
    ++frames_run_;
  }
  LogInfo("App", "Run - " + std::to_string(frames_run_) + " frames, " + std::to_string(frames_skipped_) +
                     " of them unchanged and not drawn again");
  return exit_code_;
}

}  // namespace lx
