/*
 * Answers questions about the machine for a desktop Linux system: language from the environment,
 * model and system name from uname, network state from /sys, and a device id kept in a file. It
 * also starts the desktop's link opener after checking the link. The network and opener hooks,
 * when set, take the place of the real system.
 */
#include "platform/eng/device.h"

#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/version.h"

extern char** environ;

namespace lx {

const char* SystemLanguageName(SystemLanguage l) {
  switch (l) {
    case SystemLanguage::English: return "English";
    case SystemLanguage::Korean: return "Korean";
    case SystemLanguage::Japanese: return "Japanese";
    case SystemLanguage::Chinese: return "Chinese";
    case SystemLanguage::ChineseSimplified: return "ChineseSimplified";
    case SystemLanguage::ChineseTraditional: return "ChineseTraditional";
    case SystemLanguage::French: return "French";
    case SystemLanguage::Portuguese: return "Portuguese";
    case SystemLanguage::Russian: return "Russian";
    case SystemLanguage::Spanish: return "Spanish";
    case SystemLanguage::Vietnamese: return "Vietnamese";
    case SystemLanguage::German: return "German";
    case SystemLanguage::Italian: return "Italian";
    case SystemLanguage::Unknown: break;
  }
  return "Unknown";
}

SystemLanguage LanguageFromLocale(std::string_view loc) {
  if (loc.empty() || loc == "C" || loc == "POSIX") return SystemLanguage::English;
  // For "ko_KR.UTF-8" this gives "ko" and the region below becomes "KR". A name without any
  // separator is taken whole.
  const std::string_view lang = loc.substr(0, loc.find_first_of("_-.@"));
  std::string_view region;
  // Without a '.' or '@' the inner find returns npos; the length is then still huge and substr
  // cuts it to the rest of the name.
  if (const size_t u = loc.find_first_of("_-"); u != std::string_view::npos)
    region = loc.substr(u + 1, loc.find_first_of(".@", u + 1) - (u + 1));
  // Chinese is the one language whose region decides the result. A missing or other region gives
  // the general value.
  if (lang == "zh") {
    if (region == "TW" || region == "HK" || region == "MO" || region == "Hant") return SystemLanguage::ChineseTraditional;
    if (region == "CN" || region == "SG" || region == "Hans") return SystemLanguage::ChineseSimplified;
    return SystemLanguage::Chinese;
  }
  struct P {
    std::string_view code;
    SystemLanguage l;
  };
  static constexpr P kMap[] = {{"en", SystemLanguage::English},    {"ko", SystemLanguage::Korean},
                               {"ja", SystemLanguage::Japanese},   {"fr", SystemLanguage::French},
                               {"pt", SystemLanguage::Portuguese}, {"ru", SystemLanguage::Russian},
                               {"es", SystemLanguage::Spanish},    {"vi", SystemLanguage::Vietnamese},
                               {"de", SystemLanguage::German},     {"it", SystemLanguage::Italian}};
  for (auto& p : kMap)
    if (p.code == lang) return p.l;
  return SystemLanguage::Unknown;
}

bool IsOpenableUrl(std::string_view url) {
  if (url.size() > 4096) return false;
  // Read as unsigned, bytes of 0x80 and above pass; as signed char they would be negative and fall
  // under the first test.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  auto starts = [&](std::string_view p) { return url.substr(0, p.size()) == p && url.size() > p.size(); };
  return starts("https://") || starts("http://") || starts("mailto:");
}

SystemLanguage Device::Language() const {
  // The POSIX order of precedence. An empty variable counts as unset, and the first one with a
  // value decides, even if its language turns out Unknown.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(var); v && *v) return LanguageFromLocale(v);
  return SystemLanguage::English;
}

std::string Device::DeviceModel() const {
  struct utsname u{};
  if (uname(&u) == 0) return std::string(u.machine) + " desktop";
  return "desktop";
}

std::string Device::OperatingSystem() const {
  struct utsname u{};
  if (uname(&u) == 0) return std::string(u.sysname) + " " + u.release;
  return "unknown";
}

std::string Device::AppVersion() const { return kVersion; }

std::filesystem::path Device::DataDir() const { return fs::DataDir(); }
std::filesystem::path Device::TempDir() const { return fs::TempDir(); }

std::string Device::DeviceId() {
  if (!device_id_.empty()) return device_id_;
  const auto file = DataDir() / "device_id";
  if (auto text = fs::ReadText(file)) {
    // Only 32 lowercase hex digits on the first line are accepted. Anything else is treated like a
    // missing file and replaced by a new id.
    std::string id = text->substr(0, text->find('\n'));
    if (id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos) return device_id_ = id;
  }
  std::random_device rd;
  std::ostringstream ss;
  static const char* kHex = "0123456789abcdef";
  // Each digit carries 4 random bits, so the id has 128.
  for (int i = 0; i < 32; ++i) ss << kHex[rd() % 16];
  device_id_ = ss.str();
  // If the write fails the id still holds for this run through device_id_, but the next run will
  // make another.
  if (!fs::WriteTextAtomic(file, device_id_ + "\n")) LogFailed("Device", "DeviceId", "cannot keep the id");
  return device_id_;
}

bool Device::NetworkReachable() const {
  if (network_probe_) return network_probe_();
  // Any interface other than loopback that is up counts as a way out.
  std::error_code ec;
  // The error_code form makes an unreadable or absent directory an empty loop instead of an
  // exception.
  for (auto& e : std::filesystem::directory_iterator("/sys/class/net", ec)) {
    if (e.path().filename() == "lo") continue;
    std::ifstream f(e.path() / "operstate");
    std::string state;
    // Some drivers, such as those of tunnels, report "unknown" while working, so that counts as
    // up.
    if (f >> state && (state == "up" || state == "unknown")) return true;
  }
  return false;
}

bool Device::OpenUrl(const std::string& url) {
  // The check comes before the replaceable opener, so that too only receives links that passed.
  if (!IsOpenableUrl(url)) {
    LogFailed("Device", "OpenUrl", "refused a link that is not http, https or mailto");
    return false;
  }
  if (opener_) return opener_(url);
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
  // posix_spawnp returns an error number, not -1. Success means the opener was started, not that
  // the link was shown.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    LogFailed("Device", "OpenUrl", "no opener");
    return false;
  }
  // Reap it in the background so it does not linger as a zombie.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace lx
