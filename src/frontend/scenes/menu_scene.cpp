#include "frontend/scenes/menu_scene.h"

#include <algorithm>

#include "catalogue/text_table.h"

#include "frontend/scenes/game_world.h"
#include "frontend/scenes/menu_widgets.h"
#include "platform/eng/animation.h"
#include "platform/prefs_store.h"

namespace lx::scenes {

MenuScene::MenuScene(std::string name, MenuSceneOptions options)
    : options_(options), popups_(&Lx_MainPlayerRef::s(), GameWorld::Get() ? &GameWorld::Get()->popup_host() : nullptr) {
  shutter_ = std::make_unique<SceneShutter>(std::move(name), options.hide_on_start);
  clear_color = theme::kBackground;
  canvas_fit = CanvasFit::Expand;
  keyboard_navigation = true;
}

MenuScene::~MenuScene() = default;

float MenuScene::Real() const { return float(app().time().UnscaledDeltaTime()); }
float MenuScene::Game() const { return float(app().time().DeltaTime()); }

void MenuScene::Start() {
  ApplyScreenVariant(app().device(), options_.keep_awake ? ScreenVariant::Fixed : ScreenVariant::Rotating);
  // Menus run at the display's rate (60 when it is not known), whatever the last play asked.
  const int hz = app().device().RefreshRate();
  app().SetTargetFrameRate(hz > 0 ? hz : 60);
  AddBackdrop(Ui());
  app().focus_ring.color = theme::kCyan;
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
  notice_->order = 160;
  notice_->blocks_input = false;
  notice_panel_ = &AddPanel(*notice_, "Panel", {0, 0}, {kNoticeMaxWidth, kNoticeHeight}, theme::kPanelLight,
                            theme::kGold.WithAlpha(0.8f), 20);
  notice_text_ = &AddLabel(*notice_, "Text", "", 30, theme::kText, {0, 0}, {kNoticeMaxWidth - 40, kNoticeHeight - 10});
  notice_text_->SetPlain(true);  // a file name is shown as it is
  notice_text_->SetFitToWidth(0.6f);
  notice_->SetActive(false);
  PlaceNotice();

  shutter_->Build(Ui());

  if (options_.music) {
    music_ = std::make_unique<MenuMusic>(app().audio());
    music_->Start(*this);
  }
  shutter_->controller().OnSceneStart();
  HandleShutter();
}

void MenuScene::Update() {
  shutter_->controller().Advance(Real(), Game());
  if (music_) music_->Step(Real());
  using Phase = frontend::ShutterController::Phase;
  if (app().input().BackPressed() && shutter_->controller().phase() != Phase::Closing && !overlay_->Active() &&
      back_.Press(&popups_) == frontend::BackKeyRouter::Outcome::ScreenBack) {
    OnBack();
    // Once the screen is on its way out, the key does nothing more here.
    if (shutter_->controller().phase() == Phase::Closing || !shutter_->controller().target_scene().empty())
      back_.Answered();
  }
  Tick();
  HandleShutter();
  if (notice_->Active()) {
    PlaceNotice();
    notice_time_ += Real();
    notice_->alpha = float(std::clamp(2.6 - notice_time_, 0.0, 0.3) / 0.3);
    if (notice_time_ > 2.6) notice_->SetActive(false);
  }
}

void MenuScene::HandleShutter() {
  shutter_->Handle(app(), [this] {
    if (music_) music_->FadeOut();
  });
  root_->interactable = shutter_->View().input_enabled;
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
  // The strip is as wide as its text, within bounds; a longer text shrinks to fit.
  const float width = std::clamp(notice_text_->MeasurePlainWidth(text) + 80, 420.f, kNoticeMaxWidth);
  notice_panel_->size.x = width;
  notice_text_->size.x = width - 40;
  PlaceNotice();
  notice_->SetActive(true);
  notice_->alpha = 1;
  notice_time_ = 0;
}

void MenuScene::PlaceNotice() {
  if (!notice_below_ || !notice_below_->ActiveInHierarchy()) {
    // Just under the header (124 high), where it covers no sign-in line, nor a portrait
    // screen's picture.
    notice_->SetLayout(RectLayout::At({0.5f, 1}, {0, -128 - kNoticeHeight * 0.5f}, {kNoticeMaxWidth, kNoticeHeight}));
    return;
  }
  // Centred just below the node, in the canvas (the node may sit in a scaled column).
  const glm::vec2 lo = notice_below_->RectMin(), hi = notice_below_->RectMax();
  const glm::vec4 bottom = notice_below_->WorldMatrix() * glm::vec4((lo.x + hi.x) * 0.5f, lo.y, 0, 1);
  const glm::vec4 at = glm::inverse(notice_->Parent()->WorldMatrix()) * bottom;
  notice_->layout.reset();
  notice_->size = {kNoticeMaxWidth, kNoticeHeight};
  notice_->position = {at.x, at.y - 12 - kNoticeHeight * 0.5f, 0};
}

void MenuScene::ComingSoon(std::string_view screen_name) {
  ShowNotice(FillPlaceholders(Tr("notice_coming_soon"), {{"{screen}", screen_name}}));
}

void MenuScene::PlayTick() { PlayUiSound(UiSound::Tap); }

}  // namespace lx::scenes
