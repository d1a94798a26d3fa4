#include "platform/eng/mixer.h"

#include <algorithm>
#include <cmath>

namespace lx {

ClipRef MakeClip(const std::vector<float>& in, int channels, int src_rate, int rate, std::string name) {
  ClipBuilder b(channels, src_rate, rate, std::move(name));
  if (channels > 0) b.Add(in.data(), static_cast<int64_t>(in.size()) / channels);
  return b.Finish();
}

namespace {
int16_t ToSample(float v) { return static_cast<int16_t>(std::lrint(std::clamp(v, -1.f, 1.f) * 32767.f)); }
}  // namespace

ClipBuilder::ClipBuilder(int channels, int source_rate, int rate, std::string name, int64_t expected_frames)
    : clip_(std::make_shared<AudioClip>()), channels_(channels), source_rate_(source_rate),
      step_(rate > 0 ? double(source_rate) / rate : 1) {
  clip_->name = std::move(name);
  clip_->rate = rate;
  if (channels_ <= 0 || source_rate_ <= 0 || rate <= 0) channels_ = 0;
  if (channels_ > 0 && expected_frames > 0) clip_->samples.reserve(static_cast<size_t>(OutFrames(expected_frames)) * 2);
}

int64_t ClipBuilder::OutFrames(int64_t n_in) const {
  const int rate = clip_->rate;
  return n_in == 0 ? 0 : (source_rate_ == rate ? n_in : int64_t(double(n_in) * rate / source_rate_));
}

void ClipBuilder::Add(const float* in, int64_t frames) {
  if (channels_ <= 0 || frames <= 0) return;
  const int right = channels_ == 1 ? 0 : 1;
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
  in_frames_ += frames;
  Emit(OutFrames(in_frames_), false);
}

ClipRef ClipBuilder::Finish() {
  if (channels_ > 0 && source_rate_ != clip_->rate) Emit(OutFrames(in_frames_), true);
  history_ = {};
  clip_->samples.shrink_to_fit();
  return clip_;
}

void ClipBuilder::Emit(int64_t until, bool last) {
  auto& out = clip_->samples;
  const int64_t end = in_frames_;  // source frames seen so far
  const float* h = history_.data();
  auto at = [&](int64_t i, int ch) { return h[size_t(std::clamp<int64_t>(i, 0, end - 1) - base_) * 2 + ch]; };
  for (; out_frames_ < until; ++out_frames_) {
    // Cubic (Catmull-Rom) interpolation: cheap and clean enough for music.
    const double x = double(out_frames_) * step_;
    const int64_t i = static_cast<int64_t>(std::floor(x));
    if (!last && i + 2 >= end) break;  // its neighbours ahead have not come yet
    const float t = static_cast<float>(x - double(i));
    for (int ch = 0; ch < 2; ++ch) {
      float p0, p1, p2, p3;
      if (i >= 1 && i + 2 < end) {
        const float* f = h + size_t(i - 1 - base_) * 2 + ch;
        p0 = f[0], p1 = f[2], p2 = f[4], p3 = f[6];
      } else {
        p0 = at(i - 1, ch), p1 = at(i, ch), p2 = at(i + 1, ch), p3 = at(i + 2, ch);
      }
      out.push_back(ToSample(p1 + 0.5f * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)))));
    }
  }
  // Forget the frames no output needs any more (now and then: the erase moves the rest).
  const int64_t keep_from = std::max<int64_t>(0, static_cast<int64_t>(std::floor(double(out_frames_) * step_)) - 1);
  if (keep_from - base_ > 16384) {
    history_.erase(history_.begin(), history_.begin() + (keep_from - base_) * 2);
    base_ = keep_from;
  }
}

Mixer::Mixer(int rate) : rate_(rate > 0 ? rate : 48000) {}
Mixer::~Mixer() = default;

void Mixer::SetMasterVolume(float v) {
  std::lock_guard<std::mutex> lock(mu_);
  master_ = std::max(0.f, v);
}

void Mixer::SetBusVolume(AudioBus bus, float v) {
  std::lock_guard<std::mutex> lock(mu_);
  bus_volume_[static_cast<size_t>(bus)] = std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 1.f;
}

