#pragma once
// The app: owns the engine's services and runs the frame loop
//   input -> scene update -> routines -> animations -> layout -> draw -> end of frame -> present.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/eng/device.h"
#include "platform/eng/draw_list.h"
#include "platform/eng/frame_time.h"
#include "platform/eng/future.h"
#include "platform/eng/input.h"
#include "platform/eng/mixer.h"
#include "platform/eng/node.h"
#include "platform/eng/render_tree.h"
#include "platform/eng/resources.h"
#include "platform/eng/routine.h"
#include "platform/eng/scene.h"
#include "platform/eng/text_atlas.h"
#include "platform/eng/widgets.h"

namespace lx {

class Renderer;
class TextRasterizer;

// What a platform gives the app. The SDL backend and the headless host implement it.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual Renderer* GetRenderer() = 0;
  virtual TextRasterizer* GetFonts() = 0;
  virtual Device& GetDevice() = 0;
  virtual int AudioRate() const = 0;
  virtual void AttachMixer(Mixer& mixer) = 0;  // start feeding the audio device
  virtual void DetachMixer() = 0;
  virtual void PollEvents(Input& input, bool* quit) = 0;
  virtual double Now() = 0;  // real seconds, monotonic
  virtual void Present() = 0;
  virtual void WaitFrame(double seconds) = 0;  // frame pacing sleep
  // The wait after a frame that showed nothing new: nothing is due at an exact time, so it
  // may sleep through instead of keeping the deadline to the last fraction of a millisecond.
  virtual void WaitIdle(double seconds) { WaitFrame(seconds); }
  virtual bool Deterministic() const { return false; }
  // True once after the window system lost the picture on screen (it must be drawn again).
  virtual bool TakeRepaint() { return false; }
  virtual bool SavePng(const Bitmap& img, const std::filesystem::path& file) = 0;
};

// How long the loop sleeps after a frame that took `frame_seconds`, without a deadline grid
// (FramePacer keeps one). With vertical sync on, presenting paces the loop; the ceiling only
// bites where it does not (no display, a driver that ignores the request, a still menu that
// presents nothing new), so such a loop never spins flat out: a quarter above the target
// (kVSyncTargetMargin), or kVSyncCeilingFps without one.
double FramePause(int target_fps, bool vsync, double frame_seconds);

class App {
 public:
  static constexpr float kReferenceWidth = 1920.f;
  static constexpr float kReferenceHeight = 1080.f;

  explicit App(Backend& backend);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  // The running app (one at a time).
  static App* Current();

  SceneManager& scenes() { return scenes_; }
  FrameClock& time() { return clock_; }
  Input& input() { return input_; }
  Mixer& audio() { return *mixer_; }
  Resources& resources() { return *resources_; }
  Device& device() { return backend_.GetDevice(); }
  RoutineRunner& routines() { return routines_; }
  MainQueue& queue() { return queue_; }
  Worker& worker() { return *worker_; }
  EventSystem& events() { return events_; }
  Renderer* GetRenderer() { return backend_.GetRenderer(); }
  TextRasterizer* Fonts() { return backend_.GetFonts(); }
  Backend& backend() { return backend_; }

  // Objects that survive scene changes (drawn above the scene's UI).
  Node& Persistent() { return persistent_; }
  void KeepAcrossScenes(Node& n) { n.SetParent(persistent_); }

  // Screen and canvas geometry.
  glm::ivec2 ScreenSize() const;
  glm::vec2 ScreenSizeF() const { return glm::vec2(ScreenSize()); }
  // Follow the active scene's CanvasFit (MatchHeight without a scene).
  float PixelsPerUnit() const;   // screen pixels per canvas unit
  glm::vec2 CanvasSize() const;  // the screen in canvas units
  glm::vec2 ScreenToCanvas(glm::vec2 px) const;  // y up both
  glm::vec2 CanvasToScreen(glm::vec2 c) const;

  // What is drawn, tree by tree: the scene's world, its canvas, the persistent canvas.
  std::vector<Layer> DrawLayers() { return Layers(); }

