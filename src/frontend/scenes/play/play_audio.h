#pragma once
// The play's sound: the music (scheduled on the hardware clock), the key sounds of judged
// notes and the end overlay's sound.
#include <memory>
#include <string>

#include "gameplay/play_core.h"
#include "platform/eng/mixer.h"
#include "platform/eng/resources.h"

namespace lx {

// The player's volumes (system options) on the mixer's master and its buses.
void ApplySoundVolumes(Mixer& mixer, const SystemOptions& o);

class PlayAudio {
 public:
  PlayAudio(Mixer& mixer, Resources& resources);

  // The three key sounds (note, gravity, tick) by sound type; nothing when the volume is 0.
  void LoadKeySounds(float volume, int32_t note_type, int32_t gravity_type, int32_t tick_type);
  bool KeySoundsLoaded() const;
  // The frame's key sounds (presses: as soon as the device can).
  void PlayKeySounds(const FrameOutput& out);
  // A key sound to be heard with the music at `music_seconds` (auto-play, announced ahead).
  void PlayKeySoundWithMusic(int32_t slot, double music_seconds);
  void CancelPendingKeySounds();

  void SetMusic(ClipRef clip, std::string path);
  bool music_loaded() const { return music_loaded_; }
  float music_length() const { return music_length_; }
  AudioSource& music() { return *music_; }
  const AudioSource& music() const { return *music_; }
  // Share of the music played, or below 0 while it does not play.
  float Progress() const;

  void PlayOverlay(const std::string& sound_path);
  bool OverlayPlaying() const { return overlay_->IsPlaying(); }
  void StopOverlay() { overlay_->Stop(); }

  // Stops the music and gives its clip back (the key sounds stay).
  void ReleaseMusic();
  // Unloads the key sounds and releases the music.
  void ReleaseAll();

 private:
  Mixer& mixer_;
  Resources& res_;
  std::unique_ptr<AudioSource> music_;
  std::unique_ptr<AudioSource> overlay_;
  std::unique_ptr<KeySoundPlayer> keys_;
  std::string music_path_;
  bool music_loaded_ = false;
  float music_length_ = 0;
};

}  // namespace lx
