// Finds where sounds start in recorded or rendered audio, for checks that measure
// timing against what the player hears rather than against the game's own clock.
//
//   auto audio = lx::onsets::LoadAudio("song.ogg");          // any file libsndfile reads
//   auto found = lx::onsets::FindOnsets(audio->mono, audio->rate);
//   auto m = lx::onsets::Match(expected_seconds, found, 0.002);
//   // m.matched of m.expected lie within 2 ms; m.median_offset is the typical lateness.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lx::onsets {

struct MonoAudio {
  int rate = 44100;
  std::vector<float> mono;  // channels averaged
  double Seconds() const { return rate > 0 ? static_cast<double>(mono.size()) / rate : 0.0; }
};

// The whole file decoded, or nothing (with `error` set) when it does not decode.
std::optional<MonoAudio> LoadAudio(const std::string& path, std::string* error = nullptr);

struct OnsetOptions {
  double after_seconds = 0.002;   // energy just after a candidate point...
  double before_seconds = 0.015;  // ...against the energy just before it
  double min_gap_seconds = 0.03;  // two onsets are at least this far apart
  float min_rise = 2.0f;          // energy ratio after / before in some band (2 is 3 dB)
  float floor_db = -45.0f;        // quieter than this below the loudest moment: not an onset
  double step_seconds = 0.00025;  // resolution of the search
};

// Onset times in seconds from the first sample, ascending. In three views of the signal
// (its first difference, a middle band, a top band) the energy just after a point is set
// against the energy just before it; an onset is where one of them rises clearly, so a
// sound ringing in one (a crash, a held pad) does not hide a hit in another. In a dense
// mix some hits go unseen: compare fractions of matches, not every single one.
std::vector<double> FindOnsets(std::span<const float> mono, int rate, const OnsetOptions& options = {});

struct MatchResult {
  size_t expected = 0;       // times asked about
  size_t matched = 0;        // of those, with an onset within the tolerance
  double median_offset = 0;  // onset minus expected time over the matched ones (s)
  double worst_offset = 0;   // largest |onset - expected| over the matched ones (s)
  std::vector<double> offsets;  // per expected time: nearest onset minus it (s); NaN with no onset at all
};

// Pairs every expected time with the nearest onset found.
MatchResult Match(std::span<const double> expected, std::span<const double> onsets, double tolerance_seconds);

}  // namespace lx::onsets
