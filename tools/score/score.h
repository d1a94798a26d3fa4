// Score files: the small text recipes our songs are written in. One parser and one
// expansion serve both the synthesiser and the chart generator, so the notes of a
// chart land exactly where the music plays them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lx::score {

// Every sounding part of a song. Drum pieces are tracks of their own so that the
// chart generator can follow the kick or the snare on its own.
enum class Track : int32_t {
  Lead, Arp, Pad, Bass, Keys,
  Kick, Snare, Clap, HatClosed, HatOpen, Ride, Crash, TomHigh, TomLow, Rim,
  Count
};
const char* TrackName(Track t);
bool IsDrum(Track t);

struct NoteEvent {
  Track track = Track::Lead;
  double beat = 0;     // quarter notes from the first beat of bar 000
  double length = 0;   // in beats
  int pitch = 0;       // MIDI note number; drums ignore it
  float velocity = 1;  // 0..1 (an accent is 1, a ghost note about 0.35)
  int section = 0;     // index into Song::sections
};

struct TempoPoint { double beat; double bpm; };
// Time stands still for `beats` (counted at the tempo in force right after `beat`).
struct StopPoint { double beat; double beats; };
struct BarInfo { double start_beat; int beats; };

struct SectionMark {
  std::string name;
  int first_bar = 0;
  int bars = 0;
  double start_beat = 0;
  double end_beat = 0;
  float energy = 0.5f;  // 0 calm .. 1 peak; the chart generator scales density with it
};

struct Song {
  std::string title;
  double bpm = 120;
  uint32_t seed = 1;
  std::map<Track, std::string> sounds;  // instrument choice per melodic track
  float reverb = 0.22f;
  float sidechain = 0.0f;  // how much the kick ducks pad, bass and arp
  std::vector<BarInfo> bars;
  std::vector<TempoPoint> tempos;  // first entry: beat 0 at `bpm`
  std::vector<StopPoint> stops;
  std::vector<SectionMark> sections;
  std::vector<NoteEvent> events;   // sorted by beat, then track
  double preview_beat = 0;
  double total_beats = 0;
  double tail_seconds = 2.5;       // ring-out after the last bar

  // Seconds from the first beat of bar 000; stops and tempo changes applied the way
  // the play's timeline applies them.
  double SecondsAt(double beat) const;
  double TotalSeconds() const { return SecondsAt(total_beats) + tail_seconds; }
  double TempoAt(double beat) const;
};

struct ParseResult {
  std::optional<Song> song;
  std::string error;  // "line N: reason" when `song` is empty
};

ParseResult ParseScore(std::string_view text);

// Note names: "c4" is MIDI 60, "a4" 69, sharps "#", flats "b" ("eb4", "f#3").
std::optional<int> ParsePitch(std::string_view s);
// Chord symbols: root, optional quality (m, 7, maj7, m7, sus2, sus4, dim, aug, add9,
// m9, 9, 6, m6), optional "/bass". Gives the pitch classes, root first, and the bass.
struct Chord { int root = 0; int bass = 0; std::vector<int> tones; };
std::optional<Chord> ParseChord(std::string_view s);

}  // namespace lx::score
