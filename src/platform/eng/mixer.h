#pragma once
// Our own mixer. The device (SDL's audio callback, or the null device pulled by a manual
// clock) calls Mix(); the hardware clock is the number of frames mixed divided by the rate.
// Sources and the key-sound player are used from the main thread. No SDL here.
#include <atomic>
#include <cstdint>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lx {

// Decoded sound, interleaved stereo 16-bit at the mixer's rate.
struct AudioClip {
  std::string name;
  int rate = 48000;
  std::vector<int16_t> samples;  // L, R, L, R...
  int64_t Frames() const { return static_cast<int64_t>(samples.size() / 2); }
  double Length() const { return rate > 0 ? double(Frames()) / rate : 0; }
};
using ClipRef = std::shared_ptr<const AudioClip>;

// Makes a clip from float samples (any channel count, any rate), resampled to `rate`.
ClipRef MakeClip(const std::vector<float>& interleaved, int channels, int source_rate, int rate,
                 std::string name = {});

// Each voice belongs to one bus; a bus has its own volume (the player's volume options).
enum class AudioBus : int { Music = 0, KeySound = 1, Menu = 2 };
inline constexpr int kAudioBusCount = 3;

class Mixer {
 public:
  static constexpr int kDefaultBufferFrames = 256;
  explicit Mixer(int rate = 48000);
  ~Mixer();

  int Rate() const { return rate_; }
  // Audio hardware clock, seconds.
  double HardwareTime() const { return double(frames_mixed_.load()) / rate_; }
  int64_t FramesMixed() const { return frames_mixed_.load(); }
  void SetMasterVolume(float v);
  void SetBusVolume(AudioBus bus, float v);
  float BusVolume(AudioBus bus) const;

  // Fills `frames` stereo float frames. Called by the audio device only.
  void Mix(float* out, int frames);

  struct Voice;
  using VoiceRef = std::shared_ptr<Voice>;
  VoiceRef NewVoice();
  void Release(const VoiceRef& v);
  // A fire-and-forget sound; lives until it ends, whatever happens to scenes.
  void PlayOneShot(ClipRef clip, float volume = 1.f, AudioBus bus = AudioBus::Menu);
  int ActiveVoices() const;

 private:
  friend class AudioSource;
  friend class KeySoundPlayer;
  mutable std::mutex mu_;
  int rate_;
  float master_ = 1.f;
  std::array<float, kAudioBusCount> bus_volume_{1.f, 1.f, 1.f};
  std::atomic<int64_t> frames_mixed_{0};
  std::vector<VoiceRef> voices_;
};

struct Mixer::Voice {
  ClipRef clip;
  float volume = 1.f;
  bool loop = false;
  bool playing = false;
  bool paused = false;
  bool one_shot = false;    // removed from the mixer when it ends
  int64_t start_frame = -1; // hardware frame to start at; -1 = at the next buffer
  int64_t pos = 0;          // frames into the clip
  uint64_t serial = 0;      // age, for voice stealing
  AudioBus bus = AudioBus::Menu;
};

// A playable sound with its own position, volume and loop flag (main thread).
class AudioSource {
 public:
  explicit AudioSource(Mixer& m);
  ~AudioSource();
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;

  void SetClip(ClipRef c);
  ClipRef Clip() const;
  void Play();                           // from the start, at the next buffer
  void PlayScheduled(double hw_time);    // starts at frame nearbyint(hw_time * rate)
  void Pause();
  void UnPause();
  void Stop();
  void SetLoop(bool l);
  void SetVolume(float v);
  float Volume() const;
  void SetBus(AudioBus bus);
  bool IsPlaying() const;  // true while playing or waiting for its scheduled start
  double Time() const;     // playback position, seconds
  void SetTime(double t);

 private:
  Mixer& m_;
  Mixer::VoiceRef v_;
};

// Low-latency key sounds: numbered slots, a pool of voices (oldest stolen when all busy).
// A sound requested during a frame starts at the beginning of the next mixed buffer.
class KeySoundPlayer {
 public:
  explicit KeySoundPlayer(Mixer& m, int voices = 32);
  ~KeySoundPlayer();
  void Load(int slot, ClipRef clip);
  void Unload(int slot);
  void UnloadAll();
  bool Loaded(int slot) const { return slots_.count(slot) > 0; }
  void SetVolume(float v) { volume_ = v; }
  float Volume() const { return volume_; }
  void Play(int slot, float volume = 1.f);
  int VoiceCount() const { return static_cast<int>(voices_.size()); }

 private:
  Mixer& m_;
  std::map<int, ClipRef> slots_;
  std::vector<Mixer::VoiceRef> voices_;
  float volume_ = 1.f;
  uint64_t serial_ = 0;
};

}  // namespace lx
