// Menu sounds: which sound a button makes, and that a press sounds once even when its
// action asks for a sound of its own.
#include <gtest/gtest.h>

#include "frontend/scenes/menu_audio.h"
#include "frontend/scenes/ui.h"
#include "platform/headless/headless.h"

namespace lx::scenes {
namespace {

TEST(MenuSounds, OneSoundAMomentAndTheStrongerKindWins) {
  struct Ask {
    UiSound kind;
    double at;
    bool played;
  };
  const Ask asks[] = {
      {UiSound::Tap, 1.00, true},
      {UiSound::Tap, 1.01, false},      // the action's own tick after the button's
      {UiSound::Confirm, 1.02, true},   // a stronger kind still sounds
      {UiSound::Cancel, 1.03, false},   // as strong: one is enough
      {UiSound::Error, 1.04, true},     // a refusal always sounds
      {UiSound::Tap, 1.20, true},       // a new moment
      {UiSound::None, 2.00, false},
      {UiSound::Tap, 0.50, true},       // a clock that started again (a new app)
  };
  UiSoundGate gate;
  for (const Ask& a : asks) EXPECT_EQ(gate.Admit(a.kind, a.at), a.played) << a.at;
}

class SoundScene : public Scene {
 public:
  void Start() override {
    auto& ui = Ui();
    play = &AddButton(ui, "PlayButton", "PLAY", {0, 200}, {300, 90}, [] { PlayUiSound(UiSound::Tap); },
                      ButtonStyle::Accent);
    back = &AddButton(ui, "BackButton", "Back", {0, 0}, {300, 90}, [] {});
    close = &AddButton(ui, "CollectionClose", "Close", {0, -100}, {300, 90}, [] {});
    sort = &AddButton(ui, "SortButton", "Sort", {0, -200}, {300, 90}, [] {}, ButtonStyle::Secondary);
  }
  UiButton *play = nullptr, *back = nullptr, *close = nullptr, *sort = nullptr;
};

TEST(MenuSounds, ButtonsSoundByWhatTheyDoAndOncePerPress) {
  HeadlessBackend host{{.width = 960, .height = 540}};
  App app{host};
  SoundScene* scene = nullptr;
  app.scenes().Register("Sounds", [&] {
    auto s = std::make_unique<SoundScene>();
    scene = s.get();
    return s;
  });
  app.scenes().Load("Sounds");
  host.RunFrames(app, 2);
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->play->sound, UiSound::Confirm);
  EXPECT_EQ(scene->back->sound, UiSound::Cancel);
  EXPECT_EQ(scene->close->sound, UiSound::Cancel);
  EXPECT_EQ(scene->sort->sound, UiSound::Tap);

  // PLAY's action asks for a tick as well: still one voice.
  const int before = app.audio().ActiveVoices();
  scene->play->OnClick({});
  EXPECT_EQ(app.audio().ActiveVoices(), before + 1);
  scene->sort->sound = UiSound::None;
  host.RunFrames(app, 6);
  const int quiet = app.audio().ActiveVoices();
  scene->sort->OnClick({});
  EXPECT_EQ(app.audio().ActiveVoices(), quiet);
}

}  // namespace
}  // namespace lx::scenes
