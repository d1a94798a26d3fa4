#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

namespace lx {

// The device preference store: 32-bit integers, floats and strings by key,
// kept in memory and written as one JSON file ("prefs.json" in the data
// folder) on Flush. Each key holds one type; reading it as another type gives
// the caller's default, and setting it with another type replaces it.
class PrefsStore {
 public:
  // Loads `file` when it exists. A damaged file is logged and kept aside
  // (".corrupt") and the store starts empty.
  explicit PrefsStore(std::filesystem::path file);
  // Unflushed changes are flushed, as an application quitting would.
  ~PrefsStore();
  PrefsStore(const PrefsStore&) = delete;
  PrefsStore& operator=(const PrefsStore&) = delete;

  // The process-wide store, created on first use at ConfigDir()/prefs.json.
  static PrefsStore& Instance();
  // Replaces the process-wide store by one kept in `file` (tests, tools).
  static void UseFile(std::filesystem::path file);
  // Drops the process-wide store; the next Instance() starts it afresh.
  static void ResetInstance();
  static constexpr std::string_view kFileName = "prefs.json";

  int32_t GetInt(std::string_view key, int32_t fallback = 0) const;
  float GetFloat(std::string_view key, float fallback = 0.0f) const;
  std::string GetString(std::string_view key, std::string_view fallback = {}) const;
  void SetInt(std::string_view key, int32_t value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string_view value);
  bool HasKey(std::string_view key) const;
  void DeleteKey(std::string_view key);
  void DeleteAll();

  // Writes the file atomically when anything changed since the last flush.
  bool Flush();

  const std::filesystem::path& file() const { return file_; }

 private:
  using Value = std::variant<int32_t, float, std::string>;
  void Load();
  void Set(std::string_view key, Value v);

  std::filesystem::path file_;
  mutable std::mutex mu_;
  std::map<std::string, Value, std::less<>> values_;
  bool dirty_ = false;
};

}  // namespace lx
