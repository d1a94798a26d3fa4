#include "platform/sdl/sdl_backend.h"

#include <SDL_image.h>
#include <SDL_syswm.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/asset_path.h"
#include "platform/log.h"

namespace lx {

Key KeyFromSdl(SDL_Keycode k) {
  switch (k) {
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_TAB: return Key::Tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Return;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_AC_BACK: return Key::Back;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_LSHIFT: return Key::LeftShift;
    case SDLK_RSHIFT: return Key::RightShift;
    case SDLK_LCTRL: return Key::LeftCtrl;
    case SDLK_RCTRL: return Key::RightCtrl;
    default: break;
  }
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (k - SDLK_F1));
  if (k >= 32 && k < 127) return static_cast<Key>(k);
  return Key::Unknown;
}

void FeedSdlEvent(const SDL_Event& e, Input& in, glm::ivec2 win, glm::ivec2 out, bool* quit, double t) {
  // Window coordinates to renderer pixels (they differ on high-DPI screens), y flipped up.
  const float kx = win.x > 0 ? float(out.x) / win.x : 1.f;
  const float ky = win.y > 0 ? float(out.y) / win.y : 1.f;
  auto px = [&](float x, float y) { return glm::vec2(x * kx, out.y - y * ky); };
  switch (e.type) {
    case SDL_QUIT:
      *quit = true;
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
        in.PointerDown(Input::kMouse, px(e.button.x, e.button.y), t);
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
        in.PointerUp(Input::kMouse, px(e.button.x, e.button.y), t);
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which != SDL_TOUCH_MOUSEID && (e.motion.state & SDL_BUTTON_LMASK))
        in.PointerMove(Input::kMouse, px(e.motion.x, e.motion.y), t);
      break;
    case SDL_MOUSEWHEEL: {
      if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
      const float steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.preciseY : e.wheel.preciseY;
      if (steps != 0) in.Wheel(px(float(e.wheel.mouseX), float(e.wheel.mouseY)), steps);
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      const glm::vec2 p(e.tfinger.x * out.x, (1.f - e.tfinger.y) * out.y);
      const uint64_t src = static_cast<uint64_t>(e.tfinger.fingerId) ^ (static_cast<uint64_t>(e.tfinger.touchId) << 32);
      if (e.type == SDL_FINGERDOWN) in.PointerDown(src, p, t);
      if (e.type == SDL_FINGERMOTION) in.PointerMove(src, p, t);
      if (e.type == SDL_FINGERUP) in.PointerUp(src, p, t);
      break;
    }
    case SDL_KEYDOWN:
      // Auto-repeat is no new press for the play, but it keeps erasing in a text field.
      if (e.key.repeat)
        in.KeyRepeat(KeyFromSdl(e.key.keysym.sym));
      else
        in.KeyDown(KeyFromSdl(e.key.keysym.sym), static_cast<int>(e.key.keysym.scancode), t);
      break;
    case SDL_KEYUP:
      in.KeyUp(KeyFromSdl(e.key.keysym.sym), static_cast<int>(e.key.keysym.scancode), t);
      break;
    case SDL_TEXTINPUT:
      in.TextEntered(e.text.text);
      break;
    case SDL_TEXTEDITING:
      in.Composing(e.edit.text);
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST || e.window.event == SDL_WINDOWEVENT_MINIMIZED)
        in.FocusChanged(false);
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_RESTORED)
        in.FocusChanged(true);
      break;
    case SDL_APP_WILLENTERBACKGROUND:
      in.FocusChanged(false);
      break;
    case SDL_APP_DIDENTERFOREGROUND:
      in.FocusChanged(true);
      break;
    default:
      break;
  }
}

// ---- SdlDevice ----

glm::ivec2 SdlDevice::ScreenSize() const {
  int w = 0, h = 0;
  if (renderer_) SDL_RenderGetLogicalSize(renderer_, &w, &h);
  if (renderer_ && (w <= 0 || h <= 0)) SDL_GetRendererOutputSize(renderer_, &w, &h);
  return {w, h};
}

glm::ivec2 SdlDevice::DisplaySize() const {
  SDL_DisplayMode m{};
  const int idx = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
  if (SDL_GetDesktopDisplayMode(idx < 0 ? 0 : idx, &m) == 0) return {m.w, m.h};
  return ScreenSize();
}

int SdlDevice::RefreshRate() const {
  SDL_DisplayMode m{};
  const int idx = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
  return SDL_GetCurrentDisplayMode(idx < 0 ? 0 : idx, &m) == 0 ? m.refresh_rate : 0;
}

