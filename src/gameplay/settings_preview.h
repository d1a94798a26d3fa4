#pragma once
// The gameplay settings' live preview: the sample chart's looping sections and the clock that
// runs over them. The preview plays the same play core as a play.
#include <cstdint>

namespace lx {

inline constexpr int32_t bit_preview_chart_starts = 192;
inline constexpr int32_t bit_length_preview_full_section = 1920;
inline constexpr int32_t bit_length_preview_loop_section = 768;
inline constexpr double audio_play_scheduled_interval = 8.0;
inline constexpr int kPreviewSections = 4;
inline constexpr float kPreviewBitsPerSecond = 96.0f;  // 120 beats a minute, 48 bits a beat

}  // namespace lx
