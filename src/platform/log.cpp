#include "platform/log.h"

#include <cstdio>
#include <string>

namespace lx {

namespace {
void Emit(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}
}  // namespace

void LogInfo(std::string_view component, std::string_view message) {
  Emit("[" + std::string(component) + "] " + std::string(message));
}

void LogCompleted(std::string_view component, std::string_view operation) {
  Emit("[" + std::string(component) + "] " + std::string(operation) + " - Completed");
}

void LogFailed(std::string_view component, std::string_view operation, std::string_view reason) {
  Emit("[" + std::string(component) + "] " + std::string(operation) + " - Failed: " + std::string(reason));
}

}  // namespace lx
