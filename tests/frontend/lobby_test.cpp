/*
 * Runs the username check and the lobby's first-visit story against a fake data port and temporary
 * prefs. A LobbyStory goes from the first dialogue through name entry to the second dialogue, and
 * moves on when the test reports a step as finished. What outlasts one story object is kept in the
 * prefs and the data port, so a later visit is played by building a new object over the same two.
 */
#include <gtest/gtest.h>

#include "fake_data_port.h"
#include "frontend/lobby.h"
#include "test_support.h"

namespace lx::frontend {
namespace {

TEST(EnterUsername, ConfirmableTable) {
  struct Case {
    bool should_change;
    const char* init;
    const char* input;
    bool ok;
  };
  const Case cases[] = {
      {false, "Researcher #042", "Researcher #042", true},
      {true, "Researcher #042", "Researcher #042", false},
      {true, "Researcher #042", " Researcher #042 ", false},  // the same name once stored
      {true, "Researcher #042", "Nova", true},
      {false, "", "   ", false},
      {false, "", "\xE3\x80\x80\t", false},  // ideographic space and a tab
      {false, "", "\n", false},
  };
  for (const auto& c : cases) {
    EnterUsername e(c.should_change);
    e.SetPopupDetails(c.init);
    EXPECT_EQ(e.input(), c.init);
    e.SetInput(c.input);
    EXPECT_EQ(e.CheckUsernameConfirmable(), c.ok) << c.init << " / " << c.input;
  }
}

TEST(LobbyStory, FirstVisitRunsTheStoryOnce) {
  test::TempDataFolder folder;
  test::FakeDataPort data;
  data.main.profile->username = "Researcher #042";
  test::TempPrefs prefs("lobby");
  // The updater is reached through static calls and outlives a test, so it is emptied here and
  // again at the end; leftovers would mix with the username entry checked below.
  PartialUserMainDtBuilder::ClearUpdater();
  {
    LobbyStory s(data, *prefs, false);
    s.OnSceneStart();
    EXPECT_EQ(s.step(), LobbyStory::Step::FirstDialogue);
    EXPECT_EQ(s.dialogue(), LobbyStory::Dialogue::First);
    EXPECT_FALSE(s.illustration_visible());
    s.OnDialogueFinished();
    ASSERT_EQ(s.step(), LobbyStory::Step::NameEntry);
    EXPECT_TRUE(s.name_entry().open());
    EXPECT_EQ(s.name_entry().init_input(), "Researcher #042");
    s.name_entry().SetInput("  ");
    EXPECT_FALSE(s.OnFinishEnterUsername());
    s.name_entry().SetInput("  A very long name that goes on and on ");
    ASSERT_TRUE(s.OnFinishEnterUsername());
    // The outer spaces go first, then the text is cut to 20 characters; the other way round, the
    // two leading spaces would use up part of the 20.
    EXPECT_EQ(*data.main.profile->username, "A very long name tha");
    EXPECT_EQ(s.username_text(), "A very long name tha");
    EXPECT_EQ(PartialUserMainDtBuilder::UpdaterDic()["/profile/username"], "A very long name tha");
    EXPECT_EQ(data.queued_sends, 1);
    EXPECT_EQ(prefs->GetInt(kDialogueTutorialPartAKey, 0), 1);
    EXPECT_EQ(s.dialogue(), LobbyStory::Dialogue::Second);
    s.OnDialogueFinished();
    EXPECT_EQ(s.step(), LobbyStory::Step::Done);
    EXPECT_TRUE(s.illustration_visible());
  }
  {
    LobbyStory again(data, *prefs, false);
    again.OnSceneStart();
    EXPECT_EQ(again.step(), LobbyStory::Step::Done);
    EXPECT_TRUE(again.illustration_visible());
    EXPECT_EQ(again.illustration_sprite(), "Lx_Image/CustomizableItems/Thumbnails/Illustrations/0000");
  }
  PartialUserMainDtBuilder::ClearUpdater();
}

TEST(LobbyStory, LeavingBeforeTheNameRestartsIt) {
  test::FakeDataPort data;
  test::TempPrefs prefs("lobby_restart");
  {
    LobbyStory s(data, *prefs, false);
    s.OnSceneStart();
    s.OnDialogueFinished();  // the name entry is open; the player leaves
  }
  // No name was confirmed, so nothing in the shared prefs marks the story as seen and the new
  // object begins at the first dialogue.
  LobbyStory s(data, *prefs, false);
  s.OnSceneStart();
  EXPECT_EQ(s.step(), LobbyStory::Step::FirstDialogue);
}

}  // namespace
}  // namespace lx::frontend
