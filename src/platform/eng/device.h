#pragma once
// Device services: display settings, system language, a stable device id, version,
// network reachability, clipboard, link opening and text-input control. The backend fills
// in what needs the window system; the rest is plain code.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/eng/types.h"

namespace lx {

enum class SystemLanguage : int32_t {
  Unknown, English, Korean, Japanese, Chinese, ChineseSimplified, ChineseTraditional,
  French, Portuguese, Russian, Spanish, Vietnamese, German, Italian
};
const char* SystemLanguageName(SystemLanguage l);  // "English", "ChineseTraditional", ...
// From a POSIX locale name such as "ko_KR.UTF-8" or "zh_TW".
SystemLanguage LanguageFromLocale(std::string_view locale);

// Only http, https and mailto links with no spaces or control characters are opened.
bool IsOpenableUrl(std::string_view url);

class Device {
 public:
  virtual ~Device() = default;

  // ---- display ----
  virtual glm::ivec2 ScreenSize() const { return screen_; }
  virtual glm::ivec2 DisplaySize() const { return screen_; }  // the monitor
  virtual int RefreshRate() const { return 0; }                 // Hz; 0 when unknown
  virtual void SetResolution(int width, int height, bool fullscreen) {
    screen_ = {width, height};
    fullscreen_ = fullscreen;
  }
  virtual bool Fullscreen() const { return fullscreen_; }
  // Full screen (at the desktop's mode) or back to the window, keeping the render height.
  virtual void SetFullscreen(bool on) { fullscreen_ = on; }
  // Draws at this many rows and scales the picture to the window (0: the window's own rows).
  virtual void SetRenderHeight(int rows) { render_height_ = rows; }
  int RenderHeight() const { return render_height_; }
  // The refresh rate of the display the window is on, in Hz; 0 when unknown.
  virtual int DisplayRefreshRate() const { return 0; }
  virtual void SetVSync(bool on) { vsync_ = on; }
  bool VSync() const { return vsync_; }
  // The swap interval the renderer reports after the last switch (1: waits for the display,
  // 0: does not), read back from it; -1 when it cannot tell.
  virtual int SwapIntervalReadBack() const { return -1; }
  void SetAntiAliasing(int samples) { anti_aliasing_ = samples; }  // kept; the 2D renderer has no MSAA
  int AntiAliasing() const { return anti_aliasing_; }
  virtual void SetScreenSleep(bool allow) { sleep_allowed_ = allow; }
  bool ScreenSleepAllowed() const { return sleep_allowed_; }
  void SetAutoRotateLandscape(bool on) { auto_rotate_ = on; }  // phones only; remembered here
  bool AutoRotateLandscape() const { return auto_rotate_; }

  // ---- text input (the on-screen keyboard on phones) ----
  virtual void StartTextInput() { text_input_ = true; }
  virtual void StopTextInput() { text_input_ = false; }
  bool TextInputActive() const { return text_input_; }
  // Where the field being typed into is (screen pixels, y up), so an input method can put its
  // candidate list next to it.
  virtual void SetTextInputArea(glm::vec2 min_px, glm::vec2 max_px) { text_area_ = {min_px.x, min_px.y, max_px.x, max_px.y}; }
  glm::vec4 TextInputArea() const { return text_area_; }

  // ---- clipboard ----
  virtual std::string Clipboard() const { return clipboard_; }
  virtual bool SetClipboard(const std::string& text) {
    clipboard_ = text;
    return true;
  }

  // ---- system ----
  virtual SystemLanguage Language() const;
  virtual std::string DeviceModel() const;
  virtual std::string OperatingSystem() const;
  std::string AppVersion() const;
  // A random id made once and kept in the data folder as "device_id".
  std::string DeviceId();
  virtual bool NetworkReachable() const;
  // Tests replace the look at the network interfaces.
  void SetNetworkProbe(std::function<bool()> fn) { network_probe_ = std::move(fn); }
  // Opens a web or mail link with the desktop's opener, as an argument list (never a shell).
  bool OpenUrl(const std::string& url);
  // Tests replace the opener to see what would be opened.
  void SetUrlOpener(std::function<bool(const std::string&)> fn) { opener_ = std::move(fn); }

  std::filesystem::path DataDir() const;
  std::filesystem::path TempDir() const;

 protected:
  glm::ivec2 screen_{1920, 1080};
  bool fullscreen_ = false;
  int render_height_ = 0;

 private:
  bool vsync_ = false;
  int anti_aliasing_ = 0;
  bool sleep_allowed_ = true;
  bool auto_rotate_ = true;
  bool text_input_ = false;
  glm::vec4 text_area_{0, 0, 0, 0};
  std::string clipboard_;
  std::string device_id_;
  std::function<bool(const std::string&)> opener_;
  std::function<bool()> network_probe_;
};

}  // namespace lx
