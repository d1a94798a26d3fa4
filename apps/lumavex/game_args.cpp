/*
 * Turns the command line into a GameArgs in two passes. First the parser is given every option
 * together with the field or local it fills, and runs over argv; then the checks below it refuse
 * combinations that no single option can judge alone. Fields may already be filled when a later
 * check fails, so the struct is fit for use only after nullopt comes back.
 */
#include "game_args.h"

#include "platform/cli.h"

namespace lx {

std::optional<int> ParseGameArgs(int argc, char** argv, GameArgs& a) {
  cli::Parser p("lumavex",
                "A rhythm game: notes scroll down five lanes towards a hit line; tap, hold, slide and\n"
                "trace them in time with the music. Without options it opens its window.");
  p.Usage("--play CHART --music FILE [--auto] [--gauge default|none] [OPTION]...");
  // -1 lies outside the accepted 0 to 86400, so it marks an absent --at, while --at 0 still counts
  // as given.
  double at = -1;
  int gauge = 0;
  p.Flag("headless", "run without a window (and without sound); ends after --at seconds (5)", &a.headless)
      .Option("screenshot", "FILE", "save the frame at the --at time as PNG, then leave", cli::Store(&a.screenshot))
      .Option("at", "SECONDS", "the play time of --screenshot, or how long a headless run lasts",
              cli::Number(&at, 0, 86400))
      .Option("size", "WxH", "window (or headless picture) size, default 1280x720",
              cli::Size(&a.width, &a.height, 16, 8192))
      .Option("fps", "N", "headless frames per simulated second, default 60", cli::Int(&a.fps, 10, 480))
      .Option("script", "FILE", "drive a headless run with scripted touches and keys", cli::Store(&a.script))
      .Option("data", "DIR", "keep options, player data and the log in DIR", cli::Store(&a.data_dir))
      .Option("cloud", "URL",
              "sign in and keep cloud saves on the server at URL (http:// or https://); \"embedded\" keeps\n"
              "them on this device (the default, unless SystemOptions_CloudServer in the preferences names a server)",
              cli::Store(&a.cloud))
      .Option("cloud-ca", "FILE", "with --cloud https://...: also trust this PEM certificate (a server with its own CA)",
              cli::Store(&a.cloud_ca))
      .Flag("autoplay", "every play plays itself", &a.autoplay)
      .Flag("verbose", "write the log to stderr too", &a.verbose, 'v')
      .Option("play", "CHART", "play one chart file (or asset path) at once, print its record as JSON",
              cli::Store(&a.chart))
      .Option("music", "FILE", "with --play: the music file (or asset path)", cli::Store(&a.music))
      .Flag("auto", "with --play: the chart plays itself", &a.auto_play)
      .Option("gauge", "KIND", "with --play: default or none", cli::Choice(&gauge, {"default", "none"}))
      .Option("replay-out", "FILE", "with --play: keep the play's replay in FILE (lumavex-chart play --replay re-judges it)",
              cli::Store(&a.replay_out));
  cli::AddFolderEnvironment(p);
  // Code 3 has to stay in step with RunGame and QuitScene, which produce it.
  p.Exit(cli::kExitFailed, "a file could not be written, or a --play level did not load")
      .Exit(3, "a --script run did not finish in time or ended on a bad line; a --play was left early");
  // The test is on the optional, not the number, so a code of 0 ends the run too.
  if (auto code = p.Parse(argc, argv)) return code;
  if (!a.cloud.empty() && a.cloud != "embedded" && a.cloud.rfind("http://", 0) != 0 && a.cloud.rfind("https://", 0) != 0)
    return p.Fail("--cloud wants an http:// or https:// address, or \"embedded\"");
  if (!a.cloud_ca.empty() && a.cloud.rfind("https://", 0) != 0) return p.Fail("--cloud-ca goes with --cloud https://...");
  // Left empty without --at, so each launcher picks its own run length through value_or. This must
  // come before the --screenshot check, which reads a.at.
  if (at >= 0) a.at = at;
  a.gauge = gauge == 0 ? GaugeType::DefaultGauge : GaugeType::None;
  // The windowed runs dereference a.at for a screenshot without testing it, and rely on this
  // check.
  if (!a.screenshot.empty() && !a.at) return p.Fail("--screenshot needs --at SECONDS");
  if (!a.replay_out.empty() && a.chart.empty()) return p.Fail("--replay-out goes with --play CHART");
  if (a.IsPlayLaunch()) {
    if (a.music.empty()) return p.Fail("--play needs --music FILE");
    // --cloud-ca needs no mention here: it has already been tied to an https --cloud, which this
    // refuses.
    if (!a.script.empty() || !a.data_dir.empty() || a.autoplay || !a.cloud.empty())
      return p.Fail("--script, --data, --cloud and --autoplay do not go with --play");
  } else if (!a.music.empty() || a.auto_play || gauge != 0) {
    return p.Fail("--music, --auto and --gauge go with --play CHART");
  }
  return std::nullopt;
}

}  // namespace lx
