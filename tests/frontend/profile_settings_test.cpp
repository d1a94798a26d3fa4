/*
 * Drives the profile settings model against a fake player record, a small item catalogue and a
 * recording game service. A change goes three ways: into the player record, into the preview and
 * lists, and into the static queue of changed paths. Leaving the screen sends that queue through a
 * writer the fixture controls, so a failed save can be played through. The queue is shared by the
 * whole process, which is why the fixture empties it before and after each test. The last test
 * works without the fixture and checks which item boxes are active at a given scroll.
 */
#include "frontend/profile_settings.h"

#include <gtest/gtest.h>

#include "catalogue/item_dt.h"
#include "fake_data_port.h"
#include "platform/cloud/game_service.h"
#include "playerdata/partial_builder.h"

namespace lx::frontend {
namespace {

// The last argument matters for nameplates, where it holds two colours parted by a comma: first
// the name, then its shadow.
Item ProfileItem(const char* num, const char* name, const char* exp = "") {
  Item i;
  i.num = num;
  i.name_EN = name;
  i.exp_str = exp;
  return i;
}

// Keeps reports as "id@percent", with the percentage cut to a whole number, so a test can compare
// a plain string. The callbacks are never called, so nothing may wait for them.
struct ProfileGames : cloud::GameService {
  std::vector<std::string> reports;
  void Activate() override {}
  void Authenticate(std::function<void(cloud::Result<cloud::GamePlayer>)>) override {}
  void RequestServerAuthCode(bool, std::function<void(cloud::Result<std::string>)>) override {}
  void ReportProgress(const std::string& id, double pct, std::function<void(cloud::Done)>) override {
    reports.push_back(id + "@" + std::to_string(int(pct)));
  }
};

// Sends through the real settings queue, so what stays queued is the queue's own rule.
struct ProfileQueuePort : test::FakeDataPort {
  // Counts the request before passing it on, which lets a test tell "nothing was sent" from "sent
  // and failed". The callback must travel along, or the model would never learn the result.
  void SendQueuedUpdates(std::function<void(bool ok)> done = {}) override {
    ++queued_sends;
    PartialUserMainDtBuilder::UpdatePartialUserMainDt(std::move(done));
  }
};

// Builds a player who owns part of the catalogue. The model is not made in SetUp but by Model(),
// so a test can first damage the stored data and then see how the model starts from it.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PartialUserMainDtBuilder::ClearUpdater();
    // The writer answers at once, so a test can check the result right after the call. It notes
    // the map before answering, so failed attempts count in sent as well.
    PartialUserMainDtBuilder::SetWriter([this](PathUpdateMap m, std::function<void(bool)> done) {
      sent.push_back(m);
      done(write_ok);
    });
    items.Illustrations = {ProfileItem("0000", "Dawn"), ProfileItem("0001", "Dusk"), ProfileItem("0002", "Night")};
    items.ProfileIcons = {ProfileItem("0000", "Flask")};
    items.Nameplates = {ProfileItem("0000", "Plain", "#FFFFFF,#111111"), ProfileItem("0001", "Gold", "#FFD700,#000000AA"),
                        ProfileItem("0002", "Broken", "not-a-colour")};
    items.UserTitles1 = {ProfileItem("0000", "Fresh"), ProfileItem("0001", "Brave")};
    items.UserTitles2 = {ProfileItem("0000", "Novice"), ProfileItem("0001", "Observer")};
    Lx_UserMainDt& m = port.main;
    m.profile->itemOnUse = Lx_UserOnUses{};
    // Nameplate 1 and second title word 1 are worn from the start, so the preview has something
    // other than item 0 to show.
    m.profile->itemOnUse->Nameplate = 1;
    m.profile->itemOnUse->UserTitle2 = 1;
    // The number is the opening time, which sorts the list; -1 would mean not owned. Illustration
    // "0001" gets no entry on purpose and serves as the locked item.
    auto own = [&](player::ItemCategory c, const char* key, int64_t t, bool loved = false) {
      m.EnsureItems(c)[key] = Lx_UserItem{t, loved};
    };
    own(player::ItemCategory::Illustrations, "0000", 0);
    own(player::ItemCategory::Illustrations, "0002", 900, true);
    own(player::ItemCategory::ProfileIcons, "0000", 0);
    own(player::ItemCategory::Nameplates, "0000", 0);
    own(player::ItemCategory::Nameplates, "0001", 500);
    own(player::ItemCategory::Nameplates, "0002", 600);
    own(player::ItemCategory::UserTitles1, "0000", 0);
    own(player::ItemCategory::UserTitles1, "0001", 10);
    own(player::ItemCategory::UserTitles2, "0000", 0);
    own(player::ItemCategory::UserTitles2, "0001", 10);
  }
  void TearDown() override {
    // The writer captures this fixture, so it must be taken out before the fixture is destroyed.
    // Otherwise a later send would call into a dead object.
    PartialUserMainDtBuilder::SetWriter({});
    PartialUserMainDtBuilder::ClearUpdater();
  }
  // Each call replaces the model, so a reference from an earlier call is dead afterwards.
  ProfileSettingsModel& Model() {
    model = std::make_unique<ProfileSettingsModel>(port, items, "EN", &games, 1920, 1080);
    model->Start();
    return *model;
  }
  // This is the live queue, not a copy, so it shows changes made after the call.
  const PathUpdateMap& Queue() const { return PartialUserMainDtBuilder::UpdaterDic(); }

