/*
 * Builds 16-bit stereo clips, mixes voices into the device's float buffer and works out what is
 * heard when. Clips come whole through ClipBuilder or block by block through ClipStream, which
 * share CubicFrames for a change of rate. AudioSource and KeySoundPlayer set fields of voices the
 * Mixer lists, and Mix advances those voices; mu_ guards this shared state. Mix also gives
 * DeviceLine its clock stamps and leaves marks in the voices, from which HeardAt and TimeHeardOf
 * translate between clock time and clip position. A feeder thread decodes streamed blocks ahead,
 * outside mu_.
 */
#include "platform/eng/mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace lx {

// With no channels the division is skipped and the builder returns an empty clip that still has
// its name and rate.
ClipRef MakeClip(const std::vector<float>& in, int channels, int src_rate, int rate, std::string name) {
  ClipBuilder b(channels, src_rate, rate, std::move(name));
  if (channels > 0) b.Add(in.data(), static_cast<int64_t>(in.size()) / channels);
  return b.Finish();
}

namespace {
// rint rounds as lrint does (to even) but is inlined, where lrint is a call per sample.
int16_t ToSample(float v) { return static_cast<int16_t>(static_cast<int>(std::rint(std::clamp(v, -1.f, 1.f) * 32767.f))); }

// Output frames [from, to) resampled from stereo source frames `h` (source frame `base`
// first, `end` in the whole sound; every frame the range reaches must be in `h`).
void CubicFrames(const float* h, int64_t base, int64_t end, double step, int64_t from, int64_t to, int16_t* dst) {
  // Clamps to the whole sound, not to what h holds, so the first and last frames repeat past the
  // ends.
  auto at = [&](int64_t i, int ch) { return h[size_t(std::clamp<int64_t>(i, 0, end - 1) - base) * 2 + ch]; };
  // Cubic (Catmull-Rom) interpolation: cheap and clean enough for music.
  auto cubic = [](float p0, float p1, float p2, float p3, float t) {
    // At t = 0 this is p1 and at t = 1 it is p2, so neighbouring segments meet without a step.
    return ToSample(p1 + 0.5f * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0))));
  };
  for (int64_t o = from; o < to; ++o) {
    // Computed from o each time, not summed up, so a range gives the same samples however the
    // sound is cut into pieces. With a step of 0.5, o = 7 gives x = 3.5: frame 3, t = 0.5, blended
    // from frames 2 to 5.
    const double x = double(o) * step;
    const int64_t i = static_cast<int64_t>(x);  // x >= 0: the floor, without a call per frame
    const float t = static_cast<float>(x - double(i));
    // All four neighbours exist here, so they are read straight from h; only the sound's edges pay
    // for clamping.
    if (i >= 1 && i + 2 < end) {
      const float* f = h + size_t(i - 1 - base) * 2;
      *dst++ = cubic(f[0], f[2], f[4], f[6], t);
      *dst++ = cubic(f[1], f[3], f[5], f[7], t);
    } else {
      for (int ch = 0; ch < 2; ++ch) *dst++ = cubic(at(i - 1, ch), at(i, ch), at(i + 1, ch), at(i + 2, ch), t);
    }
  }
}

// Rounds down: 1000 frames at 44100 become 1088 at 48000 (1088.4 before the cut).
int64_t OutFramesOf(int64_t in_frames, int source_rate, int rate) {
  return in_frames == 0 ? 0 : (source_rate == rate ? in_frames : int64_t(double(in_frames) * rate / source_rate));
}
}  // namespace

ClipBuilder::ClipBuilder(int channels, int source_rate, int rate, std::string name, int64_t expected_frames)
    : clip_(std::make_shared<AudioClip>()), channels_(channels), source_rate_(source_rate),
      step_(rate > 0 ? double(source_rate) / rate : 1) {
  clip_->name = std::move(name);
  clip_->rate = rate;
  // Zero channels marks the builder as unusable: Add and Finish then convert nothing, and no later
  // division meets a zero rate.
  if (channels_ <= 0 || source_rate_ <= 0 || rate <= 0) channels_ = 0;
  if (channels_ > 0 && expected_frames > 0) clip_->samples.reserve(static_cast<size_t>(OutFrames(expected_frames)) * 2);
}

int64_t ClipBuilder::OutFrames(int64_t n_in) const { return OutFramesOf(n_in, source_rate_, clip_->rate); }

