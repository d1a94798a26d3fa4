#include "frontend/scenes/menu_scene.h"

#include "frontend/scenes/game_world.h"
#include "frontend/scenes/menu_widgets.h"
#include "platform/eng/animation.h"
#include "platform/prefs_store.h"

namespace lx::scenes {

namespace {

// The shutter: two panels meeting in the middle with a lit seam, and the console text.
Node& BuildShutter(Node& ui, Label*& console) {
  const auto& s = UiSprites::Get();
  auto& sh = ui.Add<Node>("Shutter");
  sh.layout = RectLayout::Stretch();
  sh.order = 1000;
  auto& block = sh.Add<Image>("Blocker");  // takes touches while the shutter shows
  block.layout = RectLayout::Stretch();
  block.color = Color::Clear();
  auto& top = sh.Add<Node>("Top");
  auto& bottom = sh.Add<Node>("Bottom");
  for (Node* half : {&top, &bottom}) {
    const bool up = half == &top;
    auto& fill = half->Add<Image>("Fill");
    fill.size = {2600, 560};
    fill.position = {0, up ? 280.f : -280.f, 0};
    fill.color = Color::Rgb8(14, 11, 34);
    fill.raycast_target = false;
    auto& shade = half->Add<Image>("Shade", s.vgrad);
    shade.size = {2600, 560};
    shade.position = fill.position;
    shade.color = theme::kViolet.WithAlpha(0.12f);
    if (up) shade.rotation = glm::angleAxis(3.14159265f, glm::vec3(0, 0, 1));
    shade.raycast_target = false;
    auto& seam = half->Add<Image>("Seam");
    seam.size = {2600, 4};
    seam.position = {0, up ? 2.f : -2.f, 0};
    seam.color = up ? theme::kCyan : theme::kMagenta;
    seam.raycast_target = false;
    auto& seam_glow = half->Add<Image>("SeamGlow", s.glow);
    seam_glow.size = {2600, 90};
    seam_glow.position = seam.position;
    seam_glow.color = seam.color.WithAlpha(0.35f);
    seam_glow.raycast_target = false;
  }
  auto& logo = sh.Add<Node>("Logo");
  AddLabel(logo, "Mark", "LUMAVEX", 64, theme::kText.WithAlpha(0.9f), {0, 80}, {900, 90}, HAlign::Center, true)
      .SetShadow(theme::kCyan.WithAlpha(0.6f), {0, 0});
  console = &AddLabel(sh, "LogText", "", 26, theme::kGreen, {-560, -330}, {760, 160}, HAlign::Left);
  console->SetLineSpacing(1.2f);
  auto& fade = sh.Add<Image>("Fade");
  fade.layout = RectLayout::Stretch();
  fade.color = Color(0.02f, 0.01f, 0.06f, 1);
  fade.alpha = 0;
  fade.raycast_target = false;

  // Closing: the halves meet in the middle; opening: they part.
  AnimationClip close("shutter_close", 0.55f);
  close.Track("Top", AnimProperty::Position).Key(0, glm::vec3(0, 620, 0)).Key(0.45f, glm::vec3(0, 0, 0));
  close.Track("Bottom", AnimProperty::Position).Key(0, glm::vec3(0, -620, 0)).Key(0.45f, glm::vec3(0, 0, 0));
  close.Track("Logo", AnimProperty::Alpha).Key(0, 0.f).Key(0.35f, 0.f).Key(0.55f, 1.f);
  close.Track("LogText", AnimProperty::Alpha).Key(0, 1.f);
  close.Track("Fade", AnimProperty::Alpha).Key(0, 0.f);
  AnimationClip open("shutter_open", 0.9f);
  open.Track("Top", AnimProperty::Position).Key(0, glm::vec3(0, 0, 0)).Key(0.35f, glm::vec3(0, 0, 0)).Key(0.9f, glm::vec3(0, 620, 0));
  open.Track("Bottom", AnimProperty::Position).Key(0, glm::vec3(0, 0, 0)).Key(0.35f, glm::vec3(0, 0, 0)).Key(0.9f, glm::vec3(0, -620, 0));
  open.Track("Logo", AnimProperty::Alpha).Key(0, 1.f).Key(0.3f, 0.f);
  open.Track("LogText", AnimProperty::Alpha).Key(0, 1.f).Key(0.3f, 1.f).Key(0.6f, 0.f);
  open.Track("Fade", AnimProperty::Alpha).Key(0, 0.f);
  AnimationClip fade_out("shutterless_fadeout", 0.6f);
  fade_out.Track("Top", AnimProperty::Position).Key(0, glm::vec3(0, 620, 0));
  fade_out.Track("Bottom", AnimProperty::Position).Key(0, glm::vec3(0, -620, 0));
  fade_out.Track("Logo", AnimProperty::Alpha).Key(0, 0.f);
  fade_out.Track("LogText", AnimProperty::Alpha).Key(0, 1.f);
  fade_out.Track("Fade", AnimProperty::Alpha).Key(0, 0.f).Key(0.6f, 1.f);
  sh.Anim().unscaled_time = true;
  sh.Anim().Add(close);
  sh.Anim().Add(open);
  sh.Anim().Add(fade_out);
  // The console text sits above the fade.
  console->SetAsLastSibling();
  return sh;
}

}  // namespace

MenuScene::MenuScene(std::string name, MenuSceneOptions options)
    : options_(options), popups_(&Lx_MainPlayerRef::s(), GameWorld::Get() ? &GameWorld::Get()->popup_host() : nullptr) {
  shutter_ = std::make_unique<frontend::ShutterController>(std::move(name), options.hide_on_start);
  clear_color = theme::kBackground;
}

MenuScene::~MenuScene() = default;

float MenuScene::Real() const { return float(app().time().UnscaledDeltaTime()); }
float MenuScene::Game() const { return float(app().time().DeltaTime()); }

void MenuScene::Start() {
  AddBackdrop(Ui());
  root_ = &Ui().Add<Node>("SceneMain");
  root_->layout = RectLayout::Stretch();
  main_ = &root_->Add<Node>("Main");
  main_->layout = RectLayout::Stretch();
  Build();
  if (options_.header) {
    header_ = &root_->Add<HeaderBar>(*this);
    header_->order = 10;
  }
  popup_layer_ = &root_->Add<PopupLayer>(popups_);
  popup_layer_->order = 100;

  // The loading overlay blocks the boxes too.
  overlay_ = &Ui().Add<Node>("LoadingOverlay");
  overlay_->layout = RectLayout::Stretch();
  overlay_->order = 150;
  auto& dim = overlay_->Add<Image>("Dim");
  dim.layout = RectLayout::Stretch();
  dim.color = Color(0.01f, 0.01f, 0.04f, 0.6f);
  overlay_->Add<Spinner>("Spinner");
  overlay_->SetActive(false);

  notice_ = &Ui().Add<Node>("Notice");
  notice_->SetLayout(RectLayout::At({0.5f, 0}, {0, 120}, {900, 80}));
  notice_->order = 160;
  notice_->blocks_input = false;
  AddPanel(*notice_, "Panel", {0, 0}, {900, 80}, theme::kPanelLight, theme::kGold.WithAlpha(0.8f), 20);
  notice_text_ = &AddLabel(*notice_, "Text", "", 30, theme::kText, {0, 0}, {860, 70});
  notice_->SetActive(false);

  shutter_node_ = &BuildShutter(Ui(), console_);
  shutter_node_->SetActive(false);

  if (options_.music) {
    music_ = std::make_unique<MenuMusic>(app().audio());
    music_->Start(*this);
  }
  shutter_->OnSceneStart();
  HandleShutter();
}

void MenuScene::Update() {
  shutter_->Advance(Real(), Game());
  if (music_) music_->Step(Real());
  if (app().input().BackPressed() && shutter_->phase() != frontend::ShutterController::Phase::Closing &&
      !popups_.AnyOpen() && !overlay_->Active())
    OnBack();
  Tick();
  HandleShutter();
  if (notice_->Active()) {
    notice_time_ += Real();
    notice_->alpha = float(std::clamp(2.6 - notice_time_, 0.0, 0.3) / 0.3);
    if (notice_time_ > 2.6) notice_->SetActive(false);
  }
}

void MenuScene::HandleShutter() {
  for (const auto& e : shutter_->TakeEvents()) {
    const MenuClips& clips = MenuClips::Get(app().audio());
    switch (e.cue) {
      case frontend::ShutterCue::PlayOpenSound: TransitionSounds::Play(app().audio(), clips.shutter_open, 0.6f); break;
      case frontend::ShutterCue::PlayCloseSound: TransitionSounds::Play(app().audio(), clips.shutter_close, 0.7f); break;
      case frontend::ShutterCue::StopTransitionSounds: TransitionSounds::StopAll(); break;
      case frontend::ShutterCue::AnimOpen: shutter_node_->Anim().Play("shutter_open"); break;
      case frontend::ShutterCue::AnimClose: shutter_node_->Anim().Play("shutter_close"); break;
      case frontend::ShutterCue::AnimShutterlessFade: shutter_node_->Anim().Play("shutterless_fadeout"); break;
      case frontend::ShutterCue::FadeOutMusic:
        if (music_) music_->FadeOut();
        break;
      case frontend::ShutterCue::LoadScene: app().scenes().Load(e.scene); break;
    }
  }
  const frontend::ShutterView v = shutter_->View();
  shutter_node_->SetActive(v.shutter_visible);
  root_->interactable = v.input_enabled;
  console_->SetText(v.console_text);
}

void MenuScene::OnDestroy() {
  Closing();
  PrefsStore::Instance().Flush();
}

void MenuScene::SetOverlay(bool visible) {
  if (overlay_) overlay_->SetActive(visible);
}

void MenuScene::ShowNotice(std::string_view text) {
  notice_text_->SetText(text);
  notice_->SetActive(true);
  notice_->alpha = 1;
  notice_time_ = 0;
}

void MenuScene::ComingSoon(std::string_view screen_name) {
  ShowNotice(std::string(screen_name) + " is coming soon.");
}

void MenuScene::PlayTick() {
  const MenuClips& clips = MenuClips::Get(app().audio());
  app().audio().PlayOneShot(clips.tick, 0.5f);
}

}  // namespace lx::scenes
