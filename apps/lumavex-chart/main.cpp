// lumavex-chart: reads charts outside the game.
#include <malloc.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/cli.h"
#include "tool.h"

// One line per subcommand: X(name, summary). Run_<name> lives in <name>.cpp.
#define LX_CHART_SUBCOMMANDS(X)                                            \
  X(check, "read every file, report its errors")                           \
  X(dump, "print a read chart as JSON")                                     \
  X(play, "play a chart headless, print the outcome as JSON")               \
  X(import, "turn a BMS or five-key .osu chart into a song folder")         \
  /* end of the list */

LX_CHART_SUBCOMMANDS(LX_DECLARE_SUBCOMMAND)

namespace {

struct Subcommand {
  std::string_view name;
  int (*run)(const lx::chart_tool::Args&);
  const char* summary;
};

#define LX_SUBCOMMAND_ENTRY(name, summary) {#name, Run_##name, summary},
constexpr Subcommand kSubcommands[] = {LX_CHART_SUBCOMMANDS(LX_SUBCOMMAND_ENTRY)};

}  // namespace

int main(int argc, char** argv) {
  // A check reads a chart once per group of RANDOM draws: keep freed memory for the next
  // read instead of handing it back and faulting it in afresh.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  lx::cli::Parser p("lumavex-chart", "Reads chart files outside the game. 'lumavex-chart COMMAND --help' tells more.");
  std::string list;
  for (const auto& s : kSubcommands) list += "  " + std::string(s.name) + std::string(8 - s.name.size(), ' ') + s.summary + "\n";
  p.Section("Commands", list);
  std::vector<std::string> rest;
  p.Positionals("COMMAND [ARG]...", &rest, 1).StopAtFirstPositional();
  p.Env("LUMAVEX_ASSETS_DIR", "colon-separated folders to find the story-script texts in");
  p.Exit(lx::cli::kExitFailed, "a chart could not be read or played");
  if (auto code = p.Parse(argc, argv)) return *code;
  for (const auto& s : kSubcommands) {
    if (s.name == rest[0]) return s.run(lx::chart_tool::Args(rest.begin() + 1, rest.end()));
  }
  return p.Fail("unknown command '" + rest[0] + "'");
}