  ProfileQueuePort port;
  Lx_ItemDt items;
  ProfileGames games;
  std::vector<PathUpdateMap> sent;
  bool write_ok = true;
  // Declared last so that it is destroyed first, while the port and the game service it was given
  // still exist.
  std::unique_ptr<ProfileSettingsModel> model;
};

TEST_F(ProfileTest, ListsGridsAndThePreviewOfWhatIsWorn) {
  ProfileSettingsModel& p = Model();
  EXPECT_EQ(p.tab(), ProfileSettingsTab::Illustration);
  EXPECT_EQ(p.username(), "Tester");
  // Favourite first, then newest, locked last; two columns of 356 x 400 with 16 between.
  const auto& boxes = p.list(ProfileSettingsTab::Illustration).Boxes(0);
  ASSERT_EQ(boxes.size(), 3u);
  // Item 2 is loved, item 0 is owned with time 0, and item 1 is locked, which gives the order 2,
  // 0, 1.
  EXPECT_EQ(boxes[0].inum, 2);
  EXPECT_EQ(boxes[1].inum, 0);
  EXPECT_EQ(boxes[2].inum, 1);
  EXPECT_FALSE(boxes[2].owned);
  // One column is 356 + 16 = 372 wide and one row 400 + 16 = 416 high, after a margin of 16. Three
  // boxes fill two rows, so the height is 16 + 2 * 416 = 848. Going down makes y smaller.
  EXPECT_EQ(boxes[1].x, 16 + 372);
  EXPECT_EQ(boxes[2].y, -16 - 416);
  EXPECT_EQ(p.list(ProfileSettingsTab::Illustration).ContainerHeight(0), 16 + 2 * 416);
  EXPECT_EQ(boxes[0].thumbnail, "Lx_Image/CustomizableItems/Thumbnails/Illustrations/0002");
  EXPECT_TRUE(boxes[1].in_use);
  // The title tab has two lists without thumbnails.
  EXPECT_EQ(p.list(ProfileSettingsTab::UserTitle).sub_lists(), 2);
  EXPECT_TRUE(p.list(ProfileSettingsTab::UserTitle).Boxes(1)[0].thumbnail.empty());

  const ProfilePreview& v = p.preview();
  EXPECT_EQ(v.illustration_sprite, "Lx_Image/CustomizableItems/Thumbnails/Illustrations/0000");
  EXPECT_EQ(v.nameplate_sprite, "Lx_Image/CustomizableItems/Thumbnails/NamePlates/0001");
  // Plate 1 holds "#FFD700,#000000AA". Six digits get full opacity, 0xFF; with eight, the last two
  // are the opacity, here 0xAA.
  EXPECT_EQ(v.name_colour, (Rgba{0xFF, 0xD7, 0x00, 0xFF}));
  EXPECT_EQ(v.shadow_colour, (Rgba{0, 0, 0, 0xAA}));
  // Title word 1 number 0 means no first word.
  EXPECT_EQ(v.title_text, "Observer");
  // The arguments are the tab, the list within it and the item's number, not its place in the
  // list. List 0 is the first title word and list 1 the second.
  ASSERT_TRUE(p.PressBox(ProfileSettingsTab::UserTitle, 0, 1));
  EXPECT_EQ(p.preview().title_text, "Brave Observer");
  ASSERT_TRUE(p.PressBox(ProfileSettingsTab::UserTitle, 0, 0));
  EXPECT_EQ(p.preview().title_text, "Observer");
}

