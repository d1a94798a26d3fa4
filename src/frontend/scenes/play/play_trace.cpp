/*
 * Appends timing records of a play to a log file, one JSON object a line; while no file is open,
 * each call returns without writing.
 */
#include "frontend/scenes/play/play_trace.h"

#include <cstdlib>

namespace lx {

PlayTrace::PlayTrace() {
  // An unset or empty variable, or a file that cannot be opened, leaves f_ null, which keeps the
  // trace off. Append mode keeps earlier output.
  if (const char* p = std::getenv("LUMAVEX_PLAY_TRACE"); p && *p) f_ = std::fopen(p, "a");
}

PlayTrace::~PlayTrace() {
  if (f_) std::fclose(f_);
}

void PlayTrace::Start(double now, float clock_start, double track_start_hw, double hw_now) {
  if (!f_) return;
  std::fprintf(f_, "{\"start\":%.6f,\"clock_start\":%.6f,\"track_hw\":%.6f,\"hw\":%.6f}\n", now, clock_start,
               track_start_hw, hw_now);
  // Frame and Judgments do not flush, so their lines can sit in the stdio buffer until the next
  // Start, Note or close.
  std::fflush(f_);
}

void PlayTrace::Frame(double now, float clock, bool running) {
  if (f_) std::fprintf(f_, "{\"f\":%.6f,\"c\":%.6f,\"run\":%d}\n", now, clock, running ? 1 : 0);
}

void PlayTrace::Judgments(double now, const FrameOutput& out) {
  if (!f_) return;
  for (const JudgmentEvent& j : out.judgments)
    std::fprintf(f_, "{\"j\":%.6f,\"c\":%.6f,\"code\":%d,\"kind\":%d,\"lane\":%d,\"t\":%.6f}\n", j.note_time, j.clock,
                 j.code, j.n_kind, j.lane, now);
  for (const KeySoundRequest& k : out.key_sounds) std::fprintf(f_, "{\"k\":%d,\"t\":%.6f}\n", k.slot, now);
}

void PlayTrace::Note(double now, const std::string& what) {
  if (!f_) return;
  std::fprintf(f_, "{\"e\":\"%s\",\"t\":%.6f}\n", what.c_str(), now);
  std::fflush(f_);
}

}  // namespace lx
