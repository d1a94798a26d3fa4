/*
 * Loads the item tables and answers lookups by kind and position. GetItemData walks the rows of
 * ItemKinds, reads the text of each kind, lets Parse turn it into items plus a list of problems,
 * and replaces the kind's list only when there were none. Parse checks that an item's number
 * equals its position, so after a clean load the number can serve directly as the index for
 * ItemAt.
 */
#include "catalogue/item_dt.h"

#include <cctype>

#include "platform/asset_path.h"
#include "catalogue/const.h"
#include "catalogue/json_fields.h"
#include "catalogue/song_dt.h"
#include "platform/log.h"

namespace lx {

using detail::FieldReader;
using detail::Json;

// The row order fixes both the load order and the slot numbers from ItemKindSlot. A type listed
// here also needs a case in ListOf, because GetItemData dereferences what ListOf returns.
const std::array<ItemKindInfo, kItemKindCount>& ItemKinds() {
  // Defaults follow what a new player wears: icon 6, first title word 1, background 1.
  static const std::array<ItemKindInfo, kItemKindCount> kinds = {{
      {ItemType::Illustrations, "Illustrations", "Databases/Items/Item_Illustrations", 0},
      {ItemType::ProfileIcons, "ProfileIcons", "Databases/Items/Item_ProfileIcons", 6},
      {ItemType::Nameplates, "Nameplates", "Databases/Items/Item_Nameplates", 0},
      {ItemType::UserTitles1, "UserTitles1", "Databases/Items/Item_UserTitles1", 1},
      {ItemType::UserTitles2, "UserTitles2", "Databases/Items/Item_UserTitles2", 0},
      {ItemType::LaneGears, "LaneGears", "Databases/Items/Item_LaneGears", 0},
      {ItemType::Backgrounds, "Backgrounds", "Databases/Items/Item_Backgrounds", 1},
      {ItemType::NoteSkins, "NoteSkins", "Databases/Items/Item_NoteSkins", 0},
      {ItemType::ComboSkins, "ComboSkins", "Databases/Items/Item_ComboSkins", 0},
      {ItemType::AccSkins, "AccSkins", "Databases/Items/Item_AccSkins", 0},
  }};
  return kinds;
}

// ItemType values have gaps, so the slot is found by search and not by arithmetic: NoteSkins,
// value 12, is slot 7, while Song gives -1.
int ItemKindSlot(ItemType type) {
  const auto& kinds = ItemKinds();
  for (int i = 0; i < kItemKindCount; ++i) {
    if (kinds[static_cast<size_t>(i)].type == type) return i;
  }
  return -1;
}

// An unknown language code falls back to English, but a known one whose name was left blank
// returns that blank.
std::string Item::GetItemName(std::string_view lang) const {
  if (lang == "KR") return name_KR;
  if (lang == "JP") return name_JP;
  if (lang == "CN") return name_CN;
  if (lang == "TW") return name_TW;
  if (lang == "RU") return name_RU;
  if (lang == "VI") return name_VI;
  if (lang == "FR") return name_FR;
  if (lang == "ES") return name_ES;
  if (lang == "PT") return name_PT;
  return name_EN;
}

int32_t Item::Num() const { return ParseCatalogueNumber(num); }

std::vector<Item>* Lx_ItemDt::ListOf(ItemType type) {
  switch (type) {
    case ItemType::Illustrations: return &Illustrations;
    case ItemType::ProfileIcons: return &ProfileIcons;
    case ItemType::Nameplates: return &Nameplates;
    case ItemType::UserTitles1: return &UserTitles1;
    case ItemType::UserTitles2: return &UserTitles2;
    case ItemType::LaneGears: return &LaneGears;
    case ItemType::Backgrounds: return &Backgrounds;
    case ItemType::NoteSkins: return &NoteSkins;
    case ItemType::ComboSkins: return &ComboSkins;
    case ItemType::AccSkins: return &AccSkins;
    default: return nullptr;
  }
}

const std::vector<Item>* Lx_ItemDt::ListOf(ItemType type) const {
  return const_cast<Lx_ItemDt*>(this)->ListOf(type);
}

// The pointer goes into the list's own storage, so it dangles once GetItemData replaces that list.
const Item* Lx_ItemDt::ItemAt(ItemType type, int index) const {
  const auto* list = ListOf(type);
  if (list == nullptr || index < 0 || index >= static_cast<int>(list->size())) return nullptr;
  return &(*list)[static_cast<size_t>(index)];
}

namespace {

bool IsHtmlColour(std::string_view s) {
  if (s.size() != 7 && s.size() != 9) return false;
  if (s[0] != '#') return false;
  for (size_t i = 1; i < s.size(); ++i) {
    // isxdigit is undefined for negative values other than EOF, which a plain char can hold for
    // non-ASCII bytes.
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// Keeps empty pieces: n commas give n + 1 strings, so "" yields one empty string and "a," yields
// "a" and "". A stray comma in a colour list therefore fails IsHtmlColour.
std::vector<std::string> SplitComma(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t c = s.find(',', start);
    out.push_back(s.substr(start, c == std::string::npos ? std::string::npos : c - start));
    if (c == std::string::npos) break;
    start = c + 1;
  }
  return out;
}

}  // namespace

// Carries on past a bad entry, so one run reports problems from the whole table. The items come
// back even then; the caller must look at issues before using them.
std::vector<Item> Lx_ItemDt::Parse(const std::string& text, const std::string& file,
                                   const ItemKindInfo& kind, TableIssues& issues) {
  std::vector<Item> items;
  // arr will point into doc, so doc has to live as long as the loop.
  Json doc;
  const Json* arr = detail::ParseTableArray(text, file, kind.member, doc, issues);
  if (arr == nullptr) return items;
  for (size_t i = 0; i < arr->size(); ++i) {
    const Json& j = (*arr)[i];
    std::string where = file + ": " + kind.member + "[" + std::to_string(i) + "]";
    Item it;
    if (!j.is_object()) {
      issues.Add(where + ": not an object");
      // A blank item holds the place, so later entries keep their index and the default-item check
      // below looks at the right one.
      items.push_back(it);
      continue;
    }
    FieldReader r(j, where, issues);
    r.Str("num", it.num);
    r.Int("rareity", it.rareity);
    r.Str("name_KR", it.name_KR);
    r.Str("name_EN", it.name_EN);
    r.Str("name_JP", it.name_JP);
    r.Str("name_CN", it.name_CN);
    r.Str("name_TW", it.name_TW);
    r.Str("name_RU", it.name_RU);
    r.Str("name_VI", it.name_VI);
    r.Str("name_FR", it.name_FR);
    r.Str("name_ES", it.name_ES);
    r.Str("name_PT", it.name_PT);
    r.Bool("init_open", it.init_open);
    r.Str("exp_str", it.exp_str);
    r.Bool("extra_support1", it.extra_support1);
    r.Bool("extra_support2", it.extra_support2);

    // Index 12 needs "0012"; a gap or duplicate in the numbering shows up here as a mismatch.
    if (it.num != FourDigits(static_cast<int>(i))) {
      issues.Add(where + ": num \"" + it.num + "\" should be \"" +
                 FourDigits(static_cast<int>(i)) + "\", its position written with four digits");
    }
    if (it.rareity < 0) issues.Add(where + ": rareity is negative");
    if (kind.type == ItemType::Nameplates || kind.type == ItemType::NoteSkins) {
      auto colours = SplitComma(it.exp_str);
      bool good = kind.type == ItemType::Nameplates ? colours.size() == 2 : !colours.empty();
      for (const auto& c : colours) good = good && IsHtmlColour(c);
      if (!good) {
        issues.Add(where + ": exp_str \"" + it.exp_str + "\" should hold " +
                   (kind.type == ItemType::Nameplates ? "two" : "comma-separated") +
                   " HTML colours");
      }
    }
    items.push_back(std::move(it));
  }
  size_t def = static_cast<size_t>(kind.default_index);
  // A default index of 6 needs at least seven entries; testing the size first keeps items[def] in
  // range.
  if (items.size() <= def) {
    issues.Add(file + ": " + kind.member + " lacks the default item " +
               FourDigits(kind.default_index) + " that a new player wears");
  } else if (!items[def].init_open) {
    issues.Add(file + ": " + kind.member + "[" + std::to_string(def) +
               "]: the default item must have init_open true");
  }
  return items;
}

TableIssues Lx_ItemDt::GetItemData(const AssetRootList& roots) {
  TableIssues all;
  for (const ItemKindInfo& kind : ItemKinds()) {
    // Fresh for each kind, so a problem in one table does not stop the others from being replaced.
    TableIssues issues;
    auto text = roots.ReadText(kind.resource);
    if (!text) {
      // The kind keeps what it had (empty at boot).
      LogInfo("Lx_ItemDt", std::string("❌ Item data not found at path: ") + kind.resource);
      issues.Add(std::string(kind.resource) + ": not found in the asset roots");
    } else {
      auto items = Parse(*text, kind.resource, kind, issues);
      // All or nothing: a single issue, even one negative rareity, leaves the whole old list in
      // place.
      if (issues.ok()) *ListOf(kind.type) = std::move(items);
    }
    all.Append(issues);
  }
  if (all.ok()) {
    LogCompleted("Lx_ItemDt", "GetItemData");
  } else {
    LogFailed("Lx_ItemDt", "GetItemData", all.errors.front());
  }
  return all;
}

}  // namespace lx