TEST_F(ProfileTest, PuttingItemsInUseAndFavouritesQueueTheirPaths) {
  ProfileSettingsModel& p = Model();
  ASSERT_TRUE(p.PressBox(ProfileSettingsTab::Illustration, 0, 2));
  EXPECT_EQ(port.main.profile->itemOnUse->Illustration, 2);
  EXPECT_EQ(Queue()["/profile/itemOnUse/Illustration"], 2);
  // Wearing one item has to take the mark off the one worn before, so the boxes are all checked,
  // not just the pressed one.
  for (const ItemboxInfo& b : p.list(ProfileSettingsTab::Illustration).Boxes(0)) EXPECT_EQ(b.in_use, b.inum == 2);
  EXPECT_EQ(p.preview().illustration_sprite, "Lx_Image/CustomizableItems/Thumbnails/Illustrations/0002");
  // A locked item cannot be worn or marked.
  EXPECT_FALSE(p.PressBox(ProfileSettingsTab::Illustration, 0, 1));
  EXPECT_FALSE(p.SetLoved(ProfileSettingsTab::Illustration, 0, 1, true));
  EXPECT_EQ(port.main.profile->itemOnUse->Illustration, 2);

  ASSERT_TRUE(p.SetLoved(ProfileSettingsTab::Nameplate, 0, 0, true));
  EXPECT_TRUE(port.main.items->Nameplates->find("0000")->loved);
  // Favourites are queued under the four-digit item key, while worn items are queued under their
  // category with the plain number as value.
  EXPECT_EQ(Queue()["/items/Nameplates/0000/loved"], true);
  EXPECT_EQ(games.reports, std::vector<std::string>{std::string(kFavouriteAchievementId) + "@100"});
  ASSERT_TRUE(p.SetLoved(ProfileSettingsTab::Nameplate, 0, 0, false));
  EXPECT_EQ(Queue()["/items/Nameplates/0000/loved"], false) << "the later value replaces the earlier";
  EXPECT_EQ(games.reports.size(), 1u) << "only switching on reports";

  // A plate whose colours do not parse keeps the previous colours.
  ASSERT_TRUE(p.PressBox(ProfileSettingsTab::Nameplate, 0, 2));
  EXPECT_EQ(p.preview().nameplate_sprite, "Lx_Image/CustomizableItems/Thumbnails/NamePlates/0002");
  EXPECT_EQ(p.preview().name_colour, (Rgba{0xFF, 0xD7, 0x00, 0xFF}));
}

// The numbers are damaged before Model() runs. The 99 and -4 match no item and leave the preview
// empty, with no colour at all. The model does not correct the record by itself, so the queue
// stays empty.
TEST_F(ProfileTest, StoredNumbersOutsideTheCatalogueChangeNothing) {
  port.main.profile->itemOnUse->Nameplate = 99;
  port.main.profile->itemOnUse->Illustration = -4;
  port.main.items->Nameplates->find("0001")->open_time = -1;  // damaged entry: not owned
  ProfileSettingsModel& p = Model();
  EXPECT_TRUE(p.preview().nameplate_sprite.empty());
  EXPECT_FALSE(p.preview().name_colour);
  EXPECT_TRUE(p.preview().illustration_sprite.empty());
  EXPECT_FALSE(p.PressBox(ProfileSettingsTab::Nameplate, 0, 99));
  EXPECT_FALSE(p.PressBox(ProfileSettingsTab::Nameplate, 0, 1));
  EXPECT_TRUE(Queue().empty());
}

