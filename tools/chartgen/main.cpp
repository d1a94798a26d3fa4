// lx-chartgen SCORES_DIR MUSIC_DIR SONG...
// Writes MUSIC_DIR/<song>/<song><N>.txt for every level the pack plan gives the song,
// and prints one line per chart with its count of judged objects.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "chartgen/chartgen.h"
#include "chartgen/sample_chart.h"
#include "platform/cli.h"
#include "platform/fs.h"

// Turns each named song's score into one chart file per request in its pack plan, after writing
// the settings sample if one was asked for. Each score is read and parsed once, and the parsed
// song then serves every level. A song that cannot be read or parsed is reported on stderr and
// skipped so that the rest still get their charts; the failure count decides the exit code.
int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::string sample;
  lx::cli::Parser p("lx-chartgen", "Writes MUSIC_DIR/<song>/<song><N>.txt for every level the pack plan gives each song,\n"
                                   "and prints one line per chart with its count of judged objects.");
  p.Option("settings-sample", "FILE", "also write the gameplay settings' sample chart to FILE",
           lx::cli::Store(&sample));
  p.Positionals("SCORES_DIR MUSIC_DIR SONG...", &args, 3);
  p.Exit(lx::cli::kExitFailed, "a score could not be read or a chart not written");
  // args[0] and args[1] are read without a check below, which relies on the minimum of 3 given to
  // Positionals.
  if (auto code = p.Parse(argc, argv)) return *code;
  namespace fs = std::filesystem;
  const fs::path scores = args[0], music = args[1];
  int failures = 0;
  if (!sample.empty()) {
    std::ofstream o(sample, std::ios::binary);
    o << lx::chartgen::SettingsSampleChart();
    if (!o) {
      std::fprintf(stderr, "[ChartGen] Write %s - Failed\n", sample.c_str());
      ++failures;
    }
  }
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& dir = args[i];
    const auto text = lx::fs::ReadText(scores / (dir + ".score"));
    if (!text) {
      std::fprintf(stderr, "[ChartGen] Read %s - Failed: no score\n", dir.c_str());
      ++failures;
      continue;
    }
    auto parsed = lx::score::ParseScore(*text);
    if (!parsed.song) {
      std::fprintf(stderr, "[ChartGen] Parse %s - Failed: %s\n", dir.c_str(), parsed.error.c_str());
      ++failures;
      continue;
    }
    for (const auto& req : lx::chartgen::PackPlan(dir)) {
      auto res = lx::chartgen::Generate(*parsed.song, req);
      fs::create_directories(music / dir);
      // The file number is one above the level: level 0 of song "abc" goes to abc/abc1.txt. The
      // line printed below shows the level itself, not the file number.
      fs::path out = music / dir / (dir + std::to_string(req.level + 1) + ".txt");
      std::ofstream o(out, std::ios::binary);
      o << res.text;
      if (!o) {
        std::fprintf(stderr, "[ChartGen] Write %s - Failed\n", out.string().c_str());
        ++failures;
        continue;
      }
      std::printf("%s %d notes %d bars %d\n", dir.c_str(), req.level, res.counted_notes, res.max_bar + 1);
    }
  }
  return failures ? 1 : 0;
}
