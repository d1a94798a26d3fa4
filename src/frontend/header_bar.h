#pragma once
// The strip at the top of the menu scenes: name, title, icon, nameplate, rating, wallet and
// the shortcut buttons.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/const.h"

namespace lx {
class Lx_ItemDt;
class PrefsStore;
struct Lx_UserMainDt;
}  // namespace lx

namespace lx::frontend {

class PopupStack;
class ShutterController;

// "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA" or a colour name ("red", "cyan", ...), as the
// nameplates' colour strings are written; none for anything else.
std::optional<Rgba> ParseHtmlColour(std::string_view text);

struct HeaderBarView {
  std::string username;    // plain text: never read as markup
  std::string user_title;  // plain text
  std::optional<Rgba> text_colour;    // name and title; none keeps the scene's colour
  std::optional<Rgba> shadow_colour;  // both shadows
  std::string profile_icon_sprite;
  std::string nameplate_sprite;
  bool rating_visible = true;
  std::string rating_text;  // markup
  std::string core_text;
  std::string disc_text;
};

// `show_rating` is the device option "SystemOptions_ShowRating" (shown when it is 1).
HeaderBarView BuildHeaderBar(const Lx_UserMainDt& data, const Lx_ItemDt& items, std::string_view lang,
                             bool show_rating);
// The title text alone (also refreshed after a language change).
std::string UserTitleText(const Lx_UserMainDt& data, const Lx_ItemDt& items, std::string_view lang);

// Anchored x of each shortcut button: active ones at -100 x k in order, inactive ones none
// (they keep their place).
std::vector<std::optional<float>> ArrangeActiveButtons(const std::vector<bool>& active);

inline constexpr std::string_view kShopTabShortcutKey = "ShopTabShortcut";

// The shop shortcut: asks first (case 2014); yes stores the tab for the shop to open and
// moves to the shop, no does nothing. Returns the box id.
std::optional<int> GotoShopPopupConfirm(PopupStack& popups, ShutterController& shutter, PrefsStore& prefs,
                                        int32_t shortcut_value, bool save_prev_scene);

}  // namespace lx::frontend
