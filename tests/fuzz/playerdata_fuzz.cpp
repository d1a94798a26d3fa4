// libFuzzer harness for the player-data JSON readers (main data, records, the
// legacy conversion) and the text tables: any bytes must read or fail cleanly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "playerdata_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string problem = lx::test::CheckPlayerDataReaders(text);
  if (!problem.empty()) {
    std::fprintf(stderr, "player-data invariant broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
