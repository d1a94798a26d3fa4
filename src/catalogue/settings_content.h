#pragma once
// The gameplay settings' own content: the sample chart its preview plays, the eight-second
// music loop under it and the quick sync test's count (resource paths without extension).
namespace lx {

inline constexpr const char* kSettingsSampleChart = "music/_settings_preview/_settings_preview";
inline constexpr const char* kSettingsPreviewLoop = "Audio/SettingsPreview/PreviewLoop";
inline constexpr const char* kSettingsQuickSyncMusic = "Audio/SettingsPreview/QuickSync";

}  // namespace lx
