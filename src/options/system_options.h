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

  static constexpr std::string_view kMainLanguageKey = "SystemOptions_MainLanguage";
  static constexpr std::string_view kMusicTitleInAbcKey = "SystemOptions_MusicTitleInABC";
  static constexpr std::string_view kShowRatingKey = "SystemOptions_ShowRating";
  static constexpr std::string_view kShowExscoreKey = "SystemOptions_ShowExscore";
  static constexpr std::string_view kUseMaxMinusKey = "SystemOptions_UseMaxMinus";
  static constexpr std::string_view kResolutionPKey = "SystemOptions_ResolutionP";
  static constexpr std::string_view kTargetFrameRateKey = "SystemOptions_TargetFrameRate";
  static constexpr std::string_view kAntiAliasingKey = "SystemOptions_AntiAliasing";
  // Read with this default, the language key tells whether a language was ever chosen.
  static constexpr std::string_view kLanguageUnset = "N/A";

  // Reads all eight keys, each falling back to its default. Values the device
  // cannot use are replaced: a resolution other than 540/720/1080 by 1080, a
  // frame rate other than 60/90/120 by 60, anti-aliasing other than 0/2/4/8 by
  // 0 and an unknown language by "EN". Flags are true only when stored as 1.
  void LoadFromPlayerPrefs();
  // Writes all eight keys (sanitised as above) and flushes the store; false when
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
