#pragma once
// Decoding sound files (OGG Vorbis, FLAC, WAV) with libsndfile, resampled to the mixer rate.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/eng/mixer.h"

namespace lx {

// The whole file decoded, or no clip and what is wrong with the file: not a sound file,
// no sound in it, or cut short (its stream ends before its last page or before the length
// its header gives). The game and the content check load music this one way.
// `progress` (optional) hears 0..1 while the file is read; it runs on the decoding thread.
struct DecodedAudio {
  ClipRef clip;
  std::string error;  // empty when the clip is there
  double seconds = 0;
  int64_t frames = 0;  // at the file's own rate
};
// Sounds this long or longer are streamed (checked whole on load, then decoded again as they
// play) where the format seeks exactly: WAV, AIFF, FLAC, OGG Vorbis. The rest is held whole.
inline constexpr double kStreamFromSeconds = 30;
enum class ClipKeep { Auto, Whole, Streamed };
DecodedAudio DecodeAudioChecked(const std::filesystem::path& file, int rate,
                                const std::function<void(float)>& progress = {}, ClipKeep keep = ClipKeep::Auto);

// None (and a log line with the reason) if the file is missing or not a whole sound.
ClipRef DecodeAudioFile(const std::filesystem::path& file, int rate,
                        const std::function<void(float)>& progress = {});
// The length a sound file's header gives, without decoding it; none if it is no sound file.
std::optional<double> ProbeAudioSeconds(const std::filesystem::path& file);

ClipRef DecodeAudioMemory(const std::string& bytes, int rate, const std::string& name = {});

}  // namespace lx
