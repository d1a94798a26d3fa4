/*
 * Drives an App by a manual clock, now_, which moves only in Step, just before the app's frame
 * runs. PollEvents works from that time: it pumps the null audio device up to now_, then fires the
 * scripted events that have come due. Tap, Drag, Press and Type touch no input themselves; they
 * queue closures through At. Drawing stops at a kept draw list, which Frame and SaveFrame turn
 * into pixels.
 */
#include "platform/headless/headless.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

#include "platform/log.h"

namespace lx {

// Each early return leaves ok_ false and deferred_ empty, so Frame gives nothing; the destructor
// still runs and frees whatever was made.
HeadlessBackend::HeadlessBackend(const HeadlessOptions& opt) : opt_(opt), rng_(opt.seed) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    LogFailed("Headless", "Init", SDL_GetError());
    return;
  }
  IMG_Init(IMG_INIT_PNG);
  TTF_Init();
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, opt.width, opt.height, 32, SDL_PIXELFORMAT_RGBA32);
  if (!surface_) {
    LogFailed("Headless", "Init", SDL_GetError());
    return;
  }
  sdl_renderer_ = SDL_CreateSoftwareRenderer(surface_);
  if (!sdl_renderer_) {
    LogFailed("Headless", "Init", SDL_GetError());
    return;
  }
  SDL_SetRenderDrawBlendMode(sdl_renderer_, SDL_BLENDMODE_BLEND);
  renderer_ = std::make_unique<SdlRenderer>(sdl_renderer_);
  // Holds a reference to *renderer_, so it is built after it and must be destroyed before it.
  deferred_ = std::make_unique<DeferredRenderer>(*renderer_, opt.rasterise_every_frame);
  fonts_ = std::make_unique<SdlFonts>();
  device_.SetResolution(opt.width, opt.height, false);
  ok_ = true;
}