void SdlDevice::SetResolution(int w, int h, bool fullscreen) {
  if (!window_ || w <= 0 || h <= 0) return;
  SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (fullscreen) {
    // Full-screen desktop keeps the monitor's mode; draw at the asked size and let SDL scale.
    SDL_RenderSetLogicalSize(renderer_, w, h);
  } else {
    SDL_RenderSetLogicalSize(renderer_, 0, 0);
    SDL_SetWindowSize(window_, w, h);
  }
  screen_ = {w, h};
  fullscreen_ = fullscreen;
}

void SdlDevice::SetFullscreen(bool on) {
  if (!window_) return;
  if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    LogFailed("Sdl", "SetFullscreen", SDL_GetError());
    return;
  }
  fullscreen_ = on;
  LogInfo("Sdl", on ? "Full screen" : "Windowed");
  ApplyRenderHeight();
}

void SdlDevice::SetRenderHeight(int rows) {
  Device::SetRenderHeight(rows);
  ApplyRenderHeight();
}

void SdlDevice::ApplyRenderHeight() {
  if (!renderer_) return;
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  const int rows = RenderHeight();
  if (rows <= 0 || h <= 0 || rows >= h) {
    SDL_RenderSetLogicalSize(renderer_, 0, 0);
  } else {
    // The window's own proportions, so nothing is letterboxed.
    SDL_RenderSetLogicalSize(renderer_, int(std::nearbyint(float(w) * float(rows) / float(h))), rows);
  }
}

int SdlDevice::DisplayRefreshRate() const {
  SDL_DisplayMode m{};
  const int index = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
  if (SDL_GetCurrentDisplayMode(index < 0 ? 0 : index, &m) != 0) return 0;
  return m.refresh_rate;
}

bool SdlDevice::Fullscreen() const { return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

void SdlDevice::SetVSync(bool on) {
  Device::SetVSync(on);
  if (!renderer_) return;
  const int rc = SDL_RenderSetVSync(renderer_, on ? 1 : 0);
  // What the driver made of it, for players' reports: a display can still ignore interval 1.
  LogInfo("Sdl", std::string("vertical sync ") + (on ? "on" : "off") + ": " +
                     (rc == 0 ? std::string("taken") : "refused (" + std::string(SDL_GetError()) + ")") +
                     ", swap interval read back " + std::to_string(SwapIntervalReadBack()));
}

int SdlDevice::SwapIntervalReadBack() const {
  if (!renderer_) return -1;
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) != 0) return -1;
  // A GL renderer's context is current on this thread: the driver's own answer.
  if (std::string_view(info.name).starts_with("opengl") && SDL_GL_GetCurrentContext()) return SDL_GL_GetSwapInterval();
  return (info.flags & SDL_RENDERER_PRESENTVSYNC) ? 1 : 0;
}

void SdlDevice::SetScreenSleep(bool allow) {
  Device::SetScreenSleep(allow);
  if (allow)
    SDL_EnableScreenSaver();
  else
    SDL_DisableScreenSaver();
}

void SdlDevice::StartTextInput() {
  Device::StartTextInput();
  SDL_StartTextInput();
}

void SdlDevice::StopTextInput() {
  Device::StopTextInput();
  SDL_StopTextInput();
}

void SdlDevice::SetTextInputArea(glm::vec2 min_px, glm::vec2 max_px) {
  Device::SetTextInputArea(min_px, max_px);
  if (!renderer_) return;
  // Renderer pixels (y up) to window coordinates (y down), through any logical size.
  const glm::ivec2 out = [this] {
    int w = 0, h = 0;
    SDL_RenderGetLogicalSize(renderer_, &w, &h);
    if (w <= 0 || h <= 0) SDL_GetRendererOutputSize(renderer_, &w, &h);
    return glm::ivec2(w, h);
  }();
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  SDL_RenderLogicalToWindow(renderer_, min_px.x, float(out.y) - max_px.y, &x0, &y0);
  SDL_RenderLogicalToWindow(renderer_, max_px.x, float(out.y) - min_px.y, &x1, &y1);
  SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
  SDL_SetTextInputRect(&r);
}

std::string SdlDevice::Clipboard() const {
  char* t = SDL_GetClipboardText();
  std::string s = t ? t : "";
  SDL_free(t);
  return s;
}

bool SdlDevice::SetClipboard(const std::string& text) { return SDL_SetClipboardText(text.c_str()) == 0; }

// ---- SdlBackend ----

