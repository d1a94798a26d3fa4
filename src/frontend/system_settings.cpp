/*
 * Keeps the system options in memory and translates between what they store and what buttons,
 * sliders and text lines show. A handler of the model changes an option, hands it to the host if
 * it takes effect at once, and saves. Language and song folders are saved before the host is
 * called, the other applied options after. Start has to run before the handlers, since it loads
 * the stored options that a later save writes back. The free functions hold no state, and several
 * come in pairs that must stay inverse to each other.
 */
#include "frontend/system_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "catalogue/text_table.h"
#include "platform/log.h"

namespace lx::frontend {

namespace {

std::string Text(const ScriptCodes* t, std::string_view key) {
  // Without a text table the key itself is shown behind "key:", so labels and mails can still be
  // built.
  return t ? t->GetScriptValue(key) : "key:" + std::string(key);
}

constexpr int32_t kFrameRates[] = {60, 90, 120};

}  // namespace

std::string ToggleLabel(const ScriptCodes* texts, std::string_view label_key, bool on) {
  std::string s = Text(texts, label_key);
  if (on) return s + " <size=22><color=#07B8C4>[" + Text(texts, "option_toggle_state_on") + "]</color></size>";
  return s + " <size=22><color=#91A0BA>[" + Text(texts, "option_toggle_state_off") + "]</color></size>";
}

int LanguageButtonIndex(std::string_view code) {
  // A code that is not in the list selects button 0, the one LanguageForButton turns into "EN".
  for (size_t i = 0; i < kLanguageCodes.size(); ++i)
    if (kLanguageCodes[i] == code) return int(i);
  return 0;
}

std::string LanguageForButton(int index) {
  // The check also guards the array access; kLanguageCodes must keep at least ten entries. Index
  // 0, negative values and 10 upwards give "EN".
  if (index >= 1 && index <= 9) return std::string(kLanguageCodes[size_t(index)]);
  return "EN";
}

std::vector<int32_t> FrameRateChoices(int32_t display_hz) {
  std::vector<int32_t> c(std::begin(kFrameRates), std::end(kFrameRates));
  // The display's rate is added only when it is within the cap limits and not one of the fixed
  // three. If allowed, 144 gives 60, 90, 120, 144, while 120 adds nothing. An added rate therefore
  // sits at index 3, which the index checks in FrameRateButtonIndex and OnSetTargetFrameRate rely
  // on.
  if (display_hz >= SystemOptions::kMinFrameCap && display_hz <= SystemOptions::kMaxFrameCap &&
      std::find(c.begin(), c.end(), display_hz) == c.end())
    c.push_back(display_hz);
  return c;
}

int FrameRateButtonIndex(const SystemOptions& o, const std::vector<int32_t>& choices) {
  const int32_t fps = o.EffectiveFrameRate();
  for (size_t i = 0; i < choices.size(); ++i) {
    // The play's own three rates are chosen with no cap; only the display's rate is a cap.
    const bool is_cap = i >= std::size(kFrameRates);
    if (choices[i] == fps && is_cap == (o.frame_cap > 0)) return int(i);
  }
  // No button matches, for instance when the effective rate is not among this display's choices.
  return -1;
}

// Inverse of AntiAliasingForButton; a sample count without a button falls back to button 0, which
// stands for 0 samples.
int AntiAliasingButtonIndex(int32_t samples) {
  switch (samples) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 0;
  }
}

int32_t AntiAliasingForButton(int index) {
  switch (index) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    default: return 0;
  }
}

int ResolutionButtonIndex(int32_t p) {
  if (p == 540) return 0;
  if (p == 720) return 1;
  // Any height other than 540 and 720 shows as the 1080 button, matching the fallback of
  // ResolutionForButton.
  return 2;
}

int32_t ResolutionForButton(int index) {
  if (index == 0) return 540;
  if (index == 1) return 720;
  return 1080;
}

ResolutionChoice SetResolution(int32_t h, int32_t W, int32_t H) {
  ResolutionChoice r;
  char buf[128];
  // The picture is never scaled above the base size, and a base height of 0 must not reach the
  // division below. With a base of 2560x1440, a choice of 720 gives 1280x720; with 1920x1080, a
  // choice of 1080 keeps the base.
  if (h >= H || H <= 0) {
    r.width = W;
    r.height = H;
    r.base = true;
    std::snprintf(buf, sizeof buf, "[Resolution] Set to base: %dx%d", W, H);
  } else {
    const float aspect = float(W) / float(H);
    r.width = static_cast<int32_t>(std::nearbyint(aspect * float(h)));
    r.height = h;
    std::snprintf(buf, sizeof buf, "[Resolution] Changed: %dx%d (aspect: %.2f)", r.width, h, double(aspect));
  }
  r.log_line = buf;
  return r;
}

