#include <gtest/gtest.h>
#include <unistd.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "fixture.h"
#include "platform/eng/audio_decode.h"
#include "platform/eng/mixer.h"

namespace lx {
namespace {

// A folder of its own (mkdtemp: parallel suites never share one), gone with the test.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lx_audio_XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

// A clip of `frames` frames holding a constant level (easy to find in the output).
ClipRef Level(float v, int frames, int rate = 48000) {
  std::vector<float> s(size_t(frames) * 2, v);
  return MakeClip(s, 2, rate, rate, "level");
}

int FirstNonZeroFrame(const std::vector<float>& out) {
  for (size_t i = 0; i < out.size(); i += 2)
    if (out[i] != 0.f) return int(i / 2);
  return -1;
}

TEST(Mixer, HardwareClockIsFramesMixedOverRate) {
  Mixer m(48000);
  std::vector<float> buf(512);
  EXPECT_EQ(m.HardwareTime(), 0.0);
  m.Mix(buf.data(), 256);
  m.Mix(buf.data(), 256);
  EXPECT_EQ(m.FramesMixed(), 512);
  EXPECT_DOUBLE_EQ(m.HardwareTime(), 512.0 / 48000.0);
}

TEST(Mixer, ScheduledStartIsSampleAccurateForAnyTime) {
  // Times that fall inside a buffer, on a buffer edge, and at zero.
  for (double t : {0.0, 0.3, 256.0 / 48000.0, 0.123456, 1.0}) {
    Mixer m(48000);
    AudioSource src(m);
    src.SetClip(Level(0.5f, 1000));
    src.PlayScheduled(t);
    EXPECT_TRUE(src.IsPlaying());  // counts as playing while it waits
    std::vector<float> out, buf(512);
    while (m.FramesMixed() < 60000) {
      m.Mix(buf.data(), 256);
      out.insert(out.end(), buf.begin(), buf.end());
    }
    const int expect = int(std::nearbyint(t * 48000));
    EXPECT_EQ(FirstNonZeroFrame(out), expect) << "t=" << t;
    // It then plays its whole length and stops by itself.
    int count = 0;
    for (size_t i = 0; i < out.size(); i += 2) count += out[i] != 0.f;
    EXPECT_EQ(count, 1000) << "t=" << t;
    EXPECT_FALSE(src.IsPlaying());
  }
}

TEST(Mixer, BusVolumesScaleOnlyTheirOwnVoices) {
  Mixer m(48000);
  AudioSource music(m), menu(m);
  music.SetBus(AudioBus::Music);
  music.SetClip(Level(0.5f, 1000));
  menu.SetClip(Level(0.25f, 1000));  // a source plays on the menu bus unless told otherwise
  KeySoundPlayer keys(m);
  keys.Load(1, Level(0.125f, 1000));
  m.SetBusVolume(AudioBus::Music, 0.5f);
  m.SetBusVolume(AudioBus::KeySound, 0.0f);
  m.SetMasterVolume(0.8f);
  music.Play();
  keys.Play(1);
  std::vector<float> buf(512);
  m.Mix(buf.data(), 256);
  EXPECT_NEAR(buf[0], 0.5f * 0.5f * 0.8f, 1e-4) << "the key sound is silenced by its own bus";
  menu.Play();
  m.Mix(buf.data(), 256);
  EXPECT_NEAR(buf[0], 0.5f * 0.5f * 0.8f + 0.25f * 0.8f, 1e-4);
  m.SetBusVolume(AudioBus::Music, std::nanf(""));  // not a number: full volume, never silence by accident
  EXPECT_EQ(m.BusVolume(AudioBus::Music), 1.0f);
  m.SetBusVolume(AudioBus::Menu, 3.0f);
  EXPECT_EQ(m.BusVolume(AudioBus::Menu), 1.0f);
}

TEST(Mixer, LoopPauseStopAndVolume) {
  Mixer m(48000);
  AudioSource src(m);
  src.SetClip(Level(0.5f, 100));
  src.SetLoop(true);
  src.SetVolume(0.5f);
  src.Play();
  std::vector<float> buf(512);
  m.Mix(buf.data(), 256);
  EXPECT_NEAR(buf[0], 0.25f, 1e-4);
  EXPECT_NEAR(buf[2 * 255], 0.25f, 1e-4);  // looped past the clip's end
  src.Pause();
  const double at = src.Time();
  m.Mix(buf.data(), 256);
  EXPECT_EQ(buf[0], 0.f);
  EXPECT_EQ(src.Time(), at);
  src.UnPause();
  m.Mix(buf.data(), 256);
  EXPECT_NE(buf[0], 0.f);
  src.Stop();
  m.Mix(buf.data(), 256);
  EXPECT_EQ(buf[0], 0.f);
  EXPECT_EQ(src.Time(), 0.0);
}

TEST(Mixer, SourcesSumAndClipToFullScale) {
  Mixer m(48000);
  AudioSource a(m), b(m);
  a.SetClip(Level(0.7f, 1000));
  b.SetClip(Level(0.7f, 1000));
  a.Play();
  b.Play();
  std::vector<float> buf(512);
  m.Mix(buf.data(), 256);
  EXPECT_FLOAT_EQ(buf[0], 1.f);
}

TEST(Mixer, OneShotsOutliveTheirCallerAndFreeThemselves) {
  Mixer m(48000);
  m.PlayOneShot(Level(0.5f, 300));
  std::vector<float> buf(512);
  m.Mix(buf.data(), 256);
  EXPECT_NE(buf[0], 0.f);
  EXPECT_EQ(m.ActiveVoices(), 1);
  m.Mix(buf.data(), 256);
  m.Mix(buf.data(), 256);
  EXPECT_EQ(m.ActiveVoices(), 0);
}

TEST(KeySounds, ARequestedSoundStartsAtTheNextBuffer) {
  Mixer m(48000);
  KeySoundPlayer keys(m);
  EXPECT_GE(keys.VoiceCount(), 16);
  keys.Load(0, Level(0.25f, 4000));
  keys.SetVolume(0.5f);
  std::vector<float> buf(512);
  m.Mix(buf.data(), 256);
  keys.Play(0, 1.f);
  m.Mix(buf.data(), 256);
  EXPECT_NEAR(buf[0], 0.125f, 1e-4);  // first sample of the very next buffer
  keys.Unload(0);
  m.Mix(buf.data(), 256);
  EXPECT_EQ(buf[0], 0.f);
  keys.Play(0);  // unloaded slot: nothing
  m.Mix(buf.data(), 256);
  EXPECT_EQ(buf[0], 0.f);
}

TEST(KeySounds, SixteenAtOnceAndTheOldestIsStolenBeyondThePool) {
  Mixer m(48000);
  KeySoundPlayer keys(m, 16);
  keys.Load(1, Level(0.01f, 48000));
  for (int i = 0; i < 16; ++i) keys.Play(1);
  std::vector<float> buf(512);
  m.Mix(buf.data(), 256);
  EXPECT_NEAR(buf[0], 0.16f, 1e-3);
  EXPECT_EQ(m.ActiveVoices(), 16);
  keys.Play(1);  // a 17th replaces the oldest: still 16 voices
  m.Mix(buf.data(), 256);
  EXPECT_EQ(m.ActiveVoices(), 16);
}

TEST(KeySounds, InTheHeadlessAppASoundPlayedDuringAFrameIsInTheNextBuffer) {
  HeadlessBackend host({.record_audio = true});
  App app(host);
  host.auto_audio = false;
  KeySoundPlayer keys(app.audio());
  keys.Load(0, Level(0.5f, 2000));
  host.PullAudio(256);
  host.Step(app);
  keys.Play(0);
  host.Step(app);
  host.ClearRecordedAudio();
  host.PullAudio(256);
  ASSERT_EQ(host.RecordedAudio().size(), 512u);
  EXPECT_NEAR(host.RecordedAudio()[0], 0.5f, 1e-4);
}

TEST(MixerInApp, MusicScheduledAtHardwareTimeStartsOnThatSampleOfTheNullDevice) {
  HeadlessBackend host({.record_audio = true});
  App app(host);
  AudioSource music(app.audio());
  music.SetClip(Level(0.5f, 48000));
  host.RunFrames(app, 10);
  // As a play does it: hardware time now + a lead-in.
  const double start = app.audio().HardwareTime() + 0.3;
  music.PlayScheduled(start);
  host.RunUntil(app, host.Now() + 1.0);
  EXPECT_EQ(FirstNonZeroFrame(host.RecordedAudio()), int(std::nearbyint(start * 48000)));
  // The null device keeps up with the manual clock, a buffer at a time.
  EXPECT_NEAR(app.audio().HardwareTime(), host.Now(), 256.0 / 48000 + 1e-9);
}

// A card asking for 256-frame buffers on its own (slightly off) rate, the callbacks a little
// late at random as an audio thread is: the mixer's line says which frame is heard when.
TEST(MixerClock, HeardFramesFollowACardOffItsRateAndKeySoundsLandOnTheirFrame) {
  for (double ppm : {0.0, 10000.0, -10000.0}) {
    Mixer m(48000);
    m.SetOutputLatency(0.010);
    const double dr = 48000 * (1 + ppm / 1e6);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> late(0, 0.0015);
    AudioSource music(m);
    music.SetClip(Level(0.25f, 48000 * 3));
    KeySoundPlayer keys(m);
    keys.Load(0, Level(0.5f, 100));
    std::vector<float> out, buf(512);
    auto mix_until = [&](double t) {
      for (;;) {
        const double due = 5.0 + double(m.FramesMixed()) / dr;
        if (due > t) break;
        m.Mix(buf.data(), 256, due + late(rng));
        out.insert(out.end(), buf.begin(), buf.end());
      }
    };
    mix_until(5.5);
    const int64_t start = m.FramesMixed() + 1000;
    music.PlayScheduled(double(start) / 48000);
    mix_until(6.5);
    // Heard: the frame asked for at t, a latency later.
    const double t = 6.4;
    const double truth = (t - 0.010 - 5.0) * dr;
    ASSERT_TRUE(m.HeardFrame(t));
    EXPECT_NEAR(*m.HeardFrame(t), truth, 48 * 1.0) << ppm << " ppm: within a millisecond";
    EXPECT_NEAR(*m.TimeHeard(*m.HeardFrame(t)), t, 1e-9);
    EXPECT_NEAR(*m.DeviceRate(), dr, dr * 1e-3) << ppm;  // far closer than the card is off
    auto h = music.HeardAt(t);
    ASSERT_TRUE(h && h->started && h->playing);
    EXPECT_NEAR(h->seconds, (truth - double(start)) / 48000, 0.001) << ppm;
    EXPECT_NEAR(*music.TimeHeardOf(h->seconds), t, 0.0001);
    // A key sound asked for a moment ahead starts on the frame heard then.
    const double when = 6.6;
    const int64_t want = std::llround(*m.HeardFrame(when));
    keys.PlayAt(0, when);
    mix_until(6.8);
    int64_t first = -1;
    for (int64_t f = 0; f < int64_t(out.size() / 2); ++f)
      if (f > start && out[size_t(f * 2)] > 0.5f) {
        first = f;
        break;
      }
    EXPECT_EQ(first, want) << ppm << " ppm";
    // Asked for a time already mixed, it plays at once; pending ones go on a pause.
    keys.PlayAt(0, 7.5);
    keys.CancelPending();
    const size_t before = out.size();
    mix_until(7.7);
    bool loud = false;
    for (size_t i = before; i < out.size(); i += 2) loud |= out[i] > 0.5f;
    EXPECT_FALSE(loud) << "a cancelled key sound played";
    music.Pause();
    mix_until(7.8);
    auto paused = music.HeardAt(7.8);
    ASSERT_TRUE(paused && paused->started);
    EXPECT_FALSE(paused->playing);
    EXPECT_FALSE(music.TimeHeardOf(paused->seconds + 1));
  }
}

TEST(AudioDecode, ReadsWavAndResamplesToTheMixerRate) {
  const ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  const auto file = dir.path / "decode_test.wav";
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(file.string().c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  std::vector<float> tone(22050);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2 * M_PI * 441 * i / 22050.0);
  sf_writef_float(f, tone.data(), sf_count_t(tone.size()));
  sf_close(f);

  ClipRef c = DecodeAudioFile(file, 48000);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->rate, 48000);
  EXPECT_NEAR(c->Length(), 1.0, 1e-3);
  // Mono becomes both channels; the tone keeps its pitch: 441 cycles in one second.
  int crossings = 0;
  for (int64_t i = 1; i < c->Frames(); ++i) {
    EXPECT_EQ(c->samples[size_t(i * 2)], c->samples[size_t(i * 2 + 1)]);
    if ((c->samples[size_t(i * 2 - 2)] < 0) != (c->samples[size_t(i * 2)] < 0)) ++crossings;
  }
  EXPECT_NEAR(crossings, 882, 4);
  // The header alone gives the length at the file's own rate.
  ASSERT_TRUE(ProbeAudioSeconds(file).has_value());
  EXPECT_NEAR(*ProbeAudioSeconds(file), 1.0, 1e-6);
  std::filesystem::remove(file);
  EXPECT_FALSE(ProbeAudioSeconds(file).has_value());

