// Temporary: the screens still being wired.
#include "frontend/scenes/menu_scene.h"
#include "frontend/scenes/scenes.h"

namespace lx::scenes {
namespace {
// Placeholder screen that stands in for four scenes: a header from the base class and one "..."
// label. The Make functions below differ only in the name they pass to it, so callers already
// receive a real Scene from each.
class Pending final : public MenuScene {
 public:
  explicit Pending(const char* n) : MenuScene(n, {.header = true}) {}
  void Build() override { AddLabel(main(), "Pending", "...", 60, theme::kText, {0, 0}); }
};
}  // namespace
std::unique_ptr<Scene> MakeLobbyScene() { return std::make_unique<Pending>("Lx_MainMenuLobby"); }
std::unique_ptr<Scene> MakeSelectMusicScene() { return std::make_unique<Pending>("Lx_SelectMusic"); }
std::unique_ptr<Scene> MakeLoadMusicScene() { return std::make_unique<Pending>("Lx_LoadMusic"); }
std::unique_ptr<Scene> MakeResultScene() { return std::make_unique<Pending>("Lx_ResultScore"); }
}  // namespace lx::scenes
