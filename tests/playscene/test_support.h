#pragma once
// Shared by the play scene tests: a private data folder, silent music files and a
// headless app that plays one level.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <algorithm>
#include <vector>

#include "gameplay/play_records.h"
#include "frontend/scenes/play/play_scene.h"
#include "platform/headless/headless.h"
#include "platform/prefs_store.h"

namespace lx::test {

// The folders a test binary made, removed when it exits.
struct TempDirs {
  std::vector<std::filesystem::path> made;
  ~TempDirs() {
    std::error_code ec;
    for (const auto& d : made) std::filesystem::remove_all(d, ec);
  }
};
inline std::filesystem::path TempDir(const std::string& name) {
  static TempDirs dirs;
  auto d = std::filesystem::temp_directory_path() / ("lx_playscene_" + name + "_" + std::to_string(::getpid()));
  if (std::find(dirs.made.begin(), dirs.made.end(), d) == dirs.made.end()) dirs.made.push_back(d);
  std::filesystem::create_directories(d);
  return d;
}

// Options and preferences of the tests never come from the machine's player.
inline void UseFreshDataDir(const std::string& name) {
  const auto d = TempDir("data_" + name);
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  ::setenv("LUMAVEX_DATA_DIR", d.c_str(), 1);
  PrefsStore::ResetInstance();
}

// A silent mono 16-bit WAV of `seconds` at 8 kHz.
inline void WriteSilentWav(const std::filesystem::path& file, double seconds) {
  const uint32_t rate = 8000, frames = static_cast<uint32_t>(seconds * rate), bytes = frames * 2;
  std::ofstream o(file, std::ios::binary);
  auto u32 = [&](uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
  o.write("RIFF", 4);
  u32(36 + bytes);
  o.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  o.write("data", 4);
  u32(bytes);
  std::string zeros(bytes, '\0');
  o.write(zeros.data(), zeros.size());
}

inline std::string Charts() { return std::string(LX_TEST_DATA) + "/charts"; }

// A headless app with the play scene and two marker scenes for where the play goes.
struct PlayHarness {
  explicit PlayHarness(HeadlessOptions opt = {.width = 96, .height = 54}) : host(opt), app(host) {
    app.scenes().Register("Done", [] { return std::make_unique<Scene>(); });
    app.scenes().Register("Quit", [] { return std::make_unique<Scene>(); });
    Lx_PlayOp::Register(app.scenes());
  }
  // Plays chart_address with music_address (asset addresses under the extra roots).
  void Start(const std::vector<std::filesystem::path>& roots, const std::string& chart, const std::string& music,
             bool autoplay, GaugeType gauge = GaugeType::DefaultGauge, bool trial = false, int song_offset_ms = 0) {
    auto all = app.resources().Roots();
    all.insert(all.end(), roots.begin(), roots.end());
    app.resources().SetRoots(all);
    PlayRequest r;
    r.level.chart_path = chart;
    r.level.music_file_path = music;
    r.gauge = GaugeValues(gauge);
    r.trial = trial;
    r.scene_on_quit = "Quit";
    r.scene_on_complete = "Done";
    r.song_offset_ms = song_offset_ms;
    if (adjust) adjust(r);
    outcome.reset();
    Lx_PlayOp::hand_off = {[r] { return r; }, [this](const PlayResult& d) { outcome = d; }, nullptr};
    Lx_PlayOp::autoplay_override = autoplay;
    app.scenes().Load(Lx_PlayOp::kSceneName);
    host.Step(app);
  }
  Lx_PlayOp* Op() { return dynamic_cast<Lx_PlayOp*>(app.scenes().Active()); }
  void RunWhile(const std::function<bool()>& pred, double max_seconds) {
    const double end = host.Now() + max_seconds;
    while (pred() && host.Now() < end) host.Step(app);
  }
  void RunUntilStage(Lx_PlayOp::Stage s, double max_seconds = 20) {
    RunWhile([&] { return Op() && Op()->stage() != s; }, max_seconds);
  }
  HeadlessBackend host;
  App app;
  std::function<void(PlayRequest&)> adjust;  // changes the next Start's request
  std::optional<PlayResult> outcome;  // what the play handed back at its end
};

}  // namespace lx::test
