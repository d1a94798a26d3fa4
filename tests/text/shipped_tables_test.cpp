// The text tables that ship with the game.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "../platform/test_dir.h"
#include "catalogue/text_table.h"

namespace {
using lx::ScriptCodes;

const char* const kLanguages[] = {"EN", "KR", "JP", "CN", "TW", "RU", "VI", "FR", "ES", "PT"};

std::set<std::string> Placeholders(const std::string& text) {
  static const std::regex re(R"(\{[a-z_0-9]+\})");
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    out.insert(it->str());
  }
  return out;
}

class ShippedTables : public ::testing::Test {
 protected:
  // Only the committed tables, whatever else the build generated.
  lx::testing::ScopedEnv env_{"LUMAVEX_ASSETS_DIR", LX_SOURCE_DIR "/assets"};
};

TEST_F(ShippedTables, AllTenLanguagesLoadWithTheSameKeysAndPlaceholders) {
  ScriptCodes en;
  ASSERT_TRUE(en.GetScriptCodeData("EN"));
  ASSERT_GT(en.Scripts.size(), 50u);
  for (const char* lang : kLanguages) {
    SCOPED_TRACE(lang);
    ScriptCodes t;
    ASSERT_TRUE(t.GetScriptCodeData(lang));
    // No key twice, running numbers in order, no empty text.
    EXPECT_EQ(t.Scripts.size(), t.ScriptCodeSet.size());
    for (size_t i = 0; i < t.ScriptCodeSet.size(); ++i) {
      EXPECT_EQ(t.ScriptCodeSet[i].num, static_cast<int32_t>(i));
      EXPECT_FALSE(t.ScriptCodeSet[i].script.empty()) << t.ScriptCodeSet[i].key;
    }
    std::set<std::string> keys, en_keys;
    for (const auto& [k, v] : t.Scripts) keys.insert(k);
    for (const auto& [k, v] : en.Scripts) en_keys.insert(k);
    EXPECT_EQ(keys, en_keys);
    // A translation must carry exactly the placeholders the code fills in.
    for (const auto& [k, v] : en.Scripts) {
      EXPECT_EQ(Placeholders(t.GetScriptValue(k)), Placeholders(v)) << k;
    }
  }
}

TEST_F(ShippedTables, KeysTheScreensUseArePresent) {
  ScriptCodes en;
  ASSERT_TRUE(en.GetScriptCodeData("EN"));
  for (const char* key : {"btntext_confirm", "headtxt_error", "popup_unstable_network",
                          "popup_process_error", "item_core", "item_unknown",
                          "gameplay_settings_preset_num", "popup_server_maintenance_unknown_time"}) {
    EXPECT_TRUE(en.HasKey(key)) << key;
  }
  EXPECT_EQ(lx::FillPlaceholders(en.GetScriptValue("gameplay_settings_preset_num"), {{"{num}", "3"}}),
            "Preset 3");
}

// Every key the screens ask for by name (a typo would show "key:..." on screen).
TEST_F(ShippedTables, EveryKeyTheScreenSourcesNameExists) {
  ScriptCodes en;
  ASSERT_TRUE(en.GetScriptCodeData("EN"));
  static const std::regex key_literal(
      R"re("((?:btntext|headtxt|popup|item|option|lobby|music|result|header|screen|system|support|account|)re"
      R"re(profile|login|register|reset|verify|load|boot|title|notice|gameplay_settings|settings|statetext|)re"
      R"re(guidetext|gp|keybind)_[a-z0-9_]+)")re");
  int seen = 0;
  for (const auto& dir : {"src/frontend/scenes", "src/frontend"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(LX_SOURCE_DIR) / dir)) {
      if (entry.path().extension() != ".cpp") continue;
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (auto it = std::sregex_iterator(text.begin(), text.end(), key_literal); it != std::sregex_iterator(); ++it) {
        const std::string key = (*it)[1];
        // Names with a key's shape that are not table keys: an animation, file names.
        if (key.back() == '_') continue;  // a prefix the code completes ("gp_preview_mode_" + n)
        if (key == "popup_opens" || key.rfind("title_flow", 0) == 0 || key.rfind("music_select", 0) == 0) continue;
        ++seen;
        EXPECT_TRUE(en.HasKey(key)) << key << " in " << entry.path().filename();
      }
    }
  }
  EXPECT_GT(seen, 100);
}

}  // namespace
