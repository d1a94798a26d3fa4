/*
 * Loads, checks and saves the device-wide options through the shared preference store, and works
 * out the interface language. Loading reads the stored values and then sanitises them, while
 * saving sanitises first, so both paths leave the record within its allowed values. The start
 * language is chosen separately and writes the same language key that loading reads later. The
 * music selection values at the end bypass the record and go straight to the store.
 */
#include "options/system_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/prefs_store.h"

namespace lx {

namespace {

bool OneOf(int32_t v, std::initializer_list<int32_t> allowed) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for non-ASCII bytes.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Any stored number other than 1 reads as false, so a stored 2 does not count as on.
bool ReadFlag(PrefsStore& p, std::string_view key, bool def) {
  return p.GetInt(key, def ? 1 : 0) == 1;
}

}  // namespace

// The match is exact and case-sensitive: "EN" passes, "en" does not.
bool IsLanguageCode(std::string_view code) {
  return std::find(kLanguageCodes.begin(), kLanguageCodes.end(), code) != kLanguageCodes.end();
}

std::string LanguageCodeForLocale(std::string_view locale) {
  std::string l = Lower(locale);
  for (char& c : l) {
    if (c == '-') c = '_';
  }
  // Cuts at the first separator, so "fr_ca" gives "fr"; with no separator the whole name is kept.
  std::string lang = l.substr(0, l.find_first_of("_.@"));
  if (lang == "zh") {
    // Traditional script: named explicitly, or implied by the region.
    bool traditional = l.find("hant") != std::string::npos;
    for (std::string_view region : {"_tw", "_hk", "_mo"}) {
      // An explicit simplified script outweighs the region: "zh-Hans-HK" gives "CN", while "zh_HK"
      // gives "TW".
      if (l.find(region) != std::string::npos && l.find("hans") == std::string::npos) {
        traditional = true;
      }
    }
    return traditional ? "TW" : "CN";
  }
  struct Map {
    std::string_view lang, code;
  };
  static constexpr Map kMap[] = {{"fr", "FR"}, {"ja", "JP"}, {"ko", "KR"}, {"pt", "PT"},
                                 {"ru", "RU"}, {"es", "ES"}, {"vi", "VI"}};
  for (const Map& m : kMap) {
    if (lang == m.lang) return std::string(m.code);
  }
  return "EN";
}

std::string ChooseStartLanguage(std::string_view device_locale) {
  PrefsStore& p = PrefsStore::Instance();
  std::string stored = p.GetString(SystemOptions::kMainLanguageKey, SystemOptions::kLanguageUnset);
  // The marker stands for a language that was never chosen. Storing the result makes later starts
  // take the branch below.
  if (stored == SystemOptions::kLanguageUnset) {
    std::string code = LanguageCodeForLocale(device_locale);
    p.SetString(SystemOptions::kMainLanguageKey, code);
    p.Flush();
    return code;
  }
  // An unknown stored code is answered with "EN" but stays in the store as it is.
  return IsLanguageCode(stored) ? stored : "EN";
}

void SystemOptions::Sanitize() {
  if (!IsLanguageCode(main_language)) main_language = "EN";
  if (!OneOf(resolution_p, {540, 720, 1080})) resolution_p = 1080;
  if (!OneOf(target_frame_rate, {60, 90, 120})) target_frame_rate = 60;
  if (!OneOf(anti_aliasing, {0, 2, 4, 8})) anti_aliasing = 0;
  // An out-of-range cap is dropped, not clamped: 501 becomes 0, so target_frame_rate applies
  // again.
  if (frame_cap != 0 && (frame_cap < kMinFrameCap || frame_cap > kMaxFrameCap)) frame_cap = 0;
  // The finite test comes first because std::clamp would let a NaN through. Infinities of either
  // sign also become 1.
  for (float* v : {&volume_master, &volume_music, &volume_keysound, &volume_menu})
    *v = std::isfinite(*v) ? std::clamp(*v, 0.0f, 1.0f) : 1.0f;
  audio_offset_ms = std::clamp(audio_offset_ms, -kMaxOffsetMs, kMaxOffsetMs);
  visual_offset_ms = std::clamp(visual_offset_ms, -kMaxOffsetMs, kMaxOffsetMs);
}

void SystemOptions::LoadFromPlayerPrefs() {
  PrefsStore& p = PrefsStore::Instance();
  // A fresh record supplies the defaults, so a missing key does not keep this object's current
  // value.
  const SystemOptions d;
  main_language = p.GetString(kMainLanguageKey, d.main_language);
  music_title_in_abc = ReadFlag(p, kMusicTitleInAbcKey, d.music_title_in_abc);
  show_rating = ReadFlag(p, kShowRatingKey, d.show_rating);
  show_exscore = ReadFlag(p, kShowExscoreKey, d.show_exscore);
  use_max_minus = ReadFlag(p, kUseMaxMinusKey, d.use_max_minus);
  resolution_p = p.GetInt(kResolutionPKey, d.resolution_p);
  target_frame_rate = p.GetInt(kTargetFrameRateKey, d.target_frame_rate);
  anti_aliasing = p.GetInt(kAntiAliasingKey, d.anti_aliasing);
  fullscreen = ReadFlag(p, kFullscreenKey, d.fullscreen);
  vsync = ReadFlag(p, kVSyncKey, d.vsync);
  frame_cap = p.GetInt(kFrameCapKey, d.frame_cap);
  volume_master = p.GetFloat(kVolumeMasterKey, d.volume_master);
  volume_music = p.GetFloat(kVolumeMusicKey, d.volume_music);
  volume_keysound = p.GetFloat(kVolumeKeySoundKey, d.volume_keysound);
  volume_menu = p.GetFloat(kVolumeMenuKey, d.volume_menu);
  song_folders = p.GetString(kSongFoldersKey, d.song_folders);
  // Unlike ReadFlag, any non-zero number counts as on here.
  vsync_in_play = p.GetInt(kVSyncInPlayKey, 1) != 0;
  audio_offset_ms = p.GetInt(kAudioOffsetKey, d.audio_offset_ms);
  visual_offset_ms = p.GetInt(kVisualOffsetKey, d.visual_offset_ms);
  Sanitize();
}

// Sanitising changes this object too, so the caller's record matches what was stored.
bool SystemOptions::SaveToPlayerPrefs() {
  Sanitize();
  PrefsStore& p = PrefsStore::Instance();
  p.SetString(kMainLanguageKey, main_language);
  p.SetInt(kMusicTitleInAbcKey, music_title_in_abc ? 1 : 0);
  p.SetInt(kShowRatingKey, show_rating ? 1 : 0);
  p.SetInt(kShowExscoreKey, show_exscore ? 1 : 0);
  p.SetInt(kUseMaxMinusKey, use_max_minus ? 1 : 0);
  p.SetInt(kResolutionPKey, resolution_p);
  p.SetInt(kTargetFrameRateKey, target_frame_rate);
  p.SetInt(kAntiAliasingKey, anti_aliasing);
  p.SetInt(kFullscreenKey, fullscreen ? 1 : 0);
  p.SetInt(kVSyncKey, vsync ? 1 : 0);
  p.SetInt(kFrameCapKey, frame_cap);
  p.SetFloat(kVolumeMasterKey, volume_master);
  p.SetFloat(kVolumeMusicKey, volume_music);
  p.SetFloat(kVolumeKeySoundKey, volume_keysound);
  p.SetFloat(kVolumeMenuKey, volume_menu);
  p.SetString(kSongFoldersKey, song_folders);
  p.SetInt(kVSyncInPlayKey, vsync_in_play ? 1 : 0);
  p.SetInt(kAudioOffsetKey, audio_offset_ms);
  p.SetInt(kVisualOffsetKey, visual_offset_ms);
  return p.Flush();
}

// Tests only the language key, so it is already true once ChooseStartLanguage has stored a
// language, even if no other option was saved.
bool SystemOptions::HasSavedData() const { return PrefsStore::Instance().HasKey(kMainLanguageKey); }

// This writes the defaults instead of removing keys, so HasSavedData holds afterwards and the
// language is "EN", not the device's.
void SystemOptions::ResetToDefault() {
  *this = SystemOptions{};
  SaveToPlayerPrefs();
}

// Leaves this object's fields unchanged. With the language key gone, the next ChooseStartLanguage
// follows the device again. A new option's key belongs in this list as well as in loading and
// saving.
void SystemOptions::DeleteSavedData() {
  PrefsStore& p = PrefsStore::Instance();
  for (std::string_view key : {kMainLanguageKey, kMusicTitleInAbcKey, kShowRatingKey,
                               kShowExscoreKey, kUseMaxMinusKey, kResolutionPKey,
                               kTargetFrameRateKey, kAntiAliasingKey, kFullscreenKey, kVSyncKey,
                               kFrameCapKey, kVolumeMasterKey, kVolumeMusicKey, kVolumeKeySoundKey,
                               kVolumeMenuKey, kSongFoldersKey, kVSyncInPlayKey, kAudioOffsetKey, kVisualOffsetKey}) {
    p.DeleteKey(key);
  }
  p.Flush();
}

// Defines a getter and its setter from one name: SongIndex yields Prefs::SongIndex and
// Prefs::SetSongIndex. Values pass through without a range check.
#define LX_PREF(Name, key, def)                                                        \
  int32_t Prefs::Name() { return PrefsStore::Instance().GetInt(key, def); }            \
  void Prefs::Set##Name(int32_t v) { PrefsStore::Instance().SetInt(key, v); }

// The last argument is what the getter passes as default; reading does not store it.
// DeleteSavedData does not list these keys, so they survive it.
LX_PREF(DifficultyIndex, "difficulty_index", 0)
LX_PREF(SortingMode, "sorting_mode", 1)
LX_PREF(SortingOrder, "sorting_order", 0)
LX_PREF(CollectionIndex, "collection_index", 0)
LX_PREF(SongIndex, "song_index", 85)
LX_PREF(UseGauge, "use_gauge_in_general", 0)
#undef LX_PREF

}  // namespace lx
