#include "frontend/scenes/dialogue_stage.h"

#include "frontend/scenes/game_world.h"
#include "frontend/scenes/menu_audio.h"
#include "frontend/scenes/screen_parts.h"
#include "platform/log.h"

namespace lx::scenes {

namespace {

using frontend::DialogueObjectKind;

ScriptCodes DialogueTable() {
  ScriptCodes t;
  t.GetDialogueCodeData(Lx_MainPlayerRef::language_code);
  return t;
}

// The choice's click, from a sound object of its own that outlives the buttons.
void ChoiceClick(Node& stage) {
  if (App* app = App::Current()) PlayOneShotObject(stage, app->audio(), MenuClips::Get(app->audio()).tick, 0.5f);
}

bool ResourceExists(DialogueObjectKind kind, const std::string& id) {
  App* app = App::Current();
  return app && app->resources().SpriteExists(frontend::DialogueObjectResource(kind, id));
}

constexpr glm::vec2 kBoxSize{1560, 300};
constexpr float kBoxY = -360;
constexpr glm::vec2 kGuideImageBox{760, 440};

}  // namespace

DialogueStage::DialogueStage(std::string username)
    : Node("Dialogue"), director_(DialogueTable(), ResourceExists, std::move(username)) {
  layout = RectLayout::Stretch();
  dark_ = &Add<Image>("DarkFilter");
  dark_->layout = RectLayout::Stretch();
  dark_->color = Color(0.01f, 0.01f, 0.05f, 0.72f);
  dark_->raycast_target = true;  // the screen below takes no touches while a dialogue plays
  stage_ = &Add<Node>("ObjInst");
  stage_->overlap_siblings = true;  // the figures stand behind the box
  stage_->layout = RectLayout::Stretch();
  main_ = BuildBox("Panel_Main", false);
  flipped_ = BuildBox("Panel_Flipped", true);
  options_ = &Add<Node>("OptionInst");
  options_->position = {0, 60, 0};
  SetActive(false);
}

DialogueStage::BoxNodes DialogueStage::BuildBox(const std::string& name, bool flipped) {
  BoxNodes b;
  const Color accent = flipped ? theme::kMagenta : theme::kCyan;
  b.root = &Add<Node>(name);
  b.root->position = {0, kBoxY, 0};
  auto& panel = AddPanel(*b.root, "Box", {0, 0}, kBoxSize, theme::kPanel, accent.WithAlpha(0.75f), 26);
  panel.glow = accent.WithAlpha(0.14f);
  // The speaker's name tag sits on the box's upper edge, on the speaker's side.
  const float tag_x = (flipped ? 1.f : -1.f) * (kBoxSize.x / 2 - 230);
  AddPanel(*b.root, "NameTag", {tag_x, kBoxSize.y / 2}, {380, 64}, theme::kPanelLight, accent, 20).overlap_siblings =
      true;
  b.speaker = &AddLabel(*b.root, "SpeakerText", "", 32, accent, {tag_x, kBoxSize.y / 2}, {350, 56}, HAlign::Center,
                        true);
  b.speaker->SetFitToWidth(0.6f);
  b.speaker->overlap_siblings = true;  // on the tag
  b.text = &AddLabel(*b.root, "DialogueText", "", 36, theme::kText, {0, -14}, {kBoxSize.x - 140, kBoxSize.y - 90},
                     HAlign::Left);
  b.text->SetAlign(HAlign::Left, VAlign::Top);
  b.text->SetLineSpacing(1.3f);
  b.text->SetWrapToWidth();
  auto& mark = b.root->Add<Pulse>("EndMark");
  mark.position = {kBoxSize.x / 2 - 60, -kBoxSize.y / 2 + 44, 0};
  AddLabel(mark, "Arrow", "\u25BC", 30, accent, {0, 0}, {60, 50});
  b.end_mark = &mark;
  const float skip_x = (flipped ? -1.f : 1.f) * (kBoxSize.x / 2 - 120);
  b.skip = &AddButton(*b.root, "SkipButton", Lx_MainPlayerRef::s().GetScriptValue("btntext_skip") + "  \u25B6\u25B6",
                      {skip_x, kBoxSize.y / 2 + 4}, {210, 60}, [this] {
                        director_.OnClickSkip();
                        Sync();
                      },
                      ButtonStyle::Secondary, accent, 26);
  b.skip->overlap_siblings = true;  // a tab on the box's top edge
  b.skip->focusable = false;         // Return and Space go to the lines; Escape skips
  b.root->SetActive(false);
  return b;
}

bool DialogueStage::Play(std::string_view name) {
  App* app = App::Current();
  std::optional<std::string> csv;
  if (app) csv = app->resources().Text(std::string(kDialogueScriptFolder) + std::string(name));
  if (!csv) LogInfo("DialogueStage", "Script " + std::string(name) + " not found");
  return PlayScript(csv ? std::optional<std::string_view>(*csv) : std::nullopt);
}

bool DialogueStage::PlayScript(std::optional<std::string_view> csv) {
  if (App* app = App::Current()) started_frame_ = app->time().FrameCount();
  const bool started = director_.LoadScenario(csv);
  Sync();
  return started;
}

bool DialogueStage::SkipByKey() {
  if (!Playing() || !InteractableInHierarchy()) return Playing();
  director_.OnClickSkip();
  Sync();
  return true;
}

void DialogueStage::OnUpdate(App& app) {
  // Scripts place things on a 1920-wide stage; a narrower screen shows all of it smaller.
  const float k = std::min(1.f, app.CanvasSize().x / App::kReferenceWidth);
  for (Node* n : {stage_, options_, main_.root, flipped_.root}) n->scale = {k, k, 1};
  // The box rests on the screen's bottom edge and the figures stand on it, however tall the
  // screen (a portrait one left them in its middle, over the menu).
  const float bottom = -app.CanvasSize().y / 2;
  main_.root->position.y = flipped_.root->position.y = bottom + (kBoxSize.y / 2 + 30) * k;
  if (stage_->layout) stage_->layout->anchored_position.y = bottom + (App::kReferenceHeight / 2) * k;
  options_->position.y = 60 * k;
  if (!director_.is_dialogue_processing()) {
    Sync();
    return;
  }
  bool tap = false;
  // While the shutter covers the screen (or a box above blocks it) nothing advances; nor does
  // the press that started the dialogue (a Return that confirmed a name).
  if (InteractableInHierarchy() && app.time().FrameCount() != started_frame_) {
    Input& in = app.input();
    for (const Touch& t : in.Touches())
      if (t.id == 0 && t.phase == TouchPhase::Began && !app.IsPointerOverControl(t.position)) tap = true;
    if (!director_.View().options_visible) {
      if (in.KeyPressed(Key::Return) || in.KeyPressed(Key::Space)) {
        tap = true;
        in.Consume(Key::Return), in.Consume(Key::Space);  // the line's, not a button's
      }
    } else {
      // Number keys pick a choice.
      for (size_t k = 0; k < director_.View().option_labels.size() && k < 9; ++k)
        if (in.KeyPressed(KeyChar(static_cast<char>('1' + k)))) {
          ChoiceClick(*this);
          director_.ChooseOption(k);
          break;
        }
    }
  }
  director_.Step(app.time().DeltaTime(), tap);
  Sync();
}

void DialogueStage::SyncBox(BoxNodes& nodes, const frontend::DialogueBoxView& view) {
  nodes.root->SetActive(view.active);
  if (!view.active) return;
  if (nodes.speaker->Text() != view.speaker) nodes.speaker->SetText(view.speaker);
  if (nodes.text->Text() != view.text) nodes.text->SetText(view.text);
  nodes.end_mark->SetActive(view.end_mark);
}

void DialogueStage::Sync() {
  const frontend::DialogueView& v = director_.View();
  SetActive(director_.is_dialogue_processing());
  dark_->SetActive(v.dark_filter);
  SyncBox(main_, v.main);
  SyncBox(flipped_, v.flipped);

  // Stage objects: made when they appear, gone when they leave, in the view's order.
  for (auto it = objects_.begin(); it != objects_.end();) {
    bool kept = false;
    for (const auto& o : v.objects) kept = kept || o.id == it->first;
    if (kept) {
      ++it;
      continue;
    }
    it->second->Destroy();
    it = objects_.erase(it);
  }
  int index = 0;
  for (const auto& o : v.objects) {
    Image*& img = objects_[o.id];
    if (!img) {
      img = &stage_->Add<Image>(o.id, LoadSprite(frontend::DialogueObjectResource(o.kind, o.id)));
      img->raycast_target = false;
      // Guide pictures share one frame size; portraits keep their own.
      if (o.kind == DialogueObjectKind::GuideImage)
        FitInto(*img, kGuideImageBox);
      else if (img->sprite)
        img->SetNativeSize();
    }
    img->position = {o.position.x, o.position.y, 0};
    img->color = Color(o.r, o.g, o.b, o.a);
    img->SetSiblingIndex(index++);
  }

  // Choice buttons, rebuilt when the choice changes.
  options_->SetActive(v.options_visible);
  if (v.option_labels != shown_options_) {
    shown_options_ = v.option_labels;
    for (const auto& c : options_->Children()) c->Destroy();
    const float step = 116;
    const float top = (static_cast<float>(shown_options_.size()) - 1) * step / 2;
    for (size_t k = 0; k < shown_options_.size(); ++k) {
      auto& b = AddButton(*options_, "OptionButton" + std::to_string(k + 1), shown_options_[k],
                          {0, top - static_cast<float>(k) * step}, {960, 96}, [this, k] {
                            ChoiceClick(*this);
                            director_.ChooseOption(k);
                            Sync();
                          },
                          ButtonStyle::Accent, theme::kViolet, 34);
      b.caption->SetFitToWidth(0.6f);
    }
  }
}

}  // namespace lx::scenes
