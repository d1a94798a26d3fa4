#include "frontend/scenes/gameplay_settings_stage.h"

#include "catalogue/settings_content.h"
#include "gameplay/settings_preview.h"
#include "platform/eng/app.h"
#include "platform/log.h"

namespace lx::scenes {

namespace {

class Stage final : public GamePlaySettingsStage {
 public:
  Stage(Scene& scene, GamePlayOptions& options, ClipRef loop)
      : scene_(scene), options_(options), loop_(std::move(loop)), a_(scene.app().audio()), b_(scene.app().audio()) {
    for (AudioSource* s : {&a_, &b_}) {
      s->SetBus(AudioBus::Music);
      s->SetClip(loop_);
    }
    // The loop starts half a second ahead, so the first start is never late.
    Schedule(music_.Begin(Hw(), 0.5));
    clock_.Reset(options_.note_sync);
  }
  ~Stage() override {
    a_.Stop();
    b_.Stop();
  }

  void ChangePreviewMode(int mode) override {
    mode_ = mode;
    clock_.SetSection(mode);
    ApplyVolume();
  }
  void SetMusicMuted(bool muted) override {
    muted_ = muted;
    ApplyVolume();
  }
  void Step(float real_dt) override {
    if (auto next = music_.Poll(Hw())) Schedule(*next);
    if (!music_.Started(Hw())) return;
    clock_.Advance(real_dt);
  }

  void ResetNoteSync() override {
    // The offset moves where the notes meet the music: both start again together.
    a_.Stop();
    b_.Stop();
    Schedule(music_.Begin(Hw(), 0.0));
    clock_.Reset(options_.note_sync);
  }
  void ResetVolumeFX() override {}

 private:
  double Hw() const { return scene_.app().audio().HardwareTime(); }
  void Schedule(const PreviewMusicLoop::Start& s) {
    (s.player_a ? a_ : b_).PlayScheduled(s.at);
    ApplyVolume();
  }
  void ApplyVolume() {
    // The music plays in the calibration only.
    const float v = mode_ == 0 && !muted_ ? 1.0f : 0.0f;
    a_.SetVolume(v);
    b_.SetVolume(v);
  }

  Scene& scene_;
  GamePlayOptions& options_;
  ClipRef loop_;
  AudioSource a_, b_;
  PreviewMusicLoop music_;
  PreviewLoopClock clock_;
  int mode_ = 0;
  bool muted_ = false;
};

}  // namespace

std::unique_ptr<GamePlaySettingsStage> MakeGamePlaySettingsStage(Scene& scene, GamePlayOptions& options,
                                                                 const ItemLoadDtGamePlay&) {
  ClipRef loop = scene.app().resources().Clip(kSettingsPreviewLoop);
  if (!loop) {
    LogFailed("Lx_GamePlaySettings", "LoadPreview", std::string("missing ") + kSettingsPreviewLoop);
    return nullptr;
  }
  return std::make_unique<Stage>(scene, options, std::move(loop));
}

}  // namespace lx::scenes
