// What loading a song costs: the game's load (a long song read through once for its checks,
// then streamed) beside a bare libsndfile decode that keeps nothing, the song held whole
// (decoded chunk by chunk straight into the clip, resampled on the way when the file's rate
// is not the mixer's), and the way songs loaded before that (the whole song decoded into
// floats, then resampled sample by sample into the clip). StreamedPlayThrough is what the
// stream then decodes while the song plays.
//   build/bin/bench/audio_load_bench
// Songs: long_way_home (4:26) as shipped (48 kHz, the mixer's rate), and rendered at 44.1 kHz
// once into a temporary folder (a player's own song at CD rate, and how the song shipped before).
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/eng/audio_decode.h"
#include "platform/eng/mixer.h"

namespace {

namespace fsys = std::filesystem;
constexpr int kMixerRate = 48000;

const std::string& Song(int rate) {
  static const std::string shipped = LX_BUILD_ASSETS "/music/long_way_home/long_way_home.ogg";
  static const std::string cd = [] {
    static const fsys::path out =
        fsys::temp_directory_path() / ("lx_audio_load_bench_" + std::to_string(getpid()) + "_44100.ogg");
    const std::string cmd = std::string("'" LX_SYNTH_BINARY "' '" LX_SCORES "/long_way_home.score' '") +
                            out.string() + "' --rate 44100 >/dev/null";
    if (std::system(cmd.c_str()) != 0) fsys::remove(out);
    std::atexit([] { fsys::remove(out); });
    return out.string();
  }();
  return rate == kMixerRate ? shipped : cd;
}

// Every sample read, nothing kept: the floor any load stands on.
void BareDecode(benchmark::State& state) {
  const std::string& file = Song(int(state.range(0)));
  for (auto _ : state) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) {
      state.SkipWithError("no song file");
      return;
    }
    std::vector<float> buf(4096 * size_t(info.channels));
    double sum = 0;
    while (sf_count_t got = sf_readf_float(f, buf.data(), 4096)) sum += buf[size_t(got - 1)];
    benchmark::DoNotOptimize(sum);
    sf_close(f);
  }
}

// MB a clip holds: its samples, or a stream's decoded blocks.
double ClipMb(const lx::AudioClip& c) {
  const double blocks = c.stream ? double(c.stream->CachedBlocks()) * lx::ClipStream::kBlockFrames : 0;
  return (double(c.samples.size()) + 2 * blocks) * sizeof(int16_t) / 1e6;
}

// The game's load: a song this long is read through once for its checks and then streamed.
void GameLoad(benchmark::State& state) {
  const std::string& file = Song(int(state.range(0)));
  for (auto _ : state) {
    const lx::DecodedAudio d = lx::DecodeAudioChecked(file, kMixerRate);
    if (!d.clip) {
      state.SkipWithError(("no clip: " + d.error).c_str());
      return;
    }
    benchmark::DoNotOptimize(d.clip.get());
    state.counters["clip_mb"] = ClipMb(*d.clip);
  }
}

// The same song held whole (what the game did before streaming: chunked, resampled as it comes).
void WholeClipLoad(benchmark::State& state) {
  const std::string& file = Song(int(state.range(0)));
  for (auto _ : state) {
    const lx::DecodedAudio d = lx::DecodeAudioChecked(file, kMixerRate, {}, lx::ClipKeep::Whole);
    if (!d.clip) {
      state.SkipWithError(("no clip: " + d.error).c_str());
      return;
    }
    benchmark::DoNotOptimize(d.clip->samples.data());
    state.counters["clip_mb"] = ClipMb(*d.clip);
  }
}

// What the stream costs over the play: the whole song read as the mixer reads it, 256 frames
// at a time (spread over 4:26 of playing, not paid at the load).
void StreamedPlayThrough(benchmark::State& state) {
  const std::string& file = Song(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    const lx::DecodedAudio d = lx::DecodeAudioChecked(file, kMixerRate, {}, lx::ClipKeep::Streamed);
    state.ResumeTiming();
    if (!d.clip) {
      state.SkipWithError(("no clip: " + d.error).c_str());
      return;
    }
    std::vector<int16_t> buf(512);
    int64_t sum = 0;
    for (int64_t at = 0; at < d.clip->Frames(); at += 256) {
      d.clip->Read(at, 256, buf.data());
      sum += buf[0];
    }
    benchmark::DoNotOptimize(sum);
    state.counters["clip_mb"] = ClipMb(*d.clip);
  }
}

// The earlier load, kept here to be measured against.
void WholeBufferLoad(benchmark::State& state) {
  const std::string& file = Song(int(state.range(0)));
  for (auto _ : state) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) {
      state.SkipWithError("no song file");
      return;
    }
    const int channels = info.channels, src = info.samplerate;
    std::vector<float> in;
    in.reserve(size_t(info.frames) * size_t(channels));
    std::vector<float> buf(4096 * size_t(channels));
    while (sf_count_t got = sf_readf_float(f, buf.data(), 4096))
      in.insert(in.end(), buf.begin(), buf.begin() + got * channels);
    sf_close(f);
    const int64_t n_in = int64_t(in.size()) / channels;
    auto sample = [&](int64_t i, int ch) {
      i = std::clamp<int64_t>(i, 0, n_in - 1);
      return in[size_t(i * channels + (channels == 1 ? 0 : std::min(ch, channels - 1)))];
    };
    const int64_t n_out = src == kMixerRate ? n_in : int64_t(double(n_in) * kMixerRate / src);
    std::vector<int16_t> out(size_t(n_out) * 2);
    const double step = double(src) / kMixerRate;
    for (int64_t o = 0; o < n_out; ++o)
      for (int ch = 0; ch < 2; ++ch) {
        float v;
        if (src == kMixerRate) {
          v = sample(o, ch);
        } else {
          const double x = o * step;
          const int64_t i = int64_t(std::floor(x));
          const float t = float(x - double(i));
          const float p0 = sample(i - 1, ch), p1 = sample(i, ch), p2 = sample(i + 1, ch), p3 = sample(i + 2, ch);
          v = p1 + 0.5f * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
        }
        out[size_t(o * 2 + ch)] = int16_t(std::lrint(std::clamp(v, -1.f, 1.f) * 32767.f));
      }
    benchmark::DoNotOptimize(out.data());
    state.counters["float_buffer_mb"] = double(in.size() * sizeof(float)) / 1e6;
  }
}

// Each way at both rates, side by side in one run.
BENCHMARK(BareDecode)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(GameLoad)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WholeClipLoad)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(StreamedPlayThrough)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WholeBufferLoad)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
