/*
 * Works out which pages a paged guide has, which buttons it offers and where two pages stand
 * during a slide. SetGuideSprites fills the page list, and its size then bounds OpenGuide and
 * MoveIndex. An accepted MoveIndex commits the new page at once, locks navigation and takes the
 * first slide step. StepSlide must then be called once per frame until it unlocks navigation
 * again.
 */
#include "frontend/scene_guide.h"

#include <cmath>
#include <cstdio>

#include "platform/prefs_store.h"

namespace lx::frontend {

std::string GuidePagePath(std::string_view name, std::string_view lang, int page, bool extra) {
  char nn[16];
  std::snprintf(nn, sizeof nn, "%02d", page);
  return "Image/Guide/" + std::string(name) + "/" + (extra ? "X_" : "") + std::string(lang) + nn;
}

std::string GuideUrl(std::string_view url, std::string_view lang) {
  std::string out(url);
  // The search resumes after the inserted code, so replaced text is not scanned again. In
  // "a/{lang}/b" with "EN" the match is at 2 and the search goes on from 4.
  for (size_t p = 0; (p = out.find("{lang}", p)) != std::string::npos; p += lang.size()) out.replace(p, 6, lang);
  return out;
}

bool ShouldOpenNotice(const PrefsStore& prefs, int day_of_month) {
  return prefs.GetInt(kNoticeOpenedKey, 0) == 0 || prefs.GetInt(kNoticeOpenedDayKey, 0) != day_of_month;
}

SceneGuide::SceneGuide(int slots) : slots_(slots < 0 ? 0 : slots), dots_(static_cast<size_t>(slots_)), listsize_(slots_) {}

void SceneGuide::SetGuideSprites(std::string_view name, std::string_view lang, bool showextra, const Exists& exists) {
  pages_.clear();
  dots_.assign(static_cast<size_t>(slots_), false);
  extraindex_ = 0;
  // The slots stay as set up, so loading again (another language) still has room.
  for (int j = 0; j < slots_; ++j) {
    const std::string path = GuidePagePath(name, lang, j, false);
    if (!exists(path)) break;
    pages_.push_back(path);
    dots_[static_cast<size_t>(j)] = true;
  }
  const int n = static_cast<int>(pages_.size());
  if (showextra) {
    // Extra pages count from 0 again in their names but take the slots after the normal ones. With
    // 6 slots and 4 normal pages, j runs over 0 and 1, dots 4 and 5 light up and extraindex_
    // becomes 4.
    for (int j = 0; n + j < slots_; ++j) {
      const std::string path = GuidePagePath(name, lang, j, true);
      if (!exists(path)) break;
      pages_.push_back(path);
      dots_[static_cast<size_t>(n + j)] = true;
    }
    if (static_cast<int>(pages_.size()) > n) extraindex_ = n;
  }
  listsize_ = static_cast<int>(pages_.size());
}

void SceneGuide::UpdateNav(int k) {
  const int n = listsize_;
  nav_.prev = k > 0;
  nav_.next = k < n - 1;
  nav_.close = k >= n - 1;
}

bool SceneGuide::OpenGuide(int index) {
  if (index < 0 || index >= listsize_) return false;
  spritenum_ = index;
  slide_ = {};
  UpdateNav(index);
  nav_.interactable = true;
  open_ = true;
  update_style_ = false;
  animation_ = "sceneguide";
  return true;
}

bool SceneGuide::OpenUpdateGuide(PrefsStore& prefs, int day_of_month) {
  if (!OpenGuide(0)) return false;
  // Set after OpenGuide, which resets both the style and the animation to the ordinary guide's.
  update_style_ = true;
  animation_ = "updateguide";
  prefs.SetInt(kNoticeOpenedKey, 1);
  prefs.SetInt(kNoticeOpenedDayKey, day_of_month);
  return true;
}

bool SceneGuide::MoveIndex(int delta) {
  if (!open_ || slide_.active) return false;
  const int k = spritenum_ + delta;
  if (k < 0 || k >= listsize_) {
    spritenum_ = 0;
    return false;
  }
  UpdateNav(k);
  spritenum_ = k;
  slide_delta_ = delta;
  slide_.active = true;
  slide_.page = k;
  nav_.interactable = false;
  slide_frame_ = 0;
  StepSlide();  // the first step is taken in the frame of the press
  return true;
}

void SceneGuide::StepSlide() {
  if (!slide_.active) return;
  // Frames 0 to 14 move the pages; the call after them clears the offsets and unlocks navigation.
  if (slide_frame_ >= kSlideFrames) {
    slide_ = {};
    slide_.page = spritenum_;
    nav_.interactable = true;
    return;
  }
  const float e = std::ldexp(1.0f, -slide_frame_);  // 2^0, 2^-1, ..., 2^-14
  const float d = static_cast<float>(slide_delta_) * kPageWidth;
  // For a delta of +1, frame 0 gives 0 and 1280, frame 1 gives -640 and 640, and each later frame
  // halves what is left.
  slide_.spr_x = (1 - e) * -d;
  slide_.swap_x = slide_.spr_x + d;
  ++slide_frame_;
}

void SceneGuide::Close() {
  if (!open_) return;
  open_ = false;
  slide_ = {};
  // StepSlide does nothing once the slide is cleared, so a slide cut short has to be unlocked
  // here.
  nav_.interactable = true;
  animation_ = update_style_ ? "updateguide_cls" : "sceneguide_cls";
}

}  // namespace lx::frontend
