// lumavex-chart: reads charts outside the game.
#include <cstdio>
#include <string_view>

#include "tool.h"

// One line per subcommand: X(name, usage). Run_<name> lives in <name>.cpp.
#define LX_CHART_SUBCOMMANDS(X)                                   \
  X(check, "check FILE...                      read every file, report errors") \
  X(dump, "dump FILE [--seed N] [--lang XX]   print the read chart as JSON")    \
  X(play, "play FILE [--auto] [--touches FILE] [--fps N] [--jitter MS --seed N] [--gauge default|none] [--note-sync S] [--screen WxH]   play headless, print the outcome as JSON") \
  /* end of the list */

LX_CHART_SUBCOMMANDS(LX_DECLARE_SUBCOMMAND)

namespace {

struct Subcommand {
  std::string_view name;
  int (*run)(const lx::chart_tool::Args&);
  const char* usage;
};

#define LX_SUBCOMMAND_ENTRY(name, usage) {#name, Run_##name, usage},
constexpr Subcommand kSubcommands[] = {LX_CHART_SUBCOMMANDS(LX_SUBCOMMAND_ENTRY)};

int Usage() {
  std::fprintf(stderr, "usage:\n");
  for (const auto& s : kSubcommands) std::fprintf(stderr, "  lumavex-chart %s\n", s.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string_view name = argv[1];
  for (const auto& s : kSubcommands) {
    if (s.name == name) return s.run(lx::chart_tool::Args(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "lumavex-chart: unknown subcommand \"%s\"\n", argv[1]);
  return Usage();
}
