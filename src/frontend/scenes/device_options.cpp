#include "frontend/scenes/device_options.h"

#include "frontend/scenes/game_world.h"
#include "platform/eng/app.h"

namespace lx::scenes {

void ApplySoundVolumes(Mixer& mixer, const SystemOptions& o) {
  mixer.SetMasterVolume(o.volume_master);
  mixer.SetBusVolume(AudioBus::Music, o.volume_music);
  mixer.SetBusVolume(AudioBus::KeySound, o.volume_keysound);
  mixer.SetBusVolume(AudioBus::Menu, o.volume_menu);
}

int RenderHeightFor(int32_t resolution_p, int32_t base_height) {
  return base_height > 0 && resolution_p < base_height ? resolution_p : 0;
}

void ApplyStoredDeviceOptions(App& app) {
  SystemOptions o;
  o.LoadFromPlayerPrefs();
  ApplySoundVolumes(app.audio(), o);
  if (o.fullscreen != app.device().Fullscreen()) app.device().SetFullscreen(o.fullscreen);
  app.device().SetRenderHeight(RenderHeightFor(o.resolution_p, Lx_MainPlayerRef::device_height));
}

}  // namespace lx::scenes
