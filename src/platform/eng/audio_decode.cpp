#include "platform/eng/audio_decode.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/log.h"

namespace lx {

namespace {

// rate 0 keeps the file's own rate.
DecodedAudio DecodeOpen(SNDFILE* f, const SF_INFO& info, int rate, const std::string& name,
                        const std::function<void(float)>& progress = {}) {
  DecodedAudio out;
  if (info.channels <= 0 || info.samplerate <= 0) {
    out.error = "has no channels or no sample rate";
    return out;
  }
  const bool known = info.frames > 0 && info.frames < (int64_t(1) << 32);
  // Chunk by chunk straight into the clip: a song never sits whole in floats.
  ClipBuilder clip(info.channels, info.samplerate, rate > 0 ? rate : info.samplerate, name, known ? info.frames : -1);
  constexpr int kChunk = 4096;
  std::vector<float> buf(kChunk * static_cast<size_t>(info.channels));
  int64_t frames = 0;
  int last_tenth = -1;
  for (;;) {
    const sf_count_t got = sf_readf_float(f, buf.data(), kChunk);
    if (got <= 0) break;
    clip.Add(buf.data(), got);
    frames += got;
    if (progress && known) {
      const int tenth = int(10.0 * double(frames) / double(info.frames));
      if (tenth != last_tenth) progress(0.9f * float(std::min(tenth, 10)) / 10.f), last_tenth = tenth;
    }
  }
  out.seconds = static_cast<double>(frames) / info.samplerate;
  char when[64];
  std::snprintf(when, sizeof when, "%.1f s", out.seconds);
  if (sf_error(f) != SF_ERR_NO_ERROR) {
    out.error = std::string("cannot be decoded after ") + when + " (" + sf_strerror(f) + ")";
  } else if (info.frames == SF_COUNT_MAX || info.frames < 0) {
    // An OGG stream whose end is missing: libsndfile finds no last page to give its length.
    out.error = std::string("is cut short: the sound stops after ") + when + " without the end of its stream";
  } else if (frames == 0) {
    out.error = "holds no sound";
  } else if (frames < info.frames) {
    char of[32];
    std::snprintf(of, sizeof of, "%.1f s", static_cast<double>(info.frames) / info.samplerate);
    out.error = std::string("is cut short: the sound stops after ") + when + " of " + of;
  }
  if (!out.error.empty()) return out;
  out.clip = clip.Finish();
  return out;
}

struct MemFile {
  const std::string* bytes;
  sf_count_t pos = 0;
};
sf_count_t MemLength(void* u) { return static_cast<sf_count_t>(static_cast<MemFile*>(u)->bytes->size()); }
sf_count_t MemSeek(sf_count_t off, int whence, void* u) {
  auto* m = static_cast<MemFile*>(u);
  const sf_count_t size = MemLength(u);
  sf_count_t p = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : size + off;
  if (p < 0 || p > size) return -1;
  m->pos = p;
  return p;
}
sf_count_t MemRead(void* ptr, sf_count_t count, void* u) {
  auto* m = static_cast<MemFile*>(u);
  const sf_count_t n = std::min(count, MemLength(u) - m->pos);
  if (n <= 0) return 0;
  std::memcpy(ptr, m->bytes->data() + m->pos, static_cast<size_t>(n));
  m->pos += n;
  return n;
}
sf_count_t MemWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemTell(void* u) { return static_cast<MemFile*>(u)->pos; }

}  // namespace

DecodedAudio DecodeAudioChecked(const std::filesystem::path& file, int rate,
                                const std::function<void(float)>& progress) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.string().c_str(), SFM_READ, &info);
  if (!f) {
    DecodedAudio out;
    const std::string why = sf_strerror(nullptr);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
      out.error = "cannot be opened";
    else if (std::filesystem::file_size(file, ec) == 0)
      out.error = "is empty";
    else
      out.error = "is not a sound file the game reads (" + why + ")";
    return out;
  }
  DecodedAudio out = DecodeOpen(f, info, rate, file.stem().string(), progress);
  sf_close(f);
  return out;
}

ClipRef DecodeAudioFile(const std::filesystem::path& file, int rate, const std::function<void(float)>& progress) {
  DecodedAudio d = DecodeAudioChecked(file, rate, progress);
  if (!d.clip) LogFailed("Audio", "Decode " + file.string(), d.error);
  return d.clip;
}

std::optional<double> ProbeAudioSeconds(const std::filesystem::path& file) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.string().c_str(), SFM_READ, &info);
  if (!f) return std::nullopt;
  sf_close(f);
  if (info.samplerate <= 0 || info.frames <= 0) return std::nullopt;
  return static_cast<double>(info.frames) / info.samplerate;
}

ClipRef DecodeAudioMemory(const std::string& bytes, int rate, const std::string& name) {
  MemFile m{&bytes};
  SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
  SF_INFO info{};
  SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &m);
  if (!f) {
    LogFailed("Audio", "Decode " + name, sf_strerror(nullptr));
    return nullptr;
  }
  DecodedAudio d = DecodeOpen(f, info, rate, name);
  sf_close(f);
  if (!d.clip) LogFailed("Audio", "Decode " + name, d.error);
  return d.clip;
}

}  // namespace lx
