#pragma once
// Our own mixer. The device (SDL's audio callback, or the null device pulled by a manual
// clock) calls Mix(); the hardware clock is the number of frames mixed divided by the rate.
// With every buffer the device says when it asked for it, so the mixer knows which frame of
// its output is being heard at any monotonic time: the play clock follows that, not the
// frame rate. Sources and the key-sound player are used from the main thread. No SDL here.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

namespace lx {

// What a stream decodes from: float frames at the file's own rate, any channel count. It
// must seek to the exact frame (a stream's frames never depend on how they were reached).
class SoundSource {
 public:
  virtual ~SoundSource() = default;
  virtual int Channels() const = 0;
  virtual int Rate() const = 0;
  virtual int64_t Frames() const = 0;
  virtual bool Seek(int64_t frame) = 0;
  virtual int64_t Read(float* interleaved, int64_t frames) = 0;  // fewer only at the end
};

// A long sound decoded while it plays: blocks of the mixer's format around where it is
// played, a few MB whatever its length. Its frames are the ones ClipBuilder makes of the
// same source, however it is read. Any thread; the mixer's thread decodes ahead of voices.
class ClipStream {
 public:
  static constexpr int64_t kBlockFrames = 8192;
  static constexpr int kAheadBlocks = 12;   // ~2 s at 48 kHz
  static constexpr size_t kMaxBlocks = 48;  // 1.5 MB, the first block kept besides
  ClipStream(std::unique_ptr<SoundSource> source, int rate);
  ~ClipStream();
  int64_t Frames() const { return frames_; }
  // Stereo int16 frames from `pos` on, up to `max` of them and at least one when pos is
  // inside the clip, in a block `hold` keeps alive; decodes it here when not there yet.
  const int16_t* Span(int64_t pos, int64_t max, int64_t* n, std::shared_ptr<const void>* hold);
  // Decodes the blocks from `pos` on that are not there yet.
  void Prefetch(int64_t pos, int blocks = kAheadBlocks);
  size_t CachedBlocks() const;

 private:
  using Block = std::shared_ptr<std::vector<int16_t>>;
  Block Get(int64_t index);
  Block Decode(int64_t index);
  void ReadSource(int64_t from, int64_t count, float* stereo);
  mutable std::mutex cache_mu_;
  std::map<int64_t, std::pair<Block, uint64_t>> blocks_;  // index -> block, last use
  uint64_t uses_ = 0;
  std::mutex decode_mu_;
  std::unique_ptr<SoundSource> source_;
  int rate_;
  int64_t frames_ = 0, source_frames_ = 0, cursor_ = 0;
  double step_ = 1;
  bool same_rate_ = true;
  // The last source frames read (stereo): the cubic reaches back into the block before.
  std::vector<float> tail_;
  int64_t tail_from_ = 0;
  std::vector<float> scratch_;
};

// Decoded sound, interleaved stereo 16-bit at the mixer's rate: whole in `samples`, or
// (long music) in `stream`, with `samples` empty.
struct AudioClip {
  std::string name;
  int rate = 48000;
  std::vector<int16_t> samples;  // L, R, L, R...
  std::shared_ptr<ClipStream> stream;
  int64_t Frames() const { return stream ? stream->Frames() : static_cast<int64_t>(samples.size() / 2); }
  double Length() const { return rate > 0 ? double(Frames()) / rate : 0; }
  // Frames [from, from + n) as L, R... into `out`; zeros outside the clip.
  void Read(int64_t from, int64_t n, int16_t* out) const;
};
using ClipRef = std::shared_ptr<const AudioClip>;

// Makes a clip from float samples (any channel count, any rate), resampled to `rate`.
ClipRef MakeClip(const std::vector<float>& interleaved, int channels, int source_rate, int rate,
                 std::string name = {});

// The same made piece by piece, as a decoder hands out its chunks: each piece is resampled as
// it comes, so nothing but the finished clip is ever held whole. Any split of the samples
// gives the clip MakeClip gives.
class ClipBuilder {
 public:
  // `expected_frames` (source frames, when the file says) reserves the clip once.
  ClipBuilder(int channels, int source_rate, int rate, std::string name = {}, int64_t expected_frames = -1);
  void Add(const float* interleaved, int64_t frames);
  ClipRef Finish();

