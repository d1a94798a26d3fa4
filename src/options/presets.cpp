/*
 * Keeps numbered option slots in step with their files and runs the panel that saves into them or
 * loads from them. Opening the panel in a mode clears the selection, choosing a slot enables the
 * action, and a load or a successful save closes the panel again. Slots cache what was read, so a
 * load hands over the cached record without touching the file. The edited record is held by
 * reference and the text table by pointer, so both must outlive their use here.
 */
#include "options/presets.h"

#include "catalogue/const.h"
#include "catalogue/text_table.h"
#include "options/settings_widgets.h"
#include "platform/log.h"

namespace lx {

void PresetSlotInfo::SetNameText(const ScriptCodes* texts) {
  // Without a text table the English pattern is used, and slot 3 reads "Preset 3".
  const std::string pattern = texts ? texts->GetScriptValue("gameplay_settings_preset_num") : "Preset {num}";
  name_text = FillPlaceholders(pattern, {{"{num}", std::to_string(preset_index)}});
}

void PresetSlotInfo::InitPresetInfo(const ScriptCodes* texts) {
  SetNameText(texts);
  GamePlayOptions read;
  // A damaged file is logged (and kept aside) by the read itself; the slot shows empty.
  if (read.LoadLocalGamePlayOptions(preset_index)) {
    SetPresetInfo(read);
  } else {
    has_data = false;
    gamePlayOptions = GamePlayOptions{};
  }
}

void PresetSlotInfo::SetPresetInfo(const GamePlayOptions& g) {
  gamePlayOptions = g;
  has_data = true;
  note_speed_text = PresetNoteSpeedText(g.note_speed);
  note_sync_text = PresetNoteSyncText(g.note_sync);
  // The order must match kPresetThumbnailKinds, because the loop pairs the two by position.
  const int32_t nums[5] = {g.noteskin, g.background, g.combo_skin, g.acc_skin, g.lane_gear_skin};
  for (size_t i = 0; i < kPresetThumbnailKinds.size(); ++i)
    thumbnails[i] = Const::GetCustomizableItemSprite(kPresetThumbnailKinds[i], nums[i]);
}

Lx_PresetManager::Lx_PresetManager(std::vector<int32_t> preset_indices, const ScriptCodes* texts,
                                   GamePlayOptions& editing, std::function<void(const GamePlayOptions&)> load)
    : texts_(texts), editing_(editing), load_(std::move(load)) {
  for (int32_t n : preset_indices) {
    if (n < 1) continue;  // preset 0 is the current options, never a slot
    PresetSlotInfo s;
    s.preset_index = n;
    slots_.push_back(std::move(s));
  }
}

const PresetSlotInfo* Lx_PresetManager::selected() const {
  // The pointer goes into slots_, which gains entries only in the constructor.
  return selected_ >= 0 ? &slots_[size_t(selected_)] : nullptr;
}

void Lx_PresetManager::ClearSelection() {
  for (PresetSlotInfo& s : slots_) s.selected = false;
  selected_ = -1;
}

void Lx_PresetManager::Open(PresetManagementMode mode) {
  // Slots are read once per visit; afterwards only saving changes them.
  if (!started_) {
    for (PresetSlotInfo& s : slots_) s.InitPresetInfo(texts_);
    started_ = true;
  } else {
    for (PresetSlotInfo& s : slots_) s.SetNameText(texts_);
  }
  ClearSelection();
  error_key_.clear();
  mode_ = mode;
}

void Lx_PresetManager::OnPresetManagerLoadAsSavePreset() { Open(PresetManagementMode::SavePreset); }
void Lx_PresetManager::OnPresetManagerLoadAsLoadPreset() { Open(PresetManagementMode::LoadPreset); }

void Lx_PresetManager::OnSelectPresetSlot(int32_t preset_index) {
  if (mode_ != PresetManagementMode::SavePreset && mode_ != PresetManagementMode::LoadPreset) return;
  int found = -1;
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].preset_index == preset_index) found = int(i);
  // The old selection goes first, so an unknown number, or an empty slot when loading, leaves
  // nothing selected.
  ClearSelection();
  if (found < 0) return;
  if (mode_ == PresetManagementMode::LoadPreset && !slots_[size_t(found)].has_data) return;
  slots_[size_t(found)].selected = true;
  selected_ = found;
}

bool Lx_PresetManager::OnClickPresetSave() {
  if (mode_ != PresetManagementMode::SavePreset || selected_ < 0) return false;
  PresetSlotInfo& slot = slots_[size_t(selected_)];
  if (!editing_.SaveLocalGamePlayOptions(slot.preset_index)) {
    // Told in the panel; the slot keeps what its file still holds.
    LogFailed("Lx_PresetManager", "OnClickPresetSave", "preset " + std::to_string(slot.preset_index));
    error_key_ = "gameplay_settings_preset_save_failed";
    return false;
  }
  // Refreshing the cached record lets a later load use the new values without reading the file
  // again.
  slot.SetPresetInfo(editing_);
  OnClosePresetManager();
  return true;
}

void Lx_PresetManager::OnClickPresetLoad() {
  if (mode_ != PresetManagementMode::LoadPreset || selected_ < 0) return;
  const GamePlayOptions values = slots_[size_t(selected_)].gamePlayOptions;
  // The panel is already closed when the callback runs, and the values are a copy, so whatever the
  // callback does to the panel cannot alter them.
  OnClosePresetManager();
  if (load_) load_(values);
}

void Lx_PresetManager::OnClosePresetManager() {
  ClearSelection();
  mode_ = PresetManagementMode::None;
  error_key_.clear();
}

void Lx_PresetManager::RefreshTexts(const ScriptCodes* texts) {
  texts_ = texts;
  for (PresetSlotInfo& s : slots_) s.SetNameText(texts_);
}

}  // namespace lx
