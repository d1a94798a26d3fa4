#include "play_launch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/song_dt.h"
#include "catalogue/text_table.h"
#include "frontend/play_hand_off.h"
#include "frontend/user_song_views.h"
#include "gameplay/play_records.h"
#include "gameplay/replay_file.h"
#include "frontend/scenes/play/play_scene.h"
#include "options/system_options.h"
#include "platform/fs.h"
#include "platform/headless/headless.h"
#include "platform/sdl/display_probe.h"
#include "platform/sdl/sdl_backend.h"

namespace lx {

namespace {

constexpr const char* kDone = "Lx_PlayLaunchDone";
constexpr const char* kQuit = "Lx_PlayLaunchQuit";

// A file outside the asset roots is reached through its folder, added as one more root,
// under its name without extension. Anything else is taken as an asset address.
std::string AddressOf(const std::string& arg, std::vector<std::filesystem::path>& extra_roots) {
  std::error_code ec;
  const std::filesystem::path p(arg);
  if (!std::filesystem::is_regular_file(p, ec)) return arg;
  extra_roots.push_back(std::filesystem::absolute(p, ec).parent_path());
  return p.stem().string();
}

// The song a chart belongs to, shown instead of file names: a catalogue level, or a
// player's song by the song file beside the chart.
std::optional<PlayLevel> KnownLevel(App& app, const std::string& chart, bool title_in_abc,
                                    std::vector<std::filesystem::path>& extra_roots) {
  std::error_code ec;
  const bool is_file = std::filesystem::is_regular_file(chart, ec);
  const std::filesystem::path path = is_file ? std::filesystem::absolute(chart, ec) : std::filesystem::path(chart);
  Lx_SongDt songs;
  songs.GetSongData(AssetRootList(app.resources().Roots()));
  if (auto level = CatalogueLevelOfChart(songs, path, title_in_abc)) return level;
  if (!is_file) return std::nullopt;
  auto level = UserSongLevelOfChart(path);
  if (level)
    level->cover_path = level->cover_path.empty() ? std::string(frontend::kPlayerSongCover)
                                                  : AddressOf((path.parent_path() / level->cover_path).string(), extra_roots);
  return level;
}

GameRecordDetail g_outcome;
std::shared_ptr<const PlayRecording> g_recording;
std::string g_replay_out;

// Where the play goes when it ends: keep its replay when asked, print the outcome and leave.
class DoneScene : public Scene {
 public:
  void Start() override {
    if (!g_replay_out.empty() && (!g_recording || !fs::WriteTextAtomic(g_replay_out, WriteReplay(*g_recording)))) {
      std::fprintf(stderr, "lumavex: cannot write %s\n", g_replay_out.c_str());
      app().Quit(1);
      return;
    }
    std::printf("%s\n", g_outcome.ToJson().dump().c_str());
    std::fflush(stdout);
    app().Quit(0);
  }
};
class QuitScene : public Scene {
 public:
  void Start() override {
    std::fprintf(stderr, "lumavex: the play was left before its end\n");
    app().Quit(3);
  }
};

void Prepare(App& app, const GameArgs& a) {
  std::vector<std::filesystem::path> extra;
  PlayRequest r;
  r.level.chart_path = AddressOf(a.chart, extra);
  r.level.music_file_path = AddressOf(a.music, extra);
  SystemOptions sys;
  sys.LoadFromPlayerPrefs();
  if (std::optional<PlayLevel> known = KnownLevel(app, a.chart, sys.music_title_in_abc, extra)) {
    known->chart_path = r.level.chart_path;
    known->music_file_path = r.level.music_file_path;
    r.level = std::move(*known);
  } else {
    r.level.title = std::filesystem::path(a.chart).stem().string();
    r.level.artist = std::filesystem::path(a.music).filename().string();
    r.level.cover_path = frontend::kPlayerSongCover;
    r.level.dif = 0;
    r.level.s_level.assign(1, '-');  // a level of its own has no number
  }
  r.gauge = GaugeValues(a.gauge);
  r.scene_on_quit = kQuit;
  r.scene_on_complete = kDone;
  r.script_lookup = ScriptLookupFor(sys.main_language);
  auto roots = app.resources().Roots();
  roots.insert(roots.end(), extra.begin(), extra.end());
  app.resources().SetRoots(roots);
  g_outcome = {};
  g_recording.reset();
  g_replay_out = a.replay_out;
  // A chart file is named in the replay by its full path, for re-judging it from anywhere.
  std::error_code ec;
  const std::string chart_file =
      std::filesystem::is_regular_file(a.chart, ec) ? std::filesystem::absolute(a.chart, ec).string() : std::string();
  Lx_PlayOp::hand_off = {[r] { return r; }, [](const GameRecordDetail& d) { g_outcome = d; },
                         [chart_file](std::shared_ptr<const PlayRecording> rec) {
                           if (rec && !chart_file.empty()) {
                             auto named = std::make_shared<PlayRecording>(*rec);
                             named->chart = chart_file;
                             rec = std::move(named);
                           }
                           g_recording = std::move(rec);
                         }};
  Lx_PlayOp::autoplay_override = a.auto_play ? std::optional<bool>(true) : std::nullopt;
  Lx_PlayOp::Register(app.scenes());
  app.scenes().Register(kDone, [] { return std::make_unique<DoneScene>(); });
  app.scenes().Register(kQuit, [] { return std::make_unique<QuitScene>(); });
  app.scenes().Load(Lx_PlayOp::kSceneName);
}

// A play that failed to load has nobody to press "Back" in a headless run.
bool LoadFailed(App& app, std::string* why) {
  auto* op = dynamic_cast<Lx_PlayOp*>(app.scenes().Active());
  if (!op || op->stage() != Lx_PlayOp::Stage::LoadFailed) return false;
  *why = op->load_error();
  return true;
}

}  // namespace

int RunPlayLaunch(const GameArgs& a) {
  if (a.headless) {
    HeadlessOptions opt;
    opt.width = a.width;
    opt.height = a.height;
    HeadlessBackend host(opt);
    if (!host.Ok()) {
      std::fprintf(stderr, "lumavex: the headless renderer could not start\n");
      return 1;
    }
    App app(host);
    Prepare(app, a);
    // Without --at the play runs to its end (bounded, in case the music never stops).
    const double until = a.at.value_or(24 * 3600.0);
    std::string why;
    while (!app.QuitRequested() && host.Now() + 1e-9 < until) {
      host.Step(app);
      if (LoadFailed(app, &why)) {
        if (!a.screenshot.empty()) {
          host.RunFrames(app, 2);
          host.SaveFrame(a.screenshot);
        }
        std::fprintf(stderr, "lumavex: %s\n", why.c_str());
        return 1;
      }
    }
    if (!a.screenshot.empty() && !host.SaveFrame(a.screenshot)) {
      std::fprintf(stderr, "lumavex: cannot write %s\n", a.screenshot.c_str());
      return 1;
    }
    return 0;
  }

  if (!HasDisplay()) {
    std::fprintf(stderr, "lumavex: no display found; add --headless to play without a window\n");
    return 2;
  }
  SdlOptions opt;
  opt.width = a.width;
  opt.height = a.height;
  {
    // The player's window mode, from the start: a play must not change size once it runs.
    SystemOptions sys;
    sys.LoadFromPlayerPrefs();
    opt.fullscreen = sys.fullscreen;
  }
  SdlBackend sdl(opt);
  if (!sdl.Ok()) {
    std::fprintf(stderr, "lumavex: cannot open the window (%s); try --headless\n", sdl.Error().c_str());
    return 2;
  }
  App app(sdl);
  Prepare(app, a);
  if (!a.screenshot.empty()) {
    const double at = *a.at;
    const std::string file = a.screenshot;
    app.routines().Start([](App& app, double at, std::string file) -> Routine {
      co_await WaitUntil([&app, at] { return app.time().UnscaledTime() >= at; });
      app.CaptureScreen(file, [&app](bool ok) { app.Quit(ok ? 0 : 1); });
    }(app, at, file));
  }
  return app.Run();
}

}  // namespace lx
