#pragma once
// Scenes: a registry by name, loading at once or in the background, and the hooks each
// scene gets. A scene owns two trees: the 3D world (seen through its camera) and the UI
// canvas (1920 x 1080 reference, drawn on top; see CanvasFit).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/eng/camera.h"
#include "platform/eng/future.h"
#include "platform/eng/node.h"
#include "platform/eng/routine.h"

namespace lx {

class App;

// What a scene wants loaded before it starts (its background-load progress counts these).
class Preloader {
 public:
  template <class T>
  void Wait(Future<T> f) {
    checks_.push_back([f] { return f.Ready(); });
  }
  void WaitUntil(std::function<bool()> ready) { checks_.push_back(std::move(ready)); }
  int Total() const { return static_cast<int>(checks_.size()); }
  int Done() const;

 private:
  std::vector<std::function<bool()>> checks_;
};

// How the UI canvas meets the screen. MatchHeight: always 1080 high, as wide as the
// screen (a narrow screen cuts the sides of a 1920-wide layout). Expand: the whole
// 1920 x 1080 reference always fits; the longer side grows (4:3 is 1920 x 1440, 21:9 is
// 2520 x 1080), so anchored edges move out and nothing is cut.
enum class CanvasFit { MatchHeight, Expand };

class Scene {
 public:
  Scene();
  virtual ~Scene();
  virtual void Preload(Preloader&) {}     // right after creation, before activation
  virtual void Start() {}                 // when it becomes the active scene
  virtual void Update() {}                // every frame, before routines and animations
  virtual void OnDestroy() {}             // before it is replaced
  virtual void OnFocus(bool has_focus) {} // the app lost or regained focus (sent to the background)

  const std::string& Name() const { return name_; }
  App& app() const { return *app_; }
  Node& World() { return world_; }
  Node& Ui() { return ui_; }
  Camera& MainCamera() { return camera_; }
  Color clear_color = Color::Rgb8(12, 10, 28);
  CanvasFit canvas_fit = CanvasFit::MatchHeight;
  // Tab, the arrows, Return and Space move and use a visible focus among the controls.
  bool keyboard_navigation = false;

  // Routines that stop when the scene goes.
  RoutineHandle StartRoutine(Routine r);
  void StopRoutine(RoutineHandle h);
  OwnerId Id() const { return id_; }

 private:
  friend class SceneManager;
  std::string name_;
  App* app_ = nullptr;
  OwnerId id_ = 0;
  Node world_{"World"};
  Node ui_{"Canvas"};
  Camera camera_;
};

// A background load. Progress stops at 0.9 until activation is allowed.
class SceneLoad {
 public:
  float Progress() const { return progress_; }
  bool IsDone() const { return done_; }
  const std::string& SceneName() const { return name_; }
  bool allow_activation = true;

 private:
  friend class SceneManager;
  std::string name_;
  std::unique_ptr<Scene> scene_;
  Preloader preload_;
  float progress_ = 0;
  bool done_ = false;
  bool canceled_ = false;
};

class SceneManager {
 public:
  using Factory = std::function<std::unique_ptr<Scene>()>;
  explicit SceneManager(App& app) : app_(app) {}
  ~SceneManager();

  void Register(const std::string& name, Factory f);
  bool Has(const std::string& name) const { return factories_.count(name) > 0; }
  // Replaces the active scene at the end of this frame. False for an unknown name.
  bool Load(const std::string& name);
  // Builds the scene now and loads what it asks for over the next frames.
  std::shared_ptr<SceneLoad> LoadAsync(const std::string& name, bool allow_activation = true);

  Scene* Active() const { return active_.get(); }
  const std::string& ActiveName() const;

  // Called by the app at the end of each frame: progress, then the switch.
  void EndOfFrame();
  void DestroyActive();

 private:
  void Activate(std::unique_ptr<Scene> s, const std::string& name);
  std::unique_ptr<Scene> Create(const std::string& name);
  App& app_;
  std::map<std::string, Factory> factories_;
  std::unique_ptr<Scene> active_;
  std::string pending_;
  std::vector<std::shared_ptr<SceneLoad>> loads_;
  OwnerId next_id_ = 1;
};

}  // namespace lx
