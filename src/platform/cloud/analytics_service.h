#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace lx::cloud {

using AnalyticsValue = std::variant<std::string, int64_t, double>;
using AnalyticsParams = std::vector<std::pair<std::string, AnalyticsValue>>;

// Fire and forget: reports never hold the game up.
class AnalyticsService {
 public:
  virtual ~AnalyticsService() = default;
  virtual void SetUserId(const std::string& id) = 0;  // empty clears it
  virtual void SetUserProperty(const std::string& name, const std::string& value) = 0;
  virtual void LogEvent(const std::string& name, const AnalyticsParams& params) = 0;
};

}  // namespace lx::cloud