SdlBackend::SdlBackend(const SdlOptions& opt)
    : audio_rate_(opt.audio_rate),
      audio_buffer_(opt.audio_buffer),
      want_audio_(opt.audio),
      test_audio_capture_(opt.test_audio_capture),
      test_audio_ppm_(opt.test_audio_ppm) {
  if (const char* f = std::getenv("LUMAVEX_TEST_AUDIO"); f && *f) test_audio_capture_ = f;
  if (const char* p = std::getenv("LUMAVEX_TEST_AUDIO_PPM"); p && *p) test_audio_ppm_ = std::atof(p);
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | (opt.audio ? SDL_INIT_AUDIO : 0)) != 0) {
    error_ = SDL_GetError();
    return;
  }
  IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
  TTF_Init();
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | (opt.resizable ? SDL_WINDOW_RESIZABLE : 0) |
                 (opt.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  window_ = SDL_CreateWindow(opt.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, opt.width, opt.height,
                             flags);
  if (!window_) {
    error_ = SDL_GetError();
    return;
  }
  if (auto icon = AssetRootList::Default().Find("Icons/hicolor/64x64/apps/lumavex", {".png"})) {
    if (SDL_Surface* s = IMG_Load(icon->c_str())) {
      SDL_SetWindowIcon(window_, s);
      SDL_FreeSurface(s);
    }
  }
  if (!opt.render_driver.empty()) SDL_SetHint(SDL_HINT_RENDER_DRIVER, opt.render_driver.c_str());
  // SDL turns batching off when a driver is named; we never touch the GL state ourselves.
  SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
  // The accelerated renderer wherever one exists; the software one only as a last resort.
  sdl_renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | (opt.vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
  if (!sdl_renderer_) sdl_renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!sdl_renderer_) {
    error_ = SDL_GetError();
    return;
  }
  SDL_SetRenderDrawBlendMode(sdl_renderer_, SDL_BLENDMODE_BLEND);
  renderer_ = std::make_unique<SdlRenderer>(sdl_renderer_);
  fonts_ = std::make_unique<SdlFonts>();
  device_ = std::make_unique<SdlDevice>(window_, sdl_renderer_);
  // SDL starts with text input on. Off until a text field asks: with it on, an input method
  // (a Korean or Japanese one, say) takes the letter keys the lanes are played with.
  SDL_StopTextInput();
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // for the X server's event times
  // Asked of the renderer too: a software renderer reports waiting for the display unasked.
  device_->SetVSync(opt.vsync);
  LogCompleted("Sdl", "Init (" + renderer_->Name() + ", swap interval " + std::to_string(device_->SwapIntervalReadBack()) + ")");
  ok_ = true;
}

SdlBackend::~SdlBackend() {
  DetachMixer();
  fonts_.reset();
  renderer_.reset();
  if (sdl_renderer_) SDL_DestroyRenderer(sdl_renderer_);
  if (window_) SDL_DestroyWindow(window_);
  TTF_Quit();
  IMG_Quit();
  SDL_Quit();
}

void SdlBackend::AudioCallback(void* user, Uint8* stream, int len) {
  auto* self = static_cast<SdlBackend*>(user);
  float* out = reinterpret_cast<float*>(stream);
  const int frames = len / int(sizeof(float) * 2);
  if (self->mixer_)
    self->mixer_->Mix(out, frames, self->Now());
  else
    SDL_memset(stream, 0, len);
}

void SdlBackend::AttachMixer(Mixer& m) {
  mixer_ = &m;
  if (!test_audio_capture_.empty()) {
    PacedAudioOptions o;
    o.buffer = audio_buffer_;
    o.ppm = test_audio_ppm_;
    o.capture_path = test_audio_capture_;
    test_audio_ = std::make_unique<PacedAudioDevice>(m, o);
    test_audio_->Start([this] { return Now(); });
    LogCompleted("Sdl", "OpenAudio (test device, " + std::to_string(test_audio_ppm_) + " ppm)");
    return;
  }
  if (!want_audio_) silent_since_ = Now();
  if (!want_audio_ || audio_dev_) return;
  SDL_AudioSpec want{}, have{};
  want.freq = m.Rate();
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(audio_buffer_);
  want.callback = &SdlBackend::AudioCallback;
  want.userdata = this;
  // The rate must stay the mixer's: clips are resampled to it when they load.
  audio_dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (!audio_dev_) {
    // Without a sound card the hardware clock must still run, or scheduled music never starts.
    LogFailed("Sdl", "OpenAudio", std::string(SDL_GetError()) + "; mixing silently");
    silent_since_ = Now();
    return;
  }
  // SDL does not say how much the card holds beyond the buffer we fill: two buffers is what
  // its drivers keep; the player's audio offset covers the rest (the speakers, a wireless link).
  m.SetOutputLatency(2.0 * have.samples / std::max(1, have.freq));
  SDL_PauseAudioDevice(audio_dev_, 0);
}

