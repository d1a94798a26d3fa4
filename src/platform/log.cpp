/*
 * Builds log lines and writes them to a log file, to stderr or to both. The Log functions format
 * the text and hand it to Emit, which writes it under the mutex of the one shared sink.
 * StartLogFile closes the previous file, rotates old logs and then installs the new one;
 * StopLogFile returns the sink to stderr.
 */
#include "platform/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>

namespace lx {

namespace {

constexpr std::uintmax_t kRotateBytes = 1 << 20;
constexpr int kKeptLogs = 3;

struct Sink {
  std::mutex mu;
  std::FILE* file = nullptr;
  bool verbose = true;
};
Sink& TheSink() {
  static Sink s;
  return s;
}

void Emit(const std::string& line) {
  Sink& s = TheSink();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.file) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &tm);
    std::fputs(stamp, s.file);
    std::fwrite(line.data(), 1, line.size(), s.file);
    std::fputc('\n', s.file);
    std::fflush(s.file);
  }
  // With no open file stderr is used whatever verbose says, so a failed open loses no lines.
  if (!s.file || s.verbose) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
}

void Rotate(const std::filesystem::path& file) {
  std::error_code ec;
  // On error file_size returns the largest uintmax_t, which passes the size test, so ec is checked
  // too; a missing file ends here.
  if (std::filesystem::file_size(file, ec) < kRotateBytes || ec) return;
  auto numbered = [&](int n) { return std::filesystem::path(file.string() + "." + std::to_string(n)); };
  std::filesystem::remove(numbered(kKeptLogs), ec);
  // Highest number first, so no rename overwrites a log still to be moved: .2 becomes .3, then .1
  // becomes .2.
  for (int n = kKeptLogs - 1; n >= 1; --n) std::filesystem::rename(numbered(n), numbered(n + 1), ec);
  std::filesystem::rename(file, numbered(1), ec);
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

bool StartLogFile(const std::filesystem::path& file, bool verbose) {
  // Must run before the lock below, because it takes the same non-recursive mutex.
  StopLogFile();
  Rotate(file);
  std::FILE* f = std::fopen(file.c_str(), "ae");
  Sink& s = TheSink();
  std::lock_guard<std::mutex> lock(s.mu);
  s.file = f;
  s.verbose = verbose;
  return f != nullptr;
}

void StopLogFile() {
  Sink& s = TheSink();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.verbose = true;
}

}  // namespace lx
