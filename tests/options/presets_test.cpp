/*
 * Exercises the preset manager as a player would: open it in load or save mode, select a slot,
 * then press the button. Saving writes the record being edited to the slot's file, and loading
 * hands the slot's record to a callback, which the fixture stores and counts. Slots are selected
 * by their number, starting at 1, while slots() is indexed from 0.
 */
#include "options/presets.h"

#include <filesystem>

#include "catalogue/text_table.h"
#include "options_fixture.h"

namespace {

using namespace lx;

class PresetsTest : public lx::testing::OptionsTest {
 protected:
  PresetsTest() {
    texts_.LoadText(R"({"ScriptCodeSet":[{"num":0,"key":"gameplay_settings_preset_num","script":"Slot {num}"}]})");
  }
  Lx_PresetManager Make(std::vector<int32_t> slots = {1, 2, 3, 4}) {
    // The manager has to see edits made to editing_ after this call, as the first test changes it
    // between opening and saving. The callback captures the fixture, so the manager must not
    // outlive it.
    return Lx_PresetManager(std::move(slots), &texts_, editing_, [this](const GamePlayOptions& g) {
      loaded_ = g;
      ++loads_;
    });
  }
  ScriptCodes texts_;
  GamePlayOptions editing_;
  GamePlayOptions loaded_;
  int loads_ = 0;
};

TEST_F(PresetsTest, SaveIntoAnEmptySlotThenLoadItBackInTheSameVisit) {
  Lx_PresetManager m = Make();
  m.OnPresetManagerLoadAsLoadPreset();
  ASSERT_EQ(m.slots().size(), 4u);
  for (const PresetSlotInfo& s : m.slots()) EXPECT_FALSE(s.has_data);
  EXPECT_EQ(m.slots()[2].name_text, "Slot 3");
  // An empty slot cannot be chosen for loading.
  m.OnSelectPresetSlot(2);
  EXPECT_FALSE(m.button_enabled());
  m.OnClosePresetManager();

  editing_.note_speed = 2.9999998f;
  editing_.note_sync = 0.0125f;
  editing_.noteskin = 3;
  m.OnPresetManagerLoadAsSavePreset();
  EXPECT_TRUE(m.save_visible());
  EXPECT_FALSE(m.load_visible());
  EXPECT_FALSE(m.button_enabled());
  m.OnSelectPresetSlot(2);  // empty slots can be saved into
  EXPECT_TRUE(m.button_enabled());
  ASSERT_TRUE(m.OnClickPresetSave());
  EXPECT_EQ(m.mode(), PresetManagementMode::None);
  EXPECT_TRUE(fs::Exists(Data("GamePlayOptions_p2.dat")));
  // Slot number 2 sits at index 1. Its summary is refreshed by the save, without reopening the
  // panel.
  const PresetSlotInfo& s = m.slots()[1];
  EXPECT_TRUE(s.has_data);
  EXPECT_EQ(s.note_speed_text, "x 3.0");
  // 12.5 ms is a tie and rounds to the even 12.
  EXPECT_EQ(s.note_sync_text, "+12 ms");
  EXPECT_EQ(s.thumbnails[0], "Lx_Image/CustomizableItems/Thumbnails/NoteSkins/0003");

  editing_.note_speed = 5.0f;  // the player goes on editing, then takes the slot back
  m.OnPresetManagerLoadAsLoadPreset();
  m.OnSelectPresetSlot(2);
  ASSERT_TRUE(m.button_enabled());
  m.OnClickPresetLoad();
  EXPECT_EQ(loads_, 1);
  // The callback gets the saved speed, not the 5.0 edited since.
  EXPECT_EQ(loaded_.note_speed, 2.9999998f);
  EXPECT_EQ(loaded_.noteskin, 3);
  EXPECT_FALSE(m.visible());
}

TEST_F(PresetsTest, SlotsReadTheirFilesAndADamagedOneShowsEmpty) {
  GamePlayOptions stored;
  stored.note_sync = -0.004f;
  ASSERT_TRUE(stored.SaveLocalGamePlayOptions(1));
  // Unreadable text makes the slot look empty, and an empty slot cannot be loaded.
  ASSERT_TRUE(fs::WriteTextAtomic(Data("GamePlayOptions_p3.dat"), "{not json"));
  Lx_PresetManager m = Make();
  m.OnPresetManagerLoadAsLoadPreset();
  EXPECT_TRUE(m.slots()[0].has_data);
  EXPECT_EQ(m.slots()[0].note_sync_text, "-4 ms");
  EXPECT_FALSE(m.slots()[2].has_data);
  m.OnSelectPresetSlot(3);
  EXPECT_FALSE(m.button_enabled());
  m.OnSelectPresetSlot(1);
  EXPECT_TRUE(m.button_enabled());
  // Selecting in no mode, or a slot that does not exist, selects nothing.
  m.OnSelectPresetSlot(9);
  // The unknown slot also drops the earlier choice of slot 1, so the button goes off.
  EXPECT_FALSE(m.button_enabled());
  m.OnClosePresetManager();
  m.OnSelectPresetSlot(1);
  EXPECT_EQ(m.selected(), nullptr);
}

TEST_F(PresetsTest, AFailedWriteSaysSoAndKeepsThePanelOpen) {
  Lx_PresetManager m = Make();
  m.OnPresetManagerLoadAsSavePreset();
  // A folder where the file should go: the write cannot replace it.
  std::filesystem::create_directories(Data("GamePlayOptions_p2.dat") / "x");
  m.OnSelectPresetSlot(2);
  EXPECT_FALSE(m.OnClickPresetSave());
  EXPECT_EQ(m.error_key(), "gameplay_settings_preset_save_failed");
  // A failed save stays in save mode, so another slot can be tried at once.
  EXPECT_EQ(m.mode(), PresetManagementMode::SavePreset);
  EXPECT_FALSE(m.slots()[1].has_data) << "the slot does not claim what is not on disk";
  m.OnSelectPresetSlot(1);  // another slot works
  EXPECT_TRUE(m.OnClickPresetSave());
  // The next successful save clears the error.
  EXPECT_TRUE(m.error_key().empty());
}

}  // namespace