float Mixer::BusVolume(AudioBus bus) const {
  std::lock_guard<std::mutex> lock(mu_);
  return bus_volume_[static_cast<size_t>(bus)];
}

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
  if (n >= 32) {
    double stf = 0, stt = 0;
    for (int i = 0; i < n; ++i) {
      stf += (t[i] - mt) * (f[i] - mf);
      stt += (t[i] - mt) * (t[i] - mt);
    }
    if (stt > 0) r = std::clamp(stf / stt, nominal * 0.95, nominal * 1.05);
  }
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
  if (callback_time >= 0) line_.Add(callback_time, double(first), double(rate_));
  const float kScale = 1.f / 32768.f;
  for (auto& vp : voices_) {
    Voice& v = *vp;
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
      off = static_cast<int>(std::max<int64_t>(0, v.start_frame - first));
      v.start_frame = -1;
    }
    if (!was_playing || last->pos + (first + off - last->frame) != v.pos) RecordVoice(v, first + off, true);
    const float g = v.volume * master_ * bus_volume_[static_cast<size_t>(v.bus)] * kScale;
    const int16_t* s = v.clip->samples.data();
    int i = off;
    for (; i < frames; ++i) {
      if (v.pos >= len) {
        if (v.loop) {
          v.pos = 0;
          RecordVoice(v, first + i, true);
        } else {
          v.playing = false;
          v.pos = len;
          break;
        }
      }
      out[i * 2] += s[v.pos * 2] * g;
      out[i * 2 + 1] += s[v.pos * 2 + 1] * g;
      ++v.pos;
    }
    if (v.pos >= len && !v.loop) v.playing = false;
    if (!v.playing) RecordVoice(v, first + i, false);
  }
  voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                               [](const VoiceRef& v) { return v->one_shot && !v->playing; }),
                voices_.end());
  for (int i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.f, 1.f);
  frames_mixed_.fetch_add(frames);
}

// ---- AudioSource ----

AudioSource::AudioSource(Mixer& m) : m_(m), v_(m.NewVoice()) {}
AudioSource::~AudioSource() { m_.Release(v_); }

void AudioSource::SetClip(ClipRef c) {
  std::lock_guard<std::mutex> lock(m_.mu_);
  v_->clip = std::move(c);
  v_->pos = 0;
  v_->playing = false;
  v_->paused = false;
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
  v_->start_frame = std::max<int64_t>(0, static_cast<int64_t>(std::nearbyint(t * m_.rate_)));
  v_->playing = v_->clip != nullptr;
  v_->paused = false;
}
void AudioSource::Pause() {
  std::lock_guard<std::mutex> lock(m_.mu_);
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
  return double(v_->pos) / m_.rate_;
}
void AudioSource::SetTime(double t) {
  std::lock_guard<std::mutex> lock(m_.mu_);
  int64_t p = static_cast<int64_t>(std::nearbyint(std::max(0.0, t) * m_.rate_));
  if (v_->clip) p = std::min(p, v_->clip->Frames());
  v_->pos = p;
}

std::optional<AudioSource::Heard> AudioSource::HeardAt(double now) const {
  std::lock_guard<std::mutex> lock(m_.mu_);
  const Mixer::DeviceLine& l = m_.line_;
  if (!l.ok) return std::nullopt;
  const double frame = l.f0 + (now - l.t0 - m_.latency_) * l.rate;
  Heard h;
  const Mixer::Voice& v = *v_;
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
  for (int i = 0; i < std::max(16, voices); ++i) {
    voices_.push_back(m_.NewVoice());
    voices_.back()->bus = AudioBus::KeySound;
  }
}
KeySoundPlayer::~KeySoundPlayer() {
  for (auto& v : voices_) m_.Release(v);
}
void KeySoundPlayer::Load(int slot, ClipRef clip) {
  if (clip) slots_[slot] = std::move(clip);
}
void KeySoundPlayer::Unload(int slot) {
  auto it = slots_.find(slot);
  if (it == slots_.end()) return;
  std::lock_guard<std::mutex> lock(m_.mu_);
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
    pick = voices_.front().get();
    for (auto& v : voices_)
      if (v->serial < pick->serial) pick = v.get();
  }
  int64_t start = -1;
  const Mixer::DeviceLine& l = m_.line_;
  if (when >= 0 && l.ok) {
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
  const int64_t mixed = m_.frames_mixed_.load();
  for (auto& v : voices_)
    if (v->playing && v->start_frame > mixed) v->playing = false, v->start_frame = -1;
}

}  // namespace lx
