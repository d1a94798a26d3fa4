// lumavex-chart check FILE...: exit 0 when every file reads and plays, else one line per
// failing file on standard error and exit 1.
#include <cstdio>
#include <string>

#include "gameplay/chart_check.h"
#include "platform/cli.h"
#include "tool.h"

// Goes through every file even after one fails; the count of failures only decides the exit code
// at the end, so a single run reports on all of them.
int Run_check(const lx::chart_tool::Args& args) {
  std::vector<std::string> files;
  lx::cli::Parser p("lumavex-chart check",
                    "Reads every chart file the way the game does (once for each group of RANDOM\n"
                    "draws that selects different branches) and builds the play from each read;\n"
                    "prints FILE:LINE: error: reason for the first error of each.");
  p.Positionals("FILE...", &files, 1);
  p.Exit(lx::cli::kExitFailed, "a file could not be read, has an error or cannot be played");
  if (auto code = p.Parse(args)) return *code;
  lx::ChartReadContext ctx;
  ctx.seed = 0;
  // One lookup serves all the files: its table is read at the first text that asks for it and kept
  // for the charts that follow.
  ctx.script_lookup = lx::chart_tool::LoadScriptTable("EN");
  const lx::PlaySettings settings;
  int failed = 0;
  for (const std::string& file : files) {
    const lx::chart_tool::MappedFile text(file);
    if (!text.ok()) {
      std::fprintf(stderr, "%s: error: cannot read the file\n", file.c_str());
      ++failed;
      continue;
    }
    const lx::ChartCheck check = lx::CheckChart(text.text(), ctx, settings);
    if (!check.ok) {
      std::fprintf(stderr, "%s\n", lx::chart_tool::FormatError(file, {check.line, {}, check.reason}).c_str());
      ++failed;
    } else if (check.reads < check.draw_groups) {
      // A note, not a failure: with 5 of 8 groups read and no error, the file gets this line and
      // the exit code can still be 0.
      std::fprintf(stderr, "%s: note: %d of %d groups of RANDOM draws were checked\n", file.c_str(), check.reads,
                   check.draw_groups);
    }
  }
  return failed == 0 ? 0 : 1;
}
