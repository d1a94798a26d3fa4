#pragma once
// A stretch of a clip played slower or faster with its pitch kept (practice).
#include "platform/eng/mixer.h"

namespace lx {

// Clip seconds [from, to) played at `speed` (0.5 is half as fast): a clip of (to - from) / speed
// seconds whose frame f holds what the source holds near from + f * speed / rate. Seconds
// outside the source are silence, so a section may begin before the music does.
ClipRef StretchSection(const AudioClip& source, double from, double to, double speed);

}  // namespace lx
