#pragma once
// Shared pieces of the front-end tests: a preference store in a temporary file and a text
// table loaded from the shipped English texts.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "catalogue/text_table.h"
#include "platform/prefs_store.h"

namespace lx::frontend::test {

inline std::filesystem::path TempFile(const std::string& name) {
  // One folder per test binary run, gone when it exits.
  struct Folder {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("lx_frontend_tests_" + std::to_string(::getpid()));
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  };
  static Folder folder;
  const auto& dir = folder.dir;
  std::filesystem::create_directories(dir);
  auto file = dir / (name + "_" + std::to_string(::getpid()) + ".json");
  std::filesystem::remove(file);
  return file;
}

struct TempPrefs {
  std::filesystem::path file;
  std::unique_ptr<PrefsStore> store;
  explicit TempPrefs(const std::string& name) : file(TempFile(name)), store(std::make_unique<PrefsStore>(file)) {}
  ~TempPrefs() {
    store.reset();
    std::filesystem::remove(file);
  }
  PrefsStore& operator*() { return *store; }
  PrefsStore* operator->() { return store.get(); }
};

inline const ScriptCodes& EnglishTexts() {
  static ScriptCodes t = [] {
    ScriptCodes s;
    s.LoadFile(std::string(LX_SOURCE_DIR) + "/assets/Databases/ScriptCodes/ScriptCodes_EN.json");
    return s;
  }();
  return t;
}

}  // namespace lx::frontend::test
