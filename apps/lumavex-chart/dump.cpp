// lumavex-chart dump FILE [--seed N] [--lang XX]: the read chart as one JSON
// object on standard output.
#include <charconv>
#include <cstdio>
#include <string>

#include "chart/chart_dump.h"
#include "tool.h"

int Run_dump(const lx::chart_tool::Args& args) {
  auto usage = [] {
    std::fprintf(stderr, "usage: lumavex-chart dump FILE [--seed N] [--lang XX]\n");
    return 2;
  };
  std::string file;
  lx::ChartReadContext ctx;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--seed" && i + 1 < args.size()) {
      const std::string_view v = args[++i];
      uint64_t seed = 0;
      const auto r = std::from_chars(v.data(), v.data() + v.size(), seed);
      if (r.ec != std::errc() || r.ptr != v.data() + v.size()) {
        std::fprintf(stderr, "lumavex-chart dump: --seed needs a whole number, got \"%.*s\"\n",
                     static_cast<int>(v.size()), v.data());
        return 2;
      }
      ctx.seed = seed;
    } else if (a == "--lang" && i + 1 < args.size()) {
      ctx.language = std::string(args[++i]);
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else if (file.empty()) {
      file = std::string(a);
    } else {
      return usage();
    }
  }
  if (file.empty()) return usage();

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
