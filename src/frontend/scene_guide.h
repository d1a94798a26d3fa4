#pragma once
// The paged guide popup: pictures per language ("Image/Guide/<name>/<lang><NN>", extra
// pages "X_<lang><NN>"), one dot per page slot, previous / next / close, and a slide between
// pages. What the popup shows is decided here; the screen draws it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lx {
class PrefsStore;
}

namespace lx::frontend {

struct GuideSpec {
  std::string_view name;
  int slots;  // dots, and the most pages loaded
};
// Music selection's guide: choosing and unlocking songs, then how to play as extra pages.
inline constexpr GuideSpec kSelectMusicGuide{"SelectMusic", 6};
// The notice shown once a day in the lobby.
inline constexpr GuideSpec kUpdateNoticeGuide{"UpdateNotice", 3};

inline constexpr const char* kNoticeOpenedKey = "isNoticeOpened";
inline constexpr const char* kNoticeOpenedDayKey = "LastNoticeOpenedDay";

std::string GuidePagePath(std::string_view name, std::string_view lang, int page, bool extra);
// Every "{lang}" of the address replaced by the language code.
std::string GuideUrl(std::string_view url, std::string_view lang);
// Whether the lobby opens the notice today: never opened, or last opened on another day.
bool ShouldOpenNotice(const PrefsStore& prefs, int day_of_month);

class SceneGuide {
 public:
  static constexpr float kPageWidth = 1280;
  static constexpr int kSlideFrames = 15;
  using Exists = std::function<bool(const std::string& path)>;

  explicit SceneGuide(int slots);

  // Loads the pages of `name` in `lang`, stopping at the first missing one, then (with
  // `showextra`) the extra pages in the slots left.
  void SetGuideSprites(std::string_view name, std::string_view lang, bool showextra, const Exists& exists);
  void SetGuideSprites(std::string_view name, std::string_view lang, const Exists& exists) {
    SetGuideSprites(name, lang, false, exists);
  }

  // False (nothing opens) when there is no such page.
  bool OpenGuide(int index);
  bool OpenGuide() { return OpenGuide(0); }
  bool OpenGuideFromExtra() { return OpenGuide(extraindex_); }
  // Page 0 with the notice's animation; remembers that the notice was opened today.
  bool OpenUpdateGuide(PrefsStore& prefs, int day_of_month);
  // Starts the slide to the page `delta` (+1 or -1) away; false when there is none.
  bool MoveIndex(int delta);
  // One frame of a running slide.
  void StepSlide();
  // Plays the closing animation; the screen hides the popup when it has run.
  void Close();

  struct Nav {
    bool prev = false, next = false, close = false;
    bool interactable = true;
  };
  struct Slide {
    bool active = false;
    int page = 0;          // the page sliding in
    float spr_x = 0;       // the page shown
    float swap_x = 0;      // the page sliding in
  };
  const std::vector<std::string>& GuideSprite() const { return pages_; }
  int listsize() const { return listsize_; }
  int extraindex() const { return extraindex_; }
  int spritenum() const { return spritenum_; }
  bool is_open() const { return open_; }
  const Nav& nav() const { return nav_; }
  const Slide& slide() const { return slide_; }
  // Per dot slot: shown, and whether it is the current page's (coloured).
  const std::vector<bool>& dots_shown() const { return dots_; }
  int current_dot() const { return spritenum_; }
  // The animation last asked for: "sceneguide", "sceneguide_cls", "updateguide", "updateguide_cls".
  const std::string& animation() const { return animation_; }

 private:
  void UpdateNav(int k);
  int slots_;
  std::vector<std::string> pages_;
  std::vector<bool> dots_;
  int listsize_;
  int extraindex_ = 0;
  int spritenum_ = 0;
  bool open_ = false;
  bool update_style_ = false;
  Nav nav_;
  Slide slide_;
  int slide_delta_ = 0;
  int slide_frame_ = 0;
  std::string animation_;
};

}  // namespace lx::frontend
