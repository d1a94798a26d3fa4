// libFuzzer harness for the chart reader: any bytes must read or fail cleanly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "chart_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  lx::ChartReadContext ctx;
  // Taken from the input itself, so a finding replays with the same draws.
  ctx.seed = size;
  ctx.language = "FR";
  // Every key gets a text with markup and a literal backslash-n in it.
  ctx.script_lookup = [](std::string_view key) { return std::string(key) + "<FR>x\\n"; };
  const lx::Lx_ChartSystem chart(text, std::move(ctx));
  std::string problem = lx::test::CheckChartInvariants(chart);
  if (problem.empty()) problem = lx::test::CheckDump(chart);
  if (!problem.empty()) {
    std::fprintf(stderr, "chart invariant broken: %s\n", problem.c_str());
    // libFuzzer reports a crash and keeps the input; a return value would not do that.
    std::abort();
  }
  return 0;
}
