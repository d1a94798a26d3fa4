/*
 * Draws shapes, text, covers and backdrops into memory and writes sounds to a temporary folder,
 * then measures the pixels and samples that come out. The picture tests read colours back from a
 * Canvas, and one goes through a PNG file to check the stored bytes. The sound test writes the
 * whole set once, reads files back through ReadWav and checks level, length, start and end. The
 * checks use limits rather than stored reference output, so the art may change as long as it keeps
 * these properties.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <sndfile.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "artgen/canvas.h"
#include "artgen/covers.h"
#include "artgen/glyphs.h"
#include "artgen/sounds.h"

namespace {

using namespace lx::art;

TEST(ArtCanvas, ShapesAreSmoothAtTheEdgeAndSolidInside) {
  Canvas c(64, 64);
  // The radius puts the right edge at 32 + 20.3 = 52.3, inside a pixel and not on the border
  // between two, so pixel 52 has to come out partly covered.
  c.Fill(Circle(32, 32, 20.3f), Hex(0xff0000));
  EXPECT_FLOAT_EQ(c.At(32, 32).a, 1.0f);
  EXPECT_FLOAT_EQ(c.At(32, 32).r, 1.0f);
  EXPECT_FLOAT_EQ(c.At(2, 2).a, 0.0f);
  // A pixel the edge runs through is partly covered.
  float edge = c.At(52, 32).a;
  EXPECT_GT(edge, 0.05f);
  EXPECT_LT(edge, 0.95f);
  // Half-transparent blue over opaque red mixes the colours and stays opaque.
  c.Fill(RoundRect(32, 32, 6, 6, 0), Hex(0x0000ff, 0.5f));
  // Half of the new blue plus half of the red beneath gives 0.5 each, and alpha is 0.5 + 0.5 * 1 =
  // 1.
  Color m = c.At(32, 32);
  EXPECT_NEAR(m.r, 0.5f, 1e-3f);
  EXPECT_NEAR(m.b, 0.5f, 1e-3f);
  EXPECT_FLOAT_EQ(m.a, 1.0f);
}

TEST(ArtCanvas, PngRoundTripKeepsPixels) {
  Canvas c(8, 4);
  c.Rect(0, 0, 4, 4, Hex(0x336699));
  c.Rect(4, 0, 8, 4, Hex(0xffffff, 0.5f));
  auto path = (std::filesystem::temp_directory_path() / "lx_art_test" / "p.png").string();
  // Nothing here creates the lx_art_test folder, so SavePng has to make it.
  ASSERT_TRUE(c.SavePng(path));
  SDL_Surface* s = IMG_Load(path.c_str());
  ASSERT_NE(s, nullptr);
  // RGBA32 means the bytes lie in the order R, G, B, A on any machine, which the byte checks below
  // rely on.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(s);
  ASSERT_NE(rgba, nullptr);
  auto* px = static_cast<uint8_t*>(rgba->pixels);
  EXPECT_EQ(px[0], 0x33);
  EXPECT_EQ(px[1], 0x66);
  EXPECT_EQ(px[2], 0x99);
  EXPECT_EQ(px[3], 255);
  // Pixel 5 of the first row is in the half-transparent right half, and byte 3 of its four is
  // alpha: 0.5 * 255 = 127.5, stored as 128.
  EXPECT_EQ(px[4 * 5 + 3], 128);
  SDL_FreeSurface(rgba);
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(ArtGlyphs, EveryLetterWeWriteHasStrokes) {
  const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-!./";
  TextStyle st;
  st.height = 24;
  st.thickness = 4;
  for (char ch : chars) {
    Canvas c(40, 40);
    DrawText(c, std::string(1, ch), 4, 4, st, Flat(Hex(0xffffff)));
    float ink = 0;
    // Ink is the sum of alpha, so the limit of 8 equals eight solid pixels, and a character
    // without strokes would leave 0.
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) ink += c.At(x, y).a;
    EXPECT_GT(ink, 8.0f) << "'" << ch << "' draws nothing";
  }
  EXPECT_GT(TextWidth("FULL COMBO", st), TextWidth("FULL", st));
}

TEST(ArtCovers, EverySongHasItsOwnCover) {
  const char* const dirs[] = {"lumen_drift", "neon_tide", "paper_comet", "glass_orbit", "velvet_static",
                              "long_way_home", "ember_circuit", "tidal_lattice", "old_signal", "_Tutorial"};
  std::vector<std::vector<float>> prints;
  for (const char* d : dirs) {
    Canvas c(64, 64);
    ASSERT_TRUE(DrawCover(d, c)) << d;
    // A cover's print is 64 numbers, taken at 4, 12, ... 60 both ways. The weights 1, 2 and 4 keep
    // the channels apart, so pure red, green and blue give different values.
    std::vector<float> p;
    for (int y = 4; y < 64; y += 8)
      for (int x = 4; x < 64; x += 8) p.push_back(c.At(x, y).r + 2 * c.At(x, y).g + 4 * c.At(x, y).b);
    for (const auto& q : prints) {
      // Each cover is compared with all earlier ones, so each pair is checked once. A total of 5
      // over 64 points is a mean difference of about 0.08.
      float diff = 0;
      for (size_t i = 0; i < p.size(); ++i) diff += std::fabs(p[i] - q[i]);
      EXPECT_GT(diff, 5.0f) << d << " looks like an earlier cover";
    }
    prints.push_back(p);
  }
  Canvas c(8, 8);
  EXPECT_FALSE(DrawCover("no_such_song", c));
}

// Samples are interleaved by channel. A rate of 0 with no samples means the file could not be
// opened.
struct Wav { int rate = 0; std::vector<float> samples; };

Wav ReadWav(const std::string& path) {
  Wav w;
  // libsndfile wants the format field to be zero when a file is opened for reading.
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return w;
  w.rate = info.samplerate;
  // sf_readf_float counts frames, not values, so the buffer needs room for one value per channel
  // in each frame.
  w.samples.resize(static_cast<size_t>(info.frames) * info.channels);
  sf_readf_float(f, w.samples.data(), info.frames);
  sf_close(f);
  return w;
}

// A song's play backdrop takes its cover's colours and stays dark under the lanes.
TEST(ArtBackdrop, FollowsTheCoverPaletteAndStaysDark) {
  auto mean = [](const Canvas& c) {
    double r = 0, g = 0, b = 0;
    for (int y = 0; y < c.h(); y += 4)
      for (int x = 0; x < c.w(); x += 4) r += c.At(x, y).r, g += c.At(x, y).g, b += c.At(x, y).b;
    // One pixel in 16 is read, so a 1280 by 720 picture gives 320 * 180 = 57600 samples. The count
    // is exact only when both sides divide by 4.
    const double n = (c.w() / 4.0) * (c.h() / 4.0);
    return std::array<double, 3>{r / n, g / n, b / n};
  };
  struct Case {
    uint32_t deep, bright;
    int channel;  // the one that must lead
  };
  // The leading channel is the largest in both colours of its pair, so a backdrop that follows the
  // cover must keep it on top.
  for (const Case& k : {Case{0x300808, 0xff4020, 0}, Case{0x063010, 0x40ff80, 1}, Case{0x080a30, 0x4070ff, 2}}) {
    SCOPED_TRACE(k.channel);
    Canvas cover(128, 128, Hex(k.deep));
    cover.Fill(Circle(64, 64, 30), Hex(k.bright));
    const Canvas b = DrawBackdrop(cover);
    EXPECT_EQ(b.w(), 1280);
    EXPECT_EQ(b.h(), 720);
    const auto m = mean(b);
    for (int c = 0; c < 3; ++c)
      if (c != k.channel) {
        EXPECT_GT(m[k.channel], m[c]);
      }
    // The usual luma weights turn the mean colour into one brightness, which must stay under a
    // quarter of full.
    EXPECT_LT(0.3 * m[0] + 0.59 * m[1] + 0.11 * m[2], 0.25);
    EXPECT_FLOAT_EQ(b.At(640, 360).a, 1.0f);  // opaque: it is the bottom of the picture
  }
}

TEST(ArtSounds, KeySoundsAreShortAndLevelled) {
  auto root = (std::filesystem::temp_directory_path() / "lx_art_sounds").string();
  std::vector<SoundInfo> info;
  ASSERT_TRUE(WriteSounds(root, &info));
  const char* const keys[] = {"KS_Note_0", "KS_Note_1", "KS_Note_2", "KS_Note_3", "KS_Grav_0", "KS_Grav_1", "KS_Tick_0"};
  for (const char* k : keys) {
    SCOPED_TRACE(k);
    Wav w = ReadWav(root + "/Audio/KeySounds/" + k + ".wav");
    ASSERT_EQ(w.rate, 44100);
    ASSERT_FALSE(w.samples.empty());
    float peak = 0;
    for (float x : w.samples) peak = std::max(peak, std::fabs(x));
    EXPECT_LE(peak, 0.71f);
    EXPECT_GE(peak, 0.4f);
    // A key sound answers a touch: it must be short and start at once.
    EXPECT_LE(w.samples.size() / 2, 44100u / 5);
    // The first 2 * 441 values are 441 stereo frames, or 10 ms. With a peak of 0.6, one of them
    // must exceed 0.18.
    float early = 0;
    for (size_t i = 0; i < 2 * 441 && i < w.samples.size(); ++i) early = std::max(early, std::fabs(w.samples[i]));
    EXPECT_GT(early, peak * 0.3f);
    // A sound that stops away from zero would end in a click.
    EXPECT_NEAR(w.samples.back(), 0.0f, 0.01f);
  }
  for (const char* o : {"Overlay_Fail", "Overlay_FullCombo", "Overlay_Perfect"})
    EXPECT_FALSE(ReadWav(root + "/Audio/Effects/" + o + ".wav").samples.empty()) << o;
  // Menu sounds answer a press: short, starting at once, well below the key sounds, and
  // each kind at its own level (a tap quieter than a confirmation).
  struct Menu {
    const char* name;
    float peak;
  };
  for (const Menu& m : {Menu{"UI_Tap", 0.32f}, Menu{"UI_Confirm", 0.42f}, Menu{"UI_Cancel", 0.38f}, Menu{"UI_Error", 0.3f}}) {
    SCOPED_TRACE(m.name);
    Wav w = ReadWav(root + "/Audio/Effects/" + m.name + ".wav");
    ASSERT_FALSE(w.samples.empty());
    float peak = 0;
    for (float x : w.samples) peak = std::max(peak, std::fabs(x));
    EXPECT_NEAR(peak, m.peak, 0.01f);
    // Half the value count is the number of stereo frames, so the limit is 13230 frames, or 0.3 s.
    EXPECT_LE(w.samples.size() / 2, 44100u * 3 / 10);
    float early = 0;
    for (size_t i = 0; i < 2 * 441 && i < w.samples.size(); ++i) early = std::max(early, std::fabs(w.samples[i]));
    EXPECT_GT(early, peak * 0.3f);
    EXPECT_NEAR(w.samples.back(), 0.0f, 0.01f);
  }
  std::filesystem::remove_all(root);
}

}  // namespace
