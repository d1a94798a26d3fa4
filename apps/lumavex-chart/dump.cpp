// lumavex-chart dump FILE [--seed N] [--lang XX]: the read chart as one JSON
// object on standard output.
#include <cstdio>
#include <string>

#include "chart/chart_dump.h"
#include "platform/cli.h"
#include "tool.h"

int Run_dump(const lx::chart_tool::Args& args) {
  std::vector<std::string> files;
  lx::ChartReadContext ctx;
  uint64_t seed = 0;
  lx::cli::Parser p("lumavex-chart dump", "Prints the read chart as one JSON object on standard output.");
  p.Option("seed", "N", "the draw for RANDOM blocks, default 0", lx::cli::Uint64(&seed))
      .Option("lang", "XX", "the language of story-script texts, default EN", lx::cli::Store(&ctx.language));
  p.Positionals("FILE", &files, 1, 1);
  p.Exit(lx::cli::kExitFailed, "the file could not be read or has an error");
  if (auto code = p.Parse(args)) return *code;
  ctx.seed = seed;
  const std::string& file = files[0];

  const auto text = lx::chart_tool::ReadFile(file);
  if (!text) {
    std::fprintf(stderr, "%s: error: cannot read the file\n", file.c_str());
    return 1;
  }
  ctx.script_lookup = lx::chart_tool::LoadScriptTable(ctx.language);
  const lx::Lx_ChartSystem chart(*text, std::move(ctx));
  if (!chart.ok()) {
    std::fprintf(stderr, "%s\n", lx::chart_tool::FormatError(file, *chart.error).c_str());
    return 1;
  }
  // Chart texts are not checked for valid UTF-8; broken bytes print as U+FFFD.
  const std::string out =
      lx::ChartToJson(chart).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
