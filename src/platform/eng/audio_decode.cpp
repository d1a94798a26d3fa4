/*
 * Decodes sound files, or sound bytes in memory, into clips at a requested rate. A file is read
 * through once with libsndfile, which finds damage and counts the frames that really decode. A
 * short sound is built into a clip during that same pass; a long one in a format that seeks
 * exactly gets a second, separate reader and becomes a streaming clip. Bytes in memory go through
 * the same decode loop by way of callbacks and are held whole. Failures travel as text in the
 * result, and the simpler entry points log that text and return no clip.
 */
#include "platform/eng/audio_decode.h"

#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/log.h"

namespace lx {

namespace {

// Owns its libsndfile handle from Open to destruction, apart from the handle the checking pass
// reads with. Samples are interleaved, so Read needs room for frames * channels floats.
class SndfileSource final : public SoundSource {
 public:
  static std::unique_ptr<SoundSource> Open(const std::filesystem::path& file) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.string().c_str(), SFM_READ, &info);
    if (!f) return nullptr;
    return std::unique_ptr<SoundSource>(new SndfileSource(f, info));
  }
  ~SndfileSource() override { sf_close(f_); }
  int Channels() const override { return info_.channels; }
  int Rate() const override { return info_.samplerate; }
  int64_t Frames() const override { return info_.frames; }
  // Landing on any frame but the one asked for counts as a failure.
  bool Seek(int64_t frame) override { return sf_seek(f_, frame, SEEK_SET) == frame; }
  int64_t Read(float* out, int64_t frames) override { return sf_readf_float(f_, out, frames); }

 private:
  SndfileSource(SNDFILE* f, const SF_INFO& info) : f_(f), info_(info) {}
  SNDFILE* f_;
  SF_INFO info_;
};

// libsndfile's own Vorbis seek can land some hundred frames off; vorbisfile's is exact and
// decodes the very same floats.
class VorbisSource final : public SoundSource {
 public:
  static std::unique_ptr<SoundSource> Open(const std::filesystem::path& file) {
    auto s = std::unique_ptr<VorbisSource>(new VorbisSource);
    // On failure open_ stays false, so the destructor does not call ov_clear on a file that never
    // opened. The returns after this point do get it cleared.
    if (ov_fopen(file.string().c_str(), &s->vf_) != 0) return nullptr;
    s->open_ = true;
    const vorbis_info* vi = ov_info(&s->vf_, -1);
    // A chained file may change its channels or rate from one stream to the next, while the fields
    // below hold one value for the whole sound, so exactly one stream is accepted.
    if (!vi || ov_streams(&s->vf_) != 1 || !ov_seekable(&s->vf_)) return nullptr;
    s->channels_ = vi->channels;
    s->rate_ = static_cast<int>(vi->rate);
    s->frames_ = ov_pcm_total(&s->vf_, -1);
    return s;
  }
  ~VorbisSource() override {
    if (open_) ov_clear(&vf_);
  }
  int Channels() const override { return channels_; }
  int Rate() const override { return rate_; }
  int64_t Frames() const override { return frames_; }
  bool Seek(int64_t frame) override { return ov_pcm_seek(&vf_, frame) == 0; }
  int64_t Read(float* out, int64_t frames) override {
    int64_t done = 0;
    // ov_read_float may hand over fewer frames than asked, hence the loop. Zero at the end and a
    // negative error both stop it, and the caller sees a short count.
    while (done < frames) {
      float** pcm = nullptr;
      int section = 0;
      // The cap of 4096 also keeps the 64-bit remainder within int.
      const long got = ov_read_float(&vf_, &pcm, static_cast<int>(std::min<int64_t>(frames - done, 4096)), &section);
      if (got <= 0) break;
      // vorbisfile gives one array per channel and the output is interleaved: in stereo, frame 3
      // of channel 1 lands at index 3 * 2 + 1 = 7.
      for (long i = 0; i < got; ++i)
        for (int c = 0; c < channels_; ++c) out[size_t(done + i) * size_t(channels_) + size_t(c)] = pcm[c][i];
      done += got;
    }
    return done;
  }

 private:
  VorbisSource() = default;
  OggVorbis_File vf_{};
  bool open_ = false;
  int channels_ = 0, rate_ = 0;
  int64_t frames_ = 0;
};

// The source a long file streams from, or none when its format cannot seek exactly.
std::unique_ptr<SoundSource> OpenStreamSource(const std::filesystem::path& file, const SF_INFO& info) {
  // The format value packs the container and the codec into separate bit fields. Ogg can carry
  // other codecs than Vorbis, so both are needed to choose a reader.
  const int major = info.format & SF_FORMAT_TYPEMASK, sub = info.format & SF_FORMAT_SUBMASK;
  if (major == SF_FORMAT_OGG) return sub == SF_FORMAT_VORBIS ? VorbisSource::Open(file) : nullptr;
  if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_AIFF || major == SF_FORMAT_FLAC)
    return SndfileSource::Open(file);
  return nullptr;
}

