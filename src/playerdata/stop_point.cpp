/*
 * Reads the wanted name and pass from the environment once, on the first StopPoint call, then
 * counts matching passes until the wanted one settles, logs and raises SIGSTOP.
 */
#include "playerdata/stop_point.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/log.h"

namespace lx {

namespace {
struct Wanted {
  std::string name;
  int pass = 1;
};

Wanted ReadWanted() {
  Wanted w;
  const char* v = std::getenv("LUMAVEX_STOP_AT");
  if (!v) return w;
  w.name = v;
  // "SAVE#2" becomes name SAVE, pass 2.
  if (const auto hash = w.name.rfind('#'); hash != std::string::npos) {
    w.pass = std::atoi(w.name.c_str() + hash + 1);
    w.name.resize(hash);
  }
  return w;
}
std::function<void()>& Settle() {
  static std::function<void()> fn;
  return fn;
}
}  // namespace

void SetStopPointSettle(std::function<void()> settle) { Settle() = std::move(settle); }

void StopPoint(std::string_view name) {
  static const Wanted wanted = ReadWanted();
  static int passes = 0;
  // Other names leave before the increment, so passes counts the wanted point alone.
  if (wanted.name.empty() || name != wanted.name || ++passes != wanted.pass) return;
  if (Settle()) Settle()();
  LogInfo("StopPoint", std::string(name) + " #" + std::to_string(passes));
  std::raise(SIGSTOP);
}

}  // namespace lx
