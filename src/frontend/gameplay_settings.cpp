/*
 * Runs the gameplay settings screen over one options record, options_, which the widgets and the
 * preset manager are both built on. Start has to run before the screen is used, because it loads
 * the options and then sets the widgets from them. Change notices pass through the model to the
 * attached preview and are dropped while there is none. A chosen item also goes into the player's
 * profile and the update queue, which OnClickBack sends after saving the options.
 */
#include "frontend/gameplay_settings.h"

#include <cmath>

#include "catalogue/item_dt.h"
#include "frontend/data_port.h"
#include "frontend/item_selection.h"
#include "platform/log.h"
#include "playerdata/catalogue_adapter.h"
#include "playerdata/partial_builder.h"

namespace lx::frontend {

namespace {
constexpr const char* kTag = "Lx_GamePlaySettings";
}

GamePlaySettingsModel::GamePlaySettingsModel(PlayerDataPort& data, const Lx_ItemDt& items, std::string lang,
                                             const ScriptCodes* texts)
    : data_(data), items_table_(items), lang_(std::move(lang)), texts_(texts) {
  // The widgets get this model as their preview, so their notices arrive here and are forwarded.
  // Attaching the model to itself as preview_ would therefore recurse without end.
  widgets_ = std::make_unique<GamePlaySettingsWidgets>(options_, this);
  std::vector<int32_t> slots;
  for (int i = 1; i <= kPresetSlotCount; ++i) slots.push_back(i);
  presets_ = std::make_unique<Lx_PresetManager>(slots, texts_, options_,
                                                [this](const GamePlayOptions& g) { LoadPresetData(g); });
}

void GamePlaySettingsModel::Start() {
  options_.LoadLocalGamePlayOptions();
  const UserDataViewSource source(data_.MainData(), data_.RecordData());
  items_.LoadItemDt(items_table_, &source, lang_);
  widgets_->InitFromOptions(items_);
  preview_mode_ = 0;
  calibration_.Reset();
}

bool GamePlaySettingsModel::ChooseItem(Lx_SettingsOptionSelectionWindow& chooser, int32_t num) {
  const ItemLoad* item = chooser.Find(num);
  if (!item || item->time < 0) return false;
  // The profile is changed first: if SetOnUse refuses, the option keeps its old value and the two
  // stay in step.
  if (!SetOnUse(data_.MainData(), chooser.item_type(), *item)) return false;
  chooser.SetNewValue(num);
  return true;
}

void GamePlaySettingsModel::ChangePreviewMode(int mode) {
  if (mode < 0 || mode > 3) return;
  preview_mode_ = mode;
}

void GamePlaySettingsModel::OnCalibrationHit(float delta) {
  // A NaN or infinite delta is dropped here, before it can become a sample or a tap text.
  if (!std::isfinite(delta)) return;
  calibration_.AddSample(delta, options_.note_sync);
  last_tap_ = CalibrationTapText(delta);
}

std::string GamePlaySettingsModel::RecommendationText() const {
  const auto& r = calibration_.recommendation();
  return r ? RecommendedSyncText(*r) : std::string();
}

float GamePlaySettingsModel::RecommendedSync() const {
  const auto& r = calibration_.recommendation();
  // Without a recommendation this is the current sync, so applying the result changes nothing.
  return r ? r->recommended_sync : options_.note_sync;
}

void GamePlaySettingsModel::ResetRecommendedSyncCalculation() {
  calibration_.Reset();
  last_tap_.clear();
  if (preview_) preview_->ResetRecommendedSyncCalculation();
}

void GamePlaySettingsModel::LoadPresetData(const GamePlayOptions& g) {
  // The lane keys belong to this keyboard, not to a preset.
  const std::vector<int32_t> keys = options_.lane_keys;
  GamePlayOptions preset = g;
  preset.lane_keys = keys;
  widgets_->ApplyAll(preset);
}

bool GamePlaySettingsModel::SaveGamePlaySettingsToLocal() {
  if (options_.SaveLocalGamePlayOptions()) return true;
  LogFailed(kTag, "SaveGamePlaySettingsToLocal", "the options file was not written");
  return false;
}

void GamePlaySettingsModel::OnClickBack(std::function<void(bool, bool)> done) {
  const bool saved = SaveGamePlaySettingsToLocal();
  const PathUpdateMap& q = PartialUserMainDtBuilder::UpdaterDic();
  // With nothing queued, leaving counts as sent, and done runs before this method returns. A
  // failed save does not stop the sending; the two results are reported separately.
  if (!q.is_object() || q.empty()) {
    if (done) done(saved, true);
    return;
  }
  // The callback holds copies of saved and done and not the model, so it does not depend on the
  // model still existing when the answer comes.
  data_.SendQueuedUpdates([saved, done](bool ok) {
    if (done) done(saved, ok);
  });
}

#define LX_FORWARD(Name) \
  void GamePlaySettingsModel::Name() {  \
    if (preview_) preview_->Name();     \
  }
LX_FORWARD(ResetNoteSpeed)
LX_FORWARD(ResetMultiNote)
LX_FORWARD(ResetNoteSkin)
LX_FORWARD(ResetSFXType)
LX_FORWARD(ResetBackground)
LX_FORWARD(ResetBackgroundDarkFilter)
LX_FORWARD(ResetLaneGearSprites)
LX_FORWARD(ResetComboSkinObject)
LX_FORWARD(ResetAccSkinObject)
LX_FORWARD(ResetDisplayPositions)
LX_FORWARD(ResetLaneAngles)
LX_FORWARD(ResetLaneWidth)
LX_FORWARD(ResetVolumeFX)
#undef LX_FORWARD

void GamePlaySettingsModel::ResetNoteSync() {
  if (preview_) preview_->ResetNoteSync();
}

}  // namespace lx::frontend