void ClipBuilder::Add(const float* in, int64_t frames) {
  if (channels_ <= 0 || frames <= 0) return;
  // Mono input feeds both sides from channel 0; beyond two channels, only the first two are used.
  const int right = channels_ == 1 ? 0 : 1;
  // At equal rates the samples go straight into the clip, and history_ and Emit stay out of it.
  if (source_rate_ == clip_->rate) {
    auto& out = clip_->samples;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
      out[at + size_t(i) * 2] = ToSample(in[i * channels_]);
      out[at + size_t(i) * 2 + 1] = ToSample(in[i * channels_ + right]);
    }
    in_frames_ += frames;
    out_frames_ = in_frames_;
    return;
  }
  const size_t at = history_.size();
  history_.resize(at + static_cast<size_t>(frames) * 2);
  for (int64_t i = 0; i < frames; ++i) {
    history_[at + size_t(i) * 2] = in[i * channels_];
    history_[at + size_t(i) * 2 + 1] = in[i * channels_ + right];
  }
  // Must be raised before Emit, which takes in_frames_ as the end of the sound so far.
  in_frames_ += frames;
  Emit(OutFrames(in_frames_), false);
}

ClipRef ClipBuilder::Finish() {
  // The frames held back for want of neighbours come out now, with the last source frame repeated
  // in their place.
  if (channels_ > 0 && source_rate_ != clip_->rate) Emit(OutFrames(in_frames_), true);
  history_ = {};
  clip_->samples.shrink_to_fit();
  return clip_;
}

// Writes output frames up to `until`. With a step of 0.5 and 10 source frames seen, 20 outputs are
// asked for, but output 16 needs source frame 10, so only 16 are written until more input or the
// last call comes.
void ClipBuilder::Emit(int64_t until, bool last) {
  auto& out = clip_->samples;
  const int64_t end = in_frames_;  // source frames seen so far
  // Before the last piece, only the frames whose neighbours ahead have come.
  if (!last)
    while (until > out_frames_ && static_cast<int64_t>(std::floor(double(until - 1) * step_)) + 2 >= end) --until;
  if (until <= out_frames_) return;
  const size_t first = out.size();
  out.resize(first + size_t(until - out_frames_) * 2);
  CubicFrames(history_.data(), base_, end, step_, out_frames_, until, out.data() + first);
  out_frames_ = until;
  // Forget the frames no output needs any more (now and then: the erase moves the rest).
  const int64_t keep_from = std::max<int64_t>(0, static_cast<int64_t>(std::floor(double(out_frames_) * step_)) - 1);
  if (keep_from - base_ > 16384) {
    history_.erase(history_.begin(), history_.begin() + (keep_from - base_) * 2);
    // base_ names the source frame at the front of history_, so it has to move together with the
    // erase.
    base_ = keep_from;
  }
}

// ---- ClipStream ----

ClipStream::ClipStream(std::unique_ptr<SoundSource> source, int rate) : source_(std::move(source)), rate_(rate) {
  const int src_rate = source_ ? source_->Rate() : 0;
  if (source_ && source_->Channels() > 0 && src_rate > 0 && rate_ > 0) {
    source_frames_ = std::max<int64_t>(0, source_->Frames());
    frames_ = OutFramesOf(source_frames_, src_rate, rate_);
    step_ = double(src_rate) / rate_;
    same_rate_ = src_rate == rate_;
  }
  // The start is there before anyone plays it: a play or a retry begins without a decode.
  Prefetch(0);
}

ClipStream::~ClipStream() = default;

size_t ClipStream::CachedBlocks() const {
  std::lock_guard<std::mutex> lock(cache_mu_);
  return blocks_.size();
}

void ClipStream::Prefetch(int64_t pos, int blocks) {
  // Starts at the block holding pos and stops at the end of the sound. The cache lock is let go
  // before Decode, which takes it again itself.
  for (int64_t b = std::max<int64_t>(0, pos) / kBlockFrames, n = 0; n < blocks && b * kBlockFrames < frames_; ++b, ++n) {
    {
      std::lock_guard<std::mutex> lock(cache_mu_);
      if (blocks_.count(b)) continue;
    }
    Decode(b);
  }
}

