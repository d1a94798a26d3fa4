/*
 * Base fixture that points the data folder variable and the preference store at the test's own
 * directory, with helpers to read stored samples and install them there.
 */
#pragma once
// Each test gets its own data folder and preference file.
#include "../platform/test_dir.h"
#include "platform/fs.h"
#include "platform/prefs_store.h"

namespace lx::testing {

class OptionsTest : public ::testing::Test {
 protected:
  OptionsTest() : env_("LUMAVEX_DATA_DIR", dir_.path().c_str()) {
    PrefsStore::UseFile(dir_ / "prefs.json");
  }
  ~OptionsTest() override { PrefsStore::ResetInstance(); }

  std::filesystem::path Data(const std::string& name) const { return dir_ / name; }
  static std::string Fixture(const std::string& name) {
    auto text = fs::ReadText(std::filesystem::path(LX_TEST_DATA) / "options" / name);
    EXPECT_TRUE(text) << name;
    return text.value_or("");
  }
  void Install(const std::string& fixture, const std::string& as) {
    ASSERT_TRUE(fs::WriteTextAtomic(Data(as), Fixture(fixture)));
  }

  // Must stay before env_, which is built from its path.
  TestDir dir_;
  ScopedEnv env_;
};

}  // namespace lx::testing
