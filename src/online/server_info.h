#pragma once
// The "ServerInfo" record (maintenance state, version limits) and the version
// comparisons of the start-up gate and the title.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace lx {

class DataSyncManager;

struct Lx_ServerState {
  bool underMaintenance = false;
  int64_t expectedEndTime = -1;  // ms since 1970 UTC; negative: unknown

  // "popup_server_maintenance_unknown_time" through `text` when unknown, else the
  // local date and time in the long-date-and-short-time form.
  std::string GetExpectedEndTimeForServerMaintenance(const std::function<std::string(const std::string&)>& text) const;
};

enum class UpdateState : int32_t { UpToDate = 0, Recommended = 1, Required = 2 };

struct Lx_VersionInfo {
  std::string androidRecommended;
  std::string androidRequired;
  std::string iosRecommended;
  std::string iosRequired;

  UpdateState GetUpdateState(const std::string& currentVersion) const;
};

struct Lx_ServerInfo {
  Lx_ServerState serverState;
  Lx_VersionInfo versionInfo;

  // Field-by-name reading: missing keys keep their defaults; none when the text
  // is not a JSON object.
  static std::optional<Lx_ServerInfo> FromJson(const std::string& json);
  nlohmann::ordered_json ToJsonValue() const;

  // Waits (frame by frame) for the data store, then reads "ServerInfo"; true
  // when a record came back, which then replaces this one.
  void GetServerInfo(DataSyncManager& store, std::function<void(bool)> done);
};

// major.minor[.build[.revision]], non-negative; a missing part ranks below any present one.
struct VersionValue {
  std::vector<int64_t> parts;
  // Fails (kInvalidArgument, with the reason) for any other text.
  static Result<VersionValue> Parse(const std::string& text);
  int Compare(const VersionValue& o) const;
};

struct VersionChecker {
  // -1, 0 or 1 over the first three parts; none (logged) when either string has
  // fewer than three parts or a part that is not a 32-bit integer.
  static std::optional<int> CheckVersion(const std::string& v1_str, const std::string& v2_str);
};

}  // namespace lx
