#pragma once
// The same engine without a screen or a sound card: SDL's dummy video driver and software
// renderer drawing into an offscreen picture, a null audio device pulled by a manual clock,
// and scripted input. Every frame lasts exactly `frame_time` (or a seeded jitter around it), so
// runs repeat exactly. The null device plays at its own pace by the manual clock: a buffer is
// asked for when it comes due and heard a buffer later, as on a real card. Nobody looks at a
// headless frame unless a screenshot or a pixel read asks, so each frame's draw list is built
// and kept, and rasterised only then.
//
//   HeadlessBackend host({.width = 1280, .height = 720});
//   App app(host);
//   app.scenes().Register("Demo", [] { return std::make_unique<DemoScene>(); });
//   app.scenes().Load("Demo");
//   host.Tap(1.0, {640, 360});
//   host.RunUntil(app, 2.0);
//   host.SaveFrame("frame.png");
#include <SDL.h>

#include <functional>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "platform/eng/app.h"
#include "platform/eng/paced_audio.h"
#include "platform/sdl/sdl_fonts.h"
#include "platform/sdl/sdl_renderer.h"

namespace lx {

struct HeadlessOptions {
  int width = 1280;
  int height = 720;
  double frame_time = 1.0 / 60.0;
  int audio_rate = 48000;
  int audio_buffer = Mixer::kDefaultBufferFrames;
  bool record_audio = false;  // keep everything mixed (for tests)
  double audio_ppm = 0;       // the null sound card runs this far off its nominal rate
  double frame_jitter = 0;    // each frame lasts frame_time +- up to this much (seconds)
  uint64_t seed = 1;          // of the jitter
  bool rasterise_every_frame = false;  // what the software renderer costs (benchmarks)
};

// Keeps the last draw list and rasterises it through `inner` when its pixels are read.
class DeferredRenderer final : public Renderer {
 public:
  DeferredRenderer(Renderer& inner, bool every_frame) : inner_(inner), every_frame_(every_frame) {}
  TextureRef CreateTexture(const Bitmap& image) override { return inner_.CreateTexture(image); }
  TextureRef LoadTexture(const std::filesystem::path& file) override { return inner_.LoadTexture(file); }
  TextureRef CreateBlankTexture(int w, int h) override { return inner_.CreateBlankTexture(w, h); }
  bool UpdateTexture(Texture& t, int x, int y, const Bitmap& px) override { return inner_.UpdateTexture(t, x, y, px); }
  glm::ivec2 OutputSize() const override { return inner_.OutputSize(); }
  void Draw(const DrawList& list, Color clear) override;
  std::optional<Bitmap> ReadPixels() override;
  std::string Name() const override { return inner_.Name(); }
  bool WantsScreenClipping() const override { return inner_.WantsScreenClipping(); }
  void UseNearestFiltering(Texture& t) override { inner_.UseNearestFiltering(t); }
  uint64_t TextureChanges() const override { return inner_.TextureChanges(); }
  std::optional<Bitmap> LoadBitmap(const std::filesystem::path& f) override { return inner_.LoadBitmap(f); }
  int Rasterised() const { return rasterised_; }  // frames actually drawn into pixels

 private:
  void Rasterise();
  Renderer& inner_;
  bool every_frame_;
  DrawList pending_;
  Color clear_ = Color::Black();
  bool dirty_ = false;
  int rasterised_ = 0;
};

class HeadlessBackend final : public Backend {
 public:
  explicit HeadlessBackend(const HeadlessOptions& opt = {});
  ~HeadlessBackend() override;
  bool Ok() const { return ok_; }

  Renderer* GetRenderer() override { return deferred_.get(); }
  TextRasterizer* GetFonts() override { return fonts_.get(); }
  Device& GetDevice() override { return device_; }
  int AudioRate() const override { return opt_.audio_rate; }
  void AttachMixer(Mixer& m) override;
  void DetachMixer() override;
  void PollEvents(Input& input, bool* quit) override;
  double Now() override { return now_; }
  void Present() override;
  void WaitFrame(double) override {}
  bool Deterministic() const override { return true; }
  bool SavePng(const Bitmap& img, const std::filesystem::path& file) override { return SavePngFile(img, file); }

  // ---- driving ----
  void Step(App& app);                  // one frame of frame_time (jittered if asked)
  void RunFrames(App& app, int n);
  void RunUntil(App& app, double t);    // until the manual clock reaches t seconds
  double FrameTime() const { return opt_.frame_time; }
  // As a window resized by the player: the screen the app sees becomes w x h (the picture
  // is scaled into the fixed offscreen one).
  void Resize(int w, int h);

  // ---- scripted input (times on the manual clock; positions in pixels, y up) ----
  void At(double t, std::function<void(Input&)> fn);
  void Tap(double t, glm::vec2 pos, double hold = 0.1, uint64_t finger = 1);
  void Drag(double t, glm::vec2 from, glm::vec2 to, double duration, uint64_t finger = 1);
  void Press(double t, Key k, double hold = 0.05);
  void Type(double t, const std::string& text);

  // ---- output ----
  std::optional<Bitmap> Frame();  // the last drawn frame
  int RasterisedFrames() const { return deferred_ ? deferred_->Rasterised() : 0; }
  bool SaveFrame(const std::filesystem::path& file);
  // Pulls audio by hand (tests that want to see buffers one by one); with auto_audio off.
  void PullAudio(int frames);
  const PacedAudioDevice* Audio() const { return audio_device_.get(); }
  // Sees every buffer the null device plays (besides record_audio).
  void SetAudioSink(std::function<void(const float* frames, int count)> sink);
  const std::vector<float>& RecordedAudio() const { return recorded_; }
  void ClearRecordedAudio() { recorded_.clear(); }
  bool auto_audio = true;  // the null device plays by the manual clock

 private:
  struct Scripted {
    double t;
    uint64_t seq;
    std::function<void(Input&)> fn;
  };
  HeadlessOptions opt_;
  bool ok_ = false;
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* sdl_renderer_ = nullptr;
  std::unique_ptr<SdlRenderer> renderer_;
  std::unique_ptr<DeferredRenderer> deferred_;
  std::unique_ptr<SdlFonts> fonts_;
  Device device_;
  Mixer* mixer_ = nullptr;
  std::unique_ptr<PacedAudioDevice> audio_device_;
  double now_ = 0;
  std::mt19937_64 rng_;
  std::vector<Scripted> script_;
  uint64_t seq_ = 0;
  std::vector<float> recorded_;
  std::function<void(const float*, int)> sink_;
  std::vector<float> buffer_;
};

}  // namespace lx
