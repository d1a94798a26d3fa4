/*
 * Clips are looked up once per mixer rate and shared by everything here except the song preview,
 * which loads its own by path. Button sounds pass a gate and play as one-shots, while shutter
 * sounds live in a global voice list that outlasts a scene. The menu music alternates two sources
 * on the device clock, fed by a routine of its scene, and its fade is moved by Step. Shutter
 * voices, the fade and the preview advance only when their Tick or Step is called each frame.
 */
#include "frontend/scenes/menu_audio.h"

#include <map>

namespace lx::scenes {

namespace {

// Made at build time with the other sounds (lx-artgen); a content without them is silent here.
ClipRef FromContent(const char* path) {
  App* app = App::Current();
  // A missing clip is null rather than an error, and the code below allows for that.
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
  // Map entries stay where they are when others are added, so the returned reference remains
  // valid; the music routine keeps a pointer to it. Clips found missing are cached as null and not
  // looked up again.
  auto it = cache.find(mixer.Rate());
  if (it != cache.end()) return it->second;
  MenuClips c;
  c.intro = FromContent("Audio/Menu/menu_intro");
  c.loop = FromContent("Audio/Menu/menu_loop");
  c.shutter_close = FromContent("Audio/Effects/Shutter_Close");
  c.shutter_open = FromContent("Audio/Effects/Shutter_Open");
  // Loaded before the menu sounds, which fall back on it.
  c.tick = FromContent("Audio/Effects/Menu_Tick");
  // Made by the art generator; the tick stands in for any the content lacks.
  auto menu = [&](const char* path) {
    ClipRef clip = FromContent(path);
    return clip ? clip : c.tick;
  };
  c.tap = menu("Audio/Effects/UI_Tap");
  c.confirm = menu("Audio/Effects/UI_Confirm");
  c.cancel = menu("Audio/Effects/UI_Cancel");
  c.error = menu("Audio/Effects/UI_Error");
  return cache.emplace(mixer.Rate(), std::move(c)).first->second;
}

bool UiSoundGate::Admit(UiSound kind, double now) {
  if (kind == UiSound::None) return false;
  auto rank = [](UiSound k) { return k == UiSound::Error ? 3 : (k == UiSound::Tap ? 1 : 2); };
  // Within 0.05 s a sound needs a higher rank than the last one played. After a tap at 10.00 a
  // confirm at 10.02 passes and a tap at 10.03 does not. A refused sound leaves the time alone, so
  // steady taps are thinned, not silenced. A clock that has gone back lets the sound through.
  if (now >= last_time_ && now - last_time_ < kMoment && rank(kind) <= rank(last_)) return false;
  last_time_ = now;
  last_ = kind;
  return true;
}

void PlayUiSound(UiSound kind) {
  App* app = App::Current();
  static UiSoundGate gate;
  // Unscaled time keeps the gate working while game time is slowed or stopped.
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
  // A source may not report playing right after Play, so the voice is spared for two ticks and
  // first tested on the third.
  v.frames_left = 3;
  Voices().push_back(std::move(v));
}

// Destroying the sources ends the voices. It has to happen while the mixer they refer to still
// exists.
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
  // A missing clip is given to the scheduler as length 0.
  sched_ = std::make_unique<frontend::AudioLoopScheduler>(clips.intro ? clips.intro->Length() : 0,
                                                           clips.loop ? clips.loop->Length() : 0);
  a_.SetVolume(0.7f);
  b_.SetVolume(0.7f);
  Schedule(a_, b_, clips, sched_->StartBgm(mixer_.HardwareTime()));
  started_ = true;
  // The scheduler itself: queues the next clip about a second ahead, on real time.
  scene.StartRoutine([](MenuMusic* self, const MenuClips* clips) -> Routine {
    // The object and clips arrive as parameters because a coroutine copies those into its frame,
    // while the captures of this temporary lambda would be gone after the first wait. Poll sets
    // the wait until the next look; none ends the routine, and a negative one becomes 0.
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
  // Starts from the current volumes, so the fade has no jump.
  fade_.emplace(a_.Volume(), b_.Volume());
}

void MenuMusic::Step(float unscaled_dt) {
  if (!fade_ || fade_->Stopped()) return;
  fade_->Step(unscaled_dt);
  if (auto v = fade_->VolumeA()) a_.SetVolume(*v);
  if (auto v = fade_->VolumeB()) b_.SetVolume(*v);
  // Reached once: the check at the top returns on later calls.
  if (fade_->Stopped()) {
    a_.Stop();
    b_.Stop();
  }
}

bool MenuMusic::Playing() const { return a_.IsPlaying() || b_.IsPlaying(); }

void PreviewPlayer::Play(const std::string& path, float start) {
  // Asking again for the song already playing or loading changes nothing, not even its start. One
  // that did not play is tried again.
  if (path == path_ && (source_.IsPlaying() || pending_.Valid())) return;
  // Must come before path_ is replaced, since Stop releases the clip under the old path.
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
  // With a start of 40 the preview jumps back to 40 on reaching 70. A start of 0 has no window and
  // loops the whole clip.
  if (start_ > 0 && source_.IsPlaying() && source_.Time() >= start_ + kWindow) source_.SetTime(start_);
}

void PreviewPlayer::Stop() {
  pending_ = {};
  source_.Stop();
  // The source lets go of the clip before the resources are told to release it; path_ is cleared
  // last because Release needs it. A second Stop releases nothing.
  source_.SetClip(nullptr);
  if (!path_.empty())
    if (App* app = App::Current()) app->resources().Release(path_);
  path_.clear();
}

}  // namespace lx::scenes
