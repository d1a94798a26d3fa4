#pragma once
// The pause button, the resume countdown and the pause window with its three buttons.
// It only shows; what a tap does is the play's (its pause control decides).
#include <functional>
#include <string>

#include "frontend/scenes/play/play_art.h"
#include "platform/eng/widgets.h"

namespace lx {

struct PauseActions {
  std::function<void()> pause, resume, retry, quit;
};

// The window's words, in the player's language.
struct PauseTexts {
  std::string title = "PAUSED", resume = "RESUME", retry = "RETRY", quit = "QUIT", skip = "SKIP";
};

class PausePresenter {
 public:
  void Build(Node& ui, PlayArtBook& art, glm::vec2 canvas, bool skippable, PauseActions actions,
             const PauseTexts& texts = {});

  void SetButtonUsable(bool usable);
  void ShowPressed(bool pressed);  // the button's second picture while armed or paused
  void ShowWindow(bool show);
  Button* resume() const { return resume_; }  // where the keys start in the window
  void SetRetryEnabled(bool enabled);
  void ShowCountdown(bool show);
  void SetCountdown(double seconds_left);

 private:
  Button* button_ = nullptr;
  Label* button_label_ = nullptr;
  Label* countdown_ = nullptr;
  Node* window_ = nullptr;
  Button* retry_ = nullptr;
  Button* resume_ = nullptr;
};

// A level that did not load: what went wrong and the way back.
class LoadFailurePresenter {
 public:
  void Build(Node& ui, PlayArtBook& art, glm::vec2 canvas, std::function<void()> back,
             const std::string& back_text = "BACK");
  void Show(const std::string& what, const std::string& reason);

 private:
  Node* panel_ = nullptr;
  Label* text_ = nullptr;
};

}  // namespace lx
