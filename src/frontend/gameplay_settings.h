#pragma once
// The gameplay settings screen: the 23 option widgets over one options record, the presets,
// the lane keys, the preview's modes and its timing calibration, and leaving (the options
// saved as the current ones, the queued profile changes sent).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/view_build.h"
#include "gameplay/sync_calibration.h"
#include "options/gameplay_options.h"
#include "options/key_bindings.h"
#include "options/presets.h"
#include "options/settings_widgets.h"

namespace lx {
class Lx_ItemDt;
class ScriptCodes;
}  // namespace lx

namespace lx::frontend {

class PlayerDataPort;

// The option groups of the screen, in tab order.
enum class GamePlaySettingsGroup : int { Timing = 0, Notes, Screen, Layout, Sound, Keys, Count };

inline constexpr int kPresetSlotCount = 4;

class GamePlaySettingsModel final : public SettingsPreview {
 public:
  GamePlaySettingsModel(PlayerDataPort& data, const Lx_ItemDt& items, std::string lang, const ScriptCodes* texts);

  // Loads the current options (preset 0), the player's item views and sets every widget.
  void Start();
  // The live preview that hears every change; null detaches it.
  void AttachPreview(SettingsPreview* preview) { preview_ = preview; }

  GamePlayOptions& options() { return options_; }
  GamePlaySettingsWidgets& widgets() { return *widgets_; }
  Lx_PresetManager& presets() { return *presets_; }
  LaneKeyBinder& keys() { return keys_; }
  const ItemLoadDtGamePlay& items() const { return items_; }

  // An item box of a chooser was pressed: the option takes the item and the profile wears it.
  // False for an item that is not owned (nothing changes).
  bool ChooseItem(Lx_SettingsOptionSelectionWindow& chooser, int32_t num);

  // ---- preview modes and the calibration ----
  int preview_mode() const { return preview_mode_; }
  void ChangePreviewMode(int mode);  // 0-3; 0 is the timing calibration
  // A note of the calibration was hit `delta` seconds early (negative: late).
  void OnCalibrationHit(float delta);
  bool recommendation_visible() const { return calibration_.recommendation().has_value(); }
  std::string RecommendationText() const;  // markup, empty when hidden
  const std::string& last_tap_text() const { return last_tap_; }
  void ClearLastTap() { last_tap_.clear(); }
  const SyncCalibration& calibration() const { return calibration_; }

  // A preset's options become the ones edited (every widget writes back).
  void LoadPresetData(const GamePlayOptions& g);

  // The options alone; false (and logged) when the file was not written.
  bool SaveGamePlaySettingsToLocal();
  // Leaving: save, then send the queued profile changes. `done(saved, sent)`.
  void OnClickBack(std::function<void(bool saved, bool sent)> done);

  // ---- SettingsPreview: forwarded to the live preview ----
  void ResetNoteSpeed() override;
  void ResetNoteSync() override;
  void ResetMultiNote() override;
  void ResetNoteSkin() override;
  void ResetSFXType() override;
  void ResetBackground() override;
  void ResetBackgroundDarkFilter() override;
  void ResetLaneGearSprites() override;
  void ResetComboSkinObject() override;
  void ResetAccSkinObject() override;
  void ResetDisplayPositions() override;
  void ResetLaneAngles() override;
  void ResetLaneWidth() override;
  void ResetVolumeFX() override;
  float RecommendedSync() const override;
  void ResetRecommendedSyncCalculation() override;

 private:
  PlayerDataPort& data_;
  const Lx_ItemDt& items_table_;
  std::string lang_;
  const ScriptCodes* texts_;
  GamePlayOptions options_;
  ItemLoadDtGamePlay items_;
  std::unique_ptr<GamePlaySettingsWidgets> widgets_;
  std::unique_ptr<Lx_PresetManager> presets_;
  LaneKeyBinder keys_{options_};
  SettingsPreview* preview_ = nullptr;
  int preview_mode_ = 0;
  SyncCalibration calibration_;
  std::string last_tap_;
};

}  // namespace lx::frontend