// Gives at most what is left of one block, so callers must loop: two frames before a full block's
// end, a max of 100 yields *n = 2. The pointer is good only while *hold lives, since the cache may
// evict the block meanwhile. Out of range gives null and *n = 0.
const int16_t* ClipStream::Span(int64_t pos, int64_t max, int64_t* n, std::shared_ptr<const void>* hold) {
  *n = 0;
  if (pos < 0 || pos >= frames_ || max <= 0) return nullptr;
  const int64_t index = pos / kBlockFrames;
  Block b = Get(index);
  const int64_t off = pos - index * kBlockFrames;
  *n = std::min<int64_t>(max, static_cast<int64_t>(b->size() / 2) - off);
  *hold = b;
  return b->data() + off * 2;
}

ClipStream::Block ClipStream::Get(int64_t index) {
  {
    std::lock_guard<std::mutex> lock(cache_mu_);
    if (auto it = blocks_.find(index); it != blocks_.end()) {
      // Renewing the stamp on a hit is what makes eviction go by last use and not by age.
      it->second.second = ++uses_;
      return it->second.first;
    }
  }
  return Decode(index);
}

ClipStream::Block ClipStream::Decode(int64_t index) {
  // One decode at a time: source_, scratch_, the cursor and the tail are shared by all blocks. The
  // order is decode_mu_ first, then cache_mu_, which is not held while decoding, so cached blocks
  // stay available.
  std::lock_guard<std::mutex> decoding(decode_mu_);
  {
    std::lock_guard<std::mutex> lock(cache_mu_);
    // Another thread may have decoded this very block while we waited for decode_mu_.
    if (auto it = blocks_.find(index); it != blocks_.end()) return it->second.first;
  }
  auto block = std::make_shared<std::vector<int16_t>>();
  const int64_t o0 = index * kBlockFrames, o1 = std::min(frames_, o0 + kBlockFrames);
  if (o1 > o0) {
    block->resize(size_t(o1 - o0) * 2);
    if (same_rate_) {
      scratch_.resize(size_t(o1 - o0) * 2);
      ReadSource(o0, o1 - o0, scratch_.data());
      for (size_t k = 0; k < scratch_.size(); ++k) (*block)[k] = ToSample(scratch_[k]);
    } else {
      // The same source frames ClipBuilder would use: one behind, two ahead, clamped at the ends.
      const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(double(o0) * step_) - 1);
      // For outputs 100 to 199 with a step of 0.5, the range is source frames 49 to 101: 53
      // frames, unless the sound ends sooner.
      const int64_t hi = std::min(source_frames_ - 1, static_cast<int64_t>(double(o1 - 1) * step_) + 2);
      scratch_.resize(size_t(hi - lo + 1) * 2);
      ReadSource(lo, hi - lo + 1, scratch_.data());
      CubicFrames(scratch_.data(), lo, source_frames_, step_, o0, o1, block->data());
    }
  }
  std::lock_guard<std::mutex> lock(cache_mu_);
  // The block goes in before the eviction, which spares it by index along with block 0; that is
  // why the bound has one extra.
  blocks_[index] = {block, ++uses_};
  // Over the bound, the block used longest ago goes (never the first: retries start there).
  while (blocks_.size() > kMaxBlocks + 1) {
    auto old = blocks_.end();
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it)
      if (it->first != 0 && it->first != index && (old == blocks_.end() || it->second.second < old->second.second)) old = it;
    // Nothing left that may go; without this the loop would not end.
    if (old == blocks_.end()) break;
    blocks_.erase(old);
  }
  return block;
}

