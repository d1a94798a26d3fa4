#pragma once
#include <string_view>

namespace lx {

// Log lines read "[Component] Operation - Completed" or
// "[Component] Operation - Failed: reason".
void LogInfo(std::string_view component, std::string_view message);
void LogCompleted(std::string_view component, std::string_view operation);
void LogFailed(std::string_view component, std::string_view operation, std::string_view reason);

}  // namespace lx
