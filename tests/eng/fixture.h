#pragma once
// A headless app for engine tests: no display, no sound card, fixed 60 fps frames.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/eng/app.h"
#include "platform/headless/headless.h"

namespace lx::test {

// A scene whose hooks are filled in by the test.
class LambdaScene : public Scene {
 public:
  std::function<void(LambdaScene&)> on_start, on_update, on_destroy;
  std::function<void(Preloader&)> on_preload;
  void Preload(Preloader& p) override {
    if (on_preload) on_preload(p);
  }
  void Start() override {
    if (on_start) on_start(*this);
  }
  void Update() override {
    if (on_update) on_update(*this);
  }
  void OnDestroy() override {
    if (on_destroy) on_destroy(*this);
  }
};

class HeadlessTest : public ::testing::Test {
 protected:
  explicit HeadlessTest(HeadlessOptions opt = {}) : host(opt), app(host) {}
  // Registers a scene built by `setup` under `name`, loads it and runs one frame.
  LambdaScene& Open(const std::string& name, std::function<void(LambdaScene&)> setup = {}) {
    app.scenes().Register(name, [setup] {
      auto s = std::make_unique<LambdaScene>();
      if (setup) setup(*s);
      return s;
    });
    app.scenes().Load(name);
    host.Step(app);
    return *static_cast<LambdaScene*>(app.scenes().Active());
  }
  HeadlessBackend host;
  App app;
};

}  // namespace lx::test