std::string GroupedPlayerId(std::string_view id) {
  std::string out;
  for (size_t i = 0; i < id.size(); ++i) {
    out += id[i];
    // A space follows the third, sixth and ninth character, but only when more come after it:
    // "123456" becomes "123 456" with no trailing space.
    if ((i == 2 || i == 5 || i == 8) && i + 1 < id.size()) out += ' ';
  }
  return out;
}

std::string AccountCodeText(std::string_view player_id) { return "ID: " + GroupedPlayerId(player_id) + " #LUMAVEX"; }

std::string PercentEncode(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // Read as unsigned char because a negative value would index outside kHex. Text is encoded byte
  // by byte, so a space becomes %20 and a multi-byte character gives one group per byte.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string SupportMailUrl(const ScriptCodes* texts, std::string_view address, const SupportMailFields& f) {
  const std::string subject = Text(texts, "inquiry_email_subject");
  const std::string grouped = GroupedPlayerId(f.user_id);
  const std::string body = FillPlaceholders(Text(texts, "inquiry_email_body"),
                                            {{"{user_id}", grouped},
                                             {"{device}", f.device},
                                             {"{os_version}", f.os_version},
                                             {"{game_version}", f.game_version},
                                             {"{target_platform}", f.target_platform},
                                             {"{username}", f.username}});
  // Encoding comes after the placeholders are filled, so an "&" or a line break in a device or
  // user name stays inside the body instead of starting a new mail field.
  return "mailto:" + PercentEncode(address) + "?subject=" + PercentEncode(subject) + "&body=" + PercentEncode(body);
}

SystemSettingsModel::SystemSettingsModel(SystemSettingsHost& host, const ScriptCodes* texts, int32_t base_width,
                                         int32_t base_height, int32_t display_hz)
    : host_(host), texts_(texts), base_w_(base_width), base_h_(base_height), choices_(FrameRateChoices(display_hz)) {}

void SystemSettingsModel::Start() {
  tab_ = SystemSettingsTab::LanguageSettings;
  // Loading comes first because applying the resolution reads resolution_p.
  o_.LoadFromPlayerPrefs();
  ApplyResolutionNow();
}

void SystemSettingsModel::ChangeTab(int tab) {
  // A number that matches no tab leaves the current one open.
  for (SystemSettingsTab t : kSystemSettingsTabs)
    if (static_cast<int>(t) == tab) tab_ = t;
}

void SystemSettingsModel::Save() {
  // A failed write is logged and remembered in save_ok_; the changed options stay in memory and in
  // effect.
  save_ok_ = o_.SaveToPlayerPrefs();
  if (!save_ok_) LogFailed("Lx_SystemSettings", "SaveToPlayerPrefs", "the preference store was not written");
}

void SystemSettingsModel::ApplyResolutionNow() {
  // Both messages of SetResolution must begin with the same 13-character tag, because the log call
  // below cuts off that fixed length.
  last_resolution_ = SetResolution(o_.resolution_p, base_w_, base_h_);
  // The line carries its own "[Resolution] " tag.
  LogInfo("Resolution", std::string_view(last_resolution_->log_line).substr(13));
  host_.ApplyResolution(*last_resolution_);
}

bool SystemSettingsModel::ToggleState(Toggle t) const {
  switch (t) {
    case Toggle::MusicTitle: return o_.music_title_in_abc;
    case Toggle::ShowRating: return o_.show_rating;
    case Toggle::ShowExscore: return o_.show_exscore;
    case Toggle::Fullscreen: return o_.fullscreen;
    case Toggle::VSync: return o_.vsync;
    case Toggle::VSyncInPlay: return o_.vsync_in_play;
  }
  return false;
}

std::string SystemSettingsModel::ToggleLabelText(Toggle t) const {
  // Indexed by the value of Toggle, so the order here must follow the enum's declaration.
  static constexpr std::string_view kKeys[] = {"option_engtitle", "option_show_rating", "option_show_exscore",
                                               "option_fullscreen", "option_vsync",
                                               "option_vsync_in_play"};
  return ToggleLabel(texts_, kKeys[static_cast<int>(t)], ToggleState(t));
}

void SystemSettingsModel::OnMusicTitleToggleChanged(bool on) {
  o_.music_title_in_abc = on;
  Save();
}

void SystemSettingsModel::OnShowRatingToggleChanged(bool on) {
  o_.show_rating = on;
  Save();
}

void SystemSettingsModel::OnShowExscoreToggleChanged(bool on) {
  o_.show_exscore = on;
  Save();
}

void SystemSettingsModel::OnFullscreenToggleChanged(bool on) {
  o_.fullscreen = on;
  host_.ApplyFullscreen(on);
  Save();
}

void SystemSettingsModel::OnVSyncToggleChanged(bool on) {
  o_.vsync = on;
  // Frame rate and vertical sync go to the host together, so the unchanged rate is passed along
  // too.
  host_.ApplyFrameRate(o_.EffectiveFrameRate(), o_.vsync);
  Save();
}

