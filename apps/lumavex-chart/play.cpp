// lumavex-chart play FILE [--auto] [--touches FILE] [--fps N] [--jitter MS --seed N]
//                         [--gauge default|none] [--note-sync S] [--screen WxH] [--frame-judging]
// lumavex-chart play --replay REPLAY [CHART]
// Plays the chart headless at a fixed frame rate and prints the outcome as JSON. Each touch
// is judged at its own time, as the game does; --frame-judging judges every touch at the
// clock of the frame it falls in. With --replay the game's judge steps through a recorded
// play's frames (the chart from CHART, else the one the replay names) and prints the
// outcome; it fails when that is not the recorded one.
#include <cstdio>
#include <filesystem>
#include <string>

#include "gameplay/play_chart.h"
#include "gameplay/play_core.h"
#include "gameplay/play_simulator.h"
#include "gameplay/replay_file.h"
#include "platform/asset_path.h"
#include "platform/cli.h"
#include "platform/digest.h"
#include "tool.h"

namespace {

// Rebuilds the chart and the play core from the recorded seed and settings, lets Rejudge run the
// recording through that core, and compares the result with the recorded outcome. Returns 1 at the
// first step that fails. `files` holds the chart from the command line or is empty.
int RunReplay(const std::string& replay_file, const std::vector<std::string>& files) {
  const auto text = lx::chart_tool::ReadFile(replay_file);
  if (!text) {
    std::fprintf(stderr, "%s: error: cannot read the file\n", replay_file.c_str());
    return 1;
  }
  const lx::Result<lx::PlayRecording> read = lx::ReadReplay(*text);
  if (!read.ok()) {
    std::fprintf(stderr, "%s: error: %s\n", replay_file.c_str(), read.message().c_str());
    return 1;
  }
  const lx::PlayRecording& rec = read.value();
  // The chart: as given, else the file or the game's asset the replay names.
  std::string chart_name = files.empty() ? rec.chart : files[0];
  // Sources in order: a chart given on the command line is read from disk and the replay's own
  // name is ignored; without one, the recorded name is tried as a regular file; failing that, it
  // is looked up under the asset roots, but only if IsSafeResourcePath accepts it, since the name
  // comes from the replay's contents.
  std::optional<std::string> chart_text;
  std::error_code ec;
  if (!files.empty() || std::filesystem::is_regular_file(rec.chart, ec))
    chart_text = lx::chart_tool::ReadFile(chart_name);
  else if (lx::IsSafeResourcePath(rec.chart))
    chart_text = lx::AssetRootList::Default().ReadText(rec.chart);
  if (!chart_text) {
    std::fprintf(stderr, "%s: error: cannot read the chart \"%s\" (give it after the replay)\n", replay_file.c_str(),
                 chart_name.c_str());
    return 1;
  }
  // Recorded touches only make sense on the text they were played on, so even a chart the user
  // names must match by hash. Tested before the chart is parsed, so that a wrong file is reported
  // as such and not as a chart error.
  if (lx::ContentHash(*chart_text) != rec.chart_hash) {
    std::fprintf(stderr, "%s: error: \"%s\" is not the chart this replay was played on\n", replay_file.c_str(),
                 chart_name.c_str());
    return 1;
  }
  lx::ChartReadContext ctx;
  ctx.script_lookup = lx::chart_tool::LoadScriptTable("EN");
  // RANDOM blocks have to take the same branches as in the recorded play; another seed could give
  // other notes from the same text, which the hash would not show.
  ctx.seed = rec.chart_seed;
  lx::Lx_ChartSystem chart(*chart_text, std::move(ctx));
  if (!chart.ok()) {
    std::fprintf(stderr, "%s\n", lx::chart_tool::FormatError(chart_name, *chart.error).c_str());
    return 1;
  }
  auto created = lx::PlayCore::Create(lx::PlayChartFromChart(chart), rec.settings);
  if (!created.ok()) {
    std::fprintf(stderr, "%s: error: cannot be played: %s\n", chart_name.c_str(), created.message().c_str());
    return 1;
  }
  const auto rejudged = lx::Rejudge(rec, created.take());
  if (!rejudged.ok()) {
    std::fprintf(stderr, "%s: error: %s\n", replay_file.c_str(), rejudged.message().c_str());
    return 1;
  }
  const lx::Rejudged& r = rejudged.value();
  // Printed before the comparison, so standard output carries the re-judged outcome even when the
  // exit code is 1 because it differs.
  std::printf("%s\n", r.detail.ToJson().dump().c_str());
  // A play left early has no recorded outcome to compare with, so re-judging it without an error
  // counts as success.
  if (!rec.finished) {
    std::fprintf(stderr, "%s: the play was left before its end; it recorded no outcome\n", replay_file.c_str());
    return 0;
  }
  if (!lx::SameOutcome(r.detail, rec.outcome)) {
    std::fprintf(stderr, "%s: error: re-judged, the play comes out otherwise than recorded: %s\n",
                 replay_file.c_str(), rec.outcome.ToJson().dump().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

// Hands over to RunReplay when a replay is named; otherwise gathers settings, touches and chart
// into a PlayCore for RunSimulation. Nothing is simulated until both the chart and the touch
// script have been read without error.
int Run_play(const lx::chart_tool::Args& args) {
  std::string touches_file, replay_file;
  std::vector<std::string> files;
  bool autoplay = false;
  lx::SimulationOptions sim;
  lx::PlaySettings settings;
  double jitter = 0, note_sync = 0;
  int gauge = 0, screen_w = 0, screen_h = 0;
  // Kept apart from the seed's value because 0 is a seed like any other: "--seed 0" must count as
  // given.
  bool seed_given = false;
  lx::cli::Parser p("lumavex-chart play",
                    "Plays the chart headless at a fixed frame rate and prints the outcome as JSON.");
  p.Flag("auto", "the chart plays itself", &autoplay)
      .Option("touches", "FILE", "a touch script to play with", lx::cli::Store(&touches_file))
      .Option("fps", "N", "frames per second, default 60", lx::cli::Int(&sim.fps, 1, 10000))
      .Option("jitter", "MS", "each frame lasts 1/fps give or take up to MS (needs --seed)",
              lx::cli::Number(&jitter, 0, 1e6))
      .Option("seed", "N", "the draw of the jitter", [&](std::string_view v) {
        seed_given = true;
        return lx::cli::Uint64(&sim.seed)(v);
      })
      .Option("gauge", "KIND", "default or none", lx::cli::Choice(&gauge, {"default", "none"}))
      .Option("note-sync", "S", "note timing offset in seconds", lx::cli::Number(&note_sync, -3600, 3600))
      .Option("screen", "WxH", "the screen size the lanes are laid out for",
              lx::cli::Size(&screen_w, &screen_h, 1, 100000))
      .Flag("frame-judging", "judge every touch at its frame's clock, not at its own time", &settings.frame_judging)
      .Option("replay", "REPLAY", "re-judge a recorded play (FILE: its chart, else the one it names)",
              lx::cli::Store(&replay_file));
  // FILE is optional here because a replay can name its own chart; the test after the replay
  // branch demands one for a plain play.
  p.Positionals("FILE", &files, 0, 1);
  p.Exit(lx::cli::kExitFailed,
         "the chart or touch script could not be read, the play did not end, or a replay came out otherwise than "
         "recorded");
  if (auto code = p.Parse(args)) return *code;
  if (!replay_file.empty()) {
    if (autoplay || !touches_file.empty() || seed_given || jitter > 0)
      return p.Fail("--replay plays the recorded frames: --auto, --touches, --jitter and --seed do not apply");
    return RunReplay(replay_file, files);
  }
  if (files.empty()) return p.Fail("a chart FILE is needed");
  // The seed makes a jittered run repeatable, so the user has to choose it. A jitter of 0 passes
  // without one.
  if (jitter > 0 && !seed_given) return p.Fail("--jitter needs --seed N");
  sim.jitter_ms = static_cast<float>(jitter);
  settings.note_sync = static_cast<float>(note_sync);
  settings.gauge = lx::GaugeValues(gauge == 0 ? lx::GaugeType::DefaultGauge : lx::GaugeType::None);
  // Both sizes start at 0 and the option takes nothing below 1, so 0 means not given and the
  // screen already in settings stays.
  if (screen_w > 0) settings.screen.w = screen_w, settings.screen.h = screen_h;
  settings.autoplay = autoplay;
  const std::string& file = files[0];

  const auto text = lx::chart_tool::ReadFile(file);
  if (!text) {
    std::fprintf(stderr, "%s: error: cannot read the file\n", file.c_str());
    return 1;
  }
  std::vector<lx::ScriptedTouch> script;
  if (!touches_file.empty()) {
    const auto ttext = lx::chart_tool::ReadFile(touches_file);
    if (!ttext) {
      std::fprintf(stderr, "%s: error: cannot read the file\n", touches_file.c_str());
      return 1;
    }
    auto parsed = lx::ParseTouchScript(*ttext);
    if (!parsed.ok()) {
      std::fprintf(stderr, "%s: error: %s\n", touches_file.c_str(), parsed.message().c_str());
      return 1;
    }
    script = parsed.take();
  }

  // The context's own seed is left at its default: --seed goes to sim.seed for the jitter and does
  // not choose the RANDOM branches.
  lx::ChartReadContext ctx;
  ctx.script_lookup = lx::chart_tool::LoadScriptTable("EN");
  lx::Lx_ChartSystem chart(*text, std::move(ctx));
  if (!chart.ok()) {
    std::fprintf(stderr, "%s\n", lx::chart_tool::FormatError(file, *chart.error).c_str());
    return 1;
  }
  auto created = lx::PlayCore::Create(lx::PlayChartFromChart(chart), settings);
  if (!created.ok()) {
    std::fprintf(stderr, "%s: error: cannot be played: %s\n", file.c_str(), created.message().c_str());
    return 1;
  }
  // Taken before the simulation, which gets the core by reference and may move its clock; the
  // message below needs the starting value.
  const float clock_start = created.value()->cur_music_runtime();
  lx::SimulationResult result = lx::RunSimulation(*created.value(), std::move(script), sim);
  if (result.dropped_before_start > 0)
    std::fprintf(stderr, "%s: %d touch%s before the play clock starts (%.3f s) not read, as in the game\n",
                 touches_file.c_str(), result.dropped_before_start, result.dropped_before_start == 1 ? "" : "es",
                 static_cast<double>(clock_start));
  // An undecided play prints no outcome, so JSON on standard output means that the play ended.
  if (!result.decided) {
    std::fprintf(stderr, "%s: error: the play never came to an end\n", file.c_str());
    return 1;
  }
  std::printf("%s\n", result.detail.ToJson().dump().c_str());
  return 0;
}
