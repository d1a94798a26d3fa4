#pragma once
// Named points in the save path where a test run can freeze the game. With
// LUMAVEX_STOP_AT=NAME (or NAME#N for the Nth pass) set, that pass through
// StopPoint(NAME) logs the name and stops the process (SIGSTOP), so a harness can kill
// it at exactly that point and check what a crash there leaves behind. Without the
// variable it does nothing.
#include <functional>
#include <string_view>

namespace lx {

void StopPoint(std::string_view name);
// Run before the process stops: finishes the cloud work already asked for, so what a
// kill there leaves does not depend on how far a worker thread got.
void SetStopPointSettle(std::function<void()> settle);

}  // namespace lx