// The play sets its own vertical sync when it starts; nothing to apply here.
void SystemSettingsModel::OnVSyncInPlayToggleChanged(bool on) {
  o_.vsync_in_play = on;
  Save();
}

void SystemSettingsModel::OnSetSongFolders(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) {
    const size_t a = line.find_first_not_of(" \t\r\n");
    // Blank lines are dropped and the rest trimmed: " a ", "" and "b" are stored as "a" and "b",
    // joined by one line break.
    if (a == std::string::npos) continue;
    const size_t b = line.find_last_not_of(" \t\r\n");
    // A folder is one line: a line break typed or pasted into it would make two.
    std::string folder = line.substr(a, b - a + 1);
    std::replace(folder.begin(), folder.end(), '\n', ' ');
    std::replace(folder.begin(), folder.end(), '\r', ' ');
    if (!joined.empty()) joined += '\n';
    joined += folder;
  }
  // Compared in the cleaned form, so added spaces or empty lines cause neither a save nor a
  // rescan.
  if (joined == o_.song_folders) return;
  o_.song_folders = joined;
  Save();
  host_.RescanSongs(o_.song_folders);
}

std::vector<std::string> SystemSettingsModel::SongFolderLines() const {
  std::vector<std::string> out;
  size_t from = 0;
  // The bound includes the size itself: after a trailing line break, or with no folders, one empty
  // piece is read, skipped, and the loop ends.
  while (from <= o_.song_folders.size()) {
    const size_t nl = o_.song_folders.find('\n', from);
    std::string line = o_.song_folders.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    if (!line.empty()) out.push_back(line);
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return out;
}

void SystemSettingsModel::OnSetUseMaxMinus(int i) {
  o_.use_max_minus = i > 0;
  Save();
}

void SystemSettingsModel::OnSetLanguage(int i) {
  o_.main_language = LanguageForButton(i);
  // Stored before the switch, so whatever the switch reads sees the new code.
  Save();
  host_.SwitchLanguage(o_.main_language);
}

void SystemSettingsModel::OnSetTargetFrameRate(int i) {
  // An index without a choice resets to 60 with no cap. Both fields are set in each branch, as a
  // leftover cap would make FrameRateButtonIndex look for the display's rate.
  if (i < 0 || i >= int(choices_.size())) {
    o_.target_frame_rate = 60;
    o_.frame_cap = 0;
  } else if (i < int(std::size(kFrameRates))) {
    o_.target_frame_rate = choices_[size_t(i)];
    o_.frame_cap = 0;
  } else {
    // The display's own rate: plays that only know the three rates use the highest.
    o_.target_frame_rate = 120;
    o_.frame_cap = choices_[size_t(i)];
  }
  host_.ApplyFrameRate(o_.EffectiveFrameRate(), o_.vsync);
  Save();
}

void SystemSettingsModel::OnSetAntiAliasing(int i) {
  o_.anti_aliasing = AntiAliasingForButton(i);
  host_.ApplyAntiAliasing(o_.anti_aliasing);
  Save();
}

void SystemSettingsModel::OnSetResolution(int i) {
  o_.resolution_p = ResolutionForButton(i);
  ApplyResolutionNow();
  Save();
}

float SystemSettingsModel::VolumePercent(Volume v) const {
  const float* f[] = {&o_.volume_master, &o_.volume_music, &o_.volume_keysound, &o_.volume_menu};
  // Rounded so that float error cannot show a stored 0.35 as slightly off 35. The pointer order
  // must match the Volume enum, here and in OnSetVolume.
  return std::nearbyint(*f[static_cast<int>(v)] * 100.0f);
}

void SystemSettingsModel::OnSetVolume(Volume v, float percent, bool save) {
  // NaN would pass through the clamp unchanged and be stored, so it is refused first.
  if (!std::isfinite(percent)) return;
  // Whole percents are stored as fractions: 37.6 becomes 0.38 and 130 becomes 1. With save false
  // the host still gets the volume, but it is written only by a later save.
  const float value = std::clamp(std::nearbyint(percent), 0.0f, 100.0f) / 100.0f;
  float* f[] = {&o_.volume_master, &o_.volume_music, &o_.volume_keysound, &o_.volume_menu};
  *f[static_cast<int>(v)] = value;
  host_.ApplyVolumes(o_);
  if (save) Save();
}

void SystemSettingsModel::OnSetOffset(Offset o, float ms, bool save) {
  if (!std::isfinite(ms)) return;
  // Clamped before the cast, since converting a float outside the int32_t range is undefined; the
  // check above keeps NaN out for the same reason.
  const auto value = static_cast<int32_t>(
      std::clamp(std::nearbyint(ms), float(-SystemOptions::kMaxOffsetMs), float(SystemOptions::kMaxOffsetMs)));
  (o == Offset::Audio ? o_.audio_offset_ms : o_.visual_offset_ms) = value;
  // The play reads them when it starts; nothing to apply now.
  if (save) Save();
}

}  // namespace lx::frontend
