#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lx {

// The interface languages, in the order the settings list them.
inline constexpr std::array<std::string_view, 10> kLanguageCodes = {
    "EN", "KR", "JP", "CN", "TW", "RU", "VI", "FR", "ES", "PT"};
bool IsLanguageCode(std::string_view code);

// The code for a device language given as a locale name ("zh_TW.UTF-8",
// "zh-Hant", "fr_CA", "de_DE"...): Chinese "CN" (traditional "TW"), French,
// Japanese, Korean, Portuguese, Russian, Spanish, Vietnamese; anything else "EN".
std::string LanguageCodeForLocale(std::string_view locale);

// The language at start-up: the stored choice when there is one, otherwise the
// device's language, stored at once so that it no longer follows the device.
std::string ChooseStartLanguage(std::string_view device_locale);

// Device-wide choices, kept as separate keys in the preference store.
struct SystemOptions {
  std::string main_language = "EN";
  bool music_title_in_abc = false;
  bool show_rating = true;
  bool show_exscore = false;
  bool use_max_minus = false;
  int32_t resolution_p = 1080;
  int32_t target_frame_rate = 60;
  int32_t anti_aliasing = 0;
  // Desktop additions, each under its own key (the eight above keep their meaning).
  bool fullscreen = false;
  bool vsync = false;
  // A frame rate in Hz that replaces target_frame_rate (the display's own 144 or 240 Hz);
  // 0 follows target_frame_rate.
  int32_t frame_cap = 0;
  float volume_master = 1.0f;
  float volume_music = 1.0f;
  float volume_keysound = 1.0f;
  float volume_menu = 1.0f;
  // Folders of the player's own songs besides the one in the data folder, one a line.
  std::string song_folders;
  // The play: vertical sync while it runs (where the display honours it), and how late the
  // sound (the device, the speakers) and the picture (the display's own lag) reach the player.
  bool vsync_in_play = true;
  int32_t audio_offset_ms = 0;
  int32_t visual_offset_ms = 0;

  static constexpr std::string_view kMainLanguageKey = "SystemOptions_MainLanguage";
  static constexpr std::string_view kMusicTitleInAbcKey = "SystemOptions_MusicTitleInABC";
  static constexpr std::string_view kShowRatingKey = "SystemOptions_ShowRating";
  static constexpr std::string_view kShowExscoreKey = "SystemOptions_ShowExscore";
  static constexpr std::string_view kUseMaxMinusKey = "SystemOptions_UseMaxMinus";
  static constexpr std::string_view kResolutionPKey = "SystemOptions_ResolutionP";
  static constexpr std::string_view kTargetFrameRateKey = "SystemOptions_TargetFrameRate";
  static constexpr std::string_view kAntiAliasingKey = "SystemOptions_AntiAliasing";
  static constexpr std::string_view kFullscreenKey = "SystemOptions_Fullscreen";
  static constexpr std::string_view kVSyncKey = "SystemOptions_VSync";
  static constexpr std::string_view kFrameCapKey = "SystemOptions_FrameCap";
  static constexpr std::string_view kVolumeMasterKey = "SystemOptions_VolumeMaster";
  static constexpr std::string_view kVolumeMusicKey = "SystemOptions_VolumeMusic";
  static constexpr std::string_view kVolumeKeySoundKey = "SystemOptions_VolumeKeySound";
  static constexpr std::string_view kVolumeMenuKey = "SystemOptions_VolumeMenu";
  static constexpr std::string_view kSongFoldersKey = "SystemOptions_SongFolders";
  static constexpr std::string_view kVSyncInPlayKey = "SystemOptions_VSyncInPlay";
  static constexpr std::string_view kAudioOffsetKey = "SystemOptions_AudioOffsetMs";
  static constexpr std::string_view kVisualOffsetKey = "SystemOptions_VisualOffsetMs";
  static constexpr int32_t kMaxOffsetMs = 500;  // either way
  static constexpr int32_t kMinFrameCap = 30, kMaxFrameCap = 500;
  // Read with this default, the language key tells whether a language was ever chosen.
  static constexpr std::string_view kLanguageUnset = "N/A";

  // Reads every key, each falling back to its default. Values the device
  // cannot use are replaced: a resolution other than 540/720/1080 by 1080, a
  // frame rate other than 60/90/120 by 60, anti-aliasing other than 0/2/4/8 by
  // 0 and an unknown language by "EN", a frame cap outside 30..500 Hz by 0, a
  // volume outside 0..1 by the nearest bound (1 when not a number), an offset beyond
  // 500 ms either way by that bound. Flags are true only when stored as 1 (vsync in play
  // is on unless stored as 0).
  void LoadFromPlayerPrefs();
  // The frame rate the loop aims at: the cap when one is set, else target_frame_rate.
  int32_t EffectiveFrameRate() const { return frame_cap > 0 ? frame_cap : target_frame_rate; }

  // Writes every key (sanitised as above) and flushes the store; false when
  // the store's file could not be written (the values stay set in memory).
  bool SaveToPlayerPrefs();
  bool HasSavedData() const;
  void ResetToDefault();
  void DeleteSavedData();

  // Applies the replacements described at LoadFromPlayerPrefs.
  void Sanitize();
};

// The last state of music selection, read and written as single keys. Setters
// do not flush; the store is flushed by its next Flush (or when it closes).
struct Prefs {
  static int32_t DifficultyIndex();
  static void SetDifficultyIndex(int32_t v);
  static int32_t SortingMode();
  static void SetSortingMode(int32_t v);
  static int32_t SortingOrder();
  static void SetSortingOrder(int32_t v);
  static int32_t CollectionIndex();
  static void SetCollectionIndex(int32_t v);
  static int32_t SongIndex();
  static void SetSongIndex(int32_t v);
  static int32_t UseGauge();
  static void SetUseGauge(int32_t v);
};

}  // namespace lx
