#pragma once
// The system-settings screen: language, song-title script, score displays, frame rate,
// anti-aliasing, render resolution, and on the desktop the window mode, vertical sync, the
// display's own frame rate and the sound volumes. Every change is saved to the preference
// store and applied at once; the screen's host carries out what reaches the engine.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/const.h"
#include "options/system_options.h"

namespace lx {
class ScriptCodes;
}

namespace lx::frontend {

enum class SystemSettingsTab : int32_t {
  LanguageSettings = 0,
  GraphicSettings = 1,
  OtherSupports = 2,
  AccountSettings = 10,
};
// The tabs in the order of their buttons.
inline constexpr SystemSettingsTab kSystemSettingsTabs[] = {SystemSettingsTab::LanguageSettings,
                                                           SystemSettingsTab::GraphicSettings,
                                                           SystemSettingsTab::OtherSupports,
                                                           SystemSettingsTab::AccountSettings};

inline constexpr Rgba kSystemSettingsActiveText{0x36, 0x51, 0x7F, 255};
inline constexpr Rgba kSystemSettingsInactiveText{0x91, 0xA0, 0xBA, 255};

// "Label <size=22><color=#07B8C4>[ON]</color></size>" or "... <color=#91A0BA>[OFF]...".
std::string ToggleLabel(const ScriptCodes* texts, std::string_view label_key, bool on);

// Buttons of the option groups.
int LanguageButtonIndex(std::string_view code);  // an unlisted code selects "EN"
std::string LanguageForButton(int index);         // "EN" outside 1..9
// 60, 90, 120 and the display's own rate when it is none of them (and a usable cap).
std::vector<int32_t> FrameRateChoices(int32_t display_hz);
// The highlighted frame-rate button, -1 for none.
int FrameRateButtonIndex(const SystemOptions& o, const std::vector<int32_t>& choices);
int AntiAliasingButtonIndex(int32_t samples);  // any other value selects the first
int32_t AntiAliasingForButton(int index);
int ResolutionButtonIndex(int32_t p);  // 540, 720, otherwise 1080
int32_t ResolutionForButton(int index);

struct ResolutionChoice {
  int32_t width = 0, height = 0;
  bool base = false;  // the base size recorded at boot
  std::string log_line;
};
// At or above the base height the base size; below it the width in the base's proportions
// (single precision, halves to even).
ResolutionChoice SetResolution(int32_t h, int32_t base_width, int32_t base_height);

// "123 456 789 012": spaces after the 3rd, 6th and 9th character.
std::string GroupedPlayerId(std::string_view id);
// "ID: 123 456 789 012 #LUMAVEX"
std::string AccountCodeText(std::string_view player_id);

struct SupportMailFields {
  std::string user_id;  // raw player id
  std::string device, os_version, game_version, target_platform = "Linux", username;
};
// A mailto link to `address` with the table's subject and body, every part percent-encoded
// so that nothing typed by the player can add headers or break the link.
std::string SupportMailUrl(const ScriptCodes* texts, std::string_view address, const SupportMailFields& f);
std::string PercentEncode(std::string_view text);

// What the screen's changes do outside the options.
class SystemSettingsHost {
 public:
  virtual ~SystemSettingsHost() = default;
  // The text table, fonts, header title and every label of the screen.
  virtual void SwitchLanguage(const std::string& code) = 0;
  virtual void ApplyFrameRate(int32_t fps, bool vsync) = 0;
  virtual void ApplyAntiAliasing(int32_t samples) = 0;
  virtual void ApplyResolution(const ResolutionChoice& r) = 0;
  virtual void ApplyFullscreen(bool on) = 0;
  virtual void ApplyVolumes(const SystemOptions& o) = 0;
  // The player's song folders changed: their songs are looked for again.
  virtual void RescanSongs(const std::string& song_folders) {}
};

class SystemSettingsModel {
 public:
  enum class Toggle { MusicTitle, ShowRating, ShowExscore, Fullscreen, VSync, VSyncInPlay };
  enum class Volume { Master, Music, KeySound, Menu };
  // How late the sound (the device and the speakers) and the picture (the display) reach the player.
  enum class Offset { Audio, Visual };

  // `base_*` is the size recorded at boot; `display_hz` the display's refresh rate (0: unknown).
  SystemSettingsModel(SystemSettingsHost& host, const ScriptCodes* texts, int32_t base_width, int32_t base_height,
                      int32_t display_hz);

  // Opens the language tab, loads the options and applies the stored resolution again.
  void Start();
  // 0, 1, 2 and 10; anything else changes nothing.
  void ChangeTab(int tab);
  SystemSettingsTab tab() const { return tab_; }

  void OnMusicTitleToggleChanged(bool on);
  void OnShowRatingToggleChanged(bool on);
  void OnShowExscoreToggleChanged(bool on);
  void OnFullscreenToggleChanged(bool on);
  void OnVSyncToggleChanged(bool on);
  void OnVSyncInPlayToggleChanged(bool on);
  // The extra song folders, one a line as typed: trimmed, blank lines dropped, saved, rescanned.
  void OnSetSongFolders(const std::vector<std::string>& lines);
  // The stored folders as lines.
  std::vector<std::string> SongFolderLines() const;
  void OnSetUseMaxMinus(int i);
  void OnSetLanguage(int i);
  void OnSetTargetFrameRate(int i);  // a button of frame_rate_choices()
  void OnSetAntiAliasing(int i);
  void OnSetResolution(int i);
  // 0..100 per cent, applied at once; `save` false while a slider is still held.
  void OnSetVolume(Volume v, float percent, bool save = true);
  // Milliseconds, whole and within the options' bounds; `save` as for the volumes.
  void OnSetOffset(Offset o, float ms, bool save = true);
  // The text table changed (after a language switch the host gives the new one).
  void SetTexts(const ScriptCodes* texts) { texts_ = texts; }

  const SystemOptions& options() const { return o_; }
  bool ToggleState(Toggle t) const;
  std::string ToggleLabelText(Toggle t) const;
  bool exscore_group_visible() const { return o_.show_exscore; }
  int exscore_type_index() const { return o_.use_max_minus ? 1 : 0; }
  int language_index() const { return LanguageButtonIndex(o_.main_language); }
  int frame_rate_index() const { return FrameRateButtonIndex(o_, choices_); }
  int anti_aliasing_index() const { return AntiAliasingButtonIndex(o_.anti_aliasing); }
  int resolution_index() const { return ResolutionButtonIndex(o_.resolution_p); }
  const std::vector<int32_t>& frame_rate_choices() const { return choices_; }
  float VolumePercent(Volume v) const;
  int32_t OffsetMs(Offset o) const { return o == Offset::Audio ? o_.audio_offset_ms : o_.visual_offset_ms; }
  // False when the last change could not be written to the store (it is still applied).
  bool last_save_ok() const { return save_ok_; }
  const std::optional<ResolutionChoice>& last_resolution() const { return last_resolution_; }

 private:
  void Save();
  void ApplyResolutionNow();
  SystemSettingsHost& host_;
  const ScriptCodes* texts_;
  int32_t base_w_, base_h_;
  std::vector<int32_t> choices_;
  SystemSettingsTab tab_ = SystemSettingsTab::LanguageSettings;
  SystemOptions o_;
  bool save_ok_ = true;
  std::optional<ResolutionChoice> last_resolution_;
};

}  // namespace lx::frontend
