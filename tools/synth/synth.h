// The synthesiser: renders an expanded score to stereo samples. Everything is computed
// from the score and its seed, so one score always gives the same samples.
#pragma once

#include <string>
#include <vector>

#include "score/score.h"

namespace lx::synth {

struct Audio {
  int rate = 44100;
  std::vector<float> left, right;
  size_t Frames() const { return left.size(); }
};

struct Levels {
  float peak = 0;      // largest absolute sample
  float rms_db = -200; // loudness of the whole clip
};

// `master` off leaves the raw mix (no loudness, limiter or fade), for level checks.
// `lead_in_seconds` of silence come before the first beat of bar 000.
Audio RenderSong(const score::Song& song, int rate = 44100, bool master = true, double lead_in_seconds = 0);

// Where the game's play puts bar 000 in the music it plays: the play clock starts at
// its note standby when the first sample sounds, and bar 000 lies at its music standby.
// Song files are rendered with this lead-in so that notes land on their beats.
double PlayLeadInSeconds();

// A clip of the finished mix with fades, for the music list.
Audio MakePreview(const Audio& full, double start_seconds, double length_seconds,
                  double fade_in_seconds, double fade_out_seconds);

Levels Measure(const Audio& a);

// OGG Vorbis through libsndfile; `quality` 0..1. Returns an empty string on success,
// else the reason.
std::string WriteOgg(const std::string& path, const Audio& a, double quality);
std::string WriteWav(const std::string& path, const Audio& a);

}  // namespace lx::synth
