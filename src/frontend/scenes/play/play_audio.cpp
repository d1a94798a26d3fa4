/*
 * Plays the music, the key sounds and the end overlay's sound through one mixer, with clips
 * fetched from the resources. Music and overlay have a source each from construction on, while the
 * key sound player exists only after LoadKeySounds ran with a volume above 0. Without that player
 * the key sound calls do nothing. SetMusic has to precede ReleaseMusic, which uses the path stored
 * there to give the clip back.
 */
#include "frontend/scenes/play/play_audio.h"

#include <algorithm>

#include "gameplay/note_rules.h"
#include "platform/log.h"

namespace lx {

void ApplySoundVolumes(Mixer& mixer, const SystemOptions& o) {
  mixer.SetMasterVolume(o.volume_master);
  mixer.SetBusVolume(AudioBus::Music, o.volume_music);
  mixer.SetBusVolume(AudioBus::KeySound, o.volume_keysound);
  mixer.SetBusVolume(AudioBus::Menu, o.volume_menu);
}

PlayAudio::PlayAudio(Mixer& mixer, Resources& resources)
    : mixer_(mixer),
      res_(resources),
      music_(std::make_unique<AudioSource>(mixer)),
      overlay_(std::make_unique<AudioSource>(mixer)) {
  music_->SetBus(AudioBus::Music);
}

void PlayAudio::LoadKeySounds(float volume, int32_t note_type, int32_t gravity_type, int32_t tick_type) {
  // Written as a negation so that NaN is turned away along with zero and negative volumes.
  if (!(volume > 0)) return;
  keys_ = std::make_unique<KeySoundPlayer>(mixer_);
  keys_->UnloadAll();
  keys_->SetVolume(volume);
  const int32_t types[3] = {note_type, gravity_type, tick_type};
  // Slots follow the order note, gravity, tick. A missing sound is logged and leaves its slot
  // unfilled, while the others still load.
  for (int slot = 0; slot < 3; ++slot) {
    const std::string path = KeySoundResourcePath(types[slot]);
    if (ClipRef c = res_.Clip(path))
      keys_->Load(slot, c);
    else
      LogFailed("Lx_PlayOp", "LoadKeySound", "missing sound " + path);
  }
}

bool PlayAudio::KeySoundsLoaded() const { return keys_ && (keys_->Loaded(0) || keys_->Loaded(1) || keys_->Loaded(2)); }

void PlayAudio::PlayKeySounds(const FrameOutput& out) {
  if (!keys_) return;
  for (const KeySoundRequest& k : out.key_sounds) keys_->Play(k.slot);
}

void PlayAudio::PlayKeySoundWithMusic(int32_t slot, double music_seconds) {
  if (!keys_) return;
  // If the music cannot tell when that moment will be heard, -1 is passed on as the time.
  const std::optional<double> when = music_->TimeHeardOf(music_seconds);
  keys_->PlayAt(slot, when.value_or(-1));
}

void PlayAudio::CancelPendingKeySounds() {
  if (keys_) keys_->CancelPending();
}

void PlayAudio::SetMusic(ClipRef clip, std::string path) {
  music_path_ = std::move(path);
  music_loaded_ = true;
  // Read the length before the move below empties `clip`; the clip must not be null.
  music_length_ = static_cast<float>(clip->Length());
  music_->SetClip(std::move(clip));
}

float PlayAudio::Progress() const {
  // Also keeps a zero length out of the division.
  if (!(music_length_ > 0) || !music_->IsPlaying()) return -1;
  return std::clamp(static_cast<float>(music_->Time() / music_length_), 0.f, 1.f);
}

void PlayAudio::PlayOverlay(const std::string& sound_path) {
  if (sound_path.empty()) return;
  if (ClipRef c = res_.Clip(sound_path)) {
    overlay_->SetClip(c);
    overlay_->Play();
  }
}

void PlayAudio::ReleaseMusic() {
  // Makes a repeated call harmless, so ReleaseAll may follow ReleaseMusic without giving the clip
  // back twice.
  if (!music_loaded_) return;
  music_->Stop();
  music_->SetClip(nullptr);
  res_.Release(music_path_);
  music_loaded_ = false;
}

void PlayAudio::ReleaseAll() {
  if (keys_)
    for (int slot = 0; slot < 3; ++slot) keys_->Unload(slot);
  ReleaseMusic();
}

}  // namespace lx