  // Hit tests against the current frame (screen pixels, y up).
  std::optional<Hit> HitUi(glm::vec2 screen_px);
  bool IsPointerOverControl(glm::vec2 screen_px);
  std::vector<Hit> RaycastWorld(glm::vec2 screen_px);

  // One frame, with `real_dt` seconds of real time since the last.
  void Frame(double real_dt);
  // Real loop until Quit() or the window closes. Returns the exit code.
  int Run();
  void Quit(int code = 0) {
    quit_ = true;
    exit_code_ = code;
  }
  bool QuitRequested() const { return quit_; }

  // How the keyboard focus is drawn (canvas units, scaled to the screen).
  struct FocusRingLook {
    Color color = Color(1, 1, 1, 0.95f);
    float thickness = 4.f;
    float padding = 6.f;
  } focus_ring;

  // Writes the scene, the keyboard's focus and every control a touch could reach (with its
  // box in window pixels) to `file` a few times a second: how a test outside the process
  // finds what to click in a real window.
  void SetControlsReport(std::filesystem::path file) { controls_report_ = std::move(file); }

  void SetTargetFrameRate(int fps) {
    target_fps_ = fps;
    pacer_.SetTarget(fps);
  }
  int TargetFrameRate() const { return target_fps_; }
  // Vertical sync where the display honours it; elsewhere the loop keeps the display's rate
  // itself (see FramePacer). Prefer this to switching the device's vsync directly.
  void SetVSync(bool on);
  const FramePacer& pacer() const { return pacer_; }
  // When this frame's input was read (the backend's clock), and how long after that its
  // picture is usually presented (the frame's own work plus the wait in presenting).
  double FrameInputTime() const { return frame_input_time_; }
  double DisplayLead() const { return display_lead_; }

  // Saves the next drawn frame as PNG; the callback hears whether it worked.
  void CaptureScreen(const std::filesystem::path& file, std::function<void(bool)> done = {});
  const DrawList& LastDrawList() const { return draw_list_; }
  // Frames whose draw list and textures were those of the frame before: not drawn again.
  int64_t FramesSkipped() const { return frames_skipped_; }
  TextAtlas* Atlas() const { return atlas_.get(); }

  // The clock of ambient motion (drifting glows, a pulse): real seconds, but it stands still
  // once the player has left the game alone for kAmbientIdleSeconds on one screen, so a menu
  // nobody looks after is not drawn again at all. A touch, a key or a new screen restarts it
  // where it stopped.
  static constexpr double kAmbientIdleSeconds = 15;
  double AmbientTime() const { return ambient_time_; }

 private:
  void UpdateTree(Node& n);
  void AnimateTree(Node& n, double dt, double unscaled);
  std::vector<Layer> Layers();
  void Draw();
  void DrawFocusRing(const std::vector<Layer>& layers, DrawContext& ctx);
  void WriteControlsReport();
  std::filesystem::path controls_report_;
  double controls_reported_at_ = -1;

  Backend& backend_;
  std::shared_ptr<TextAtlas> atlas_;
  FrameClock clock_;
  Input input_;
  MainQueue queue_;
  std::unique_ptr<Mixer> mixer_;
  std::unique_ptr<Resources> resources_;
  std::unique_ptr<Worker> worker_;
  RoutineRunner routines_{clock_};
  EventSystem events_;
  Node persistent_{"Persistent"};
  SceneManager scenes_{*this};
  DrawList draw_list_, shown_list_;
  uint64_t shown_texture_changes_ = 0;
  Color shown_clear_ = Color::Black();
  bool shown_valid_ = false;
  int64_t frames_skipped_ = 0, frames_run_ = 0;
  std::vector<FlatItem> flat_;
  int target_fps_ = 60;
  FramePacer pacer_;
  bool vsync_imitated_ = false;  // asked for, but the pacer keeps the display's rate instead
  bool drew_ = true;             // this frame showed a new picture
  double ambient_time_ = 0, idle_ = 0;
  const Scene* idle_scene_ = nullptr;
  double frame_input_time_ = 0;
  double display_lead_ = 0;
  bool quit_ = false;
  int exit_code_ = 0;
  std::optional<std::filesystem::path> capture_;
  std::function<void(bool)> capture_done_;
};

}  // namespace lx