void SdlBackend::DetachMixer() {
  test_audio_.reset();
  if (audio_dev_) {
    SDL_CloseAudioDevice(audio_dev_);
    audio_dev_ = 0;
  }
  mixer_ = nullptr;
}

double SdlBackend::EventTime(const SDL_Event& e, double now) {
  // The X server stamps key and button events with its own millisecond clock, the moment they
  // happened; SDL's own stamp is when it read them.
  const bool x_kind = e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_MOUSEBUTTONDOWN ||
                      e.type == SDL_MOUSEBUTTONUP || e.type == SDL_MOUSEMOTION;
  if (x_kind && x_time_valid_) {
    x_time_valid_ = false;
    double x = x_time_ms_ / 1000.0;
    if (!x_base_known_) {
      // The server's clock is the monotonic one on the same machine; otherwise learn the offset.
      x_same_base_ = std::abs(now - x) < 60.0;
      x_base_known_ = true;
      x_offset_ = x_same_base_ ? 0.0 : now - x;
    }
    if (!x_same_base_) x_offset_ = std::min(x_offset_, now - x);
    return std::min(now, x + x_offset_ + 0.0005);  // the middle of its millisecond
  }
  const double ticks_ago = (double(SDL_GetTicks()) - double(e.common.timestamp)) / 1000.0;
  return now - std::max(0.0, ticks_ago);
}

void SdlBackend::PollEvents(Input& input, bool* quit) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  const glm::ivec2 out = renderer_->OutputSize();
  // SDL already hands pointer events in logical coordinates when a logical size is set.
  int lw = 0, lh = 0;
  SDL_RenderGetLogicalSize(sdl_renderer_, &lw, &lh);
  if (lw > 0 && lh > 0) ww = lw, wh = lh;
  const double now = Now();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_SYSWMEVENT) {
      NoteSystemEvent(e);
      continue;
    }
    // The window system lost the picture (exposed, resized): the next frame draws it again.
    if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                      e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                      e.window.event == SDL_WINDOWEVENT_RESTORED))
      repaint_ = true;
    FeedSdlEvent(e, input, {ww, wh}, out, quit, EventTime(e, now));
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && device_->RenderHeight() > 0)
      device_->ApplyRenderHeight();
  }
}

void SdlBackend::NoteSystemEvent(const SDL_Event& e) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  switch (x.type) {
    case KeyPress:
    case KeyRelease:
      x_time_ms_ = x.xkey.time;
      break;
    case ButtonPress:
    case ButtonRelease:
      x_time_ms_ = x.xbutton.time;
      break;
    case MotionNotify:
      x_time_ms_ = x.xmotion.time;
      break;
    default:
      return;
  }
  x_time_valid_ = true;
#else
  (void)e;
#endif
}

double SdlBackend::Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SdlBackend::Present() {
  // A frame that drew nothing new keeps the picture on screen as it is.
  if (renderer_->TakeDrawn()) SDL_RenderPresent(sdl_renderer_);
  if (mixer_ && !audio_dev_ && silent_since_ >= 0) {
    const int64_t due = static_cast<int64_t>((Now() - silent_since_) * mixer_->Rate());
    silent_buf_.resize(size_t(audio_buffer_) * 2);
    while (mixer_->FramesMixed() + audio_buffer_ <= due)
      mixer_->Mix(silent_buf_.data(), audio_buffer_, silent_since_ + double(mixer_->FramesMixed()) / mixer_->Rate());
  }
}

void SdlBackend::WaitFrame(double s) {
  // Sleeps in short steps until about a millisecond before the deadline, then waits out the
  // rest; events are read as the wait goes, so they carry the time they came.
  const double deadline = Now() + s;
  for (;;) {
    const double left = deadline - Now();
    if (left <= 0) break;
    if (left > 0.0012)
      std::this_thread::sleep_for(std::chrono::duration<double>(std::min(0.001, left - 0.001)));
    else
      std::this_thread::yield();
    SDL_PumpEvents();
  }
}

void SdlBackend::WaitIdle(double s) {
  // A still screen sleeps until the deadline or the first event, whichever comes first; from
  // an event on, the rest of the wait reads events as they come, as after a drawn frame.
  const double deadline = Now() + s;
  for (;;) {
    const double left = deadline - Now();
    if (left <= 0) return;
    if (SDL_WaitEventTimeout(nullptr, std::max(1, static_cast<int>(left * 1000))) == 1) {
      WaitFrame(deadline - Now());
      return;
    }
  }
}

}  // namespace lx