// Fills `stereo` with `count` frames from `from`, seeking only when it must. Blocks read in turn
// overlap a little when resampling: if the last read ended at cursor 102 and the next starts at
// 99, frames 99 to 101 come from the tail and the source simply reads on.
void ClipStream::ReadSource(int64_t from, int64_t count, float* stereo) {
  constexpr int64_t kTail = 8;
  int64_t done = 0;
  // A negative cursor_ means the source's position is unknown, so the tail is not used and a seek
  // is forced.
  if (cursor_ >= 0 && from >= tail_from_ && from <= cursor_) {
    done = std::min(count, cursor_ - from);
    std::copy_n(tail_.data() + size_t(from - tail_from_) * 2, size_t(done) * 2, stereo);
  } else if (!source_->Seek(from)) {
    cursor_ = -1;
    std::fill_n(stereo, size_t(count) * 2, 0.f);
    return;
  } else {
    cursor_ = tail_from_ = from;
    tail_.clear();
  }
  if (done == count) return;
  const int ch = source_->Channels(), right = ch == 1 ? 0 : 1;
  std::vector<float> buf(size_t(std::min<int64_t>(count - done, 4096)) * size_t(ch));
  while (done < count) {
    // Read may return less than asked, so the loop goes on until the count is met or nothing
    // comes.
    const int64_t got = source_->Read(buf.data(), std::min<int64_t>(count - done, 4096));
    if (got <= 0) break;
    for (int64_t i = 0; i < got; ++i) {
      stereo[size_t(done + i) * 2] = buf[size_t(i * ch)];
      stereo[size_t(done + i) * 2 + 1] = buf[size_t(i * ch + right)];
    }
    done += got;
  }
  if (done < count) {
    // The file ends early or fails: silence, and a seek before the next read.
    std::fill(stereo + done * 2, stereo + count * 2, 0.f);
    cursor_ = -1;
    return;
  }
  cursor_ = from + count;
  // Cut from the finished output, so it may include frames that themselves came from the old tail.
  const int64_t keep = std::min(kTail, count);
  tail_from_ = cursor_ - keep;
  tail_.assign(stereo + (count - keep) * 2, stereo + count * 2);
}

void AudioClip::Read(int64_t from, int64_t n, int16_t* out) const {
  const int64_t len = Frames();
  for (int64_t i = 0; i < n;) {
    const int64_t pos = from + i;
    if (pos < 0 || pos >= len) {
      // Silence before the start and after the end: from = -3, n = 5 gives three silent frames,
      // then frames 0 and 1.
      const int64_t gap = pos < 0 ? std::min(n - i, -pos) : n - i;
      std::fill_n(out + i * 2, gap * 2, int16_t{0});
      i += gap;
      continue;
    }
    int64_t got = std::min(n - i, len - pos);
    const int16_t* src = samples.data() + pos * 2;
    std::shared_ptr<const void> hold;
    // Span may shorten `got` to the end of a block; the outer loop then asks for the rest.
    if (stream) src = stream->Span(pos, got, &got, &hold);
    std::copy_n(src, got * 2, out + i * 2);
    i += got;
  }
}

// ---- Mixer ----

Mixer::Mixer(int rate) : rate_(rate > 0 ? rate : 48000) {}

Mixer::~Mixer() {
  {
    std::lock_guard<std::mutex> lock(feed_mu_);
    // Set under the lock, so the feeder cannot miss it between testing the flag and going to
    // sleep. The join must come before the members it uses are destroyed.
    feed_stop_ = true;
  }
  feed_cv_.notify_all();
  if (feeder_.joinable()) feeder_.join();
}

void Mixer::StartFeeder() {
  std::lock_guard<std::mutex> lock(feed_mu_);
  // Later calls find the thread running and do nothing; once stopping has begun, none is started.
  if (!feeder_.joinable() && !feed_stop_) feeder_ = std::thread([this] { Feed(); });
}

void Mixer::Feed() {
  std::unique_lock<std::mutex> lock(feed_mu_);
  std::vector<std::pair<std::shared_ptr<ClipStream>, int64_t>> wanted;
  // wait_for returns the flag, so each timeout of 15 ms runs one round and a stop ends the loop at
  // once.
  while (!feed_cv_.wait_for(lock, std::chrono::milliseconds(15), [this] { return feed_stop_; })) {
    lock.unlock();
    {
      std::lock_guard<std::mutex> voices(mu_);
      // The shared pointers copied here keep a stream alive through its decode even if its source
      // changes clips meanwhile. A paused voice still has `playing` set, so it is fed too.
      for (const auto& v : voices_)
        if (v->playing && v->clip && v->clip->stream) wanted.emplace_back(v->clip->stream, v->pos);
    }
    // Decoded outside the mixer's lock: the audio thread never waits for this.
    for (const auto& [stream, pos] : wanted) stream->Prefetch(pos);
    wanted.clear();
    lock.lock();
  }
}

void Mixer::SetMasterVolume(float v) {
  std::lock_guard<std::mutex> lock(mu_);
  master_ = std::max(0.f, v);
}

void Mixer::SetBusVolume(AudioBus bus, float v) {
  std::lock_guard<std::mutex> lock(mu_);
  // NaN would slip through clamp, so a value that is not finite becomes full volume.
  bus_volume_[static_cast<size_t>(bus)] = std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 1.f;
}

