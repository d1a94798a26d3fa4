/*
 * Holds self-updating screen parts: a paged guide popup, a scrolling text line, a gauge with a
 * log, spinning decorations and one-shot sounds, plus the device settings of a screen variant. The
 * popup and the gauge panel keep their logic in frontend objects (guide_ and ready_); the nodes
 * step these and copy their state onto images and labels. Load fills the popup's page list before
 * one of the open calls shows it. Close just starts the closing clip, and OnUpdate hides the node
 * when that clip has ended.
 */
#include "frontend/scenes/screen_parts.h"

#include <cmath>

#include "frontend/scenes/game_world.h"
#include "platform/eng/animation.h"

namespace lx::scenes {

void ApplyScreenVariant(Device& device, ScreenVariant variant) {
  // One flag drives both settings: Rotating allows auto-rotation and screen sleep, any other
  // variant turns both off.
  const bool rotating = variant == ScreenVariant::Rotating;
  device.SetAutoRotateLandscape(rotating);
  device.SetScreenSleep(rotating);
}

// ---- guide popup ----

namespace {
constexpr float kPageScale = 0.8f;
// A page 720 high is shown 576 high. guide_ gives slide offsets in unscaled page units, so Sync
// applies the same factor.
constexpr glm::vec2 kPageSize{frontend::SceneGuide::kPageWidth * kPageScale, 720 * kPageScale};
const Color kDotOn = Color::Rgb8(5, 63, 131);
const Color kDotOff = Color::Rgb8(219, 219, 219);
}  // namespace

GuidePopup::GuidePopup(frontend::GuideSpec spec) : Node("SceneGuide"), spec_(spec), guide_(spec.slots) {
  layout = RectLayout::Stretch();
  auto& dim = Add<Image>("Backdrop");
  dim.layout = RectLayout::Stretch();
  dim.color = theme::kPopupDim;
  dim.raycast_target = true;
  box_ = &Add<Node>("Box");
  AddPanel(*box_, "Frame", {0, 0}, kPageSize + glm::vec2(24, 24), theme::kPanelDeep, theme::kCyan.WithAlpha(0.8f), 20)
      .glow = theme::kCyan.WithAlpha(0.15f);
  auto& view = box_->Add<Node>("PageView");
  view.size = kPageSize;
  // Clipping keeps a sliding page from showing outside the frame.
  view.clip_children = true;
  // Two images are needed for a slide: spr_ holds the page being left, sprswap_ the other page
  // moving with it.
  spr_ = &AddImage(view, "spr", nullptr, {0, 0}, kPageSize);
  sprswap_ = &AddImage(view, "sprswap", nullptr, {0, 0}, kPageSize);
  sprswap_->SetActive(false);
  const ScriptCodes& t = Lx_MainPlayerRef::s();
  // The button callbacks change guide_ and then call Sync, so the nodes match the new state at
  // once.
  prev_ = &AddButton(*box_, "GuidePrev", "\u25C0", {-kPageSize.x / 2 - 80, 0}, {96, 150}, [this] {
    guide_.MoveIndex(-1);
    Sync();
  }, ButtonStyle::Ghost, theme::kCyan, 40);
  next_ = &AddButton(*box_, "GuideNext", "\u25B6", {kPageSize.x / 2 + 80, 0}, {96, 150}, [this] {
    guide_.MoveIndex(1);
    Sync();
  }, ButtonStyle::Ghost, theme::kCyan, 40);
  close_ = &AddButton(*box_, "GuideClose", t.GetScriptValue("btntext_close"), {0, -kPageSize.y / 2 - 100}, {300, 80},
                      [this] { Close(); }, ButtonStyle::Accent, theme::kCyan, 30);
  extra_ = &AddButton(*box_, "HowToPlayButton", t.GetScriptValue("btntext_howtoplay"),
                      {kPageSize.x / 2 - 150, kPageSize.y / 2 + 50}, {300, 64}, [this] {
                        if (guide_.OpenGuideFromExtra()) {
                          // No page has number -1, so Sync loads the sprite again even if the page
                          // number did not change.
                          shown_page_ = -1;
                          Sync();
                        }
                      },
                      ButtonStyle::Secondary, theme::kGold, 26);
  extra_->caption->SetFitToWidth(0.6f);
  link_ = &AddButton(*box_, "GuideLink", t.GetScriptValue("btntext_more"), {kPageSize.x / 2 - 150, -kPageSize.y / 2 - 100},
                     {260, 64}, [this] { GoToURL(link_url_); }, ButtonStyle::Ghost, theme::kCyan, 26);
  link_->caption->SetFitToWidth(0.6f);
  link_->SetActive(false);
  const float gap = 34;
  for (int i = 0; i < spec.slots; ++i) {
    // Centres the row of dots under the page. With 4 slots the factors are -1.5 to 1.5, giving x =
    // -51, -17, 17 and 51; dividing by 2.0f keeps the half step for even counts.
    auto& dot = AddImage(*box_, "Indicator" + std::to_string(i), UiSprites::Get().circle,
                         {(i - (spec.slots - 1) / 2.0f) * gap, -kPageSize.y / 2 - 36}, {18, 18}, kDotOff);
    indicator_.push_back(&dot);
  }
  // Show and Close play the clip that guide_.animation() names, so the names of these four clips
  // must agree with it.
  AnimationClip open("sceneguide", 0.25f);
  open.Track("Box", AnimProperty::Scale).Key(0, glm::vec3(0.92f, 0.92f, 1)).Key(0.25f, glm::vec3(1, 1, 1));
  // The empty path addresses the popup itself, so backdrop and box fade together.
  open.Track("", AnimProperty::Alpha).Key(0, 0.f).Key(0.18f, 1.f);
  Anim().Add(open);
  AnimationClip close("sceneguide_cls", 0.2f);
  close.Track("", AnimProperty::Alpha).Key(0, 1.f).Key(0.2f, 0.f);
  Anim().Add(close);
  AnimationClip update("updateguide", 0.35f);
  update.Track("Box", AnimProperty::Position).Key(0, glm::vec3(0, -120, 0)).Key(0.35f, glm::vec3(0, 0, 0));
  update.Track("", AnimProperty::Alpha).Key(0, 0.f).Key(0.25f, 1.f);
  Anim().Add(update);
  AnimationClip update_close("updateguide_cls", 0.25f);
  update_close.Track("Box", AnimProperty::Position).Key(0, glm::vec3(0, 0, 0)).Key(0.25f, glm::vec3(0, -80, 0));
  update_close.Track("", AnimProperty::Alpha).Key(0, 1.f).Key(0.25f, 0.f);
  Anim().Add(update_close);
  SetActive(false);
}

bool GuidePopup::Load(bool showextra) {
  App* app = App::Current();
  // Without an App no sprite counts as existing. The result tells the caller whether there are
  // pages to show.
  guide_.SetGuideSprites(spec_.name, Lx_MainPlayerRef::language_code, showextra, [app](const std::string& p) {
    return app && app->resources().SpriteExists(p);
  });
  return guide_.listsize() > 0;
}

void GuidePopup::Show() {
  SetActive(true);
  // Clearing closing_ matters when the popup is opened again during its closing clip: OnUpdate
  // would otherwise hide it when the clip ends.
  closing_ = false;
  shown_page_ = -1;
  Anim().Play(guide_.animation());
  Sync();
}

bool GuidePopup::Open(int index) {
  if (!guide_.OpenGuide(index)) return false;
  Show();
  return true;
}

bool GuidePopup::OpenFromExtra() {
  // An extra index of 0 or less means there are no extra pages, and guide_ is then left untouched.
  if (guide_.extraindex() <= 0 || !guide_.OpenGuideFromExtra()) return false;
  Show();
  return true;
}

bool GuidePopup::OpenUpdate(PrefsStore& prefs, int day_of_month) {
  // guide_ decides from the preferences and the day; if it refuses, the popup stays as it was.
  if (!guide_.OpenUpdateGuide(prefs, day_of_month)) return false;
  Show();
  return true;
}

void GuidePopup::Close() {
  if (!guide_.is_open()) return;
  // guide_ is closed first so that animation() names the closing clip. The node stays active for
  // that clip to play.
  guide_.Close();
  closing_ = true;
  Anim().Play(guide_.animation());
}

void GuidePopup::SetLink(std::string url) {
  link_url_ = std::move(url);
  // An empty address hides the button. The callback reads link_url_ when pressed, so a later
  // SetLink takes effect without rebuilding it.
  link_->SetActive(!link_url_.empty());
}

bool GuidePopup::GoToURL(const std::string& url) {
  App* app = App::Current();
  return app && !url.empty() && app->device().OpenUrl(frontend::GuideUrl(url, Lx_MainPlayerRef::language_code));
}

void GuidePopup::Sync() {
  const auto& pages = guide_.GuideSprite();
  const auto& slide = guide_.slide();
  const int page = guide_.spritenum();
  // The main sprite changes only between slides, so the old page stays on spr_ until the slide is
  // over. The size test also covers an empty page list.
  if (!slide.active && page != shown_page_ && page < static_cast<int>(pages.size())) {
    spr_->sprite = LoadSprite(pages[static_cast<size_t>(page)]);
    shown_page_ = page;
  }
  sprswap_->SetActive(slide.active);
  if (slide.active) {
    // The node's name doubles as the path of the sprite it holds, which saves loading it again on
    // every frame of a slide.
    if (sprswap_->name != pages[static_cast<size_t>(slide.page)]) {
      sprswap_->sprite = LoadSprite(pages[static_cast<size_t>(slide.page)]);
      sprswap_->name = pages[static_cast<size_t>(slide.page)];
    }
    spr_->position.x = slide.spr_x * kPageScale;
    sprswap_->position.x = slide.swap_x * kPageScale;
  } else {
    spr_->position.x = 0;
  }
  const auto& nav = guide_.nav();
  prev_->SetActive(nav.prev);
  next_->SetActive(nav.next);
  close_->SetActive(nav.close);
  // The button shows on pages before the extra ones: with an extra index of 3, on pages 0 to 2.
  extra_->SetActive(guide_.extraindex() > 0 && guide_.spritenum() < guide_.extraindex());
  for (UiButton* b : {prev_, next_, close_, extra_}) b->interactable = nav.interactable;
  const auto& dots = guide_.dots_shown();
  for (size_t i = 0; i < indicator_.size(); ++i) {
    // dots may be shorter than the row of indicators; those beyond its end are hidden.
    indicator_[i]->SetActive(i < dots.size() && dots[i]);
    indicator_[i]->color = static_cast<int>(i) == guide_.current_dot() ? kDotOn : kDotOff;
  }
}

void GuidePopup::OnUpdate(App& app) {
  // While closing, the popup takes no keys and does not sync; it waits for the clip and then hides
  // itself.
  if (closing_) {
    if (!Anim().IsPlaying()) {
      closing_ = false;
      SetActive(false);
    }
    return;
  }
  if (!guide_.is_open()) return;
  // Read before StepSlide, so the frame that ends a slide does not also take a key press.
  const bool was_sliding = guide_.slide().active;
  if (was_sliding) guide_.StepSlide();
  // Arrow keys turn the pages.
  if (!was_sliding && InteractableInHierarchy()) {
    Input& in = app.input();
    // The key is consumed only if it turned a page; otherwise it stays available to other readers.
    if (in.KeyPressed(Key::Right) && guide_.nav().next) guide_.MoveIndex(1), in.Consume(Key::Right);
    else if (in.KeyPressed(Key::Left) && guide_.nav().prev) guide_.MoveIndex(-1), in.Consume(Key::Left);
  }
  Sync();
}

// ---- marquee ----

Marquee::Marquee(std::string name, float view_width) : Node(std::move(name)), view_width_(view_width) {
  clip_children = true;
  label_ = &Add<Label>("Text");
  // With the pivot on the left, position.x is the left edge of the text.
  label_->pivot = {0, 0.5f};
  label_->SetAlign(HAlign::Left, VAlign::Middle);
  label_->raycast_target = false;
}

void Marquee::OnUpdate(App& app) {
  size.x = view_width_;
  if (label_->Text() != text_) {
    // A new text starts again from its left edge.
    text_ = label_->Text();
    // The text is measured at the view's width, then the label is widened to hold it: a width of
    // 500 in a view of 300 gives 504, a width of 100 keeps 300.
    label_->size = {view_width_, size.y};
    width_ = label_->Measure().width;
    label_->size = {std::max(width_ + 4, view_width_), size.y};
    t_ = 0;
  }
  t_ += app.time().DeltaTime();
  // -view_width_ / 2 is the left edge of the view, and the scroll offset is added to it.
  label_->position = {-view_width_ / 2 + frontend::MarqueeOffset(width_, t_, view_width_), 0, 0};
}

// ---- console panel ----

ObservationPanel::ObservationPanel(frontend::ObservationSettings settings, uint32_t seed)
    : Node("ObservationReady"), ready_(settings, seed) {
  const float w = settings.gaugeMaxWidth;
  log_ = &AddLabel(*this, "logText", "", 26, theme::kCyan, {0, 30}, {w, 90}, HAlign::Left);
  log_->SetPlain(true);
  log_->SetAlign(HAlign::Left, VAlign::Bottom);
  AddImage(*this, "GaugeBase", nullptr, {0, -34}, {w, 10}, theme::kPanelLight);
  gauge_ = &AddImage(*this, "gauge", UiSprites::Get().hgrad, {-w / 2, -34}, {0, 10}, theme::kCyan);
  // The left pivot makes the gauge grow rightwards from the base's left end as its width rises
  // from 0.
  gauge_->pivot = {0, 0.5f};
}

void ObservationPanel::OnUpdate(App& app) {
  ready_.Step(app.time().DeltaTime());
  // The label is set only when the log has changed, not on each frame.
  if (log_->Text() != ready_.logText()) log_->SetText(ready_.logText());
  gauge_->size.x = ready_.gauge_width();
}

// ---- decorations ----

void BackgroundMoves::OnUpdate(App& app) {
  const float dt = static_cast<float>(app.time().SmoothDeltaTime());
  for (int g = 0; g < counts; ++g)
    for (int k = 0; k < 3; ++k) {
      // Components come in groups of three that share the speeds in rot: g = 1, k = 2 is component
      // 5, turned by rot[2]. Missing or null entries are skipped.
      const size_t i = static_cast<size_t>(3 * g + k);
      if (i >= components.size() || !components[i]) continue;
      // Speeds are degrees per second: 90 with a step of 0.02 s turns 1.8 degrees.
      components[i]->rotation =
          components[i]->rotation * glm::angleAxis(glm::radians(dt * rot[static_cast<size_t>(k)]), glm::vec3(0, 0, 1));
    }
}

// ---- self-destroying objects ----

void TriggeredDestroy::DestroyThis(bool delayed) {
  if (delayed) DestroyAfter(kDelaySeconds);
  else Destroy();
}

namespace {
class SoundObject : public TriggeredDestroy {
 public:
  SoundObject(Mixer& mixer, ClipRef clip, float volume) : TriggeredDestroy("OneShotSound"), source_(mixer) {
    source_.SetClip(std::move(clip));
    source_.SetVolume(volume);
    source_.Play();
  }

 private:
  // The source is a member, so it lives exactly as long as its node.
  AudioSource source_;
};
}  // namespace

void PlayOneShotObject(Node& parent, Mixer& mixer, ClipRef clip, float volume) {
  // A null clip adds no node. Otherwise the object starts playing in its constructor and removes
  // itself after kDelaySeconds.
  if (!clip) return;
  parent.Add<SoundObject>(mixer, std::move(clip), volume).DestroyThis(true);
}

}  // namespace lx::scenes
