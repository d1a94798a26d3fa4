// lx-synth SCORE OUT.ogg [PREVIEW.ogg] [--quality Q] [--rate HZ] [--loop SECONDS] [--no-lead-in]
// Renders one score to the song file and its preview clip, and prints the levels. With --loop
// the file is one seamless round of that length, cut from the middle of a score written as three
// rounds and placed so that its first beat falls where the play puts bar 000.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cli.h"
#include "platform/fs.h"
#include "score/score.h"
#include "synth/synth.h"

int main(int argc, char** argv) {
  double quality = 0.45;
  int rate = 44100;
  double loop = 0;
  bool no_lead_in = false;
  std::vector<std::string> files;
  lx::cli::Parser p("lx-synth", "Renders one score to the song file and its preview clip, and prints the levels.\n"
                                "An OUT name ending in .wav writes WAV, anything else OGG Vorbis.");
  p.Option("quality", "Q", "Vorbis quality from 0 to 1, default 0.45", lx::cli::Number(&quality, 0, 1))
      .Option("rate", "HZ", "sample rate, default 44100", lx::cli::Int(&rate, 8000, 192000))
      .Option("loop", "SECONDS", "write one seamless round of this length (the score holds three)",
              lx::cli::Number(&loop, 1, 600))
      .Flag("no-lead-in", "the first beat at the file's first sample (no play lead-in)", &no_lead_in);
  p.Positionals("SCORE OUT [PREVIEW]", &files, 2, 3);
  p.Exit(lx::cli::kExitFailed, "the score could not be read or the sound not written");
  if (auto code = p.Parse(argc, argv)) return *code;
  const std::string score_path = files[0], out_path = files[1];
  const std::string preview_path = files.size() > 2 ? files[2] : "";
  const auto text = lx::fs::ReadText(score_path);
  if (!text) {
    std::fprintf(stderr, "[Synth] Read %s - Failed: cannot open\n", score_path.c_str());
    return 1;
  }
  auto parsed = lx::score::ParseScore(*text);
  if (!parsed.song) {
    std::fprintf(stderr, "[Synth] Parse %s - Failed: %s\n", score_path.c_str(), parsed.error.c_str());
    return 1;
  }
  const auto& song = *parsed.song;
  auto t0 = std::chrono::steady_clock::now();
  const double lead_in = no_lead_in ? 0.0 : lx::synth::PlayLeadInSeconds();
  auto audio = lx::synth::RenderSong(song, rate, true, loop > 0 ? 0.0 : lead_in);
  if (loop > 0) {
    // The second round, shifted by the lead-in: its start carries the first round's ring-out
    // and its end runs into the third, so played back to back it has no seam.
    const size_t frames = static_cast<size_t>(std::llround(loop * rate));
    const size_t from = static_cast<size_t>(std::llround((loop - lead_in) * rate));
    if (audio.Frames() < from + frames) {
      std::fprintf(stderr, "[Synth] Loop %s - Failed: the score is shorter than three rounds\n", score_path.c_str());
      return 1;
    }
    audio.left = std::vector<float>(audio.left.begin() + from, audio.left.begin() + from + frames);
    audio.right = std::vector<float>(audio.right.begin() + from, audio.right.begin() + from + frames);
  }
  auto t1 = std::chrono::steady_clock::now();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(out_path).parent_path(), ec);
  auto lv = lx::synth::Measure(audio);
  std::string err = out_path.size() > 4 && out_path.substr(out_path.size() - 4) == ".wav"
                        ? lx::synth::WriteWav(out_path, audio)
                        : lx::synth::WriteOgg(out_path, audio, quality);
  if (!err.empty()) {
    std::fprintf(stderr, "[Synth] Write %s - Failed: %s\n", out_path.c_str(), err.c_str());
    return 1;
  }
  if (!preview_path.empty()) {
    std::filesystem::create_directories(std::filesystem::path(preview_path).parent_path(), ec);
    double start = lead_in + song.SecondsAt(song.preview_beat);
    auto clip = lx::synth::MakePreview(audio, start, 13.0, 0.8, 2.5);
    err = lx::synth::WriteOgg(preview_path, clip, quality * 0.8);
    if (!err.empty()) {
      std::fprintf(stderr, "[Synth] Write %s - Failed: %s\n", preview_path.c_str(), err.c_str());
      return 1;
    }
  }
  auto t2 = std::chrono::steady_clock::now();
  auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  std::printf("[Synth] Render %s - Completed: %.1f s of music, peak %.3f, rms %.1f dB, "
              "synth %.0f ms, encode %.0f ms\n",
              song.title.c_str(), audio.Frames() / static_cast<double>(rate), lv.peak, lv.rms_db,
              ms(t0, t1), ms(t1, t2));
  return 0;
}
