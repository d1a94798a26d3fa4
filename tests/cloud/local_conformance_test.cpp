/*
 * Registers the embedded backend's harness; each factory call builds a fresh one.
 */
#include "local_harness.h"

namespace lx::cloud::testing {

std::vector<HarnessFactory> RegisteredHarnesses() {
  return {{"Local", [] { return std::unique_ptr<BackendHarness>(new LocalHarness()); }}};
}

}  // namespace lx::cloud::testing
