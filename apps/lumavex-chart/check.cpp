// lumavex-chart check FILE...: exit 0 when every file reads, else one line per
// failing file on standard error and exit 1.
#include <cstdio>
#include <string>

#include "tool.h"

// A chart may hold RANDOM blocks whose branches use different keys, so one
// read proves little; these fixed draws make the answer the same every run.
static constexpr uint64_t kCheckSeeds = 16;

int Run_check(const lx::chart_tool::Args& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: lumavex-chart check FILE...\n");
    return 2;
  }
  const lx::ScriptLookup lookup = lx::chart_tool::LoadScriptTable("EN");
  int failed = 0;
  for (const std::string_view arg : args) {
    const std::string file(arg);
    const auto text = lx::chart_tool::ReadFile(file);
    if (!text) {
      std::fprintf(stderr, "%s: error: cannot read the file\n", file.c_str());
      ++failed;
      continue;
    }
    for (uint64_t seed = 0; seed < kCheckSeeds; ++seed) {
      lx::ChartReadContext ctx;
      ctx.seed = seed;
      ctx.script_lookup = lookup;
      const lx::Lx_ChartSystem chart(*text, std::move(ctx));
      if (!chart.ok()) {
        std::fprintf(stderr, "%s\n", lx::chart_tool::FormatError(file, *chart.error).c_str());
        ++failed;
        break;
      }
    }
  }
  return failed == 0 ? 0 : 1;
}