HeadlessBackend::~HeadlessBackend() {
  // Reverse order of building: the wrappers go before the SDL renderer, the renderer before the
  // surface it draws into, and the libraries last.
  fonts_.reset();
  deferred_.reset();
  renderer_.reset();
  if (sdl_renderer_) SDL_DestroyRenderer(sdl_renderer_);
  if (surface_) SDL_FreeSurface(surface_);
  TTF_Quit();
  IMG_Quit();
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void HeadlessBackend::Resize(int w, int h) {
  if (sdl_renderer_ && w > 0 && h > 0) SDL_RenderSetLogicalSize(sdl_renderer_, w, h);
}

void HeadlessBackend::AttachMixer(Mixer& m) {
  mixer_ = &m;
  PacedAudioOptions o;
  o.buffer = opt_.audio_buffer;
  o.ppm = opt_.audio_ppm;
  audio_device_ = std::make_unique<PacedAudioDevice>(m, o);
  audio_device_->SetStart(now_);
  // A frame is two floats, so 512 frames append 1024. sink_ is looked up on each call, so
  // SetAudioSink works before or after attaching.
  audio_device_->SetSink([this](const float* f, int n) {
    if (opt_.record_audio) recorded_.insert(recorded_.end(), f, f + size_t(n) * 2);
    if (sink_) sink_(f, n);
  });
}

void HeadlessBackend::SetAudioSink(std::function<void(const float* frames, int count)> sink) { sink_ = std::move(sink); }

void HeadlessBackend::DetachMixer() {
  audio_device_.reset();
  mixer_ = nullptr;
}

void HeadlessBackend::PollEvents(Input& input, bool* quit) {
  // The sound card has asked for everything due by now, before the frame looks at the clock.
  if (auto_audio && audio_device_) audio_device_->Pump(now_);
  SDL_PumpEvents();
  // SIGINT and SIGTERM arrive as SDL's quit event: a headless run ends on them too.
  if (SDL_HasEvent(SDL_QUIT)) *quit = true;
  // Must follow the quit check, since it empties the queue.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // the dummy driver's other events are not ours
  // Scripted events due by now, in time order, then in the order they were added.
  std::stable_sort(script_.begin(), script_.end(), [](const Scripted& a, const Scripted& b) {
    return a.t != b.t ? a.t < b.t : a.seq < b.seq;
  });
  // The tolerance absorbs rounding in the summed clock: ten steps of 0.1 reach 0.9999999999999999,
  // and an event at 1.0 must still fire.
  size_t n = 0;
  while (n < script_.size() && script_[n].t <= now_ + 1e-9) ++n;
  // Taken out of script_ before running, so a callback may call At safely; what it adds waits for
  // the next poll, even if already due.
  std::vector<Scripted> due(script_.begin(), script_.begin() + n);
  script_.erase(script_.begin(), script_.begin() + n);
  for (auto& s : due) s.fn(input);
}

// Mixes directly, bypassing the null device, so sink_ does not see these buffers.
void HeadlessBackend::PullAudio(int frames) {
  if (!mixer_ || frames <= 0) return;
  buffer_.resize(size_t(frames) * 2);
  mixer_->Mix(buffer_.data(), frames);
  if (opt_.record_audio) recorded_.insert(recorded_.end(), buffer_.begin(), buffer_.end());
}

void HeadlessBackend::Present() {}

void HeadlessBackend::Step(App& app) {
  double dt = opt_.frame_time;
  if (opt_.frame_jitter > 0) {
    std::uniform_real_distribution<double> j(-opt_.frame_jitter, opt_.frame_jitter);
    // Jitter wider than the frame time could turn the clock back; 0.016 with a draw of -0.018
    // becomes 0.0001.
    dt = std::max(1e-4, dt + j(rng_));
  }
  now_ += dt;
  app.Frame(dt);
}

void HeadlessBackend::RunFrames(App& app, int n) {
  for (int i = 0; i < n && !app.QuitRequested(); ++i) Step(app);
}

// The tolerance avoids an extra frame: from 0 to 2.0 at 1/60 takes 120 steps.
void HeadlessBackend::RunUntil(App& app, double t) {
  while (now_ + 1e-9 < t && !app.QuitRequested()) Step(app);
}

void HeadlessBackend::At(double t, std::function<void(Input&)> fn) { script_.push_back({t, seq_++, std::move(fn)}); }

void HeadlessBackend::Tap(double t, glm::vec2 pos, double hold, uint64_t finger) {
  At(t, [=](Input& in) { in.PointerDown(finger, pos, t); });
  At(t + hold, [=](Input& in) { in.PointerUp(finger, pos, t + hold); });
}

void HeadlessBackend::Drag(double t, glm::vec2 from, glm::vec2 to, double duration, uint64_t finger) {
  At(t, [=](Input& in) { in.PointerDown(finger, from, t); });
  // One move per nominal frame: 0.5 s at 1/60 gives 30, the last exactly at `to`. A zero duration
  // still gives one.
  const int steps = std::max(1, int(std::lround(duration / opt_.frame_time)));
  for (int i = 1; i <= steps; ++i) {
    const float f = float(i) / steps;
    const double at = t + duration * f;
    At(at, [=](Input& in) { in.PointerMove(finger, from + (to - from) * f, at); });
  }
  // Lifts one nominal frame after the last move, not together with it.
  const double up = t + duration + opt_.frame_time;
  At(up, [=](Input& in) { in.PointerUp(finger, to, up); });
}

void HeadlessBackend::Press(double t, Key k, double hold) {
  At(t, [=](Input& in) { in.KeyDown(k, 0, t); });
  At(t + hold, [=](Input& in) { in.KeyUp(k, 0, t + hold); });
}

void HeadlessBackend::Type(double t, const std::string& text) {
  At(t, [=](Input& in) { in.TextEntered(text); });
}

std::optional<Bitmap> HeadlessBackend::Frame() { return deferred_ ? deferred_->ReadPixels() : std::nullopt; }

void DeferredRenderer::Draw(const DrawList& list, Color clear) {
  // The list holds references to its textures, so a copy keeps them alive until it is drawn.
  pending_ = list;
  clear_ = clear;
  dirty_ = true;
  if (every_frame_) Rasterise();
}

// Clearing dirty_ means repeated reads of one list draw and count it once; a list replaced before
// any read is never drawn unless every_frame_ is set.
void DeferredRenderer::Rasterise() {
  if (!dirty_) return;
  inner_.Draw(pending_, clear_);
  dirty_ = false;
  ++rasterised_;
}

std::optional<Bitmap> DeferredRenderer::ReadPixels() {
  Rasterise();
  return inner_.ReadPixels();
}

bool HeadlessBackend::SaveFrame(const std::filesystem::path& file) {
  auto f = Frame();
  return f && SavePngFile(*f, file);
}

}  // namespace lx
