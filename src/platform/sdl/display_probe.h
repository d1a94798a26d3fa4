#pragma once
// Whether a desktop session is there to open a window in. Checked before SDL starts, so a
// run without one gets a clear line instead of SDL's own error dump.
#include <cstdlib>

namespace lx {

inline bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace lx
