#pragma once

#include <string>
#include <vector>

namespace lx::art {

struct SoundInfo {
  std::string name;
  double seconds;
  float peak;
};

// Writes the key sounds and the overlay sounds under `root` (WAV, 44.1 kHz, 16 bit).
bool WriteSounds(const std::string& root, std::vector<SoundInfo>* info);

}  // namespace lx::art