float Mixer::BusVolume(AudioBus bus) const {
  std::lock_guard<std::mutex> lock(mu_);
  return bus_volume_[static_cast<size_t>(bus)];
}

// The mixer's list and the caller share the voice. It stays listed, playing or not, until Release.
Mixer::VoiceRef Mixer::NewVoice() {
  auto v = std::make_shared<Voice>();
  std::lock_guard<std::mutex> lock(mu_);
  voices_.push_back(v);
  return v;
}

void Mixer::Release(const VoiceRef& v) {
  std::lock_guard<std::mutex> lock(mu_);
  voices_.erase(std::remove(voices_.begin(), voices_.end(), v), voices_.end());
}

void Mixer::PlayOneShot(ClipRef clip, float volume, AudioBus bus) {
  if (!clip || clip->Frames() == 0) return;
  // Filled in before it is listed, so Mix meets it complete; Mix also drops it once it has ended.
  auto v = std::make_shared<Voice>();
  v->bus = bus;
  v->clip = std::move(clip);
  v->volume = volume;
  v->one_shot = true;
  v->playing = true;
  std::lock_guard<std::mutex> lock(mu_);
  voices_.push_back(v);
}

int Mixer::ActiveVoices() const {
  std::lock_guard<std::mutex> lock(mu_);
  int n = 0;
  for (auto& v : voices_)
    if (v->playing && !v->paused) ++n;
  return n;
}

// Fits a line through the latest stamps, frame against time, to smooth out jittery callbacks. At a
// nominal 48000, a stamp more than 2400 frames (50 ms) off starts over.
void Mixer::DeviceLine::Add(double time, double frame, double nominal) {
  // A buffer far off the line means the device stalled or restarted: start a new line.
  if (ok && std::abs(f0 + (time - t0) * rate - frame) > 0.05 * nominal) n = head = 0;
  t[head] = time;
  f[head] = frame;
  head = (head + 1) % kStamps;
  n = std::min(n + 1, kStamps);
  double mt = 0, mf = 0;
  for (int i = 0; i < n; ++i) mt += t[i], mf += f[i];
  mt /= n;
  mf /= n;
  double r = nominal;
  // A few stamps give a wild slope, so the nominal rate holds until there are 32; after that the
  // fit may stray by 5% at most, 45600 to 50400 for 48000.
  if (n >= 32) {
    double stf = 0, stt = 0;
    for (int i = 0; i < n; ++i) {
      stf += (t[i] - mt) * (f[i] - mf);
      stt += (t[i] - mt) * (t[i] - mt);
    }
    if (stt > 0) r = std::clamp(stf / stt, nominal * 0.95, nominal * 1.05);
  }
  // A least-squares line passes through the mean point, which also keeps the sums small.
  t0 = mt;
  f0 = mf;
  rate = r;
  ok = true;
}

void Mixer::SetOutputLatency(double seconds) {
  std::lock_guard<std::mutex> lock(mu_);
  latency_ = std::max(0.0, seconds);
}

double Mixer::OutputLatency() const {
  std::lock_guard<std::mutex> lock(mu_);
  return latency_;
}

std::optional<double> Mixer::HeardFrame(double t) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (!line_.ok) return std::nullopt;
  // A frame is heard latency_ after the line's time for it. With t0 = 10, f0 = 480000 and a
  // latency of 0.05, frame 480000 is heard at 10.05; TimeHeard is the inverse.
  return line_.f0 + (t - line_.t0 - latency_) * line_.rate;
}

std::optional<double> Mixer::TimeHeard(double frame) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (!line_.ok) return std::nullopt;
  return line_.t0 + latency_ + (frame - line_.f0) / line_.rate;
}

std::optional<double> Mixer::DeviceRate() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (!line_.ok) return std::nullopt;
  return line_.rate;
}

// Marks run from oldest to newest, and the oldest goes when the array is full. v.pos is taken as
// it stands, so it must be set before the call.
void Mixer::RecordVoice(Voice& v, int64_t frame, bool playing) {
  if (v.n_marks == static_cast<int>(v.marks.size())) {
    std::rotate(v.marks.begin(), v.marks.begin() + 1, v.marks.end());
    --v.n_marks;
  }
  v.marks[v.n_marks++] = {frame, v.pos, playing};
}

