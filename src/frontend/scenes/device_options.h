#pragma once
// The device options that reach the engine outside a play: the sound volumes, the window
// mode and the render height. Applied at boot and by the system settings.
#include "frontend/scenes/play/play_audio.h"
#include "options/system_options.h"

namespace lx {
class App;
class Mixer;
}  // namespace lx

namespace lx::scenes {

// Rows to draw at for `resolution_p` under a base height (0: the window's own).
int RenderHeightFor(int32_t resolution_p, int32_t base_height);
// Volumes, full screen and render height from the stored options.
void ApplyStoredDeviceOptions(App& app);

}  // namespace lx::scenes