  EXPECT_EQ(DecodeAudioFile("/nonexistent/file.ogg", 48000), nullptr);
  EXPECT_EQ(DecodeAudioMemory("not a sound file at all", 48000), nullptr);
}

}  // namespace
}  // namespace lx

namespace lx {
namespace {

// Music selection starts the song's decode and the play asks for it again while it runs:
// both get the one decode.
TEST(AudioDecode, AClipAskedForTwiceWhileDecodingIsDecodedOnce) {
  const ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  const auto& root = dir.path;
  std::filesystem::create_directories(root / "music");
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open((root / "music" / "song.wav").string().c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  std::vector<float> tone(22050, 0.25f);
  sf_writef_float(f, tone.data(), sf_count_t(tone.size()));
  sf_close(f);

  HeadlessBackend host;
  App app(host);
  app.resources().SetRoots({root});
  auto first = app.resources().ClipAsync("music/song");
  auto second = app.resources().ClipAsync("music/song");
  host.RunFrames(app, 3);
  ASSERT_TRUE(first.Ready());
  ASSERT_TRUE(second.Ready());
  ASSERT_NE(first.Get(), nullptr);
  EXPECT_EQ(first.Get(), second.Get());
  // Once done it comes from the cache, and a new ask after a release decodes again.
  EXPECT_EQ(app.resources().ClipAsync("music/song").Get(), first.Get());
  app.resources().Release("music/song");
  auto again = app.resources().ClipAsync("music/song");
  host.RunFrames(app, 3);
  ASSERT_TRUE(again.Ready());
  EXPECT_NE(again.Get(), first.Get());
}

// Music ships as OGG Vorbis: write one with libsndfile and read it back through the engine.
TEST(AudioDecode, ReadsOggVorbisThroughResources) {
  const ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  const auto& root = dir.path;
  std::filesystem::create_directories(root / "music");
  const auto file = root / "music" / "tone.ogg";
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* f = sf_open(file.string().c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<float> tone(44100 * 2);
  for (size_t i = 0; i < tone.size() / 2; ++i) tone[i * 2] = tone[i * 2 + 1] = 0.4f * std::sin(2 * M_PI * 440 * i / 44100.0);
  sf_writef_float(f, tone.data(), 44100);
  sf_close(f);

  HeadlessBackend host;
  App app(host);
  app.resources().SetRoots({root});
  EXPECT_TRUE(app.resources().ClipExists("music/tone"));
  auto fut = app.resources().ClipAsync("music/tone");
  host.RunFrames(app, 3);
  ASSERT_TRUE(fut.Ready());
  ClipRef c = fut.Get();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->rate, 48000);
  EXPECT_NEAR(c->Length(), 1.0, 0.01);
  EXPECT_EQ(app.resources().Clip("music/tone"), c);  // cached
  app.resources().Release("music/tone");
  EXPECT_NE(app.resources().Clip("music/tone"), c);  // loaded again after release
  EXPECT_EQ(app.resources().Clip("music/missing"), nullptr);
}

}  // namespace
}  // namespace lx

namespace lx {
namespace {

// The resampling as it was done over a whole buffer, kept here as the yardstick.
std::vector<int16_t> WholeBufferCubic(const std::vector<float>& in, int channels, int src, int rate) {
  const int64_t n_in = int64_t(in.size()) / channels;
  auto sample = [&](int64_t i, int ch) {
    i = std::clamp<int64_t>(i, 0, n_in - 1);
    return in[size_t(i * channels + (channels == 1 ? 0 : std::min(ch, channels - 1)))];
  };
  const int64_t n_out = n_in == 0 ? 0 : (src == rate ? n_in : int64_t(double(n_in) * rate / src));
  const double step = double(src) / rate;
  std::vector<int16_t> out;
  for (int64_t o = 0; o < n_out; ++o)
    for (int ch = 0; ch < 2; ++ch) {
      float v;
      if (src == rate) {
        v = sample(o, ch);
      } else {
        const double x = o * step;
        const int64_t i = int64_t(std::floor(x));
        const float t = float(x - double(i));
        const float p0 = sample(i - 1, ch), p1 = sample(i, ch), p2 = sample(i + 1, ch), p3 = sample(i + 2, ch);
        v = p1 + 0.5f * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
      }
      out.push_back(int16_t(std::lrint(std::clamp(v, -1.f, 1.f) * 32767.f)));
    }
  return out;
}

// A decoder hands its samples out in chunks of any size; the clip must come out sample for
// sample as if the whole song had been resampled at once (edges included, where the cubic
// reaches past the first and last frame).
TEST(ClipBuilder, AnySplitOfTheSamplesGivesTheWholeBuffersClip) {
  struct Case {
    int channels, src, rate;
    int64_t frames;
  } cases[] = {
      {2, 44100, 48000, 70000}, {1, 22050, 48000, 30000}, {2, 48000, 48000, 5000},
      {3, 96000, 48000, 50000}, {2, 44100, 48000, 3},     {2, 44100, 48000, 0},
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> noise(-1.1f, 1.1f);  // past full scale: the clamp shows too
  for (const Case& c : cases) {
    std::vector<float> in(size_t(c.frames * c.channels));
    for (float& v : in) v = noise(rng);
    const auto want = WholeBufferCubic(in, c.channels, c.src, c.rate);
    for (int max_chunk : {1, 4096, 1 << 20}) {
      ClipBuilder b(c.channels, c.src, c.rate, "split", max_chunk == 4096 ? c.frames : -1);
      std::uniform_int_distribution<int64_t> size(1, max_chunk);
      for (int64_t at = 0; at < c.frames;) {
        const int64_t n = std::min(c.frames - at, size(rng));
        b.Add(in.data() + at * c.channels, n);
        at += n;
      }
      ClipRef clip = b.Finish();
      ASSERT_NE(clip, nullptr);
      EXPECT_EQ(clip->rate, c.rate);
      EXPECT_TRUE(clip->samples == want) << c.channels << " ch " << c.src << " -> " << c.rate << ", " << c.frames
                                         << " frames in chunks up to " << max_chunk << ": " << clip->samples.size()
                                         << " samples, " << want.size() << " wanted";
    }
    EXPECT_TRUE(MakeClip(in, c.channels, c.src, c.rate)->samples == want);
  }
}

}  // namespace
}  // namespace lx
