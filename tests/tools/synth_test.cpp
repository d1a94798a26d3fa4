#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sndfile.h>

#include "score/score.h"
#include "synth/synth.h"

namespace {

// Every instrument and drum piece once, short enough to render in a blink.
const char* const kAllSounds = R"(
bpm 140
seed 9
sound lead %LEAD%
sound arp %ARP%
sound pad %PAD%
sound bass %BASS%
sound keys %KEYS%
sidechain 0.4
groove everything
  kick  X...x...X...x...
  snare ....x.......x...
  clap  ....x.......x...
  hat   x.x.x.x.x.x.x.x.
  open  ..............x.
  ride  x...x...x...x...
  tomhi ..........x.....
  tomlo ...........x....
  rim   ...o...o...o...o
end
phrase p
  a4:1 c5:.5 e5:.5 g5:2 | f5:1 e5:1 d5:1 c5:1
end
section a 2
  chords Am7 Fmaj7
  drums everything
  bass octave8
  pad hold
  arp up16
  keys ..x...x...x...x.
  lead p
end
form a
)";

lx::score::Song Parse(std::string text) {
  auto r = lx::score::ParseScore(text);
  EXPECT_TRUE(r.song) << r.error;
  return r.song ? *r.song : lx::score::Song{};
}

std::string WithSounds(const char* lead, const char* arp, const char* pad, const char* bass, const char* keys) {
  std::string s = kAllSounds;
  auto put = [&](const std::string& k, const char* v) { s.replace(s.find(k), k.size(), v); };
  put("%LEAD%", lead);
  put("%ARP%", arp);
  put("%PAD%", pad);
  put("%BASS%", bass);
  put("%KEYS%", keys);
  return s;
}

TEST(Synth, SameScoreGivesTheSameSamples) {
  auto song = Parse(WithSounds("supersaw", "pluck", "warm", "saw", "stab"));
  auto a = lx::synth::RenderSong(song, 22050);
  auto b = lx::synth::RenderSong(song, 22050);
  ASSERT_EQ(a.Frames(), b.Frames());
  ASSERT_GT(a.Frames(), 22050u * 3);
  EXPECT_TRUE(a.left == b.left);
  EXPECT_TRUE(a.right == b.right);
  // A different seed changes the noise of drums and plucks, so the samples differ.
  song.seed = 10;
  auto c = lx::synth::RenderSong(song, 22050);
  EXPECT_FALSE(a.left == c.left);
}

TEST(Synth, EveryInstrumentStaysBelowFullScaleAtASensibleLoudness) {
  struct Set { const char *lead, *arp, *pad, *bass, *keys; };
  const Set sets[] = {
      {"supersaw", "pluck", "warm", "saw", "stab"},
      {"square", "bell", "airy", "reese", "epiano"},
      {"flute", "square", "dark", "sub", "bell"},
      {"bell", "saw", "warm", "fm", "stab"},
      {"epiano", "pluck", "airy", "saw", "epiano"},
      {"pluck", "bell", "dark", "reese", "bell"},
  };
  for (const auto& s : sets) {
    auto song = Parse(WithSounds(s.lead, s.arp, s.pad, s.bass, s.keys));
    auto audio = lx::synth::RenderSong(song, 22050);
    auto lv = lx::synth::Measure(audio);
    SCOPED_TRACE(std::string(s.lead) + "/" + s.arp + "/" + s.pad + "/" + s.bass + "/" + s.keys);
    EXPECT_LE(lv.peak, 0.791f);
    EXPECT_GT(lv.peak, 0.3f);
    EXPECT_GT(lv.rms_db, -22.0f);
    EXPECT_LT(lv.rms_db, -11.0f);
    for (float x : audio.left) ASSERT_TRUE(std::isfinite(x));
    // The ring-out fades to silence.
    EXPECT_EQ(audio.left.back(), 0.0f);
  }
}

