#pragma once
// Item boxes and item lists, shared by the profile screen and the gameplay settings' item
// choosers: the order of the boxes, their grid, which of them are inside the visible band
// of a scrolling list, and the two changes a box makes to the player's data (the item in use
// and the favourite mark), each applied in memory at once and queued for the cloud.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/view_build.h"

namespace lx {
struct Lx_UserMainDt;
namespace cloud {
class GameService;
}
}  // namespace lx

namespace lx::frontend {

// The achievement a first favourite completes (the game service's id).
inline constexpr const char* kFavouriteAchievementId = "achievement_favourite_item";

// "/profile/itemOnUse/NoteSkin" ... for the ten item kinds; none for any other kind.
std::optional<std::string> ItemOnUsePath(ItemType kind);
// "/items/NoteSkins/0003/loved" ...; none for a kind that is no item kind.
std::optional<std::string> ItemLovedPath(ItemType kind, int32_t num);

struct ItemboxInfo {
  ItemLoad TargetItemLoad;
  int32_t inum = -1;
  ItemType kind = ItemType::Illustrations;
  std::string thumbnail;  // empty without thumbnails
  bool in_use = false;
  bool owned = false;     // not owned: locked mark, cannot be pressed, no favourite buttons
  bool loved = false;
  // Grid place inside the container (x right, y down from its top, negative).
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  bool active = true;  // inside the visible band
};

struct ItemGrid {
  float width = 0.0f, height = 0.0f;
  int columns = 1;
  float spacing = 0.0f;
};

class Lx_ItemSelection {
 public:
  explicit Lx_ItemSelection(int sub_lists = 1) : lists_(size_t(sub_lists < 1 ? 1 : sub_lists)) {}

  // Sorts the views (favourites, newest, number) and lays out one box per view in sub-list
  // k; a k beyond the sub-lists does nothing.
  void InstantiateItemList(std::vector<ItemLoad> views, ItemType kind, int k, bool use_thumbnail, ItemGrid grid,
                           int32_t in_use);
  int sub_lists() const { return int(lists_.size()); }
  const std::vector<ItemboxInfo>& Boxes(int k) const { return lists_.at(size_t(k)).boxes; }
  std::vector<ItemboxInfo>& Boxes(int k) { return lists_.at(size_t(k)).boxes; }
  float ContainerHeight(int k) const { return lists_.at(size_t(k)).height; }
  // Boxes whose top lies between -band and the box height, seen from the container's scroll
  // position, are active. True when any box changed state.
  bool UpdateVisibleBand(int k, float scroll_position, float band);
  // Marks the in-use box of sub-list k.
  void MarkInUse(int k, int32_t num);
  // The box of sub-list k with the item number, or none.
  ItemboxInfo* Find(int k, int32_t num);

 private:
  struct List {
    std::vector<ItemboxInfo> boxes;
    float height = 0.0f;
  };
  std::vector<List> lists_;
};

// The visible band's depth: the screen's height in a 1920-unit-wide canvas, at least 16:9.
float VisibleBandDepth(int device_width, int device_height);

// The profile's in-use field of a kind (0 without a profile or for other kinds).
int32_t ItemInUse(const Lx_UserMainDt& data, ItemType kind);

// Puts an owned item in use: the profile's field in memory, and its path queued. False (and
// nothing changes) for an item that is not owned, a kind that is no item kind, or a number
// the catalogue does not have; that is logged.
bool SetOnUse(Lx_UserMainDt& data, ItemType kind, const ItemLoad& item);
// Sets the favourite mark of an owned item in memory and queues its path; switching it on
// reports the favourite achievement at 100 percent (when a game service is given).
bool SetLoved(Lx_UserMainDt& data, ItemType kind, const ItemLoad& item, bool on, cloud::GameService* games);

}  // namespace lx::frontend
