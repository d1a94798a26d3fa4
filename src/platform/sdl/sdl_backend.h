#pragma once
// The real backend: an SDL2 window with an accelerated renderer (OpenGL where there is one),
// SDL2_ttf text, SDL2_image pictures, the SDL audio callback and SDL input.
#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/eng/app.h"
#include "platform/eng/paced_audio.h"
#include "platform/sdl/sdl_fonts.h"
#include "platform/sdl/sdl_renderer.h"

namespace lx {

struct SdlOptions {
  std::string title = "Lumavex";
  int width = 1280;
  int height = 720;
  bool vsync = true;
  bool resizable = true;
  bool fullscreen = false;  // at the desktop's mode, from the first frame
  std::string render_driver;  // "" = best available; "opengl", "software", ...
  bool audio = true;
  int audio_rate = 48000;
  int audio_buffer = Mixer::kDefaultBufferFrames;
  // A test sound card instead of the real one (see PacedAudioDevice): what it plays goes to
  // this file. Also set by the environment: LUMAVEX_TEST_AUDIO=FILE, LUMAVEX_TEST_AUDIO_PPM=N.
  std::string test_audio_capture;
  double test_audio_ppm = 0;
};

// Maps SDL events into the engine's input model (shared by the real and headless backends).
// `time` is when the event happened (monotonic seconds), below 0 when unknown.
void FeedSdlEvent(const SDL_Event& e, Input& input, glm::ivec2 window_px, glm::ivec2 output_px, bool* quit,
                  double time = -1);
Key KeyFromSdl(SDL_Keycode k);

class SdlDevice : public Device {
 public:
  explicit SdlDevice(SDL_Window* w, SDL_Renderer* r) : window_(w), renderer_(r) {}
  glm::ivec2 ScreenSize() const override;
  glm::ivec2 DisplaySize() const override;
  int RefreshRate() const override;
  void SetResolution(int width, int height, bool fullscreen) override;
  bool Fullscreen() const override;
  void SetFullscreen(bool on) override;
  void SetRenderHeight(int rows) override;
  int DisplayRefreshRate() const override;
  // The window changed size: the render height follows its new proportions.
  void ApplyRenderHeight();
  void SetVSync(bool on) override;
  int SwapIntervalReadBack() const override;
  void SetScreenSleep(bool allow) override;
  void StartTextInput() override;
  void StopTextInput() override;
  void SetTextInputArea(glm::vec2 min_px, glm::vec2 max_px) override;
  std::string Clipboard() const override;
  bool SetClipboard(const std::string& text) override;

 private:
  SDL_Window* window_;
  SDL_Renderer* renderer_;
};

class SdlBackend final : public Backend {
 public:
  // Check Ok() afterwards; Error() says what went wrong.
  explicit SdlBackend(const SdlOptions& opt = {});
  ~SdlBackend() override;
  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }

  Renderer* GetRenderer() override { return renderer_.get(); }
  TextRasterizer* GetFonts() override { return fonts_.get(); }
  Device& GetDevice() override { return *device_; }
  int AudioRate() const override { return audio_rate_; }
  void AttachMixer(Mixer& m) override;
  void DetachMixer() override;
  void PollEvents(Input& input, bool* quit) override;
  double Now() override;
  void Present() override;
  void WaitFrame(double s) override;
  void WaitIdle(double s) override;
  bool SavePng(const Bitmap& img, const std::filesystem::path& file) override { return SavePngFile(img, file); }
  bool TakeRepaint() override {
    const bool r = repaint_;
    repaint_ = false;
    return r;
  }
  SDL_Window* Window() const { return window_; }
  SdlRenderer* Sdl() const { return renderer_.get(); }

 private:
  static void AudioCallback(void* user, Uint8* stream, int len);
  double EventTime(const SDL_Event& e, double now);
  void NoteSystemEvent(const SDL_Event& e);
  bool ok_ = false;
  std::string error_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* sdl_renderer_ = nullptr;
  std::unique_ptr<SdlRenderer> renderer_;
  std::unique_ptr<SdlFonts> fonts_;
  std::unique_ptr<SdlDevice> device_;
  SDL_AudioDeviceID audio_dev_ = 0;
  int audio_rate_ = 48000;
  int audio_buffer_ = 256;
  bool want_audio_ = true;
  Mixer* mixer_ = nullptr;
  std::string test_audio_capture_;
  double test_audio_ppm_ = 0;
  std::unique_ptr<PacedAudioDevice> test_audio_;
  // The X server's time of the event SDL hands next, and how its clock maps to ours.
  unsigned long x_time_ms_ = 0;
  bool x_time_valid_ = false;
  bool x_base_known_ = false;
  bool x_same_base_ = true;
  double x_offset_ = 0;
  bool repaint_ = true;
  double silent_since_ = -1;  // no audio device: the mixer is pulled by the clock instead
  std::vector<float> silent_buf_;
};

}  // namespace lx
