#pragma once
// The live preview behind the gameplay settings: the sample chart's section playing on a loop
// with its music, refreshed whenever a widget changes an option.
#include <cstddef>
#include <functional>
#include <memory>

#include "catalogue/view_build.h"
#include "options/gameplay_options.h"
#include "options/settings_widgets.h"

namespace lx {
class Node;
class PreviewPlay;
class Scene;
}

namespace lx::scenes {

class GamePlaySettingsStage : public SettingsPreview {
 public:
  // A note of the calibration section was hit `delta` seconds early (negative: late).
  std::function<void(float delta)> on_calibration_hit;
  virtual void ChangePreviewMode(int mode) = 0;
  // The quick sync test plays its own count; the loop keeps time silently meanwhile.
  virtual void SetMusicMuted(bool muted) = 0;
  virtual void Step(float real_dt) = 0;
  // The play's combo and judgment over the preview, built under `parent` (design units, the
  // middle of the stage left free by the widgets); hidden in the calibration, which shows its
  // own timing there.
  virtual void AttachOverlay(Node& parent) = 0;
  // The preview's play and the notes it drew last frame; none without the sample chart.
  virtual const PreviewPlay* play() const = 0;
  virtual size_t DrawnNotes() const = 0;
};

// None when the scene cannot play the preview (the content is missing): the widgets still work.
std::unique_ptr<GamePlaySettingsStage> MakeGamePlaySettingsStage(Scene& scene, GamePlayOptions& options,
                                                                 const ItemLoadDtGamePlay& items);

}  // namespace lx::scenes
