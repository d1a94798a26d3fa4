/*
 * Drives the gameplay settings model against the in-memory data port, through its item choosers, a
 * preset, calibration hits and the back button. Options are saved to a local file, while item
 * choices queue as path updates in a static dictionary that outlives a single test. The fixture
 * therefore gives the tests a temporary data folder and empties that dictionary before and after
 * each one.
 */
#include "frontend/gameplay_settings.h"

#include <gtest/gtest.h>

#include "catalogue/item_dt.h"
#include "fake_data_port.h"
#include "playerdata/partial_builder.h"
#include "test_support.h"

namespace lx::frontend {
namespace {

Item GpItem(const char* num, const char* name) {
  Item i;
  i.num = num;
  i.name_EN = name;
  return i;
}

class GamePlaySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before the next line replaces it, so that TearDown can put it back.
    if (const char* d = std::getenv("LUMAVEX_DATA_DIR")) old_dir = d;
    ::setenv("LUMAVEX_DATA_DIR", dir.dir.c_str(), 1);
    PartialUserMainDtBuilder::ClearUpdater();
    // Item 0002 is in the catalogue but not given to the player below, which makes index 2 the
    // not-owned choice.
    items.Backgrounds = {GpItem("0000", "Void"), GpItem("0001", "Lab"), GpItem("0002", "Stars")};
    items.NoteSkins = {GpItem("0000", "Plain")};
    port.main.EnsureItems(player::ItemCategory::Backgrounds)["0000"] = Lx_UserItem{0, false};
    port.main.EnsureItems(player::ItemCategory::Backgrounds)["0001"] = Lx_UserItem{5, false};
  }
  void TearDown() override {
    PartialUserMainDtBuilder::ClearUpdater();
    // A variable that was set but empty counts as unset here and is removed.
    if (old_dir.empty())
      ::unsetenv("LUMAVEX_DATA_DIR");
    else
      ::setenv("LUMAVEX_DATA_DIR", old_dir.c_str(), 1);
  }
  std::string old_dir;
  // Built before SetUp runs, so its path already exists when the environment variable is pointed
  // at it.
  test::TempDataFolder dir;
  test::FakeDataPort port;
  Lx_ItemDt items;
};

TEST_F(GamePlaySettingsTest, ChoosersWearOnlyOwnedItemsAndPresetsKeepTheKeyboard) {
  GamePlaySettingsModel m(port, items, "EN", &test::EnglishTexts());
  m.Start();
  auto& bg = m.widgets().background;
  EXPECT_FALSE(m.ChooseItem(bg, 2)) << "not owned";
  EXPECT_EQ(m.options().background, 1);
  ASSERT_TRUE(m.ChooseItem(bg, 0));
  EXPECT_EQ(m.options().background, 0);
  EXPECT_EQ(bg.text(), "Void");
  // An accepted choice changes the option at once and also queues its index for the cloud under
  // the profile path.
  EXPECT_EQ(PartialUserMainDtBuilder::UpdaterDic()["/profile/itemOnUse/Background"], 0);

  // The preset below leaves its own lane_keys untouched, so equality with this list afterwards
  // shows that loading skipped them.
  m.options().lane_keys = {20, 9, 44, 13, 14};
  GamePlayOptions preset;
  preset.note_speed = 6.0f;
  m.LoadPresetData(preset);
  EXPECT_EQ(m.options().note_speed, 6.0f);
  EXPECT_EQ(m.options().lane_keys, (std::vector<int32_t>{20, 9, 44, 13, 14}));
}

TEST_F(GamePlaySettingsTest, CalibrationRecommendsAndAnOffsetChangeStartsOver) {
  GamePlaySettingsModel m(port, items, "EN", &test::EnglishTexts());
  m.Start();
  EXPECT_FALSE(m.recommendation_visible());
  // With an offset of 10 ms and hits centred on 30 ms, the recommendation is 10 + 30 = 40 ms, with
  // the change in brackets.
  m.widgets().note_sync.SetNewValue(0.01f);
  for (float d : {0.028f, 0.032f, 0.030f}) m.OnCalibrationHit(d);
  EXPECT_EQ(m.last_tap_text(), "<color=#83CEFF>+30 ms</color>");
  ASSERT_TRUE(m.recommendation_visible());
  EXPECT_EQ(m.RecommendationText(), "+40 ms <color=#83CEFF>(+30 ms)</color>");
  // Taking the recommendation is itself an offset change, so it clears the hits that led to it.
  m.widgets().note_sync.SetNewValueFromRecommendedSync();
  EXPECT_NEAR(m.options().note_sync, 0.04f, 1e-6f);
  EXPECT_FALSE(m.recommendation_visible()) << "the samples went with the old offset";
  EXPECT_TRUE(m.last_tap_text().empty());
}

TEST_F(GamePlaySettingsTest, LeavingSavesTheOptionsAndSendsTheQueue) {
  GamePlaySettingsModel m(port, items, "EN", &test::EnglishTexts());
  m.Start();
  m.widgets().note_speed.SetNewValue(3.5f);
  // Stays empty until the callback runs, which tells "not called yet" from "called with false".
  std::optional<std::pair<bool, bool>> left;
  m.OnClickBack([&](bool saved, bool sent) { left = {saved, sent}; });
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->first);
  EXPECT_TRUE(left->second) << "nothing was queued";
  EXPECT_EQ(port.queued_sends, 0);
  GamePlayOptions back;
  ASSERT_TRUE(back.LoadLocalGamePlayOptions());
  EXPECT_EQ(back.note_speed, 3.5f);

  ASSERT_TRUE(m.ChooseItem(m.widgets().background, 0));
  left.reset();
  m.OnClickBack([&](bool saved, bool sent) { left = {saved, sent}; });
  EXPECT_FALSE(left) << "waits for the cloud's answer";
  ASSERT_EQ(port.send_answers.size(), 1u);
  // The local save had already succeeded, so a failed send turns only the second flag false.
  port.send_answers[0](false);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->first);
  EXPECT_FALSE(left->second);
}

}  // namespace
}  // namespace lx::frontend
