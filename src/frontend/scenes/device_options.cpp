/*
 * Turns the stored options into calls on the mixer and the device.
 */
#include "frontend/scenes/device_options.h"

#include "frontend/scenes/game_world.h"
#include "frontend/scenes/play/play_audio.h"
#include "platform/eng/app.h"

namespace lx::scenes {

int RenderHeightFor(int32_t resolution_p, int32_t base_height) {
  // Under a base of 1080, 720 gives 720, while 1080 or more gives 0.
  return base_height > 0 && resolution_p < base_height ? resolution_p : 0;
}

void ApplyStoredDeviceOptions(App& app) {
  SystemOptions o;
  o.LoadFromPlayerPrefs();
  ApplySoundVolumes(app.audio(), o);
  // The window mode is set only when it differs from the current one.
  if (o.fullscreen != app.device().Fullscreen()) app.device().SetFullscreen(o.fullscreen);
  app.device().SetRenderHeight(RenderHeightFor(o.resolution_p, Lx_MainPlayerRef::device_height));
}

}  // namespace lx::scenes
