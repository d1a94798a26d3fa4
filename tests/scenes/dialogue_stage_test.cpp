// The dialogue stage and the guide popup on the engine, headless: which touches advance a
// line, what the stage shows, and where the guide's link goes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "frontend/scenes/dialogue_stage.h"
#include "frontend/scenes/game_world.h"
#include "frontend/scenes/screen_parts.h"
#include "platform/headless/headless.h"

namespace lx::scenes {
namespace {

class StageScene : public Scene {
 public:
  StageScene() { canvas_fit = CanvasFit::Expand; }  // as the menus: a tall screen gets a tall canvas
  void Start() override {
    stage = &Ui().Add<DialogueStage>("Ann");
    guide = &Ui().Add<GuidePopup>(frontend::kUpdateNoticeGuide);
  }
  DialogueStage* stage = nullptr;
  GuidePopup* guide = nullptr;
};

// The game's staged content (portraits, dialogue texts), set before the app reads its roots.
struct StagedContent {
  StagedContent() { ::setenv("LUMAVEX_ASSETS_DIR", LX_STAGED_ASSETS_DIR, 1); }
  ~StagedContent() { ::unsetenv("LUMAVEX_ASSETS_DIR"); }
};

struct StageRig {
  StagedContent content;
  HeadlessBackend host;
  App app{host};
  StageScene* scene = nullptr;
  double t = 0;
  explicit StageRig(int width = 960, int height = 540) : host({.width = width, .height = height}) {
    Lx_MainPlayerRef::language_code = "EN";
    app.scenes().Register("Stage", [this] {
      auto s = std::make_unique<StageScene>();
      scene = s.get();
      return s;
    });
    app.scenes().Load("Stage");
    host.RunFrames(app, 2);
    t = app.time().UnscaledTime();
  }
  // A tap at a canvas point, and a few frames after it.
  void TapAt(glm::vec2 canvas) {
    host.Tap(t + 0.01, app.CanvasToScreen(canvas), 0.05);
    t += 0.3;
    host.RunUntil(app, t);
  }
  void TapNode(const std::string& path) {
    Node* n = scene->stage->Find(path);
    ASSERT_NE(n, nullptr) << path;
    const glm::vec4 w = n->WorldMatrix() * glm::vec4(0, 0, 0, 1);
    TapAt({w.x, w.y});
  }
  const frontend::DialogueView& View() { return scene->stage->director().View(); }
};

TEST(DialogueStage, TapsOverTheStageAdvanceButtonsDoNot) {
  StageRig r;
  ASSERT_TRUE(r.scene->stage->PlayScript(
      "command,targetId,param\nENTER_Q,mira,x=-400 y=0\nDLG,name_mira,d01_02\nOPTION,a,d01_opt_yes\nLABEL,a,\n"
      "DLG,name_mira,d01_03\nDLG,name_mira,d01_04\n"));
  r.host.RunFrames(r.app, 2);
  // Mira stands where the script put her, drawn from her portrait.
  auto* mira = r.scene->stage->FindAs<Image>("ObjInst/mira");
  ASSERT_NE(mira, nullptr);
  EXPECT_NE(mira->sprite, nullptr);
  EXPECT_FLOAT_EQ(mira->position.x, -400);
  EXPECT_TRUE(r.scene->stage->Find("Panel_Main")->Active());

  r.TapAt({0, 200});  // completes the line
  EXPECT_TRUE(r.View().main.end_mark);
  r.TapAt({0, 200});  // goes on: the choice
  ASSERT_TRUE(r.View().options_visible);
  r.TapAt({0, 400});  // beside the buttons: nothing
  EXPECT_TRUE(r.View().options_visible);
  r.TapNode("OptionInst/OptionButton1");
  EXPECT_FALSE(r.View().options_visible);
  EXPECT_EQ(r.View().main.speaker, "Mira");
  const std::string line = r.View().main.text;
  // The skip button does not complete the line; it ends the dialogue.
  r.TapNode("Panel_Main/SkipButton");
  EXPECT_FALSE(r.scene->stage->Playing());
  EXPECT_FALSE(r.scene->stage->Active());
  EXPECT_EQ(r.scene->stage->Find("ObjInst/mira"), nullptr) << "the stage is cleared";
  EXPECT_NE(line, "");
}

// The box rests on the screen's bottom edge and the figures keep their place on it, on a wide
// screen and on a portrait one (where it used to float in the middle, over the menu).
TEST(DialogueStage, TheBoxRestsOnTheBottomEdgeOnEveryShape) {
  struct Placed {
    float canvas_h, box_bottom, figure_over_box;
  };
  auto place = [](int w, int h) {
    StageRig r(w, h);
    EXPECT_TRUE(r.scene->stage->PlayScript("command,targetId,param\nENTER_Q,mira,x=-400 y=0\nDLG,name_mira,d01_02\n"));
    r.host.RunFrames(r.app, 3);
    Node* box = r.scene->stage->Find("Panel_Main/Box");
    Node* mira = r.scene->stage->Find("ObjInst/mira");
    EXPECT_TRUE(box && mira);
    if (!box || !mira) return Placed{};
    const glm::vec4 b = box->WorldMatrix() * glm::vec4(0, box->RectMin().y, 0, 1);
    const glm::vec4 m = mira->WorldMatrix() * glm::vec4(0, 0, 0, 1);
    const float k = std::min(1.f, r.app.CanvasSize().x / App::kReferenceWidth);
    return Placed{r.app.CanvasSize().y, b.y, (m.y - b.y) / k};
  };
  const Placed wide = place(1280, 720), tall = place(720, 1280);
  ASSERT_GT(tall.canvas_h, wide.canvas_h * 2);
  for (const Placed& p : {wide, tall}) EXPECT_NEAR(p.box_bottom, -p.canvas_h / 2 + 30, 2) << p.canvas_h;
  EXPECT_NEAR(tall.figure_over_box, wide.figure_over_box, 2) << "the figure stands where it did on the box";
}

TEST(DialogueStage, GuideLinksCarryTheLanguage) {
  StageRig r;
  std::string opened;
  r.app.device().SetUrlOpener([&](const std::string& url) {
    opened = url;
    return true;
  });
  Lx_MainPlayerRef::language_code = "KR";
  EXPECT_TRUE(r.scene->guide->GoToURL("https://lumavex.example/{lang}/news"));
  EXPECT_EQ(opened, "https://lumavex.example/KR/news");
  EXPECT_FALSE(r.scene->guide->GoToURL(""));
  Lx_MainPlayerRef::language_code = "EN";
}

}  // namespace
}  // namespace lx::scenes
