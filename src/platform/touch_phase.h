#pragma once
// The phase of a touch, shared by the engine's input and the play core, which both speak
// of touches without depending on each other.
#include <cstdint>

namespace lx {

enum class TouchPhase : int32_t { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

}  // namespace lx
