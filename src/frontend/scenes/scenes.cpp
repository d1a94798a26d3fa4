/*
 * Ties scene names to the factories that make the scenes, connects the play scene to the game's
 * record data and shutter, and starts a routine that runs every frame.
 */
#include "frontend/scenes/scenes.h"

#include "frontend/credits.h"
#include "frontend/play_hand_off.h"
#include "frontend/scenes/game_world.h"
#include "frontend/scenes/menu_audio.h"
#include "frontend/scenes/scene_shutter.h"
#include "frontend/scenes/ui.h"
#include "frontend/text_util.h"
#include "frontend/scenes/play/play_scene.h"

namespace lx::scenes {

void RegisterGameScenes(App& app) {
  SceneManager& s = app.scenes();
  // Registering stores a factory, so no scene is built here.
  s.Register(kBootScene, [] { return MakeBootScene(); });
  s.Register("Lx_TitleLogin", [] { return MakeTitleScene(); });
  s.Register("Lx_MainMenuLobby", [] { return MakeLobbyScene(); });
  s.Register("Lx_SelectMusic", [] { return MakeSelectMusicScene(); });
  s.Register("Lx_LoadMusic", [] { return MakeLoadMusicScene(); });
  s.Register("Lx_ResultScore", [] { return MakeResultScene(); });
  s.Register("Lx_ProfileSettings", [] { return MakeProfileSettingsScene(); });
  s.Register("Lx_SystemSettings", [] { return MakeSystemSettingsScene(); });
  s.Register("Lx_GamePlaySettings", [] { return MakeGamePlaySettingsScene(); });
  s.Register("Lx_ShopProducts", [] { return MakeShopScene(); });
  s.Register(std::string(frontend::kCreditsScene), [] { return MakeCreditsScene(); });
  Lx_PlayOp::Register(s);
  Lx_PlayOp::hand_off = GamePlayInfoPort([]() -> const Lx_UserRecordDt* {
    // The world is looked up on each call instead of being captured, and the result is null while
    // there is none.
    GameWorld* w = GameWorld::Get();
    return w ? &w->data_port().RecordData() : nullptr;
  });
  Lx_PlayOp::make_scene_moves = [] { return MakePlayShutter(); };
  // The cloud's answers and the ended transition voices, once per frame whatever the scene.
  app.routines().Start([](App* a) -> Routine {
    // The lambda captures nothing: its object dies with this statement while the coroutine runs
    // on, so captures would dangle.
    for (;;) {
      if (GameWorld* w = GameWorld::Get()) w->Pump();
      TransitionSounds::Tick();
      co_await NextFrame();
    }
  }(&app));
}

std::string LevelTitleLine(const std::string& title, const std::string& append) {
  // The appendix is joined first, so the markup conversion covers it too.
  return MarkupForLabel(frontend::TitleWithAppendix(title, append));
}

}  // namespace lx::scenes