void Mixer::Mix(float* out, int frames, double callback_time) {
  std::fill(out, out + frames * 2, 0.f);
  std::lock_guard<std::mutex> lock(mu_);
  const int64_t first = frames_mixed_.load();
  // The stamp pairs the callback's time with this buffer's first frame; a negative time leaves the
  // line as it was.
  if (callback_time >= 0) line_.Add(callback_time, double(first), double(rate_));
  const float kScale = 1.f / 32768.f;
  for (auto& vp : voices_) {
    Voice& v = *vp;
    // Read only before a RecordVoice call, which may shift the marks under this pointer.
    const Voice::Mark* last = v.n_marks > 0 ? &v.marks[v.n_marks - 1] : nullptr;
    const bool was_playing = last && last->playing;
    if (!v.playing || v.paused || !v.clip) {
      if (was_playing) RecordVoice(v, first, false);
      continue;
    }
    const int64_t len = v.clip->Frames();
    if (len == 0) {
      v.playing = false;
      continue;
    }
    int off = 0;
    if (v.start_frame >= 0) {
      if (v.start_frame >= first + frames) continue;  // starts in a later buffer
      // Starts inside the buffer: with first = 4800 and a start at 5000, the first 200 frames stay
      // untouched. A start already past begins at frame 0 with nothing skipped.
      off = static_cast<int>(std::max<int64_t>(0, v.start_frame - first));
      v.start_frame = -1;
    }
    // A mark is needed only where play begins or jumps. From a mark at frame 1000, pos 0, frame
    // 1480 should find pos 480; any other pos means a seek.
    if (!was_playing || last->pos + (first + off - last->frame) != v.pos) RecordVoice(v, first + off, true);
    const float g = v.volume * master_ * bus_volume_[static_cast<size_t>(v.bus)] * kScale;
    ClipStream* stream = v.clip->stream.get();
    std::shared_ptr<const void> hold;
    int i = off;
    while (i < frames) {
      if (v.pos >= len) {
        if (v.loop) {
          v.pos = 0;
          // The wrap breaks the steady run of positions, so it needs a mark of its own.
          RecordVoice(v, first + i, true);
        } else {
          v.playing = false;
          v.pos = len;
          break;
        }
      }
      int64_t n = std::min<int64_t>(frames - i, len - v.pos);
      // For a stream, n shrinks to what one block holds and the while loop fetches the next;
      // `hold` keeps the block alive while it is summed.
      const int16_t* s = stream ? stream->Span(v.pos, n, &n, &hold) : v.clip->samples.data() + v.pos * 2;
      float* o = out + i * 2;
      for (int64_t k = 0; k < n; ++k) {
        o[k * 2] += s[k * 2] * g;
        o[k * 2 + 1] += s[k * 2 + 1] * g;
      }
      i += static_cast<int>(n);
      v.pos += n;
    }
    // A clip that ends exactly with the buffer stops now, so its end mark carries the right frame
    // and not one from the next call.
    if (v.pos >= len && !v.loop) v.playing = false;
    if (!v.playing) RecordVoice(v, first + i, false);
  }
  voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                               [](const VoiceRef& v) { return v->one_shot && !v->playing; }),
                voices_.end());
  // Summed voices can pass full scale, so the limit is applied once, after all of them.
  for (int i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.f, 1.f);
  // Advanced under mu_, so PlayAt compares its start with a count no buffer is halfway through.
  frames_mixed_.fetch_add(frames);
}

// ---- AudioSource ----

AudioSource::AudioSource(Mixer& m) : m_(m), v_(m.NewVoice()) {}
// Uses the mixer, which therefore has to outlive its sources.
AudioSource::~AudioSource() { m_.Release(v_); }

