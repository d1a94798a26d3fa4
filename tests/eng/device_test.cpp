/*
 * Checks the device layer: locale strings become languages, links are filtered before they reach
 * the opener, and a device id persists on disk. The first two run through tables and print the
 * failing input. The id test shares an environment variable and a temporary directory across
 * several Device objects, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/eng/device.h"

namespace lx {
namespace {

TEST(Device, LanguageFromLocale) {
  struct Case {
    const char* locale;
    SystemLanguage want;
  };
  // Region decides the Chinese variant: CN is Simplified, TW and HK Traditional, a bare "zh"
  // neither.
  const Case cases[] = {
      {"en_US.UTF-8", SystemLanguage::English},     {"ko_KR.UTF-8", SystemLanguage::Korean},
      {"ja_JP", SystemLanguage::Japanese},          {"zh_CN.UTF-8", SystemLanguage::ChineseSimplified},
      {"zh_TW.UTF-8", SystemLanguage::ChineseTraditional}, {"zh_HK", SystemLanguage::ChineseTraditional},
      {"zh", SystemLanguage::Chinese},              {"fr_FR@euro", SystemLanguage::French},
      {"pt_BR", SystemLanguage::Portuguese},        {"ru_RU", SystemLanguage::Russian},
      {"es_ES", SystemLanguage::Spanish},           {"vi_VN", SystemLanguage::Vietnamese},
      {"de_DE", SystemLanguage::German},            {"C", SystemLanguage::English},
      {"xx_YY", SystemLanguage::Unknown},
  };
  for (auto& c : cases) EXPECT_EQ(LanguageFromLocale(c.locale), c.want) << c.locale;
  EXPECT_STREQ(SystemLanguageName(SystemLanguage::ChineseTraditional), "ChineseTraditional");
}

TEST(Device, OnlyWebAndMailLinksAreOpened) {
  for (const char* ok : {"https://example.org/guide?lang=EN", "http://example.org", "mailto:team@example.org?subject=Hi"})
    EXPECT_TRUE(IsOpenableUrl(ok)) << ok;
  for (const char* bad : {"", "file:///etc/passwd", "javascript:alert(1)", "https://", "https://a b",
                          "https://x\n--flag", "-https://x", "ftp://x", "/usr/bin/xterm"})
    EXPECT_FALSE(IsOpenableUrl(bad)) << bad;
  Device d;
  std::vector<std::string> opened;
  // Records links instead of launching anything, so the list below proves the refused one never
  // got here.
  d.SetUrlOpener([&](const std::string& u) {
    opened.push_back(u);
    return true;
  });
  EXPECT_TRUE(d.OpenUrl("https://example.org"));
  EXPECT_FALSE(d.OpenUrl("file:///etc/passwd"));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org"}));
}

TEST(Device, DeviceIdIsMadeOnceAndKept) {
  const auto dir = std::filesystem::temp_directory_path() / "lx_device_test";
  std::filesystem::remove_all(dir);
  // Must precede the first Device, so the id lands in the directory just emptied.
  setenv("LUMAVEX_DATA_DIR", dir.c_str(), 1);
  std::string first;
  {
    Device d;
    first = d.DeviceId();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(d.DeviceId(), first);
  }
  // A new object, so a matching id must come from outside the first one.
  Device again;
  EXPECT_EQ(again.DeviceId(), first);
  // A damaged file is replaced by a fresh id rather than used as it is.
  { std::ofstream(dir / "device_id") << "../../etc\n"; }
  Device third;
  const std::string fresh = third.DeviceId();
  EXPECT_EQ(fresh.size(), 32u);
  EXPECT_NE(fresh, "../../etc");
  // The variable is process-wide; later tests must not inherit a deleted directory.
  unsetenv("LUMAVEX_DATA_DIR");
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(again.AppVersion().empty());
}

}  // namespace
}  // namespace lx
