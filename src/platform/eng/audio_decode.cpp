#include "platform/eng/audio_decode.h"

#include <sndfile.h>

#include <cstring>
#include <vector>

#include "platform/log.h"

namespace lx {

namespace {

ClipRef DecodeOpen(SNDFILE* f, const SF_INFO& info, int rate, const std::string& name) {
  if (info.channels <= 0 || info.samplerate <= 0) return nullptr;
  std::vector<float> data;
  std::vector<float> buf(4096 * static_cast<size_t>(info.channels));
  for (;;) {
    const sf_count_t got = sf_readf_float(f, buf.data(), 4096);
    if (got <= 0) break;
    data.insert(data.end(), buf.begin(), buf.begin() + got * info.channels);
  }
  return MakeClip(data, info.channels, info.samplerate, rate, name);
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

ClipRef DecodeAudioFile(const std::filesystem::path& file, int rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.string().c_str(), SFM_READ, &info);
  if (!f) {
    LogFailed("Audio", "Decode " + file.string(), sf_strerror(nullptr));
    return nullptr;
  }
  ClipRef c = DecodeOpen(f, info, rate, file.stem().string());
  sf_close(f);
  return c;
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
  ClipRef c = DecodeOpen(f, info, rate, name);
  sf_close(f);
  return c;
}

}  // namespace lx
