#pragma once
// Decoding sound files (OGG Vorbis, FLAC, WAV) with libsndfile, resampled to the mixer rate.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/eng/mixer.h"

namespace lx {

// None (and a log line) if the file is missing or not a sound.
ClipRef DecodeAudioFile(const std::filesystem::path& file, int rate);
ClipRef DecodeAudioMemory(const std::string& bytes, int rate, const std::string& name = {});

}  // namespace lx
