// The chart generator: turns a score's onsets into chart text for one difficulty, so
// that every note sits on something the music plays.
#pragma once

#include <string>
#include <vector>

#include "score/score.h"

namespace lx::chartgen {

// What a chart uses beyond plain taps and slides. Levels pick from these per song.
struct Features {
  bool gravity = false;       // second lane group (PLAYER 2) carries part of the notes
  bool parallel = false;      // both groups all the way: melody above, rhythm below
  bool inverse = false;       // some notes drawn with the other group's look
  bool dummy = false;         // decorative, never judged notes
  bool hidden = false;        // judged notes without a picture
  bool mines = false;
  bool traces = false;
  bool letter_slides = false; // drawn joints with offsets, bend points, impact starts
  bool scroll = false;        // relative and absolute scroll changes
  bool lane_fx = false;       // lane angle and alpha events
  bool bg_fx = false;         // background effects
  int random_variants = 0;    // 2 or 3: the choruses come in that many random patterns
  bool four_key = false;      // 4KEY_MODE: the middle lane is not used
  bool no_bars = false;
  bool texts = false;         // a short greeting in every language
  bool tutorial = false;      // guide hands, partial auto-play and lesson texts
};

struct Request {
  std::string dir;     // song folder, e.g. "lumen_drift"
  int level = 0;       // difficulty index 0..6
  Features features;
};

struct Result {
  std::string text;
  int counted_notes = 0;  // judged objects, the way the play counts them (ticks included)
  int max_bar = 0;
};

Result Generate(const score::Song& song, const Request& req);

// The features our pack gives each song and level; empty levels are not charted.
std::vector<Request> PackPlan(const std::string& dir);

}  // namespace lx::chartgen
