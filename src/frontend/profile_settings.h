#pragma once
// The profile screen: four tabs of the player's cosmetic items (illustrations, icons,
// nameplates, and the two title words), the preview of what is worn, favourites, and the
// rename popup. Choices change the player's data in memory at once and are queued; the queue
// goes out when the screen is left.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "catalogue/const.h"
#include "catalogue/view_build.h"
#include "frontend/item_selection.h"
#include "frontend/lobby.h"

namespace lx {
class Lx_ItemDt;
namespace cloud {
class GameService;
}
}  // namespace lx

namespace lx::frontend {

class PlayerDataPort;

enum class ProfileSettingsTab : int32_t { Illustration = 0, ProfileIcon = 1, Nameplate = 2, UserTitle = 3 };
inline constexpr int kProfileTabCount = 4;

// The grids of the four tabs.
struct ProfileListLayout {
  ItemType kind;
  int tab;
  int sub_list;
  bool thumbnails;
  ItemGrid grid;
};
const std::array<ProfileListLayout, 5>& ProfileListLayouts();

struct ProfilePreview {
  std::string illustration_sprite;
  std::string icon_sprite;
  std::string nameplate_sprite;
  std::optional<Rgba> name_colour;    // none: the screen's own colour
  std::optional<Rgba> shadow_colour;
  std::array<std::string, 2> usertitle_temp;  // the two title words shown (plain)
  std::string title_text;                      // plain
};

// The title shown for two words: the second alone when the first is empty.
std::string JoinUserTitle(const std::string& first, const std::string& second);

class ProfileSettingsModel {
 public:
  ProfileSettingsModel(PlayerDataPort& data, const Lx_ItemDt& items, std::string lang, cloud::GameService* games,
                       int device_width, int device_height);

  // Name, item views, the five lists, the preview of what is worn; opens the first tab.
  void Start();
  void ChangeTab(int tab);
  ProfileSettingsTab tab() const { return tab_; }

  Lx_ItemSelection& list(ProfileSettingsTab t) { return lists_[size_t(t)]; }
  const Lx_ItemSelection& list(ProfileSettingsTab t) const { return lists_[size_t(t)]; }
  float band() const { return band_; }

  // A box was pressed: the item goes in use and into the preview. False for items that are
  // not owned (nothing changes).
  bool PressBox(ProfileSettingsTab t, int sub_list, int32_t num);
  // The favourite buttons of a box.
  bool SetLoved(ProfileSettingsTab t, int sub_list, int32_t num, bool on);

  const ProfilePreview& preview() const { return preview_; }
  const std::string& username() const { return username_; }  // plain

  // The rename popup: opened with the current name; confirm needs a new, not blank name.
  void OpenEnterUsernamePopup();
  EnterUsername& rename() { return rename_; }
  // Confirm: the new name (trimmed, bounded) in memory and queued. False when not confirmable.
  bool UpdateUsername();

  // The back button: sends what is queued. `done(ok)`; on failure the changes stay queued.
  void OnClickBack(std::function<void(bool ok)> done);
  bool HasQueuedChanges() const;

 private:
  void ShowInPreview(ItemType kind, const ItemLoad& item);
  void UpdateUsertitleText(int index, const std::string& text, int32_t num);
  PlayerDataPort& data_;
  const Lx_ItemDt& items_;
  std::string lang_;
  cloud::GameService* games_;
  float band_;
  ProfileSettingsTab tab_ = ProfileSettingsTab::Illustration;
  ItemLoadDtProfile views_;
  std::array<Lx_ItemSelection, kProfileTabCount> lists_ = {Lx_ItemSelection(1), Lx_ItemSelection(1),
                                                            Lx_ItemSelection(1), Lx_ItemSelection(2)};
  ProfilePreview preview_;
  std::string username_;
  EnterUsername rename_{true};
};

}  // namespace lx::frontend
