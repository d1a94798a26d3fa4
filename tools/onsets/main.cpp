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

#include "onsets/onsets.h"

int main(int argc, char** argv) {
  std::string audio_path, expect_path;
  double tolerance_ms = 2.0, shift = 0.0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--expect" && i + 1 < argc) expect_path = argv[++i];
    else if (a == "--tolerance" && i + 1 < argc) tolerance_ms = std::atof(argv[++i]);
    else if (a == "--shift" && i + 1 < argc) shift = std::atof(argv[++i]);
    else if (audio_path.empty() && (a.empty() || a[0] != '-')) audio_path = a;
    else {
      std::fprintf(stderr, "usage: lx-onsets AUDIO [--expect TIMES] [--tolerance MS] [--shift S]\n");
      return 2;
    }
  }
  if (audio_path.empty()) {
    std::fprintf(stderr, "usage: lx-onsets AUDIO [--expect TIMES] [--tolerance MS] [--shift S]\n");
    return 2;
  }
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