void AudioSource::SetClip(ClipRef c) {
  // Called before mu_ is taken, so the feeder's lock and the mixer's are not nested.
  if (c && c->stream) m_.StartFeeder();
  std::lock_guard<std::mutex> lock(m_.mu_);
  v_->clip = std::move(c);
  v_->pos = 0;
  v_->playing = false;
  v_->paused = false;
  // Old marks speak of the former clip's positions and would mislead HeardAt.
  v_->n_marks = 0;
}
ClipRef AudioSource::Clip() const {
  std::lock_guard<std::mutex> lock(m_.mu_);
  return v_->clip;
}
void AudioSource::Play() {
  std::lock_guard<std::mutex> lock(m_.mu_);
  v_->pos = 0;
  v_->start_frame = -1;
  v_->playing = v_->clip != nullptr;
  v_->paused = false;
}
void AudioSource::PlayScheduled(double t) {
  std::lock_guard<std::mutex> lock(m_.mu_);
  v_->pos = 0;
  // Here t counts seconds of mixed output, not the device clock: 2.0 at 48000 is frame 96000.
  v_->start_frame = std::max<int64_t>(0, static_cast<int64_t>(std::nearbyint(t * m_.rate_)));
  v_->playing = v_->clip != nullptr;
  v_->paused = false;
}
void AudioSource::Pause() {
  std::lock_guard<std::mutex> lock(m_.mu_);
  // `playing` stays set and pos stays put, so UnPause resumes from the same frame; Mix leaves the
  // mark that shows the break.
  if (v_->playing) v_->paused = true;
}
void AudioSource::UnPause() {
  std::lock_guard<std::mutex> lock(m_.mu_);
  v_->paused = false;
}
void AudioSource::Stop() {
  std::lock_guard<std::mutex> lock(m_.mu_);
  v_->playing = false;
  v_->paused = false;
  v_->pos = 0;
  v_->start_frame = -1;
}
void AudioSource::SetLoop(bool l) {
  std::lock_guard<std::mutex> lock(m_.mu_);
  v_->loop = l;
}
void AudioSource::SetVolume(float vol) {
  std::lock_guard<std::mutex> lock(m_.mu_);
  v_->volume = std::max(0.f, vol);
}
void AudioSource::SetBus(AudioBus bus) {
  std::lock_guard<std::mutex> lock(m_.mu_);
  v_->bus = bus;
}
float AudioSource::Volume() const {
  std::lock_guard<std::mutex> lock(m_.mu_);
  return v_->volume;
}
bool AudioSource::IsPlaying() const {
  std::lock_guard<std::mutex> lock(m_.mu_);
  return v_->playing && !v_->paused;
}
double AudioSource::Time() const {
  std::lock_guard<std::mutex> lock(m_.mu_);
  // The mixing position, which moves a buffer at a time and runs ahead of the ear; HeardAt gives
  // what is heard.
  return double(v_->pos) / m_.rate_;
}
void AudioSource::SetTime(double t) {
  const int64_t p = static_cast<int64_t>(std::nearbyint(std::max(0.0, t) * m_.rate_));
  // A jump in a streamed clip finds its first block decoded (here, not on the audio thread).
  if (ClipRef c = Clip(); c && c->stream) c->stream->Prefetch(p, 1);
  std::lock_guard<std::mutex> lock(m_.mu_);
  // Clip() above takes mu_ itself, so this lock can only come after it. A jump past the end lands
  // on the end, where Mix stops or loops the voice.
  v_->pos = v_->clip ? std::min(p, v_->clip->Frames()) : p;
}

std::optional<AudioSource::Heard> AudioSource::HeardAt(double now) const {
  std::lock_guard<std::mutex> lock(m_.mu_);
  const Mixer::DeviceLine& l = m_.line_;
  if (!l.ok) return std::nullopt;
  const double frame = l.f0 + (now - l.t0 - m_.latency_) * l.rate;
  Heard h;
  const Mixer::Voice& v = *v_;
  // Looks for the newest mark already heard; later ones belong to sound mixed but still on its
  // way. From a playing mark at frame 48000, pos 0, a heard frame of 60000 gives 0.25 s at 48000.
  for (int i = v.n_marks - 1; i >= 0; --i) {
    const Mixer::Voice::Mark& mk = v.marks[i];
    if (mk.frame > frame) continue;
    h.started = true;
    h.playing = mk.playing;
    double pos = mk.pos + (mk.playing ? frame - mk.frame : 0.0);
    if (v.clip) pos = std::min(pos, double(v.clip->Frames()));
    h.seconds = pos / m_.rate_;
    return h;
  }
  // Scheduled to start in a buffer the device has not asked for yet although its time has
  // come by the line (an audio thread running late): the device plays it from its frame.
  if (v.playing && !v.paused && v.start_frame >= 0 && frame >= double(v.start_frame)) {
    h.started = h.playing = true;
    h.seconds = (frame - double(v.start_frame)) / m_.rate_;
  }
  return h;  // not heard yet
}