TEST(Synth, PreviewIsAFadedSliceOfTheMix) {
  auto song = Parse(WithSounds("supersaw", "pluck", "warm", "saw", "stab"));
  auto full = lx::synth::RenderSong(song, 22050);
  auto clip = lx::synth::MakePreview(full, 1.0, 2.0, 0.25, 0.5);
  ASSERT_EQ(clip.Frames(), 44100u);
  EXPECT_EQ(clip.left.front(), 0.0f);
  EXPECT_NEAR(clip.left.back(), 0.0f, 1e-3f);
  // Past the fade-in the clip is the mix itself.
  size_t at = 22050;  // one second into the clip, two into the song
  EXPECT_EQ(clip.left[at], full.left[22050 + at]);
  // A preview asked for beyond the end is cut to what exists.
  auto tail = lx::synth::MakePreview(full, full.Frames() / 22050.0 - 0.5, 13.0, 0.1, 0.1);
  EXPECT_LE(tail.Frames(), 22050u / 2 + 1);
}

TEST(Synth, WritesAnOggThatReadsBack) {
  auto song = Parse(WithSounds("square", "bell", "airy", "reese", "epiano"));
  auto audio = lx::synth::RenderSong(song, 22050);
  auto dir = std::filesystem::temp_directory_path() / "lx_synth_test";
  std::filesystem::create_directories(dir);
  auto path = (dir / "song.ogg").string();
  ASSERT_EQ(lx::synth::WriteOgg(path, audio, 0.4), "");
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 22050);
  EXPECT_NEAR(static_cast<double>(info.frames), static_cast<double>(audio.Frames()), 2048);
  sf_close(f);
  EXPECT_NE(lx::synth::WriteOgg((dir / "missing" / "x.ogg").string(), audio, 0.4), "");
  std::filesystem::remove_all(dir);
}

// The pack's scores all parse and fit the game: 90 to 200 BPM, one long song.
TEST(Synth, PackScoresParse) {
  const char* const songs[] = {"lumen_drift", "neon_tide", "paper_comet", "glass_orbit", "velvet_static",
                               "long_way_home", "ember_circuit", "tidal_lattice", "old_signal", "_tutorial"};
  double longest = 0;
  for (const char* name : songs) {
    std::ifstream in(std::string(LX_ASSETS) + "/scores/" + name + ".score");
    ASSERT_TRUE(in) << name;
    std::stringstream ss;
    ss << in.rdbuf();
    auto r = lx::score::ParseScore(ss.str());
    ASSERT_TRUE(r.song) << name << ": " << r.error;
    for (const auto& t : r.song->tempos) {
      EXPECT_GE(t.bpm, 90) << name;
      EXPECT_LE(t.bpm, 200) << name;
    }
    longest = std::max(longest, r.song->TotalSeconds());
  }
  EXPECT_GE(longest, 240.0);
}

}  // namespace

namespace {

// The music is what the notes are timed against: a hit written after a tempo change
// and a stop must sound exactly when the score's clock says.
TEST(Synth, HitsSoundWhenTheScoreClockSaysEvenAfterTempoChangesAndStops) {
  auto song = Parse(R"(
bpm 120
groove one
  kick X...........
end
section a 1
  beats 3
  drums one
  crash off
end
section b 2
  tempo 150
  beats 3
  drums one
  crash off
  stop 0 1 2
end
form a b
)");
  auto audio = lx::synth::RenderSong(song, 44100, false);
  std::vector<double> expected;
  for (const auto& e : song.events) expected.push_back(song.SecondsAt(e.beat));
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_NEAR(expected[2], 1.5 + 3 * 0.4 + 2 * 0.4, 1e-9);  // the stop delays the last bar
  for (double t : expected) {
    size_t at = static_cast<size_t>(std::llround(t * 44100));
    float before = 0, after = 0;
    // A hit on the very first sample has no silence before it to look at.
    for (size_t i = at >= 200 ? at - 200 : 0; i + 20 < at; ++i) before = std::max(before, std::fabs(audio.left[i]));
    for (size_t i = at; i < at + 220; ++i) after = std::max(after, std::fabs(audio.left[i]));
    EXPECT_LT(before, 0.02f) << "at " << t;
    EXPECT_GT(after, 0.1f) << "at " << t;
  }
}

}  // namespace
