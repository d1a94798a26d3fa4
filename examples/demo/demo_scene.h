#pragma once
// The engine's demo scene: tilted 3D lanes with scrolling notes, text in the game's ten
// languages and a button. It stands in for the title screen until the real scenes exist.
#include <memory>
#include <vector>

#include "platform/eng/app.h"
#include "platform/eng/drawables.h"
#include "platform/eng/widgets.h"

namespace lx::demo {

class DemoScene : public Scene {
 public:
  void Start() override;
  void Update() override;
  int ButtonClicks() const { return clicks_; }
  Button* StartButton() const { return button_; }
  float Speed() const { return speed_; }

 private:
  Routine PulseTitle();
  struct Note {
    Image* image;
    int lane;
    float beat;
  };
  Node* lanes_ = nullptr;
  std::vector<Note> notes_;
  Label* title_ = nullptr;
  Label* info_ = nullptr;
  Button* button_ = nullptr;
  int clicks_ = 0;
  float speed_ = 1.f;
};

// Pictures made in code, so the demo needs no files.
SpriteRef MakeNoteSprite(Renderer& r);
SpriteRef MakeRoundedSprite(Renderer& r, int w, int h, int radius);

inline constexpr const char* kSceneName = "Demo";

}  // namespace lx::demo
