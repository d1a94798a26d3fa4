/*
 * Turns the player's data and the item catalogue into the values the header strip shows.
 * BuildHeaderBar finds the nameplate in use, reads the text and shadow colours from its string
 * through ParseHtmlColour, and takes the rest from the profile, rating and wallet. Absent data
 * falls back to defaults, so a player without a profile still gets a view. The remaining functions
 * place the shortcut buttons and lead to the shop through a confirm box.
 */
#include "frontend/header_bar.h"

#include <array>
#include <cctype>

#include "catalogue/item_dt.h"
#include "frontend/number_format.h"
#include "frontend/popups.h"
#include "frontend/scene_flow.h"
#include "frontend/text_util.h"
#include "platform/prefs_store.h"
#include "playerdata/user_main_dt.h"

namespace lx::frontend {

namespace {
// Gives 0 to 15, or -1 for any other character, which makes ParseHtmlColour reject the whole
// string.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct NamedColour {
  const char* name;
  Rgba colour;
};
// Names must be lower case, since the lookup lowers its input before comparing. The array size
// must match the entries: a larger one would leave null names for the lookup to compare.
constexpr std::array<NamedColour, 22> kNamedColours = {{
    {"red", {255, 0, 0, 255}},        {"cyan", {0, 255, 255, 255}},     {"blue", {0, 0, 255, 255}},
    {"darkblue", {0, 0, 160, 255}},   {"lightblue", {173, 216, 230, 255}}, {"purple", {128, 0, 128, 255}},
    {"yellow", {255, 255, 0, 255}},   {"lime", {0, 255, 0, 255}},       {"fuchsia", {255, 0, 255, 255}},
    {"white", {255, 255, 255, 255}},  {"silver", {192, 192, 192, 255}}, {"grey", {128, 128, 128, 255}},
    {"black", {0, 0, 0, 255}},        {"orange", {255, 165, 0, 255}},   {"brown", {165, 42, 42, 255}},
    {"maroon", {128, 0, 0, 255}},     {"green", {0, 128, 0, 255}},      {"olive", {128, 128, 0, 255}},
    {"navy", {0, 0, 128, 255}},       {"teal", {0, 128, 128, 255}},     {"aqua", {0, 255, 255, 255}},
    {"magenta", {255, 0, 255, 255}},
}};

std::string ItemName(const Lx_ItemDt& items, ItemType type, int index, std::string_view lang) {
  const Item* item = items.ItemAt(type, index);
  return item ? item->GetItemName(lang) : std::string();
}

Lx_UserOnUses OnUse(const Lx_UserMainDt& data) {
  if (data.profile && data.profile->itemOnUse) return *data.profile->itemOnUse;
  return Lx_UserOnUses{};
}
}  // namespace

