#pragma once
// Sounds of the menus: the menu music (an intro, then a loop without a seam, scheduled on the
// device clock), the shutter's two transition sounds, the button tick, and the song preview.
// The clips come from the content (made at build time), loaded once at first use.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontend/menu_music.h"
#include "frontend/scenes/ui.h"
#include "platform/eng/app.h"

namespace lx::scenes {

struct MenuClips {
  ClipRef intro, loop, shutter_close, shutter_open, tick;
  ClipRef tap, confirm, cancel, error;  // the menu sounds (UiSound)
  static const MenuClips& Get(Mixer& mixer);
};

// A menu sound now. Several asked for in one moment (a button's own sound and the screen's
// answer to it) make one: the stronger kind wins, an error over a confirmation over a tap.
void PlayUiSound(UiSound kind);

// The rule above: whether a sound asked for at `now` (seconds) is played.
class UiSoundGate {
 public:
  static constexpr double kMoment = 0.05;
  bool Admit(UiSound kind, double now);

 private:
  double last_time_ = -1;
  UiSound last_ = UiSound::None;
};

// Transition sounds: one-shot voices that end on their own and may ring into the next scene;
// an immediate move cuts them.
class TransitionSounds {
 public:
  static void Play(Mixer& mixer, ClipRef clip, float volume = 0.8f);
  static void StopAll();
  static void Tick();  // drops the voices that ended (called once per frame)
  static size_t Count();
};

// The menu music of one scene.
class MenuMusic {
 public:
  explicit MenuMusic(Mixer& mixer);
  ~MenuMusic();
  void Start(Scene& scene);
  // The shutter closes: fade both sources out over one second.
  void FadeOut();
  void Step(float unscaled_dt);
  bool Playing() const;

 private:
  Mixer& mixer_;
  AudioSource a_, b_;
  std::unique_ptr<frontend::AudioLoopScheduler> sched_;
  std::optional<frontend::MusicFadeOut> fade_;
  bool started_ = false;
};

// The song preview of music selection: loops while the song stays selected.
class PreviewPlayer {
 public:
  explicit PreviewPlayer(Mixer& mixer) : source_(mixer) { source_.SetBus(AudioBus::Music); }
  // From `start` on (players' songs preview their whole music): the clip loads in the
  // background and plays a window from there that repeats.
  void Play(const std::string& path, float start = 0);
  void Stop();
  void Tick();  // once a frame
  const std::string& path() const { return path_; }
  AudioSource& source() { return source_; }

 private:
  static constexpr double kWindow = 30.0;
  AudioSource source_;
  std::string path_;
  float start_ = 0;
  Future<ClipRef> pending_;
};

}  // namespace lx::scenes
