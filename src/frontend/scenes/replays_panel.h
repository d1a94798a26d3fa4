#pragma once
// Music selection's replay list: the kept plays of the selected level, newest first, with
// their score and personal bests marked; choosing one watches it.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/scenes/settings_ui.h"
#include "frontend/scenes/shop_popup.h"
#include "gameplay/play_recording.h"

namespace lx::scenes {

class ReplaysPanel {
 public:
  static constexpr size_t kRows = 7;
  using Watch = std::function<void(std::shared_ptr<const PlayRecording>)>;
  ReplaysPanel(Node& parent, Watch watch);
  // Opens on the plays kept in `shelf_dir` of the level played from `chart_path`.
  void Show(const std::filesystem::path& shelf_dir, const std::string& chart_path, const std::string& title);
  void Hide();
  bool Visible() const;
  // Watches the newest play that can be watched.
  void WatchFirst();
  // The rows that can be watched, as shown.
  size_t WatchableRows() const;

 private:
  Watch watch_;
  Node* root_ = nullptr;
  PopIn* box_ = nullptr;
  Label *title_ = nullptr, *empty_ = nullptr;
  std::vector<UiButton*> rows_;
  std::vector<Label*> bests_;
  std::vector<std::shared_ptr<const PlayRecording>> recordings_;
};

}  // namespace lx::scenes
