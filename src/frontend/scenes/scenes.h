#pragma once
// The game's scenes and how they are registered.
#include <string>

#include "platform/eng/app.h"

namespace lx::scenes {

// The decode of the chosen song, started by music selection and shown by the loading screen.
Future<ClipRef>& SongPreload();

inline constexpr const char* kBootScene = "Lx_Init";

// Registers the boot scene, the menu scenes and the play scene under their names.
void RegisterGameScenes(App& app);

// The menu scene classes (one per file).
std::unique_ptr<Scene> MakeBootScene();
std::unique_ptr<Scene> MakeTitleScene();
std::unique_ptr<Scene> MakeLobbyScene();
std::unique_ptr<Scene> MakeSelectMusicScene();
std::unique_ptr<Scene> MakeLoadMusicScene();
std::unique_ptr<Scene> MakeResultScene();
std::unique_ptr<Scene> MakeProfileSettingsScene();
std::unique_ptr<Scene> MakeSystemSettingsScene();
std::unique_ptr<Scene> MakeGamePlaySettingsScene();
std::unique_ptr<Scene> MakeShopScene();
std::unique_ptr<Scene> MakeCreditsScene();

// Shared pieces of scene setup.
// The title line of a level with its appendix, ready for a label (markup, entities decoded).
std::string LevelTitleLine(const std::string& title, const std::string& append);

}  // namespace lx::scenes
