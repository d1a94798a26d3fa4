#pragma once
// A sound card without sound, for tests and measurements: it takes the mixer's output one
// buffer at a time at its own rate, paced by a clock, optionally running off the nominal
// rate by some parts per million as real cards do, and can keep what it played (a capture
// file of float stereo frames, with a side file that says when each frame was heard).
//
// Buffer k is asked for at start + k * buffer / device_rate and is heard one buffer later:
// frame f of the stream is heard at start + (f + buffer) / device_rate.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/eng/mixer.h"

namespace lx {

struct PacedAudioOptions {
  int buffer = Mixer::kDefaultBufferFrames;
  double ppm = 0;            // the device's rate is the mixer's rate * (1 + ppm / 1e6)
  std::string capture_path;  // raw float stereo frames; "" keeps nothing on disk
};

class PacedAudioDevice {
 public:
  PacedAudioDevice(Mixer& mixer, const PacedAudioOptions& options);
  ~PacedAudioDevice();
  PacedAudioDevice(const PacedAudioDevice&) = delete;
  PacedAudioDevice& operator=(const PacedAudioDevice&) = delete;

  double DeviceRate() const { return device_rate_; }
  int BufferFrames() const { return opt_.buffer; }
  // Seconds from asking for a frame to hearing it (one buffer).
  double Latency() const { return opt_.buffer / device_rate_; }

  // Driven by hand (a manual clock): the first call starts the device at `now`; every call
  // mixes the buffers that have come due by `now`.
  void Pump(double now);
  // On its own thread, paced by `clock` (monotonic seconds), until Stop().
  void Start(std::function<double()> clock);
  void Stop();

  // Sees every buffer as it is played (tests keep them).
  void SetSink(std::function<void(const float* frames, int count)> sink) { sink_ = std::move(sink); }
  // When buffer 0 is asked for; by default the first Pump's time.
  void SetStart(double t) { start_ = t; }
  int64_t BuffersPlayed() const { return buffers_.load(); }
  double StartTime() const { return start_; }

 private:
  void PlayBuffer(double callback_time);
  Mixer& mixer_;
  PacedAudioOptions opt_;
  double device_rate_;
  double start_ = -1;
  std::atomic<int64_t> buffers_{0};
  std::vector<float> buf_;
  std::function<void(const float*, int)> sink_;
  bool opened_ = false;
  std::FILE* capture_ = nullptr;
  std::thread thread_;
  std::atomic<bool> run_{false};
};

}  // namespace lx