// The outer spaces go first, then the name is cut to 20 characters: "<b>Nova</b>" is 11, " the"
// makes 15 and " very" 20. Cutting first would lose two more letters to the leading spaces. Tags
// are kept as plain text.
TEST_F(ProfileTest, RenameIsTrimmedBoundedAndNeedsANewName) {
  ProfileSettingsModel& p = Model();
  p.OpenEnterUsernamePopup();
  ASSERT_TRUE(p.rename().open());
  EXPECT_FALSE(p.rename().CheckUsernameConfirmable()) << "the same name";
  p.rename().SetInput("   ");
  EXPECT_FALSE(p.UpdateUsername());
  p.rename().SetInput("  <b>Nova</b> the very long-named one  ");
  ASSERT_TRUE(p.UpdateUsername());
  EXPECT_EQ(p.username(), "<b>Nova</b> the very");
  EXPECT_EQ(*port.main.profile->username, "<b>Nova</b> the very");
  EXPECT_EQ(Queue()["/profile/username"], "<b>Nova</b> the very");
  EXPECT_FALSE(p.rename().open());
}

TEST_F(ProfileTest, LeavingSendsTheQueueAndAFailedWriteStaysQueued) {
  ProfileSettingsModel& p = Model();
  std::optional<bool> left;
  p.OnClickBack([&](bool ok) { left = ok; });
  EXPECT_EQ(left, true);
  EXPECT_EQ(port.queued_sends, 0) << "nothing to send";

  ASSERT_TRUE(p.PressBox(ProfileSettingsTab::ProfileIcon, 0, 0));
  write_ok = false;
  // Cleared before each attempt, so an answer left from the last one cannot pass for a new one. If
  // the callback never ran, the value would stay empty and fail the check.
  left.reset();
  p.OnClickBack([&](bool ok) { left = ok; });
  EXPECT_EQ(left, false);
  EXPECT_EQ(Queue()["/profile/itemOnUse/ProfileIcon"], 0);
  write_ok = true;
  left.reset();
  p.OnClickBack([&](bool ok) { left = ok; });
  EXPECT_EQ(left, true);
  EXPECT_TRUE(Queue().empty());
  // The failed attempt and the repeat make two. Leaving with an empty queue reported success
  // without a write.
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent.back()["/profile/itemOnUse/ProfileIcon"], 0);
}

TEST(ItemSelection, VisibleBandFollowsTheScroll) {
  Lx_ItemSelection sel(1);
  std::vector<ItemLoad> views(40);
  for (int i = 0; i < 40; ++i) views[size_t(i)].num = i, views[size_t(i)].time = 0;
  sel.InstantiateItemList(views, ItemType::Illustrations, 0, true, {356, 400, 2, 16}, 0);
  // The selection was made with one list, so index 3 does not exist. The call must leave list 0
  // alone.
  sel.InstantiateItemList(views, ItemType::Illustrations, 3, true, {356, 400, 2, 16}, 0);  // no such list
  const float band = VisibleBandDepth(1920, 1080);
  EXPECT_EQ(band, 1080);
  // The width always counts as 1920 units, so the depth is 1920 * height / width: 1080 for a wide
  // screen and about 3413 for this upright one.
  EXPECT_EQ(VisibleBandDepth(1080, 1920), 1920 * 1920.f / 1080);
  sel.UpdateVisibleBand(0, 0, band);
  auto active = [&] {
    int n = 0;
    for (const ItemboxInfo& b : sel.Boxes(0)) n += b.active;
    return n;
  };
  // Rows at -16, -432, -848 lie inside 1080 units; the fourth at -1264 does not.
  EXPECT_EQ(active(), 6);
  // Scrolled by 2000, the band runs from -2000 to -3080. Box 0 ends at -416 and drops out; box 10
  // is in row 5, at -16 - 5 * 416 = -2096, and comes in. The return value tells whether some box
  // changed.
  EXPECT_TRUE(sel.UpdateVisibleBand(0, 2000, band));
  EXPECT_FALSE(sel.Boxes(0)[0].active);
  EXPECT_TRUE(sel.Boxes(0)[10].active);  // row 5 at -2096
  EXPECT_FALSE(sel.UpdateVisibleBand(0, 2000, band)) << "no change, nothing to do";
}

}  // namespace
}  // namespace lx::frontend
