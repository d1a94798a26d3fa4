/*
 * Plays the mixer into memory on a schedule worked out from the count of buffers played. Pump
 * fixes the start time on its first call and plays what has come due. Start runs the same Pump on
 * a thread against a clock, and Stop ends that thread. PlayBuffer hands the mixed frames to the
 * sink and the capture file, then raises the count that sets the next due time.
 */
#include "platform/eng/paced_audio.h"

#include <chrono>
#include <cmath>

#include "platform/log.h"

namespace lx {

PacedAudioDevice::PacedAudioDevice(Mixer& mixer, const PacedAudioOptions& o)
    : mixer_(mixer), opt_(o), device_rate_(mixer.Rate() * (1.0 + o.ppm / 1e6)) {
  if (opt_.buffer <= 0) opt_.buffer = Mixer::kDefaultBufferFrames;
  buf_.resize(size_t(opt_.buffer) * 2);
  mixer_.SetOutputLatency(Latency());
}

PacedAudioDevice::~PacedAudioDevice() {
  // The thread writes to the capture file, so it has to be joined before the file is closed.
  Stop();
  if (capture_) std::fclose(capture_);
}

void PacedAudioDevice::PlayBuffer(double callback_time) {
  mixer_.Mix(buf_.data(), opt_.buffer, callback_time);
  if (sink_) sink_(buf_.data(), opt_.buffer);
  if (capture_) {
    std::fwrite(buf_.data(), sizeof(float), buf_.size(), capture_);
    std::fflush(capture_);  // read while it is written
  }
  buffers_.fetch_add(1);
}

void PacedAudioDevice::Pump(double now) {
  // A negative start means none was set, so a time given through SetStart wins over `now`.
  if (start_ < 0) start_ = now;
  if (!opened_) {
    opened_ = true;
    if (!opt_.capture_path.empty()) {
      capture_ = std::fopen(opt_.capture_path.c_str(), "wb");
      if (!capture_) LogFailed("PacedAudio", "Capture", "cannot write " + opt_.capture_path);
      if (std::FILE* side = std::fopen((opt_.capture_path + ".json").c_str(), "w")) {
        std::fprintf(side, "{\"start\":%.9f,\"rate\":%d,\"device_rate\":%.9f,\"buffer\":%d}\n", start_, mixer_.Rate(),
                     device_rate_, opt_.buffer);
        std::fclose(side);
      }
    }
  }
  for (;;) {
    const int64_t k = buffers_.load();
    // Computed from the start each time, so rounding does not add up: with 480 frames at 48000 Hz,
    // buffer 3 is due at start + 0.03.
    const double due = start_ + double(k) * opt_.buffer / device_rate_;
    if (due > now + 1e-9) break;
    PlayBuffer(due);
  }
}

void PacedAudioDevice::Start(std::function<double()> clock) {
  if (run_.exchange(true)) return;
  thread_ = std::thread([this, clock = std::move(clock)] {
    // The first Pump fixes start_, which the loop below reads.
    Pump(clock());
    while (run_.load()) {
      const double next = start_ + double(buffers_.load()) * opt_.buffer / device_rate_;
      // Sleep to just before the buffer is due, then wait out the rest.
      const double wait = next - clock();
      if (wait > 0.0003) std::this_thread::sleep_for(std::chrono::duration<double>(wait - 0.0002));
      while (clock() < next) {
      }
      Pump(clock());
    }
  });
}

void PacedAudioDevice::Stop() {
  if (!run_.exchange(false)) return;
  if (thread_.joinable()) thread_.join();
}

}  // namespace lx
