/*
 * Lays out item boxes in a grid and carries out the two changes a box can make to the player's
 * data. InstantiateItemList fills a sub-list; UpdateVisibleBand, MarkInUse and Find then work on
 * the boxes it made. SetOnUse and SetLoved write to memory and queue the same value under a
 * matching path, but leave the boxes alone, so the caller has to refresh those.
 */
#include "frontend/item_selection.h"

#include <algorithm>

#include "catalogue/const.h"
#include "options/settings_widgets.h"
#include "platform/cloud/game_service.h"
#include "platform/log.h"
#include "playerdata/keys.h"
#include "playerdata/partial_builder.h"
#include "playerdata/user_main_dt.h"

namespace lx::frontend {

namespace {
constexpr const char* kTag = "Lx_ItemSelection";

std::optional<player::ItemCategory> Category(ItemType kind) {
  return player::CategoryOfItemType(static_cast<int32_t>(kind));
}
}  // namespace

std::optional<std::string> ItemOnUsePath(ItemType kind) {
  auto c = Category(kind);
  if (!c) return std::nullopt;
  return "/profile/itemOnUse/" + std::string(player::OnUseFieldName(*c));
}

std::optional<std::string> ItemLovedPath(ItemType kind, int32_t num) {
  auto c = Category(kind);
  if (!c || num < 0) return std::nullopt;
  return "/items/" + std::string(player::CategoryName(*c)) + "/" + player::FourDigitKey(num) + "/loved";
}

void Lx_ItemSelection::InstantiateItemList(std::vector<ItemLoad> views, ItemType kind, int k, bool use_thumbnail,
                                           ItemGrid grid, int32_t in_use) {
  if (k < 0 || k >= sub_lists()) return;
  List& list = lists_[size_t(k)];
  // Rebuilding the list invalidates any pointer that Find returned for this sub-list.
  list.boxes.clear();
  // At least one column, as the column count is a divisor below.
  const int columns = std::max(grid.columns, 1);
  views = SortItemsForBoxes(std::move(views));
  for (size_t i = 0; i < views.size(); ++i) {
    ItemboxInfo b;
    b.TargetItemLoad = views[i];
    b.inum = views[i].num;
    b.kind = kind;
    if (use_thumbnail) b.thumbnail = Const::GetCustomizableItemSprite(kind, b.inum);
    b.in_use = b.inum == in_use;
    b.owned = views[i].time >= 0;
    b.loved = views[i].loved;
    b.width = grid.width;
    b.height = grid.height;
    // With width 100, height 50, spacing 10 and 3 columns, box i = 4 falls in column 1, row 1: x =
    // 10 + 110 = 120 and y = -10 - 60 = -70.
    b.x = grid.spacing + (grid.width + grid.spacing) * float(int(i) % columns);
    b.y = -grid.spacing - (grid.height + grid.spacing) * float(int(i) / columns);
    list.boxes.push_back(std::move(b));
  }
  // Rounds up, so 7 views in 3 columns take (7 + 2) / 3 = 3 rows. An empty list has 0 rows and is
  // one spacing high.
  const int rows = (int(views.size()) + columns - 1) / columns;
  list.height = grid.spacing + float(rows) * (grid.height + grid.spacing);
}

bool Lx_ItemSelection::UpdateVisibleBand(int k, float scroll_position, float band) {
  if (k < 0 || k >= sub_lists()) return false;
  bool changed = false;
  for (ItemboxInfo& b : lists_[size_t(k)].boxes) {
    const float top = scroll_position + b.y;
    // A box 50 high at y = -70 is still active at scroll 120, where top is 50 and its lower edge
    // just touches the band's upper edge; at 121 it turns inactive.
    const bool active = top >= -band && top <= b.height;
    changed |= active != b.active;
    b.active = active;
  }
  return changed;
}

void Lx_ItemSelection::MarkInUse(int k, int32_t num) {
  if (k < 0 || k >= sub_lists()) return;
  for (ItemboxInfo& b : lists_[size_t(k)].boxes) b.in_use = b.inum == num;
}

ItemboxInfo* Lx_ItemSelection::Find(int k, int32_t num) {
  if (k < 0 || k >= sub_lists()) return nullptr;
  for (ItemboxInfo& b : lists_[size_t(k)].boxes)
    if (b.inum == num) return &b;
  return nullptr;
}

float VisibleBandDepth(int device_width, int device_height) {
  // A 1920 x 1080 screen gives 1080 and a 2048 x 1536 one 0.75 x 1920 = 1440. Wider screens are
  // raised to 1080, and a width of 0 takes the same ratio instead of dividing by it.
  const float ratio = device_width > 0 ? float(device_height) / float(device_width) : 0.5625f;
  return std::max(ratio, 0.5625f) * 1920.0f;
}

int32_t ItemInUse(const Lx_UserMainDt& data, ItemType kind) {
  return data.profile ? data.profile->GetItemIndexOnUse(static_cast<int32_t>(kind)) : 0;
}

bool SetOnUse(Lx_UserMainDt& data, ItemType kind, const ItemLoad& item) {
  auto c = Category(kind);
  auto path = ItemOnUsePath(kind);
  if (!c || !path) return false;
  // Checked before the profile is created below, so a refusal leaves the data as it was.
  if (item.num < 0 || item.time < 0) {
    LogFailed(kTag, "SetOnUse", "item " + std::to_string(item.num) + " is not owned");
    return false;
  }
  if (!data.profile) data.profile = Profile{};
  if (!data.profile->itemOnUse) data.profile->itemOnUse = Lx_UserOnUses{};
  data.profile->itemOnUse->Field(*c) = item.num;
  PartialUserMainDtBuilder::UpdateUpdater(*path, item.num);
  return true;
}

bool SetLoved(Lx_UserMainDt& data, ItemType kind, const ItemLoad& item, bool on, cloud::GameService* games) {
  auto c = Category(kind);
  auto path = ItemLovedPath(kind, item.num);
  if (!c || !path) return false;
  UserItemMap& owned = data.EnsureItems(*c);
  Lx_UserItem* entry = owned.find(player::FourDigitKey(item.num));
  // An owned view is not enough: the mark is stored in the player's own entry, so that must exist
  // too.
  if (!entry || item.time < 0) {
    LogFailed(kTag, "SetLoved", "item " + std::to_string(item.num) + " is not owned");
    return false;
  }
  entry->loved = on;
  PartialUserMainDtBuilder::UpdateUpdater(*path, on);
  // Sent each time a mark is switched on, not just the first time; the outcome is ignored.
  if (on && games) games->ReportProgress(kFavouriteAchievementId, 100.0, [](cloud::Done) {});
  return true;
}

}  // namespace lx::frontend
