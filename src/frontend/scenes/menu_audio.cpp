#include "frontend/scenes/menu_audio.h"

#include <cmath>
#include <map>
#include <random>

namespace lx::scenes {

namespace {

constexpr int kSynthRate = 24000;
constexpr double kPi = 3.14159265358979323846;

double Midi(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Adds one note into a stereo buffer; with `wrap` the tail continues at the start, so a
// loop made this way has no seam.
void AddNote(std::vector<float>& buf, double start_s, double len_s, double note, float gain, double attack,
             double release, int kind, bool wrap, float pan = 0.f) {
  const int64_t frames = int64_t(buf.size() / 2);
  const double f = Midi(note);
  const int64_t n = int64_t((len_s + release) * kSynthRate);
  const int64_t s0 = int64_t(start_s * kSynthRate);
  const float gl = gain * (1.f - pan) * 0.5f + gain * 0.5f, gr = gain * (1.f + pan) * 0.5f + gain * 0.5f;
  for (int64_t i = 0; i < n; ++i) {
    int64_t at = s0 + i;
    if (at >= frames) {
      if (!wrap) break;
      at %= frames;
    }
    const double t = double(i) / kSynthRate;
    double env = t < attack ? t / attack : 1.0;
    if (t > len_s) env *= std::exp(-(t - len_s) / std::max(0.01, release / 4));
    double v = 0;
    const double ph = 2 * kPi * f * t;
    switch (kind) {
      case 0:  // pad: two detuned soft voices
        v = 0.5 * std::sin(ph) + 0.25 * std::sin(ph * 1.003 + 0.3) + 0.12 * std::sin(ph * 2.001) +
            0.06 * std::sin(ph * 3.0);
        break;
      case 1:  // pluck
        v = (std::sin(ph) + 0.35 * std::sin(2 * ph) + 0.15 * std::sin(3 * ph)) * std::exp(-t * 7.0);
        break;
      case 2:  // bass
        v = (std::sin(ph) + 0.2 * std::sin(2 * ph)) * std::exp(-t * 2.2);
        break;
    }
    buf[size_t(at) * 2] += float(v * env) * gl;
    buf[size_t(at) * 2 + 1] += float(v * env) * gr;
  }
}

void AddKick(std::vector<float>& buf, double start_s, float gain) {
  const int64_t frames = int64_t(buf.size() / 2);
  const int64_t s0 = int64_t(start_s * kSynthRate);
  double ph = 0;
  for (int64_t i = 0; i < int64_t(0.25 * kSynthRate); ++i) {
    const int64_t at = (s0 + i) % frames;
    const double t = double(i) / kSynthRate;
    ph += 2 * kPi * (45 + 90 * std::exp(-t * 30)) / kSynthRate;
    const float v = float(std::sin(ph) * std::exp(-t * 14)) * gain;
    buf[size_t(at) * 2] += v;
    buf[size_t(at) * 2 + 1] += v;
  }
}

void Normalize(std::vector<float>& buf, float peak) {
  float m = 0;
  for (float v : buf) m = std::max(m, std::fabs(v));
  if (m > 0)
    for (float& v : buf) v *= peak / m;
}

// A calm progression at 96 BPM: Am - F - C - G, pads, a bass and an arpeggio.
constexpr double kBeat = 60.0 / 96.0;
constexpr double kBar = 4 * kBeat;
const int kChords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};

ClipRef MakeIntro(int rate) {
  const double len = 2 * kBar;
  std::vector<float> buf(size_t(len * kSynthRate) * 2, 0.f);
  for (int bar = 0; bar < 2; ++bar)
    for (int k = 0; k < 3; ++k)
      AddNote(buf, bar * kBar, kBar, kChords[bar == 0 ? 0 : 3][k], 0.16f, bar == 0 ? 2.0 : 0.3, 0.6, 0, false,
              (k - 1) * 0.4f);
  // A rising arpeggio into the loop.
  for (int i = 0; i < 8; ++i) AddNote(buf, kBar + i * kBeat / 2, 0.2, 67 + (i % 4) * 2 + (i / 4) * 5, 0.1f, 0.005, 0.2, 1, false);
  Normalize(buf, 0.32f);
  return MakeClip(buf, 2, kSynthRate, rate, "menu/intro");
}

ClipRef MakeLoop(int rate) {
  const double len = 4 * kBar;
  std::vector<float> buf(size_t(len * kSynthRate) * 2, 0.f);
  const int arp[8] = {0, 1, 2, 1, 0, 2, 1, 2};
  for (int bar = 0; bar < 4; ++bar) {
    const double t0 = bar * kBar;
    for (int k = 0; k < 3; ++k) AddNote(buf, t0, kBar, kChords[bar][k], 0.14f, 0.4, 0.8, 0, true, (k - 1) * 0.4f);
    AddNote(buf, t0, kBar * 0.9, kChords[bar][0] - 12, 0.22f, 0.01, 0.3, 2, true);
    for (int i = 0; i < 8; ++i)
      AddNote(buf, t0 + i * kBeat / 2, 0.18, kChords[bar][arp[i]] + 12, 0.09f, 0.004, 0.25, 1, true,
              (i % 2 ? 0.5f : -0.5f));
    for (int b = 0; b < 4; ++b) AddKick(buf, t0 + b * kBeat, 0.18f);
  }
  Normalize(buf, 0.32f);
  return MakeClip(buf, 2, kSynthRate, rate, "menu/loop");
}

ClipRef MakeSweep(int rate, bool closing) {
  const double len = closing ? 0.7 : 0.5;
  std::vector<float> buf(size_t(len * kSynthRate) * 2, 0.f);
  std::mt19937 rng(closing ? 7 : 11);
  std::uniform_real_distribution<float> u(-1.f, 1.f);
  float lp = 0;
  for (size_t i = 0; i < buf.size() / 2; ++i) {
    const double t = double(i) / kSynthRate, k = t / len;
    // Filtered noise whose brightness falls (closing) or rises (opening).
    const float cut = float(closing ? 0.35 * (1 - k) + 0.02 : 0.04 + 0.3 * k);
    lp += cut * (u(rng) - lp);
    double v = lp * std::sin(kPi * k) * 0.9;
    if (closing && t > 0.42) v += std::sin(2 * kPi * 70 * t) * std::exp(-(t - 0.42) * 16) * 0.8;
    if (!closing) v += 0.25 * std::sin(2 * kPi * Midi(76 + 7 * k) * t) * std::exp(-t * 5);
    buf[i * 2] = buf[i * 2 + 1] = float(v);
  }
  Normalize(buf, 0.5f);
  return MakeClip(buf, 2, kSynthRate, rate, closing ? "menu/shutter_close" : "menu/shutter_open");
}

ClipRef MakeTick(int rate) {
  std::vector<float> buf(size_t(0.05 * kSynthRate) * 2, 0.f);
  for (size_t i = 0; i < buf.size() / 2; ++i) {
    const double t = double(i) / kSynthRate;
    buf[i * 2] = buf[i * 2 + 1] = float(std::sin(2 * kPi * 1800 * t) * std::exp(-t * 120) * 0.4);
  }
  return MakeClip(buf, 2, kSynthRate, rate, "menu/tick");
}

// The content may ship its own clips under these names.
ClipRef FromContent(const char* path) {
  App* app = App::Current();
  if (!app || !app->resources().Exists(path)) return nullptr;
  return app->resources().Clip(path);
}

struct Voice {
  std::unique_ptr<AudioSource> source;
  int frames_left = 0;  // frames before we look whether it ended
};
// Never destroyed at exit: the voices must go before the mixer, which StopAll sees to.
std::vector<Voice>& Voices() {
  static auto* v = new std::vector<Voice>();
  return *v;
}

}  // namespace

const MenuClips& MenuClips::Get(Mixer& mixer) {
  static std::map<int, MenuClips> cache;
  auto it = cache.find(mixer.Rate());
  if (it != cache.end()) return it->second;
  MenuClips c;
  const int rate = mixer.Rate();
  c.intro = FromContent("Audio/Menu/menu_intro");
  c.loop = FromContent("Audio/Menu/menu_loop");
  if (!c.intro || !c.loop) {
    c.intro = MakeIntro(rate);
    c.loop = MakeLoop(rate);
  }
  c.shutter_close = FromContent("Audio/Effects/Shutter_Close");
  if (!c.shutter_close) c.shutter_close = MakeSweep(rate, true);
  c.shutter_open = FromContent("Audio/Effects/Shutter_Open");
  if (!c.shutter_open) c.shutter_open = MakeSweep(rate, false);
  c.tick = MakeTick(rate);
  // Made by the art generator; the tick stands in when the content has none.
  auto menu = [&](const char* path) {
    ClipRef clip = FromContent(path);
    return clip ? clip : c.tick;
  };
  c.tap = menu("Audio/Effects/UI_Tap");
  c.confirm = menu("Audio/Effects/UI_Confirm");
  c.cancel = menu("Audio/Effects/UI_Cancel");
  c.error = menu("Audio/Effects/UI_Error");
  return cache.emplace(rate, std::move(c)).first->second;
}

bool UiSoundGate::Admit(UiSound kind, double now) {
  if (kind == UiSound::None) return false;
  auto rank = [](UiSound k) { return k == UiSound::Error ? 3 : (k == UiSound::Tap ? 1 : 2); };
  if (now >= last_time_ && now - last_time_ < kMoment && rank(kind) <= rank(last_)) return false;
  last_time_ = now;
  last_ = kind;
  return true;
}

void PlayUiSound(UiSound kind) {
  App* app = App::Current();
  static UiSoundGate gate;
  if (!app || !gate.Admit(kind, app->time().UnscaledTime())) return;
  const MenuClips& clips = MenuClips::Get(app->audio());
  const ClipRef& clip = kind == UiSound::Confirm  ? clips.confirm
                        : kind == UiSound::Cancel ? clips.cancel
                        : kind == UiSound::Error  ? clips.error
                                                  : clips.tap;
  app->audio().PlayOneShot(clip, 0.8f);
}

void TransitionSounds::Play(Mixer& mixer, ClipRef clip, float volume) {
  if (!clip) return;
  Voice v;
  v.source = std::make_unique<AudioSource>(mixer);
  v.source->SetClip(std::move(clip));
  v.source->SetVolume(volume);
  v.source->Play();
  v.frames_left = 3;
  Voices().push_back(std::move(v));
}

void TransitionSounds::StopAll() { Voices().clear(); }

void TransitionSounds::Tick() {
  auto& vs = Voices();
  for (auto& v : vs)
    if (v.frames_left > 0) --v.frames_left;
  std::erase_if(vs, [](const Voice& v) { return v.frames_left == 0 && !v.source->IsPlaying(); });
}

size_t TransitionSounds::Count() { return Voices().size(); }

MenuMusic::MenuMusic(Mixer& mixer) : mixer_(mixer), a_(mixer), b_(mixer) {
  a_.SetBus(AudioBus::Music);
  b_.SetBus(AudioBus::Music);
}
MenuMusic::~MenuMusic() = default;

namespace {
void Schedule(AudioSource& a, AudioSource& b, const MenuClips& clips, const std::vector<frontend::ScheduledClip>& list) {
  for (const auto& s : list) {
    AudioSource& src = s.source == frontend::MusicSource::A ? a : b;
    src.SetClip(s.clip == frontend::MusicClip::Intro ? clips.intro : clips.loop);
    src.PlayScheduled(s.start_dsp);
  }
}
}  // namespace

void MenuMusic::Start(Scene& scene) {
  const MenuClips& clips = MenuClips::Get(mixer_);
  sched_ = std::make_unique<frontend::AudioLoopScheduler>(clips.intro ? clips.intro->Length() : 0,
                                                           clips.loop ? clips.loop->Length() : 0);
  a_.SetVolume(0.7f);
  b_.SetVolume(0.7f);
  Schedule(a_, b_, clips, sched_->StartBgm(mixer_.HardwareTime()));
  started_ = true;
  // The scheduler itself: queues the next clip about a second ahead, on real time.
  scene.StartRoutine([](MenuMusic* self, const MenuClips* clips) -> Routine {
    for (;;) {
      std::optional<double> wait;
      Schedule(self->a_, self->b_, *clips, self->sched_->Poll(self->mixer_.HardwareTime(), wait));
      if (!wait) co_return;
      co_await WaitRealSeconds(std::max(0.0, *wait));
    }
  }(this, &clips));
}

void MenuMusic::FadeOut() {
  if (!started_) return;
  fade_.emplace(a_.Volume(), b_.Volume());
}

void MenuMusic::Step(float unscaled_dt) {
  if (!fade_ || fade_->Stopped()) return;
  fade_->Step(unscaled_dt);
  if (auto v = fade_->VolumeA()) a_.SetVolume(*v);
  if (auto v = fade_->VolumeB()) b_.SetVolume(*v);
  if (fade_->Stopped()) {
    a_.Stop();
    b_.Stop();
  }
}

bool MenuMusic::Playing() const { return a_.IsPlaying() || b_.IsPlaying(); }

void PreviewPlayer::Play(const std::string& path, float start) {
  if (path == path_ && (source_.IsPlaying() || pending_.Valid())) return;
  Stop();
  path_ = path;
  start_ = start;
  App* app = App::Current();
  if (!app || path.empty() || !app->resources().Exists(path)) return;  // a missing clip leaves silence
  if (start > 0) {
    pending_ = app->resources().ClipAsync(path);
    return;
  }
  ClipRef clip = app->resources().Clip(path);
  if (!clip) return;
  source_.SetClip(clip);
  source_.SetLoop(true);
  source_.SetVolume(0.8f);
  source_.Play();
}

void PreviewPlayer::Tick() {
  if (pending_.Valid() && pending_.Ready()) {
    ClipRef clip = pending_.Get();
    pending_ = {};
    if (!clip || path_.empty()) return;
    source_.SetClip(clip);
    source_.SetLoop(true);
    source_.SetVolume(0.8f);
    source_.Play();
    source_.SetTime(start_);
  }
  if (start_ > 0 && source_.IsPlaying() && source_.Time() >= start_ + kWindow) source_.SetTime(start_);
}

void PreviewPlayer::Stop() {
  pending_ = {};
  source_.Stop();
  source_.SetClip(nullptr);
  if (!path_.empty())
    if (App* app = App::Current()) app->resources().Release(path_);
  path_.clear();
}

}  // namespace lx::scenes
