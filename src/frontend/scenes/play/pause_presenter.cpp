/*
 * Creates the pause button, the countdown, the pause window and the load-error panel under the
 * given UI node, then shows, hides or relabels them on request. The two Build methods come first,
 * because they fill the pointers the other calls work through. Taps go straight to the callbacks
 * passed to Build, and no pause state is kept here. The window, the countdown and the error panel
 * start hidden, and the pause button starts unusable, so the caller has to switch each one on.
 */
#include "frontend/scenes/play/pause_presenter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "frontend/scenes/play/play_widgets.h"

namespace lx {

using namespace play_ui;

void PausePresenter::Build(Node& ui, PlayArtBook& art, glm::vec2 canvas, bool skippable, PauseActions actions,
                           const PauseTexts& texts) {
  // Pause button (usable once the music is scheduled).
  SpriteRef panel = art.Get(PlayArt::Panel);
  button_ = &AddButton(ui, "PauseButton", "II", panel, {0, 0}, {96, 96}, Color(1, 1, 1, 0.25f));
  // Replaces the placement AddButton was given: the button is now tied to the {1, 1} corner, 70
  // units in on both axes.
  button_->SetLayout(RectLayout::At({1, 1}, {-70, -70}, {96, 96}));
  button_->on_click = actions.pause;
  button_->interactable = false;
  // ShowPressed writes through this pointer, so the lookup depends on AddButton naming its label
  // child "Text".
  button_label_ = button_->FindAs<Label>("Text");

  countdown_ = &AddLabel(ui, "Countdown", RectLayout::At({0.5f, 0.5f}, {0, 60}, {400, 240}), 200);
  countdown_->SetStyle({.size = 200, .bold = true});
  countdown_->SetShadow(Color(0, 0, 0, 0.6f), {5, -5});
  countdown_->SetActive(false);

  window_ = &ui.Add<Node>("PauseWindow");
  window_->order = 100;  // over the HUD built after it (the song's header is dimmed too)
  // A tenth larger than the canvas, so 1920 units of width become 2112 and no uncovered strip is
  // left at the edges.
  auto& back = AddImage(*window_, "Backdrop", art.Get(PlayArt::White), canvas * 1.1f, 100);
  back.color = Color(0, 0, 0.03f, 0.72f);
  back.raycast_target = true;  // nothing under the window reacts
  auto& title = AddLabel(*window_, "Title", RectLayout::At({0.5f, 0.5f}, {0, 230}, {800, 110}), 84);
  title.SetStyle({.size = 84, .bold = true});
  title.SetText(texts.title);
  const Color button_tint = Color::Rgb8(70, 90, 160);
  resume_ = &AddButton(*window_, "Resume", texts.resume, panel, {0, 80}, {460, 100}, Color::Rgb8(60, 150, 220));
  resume_->on_click = actions.resume;
  resume_->default_focus = true;
  retry_ = &AddButton(*window_, "Retry", texts.retry, panel, {0, -50}, {460, 100}, button_tint);
  retry_->on_click = actions.retry;
  // Skip and quit share one callback; `skippable` changes only the word on the button.
  AddButton(*window_, "Quit", skippable ? texts.skip : texts.quit, panel, {0, -180}, {460, 100}, Color::Rgb8(160, 70, 100))
      .on_click = actions.quit;
  window_->SetActive(false);
}

void PausePresenter::SetButtonUsable(bool usable) {
  if (button_) button_->interactable = usable;
}

// Call after Build. The bars are bold through markup, so this label must not be set to plain text.
void PausePresenter::ShowPressed(bool pressed) { button_label_->SetText(pressed ? "<b>||</b>" : "<b>II</b>"); }

void PausePresenter::ShowWindow(bool show) { window_->SetActive(show); }

void PausePresenter::SetRetryEnabled(bool enabled) {
  if (retry_) retry_->interactable = enabled;
}

void PausePresenter::ShowCountdown(bool show) { countdown_->SetActive(show); }

// Rounds up, so 2.1 seconds left reads "3" and exactly 1.0 reads "1"; "0" appears only once the
// time is used up.
void PausePresenter::SetCountdown(double seconds_left) {
  countdown_->SetText(std::to_string(static_cast<int>(std::ceil(seconds_left))));
}

void LoadFailurePresenter::Build(Node& ui, PlayArtBook& art, glm::vec2 canvas, std::function<void()> back,
                                 const std::string& back_text) {
  panel_ = &ui.Add<Node>("LoadError");
  panel_->order = 100;  // over the whole HUD, the song's header too
  auto& eback = AddImage(*panel_, "Backdrop", art.Get(PlayArt::White), canvas * 1.1f, 100);
  eback.color = Color(0.05f, 0, 0.02f, 0.85f);
  eback.raycast_target = true;
  // Smaller on a portrait screen, where a file's path would run past the edges.
  const float fit = std::min(1.f, canvas.x / 1000.f);
  // `fit` never exceeds 1: a canvas 750 wide gives 0.75, which moves the message to 67.5 and
  // scales it to match, while 1000 or wider keeps full size.
  text_ = &AddLabel(*panel_, "Message", RectLayout::At({0.5f, 0.5f}, {0, 90 * fit}, {1600, 220}), 40);
  // Paths and error reasons are arbitrary text, so they are shown as they are and not read as
  // markup.
  text_->SetPlain(true);
  text_->scale = {fit, fit, 1};
  auto& button = AddButton(*panel_, "Back", back_text, art.Get(PlayArt::Panel), {0, -120 * fit}, {400, 100},
                           Color::Rgb8(160, 70, 100));
  button.on_click = std::move(back);
  button.scale = {fit, fit, 1};
  panel_->SetActive(false);
}

void LoadFailurePresenter::Show(const std::string& what, const std::string& reason) {
  // Before Build there is no panel, and the message is dropped.
  if (!panel_) return;
  text_->SetText(what + "\n" + reason);
  panel_->SetActive(true);
}

}  // namespace lx