// The inverse of HeardAt: the clock time at which a clip position is heard, possibly still to
// come. It takes the newest playing mark at or before that position, so after a loop or seek the
// latest pass counts.
std::optional<double> AudioSource::TimeHeardOf(double seconds) const {
  std::lock_guard<std::mutex> lock(m_.mu_);
  const Mixer::DeviceLine& l = m_.line_;
  const Mixer::Voice& v = *v_;
  if (!l.ok || v.n_marks == 0) return std::nullopt;
  const double pos = seconds * m_.rate_;
  for (int i = v.n_marks - 1; i >= 0; --i) {
    const Mixer::Voice::Mark& mk = v.marks[i];
    if (!mk.playing) {
      if (i == v.n_marks - 1) return std::nullopt;  // paused or stopped now
      continue;
    }
    if (mk.pos > pos) continue;
    return l.t0 + m_.latency_ + (mk.frame + (pos - mk.pos) - l.f0) / l.rate;
  }
  return std::nullopt;
}

// ---- KeySoundPlayer ----

KeySoundPlayer::KeySoundPlayer(Mixer& m, int voices) : m_(m) {
  // The voices are listed once, at least 16 of them, and reused, so a key sound needs no new
  // voice.
  for (int i = 0; i < std::max(16, voices); ++i) {
    voices_.push_back(m_.NewVoice());
    voices_.back()->bus = AudioBus::KeySound;
  }
}
KeySoundPlayer::~KeySoundPlayer() {
  for (auto& v : voices_) m_.Release(v);
}
void KeySoundPlayer::Load(int slot, ClipRef clip) {
  // A null clip leaves the slot as it was. Voices already sounding hold their own reference to the
  // old one.
  if (clip) slots_[slot] = std::move(clip);
}
void KeySoundPlayer::Unload(int slot) {
  auto it = slots_.find(slot);
  if (it == slots_.end()) return;
  std::lock_guard<std::mutex> lock(m_.mu_);
  // Voices are matched by clip, not by slot, and must let go of it under mu_, as Mix reads it
  // there.
  for (auto& v : voices_)
    if (v->clip == it->second) v->playing = false, v->clip = nullptr;
  slots_.erase(it);
}
void KeySoundPlayer::UnloadAll() {
  std::lock_guard<std::mutex> lock(m_.mu_);
  for (auto& v : voices_) v->playing = false, v->clip = nullptr;
  slots_.clear();
}
void KeySoundPlayer::Play(int slot, float volume) { PlayAt(slot, -1, volume); }

void KeySoundPlayer::PlayAt(int slot, double when, float volume) {
  auto it = slots_.find(slot);
  if (it == slots_.end() || voices_.empty()) return;
  std::lock_guard<std::mutex> lock(m_.mu_);
  // A free voice, or else the one that started longest ago.
  Mixer::Voice* pick = nullptr;
  for (auto& v : voices_)
    if (!v->playing) {
      pick = v.get();
      break;
    }
  if (!pick) {
    // Serials grow with each play, so the smallest belongs to the voice started longest ago; it is
    // cut off and reused.
    pick = voices_.front().get();
    for (auto& v : voices_)
      if (v->serial < pick->serial) pick = v.get();
  }
  int64_t start = -1;
  const Mixer::DeviceLine& l = m_.line_;
  if (when >= 0 && l.ok) {
    // Turns a clock time into an output frame. With t0 = 10, f0 = 480000, latency 0.02 and `when`
    // 10.03, this is 480480. If that frame is already mixed, start stays -1 and the sound begins
    // with the next buffer.
    const int64_t f = static_cast<int64_t>(std::llround(l.f0 + (when - l.t0 - m_.latency_) * l.rate));
    if (f > m_.frames_mixed_.load()) start = f;
  }
  pick->clip = it->second;
  pick->volume = volume * volume_;
  pick->pos = 0;
  pick->loop = false;
  pick->paused = false;
  pick->start_frame = start;
  pick->serial = ++serial_;
  pick->playing = true;
}

void KeySoundPlayer::CancelPending() {
  std::lock_guard<std::mutex> lock(m_.mu_);
  // Voices already sounding had start_frame reset to -1 by Mix, so they play on; only those still
  // waiting are dropped.
  const int64_t mixed = m_.frames_mixed_.load();
  for (auto& v : voices_)
    if (v->playing && v->start_frame > mixed) v->playing = false, v->start_frame = -1;
}

}  // namespace lx
