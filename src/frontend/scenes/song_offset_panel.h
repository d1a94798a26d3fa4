#pragma once
// Music selection's window for the selected song's own offset: a slider with fine steps,
// coarse steps, a reset, and the value as the next play will take it.
#include <string>

#include "frontend/song_offset.h"
#include "frontend/scenes/settings_ui.h"
#include "frontend/scenes/shop_popup.h"

namespace lx::scenes {

class SongOffsetPanel {
 public:
  SongOffsetPanel(Node& parent, frontend::PlayerDataPort& data);
  // False when the song keeps no offset (the window stays closed).
  bool Show(const SongContentLoad& song, const std::string& title);
  void Hide();
  bool Visible() const;
  void Step(int32_t delta_ms);
  int32_t ms() const { return edit_.ms(); }

 private:
  void Set(int32_t ms);
  void Sync(int32_t shown_ms);

  frontend::SongOffsetEdit edit_;
  Node* root_ = nullptr;
  PopIn* box_ = nullptr;
  Label *title_ = nullptr, *value_ = nullptr, *problem_ = nullptr;
  SliderRow slider_{};
};

}  // namespace lx::scenes
