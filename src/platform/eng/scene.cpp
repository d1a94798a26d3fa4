/*
 * Builds scenes by name and swaps the active one at the end of a frame. Load only notes a name,
 * while LoadAsync builds the scene and collects its readiness checks; EndOfFrame then updates
 * progress and activates at most one scene. The outgoing scene is torn down before the new one
 * starts.
 */
#include "platform/eng/scene.h"

#include "platform/eng/app.h"
#include "platform/log.h"

namespace lx {

int Preloader::Done() const {
  int n = 0;
  for (auto& c : checks_)
    if (c()) ++n;
  return n;
}

Scene::Scene() { ui_.pivot = {0.5f, 0.5f}; }
Scene::~Scene() = default;

RoutineHandle Scene::StartRoutine(Routine r) { return app_->routines().Start(std::move(r), id_); }
void Scene::StopRoutine(RoutineHandle h) { app_->routines().Stop(h); }

SceneManager::~SceneManager() { DestroyActive(); }

void SceneManager::Register(const std::string& name, Factory f) { factories_[name] = std::move(f); }

std::unique_ptr<Scene> SceneManager::Create(const std::string& name) {
  auto it = factories_.find(name);
  if (it == factories_.end()) return nullptr;
  auto s = it->second();
  if (!s) return nullptr;
  // Filled in after the factory returns, so a scene's constructor can't use app() or start
  // routines; Preload and Start can.
  s->name_ = name;
  s->app_ = &app_;
  s->id_ = next_id_++;
  return s;
}

bool SceneManager::Load(const std::string& name) {
  if (!Has(name)) {
    LogFailed("SceneManager", "Load " + name, "no such scene");
    return false;
  }
  pending_ = name;
  return true;
}

std::shared_ptr<SceneLoad> SceneManager::LoadAsync(const std::string& name, bool allow) {
  auto load = std::make_shared<SceneLoad>();
  load->name_ = name;
  load->allow_activation = allow;
  load->scene_ = Create(name);
  if (!load->scene_) {
    LogFailed("SceneManager", "LoadAsync " + name, "no such scene");
    // The caller gets a non-null load that never finishes: IsDone stays false and progress stays
    // 0.
    load->canceled_ = true;
    return load;
  }
  load->scene_->Preload(load->preload_);
  loads_.push_back(load);
  return load;
}

const std::string& SceneManager::ActiveName() const {
  static const std::string kNone;
  return active_ ? active_->name_ : kNone;
}

void SceneManager::DestroyActive() {
  if (!active_) return;
  // OnDestroy runs while the scene and its routines still exist; the routines are then stopped
  // before the nodes they may use are deleted.
  active_->OnDestroy();
  app_.events().Reset();
  app_.routines().StopOwner(active_->id_);
  active_.reset();
}

void SceneManager::Activate(std::unique_ptr<Scene> s, const std::string& name) {
  DestroyActive();
  active_ = std::move(s);
  LogCompleted("SceneManager", "Activate " + name);
  active_->camera_.SetViewport(app_.ScreenSizeF());
  active_->camera_.FitHeight(1080.f);
  active_->Start();
}

void SceneManager::EndOfFrame() {
  for (auto& l : loads_) {
    if (l->canceled_ || l->done_) continue;
    const int total = l->preload_.Total();
    const float loaded = total == 0 ? 1.f : float(l->preload_.Done()) / float(total);
    // Three of four checks ready gives 0.675. With all ready, or none asked for, the value is
    // exactly 0.9f, which the comparison below relies on.
    l->progress_ = 0.9f * loaded;
  }
  if (!pending_.empty()) {
    // A direct load wins over background loads still waiting.
    std::string name = std::exchange(pending_, {});
    for (auto& l : loads_) l->canceled_ = true;
    loads_.clear();
    if (auto s = Create(name)) Activate(std::move(s), name);
    return;
  }
  for (size_t i = 0; i < loads_.size(); ++i) {
    // Holds its own reference, since the list's is erased before the load is last used.
    auto l = loads_[i];
    if (l->canceled_ || l->progress_ < 0.9f || !l->allow_activation) continue;
    l->progress_ = 1.f;
    l->done_ = true;
    loads_.erase(loads_.begin() + i);
    // Other background loads end with the scene they were started from.
    for (auto& o : loads_) o->canceled_ = true;
    loads_.clear();
    Activate(std::move(l->scene_), l->name_);
    return;
  }
}

}  // namespace lx
