#pragma once
// Small parts that sit on screens and act on their own: the paged guide popup, the marquee
// of a long single-line text, the console typing panel with its gauge, rotating background
// decorations, a node that destroys itself on cue, and the screen's orientation and sleep.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/scene_guide.h"
#include "frontend/screen_behaviours.h"
#include "frontend/scenes/ui.h"

namespace lx {
class PrefsStore;
}

namespace lx::scenes {

// Menus may turn between the two landscape orientations and let the screen sleep as the
// system says; the screen before a play keeps its orientation and stays awake. A desktop
// has no orientation to lock, so only the sleep part does anything there.
enum class ScreenVariant { Rotating, Fixed };
void ApplyScreenVariant(Device& device, ScreenVariant variant);

// The paged guide popup (pictures per language, dots, previous / next / close, a slide).
class GuidePopup : public Node {
 public:
  explicit GuidePopup(frontend::GuideSpec spec);
  // Loads the pages of the current language; false when there are none.
  bool Load(bool showextra);
  bool Open(int index = 0);
  bool OpenFromExtra();
  bool OpenUpdate(PrefsStore& prefs, int day_of_month);
  void Close();
  // A link under the pages ("{lang}" becomes the language code); empty: no link.
  void SetLink(std::string url);
  // Opens the address with the language put in, through the desktop's opener.
  bool GoToURL(const std::string& url);
  bool IsOpen() const { return guide_.is_open(); }
  const frontend::SceneGuide& guide() const { return guide_; }
  void OnUpdate(App& app) override;

 private:
  void Show();
  void Sync();
  frontend::GuideSpec spec_;
  frontend::SceneGuide guide_;
  Node* box_ = nullptr;
  Image* spr_ = nullptr;
  Image* sprswap_ = nullptr;
  UiButton* prev_ = nullptr;
  UiButton* next_ = nullptr;
  UiButton* close_ = nullptr;
  UiButton* extra_ = nullptr;  // straight to the extra pages (how to play)
  UiButton* link_ = nullptr;
  std::string link_url_;
  std::vector<Image*> indicator_;
  int shown_page_ = -1;
  bool closing_ = false;
};

// A single line of text that scrolls back and forth when it is wider than its view, instead
// of shrinking. The label is the child `label()`; set texts through it as usual.
class Marquee : public Node {
 public:
  Marquee(std::string name, float view_width = frontend::kMarqueeViewWidth);
  Label& label() { return *label_; }
  void OnUpdate(App& app) override;

 private:
  Label* label_ = nullptr;
  float view_width_;
  std::string text_;
  float width_ = 0;
  double t_ = 0;
};

// The console panel: its lines typed with a cursor while a gauge below jerks after them.
class ObservationPanel : public Node {
 public:
  explicit ObservationPanel(frontend::ObservationSettings settings = {}, uint32_t seed = 1);
  void OnUpdate(App& app) override;
  const frontend::ObservationReady& state() const { return ready_; }

 private:
  frontend::ObservationReady ready_;
  Label* log_ = nullptr;
  Image* gauge_ = nullptr;
};

// Decorations turning about their centres: groups of three, each turned at the three speeds.
class BackgroundMoves : public Node {
 public:
  explicit BackgroundMoves(std::string name) : Node(std::move(name)) {}
  std::array<float, 3> rot{12, -8, 4};  // degrees per second
  std::vector<Node*> components;        // 3 per group
  int counts = 0;
  void OnUpdate(App& app) override;
};

// A node that removes itself on cue: at once, or after 2 s so that a sound it plays can end.
class TriggeredDestroy : public Node {
 public:
  explicit TriggeredDestroy(std::string name) : Node(std::move(name)) {}
  static constexpr double kDelaySeconds = 2.0;
  void DestroyThis(bool delayed);
};

// Plays a one-shot sound from a node of its own that goes when the sound has had time to end.
void PlayOneShotObject(Node& parent, Mixer& mixer, ClipRef clip, float volume);

}  // namespace lx::scenes
