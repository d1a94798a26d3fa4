// libFuzzer harness for the play: any bytes that read as a chart must build a play (or
// fail to with a reason) and survive frames of any length with any touches.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "play_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  lx::ChartReadContext ctx;
  ctx.seed = size;
  const lx::Lx_ChartSystem chart(text, std::move(ctx));
  // The frames and touches follow the bytes too, so a finding replays exactly.
  uint64_t seed = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 1099511628211ull;
  const std::string problem = lx::test::DrivePlay(chart, seed, 600);
  if (!problem.empty()) {
    std::fprintf(stderr, "play invariant broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