// rate 0 keeps the file's own rate. With `build` false the file is only read through (the
// checks below), and the clip is left to the caller.
DecodedAudio DecodeOpen(SNDFILE* f, const SF_INFO& info, int rate, const std::string& name,
                        const std::function<void(float)>& progress = {}, bool build = true) {
  DecodedAudio out;
  if (info.channels <= 0 || info.samplerate <= 0) {
    out.error = "has no channels or no sample rate";
    return out;
  }
  // Besides zero and negative lengths, the upper bound shuts out SF_COUNT_MAX, which stands for an
  // unknown length. Only a known length is used as the builder's size and as the base for
  // progress.
  const bool known = info.frames > 0 && info.frames < (int64_t(1) << 32);
  // Chunk by chunk straight into the clip: a song never sits whole in floats.
  ClipBuilder clip(build ? info.channels : 0, info.samplerate, rate > 0 ? rate : info.samplerate, name,
                   known && build ? info.frames : -1);
  constexpr int kChunk = 4096;
  std::vector<float> buf(kChunk * static_cast<size_t>(info.channels));
  int64_t frames = 0;
  int last_tenth = -1;
  for (;;) {
    const sf_count_t got = sf_readf_float(f, buf.data(), kChunk);
    if (got <= 0) break;
    if (build) clip.Add(buf.data(), got);
    frames += got;
    if (progress && known) {
      // Progress is reported once per tenth of the file, not once per chunk, and tops out at 0.9:
      // halfway through, tenth is 5 and 0.45 is sent.
      const int tenth = int(10.0 * double(frames) / double(info.frames));
      if (tenth != last_tenth) progress(0.9f * float(std::min(tenth, 10)) / 10.f), last_tenth = tenth;
    }
  }
  out.frames = frames;
  out.seconds = static_cast<double>(frames) / info.samplerate;
  char when[64];
  std::snprintf(when, sizeof when, "%.1f s", out.seconds);
  // The order matters: a decoder error explains a short count better than the count itself, and
  // comparing with the header's length makes sense only after an unknown length has been ruled
  // out.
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
  // The frame count and seconds are filled in even on failure. With build off, an empty error and
  // no clip means the file passed the checks.
  if (!out.error.empty() || !build) return out;
  out.clip = clip.Finish();
  return out;
}

// A read position over a borrowed string; both must outlive the sound handle that uses them.
struct MemFile {
  const std::string* bytes;
  sf_count_t pos = 0;
};
sf_count_t MemLength(void* u) { return static_cast<sf_count_t>(static_cast<MemFile*>(u)->bytes->size()); }
sf_count_t MemSeek(sf_count_t off, int whence, void* u) {
  auto* m = static_cast<MemFile*>(u);
  const sf_count_t size = MemLength(u);
  sf_count_t p = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : size + off;
  // Keeps pos between 0 and size, which the subtraction in MemRead relies on. The end itself is a
  // valid position, and a refused seek leaves pos where it was.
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
// Fills the write slot of the callback table; the handle is opened for reading only.
sf_count_t MemWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemTell(void* u) { return static_cast<MemFile*>(u)->pos; }

}  // namespace

DecodedAudio DecodeAudioChecked(const std::filesystem::path& file, int rate,
                                const std::function<void(float)>& progress, ClipKeep keep) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.string().c_str(), SFM_READ, &info);
  if (!f) {
    DecodedAudio out;
    // With no handle to ask, libsndfile gives the reason for the last failed open, so it is
    // fetched before anything else runs.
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
  // At 48000 Hz a sound of 1440000 frames lasts exactly 30 seconds and already counts as long.
  const bool is_long = info.samplerate > 0 && info.frames > 0 && info.frames != SF_COUNT_MAX &&
                       double(info.frames) / info.samplerate >= kStreamFromSeconds;
  std::unique_ptr<SoundSource> source;
  // Even when streaming is asked for, this may give no source; the sound is then held whole.
  if (keep == ClipKeep::Streamed || (keep == ClipKeep::Auto && is_long)) source = OpenStreamSource(file, info);
  // A clip is built in this pass only if there is no stream source. Otherwise the pass just checks
  // the file.
  DecodedAudio out = DecodeOpen(f, info, rate, file.stem().string(), progress, source == nullptr);
  sf_close(f);
  if (!source || !out.error.empty()) return out;
  // Read through once for the checks; kept only as a stream when both readers agree on its length.
  const int to = rate > 0 ? rate : info.samplerate;
  if (source->Frames() == out.frames) {
    auto clip = std::make_shared<AudioClip>();
    clip->name = file.stem().string();
    clip->rate = to;
    // The source keeps delivering at the file's own rate; the stream is told the target rate
    // separately.
    clip->stream = std::make_shared<ClipStream>(std::move(source), to);
    out.clip = std::move(clip);
    return out;
  }
  // The two readers disagree on the length, so the file is decoded again into memory. Whole never
  // opens a source, so this goes one level deep at most; progress starts over from 0.
  return DecodeAudioChecked(file, rate, progress, ClipKeep::Whole);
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
  // info is a plain struct filled by the open, so it can still be read after the close. The length
  // is the header's claim: a file cut short may still report its full length.
  if (info.samplerate <= 0 || info.frames <= 0) return std::nullopt;
  return static_cast<double>(info.frames) / info.samplerate;
}

ClipRef DecodeAudioMemory(const std::string& bytes, int rate, const std::string& name) {
  // The callbacks work on these locals and on the caller's string, so the handle is closed before
  // the function returns.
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