 private:
  int64_t OutFrames(int64_t in_frames) const;
  void Emit(int64_t until, bool last);
  std::shared_ptr<AudioClip> clip_;
  int channels_, source_rate_;
  double step_;
  // Stereo input frames from source frame base_ on: the cubic needs one behind, two ahead.
  std::vector<float> history_;
  int64_t base_ = 0, in_frames_ = 0, out_frames_ = 0;
};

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

  // Fills `frames` stereo float frames. Called by the audio device only, with the monotonic
  // time it asked for them (below 0 when it cannot tell).
  void Mix(float* out, int frames, double callback_time = -1);
  // Seconds from a buffer being asked for to its first frame being heard, as the device reports.
  void SetOutputLatency(double seconds);
  double OutputLatency() const;
  // The output frame heard at monotonic time t (fractional), from the times of the recent
  // buffers; none until the device has given some. `DeviceRate` is the rate it really plays
  // at by the monotonic clock (cards run a little off their nominal rate).
  std::optional<double> HeardFrame(double t) const;
  std::optional<double> DeviceRate() const;
  // When output frame `frame` is (or was) heard, by the same line.
  std::optional<double> TimeHeard(double frame) const;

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
  // A straight line through the recent (time asked, first frame) pairs of the device: it
  // smooths the scheduling jitter of the audio thread and follows a card that runs off rate.
  struct DeviceLine {
    static constexpr int kStamps = 128;
    std::array<double, kStamps> t{};
    std::array<double, kStamps> f{};
    int n = 0, head = 0;
    double t0 = 0, f0 = 0, rate = 0;  // frame(t) = f0 + (t - t0) * rate
    bool ok = false;
    void Add(double time, double frame, double nominal_rate);
  };
  void RecordVoice(Voice& v, int64_t frame, bool playing);
  // The thread that decodes streamed clips ahead of the voices playing them.
  void StartFeeder();
  void Feed();
  std::thread feeder_;
  std::mutex feed_mu_;
  std::condition_variable feed_cv_;
  bool feed_stop_ = false;

  mutable std::mutex mu_;
  int rate_;
  float master_ = 1.f;
  double latency_ = 0;
  std::array<float, kAudioBusCount> bus_volume_{1.f, 1.f, 1.f};
  std::atomic<int64_t> frames_mixed_{0};
  std::vector<VoiceRef> voices_;
  DeviceLine line_;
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
  // Where the voice was in its clip from which output frame on, for the last few changes
  // (start, pause, stop, a jump): enough to say what is heard while the device plays out.
  struct Mark {
    int64_t frame = 0;  // output frame
    int64_t pos = 0;    // clip frame there
    bool playing = false;
  };
  std::array<Mark, 8> marks{};
  int n_marks = 0;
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
  double Time() const;     // playback position, seconds (what is mixed, ahead of what is heard)
  void SetTime(double t);
  // The position heard at monotonic time `now`, in seconds of the clip; none when the device
  // gives no times. `started` is false while its first frame has not been heard yet.
  struct Heard {
    bool started = false;
    bool playing = false;
    double seconds = 0;
  };
  std::optional<Heard> HeardAt(double now) const;
  // When clip position `seconds` is (or will be) heard, if the source plays through it from
  // where it is now; none when it does not play or the device gives no times.
  std::optional<double> TimeHeardOf(double seconds) const;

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
  // The same, to be heard at monotonic time `when` if that is still ahead of what is mixed
  // (else at the next buffer, as Play).
  void PlayAt(int slot, double when, float volume = 1.f);
  // Sounds asked for a time that has not come yet are dropped (a pause).
  void CancelPending();
  int VoiceCount() const { return static_cast<int>(voices_.size()); }

 private:
  Mixer& m_;
  std::map<int, ClipRef> slots_;
  std::vector<Mixer::VoiceRef> voices_;
  float volume_ = 1.f;
  uint64_t serial_ = 0;
};

}  // namespace lx
