// The profile and system settings driven headless by touches, then a second launch: what
// the preference store and the player's data hold afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "options/gameplay_options.h"
#include "options/system_options.h"
#include "platform/prefs_store.h"
#include "playerdata/local_user_dt_system.h"

namespace lx {
namespace {

namespace fsys = std::filesystem;

// Plays scripts in the real game as a child process, then reads in this process the files it left
// behind. Each test owns a fresh data folder, passes it to RunScript, and opens the stores on it
// only after the game has exited. What is checked has therefore been through the disk. The stores
// are shared by the whole process, so the destructor lets go of them before it deletes the folder.
struct SettingsDataFolder {
  fsys::path dir;
  SettingsDataFolder() {
    dir = fsys::temp_directory_path() / ("lx_settings_road_" + std::to_string(::getpid()));
    // Both tests use the same name when run in one process, so leftovers are cleared before the
    // folder is made.
    fsys::remove_all(dir);
    fsys::create_directories(dir);
  }
  ~SettingsDataFolder() {
    LocalUserDtSystem::SetFolder({});
    PrefsStore::ResetInstance();
    fsys::remove_all(dir);
  }
};

// Points the options at the run's folder while it lives.
struct ScopedDataDir {
  // The 1 replaces a value already set; without it an outer setting would win.
  explicit ScopedDataDir(const fsys::path& dir) { ::setenv("LUMAVEX_DATA_DIR", dir.c_str(), 1); }
  ~ScopedDataDir() { ::setenv("LUMAVEX_DATA_DIR", old.c_str(), 1); }
  // Member initialisers run before the constructor's body, so this copies the earlier value before
  // setenv replaces it.
  std::string old = std::getenv("LUMAVEX_DATA_DIR") ? std::getenv("LUMAVEX_DATA_DIR") : "";
};

// Returns the game's exit code, or -1 when it did not exit normally, such as when a signal ended
// it. Both output streams go to the named log inside the data folder.
int RunScript(const fsys::path& data, const char* script, const char* log) {
  const std::string cmd = "LUMAVEX_DATA_DIR='" + data.string() + "' '" LX_GAME_BINARY "' --headless --verbose --size 320x180 "
                          "--fps 20 --script '" + std::string(script) + "' > '" + (data / log).string() + "' 2>&1";
  const int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(SettingsRoadTest, ChangesSurviveARestart) {
  SettingsDataFolder data;
  ASSERT_EQ(RunScript(data.dir, LX_SETTINGS_SCRIPT, "settings.log"), 0) << "see " << (data.dir / "settings.log");
  // A new process on the same folder: it knows of the first run only what was saved there.
  ASSERT_EQ(RunScript(data.dir, LX_RESTART_SCRIPT, "restart.log"), 0) << "see " << (data.dir / "restart.log");

  // Must come before LoadFromPlayerPrefs, which reads through this store.
  PrefsStore::UseFile(data.dir / "prefs.json");
  SystemOptions o;
  o.LoadFromPlayerPrefs();
  EXPECT_EQ(o.main_language, "EN") << "switched to FR and back";
  EXPECT_EQ(o.target_frame_rate, 120);
  EXPECT_EQ(o.resolution_p, 720);
  EXPECT_EQ(o.volume_music, 0.8f);
  EXPECT_EQ(o.volume_master, 1.0f);
  // The French table was really loaded on the way.
  std::ifstream log(data.dir / "settings.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  const size_t fr = text.find("Language set to FR");
  ASSERT_NE(fr, std::string::npos);
  // The search starts at the FR line, so an EN line logged earlier, before the switch, does not
  // count.
  EXPECT_NE(text.find("Language set to EN", fr), std::string::npos);

  LocalUserDtSystem::SetFolder(data.dir);
  const Lx_UserMainDt main = LocalUserDtSystem::LoadLocalUserMainDt();
  // Stops the test here if a part is absent, as the lines below dereference both.
  ASSERT_TRUE(main.profile && main.profile->itemOnUse);
  EXPECT_EQ(main.profile->username.value_or(""), "Nova") << "trimmed";
  EXPECT_EQ(main.profile->itemOnUse->UserTitle1, 0);
  ASSERT_TRUE(main.items && main.items->Nameplates);
  const Lx_UserItem* plate = main.items->Nameplates->find("0000");
  ASSERT_NE(plate, nullptr);
  EXPECT_TRUE(plate->loved);
}

TEST(SettingsRoadTest, GameplaySettingsPresetRoundTripLeavesTheOptionsFile) {
  SettingsDataFolder data;
  ASSERT_EQ(RunScript(data.dir, LX_GAMEPLAY_SETTINGS_SCRIPT, "gameplay.log"), 0) << "see " << (data.dir / "gameplay.log");
  // Needed for this process's own loads, since RunScript sets the variable for the child alone.
  // Declared after the folder, it is undone before the folder goes.
  const ScopedDataDir env(data.dir);
  GamePlayOptions current, preset;
  ASSERT_TRUE(current.LoadLocalGamePlayOptions(0));
  ASSERT_TRUE(preset.LoadLocalGamePlayOptions(2));
  // Five steps of 0.1 from 2.5, then the preset (saved at 3.0) taken back after one more x1.0.
  EXPECT_NEAR(current.note_speed, 3.0f, 1e-5f);
  EXPECT_NEAR(current.opt_note_speed, 6.0f, 1e-5f);
  EXPECT_NEAR(current.note_sync, 0.012f, 1e-6f);
  // The extra step must not have reached the saved preset, or taking it back would not give 3.0.
  EXPECT_NEAR(preset.note_speed, 3.0f, 1e-5f);
  EXPECT_NEAR(preset.note_sync, 0.012f, 1e-6f);
}

}  // namespace
}  // namespace lx
