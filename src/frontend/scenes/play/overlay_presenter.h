#pragma once
// The play's prompts: the level card, "Loading…", the "ready" overlay of the lead-in and
// the fail, full-combo and perfect overlays at the end.
#include <string>

#include "gameplay/play_records.h"
#include "frontend/scenes/play/play_art.h"
#include "gameplay/play_request.h"
#include "platform/eng/widgets.h"

namespace lx {

class OverlayPresenter {
 public:
  // `canvas_width`: the overlays shrink to fit a narrow (portrait) screen.
  void BuildPrompts(Node& ui, PlayArtBook& art, float canvas_width = 1920, const std::string& loading = "Loading…");
  // The level card: cover, title, artist and the level chip in the difficulty's colour.
  // `tutorial`: the chip's text says it all, no difficulty name beside it.
  void BuildLevelInfo(Node& ui, PlayArtBook& art, const PlayLevel& level, bool tutorial = false);

  void HideLoading();
  void ShowReady();           // the lead-in's "ready"
  void ShowReadyStandby();    // a retry waiting for the next play
  void HideReady();
  // The end overlay for a clear state (none for a plain clear); returns its sound, or "".
  std::string ShowEnd(ClearState clear_state);

  const std::string& level_text() const { return level_text_; }
  int dif_index() const { return dif_index_; }

 private:
  Image* ready_ = nullptr;
  Image* overlay_fail_ = nullptr;
  Image* overlay_fc_ = nullptr;
  Image* overlay_perfect_ = nullptr;
  Label* loading_text_ = nullptr;
  std::string level_text_;
  int dif_index_ = 7;
};

}  // namespace lx
