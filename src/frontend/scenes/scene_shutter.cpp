/*
 * Builds the overlay that covers a scene during a change of scene and carries out what a
 * frontend::ShutterController decides. The controller holds the transition state; Handle drains
 * its events, turns each cue into a sound, a clip, a music fade or a scene load, then copies the
 * controller's view onto the nodes. Build has to run before Handle, because node_ and console_ are
 * null until then. PlayShutter drives one such shutter for the play scene: after each step of the
 * controller it calls Handle at once.
 */
#include "frontend/scenes/scene_shutter.h"

#include "frontend/scenes/menu_audio.h"
#include "frontend/scenes/ui.h"
#include "platform/eng/animation.h"

namespace lx::scenes {

namespace {

// The shutter: two panels meeting in the middle with a lit seam, and the console text.
Node& BuildShutterNode(Node& ui, Label*& console) {
  const auto& s = UiSprites::Get();
  auto& sh = ui.Add<Node>("Shutter");
  sh.layout = RectLayout::Stretch();
  sh.order = 1000;
  auto& block = sh.Add<Image>("Blocker");  // takes touches while the shutter shows
  block.layout = RectLayout::Stretch();
  // Clear colour keeps the blocker invisible while it still catches touches; the panel, seam and
  // fade images switch raycast_target off.
  block.color = Color::Clear();
  auto& top = sh.Add<Node>("Top");
  auto& bottom = sh.Add<Node>("Bottom");
  for (Node* half : {&top, &bottom}) {
    const bool up = half == &top;
    auto& fill = half->Add<Image>("Fill");
    fill.size = {2600, 560};
    // Each panel is 560 high and centred 280 from the middle, so its inner edge lies exactly at 0
    // when the half stands at its origin.
    fill.position = {0, up ? 280.f : -280.f, 0};
    fill.color = Color::Rgb8(14, 11, 34);
    fill.raycast_target = false;
    auto& shade = half->Add<Image>("Shade", s.vgrad);
    shade.size = {2600, 560};
    shade.position = fill.position;
    shade.color = theme::kViolet.WithAlpha(0.12f);
    // Half a turn flips the gradient, so the two halves mirror each other across the seam.
    if (up) shade.rotation = glm::angleAxis(3.14159265f, glm::vec3(0, 0, 1));
    shade.raycast_target = false;
    auto& seam = half->Add<Image>("Seam");
    seam.size = {2600, 4};
    // Seams are 4 high and offset by 2: closed, cyan covers 0 to 4 and magenta -4 to 0, touching
    // without overlap.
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
  AddLogo(logo, "Mark", {0, 80}, {560, 130});
  // The text hangs on the shutter and not on a half, so it stays in place while the panels move.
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
  // The logo stays hidden until 0.35 s and is full at 0.55 s, just after the halves meet at 0.45
  // s.
  close.Track("Logo", AnimProperty::Alpha).Key(0, 0.f).Key(0.35f, 0.f).Key(0.55f, 1.f);
  // Each clip also keys the parts it leaves still, so it does not inherit values from the clip
  // before it, such as a Fade left at 1.
  close.Track("LogText", AnimProperty::Alpha).Key(0, 1.f);
  close.Track("Fade", AnimProperty::Alpha).Key(0, 0.f);
  AnimationClip open("shutter_open", 0.9f);
  // The halves stay shut until 0.35 s, by which time the logo has gone; the text fades while they
  // part.
  open.Track("Top", AnimProperty::Position).Key(0, glm::vec3(0, 0, 0)).Key(0.35f, glm::vec3(0, 0, 0)).Key(0.9f, glm::vec3(0, 620, 0));
  open.Track("Bottom", AnimProperty::Position).Key(0, glm::vec3(0, 0, 0)).Key(0.35f, glm::vec3(0, 0, 0)).Key(0.9f, glm::vec3(0, -620, 0));
  open.Track("Logo", AnimProperty::Alpha).Key(0, 1.f).Key(0.3f, 0.f);
  open.Track("LogText", AnimProperty::Alpha).Key(0, 1.f).Key(0.3f, 1.f).Key(0.6f, 0.f);
  open.Track("Fade", AnimProperty::Alpha).Key(0, 0.f);
  AnimationClip fade_out("shutterless_fadeout", 0.6f);
  // The panels are parked out at 620 and the logo is hidden, so the rising Fade is what covers the
  // scene.
  fade_out.Track("Top", AnimProperty::Position).Key(0, glm::vec3(0, 620, 0));
  fade_out.Track("Bottom", AnimProperty::Position).Key(0, glm::vec3(0, -620, 0));
  fade_out.Track("Logo", AnimProperty::Alpha).Key(0, 0.f);
  fade_out.Track("LogText", AnimProperty::Alpha).Key(0, 1.f);
  fade_out.Track("Fade", AnimProperty::Alpha).Key(0, 0.f).Key(0.6f, 1.f);
  // Unscaled time lets a transition finish even when the game clock is slowed or stopped.
  sh.Anim().unscaled_time = true;
  sh.Anim().Add(close);
  sh.Anim().Add(open);
  sh.Anim().Add(fade_out);
  // The console text sits above the fade.
  console->SetAsLastSibling();
  return sh;
}

}  // namespace

SceneShutter::SceneShutter(std::string scene, bool hide_on_start)
    : controller_(std::make_unique<frontend::ShutterController>(std::move(scene), hide_on_start)) {}

void SceneShutter::Build(Node& ui) {
  // The nodes belong to `ui`; the pointers kept here are valid no longer than that tree.
  node_ = &BuildShutterNode(ui, console_);
  node_->SetActive(false);
}

void SceneShutter::Handle(App& app, const std::function<void()>& fade_music) {
  for (const auto& e : controller_->TakeEvents()) {
    const MenuClips& clips = MenuClips::Get(app.audio());
    switch (e.cue) {
      case frontend::ShutterCue::PlayOpenSound: TransitionSounds::Play(app.audio(), clips.shutter_open, 0.6f); break;
      case frontend::ShutterCue::PlayCloseSound: TransitionSounds::Play(app.audio(), clips.shutter_close, 0.7f); break;
      case frontend::ShutterCue::StopTransitionSounds: TransitionSounds::StopAll(); break;
      case frontend::ShutterCue::AnimOpen: node_->Anim().Play("shutter_open"); break;
      case frontend::ShutterCue::AnimClose: node_->Anim().Play("shutter_close"); break;
      case frontend::ShutterCue::AnimShutterlessFade: node_->Anim().Play("shutterless_fadeout"); break;
      case frontend::ShutterCue::FadeOutMusic:
        // The callback may be empty: PlayShutter passes nullptr, and the cue then does nothing
        // here.
        if (fade_music) fade_music();
        break;
      // The lines after the loop still use node_, so this counts on the current scene outliving
      // the Load call.
      case frontend::ShutterCue::LoadScene: app.scenes().Load(e.scene); break;
    }
  }
  const frontend::ShutterView v = controller_->View();
  node_->SetActive(v.shutter_visible);
  console_->SetText(v.console_text);
}

namespace {

// The play opens under the shutter like any menu; leaving, it closes the shutter, except
// towards the title, which it reaches with the shutterless fade.
class PlayShutter final : public PlaySceneMoves {
 public:
  void Start(Scene& play) override {
    shutter_.Build(play.Ui());
    shutter_.controller().OnSceneStart();
    shutter_.Handle(play.app(), nullptr);
  }
  void Update(Scene& play) override {
    const FrameClock& t = play.app().time();
    // Unscaled time goes first, scaled time second; swapping them would tie the transition to the
    // wrong clock.
    shutter_.controller().Advance(t.UnscaledDeltaTime(), t.DeltaTime());
    shutter_.Handle(play.app(), nullptr);
  }
  void Goto(Scene& play, const std::string& scene) override {
    // This name has to match the one the title scene is registered under in RegisterGameScenes.
    if (scene == "Lx_TitleLogin") shutter_.controller().GotoWithoutShutter(scene);
    else shutter_.controller().Goto(scene);
    shutter_.Handle(play.app(), nullptr);
  }

 private:
  SceneShutter shutter_{Lx_PlayOp::kSceneName, false};
};

}  // namespace

std::unique_ptr<PlaySceneMoves> MakePlayShutter() { return std::make_unique<PlayShutter>(); }

}  // namespace lx::scenes
