// The credits roll: pages of credits fading in and out over a tall night sky that glides
// down over the whole roll, with its own music, and a button that runs it eight times faster.
#include <memory>

#include "frontend/credits.h"
#include "frontend/scenes/game_world.h"
#include "frontend/scenes/menu_scene.h"
#include "frontend/scenes/scenes.h"
#include "platform/cloud/local/local_backend.h"
#include "platform/log.h"

namespace lx::scenes {

namespace {

constexpr const char* kCreditsMusic = "music/long_way_home/long_way_home";
constexpr float kCreditsMusicVolume = 0.8f;
constexpr const char* kBackground = "Image/Credits/background";
constexpr const char* kFlowSprites[] = {"Image/Credits/flow_normal", "Image/Credits/flow_fast"};

// Build creates the nodes and the roll and requests the music; Tick then steps the roll and copies
// its position, text, alpha, volume and button state to the nodes. The scene is left either
// through End, when the roll finishes, or through OnBack, and left_ lets only the first of them
// act.
class CreditsScene final : public MenuScene {
 public:
  CreditsScene() : MenuScene(std::string(frontend::kCreditsScene), {.header = false, .music = false}), music_(nullptr) {}

 private:
  void Build() override {
    auto text = app().resources().Text(std::string(frontend::kCreditsResource));
    // A missing text is logged but does not stop the scene: the roll is then built from an empty
    // string.
    if (!text) LogFailed("CreditsOp", "Load", std::string(frontend::kCreditsResource) + " not found");
    roll_ = std::make_unique<frontend::CreditsRoll>(frontend::ParseCreditsTexts(text ? *text : ""),
                                                    app().TargetFrameRate());

    // The tall background: as wide as the screen, its pivot and anchors' y glide from 1 to 0.
    SpriteRef sky = LoadSprite(kBackground);
    // Added without a size, because ApplyBackground sets the whole layout.
    bg_ = &AddImage(main(), "Background", sky, {0, 0}, {0, 0});
    bg_->order = -1;
    // The test for a width above zero also guards the division. Without a usable picture the sky
    // is taken to be 2.25 times as tall as it is wide.
    const float aspect = sky && sky->pixel_size.x > 0 ? sky->pixel_size.y / sky->pixel_size.x : 2.25f;
    aspect_ = aspect;
    ApplyBackground(1);
    AddImage(main(), "Shade", UiSprites::Get().vgrad, {0, 0}, {1920, 1080}, Color(0, 0, 0, 0.35f)).layout =
        RectLayout::Stretch();

    page_ = &main().Add<Node>("TextArea");
    text_ = &AddLabel(*page_, "CreditsText", "", 40, theme::kText, {0, 0}, {1500, 900});
    text_->SetLineSpacing(1.3f);
    text_->SetShadow(Color(0, 0, 0, 0.7f), {3, -3});
    page_->alpha = 0;

    flow_ = &main().Add<Button>("FastFlowButton", LoadSprite(kFlowSprites[0]));
    flow_->SetLayout(RectLayout::At({1, 1}, {-120, -80}, {160, 96}));
    flow_->raycast_target = true;
    flow_->on_click = [this] {
      roll_->OnClickFastFlow();
      PlayTick();
    };

    clip_ = app().resources().ClipAsync(kCreditsMusic);
    music_ = std::make_unique<AudioSource>(app().audio());
  }

  // With y at 1 the top edges of picture and screen meet, and with y at 0 the bottom edges do. On
  // a 1920 by 1080 canvas with an aspect of 2.25 the picture is 4320 tall, so the glide covers
  // 3240 units. The canvas width is read on each call, so the height follows a resize.
  void ApplyBackground(float y) {
    bg_->pivot = {0.5f, y};
    const float w = app().CanvasSize().x;
    bg_->layout = RectLayout{{0, y}, {1, y}, {0, 0}, {0, w * aspect_}};
  }

  void Tick() override {
    // The clip loads in the background, so the music starts on the first Tick that finds it ready.
    // The flag is set before the clip is tested, so an empty clip is not tried again.
    if (!started_music_ && clip_.Ready()) {
      started_music_ = true;
      if (ClipRef c = clip_.Get()) {
        music_->SetClip(c);
        // Starts silent; the SetVolume further down in the same Tick brings it to the roll's
        // level.
        music_->SetVolume(0);
        music_->Play();
      }
    }
    if (!roll_->finished()) {
      roll_->Step(app().time().SmoothDeltaTime(), app().time().UnscaledDeltaTime());
      // Tested again after the step, so End runs in the very frame the roll finishes.
      if (roll_->finished()) End();
    }
    ApplyBackground(roll_->background_y());
    if (text_->Text() != roll_->text()) text_->SetText(roll_->text());
    page_->alpha = roll_->text_alpha();
    // The roll's own fade is scaled by the fixed level: a roll volume of 0.5 plays at 0.4.
    music_->SetVolume(roll_->music_volume() * kCreditsMusicVolume);
    // fast_sprite() must be 0 or 1, since the array holds two pictures.
    flow_->sprite = LoadSprite(kFlowSprites[roll_->fast_sprite()]);
    flow_->interactable = roll_->fast_button_interactable();
  }

  void End() {
    // After a back move left_ is already set, so a roll that finishes later neither reports the
    // achievement nor asks for a second move.
    if (left_) return;
    left_ = true;
    if (auto* b = GameWorld::Get() ? GameWorld::Get()->backend() : nullptr) {
      b->Games().ReportProgress(std::string(frontend::kThankYouAchievement), 100, [](cloud::Done d) {
        if (!d.ok()) LogFailed("CreditsOp", "ReportProgress", d.message());
      });
    }
    // Goto is called without its second argument, so the credits are not asked to be recorded as a
    // place to come back to.
    shutter().Goto(ReturnScene());
  }

  // The system settings, where the roll is opened from; the lobby while that screen is missing.
  std::string ReturnScene() const {
    const std::string settings(frontend::scene::kSystemSettings);
    return app().scenes().Has(settings) ? settings : std::string(frontend::scene::kMainMenuLobby);
  }

  void OnBack() override {
    if (left_) return;
    left_ = true;
    shutter().Goto(ReturnScene());
  }

  void Closing() override {
    // music_ is null until Build has created it.
    if (music_) music_->Stop();
  }

  std::unique_ptr<frontend::CreditsRoll> roll_;
  Image* bg_ = nullptr;
  float aspect_ = 2.25f;
  Node* page_ = nullptr;
  Label* text_ = nullptr;
  Button* flow_ = nullptr;
  Future<ClipRef> clip_;
  std::unique_ptr<AudioSource> music_;
  bool started_music_ = false;
  bool left_ = false;
};

}  // namespace

std::unique_ptr<Scene> MakeCreditsScene() { return std::make_unique<CreditsScene>(); }

}  // namespace lx::scenes
