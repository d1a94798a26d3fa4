#pragma once
#include <filesystem>
#include <string_view>

namespace lx {

// Log lines read "[Component] Operation - Completed" or
// "[Component] Operation - Failed: reason".
void LogInfo(std::string_view component, std::string_view message);
void LogCompleted(std::string_view component, std::string_view operation);
void LogFailed(std::string_view component, std::string_view operation, std::string_view reason);

// From here on lines go to `file` (appended, each with its time; a file past 1 MiB is rotated
// to .1, .2, .3 first) and to stderr only when `verbose`. Until it is called, and when the file
// cannot be opened, lines go to stderr (tools and tests).
bool StartLogFile(const std::filesystem::path& file, bool verbose);
void StopLogFile();

}  // namespace lx
