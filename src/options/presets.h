#pragma once
// The preset panel of the gameplay settings: numbered slots that each keep a whole options
// record in its own file, opened to save the options being edited into a slot or to take a
// slot's options over.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/enums.h"
#include "options/gameplay_options.h"

namespace lx {

class ScriptCodes;

enum class PresetManagementMode : int32_t { None = 0, SavePreset = 1, LoadPreset = 2 };

// The five skins a slot shows as thumbnails, in this order.
inline constexpr std::array<ItemType, 5> kPresetThumbnailKinds = {ItemType::NoteSkins, ItemType::Backgrounds,
                                                                  ItemType::ComboSkins, ItemType::AccSkins,
                                                                  ItemType::LaneGears};

struct PresetSlotInfo {
  GamePlayOptions gamePlayOptions;
  int32_t preset_index = 1;
  bool has_data = false;
  bool selected = false;
  std::string name_text;        // "Preset 1"
  std::string note_speed_text;  // "x 2.5"
  std::string note_sync_text;   // "+12 ms"
  std::array<std::string, 5> thumbnails;  // sprite paths, kPresetThumbnailKinds order

  // Reads the slot's file; a file that is missing or does not read shows the slot empty.
  void InitPresetInfo(const ScriptCodes* texts);
  void SetPresetInfo(const GamePlayOptions& g);
  void SetNameText(const ScriptCodes* texts);
};

class Lx_PresetManager {
 public:
  // `editing` is the record the settings scene edits; `load` takes a slot's options over
  // (the scene's LoadPresetData). Slots are numbered from 1 in the order given.
  Lx_PresetManager(std::vector<int32_t> preset_indices, const ScriptCodes* texts, GamePlayOptions& editing,
                   std::function<void(const GamePlayOptions&)> load);

  void OnPresetManagerLoadAsSavePreset();
  void OnPresetManagerLoadAsLoadPreset();
  void OnSelectPresetSlot(int32_t preset_index);
  // True when the slot's file was written (the panel closes); false keeps the panel open
  // with the failure in `error_key`, and the slot as it was.
  bool OnClickPresetSave();
  void OnClickPresetLoad();
  void OnClosePresetManager();
  // The language changed: slot names again.
  void RefreshTexts(const ScriptCodes* texts);

  PresetManagementMode mode() const { return mode_; }
  bool visible() const { return mode_ != PresetManagementMode::None; }
  const std::vector<PresetSlotInfo>& slots() const { return slots_; }
  const PresetSlotInfo* selected() const;
  bool save_visible() const { return mode_ == PresetManagementMode::SavePreset; }
  bool load_visible() const { return mode_ == PresetManagementMode::LoadPreset; }
  // The mode's button can be pressed exactly while a slot is selected.
  bool button_enabled() const { return selected_ >= 0; }
  // A text key when the last save failed ("gameplay_settings_preset_save_failed"), else empty.
  const std::string& error_key() const { return error_key_; }

 private:
  void Open(PresetManagementMode mode);
  void ClearSelection();
  const ScriptCodes* texts_;
  GamePlayOptions& editing_;
  std::function<void(const GamePlayOptions&)> load_;
  std::vector<PresetSlotInfo> slots_;
  bool started_ = false;
  PresetManagementMode mode_ = PresetManagementMode::None;
  int selected_ = -1;  // position in slots_
  std::string error_key_;
};

}  // namespace lx
