#pragma once
// Song folders made on the spot: charts and song files as text, music as short WAV files.
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lx::usersongs::testing {

namespace sfs = std::filesystem;

inline void WriteFile(const sfs::path& p, const std::string& text) {
  sfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A quiet sine, mono 8 kHz 16 bit: enough to be a sound of a given length.
inline void WriteWav(const sfs::path& p, double seconds) {
  sfs::create_directories(p.parent_path());
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
  std::vector<short> s(static_cast<size_t>(seconds * 8000));
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<short>(1000 * std::sin(i * 0.05));
  sf_write_short(f, s.data(), static_cast<sf_count_t>(s.size()));
  sf_close(f);
}

struct TempDir {
  sfs::path dir;
  explicit TempDir(const std::string& name) {
    dir = sfs::temp_directory_path() / ("lx_" + name + "_" + std::to_string(::getpid()));
    sfs::remove_all(dir);
    sfs::create_directories(dir);
  }
  ~TempDir() { sfs::remove_all(dir); }
};

// A native chart: a tap on each lane in turn, one per beat, over `bars` bars at 120 BPM.
inline std::string NativeChart(int bars, const std::string& headers = {}) {
  std::string t = headers + "#BPM 120\n";
  for (int b = 0; b < bars; ++b) {
    char bar[8];
    std::snprintf(bar, sizeof bar, "%03d", b);
    t += "#" + std::string(bar) + std::to_string(11 + b % 5) + ":01010101\n";
  }
  return t;
}

}  // namespace lx::usersongs::testing
