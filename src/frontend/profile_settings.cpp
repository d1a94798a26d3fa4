/*
 * Start builds the item lists from the catalogue and the player's data, then fills the preview
 * with whatever is in use. After that, each press or rename is written to the player's data first,
 * and the lists and preview follow only if that succeeded. Changes for the server collect in the
 * queue of PartialUserMainDtBuilder, which OnClickBack sends. Start has to run before the lists
 * are used.
 */
#include "frontend/profile_settings.h"

#include "catalogue/item_dt.h"
#include "frontend/data_port.h"
#include "frontend/header_bar.h"
#include "frontend/text_util.h"
#include "platform/log.h"
#include "playerdata/catalogue_adapter.h"
#include "playerdata/partial_builder.h"

namespace lx::frontend {

namespace {
constexpr const char* kTag = "Lx_ProfileSettings";
}

// Both title lists share tab 3 as sub-lists 0 and 1, which is why that tab's selection is
// constructed with two lists. The order of the rows must match the by_kind array in Start, which
// is read by the same index.
const std::array<ProfileListLayout, 5>& ProfileListLayouts() {
  static const std::array<ProfileListLayout, 5> kLayouts = {{
      {ItemType::Illustrations, 0, 0, true, {356, 400, 2, 16}},
      {ItemType::ProfileIcons, 1, 0, true, {232, 180, 3, 16}},
      {ItemType::Nameplates, 2, 0, true, {356, 200, 2, 16}},
      {ItemType::UserTitles1, 3, 0, false, {324, 128, 1, 16}},
      {ItemType::UserTitles2, 3, 1, false, {324, 128, 1, 16}},
  }};
  return kLayouts;
}

std::string JoinUserTitle(const std::string& first, const std::string& second) {
  return first.empty() ? second : first + " " + second;
}

// The data and the item catalogue are held by reference and must outlive the model. The visible
// band depends only on the device size, so it is computed once and used for all lists.
ProfileSettingsModel::ProfileSettingsModel(PlayerDataPort& data, const Lx_ItemDt& items, std::string lang,
                                           cloud::GameService* games, int device_width, int device_height)
    : data_(data), items_(items), lang_(std::move(lang)), games_(games),
      band_(VisibleBandDepth(device_width, device_height)) {}

void ProfileSettingsModel::Start() {
  const Lx_UserMainDt& m = data_.MainData();
  // A missing profile or name gives an empty name.
  username_ = m.profile && m.profile->username ? SanitizePlayerName(*m.profile->username) : "";
  ChangeTab(0);
  const UserDataViewSource source(data_.MainData(), data_.RecordData());
  // Fills the vectors that by_kind points to, so it must come before the loop below.
  views_.LoadItemDt(items_, &source, lang_);
  const std::vector<ItemLoad>* by_kind[] = {&views_.Illustrations, &views_.ProfileIcons, &views_.Nameplates,
                                            &views_.UserTitles1, &views_.UserTitles2};
  const auto& layouts = ProfileListLayouts();
  for (size_t i = 0; i < layouts.size(); ++i) {
    const ProfileListLayout& l = layouts[i];
    const int32_t in_use = ItemInUse(m, l.kind);
    Lx_ItemSelection& sel = lists_[size_t(l.tab)];
    sel.InstantiateItemList(*by_kind[i], l.kind, l.sub_list, l.thumbnails, l.grid, in_use);
    sel.UpdateVisibleBand(l.sub_list, 0.0f, band_);
    const ItemboxInfo* worn = sel.Find(l.sub_list, in_use);
    if (!worn) {
      // Stored data may name an item this catalogue does not have: nothing is shown for it.
      LogInfo(kTag, "Item in use " + std::to_string(in_use) + " of kind " +
                        std::to_string(static_cast<int32_t>(l.kind)) + " is not in the catalogue");
      continue;
    }
    // Only logged: an item that is in use but not owned is still shown as worn.
    if (!worn->owned) LogInfo(kTag, "Item in use " + std::to_string(in_use) + " is not owned");
    ShowInPreview(l.kind, worn->TargetItemLoad);
  }
}

void ProfileSettingsModel::ChangeTab(int tab) {
  if (tab < 0 || tab >= kProfileTabCount) return;
  tab_ = static_cast<ProfileSettingsTab>(tab);
}

// Keeps the two words apart and joins them anew on each change, so replacing one leaves the other
// as it was.
void ProfileSettingsModel::UpdateUsertitleText(int index, const std::string& text, int32_t num) {
  if (index < 0 || index > 1) return;
  // The first word's item 0 stands for "no first word".
  preview_.usertitle_temp[size_t(index)] = (index == 0 && num == 0) ? "" : text;
  preview_.title_text = JoinUserTitle(preview_.usertitle_temp[0], preview_.usertitle_temp[1]);
}

void ProfileSettingsModel::ShowInPreview(ItemType kind, const ItemLoad& item) {
  switch (kind) {
    case ItemType::Illustrations:
      preview_.illustration_sprite = Const::GetCustomizableItemSprite(kind, item.num);
      return;
    case ItemType::ProfileIcons: preview_.icon_sprite = Const::GetCustomizableItemSprite(kind, item.num); return;
    case ItemType::Nameplates: {
      preview_.nameplate_sprite = Const::GetCustomizableItemSprite(kind, item.num);
      // A colour that does not parse leaves the previous one.
      const std::string& exp = item.exp_str;
      // The text holds the name colour and then the shadow colour, separated by a comma; anything
      // after a second comma is ignored. With no comma the whole text is the name colour and the
      // shadow stays as it was.
      const size_t comma = exp.find(',');
      if (auto c = ParseHtmlColour(TrimWhitespace(exp.substr(0, comma)))) preview_.name_colour = c;
      if (comma != std::string::npos) {
        std::string second = exp.substr(comma + 1);
        second = second.substr(0, second.find(','));
        if (auto c = ParseHtmlColour(TrimWhitespace(second))) preview_.shadow_colour = c;
      }
      return;
    }
    case ItemType::UserTitles1: UpdateUsertitleText(0, item.name, item.num); return;
    case ItemType::UserTitles2: UpdateUsertitleText(1, item.name, item.num); return;
    default: return;
  }
}

// The player's data is changed first; if SetOnUse refuses, the mark in the list and the preview
// stay on the old item.
bool ProfileSettingsModel::PressBox(ProfileSettingsTab t, int sub_list, int32_t num) {
  Lx_ItemSelection& sel = lists_[size_t(t)];
  ItemboxInfo* box = sel.Find(sub_list, num);
  if (!box || !box->owned) return false;
  if (!SetOnUse(data_.MainData(), box->kind, box->TargetItemLoad)) return false;
  sel.MarkInUse(sub_list, num);
  ShowInPreview(box->kind, box->TargetItemLoad);
  return true;
}

bool ProfileSettingsModel::SetLoved(ProfileSettingsTab t, int sub_list, int32_t num, bool on) {
  Lx_ItemSelection& sel = lists_[size_t(t)];
  ItemboxInfo* box = sel.Find(sub_list, num);
  if (!box || !box->owned) return false;
  // The qualifier is needed because this method's own name hides the free function that changes
  // the player's data.
  if (!frontend::SetLoved(data_.MainData(), box->kind, box->TargetItemLoad, on, games_)) return false;
  // The flag is stored both in the box and in its item, and the two must stay equal.
  box->loved = on;
  box->TargetItemLoad.loved = on;
  return true;
}

void ProfileSettingsModel::OpenEnterUsernamePopup() { rename_.SetPopupDetails(username_); }

// Needs the popup open with a confirmable input, and closes it on success. The cleaned name goes
// to the screen, the player's data and the queue alike, so all three hold the same text.
bool ProfileSettingsModel::UpdateUsername() {
  if (!rename_.open() || !rename_.CheckUsernameConfirmable()) return false;
  const std::string name = SanitizePlayerName(rename_.input());
  username_ = name;
  Lx_UserMainDt& m = data_.MainData();
  // The profile may be absent, so an empty one is created before the name is stored.
  if (!m.profile) m.profile = Profile{};
  m.profile->username = name;
  PartialUserMainDtBuilder::UpdateUpdater("/profile/username", name);
  rename_.Close();
  return true;
}

// Looks at the builder's queue as a whole, so changes queued outside this screen count too.
bool ProfileSettingsModel::HasQueuedChanges() const {
  const PathUpdateMap& q = PartialUserMainDtBuilder::UpdaterDic();
  return q.is_object() && !q.empty();
}

// With nothing queued, done is called before this returns; otherwise it is called when the send
// reports back.
void ProfileSettingsModel::OnClickBack(std::function<void(bool ok)> done) {
  if (!HasQueuedChanges()) {
    if (done) done(true);
    return;
  }
  // Captures only a copy of done and not the model, so the callback does not depend on the screen
  // still existing.
  data_.SendQueuedUpdates([done](bool ok) {
    if (!ok) LogFailed(kTag, "OnClickBack", "profile changes stay queued for the next send");
    if (done) done(ok);
  });
}

}  // namespace lx::frontend
