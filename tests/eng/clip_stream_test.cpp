#include <gtest/gtest.h>
#include <unistd.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "platform/eng/audio_decode.h"
#include "platform/eng/mixer.h"

namespace lx {
namespace {

struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lx_stream_XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// A decoder over samples in memory, seeking exactly.
class MemorySource final : public SoundSource {
 public:
  MemorySource(std::vector<float> s, int channels, int rate) : s_(std::move(s)), channels_(channels), rate_(rate) {}
  int Channels() const override { return channels_; }
  int Rate() const override { return rate_; }
  int64_t Frames() const override { return int64_t(s_.size()) / channels_; }
  bool Seek(int64_t f) override {
    if (f < 0 || f > Frames()) return false;
    at_ = f;
    return true;
  }
  int64_t Read(float* out, int64_t n) override {
    n = std::min(n, Frames() - at_);
    std::copy_n(s_.data() + at_ * channels_, n * channels_, out);
    at_ += n;
    return n;
  }

 private:
  std::vector<float> s_;
  int channels_, rate_;
  int64_t at_ = 0;
};

// Music-like samples: a tone under noise, so that a frame read from the wrong place shows.
std::vector<float> Music(int64_t frames, int channels, int rate, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  std::vector<float> s(size_t(frames * channels));
  for (int64_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[size_t(i * channels + c)] = 0.5f * float(std::sin(2 * M_PI * (220 + 110 * c) * double(i) / rate)) + noise(rng);
  return s;
}

ClipRef Streamed(std::vector<float> s, int channels, int rate) {
  auto clip = std::make_shared<AudioClip>();
  clip->stream = std::make_shared<ClipStream>(std::make_unique<MemorySource>(std::move(s), channels, rate), 48000);
  return clip;
}

// Reads the stream in the orders a play does (the end first, front to back in odd pieces,
// jumps both ways, ranges over both ends) and compares each with the clip held whole.
void ExpectTheSameFramesEverywhere(const AudioClip& stream, const std::vector<int16_t>& want, const std::string& what) {
  const int64_t len = int64_t(want.size() / 2);
  ASSERT_EQ(stream.Frames(), len) << what;
  std::mt19937 rng(11);
  auto check = [&](int64_t from, int64_t n) {
    std::vector<int16_t> got(size_t(n) * 2, 7), expect(size_t(n) * 2, 0);
    for (int64_t i = 0; i < n; ++i)
      if (from + i >= 0 && from + i < len)
        expect[size_t(i) * 2] = want[size_t(from + i) * 2], expect[size_t(i) * 2 + 1] = want[size_t(from + i) * 2 + 1];
    stream.Read(from, n, got.data());
    return got == expect;
  };
  EXPECT_TRUE(check(len - 10, 10)) << what << ": the end read first";
  std::uniform_int_distribution<int64_t> piece(1, 20000);
  for (int64_t at = 0; at < len;) {
    const int64_t n = std::min(len - at, piece(rng));
    ASSERT_TRUE(check(at, n)) << what << ": front to back at " << at;
    at += n;
  }
  const int64_t b = ClipStream::kBlockFrames;
  for (int64_t from : {int64_t(0), b - 1, b, b + 1, len - 1, len / 2, int64_t(3), int64_t(-5), len - 3})
    EXPECT_TRUE(check(from, std::min<int64_t>(b + 7, len + 10))) << what << " at " << from;
  std::uniform_int_distribution<int64_t> where(-100, len + 100);
  for (int k = 0; k < 100; ++k) {
    const int64_t from = where(rng), n = piece(rng);
    ASSERT_TRUE(check(from, n)) << what << ": " << n << " at " << from;
  }
  EXPECT_LE(stream.stream->CachedBlocks(), ClipStream::kMaxBlocks + 1) << what;
}

// The blocks of a stream are the clip ClipBuilder makes of the same samples, however read:
// at the edges the cubic reaches past, across blocks, and with the cache over its bound.
TEST(ClipStream, ReadsTheFramesOfTheWholeClipFromAnyPlace) {
  struct Case {
    int channels, rate;
    int64_t frames;
  } cases[] = {
      {2, 44100, 70000}, {1, 22050, 30000}, {2, 48000, 50000}, {3, 96000, 50000},
      {2, 44100, 3},     {2, 44100, 0},     {1, 8000, 70000},  // 8 kHz: 420000 frames out, over the cache's bound
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    std::vector<float> s = Music(c.frames, c.channels, c.rate, ++seed);
    const ClipRef whole = MakeClip(s, c.channels, c.rate, 48000);
    ExpectTheSameFramesEverywhere(*Streamed(s, c.channels, c.rate), whole->samples,
                                  std::to_string(c.channels) + " ch at " + std::to_string(c.rate) + ", " +
                                      std::to_string(c.frames) + " frames");
  }
}

// The real decoders: each format's seek must land on the very frame a straight decode gives.
TEST(ClipStream, FilesStreamAsTheyDecodeWhole) {
  const ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  struct Case {
    const char* name;
    int format, channels, rate;
  } cases[] = {
      {"song.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100},
      {"mono.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 48000},
      {"song.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100},
      {"song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000},
  };
  unsigned seed = 40;
  for (const Case& c : cases) {
    const auto file = dir.path / c.name;
    SF_INFO info{};
    info.samplerate = c.rate;
    info.channels = c.channels;
    info.format = c.format;
    SNDFILE* f = sf_open(file.string().c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const int64_t frames = c.rate * 20;
    const std::vector<float> s = Music(frames, c.channels, c.rate, ++seed);
    sf_writef_float(f, s.data(), frames);
    sf_close(f);

    const DecodedAudio whole = DecodeAudioChecked(file, 48000, {}, ClipKeep::Whole);
    const DecodedAudio streamed = DecodeAudioChecked(file, 48000, {}, ClipKeep::Streamed);
    ASSERT_NE(whole.clip, nullptr) << c.name << ": " << whole.error;
    ASSERT_NE(streamed.clip, nullptr) << c.name << ": " << streamed.error;
    EXPECT_EQ(whole.clip->stream, nullptr);
    ASSERT_NE(streamed.clip->stream, nullptr) << c.name;
    EXPECT_TRUE(streamed.clip->samples.empty());
    EXPECT_EQ(streamed.clip->rate, 48000);
    ExpectTheSameFramesEverywhere(*streamed.clip, whole.clip->samples, c.name);
  }

  // Left to itself the decoder streams only what is long.
  const auto write_wav = [&](const char* name, int seconds) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open((dir.path / name).string().c_str(), SFM_WRITE, &info);
    const std::vector<float> s = Music(8000 * seconds, 1, 8000, 3);
    sf_writef_float(f, s.data(), sf_count_t(s.size()));
    sf_close(f);
    return dir.path / name;
  };
  const int long_seconds = int(std::ceil(kStreamFromSeconds)) + 1;
  const DecodedAudio long_song = DecodeAudioChecked(write_wav("long.wav", long_seconds), 48000);
  ASSERT_NE(long_song.clip, nullptr) << long_song.error;
  EXPECT_NE(long_song.clip->stream, nullptr);
  EXPECT_DOUBLE_EQ(long_song.clip->Length(), long_seconds);
  const DecodedAudio short_sound = DecodeAudioChecked(write_wav("short.wav", 2), 48000);
  ASSERT_NE(short_sound.clip, nullptr) << short_sound.error;
  EXPECT_EQ(short_sound.clip->stream, nullptr);
  EXPECT_EQ(short_sound.clip->Frames(), 2 * 48000);
}

// What a play does with its music, done on a streamed clip and on the same clip held whole:
// every mixed buffer and every heard position must be the same, sample for sample.
TEST(ClipStream, AStreamedSongPlaysExactlyAsTheClipHeldWhole) {
  const std::vector<float> s = Music(8000 * 10, 1, 8000, 9);
  const ClipRef whole = MakeClip(s, 1, 8000, 48000);
  const ClipRef stream = Streamed(s, 1, 8000);
  Mixer a(48000), b(48000);
  AudioSource sa(a), sb(b);
  sa.SetClip(whole);
  sb.SetClip(stream);
  // Buffer number -> what the play does before it is mixed.
  auto act = [](AudioSource& src, int buffer) {
    switch (buffer) {
      case 2: src.PlayScheduled(0.0301); break;  // inside a buffer
      case 300: src.Pause(); break;
      case 340: src.UnPause(); break;
      case 400: src.SetTime(7.3); break;   // forward into blocks never decoded
      case 700: src.SetTime(0.51); break;  // back (a retry's restart in the middle of a loop)
      case 900: src.SetLoop(true); src.SetTime(9.9); break;  // wraps to the first block
      case 1200: src.Stop(); break;
      case 1210: src.Play(); break;
      default: break;
    }
  };
  std::vector<float> out_a(512), out_b(512);
  for (int buffer = 0; buffer < 1400; ++buffer) {
    act(sa, buffer);
    act(sb, buffer);
    const double when = 1.0 + buffer * 256.0 / 48000;
    a.Mix(out_a.data(), 256, when);
    b.Mix(out_b.data(), 256, when);
    ASSERT_EQ(out_a, out_b) << "buffer " << buffer;
    const auto ha = sa.HeardAt(when + 0.002), hb = sb.HeardAt(when + 0.002);
    ASSERT_EQ(ha.has_value(), hb.has_value());
    if (ha) {
      ASSERT_EQ(ha->seconds, hb->seconds) << "buffer " << buffer;
    }
  }
  EXPECT_LE(stream->stream->CachedBlocks(), ClipStream::kMaxBlocks + 1);
}

}  // namespace
}  // namespace lx