std::optional<Rgba> ParseHtmlColour(std::string_view text) {
  if (!text.empty() && text[0] == '#') {
    std::string_view hex = text.substr(1);
    const size_t n = hex.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
    std::array<int, 8> d{};
    for (size_t i = 0; i < n; ++i) {
      d[i] = HexDigit(hex[i]);
      if (d[i] < 0) return std::nullopt;
    }
    Rgba c;
    if (n <= 4) {
      // A single digit is doubled, as 17 x d equals 16 x d + d: "f" gives 15 x 17 = 255 and "8"
      // gives 136, the same as "88".
      c.r = static_cast<uint8_t>(d[0] * 17);
      c.g = static_cast<uint8_t>(d[1] * 17);
      c.b = static_cast<uint8_t>(d[2] * 17);
      c.a = n == 4 ? static_cast<uint8_t>(d[3] * 17) : 255;
    } else {
      // Two digits make one byte, high digit first: "a5" gives 10 x 16 + 5 = 165. Without alpha
      // digits the colour is opaque.
      c.r = static_cast<uint8_t>(d[0] * 16 + d[1]);
      c.g = static_cast<uint8_t>(d[2] * 16 + d[3]);
      c.b = static_cast<uint8_t>(d[4] * 16 + d[5]);
      c.a = n == 8 ? static_cast<uint8_t>(d[6] * 16 + d[7]) : 255;
    }
    return c;
  }
  std::string lower;
  // The cast matters: tolower is undefined for negative values, which a plain char can hold for
  // non-ASCII bytes.
  for (char ch : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  for (const auto& nc : kNamedColours) {
    if (lower == nc.name) return nc.colour;
  }
  return std::nullopt;
}

std::string UserTitleText(const Lx_UserMainDt& data, const Lx_ItemDt& items, std::string_view lang) {
  const Lx_UserOnUses use = OnUse(data);
  const std::string name1 = ItemName(items, ItemType::UserTitles1, use.UserTitle1, lang);
  const std::string name2 = ItemName(items, ItemType::UserTitles2, use.UserTitle2, lang);
  // An index of 0 or below means no first part, so the second name stands alone without a leading
  // space.
  return use.UserTitle1 > 0 ? name1 + " " + name2 : name2;
}

HeaderBarView BuildHeaderBar(const Lx_UserMainDt& data, const Lx_ItemDt& items, std::string_view lang,
                             bool show_rating) {
  HeaderBarView v;
  const Lx_UserOnUses use = OnUse(data);
  if (const Item* plate = items.ItemAt(ItemType::Nameplates, use.Nameplate)) {
    const std::string& exp = plate->exp_str;
    const size_t comma = exp.find(',');
    // The string is a comma-separated list: "white, #000, x" gives white text and a black shadow,
    // and the rest is ignored. Without a comma, find returns npos and substr takes the whole
    // string, so only the text colour is set.
    v.text_colour = ParseHtmlColour(TrimWhitespace(exp.substr(0, comma)));
    if (comma != std::string::npos) {
      std::string second = exp.substr(comma + 1);
      second = second.substr(0, second.find(','));
      v.shadow_colour = ParseHtmlColour(TrimWhitespace(second));
    }
  }
  if (data.profile && data.profile->username) v.username = SanitizePlayerName(*data.profile->username);
  v.profile_icon_sprite = Const::GetCustomizableItemSprite(ItemType::ProfileIcons, use.ProfileIcon);
  v.nameplate_sprite = Const::GetCustomizableItemSprite(ItemType::Nameplates, use.Nameplate);
  v.user_title = UserTitleText(data, items, lang);
  v.rating_visible = show_rating;
  v.rating_text = GetRatingString(data.rating);
  const Wallet wallet = data.wallet.value_or(Wallet{});
  v.core_text = std::to_string(wallet.CoresAvailable());
  v.disc_text = std::to_string(wallet.disc);
  return v;
}

std::vector<std::optional<float>> ArrangeActiveButtons(const std::vector<bool>& active) {
  std::vector<std::optional<float>> out;
  int k = 0;
  for (bool a : active) {
    if (a) {
      // k advances for active buttons only, so they close up: active, inactive, active gives 0,
      // none, -100.
      out.emplace_back(-100.0f * static_cast<float>(k++));
    } else {
      out.emplace_back(std::nullopt);
    }
  }
  return out;
}

std::optional<int> GotoShopPopupConfirm(PopupStack& popups, ShutterController& shutter, PrefsStore& prefs,
                                        int32_t shortcut_value, bool save_prev_scene) {
  // The yes action stores the tab before it starts the move, so the value is in place when the
  // shop opens. It holds shutter and prefs by reference, so both must outlive the box.
  return popups.SetPopup(
      PopupCases::confirmMoveToShop,
      [&shutter, &prefs, shortcut_value, save_prev_scene] {
        prefs.SetInt(kShopTabShortcutKey, shortcut_value);
        shutter.Goto(scene::kShopProducts, save_prev_scene);
      },
      [] {});
}

}  // namespace lx::frontend
