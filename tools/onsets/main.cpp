// lx-onsets AUDIO [--expect TIMES] [--tolerance MS] [--shift S]
// Prints the onset times found in AUDIO, one per line in seconds. With --expect (a file of
// times in seconds, one per line; "#" lines skipped) it prints instead how the expected
// times pair with the onsets: every time with its offset, then a summary line. --shift
// adds S seconds to every expected time first (the file's lead-in, say).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "onsets/onsets.h"
#include "platform/cli.h"

int main(int argc, char** argv) {
  std::string expect_path;
  double tolerance_ms = 2.0, shift = 0.0;
  std::vector<std::string> files;
  lx::cli::Parser p("lx-onsets", "Prints the onset times found in AUDIO, one per line in seconds, or with --expect\n"
                                 "how the expected times pair with them, then a summary line.");
  p.Option("expect", "TIMES", "a file of expected times in seconds, one per line ('#' lines skipped)",
           lx::cli::Store(&expect_path))
      .Option("tolerance", "MS", "how far an onset may lie from its time, default 2", lx::cli::Number(&tolerance_ms, 0, 1e6))
      .Option("shift", "S", "seconds added to every expected time first", lx::cli::Number(&shift, -1e6, 1e6));
  p.Positionals("AUDIO", &files, 1, 1);
  p.Exit(lx::cli::kExitFailed, "a file could not be read, or an expected time found no onset");
  if (auto code = p.Parse(argc, argv)) return *code;
  const std::string& audio_path = files[0];
  std::string error;
  const auto audio = lx::onsets::LoadAudio(audio_path, &error);
  if (!audio) {
    std::fprintf(stderr, "lx-onsets: %s: %s\n", audio_path.c_str(), error.c_str());
    return 1;
  }
  const auto found = lx::onsets::FindOnsets(audio->mono, audio->rate);
  if (expect_path.empty()) {
    for (double t : found) std::printf("%.5f\n", t);
    return 0;
  }
  std::ifstream in(expect_path);
  if (!in) {
    std::fprintf(stderr, "lx-onsets: %s: cannot open\n", expect_path.c_str());
    return 1;
  }
  std::vector<double> expected;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    expected.push_back(std::atof(line.c_str()) + shift);
  }
  const auto m = lx::onsets::Match(expected, found, tolerance_ms / 1000.0);
  for (size_t i = 0; i < expected.size(); ++i) std::printf("%.5f %+.2f ms\n", expected[i], m.offsets[i] * 1000.0);
  std::printf("matched %zu of %zu within %.2f ms, median %+.2f ms, worst %.2f ms\n", m.matched, m.expected,
              tolerance_ms, m.median_offset * 1000.0, m.worst_offset * 1000.0);
  return m.matched == m.expected ? 0 : 1;
}
