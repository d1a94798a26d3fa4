#pragma once
// The game's command line, read once for both ways of starting it: the menus from the boot
// scene, or one chart played straight away (--play).
#include <optional>
#include <string>

#include "gameplay/play_records.h"

namespace lx {

struct GameArgs {
  // Either way.
  bool headless = false;
  std::string screenshot;
  std::optional<double> at;
  int width = 1280, height = 720;
  bool verbose = false;
  // The menus.
  int fps = 60;
  std::string script;
  std::string data_dir;
  std::string cloud;  // the network server's address; "embedded": the backend on this device
  std::string cloud_ca;  // a PEM certificate to trust for that server
  bool autoplay = false;
  // One chart.
  std::string chart, music;
  bool auto_play = false;
  std::string replay_out;  // keep the play's replay here
  GaugeType gauge = GaugeType::DefaultGauge;

  bool IsPlayLaunch() const { return !chart.empty(); }
};

// nullopt: run with `out`. A value: leave with it (help or version printed, or a mistake
// reported on stderr).
std::optional<int> ParseGameArgs(int argc, char** argv, GameArgs& out);

}  // namespace lx
