// lumavex-chart check FILE...: exit 0 when every file reads, else one line per
// failing file on standard error and exit 1.
#include <cstdio>
#include <string>

#include "platform/cli.h"
#include "tool.h"

// A chart may hold RANDOM blocks whose branches use different keys, so one
// read proves little; these fixed draws make the answer the same every run.
static constexpr uint64_t kCheckSeeds = 16;

int Run_check(const lx::chart_tool::Args& args) {
  std::vector<std::string> files;
  lx::cli::Parser p("lumavex-chart check",
                    "Reads every chart file (each RANDOM block with 16 fixed draws) and prints\n"
                    "FILE:LINE: error: reason for the first error of each.");
  p.Positionals("FILE...", &files, 1);
  p.Exit(lx::cli::kExitFailed, "a file could not be read or has an error");
  if (auto code = p.Parse(args)) return *code;
  const lx::ScriptLookup lookup = lx::chart_tool::LoadScriptTable("EN");
  int failed = 0;
  for (const std::string& file : files) {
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
