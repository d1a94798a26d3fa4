/*
 * Turns a score::Song and a Request into the text of a chart, and lists the requests that each
 * song of the pack needs. A Generator walks the sections in order; in each one a fixed series of
 * passes places notes and slides, and later passes fit around what earlier ones left in the rows,
 * the holds and the last used lane. Control events follow once all notes stand. The output half
 * then sorts everything by bar and channel, writes token lines, and repeats the peak bars once per
 * branch when random blocks are on.
 */
#include "chartgen/chartgen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <optional>
#include <set>

namespace lx::chartgen {

using score::NoteEvent;
using score::Song;
using score::Track;

namespace {

// A bar of four beats is 192 bits and a 16th is 12, so the grids used below all fall on whole
// bits. The fixed bit counts further down (6, 12, 24, 192) assume this value and have to change
// with it.
constexpr int kBitsPerBeat = 48;
const char* const kLevelNames[] = {"BASIC", "NORMAL", "ADVANCED", "ABYSS", "MIRAGE", "BOUNDLESS", "PARALLEL"};

// Rounds to the nearest bit, so a beat that arithmetic left at 1.9999999 still lands on 96 and not
// on 95.
int BitOf(double beat) { return static_cast<int>(std::lround(beat * kBitsPerBeat)); }

// Counts grid steps from start, not from beat 0, so the grid follows a section wherever it begins.
// With start 8 and grid 0.5, beat 9.25 gives k = 2.5 and is refused; the tolerance absorbs
// rounding in the stored beats.
bool OnGrid(double beat, double start, double grid) {
  double k = (beat - start) / grid;
  return std::fabs(k - std::nearbyint(k)) < 1e-6;
}

// One token on one channel at one bit. Notes inside a random block carry their
// variant; everything else is common to all branches.
struct Placement {
  int bit;
  std::string channel;  // "11", "SC", "191" (channel plus sub-channel) ...
  // Two characters on every channel but 02, whose value is a decimal number. EmitBar joins tokens
  // without separators, so the fixed width is what keeps a line readable.
  std::string token;
  int variant = -1;
};

// A judged or decorative note before it becomes a token.
struct Note {
  int bit;
  int side = 0;   // 0 plain, 1 gravity
  int lane = 0;   // 0..4
  int type = 0;   // 0 normal, 1 dummy, 2 mine, 3 inverse, 4 hidden
  std::string token = "01";
};

// offset_code matters only for the joints and bends of letter slides, where it becomes the second
// character of the token. Mirroring turns joints about 5 and bends about 22.
struct SlidePoint { int bit; int lane; int kind; int offset_code; };  // kind 0 start 1 joint 2 end 3 bend
struct Slide {
  int side = 0;
  int type = 0;
  bool letters = false;
  bool impact = false;
  std::vector<SlidePoint> points;
};

// The tens digit joins type and side, the units digit is the lane counted from 1. A mine (type 2)
// on side 1 in lane 3 gives 6 * 10 + 4 = "64". Hidden notes use the nineties whatever the side, so
// a hidden gravity note could not be told from a plain one.
std::string NoteChannel(int side, int type, int lane) {
  int tens;
  switch (type) {
    case 1: tens = 3 + side; break;
    case 2: tens = 5 + side; break;
    case 3: tens = 7 + side; break;
    case 4: tens = 9; break;
    default: tens = 1 + side; break;
  }
  return std::to_string(tens * 10 + lane + 1);
}

// Valid for 0..35 only: 9 gives '9', 10 gives 'A', 22 gives 'M' and 35 gives 'Z'. Larger values
// would run past the alphabet, so callers clamp first.
char Base36(int v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10); }

struct Level {
  double grid;      // finest step in beats for the melody
  double min_gap;   // least distance between two rows of notes
  int max_chord;
  bool kick, snare, hats, arp_stream;
  double slide_min; // a melody note this long (beats) becomes a slide
  double drum_grid = 1.0, hat_grid = 0.5;
};

// Picks the row for the level, then sets both drum grids from the tables, then adjusts for tempo.
// Level 0 hears only the kick and level 1 only snare and clap; hats join at levels 4 and 5. The
// default case serves level 6 and any level out of range, while the clamp keeps the table lookups
// in bounds.
Level LevelFor(int level, double bpm) {
  Level l{};
  switch (level) {
    case 0: l = {1.0, 1.0, 1, true, false, false, false, 2.0}; break;
    case 1: l = {0.5, 0.5, 2, false, true, false, false, 1.5}; break;
    case 2: l = {0.25, 0.25, 2, true, true, false, false, 1.0}; break;
    case 3: l = {0.25, 0.25, 2, true, true, false, false, 1.0}; break;
    case 4: l = {0.25, 0.25, 3, true, true, true, false, 0.75}; break;
    case 5: l = {0.25, 0.25, 3, true, true, true, true, 0.75}; break;
    default: l = {0.25, 0.25, 3, true, true, false, false, 1.0}; break;
  }
  // Steps in beats. PlaceRhythm takes the coarser of these and the section's melody grid, so level
  // 2 plays its drums on whole beats although its melody may use 16ths.
  static const double kDrumGrid[] = {1.0, 0.5, 1.0, 0.5, 0.25, 0.25, 0.25};
  static const double kHatGrid[] = {1.0, 1.0, 1.0, 0.5, 0.5, 0.25, 0.5};
  l.drum_grid = kDrumGrid[std::clamp(level, 0, 6)];
  l.hat_grid = kHatGrid[std::clamp(level, 0, 6)];
  // Fast songs keep the easier levels readable; slow songs let ADVANCED use 16ths fully.
  if (bpm >= 165 && level <= 2) l.grid = std::max(l.grid, 0.5), l.min_gap = std::max(l.min_gap, 0.5);
  if (bpm >= 165 && level == 3) l.min_gap = 0.25;
  if (bpm < 110 && level == 1) l.grid = 0.5, l.min_gap = 0.5;
  return l;
}

// Holds the state of one chart. Call Run once per object, because notes, holds and definitions are
// appended and never reset. The song is kept by reference and must outlive the object.
class Generator {
 public:
  Generator(const Song& song, const Request& req) : song_(song), req_(req), f_(req.features) {
    lvl_ = LevelFor(req.level, song.bpm);
  }

  // Events comes after all sections because Tutorial marks the lanes of the finished notes, and
  // Emit comes after Events because it prints what that collected. max_bar is an index: a song of
  // 40 bars reports 39.
  Result Run() {
    for (size_t si = 0; si < song_.sections.size(); ++si) Section(static_cast<int>(si));
    Events();
    Result r;
    r.text = Emit();
    r.counted_notes = Count();
    r.max_bar = static_cast<int>(song_.bars.size()) - 1;
    return r;
  }

 private:
  // --- lanes -----------------------------------------------------------------------

  std::vector<int> Lanes() const { return f_.four_key ? std::vector<int>{0, 1, 3, 4} : std::vector<int>{0, 1, 2, 3, 4}; }

  // Pads each hold by 6 bits, an eighth of a beat, on both ends, so nothing touches a slide's lane
  // just before or after it. A hold from 96 to 192 blocks its lane from 90 to 198.
  bool Busy(int side, int lane, int bit) const {
    for (const auto& [b0, b1, s, l] : holds_)
      if (s == side && l == lane && bit >= b0 - 6 && bit <= b1 + 6) return true;
    return false;
  }
  // Same padding as Busy, but for a hold on any lane and side; the levels that allow one note at a
  // time need this wider question.
  bool AnyHold(int bit) const {
    for (const auto& h : holds_)
      if (bit >= std::get<0>(h) - 6 && bit <= std::get<1>(h) + 6) return true;
    return false;
  }
  // Asks for this exact bit only. row_notes_ also has the points of slides, so a joint or bend
  // counts as a note here.
  bool Taken(int side, int lane, int bit) const {
    for (const auto& n : row_notes_)
      if (n.first == bit && n.second == side * 10 + lane) return true;
    return false;
  }

  // Returns the free lane closest to want, or -1 when none is left, which callers must check
  // before using it. On a tie the lower lane wins, since only a smaller distance replaces the
  // best. In four-key mode want may be 2, but the result is never 2.
  int NearestFree(int side, int want, int bit, int avoid = -1) const {
    auto lanes = Lanes();
    int best = -1, bestd = 99;
    for (int l : lanes) {
      if (Busy(side, l, bit) || Taken(side, l, bit) || l == avoid) continue;
      int d = std::abs(l - want);
      if (d < bestd) bestd = d, best = l;
    }
    return best;
  }

  // Spreads the section's pitch range evenly over the lanes. With lo 60 and hi 72, pitch 63 gives
  // t = 0.25, index 1 of five lanes. A melody on a single pitch would divide by zero, so it takes
  // the middle entry instead, which is lane 3 in four-key mode.
  int PitchLane(int pitch, int lo, int hi) const {
    auto lanes = Lanes();
    if (hi <= lo) return lanes[lanes.size() / 2];
    double t = static_cast<double>(pitch - lo) / (hi - lo);
    int idx = static_cast<int>(std::lround(t * (lanes.size() - 1)));
    return lanes[std::clamp(idx, 0, static_cast<int>(lanes.size()) - 1)];
  }

  // The way every note enters the chart: writing to notes_ alone would leave its lane looking free
  // to Taken, NearestFree and ChordSize.
  void AddNote(const Note& n) {
    notes_.push_back(n);
    row_notes_.emplace_back(n.bit, n.side * 10 + n.lane);
  }

  // Finds one of the 12 token sets that two overlapping slides must not share. The search begins
  // after the last set handed out, so sets rotate instead of reusing the first. A slide ending
  // exactly at from_bit still owns its set, hence the strict comparison. Returns -1 when all are
  // in use; the caller has to record the new end in set_free_at_.
  int FreeSet(int from_bit) {
    for (int k = 0; k < 12; ++k) {
      int s = (next_set_ + k) % 12;
      if (set_free_at_[s] < from_bit) {
        next_set_ = (s + 1) % 12;
        return s;
      }
    }
    return -1;
  }

  // --- one section -------------------------------------------------------------------

  struct Cand { double beat; double len; int pitch; Track track; float vel; };

  // One section's material and the rows of notes placed in it so far.
  struct SectionPass {
    SectionPass(int index, const score::SectionMark& mark) : si(index), sec(mark) {}
    int si;
    const score::SectionMark& sec;
    bool calm = false, peak = false, grav_here = false;
    double grid = 0, gap = 0;
    int sec_end_bit = 0;
    std::vector<Cand> lead, drums, arps;
    int lo = 200, hi = 0;  // the melody's pitch range
    std::set<int> rows;    // bits that already hold a row of notes
    int note_counter = 0;

    // True when no row of this section lies closer than g beats. With g = 0.5 a row at bit 96
    // refuses 73 to 119 and allows 72 and 120. One lookup is enough because the set is sorted: the
    // first row after the lower limit is the only one that needs testing.
    bool RowOk(int bit, double g) const {
      int gbits = static_cast<int>(std::lround(g * kBitsPerBeat));
      auto it = rows.lower_bound(bit - gbits + 1);
      return it == rows.end() || *it >= bit + gbits;
    }
  };

  // Slide points count too, so a drum that lands on a slide's start makes a chord of two.
  int ChordSize(int bit, int side) const {
    int c = 0;
    for (const auto& n : row_notes_) if (n.first == bit && n.second / 10 == side) ++c;
    return c;
  }

  // Counts every tap it is asked about, even with both features off, so the pattern depends on the
  // number of taps in the section and not on their time. Outside peaks every second plain tap
  // turns hidden, in peaks every fifth turns inverse; the two conditions on the peak keep them
  // from competing. Slides do not pass through here.
  int TypeFor(SectionPass& p, int side, bool tap) {
    ++p.note_counter;
    if (f_.hidden && tap && side == 0 && !p.peak && p.sec.energy >= 0.3f && p.note_counter % 2 == 0) return 4;
    if (f_.inverse && tap && p.peak && p.note_counter % 5 == 0) return 3;
    return 0;
  }

  // The melody first (it is what the player hums along to), then rhythm, traces, streams,
  // the impact, mines and decoration, each fitting around what is already placed.
  void Section(int si) {
    SectionPass p(si, song_.sections[si]);
    const auto& sec = p.sec;
    p.calm = sec.energy < 0.35f;
    p.peak = sec.energy >= 0.75f;
    p.grid = lvl_.grid, p.gap = lvl_.min_gap;
    // Levels 0 to 3 play calm sections at half density: a level with 0.25 steps drops to 0.5 for
    // both the grid and the gap.
    if (p.calm && req_.level < 4) p.grid *= 2, p.gap *= 2;
    if (req_.level == 0 && p.calm) p.grid = p.gap = 2.0;
    p.sec_end_bit = BitOf(sec.end_beat);
    // Parallel charts put the drums on the gravity lanes in every section, gravity charts only
    // from energy 0.6 up.
    p.grav_here = f_.parallel || (f_.gravity && sec.energy >= 0.6f);
    CollectSection(p);
    PlaceMelody(p);
    PlaceRhythm(p);
    PlaceTraces(p);
    PlaceArpStream(p);
    PlaceImpact(p);
    PlaceMines(p);
    PlaceDummies(p);
  }

  // The section's melody, the drums this level plays, and the arpeggio.
  void CollectSection(SectionPass& p) {
    const int si = p.si;
    const bool peak = p.peak;
    auto& lead = p.lead;
    auto& drums = p.drums;
    auto& arps = p.arps;
    int& lo = p.lo;
    int& hi = p.hi;
    // Material keeps the order of song_.events, which the passes below then follow. The pitch
    // range takes in every lead event, also those that PlaceMelody later drops for being off the
    // grid, so the mapping to lanes does not shift with the level.
    for (const auto& e : song_.events) {
      if (e.section != si) continue;
      if (e.track == Track::Lead) {
        lead.push_back({e.beat, e.length, e.pitch, e.track, e.velocity});
        lo = std::min(lo, e.pitch), hi = std::max(hi, e.pitch);
      } else if (e.track == Track::Kick && lvl_.kick) {
        drums.push_back({e.beat, e.length, 0, e.track, e.velocity});
      } else if ((e.track == Track::Snare || e.track == Track::Clap) && lvl_.snare) {
        drums.push_back({e.beat, e.length, 0, e.track, e.velocity});
      } else if ((e.track == Track::HatClosed) && lvl_.hats && peak) {
        drums.push_back({e.beat, e.length, 0, e.track, e.velocity});
      } else if (e.track == Track::Arp) {
        arps.push_back({e.beat, e.length, e.pitch, e.track, e.velocity});
      }
    }
    // Calm sections of the easy levels follow the kick when there is no melody.
    if (lead.empty() && req_.level <= 1)
      for (const auto& e : song_.events)
        if (e.section == si && e.track == Track::Kick && !lvl_.kick)
          drums.push_back({e.beat, e.length, 0, e.track, e.velocity});
  }

  // Melody first: it is what the player hums along to.
  void PlaceMelody(SectionPass& p) {
    const auto& sec = p.sec;
    const double grid = p.grid;
    const double gap = p.gap;
    const int sec_end_bit = p.sec_end_bit;
    const auto& lead = p.lead;
    const int lo = p.lo;
    const int hi = p.hi;
    auto& rows = p.rows;
    for (const auto& c : lead) {
      // The grid thins the melody by position, then RowOk thins what remains by distance.
      if (!OnGrid(c.beat, sec.start_beat, grid)) continue;
      int bit = BitOf(c.beat);
      if (!p.RowOk(bit, gap)) continue;
      int lane = PitchLane(c.pitch, lo, hi);
      // Repeated pitch close together: step aside rather than hammer one lane.
      if (bit - last_bit_ < kBitsPerBeat / 2 && lane == last_lane_) lane = lane >= 2 ? lane - 1 : lane + 1;
      // The wanted lane may lie under an earlier slide, or be lane 2 in four-key mode, so the
      // final choice is left to NearestFree.
      lane = NearestFree(0, lane, bit);
      if (lane < 0) continue;
      int end_bit = BitOf(c.beat + c.len);
      // A note that lasts to the section's end stays a tap. Slides therefore never leave their
      // section, which also keeps all their points inside one random block, where a branch moves
      // them together. The small tolerance lets a note of exactly slide_min through.
      bool make_slide = lvl_.slide_min > 0 && c.len >= lvl_.slide_min - 1e-9 && end_bit < sec_end_bit;
      // When MakeSlide refuses, because the note is too short or no token set is free, the else
      // branch still places the note as a tap. Only the slide's start enters rows, so drums may
      // sound beside its body.
      if (make_slide && MakeSlide(0, lane, bit, std::min(end_bit, sec_end_bit - 1), c.len)) {
        rows.insert(bit);
      } else {
        Note n{bit, 0, lane, TypeFor(p, 0, true), "01"};
        AddNote(n);
        rows.insert(bit);
      }
      // For a slide these remember the start, not the end, so a quick repeat is judged from the
      // moment the lane was first hit.
      last_bit_ = bit;
      last_lane_ = lane;
    }
  }

  // Rhythm: fills the gaps, and makes chords on the strong beats of the harder levels.
  void PlaceRhythm(SectionPass& p) {
    const auto& sec = p.sec;
    const double grid = p.grid;
    const double gap = p.gap;
    const bool grav_here = p.grav_here;
    const auto& drums = p.drums;
    auto& rows = p.rows;
    int toggle = 0;
    for (const auto& c : drums) {
      // Hats have their own grid; all other drums share drum_grid. Neither may be finer than the
      // section's grid, so calm sections stay thin here as well.
      double g = c.track == Track::HatClosed ? std::max(grid, lvl_.hat_grid) : std::max(grid, lvl_.drum_grid);
      // From 165 bpm half a beat is the finest drum step up to level 4, as closer rows would come
      // too fast.
      if (song_.bpm >= 165 && req_.level <= 4) g = std::max(g, 0.5);
      if (!OnGrid(c.beat, sec.start_beat, g)) continue;
      int bit = BitOf(c.beat);
      int side = grav_here ? 1 : 0;
      // On levels with single notes a drum during a held slide would need a second finger, so it
      // is dropped.
      if (lvl_.max_chord < 2 && AnyHold(bit)) continue;
      bool has_row = rows.count(bit) > 0;
      if (has_row) {
        // Below level 5 a chord needs a whole beat and a velocity of at least 0.75; from level 5
        // up any drum that passes the grid may join a row. The size limit applies to the plain
        // side only, because gravity notes do not add to the plain chord.
        bool strong = OnGrid(c.beat, sec.start_beat, 1.0) && c.vel >= 0.75f;
        if (lvl_.max_chord < 2 || (!strong && req_.level < 5)) continue;
        if (side == 0 && ChordSize(bit, 0) >= lvl_.max_chord) continue;
      } else {
        if (!p.RowOk(bit, gap)) continue;
      }
      int want;
      // Drums go to the half away from the last note. After lane 1 a kick wants lane 3 or 4 by
      // turns, and a snare or clap the far edge, lane 4.
      if (c.track == Track::Kick) want = last_lane_ <= 2 ? 3 + (toggle & 1) : 1 - (toggle & 1);
      else if (c.track == Track::HatClosed) want = (toggle & 1) ? 1 : 3;
      else want = last_lane_ <= 2 ? 4 : 0;
      ++toggle;
      // Gravity drums ignore the last plain lane: kicks swap between 3 and 1, hats want the
      // middle, snares and claps swap between the edges. toggle has already advanced here, so the
      // first drum of a section counts as odd.
      if (side == 1) want = c.track == Track::Kick ? 1 + (toggle & 1) * 2 : (c.track == Track::HatClosed ? 2 : (toggle & 1) * 4);
      // A drum on its own row must leave the last lane, so that two notes in sequence do not
      // hammer it. In a chord no such rule is needed, as Taken already shuts out the lane of the
      // other note.
      int lane = NearestFree(side, want, bit, side == 0 ? (has_row ? -1 : last_lane_) : -1);
      if (lane < 0) continue;
      Note n{bit, side, lane, TypeFor(p, side, true), "01"};
      AddNote(n);
      rows.insert(bit);
      // Gravity notes leave this memory alone; it follows the plain lanes only, and the passes
      // below choose their lanes from it.
      if (side == 0) last_bit_ = bit, last_lane_ = lane;
    }
  }

  // Arpeggio runs become traces in the bars the melody leaves free.
  void PlaceTraces(SectionPass& p) {
    const auto& sec = p.sec;
    const auto& lead = p.lead;
    const auto& arps = p.arps;
    auto& rows = p.rows;
    // Features may ask for traces on every level, but below level 2 they appear only in the
    // tutorial.
    if (f_.traces && (req_.level >= 2 || f_.tutorial) && !arps.empty()) {
      double tg = (req_.level >= 4 || f_.parallel) ? 0.25 : 0.5;
      if (song_.bpm >= 165) tg = std::max(tg, 0.5);
      int sweep = 0, dir = 1;
      // Collected apart and merged into rows after the loop. Rows inserted at once would make each
      // trace refuse the next, since RowOk asks for a distance of two steps while the run advances
      // by one.
      std::set<int> trace_rows;
      for (const auto& c : arps) {
        if (!OnGrid(c.beat, sec.start_beat, tg)) continue;
        int bit = BitOf(c.beat);
        int side = 0;
        // Traces only where nothing else is near, so a run reads as one gesture.
        if (!p.RowOk(bit, tg * 2)) { sweep = 0, dir = 1; continue; }
        bool lead_near = false;
        for (const auto& l : lead)
          if (std::fabs(l.beat - c.beat) < 2.0) { lead_near = true; break; }
        // Within two beats of a melody note the arpeggio stays silent, except in parallel charts.
        if (lead_near && !f_.parallel) continue;
        auto lanes = Lanes();
        int lane = lanes[sweep];
        // The run walks to the last lane and back without repeating the edge: 0 1 2 3 4 3 2 1 0 1.
        // It advances before the check for a free lane, so a dropped note leaves a gap and the
        // shape goes on.
        sweep += dir;
        if (sweep >= static_cast<int>(lanes.size())) sweep = static_cast<int>(lanes.size()) - 2, dir = -1;
        if (sweep < 0) sweep = 1, dir = 1;
        if (Busy(side, lane, bit) || Taken(side, lane, bit)) continue;
        static const char* const offs[] = {"Z5", "ZM", "Z3", "Z7", "ZG", "ZS"};
        // Charts with letter slides vary the token by position: bit 84 gives 84 / 12 = 7, and 7 %
        // 6 = 1 picks "ZM". The others use one token throughout.
        Note n{bit, side, lane, 0, f_.letter_slides ? offs[(bit / 12) % 6] : "Z5"};
        AddNote(n);
        trace_rows.insert(bit);
      }
      rows.insert(trace_rows.begin(), trace_rows.end());
    }
  }

  // BOUNDLESS: the arpeggio of the peak sections as a tap stream.
  void PlaceArpStream(SectionPass& p) {
    const auto& sec = p.sec;
    const bool peak = p.peak;
    const auto& arps = p.arps;
    auto& rows = p.rows;
    if (lvl_.arp_stream && peak) {
      int k = 0;
      for (const auto& c : arps) {
        // The stream takes half beats only, and just those at least a quarter beat from what is
        // already placed, so it fills holes and never thickens a row.
        if (!OnGrid(c.beat, sec.start_beat, 0.5)) continue;
        int bit = BitOf(c.beat);
        if (rows.count(bit)) continue;
        if (!p.RowOk(bit, 0.25)) continue;
        // Wants lanes 3 and 1 in turn but refuses the lane used last, so a blocked lane cannot
        // lead to two hits in a row on one lane.
        int lane = NearestFree(0, (k++ % 2) ? 1 : 3, bit, last_lane_);
        if (lane < 0) continue;
        AddNote({bit, 0, lane, 0, "01"});
        rows.insert(bit);
        last_lane_ = lane;
      }
    }
  }

  // Section start: an impact where the crash hits.
  void PlaceImpact(SectionPass& p) {
    const auto& sec = p.sec;
    const int si = p.si;
    auto& rows = p.rows;
    bool crash = false;
    for (const auto& e : song_.events)
      if (e.section == si && e.track == Track::Crash && std::fabs(e.beat - sec.start_beat) < 1e-9) crash = true;
    if (crash) {
      int bit = BitOf(sec.start_beat);
      bool done = false;
      // Turns the first ordinary tap on that bit into the impact, so the crash adds no extra note.
      // Traces do not match because of their token, and slides are not in notes_; in those cases
      // the lines below add an impact on the free lane nearest the middle.
      for (auto& n : notes_)
        if (n.bit == bit && n.type == 0 && n.token == "01") { n.token = "02"; done = true; break; }
      if (!done) {
        int lane = NearestFree(0, 2, bit);
        if (lane >= 0) AddNote({bit, 0, lane, 0, "02"}), rows.insert(bit);
      }
    }
  }

  // Mines sit between beats on lanes the hands are not near.
  void PlaceMines(SectionPass& p) {
    const auto& sec = p.sec;
    const bool grav_here = p.grav_here;
    if (f_.mines && req_.level >= 2 && sec.energy >= 0.5f) {
      for (int b = 0; b < sec.bars; b += 2) {
        double beat = sec.start_beat + b * song_.bars[sec.first_bar + b].beats + 1.5;
        int bit = BitOf(beat);
        // last_lane_ still has the value the earlier passes left, and this loop does not change
        // it, so the mines of one section share one outer lane.
        int far = last_lane_ <= 2 ? 4 : 0;
        if (f_.four_key && far == 2) far = 3;
        bool clear = true;
        // Half a beat of free space around the mine on its lane, so a player who has just hit a
        // note there can lift off in time.
        for (const auto& n : notes_)
          if (n.side == 0 && n.lane == far && std::abs(n.bit - bit) < 24) clear = false;
        if (!clear || Busy(0, far, bit)) continue;
        // Where the gravity lanes carry the rhythm, every other mine sits down there.
        int side = (grav_here && (b / 2) % 2 == 1) ? 1 : 0;
        // Only the plain lane was checked so far; if the gravity lane is in use at this bit, the
        // mine goes back to the plain one.
        if (side == 1 && (Taken(1, far, bit) || Busy(1, far, bit))) side = 0;
        AddNote({bit, side, far, 2, "01"});
      }
    }
  }

  // Decoration: dummy notes follow the kick (or the chords when there is no kick)
  // through the quiet sections.
  void PlaceDummies(SectionPass& p) {
    const auto& sec = p.sec;
    const int si = p.si;
    const bool calm = p.calm;
    if (f_.dummy && calm) {
      int k = 0;
      bool has_kick = false;
      // Looks at the song, not at the level's drums, so level 1 decorates on the kick although it
      // does not play it.
      for (const auto& e : song_.events) has_kick |= e.section == si && e.track == Track::Kick;
      std::set<int> seen;
      for (const auto& e : song_.events) {
        if (e.section != si) continue;
        if (has_kick ? e.track != Track::Kick : (e.track != Track::Keys && e.track != Track::Pad)) continue;
        // Keys and pads may stack several pitches on one beat. The set lets the first through and
        // drops the rest, so a chord yields one dummy.
        if (!OnGrid(e.beat, sec.start_beat, 1.0) || !seen.insert(BitOf(e.beat)).second) continue;
        int bit = BitOf(e.beat);
        int lane = (k++ % 2) ? 1 : 3;
        if (f_.four_key && lane == 2) lane = 1;
        if (Taken(0, lane, bit) || Busy(0, lane, bit)) continue;
        AddNote({bit, 0, lane, 1, "01"});
      }
    }
  }

  // Builds a slide and registers it everywhere a later pass looks: holds_, row_notes_ and its
  // token set. Both refusals come before any of that is written, so a false leaves nothing behind
  // and the caller can place a tap instead. The caller also has to enter the start in its rows.
  bool MakeSlide(int side, int lane, int bit, int end_bit, double len_beats) {
    if (end_bit - bit < 24) return false;
    int set = FreeSet(bit);
    if (set < 0) return false;
    Slide s;
    s.side = side;
    s.letters = f_.letter_slides;
    s.points.push_back({bit, lane, 0, 0});
    auto lanes = Lanes();
    int cur = lane;
    // Longer holds wander: a joint on every beat, one lane at a time, on the harder levels.
    if (req_.level >= 2 && len_beats >= 2.0 - 1e-9) {
      int dir = lane >= 2 ? -1 : 1;
      // The last joint stays more than 12 bits before the end. A slide from bit 96 to 240 that
      // starts in lane 1 with free lanes gets joints at 144 in lane 2 and at 192 in lane 3, then
      // ends in lane 3.
      for (int jb = bit + kBitsPerBeat; jb < end_bit - 12; jb += kBitsPerBeat) {
        int next = cur + dir;
        // Lane 2 does not exist with four keys, so the step jumps over it. The test is repeated
        // after the edge has turned the direction round.
        if (f_.four_key && next == 2) next += dir;
        if (next < 0 || next > 4) dir = -dir, next = cur + dir;
        if (f_.four_key && next == 2) next += dir;
        if (next < 0 || next > 4) next = cur;
        // If another hold covers the next lane at the joint, the slide stays where it is.
        if (Busy(side, next, jb)) next = cur;
        if (s.letters) {
          // A bend half-way shapes the body without asking for a touch.
          int mid = (s.points.back().bit + jb) / 2;
          if (mid - s.points.back().bit >= 12) s.points.push_back({mid, cur, 3, 22 + (dir > 0 ? 6 : -6)});
        }
        // Letter joints lean with the movement, 7 to the right and 3 to the left, the same sign as
        // the bend before them.
        s.points.push_back({jb, next, 1, s.letters ? 5 + (dir > 0 ? 2 : -2) : 0});
        cur = next;
      }
    } else if (req_.level >= 1 && len_beats >= 3.0 - 1e-9) {
      // Only level 1 gets here, because higher levels took the branch above for any note this
      // long. One joint halfway in the same lane gives the player a point to aim for without
      // moving.
      s.points.push_back({bit + (end_bit - bit) / 2, cur, 1, 0});
    }
    s.points.push_back({end_bit, cur, 2, 0});
    s.impact = s.letters && (slide_count_ % 3 == 0);
    ++slide_count_;
    // Every point's lane is held from the start to the end of the slide.
    for (const auto& p : s.points) holds_.emplace_back(bit, end_bit, side, p.lane);
    set_free_at_[set] = end_bit;
    // Grows in step with slides_, so index k in both belongs to the same slide; NotePlacements
    // depends on it.
    slide_set_.push_back(set);
    slides_.push_back(s);
    for (const auto& p : s.points) row_notes_.emplace_back(p.bit, side * 10 + p.lane);
    return true;
  }

  // --- events that are not notes ------------------------------------------------------

  void Common(int bit, const std::string& ch, const std::string& tok) { common_.push_back({bit, ch, tok, -1}); }

  // The chart's control channels: bar lengths, tempo and stops, then the effects its features ask for.
  void Events() {
    TimingEvents();
    if (f_.scroll) ScrollEvents();
    if (f_.bg_fx) BackgroundEvents();
    if (f_.lane_fx) LaneEffectEvents();
    if (f_.texts && !f_.tutorial) TextEvents();
    if (f_.tutorial) Tutorial();
  }

  // Definitions go to defs_ and the events that use them to common_ under the same key, so the two
  // must be pushed together.
  void TimingEvents() {
    // Bar lengths.
    for (const auto& b : song_.bars)
      if (b.beats != 4) {
        char buf[16];
        // Channel 02 takes the length as a share of four beats: a bar of 3 beats becomes 0.75.
        std::snprintf(buf, sizeof buf, "%g", b.beats / 4.0);
        Common(BitOf(b.start_beat), "02", buf);
      }
    // Tempo: whole tempos below 256 as hexadecimal on 03, others through keys on 08.
    int key = 1;
    // Starts at 1 because the first tempo is already in the header.
    for (size_t i = 1; i < song_.tempos.size(); ++i) {
      const auto& t = song_.tempos[i];
      int bit = BitOf(t.beat);
      // Whole tempos take the direct form at odd indexes only, so a chart with several changes
      // uses both forms. 174 on the direct channel becomes "AE".
      if (t.bpm == std::floor(t.bpm) && t.bpm < 256 && i % 2 == 1) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02X", static_cast<int>(t.bpm));
        Common(bit, "03", buf);
      } else {
        char k[16];
        std::snprintf(k, sizeof k, "%02d", key++);
        defs_.push_back("#BPM" + std::string(k) + " " + Num(t.bpm));
        Common(bit, "08", k);
      }
    }
    // Stops have their own numbering, apart from the tempo keys, and their length is in bits: half
    // a beat is 24.
    key = 1;
    for (const auto& s : song_.stops) {
      char k[16];
      std::snprintf(k, sizeof k, "%02d", key++);
      defs_.push_back("#STOP" + std::string(k) + " " + std::to_string(BitOf(s.beats)));
      Common(BitOf(s.beat), "09", k);
    }
  }

  void ScrollEvents() {
    defs_.push_back("#SCROLL01 0.5");
    defs_.push_back("#SCROLL02 1");
    defs_.push_back("#SCROLL03 x6");
    for (const auto& s : song_.sections) {
      // Key 01 slows the break and key 02 restores normal speed one beat before its end, so the
      // next section is readable when it arrives. The build restores only at its end.
      if (s.name == "break") {
        Common(BitOf(s.start_beat), "SC", "01");
        Common(BitOf(s.end_beat) - kBitsPerBeat, "SC", "02");
      }
      if (s.name == "build") {
        Common(BitOf(s.start_beat), "SC", "03");
        Common(BitOf(s.end_beat), "SC", "02");
      }
    }
  }

  void BackgroundEvents() {
    defs_.push_back("#BGE01 1");
    defs_.push_back("#BGE02 1 96");
    defs_.push_back("#BGB02 192");
    int k = 0;
    for (const auto& s : song_.sections)
      if (s.energy >= 0.75f) Common(BitOf(s.start_beat), "04", (k++ % 2) ? "02" : "01");
  }

  void LaneEffectEvents() {
    defs_.push_back("#ANG01 -15 96 2");
    defs_.push_back("#ANG02 15 96");
    defs_.push_back("#ANG03 20");
    defs_.push_back("#ANB03 48");
    defs_.push_back("#ANG04 -20 48");
    defs_.push_back("#ALP01 -150 48");
    defs_.push_back("#ALP02 150 48 0.5");
    defs_.push_back("#ALP03 -100");
    defs_.push_back("#ALB03 96");
    defs_.push_back("#ALP04 100 96");
    bool first = true;
    for (const auto& s : song_.sections) {
      if (s.energy < 0.75f) continue;
      int a = BitOf(s.start_beat);
      int len = BitOf(s.end_beat) - a;
      // The whole plain group leans back for the peak and returns before it ends.
      Common(a, "190", "01");
      // 192 bits are four beats, so a peak must be at least that long for the return to come after
      // the lean.
      Common(a + len - 192, "190", "02");
      // Only the first peak gets these. Their offsets are fixed, up to 768 bits or 16 beats after
      // the start, whatever the section's length.
      if (first) {
        // Outer lanes dim and return; the gravity group breathes with them.
        Common(a + 192, "181", "01");
        Common(a + 192, "185", "01");
        Common(a + 576, "181", "02");
        Common(a + 576, "185", "02");
        Common(a + 384, "193", "03");
        Common(a + 480, "193", "04");
        // The channels of the gravity side are written only under the same condition for which
        // Emit declares two players.
        if (f_.gravity || f_.parallel) {
          Common(a + 192, "280", "03");
          Common(a + 768, "280", "04");
          Common(a + 192, "290", "03");
          Common(a + 768, "290", "04");
        }
        first = false;
      }
    }
  }

  void TextEvents() {
    defs_.push_back(
        "#TXT01 <EN>Welcome to Lumavex!</EN><KR>루마벡스에 오신 것을 환영해요!</KR>"
        "<JP>ルマベックスへようこそ！</JP><CN>欢迎来到 Lumavex！</CN><TW>歡迎來到 Lumavex！</TW>"
        "<RU>Добро пожаловать в Lumavex!</RU><VI>Chào mừng đến với Lumavex!</VI>"
        "<FR>Bienvenue dans Lumavex !</FR><ES>¡Bienvenido a Lumavex!</ES><PT>Bem-vindo ao Lumavex!</PT>");
    defs_.push_back("#TXB01 384");
    defs_.push_back("#TXT02 <INTL>~ " + song_.title + " ~");
    defs_.push_back("#TXB02 288");
    Common(0, "07", "01");
    // The song must have at least one section, as back() is undefined on an empty list.
    Common(BitOf(song_.sections.back().start_beat), "07", "02");
  }

  // Needs at least two sections: the first is the demonstration, the second the first lesson. It
  // reads notes_ and slides_, so it must run after every section has been placed.
  void Tutorial() {
    static const char* const kLessons[] = {
        "#TXT11 <EN>Watch first: the opening plays itself.</EN><KR>먼저 보세요: 처음 부분은 자동으로 연주돼요.</KR>"
        "<JP>まずは見てみよう：最初は自動で演奏されます。</JP><CN>先看一看：开头会自动演奏。</CN>"
        "<TW>先看一看：開頭會自動演奏。</TW><RU>Сначала посмотрите: начало сыграется само.</RU>"
        "<VI>Hãy xem trước: đoạn mở đầu sẽ tự chơi.</VI><FR>Regardez d'abord : le début se joue tout seul.</FR>"
        "<ES>Mira primero: el comienzo se toca solo.</ES><PT>Veja primeiro: o começo toca sozinho.</PT>",
        "#TXT12 <EN>Hit each note as it reaches the line.</EN><KR>노트가 선에 닿으면 쳐 주세요.</KR>"
        "<JP>ノーツがラインに来たら叩こう！</JP><CN>音符到达判定线时击打。</CN><TW>音符到達判定線時擊打。</TW>"
        "<RU>Бейте по ноте, когда она коснётся линии.</RU><VI>Đánh nốt khi nó chạm vạch.</VI>"
        "<FR>Frappez chaque note quand elle atteint la ligne.</FR><ES>Golpea cada nota cuando llegue a la línea.</ES>"
        "<PT>Acerte cada nota quando ela chegar à linha.</PT>",
        "#TXT13 <EN>Hold a slide and follow it to its end.</EN><KR>슬라이드는 끝까지 누른 채 따라가세요.</KR>"
        "<JP>スライドは最後まで押したままなぞろう。</JP><CN>按住滑条，一直跟到终点。</CN><TW>按住滑條，一直跟到終點。</TW>"
        "<RU>Удерживайте слайд и ведите до конца.</RU><VI>Giữ thanh trượt và đi theo đến cuối.</VI>"
        "<FR>Maintenez la glissade jusqu'au bout.</FR><ES>Mantén el deslizamiento hasta el final.</ES>"
        "<PT>Segure o deslize e siga até o fim.</PT>",
        "#TXT14 <EN>Trace notes: hold their lane, by touch or by its key, as they pass.</EN><KR>트레이스 노트는 지나갈 때 그 레인을 터치나 키로 누르고 있으세요.</KR>"
        "<JP>トレースノーツは通る時にそのレーンをタッチかキーで押さえよう。</JP><CN>描线音符经过时，用触摸或按键按住它的轨道。</CN><TW>描線音符經過時，用觸控或按鍵按住它的軌道。</TW>"
        "<RU>Ноты-следы: держите их дорожку касанием или клавишей, пока они проходят.</RU><VI>Nốt vệt: giữ làn của nó bằng chạm hoặc phím khi nó đi qua.</VI>"
        "<FR>Notes de trace : tenez leur couloir, au doigt ou à la touche, à leur passage.</FR><ES>Notas de trazo: mantén su carril, con el dedo o su tecla, al pasar.</ES>"
        "<PT>Notas de traço: segure a pista delas, com o toque ou a tecla, quando passarem.</PT>",
        "#TXT15 <EN>Nearly done: play it out to the end.</EN><KR>거의 다 왔어요! 끝까지 해 봐요.</KR><JP>あと少し！最後まで叩こう。</JP>"
        "<CN>快结束了！坚持到最后。</CN><TW>快結束了！堅持到最後。</TW><RU>Почти всё! Доиграйте до конца.</RU>"
        "<VI>Sắp xong rồi! Chơi đến hết nhé.</VI><FR>Presque fini ! Jouez jusqu'au bout.</FR><ES>¡Casi está! Sigue hasta el final.</ES>"
        "<PT>Quase lá! Jogue até o fim.</PT>",
    };
    for (int i = 0; i < 5; ++i) {
      // Text keys 11 to 15 stay clear of 01 and 02 in TextEvents. All five are defined even when
      // the song has fewer sections to show them in.
      defs_.push_back(kLessons[i]);
      defs_.push_back("#TXB1" + std::to_string(i + 1) + " 576");
    }
    const auto& secs = song_.sections;
    for (size_t i = 0; i < secs.size() && i < 5; ++i)
      Common(BitOf(secs[i].start_beat), "07", std::to_string(11 + i));
    // The intro plays itself so the player sees what a good hit looks like.
    Common(0, "01", "01");
    Common(BitOf(secs[0].end_beat), "01", "02");
    // Guide hands show the lane of every note of the first lesson.
    int a = BitOf(secs[1].start_beat), b = BitOf(secs[1].end_beat);
    Common(a, "05", "09");
    Common(a, "05", "19");
    Common(a, "05", "03");
    Common(a, "05", "14");
    // Gathers taps and slide starts, then sorts them by time, since notes_ is in the order of the
    // passes. Both bounds are strict, so no mark shares a bit with the tokens set at the lesson's
    // start and end.
    std::vector<std::pair<int, int>> marks;
    for (const auto& n : notes_)
      if (n.bit > a && n.bit < b) marks.emplace_back(n.bit, n.lane);
    for (const auto& sl : slides_)
      if (sl.points[0].bit > a && sl.points[0].bit < b) marks.emplace_back(sl.points[0].bit, sl.points[0].lane);
    std::sort(marks.begin(), marks.end());
    for (const auto& [bit, lane] : marks)
    {
      char tok[16];
      // Lanes 0 to 2 give 01 to 03, lanes 3 and 4 give 14 and 15; the tens digit tells the two
      // hands apart.
      std::snprintf(tok, sizeof tok, "%02d", (lane <= 2 ? 0 : 10) + lane + 1);
      Common(bit, "05", tok);
    }
    Common(b, "05", "06");
    Common(b, "05", "16");
    Common(b, "05", "08");
    Common(b, "05", "18");
  }

  static std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }

  // --- output ------------------------------------------------------------------------

  // Mirror or rotate notes for the branches of a random block.
  Note Transform(Note n, int variant) const {
    // The mirror keeps four-key lanes valid, since 1 and 3 change places and 0 and 4 do too.
    if (variant == 1) n.lane = 4 - n.lane;
    // The rotation moves two places within the list of lanes in use, not by lane number. With four
    // keys lane 3 is index 2, so (2 + 2) % 4 = 0 sends it to lane 0.
    if (variant == 2) {
      auto lanes = Lanes();
      auto it = std::find(lanes.begin(), lanes.end(), n.lane);
      size_t i = it - lanes.begin();
      n.lane = lanes[(i + 2) % lanes.size()];
    }
    return n;
  }

  // Writes out all notes and slides for one branch; 0 is the layout as placed, 1 the mirror, 2 the
  // rotation. Bits do not change, so a branch differs only in lanes and in the lean of its slides.
  std::vector<Placement> NotePlacements(int variant) const {
    std::vector<Placement> out;
    for (const auto& n0 : notes_) {
      Note n = variant > 0 ? Transform(n0, variant) : n0;
      out.push_back({n.bit, NoteChannel(n.side, n.type, n.lane), n.token, variant});
    }
    for (size_t k = 0; k < slides_.size(); ++k) {
      const Slide& s = slides_[k];
      int set = slide_set_[k];
      // Sets 0 to 11 give letters A to L, and the second family M to X. Z stays free for the
      // traces, so a thirteenth set would break this division.
      char letter = static_cast<char>('A' + set);
      char impact = static_cast<char>('M' + set);
      for (size_t i = 0; i < s.points.size(); ++i) {
        SlidePoint p = s.points[i];
        if (variant == 1) {
          p.lane = 4 - p.lane;
          // A mirrored slide must also lean the other way: joint 7 becomes 3 and bend 28 becomes
          // 16. The rotation leaves the lean as it is.
          if (p.kind == 1 && s.letters) p.offset_code = 10 - p.offset_code;
          if (p.kind == 3) p.offset_code = 44 - p.offset_code;
        } else if (variant == 2) {
          Note tmp{0, 0, p.lane};
          p.lane = Transform(tmp, 2).lane;
        }
        std::string tok;
        if (!s.letters) {
          // Numeric slides use three keys per set for start, joint and end: set 0 has 04 to 06,
          // set 11 has 37 to 39. Keys 01 and 02 belong to taps and impacts.
          int base = 4 + 3 * set;
          int t = base + (p.kind == 0 ? 0 : p.kind == 1 ? 1 : 2);
          char buf[16];
          std::snprintf(buf, sizeof buf, "%02d", t);
          tok = buf;
        } else {
          switch (p.kind) {
            case 0:
              if (s.impact) tok = std::string(1, impact) + "0";
              else if (k % 3 == 1) tok = std::string(1, letter) + "0";  // a start without a picture
              else { char buf[16]; std::snprintf(buf, sizeof buf, "%02d", 4 + 3 * set); tok = buf; }
              break;
            case 1:
              // Alternate the two drawn joint families: digit offsets and letter offsets.
              if (i % 2 == 1) tok = std::string(1, letter) + Base36(std::clamp(p.offset_code, 1, 9));
              else tok = std::string(1, impact) + Base36(std::clamp(22 + (p.offset_code - 5) * 3, 10, 34));
              break;
            // The clamp ends at 34, 'Y', because the letter with 'Z' means the slide's end.
            case 3: tok = std::string(1, letter) + Base36(std::clamp(p.offset_code, 10, 34)); break;
            default:
              // Slides take turns between the two ways of writing an end, just as their starts
              // vary, so one chart uses each form.
              if (k % 2 == 0) tok = std::string(1, letter) + "Z";
              else { char buf[16]; std::snprintf(buf, sizeof buf, "%02d", 6 + 3 * set); tok = buf; }
              break;
          }
        }
        out.push_back({p.bit, NoteChannel(s.side, s.type, p.lane), tok, variant});
      }
    }
    return out;
  }

  struct BarSpan { int first_bit; int bits; };

  // Binary search for the last bar that starts at or before the bit; the bars must be in time
  // order. The middle is rounded up, otherwise lo = mid would loop forever with two bars left. A
  // bit past the song's end falls to the last bar.
  int BarOfBit(int bit) const {
    int lo = 0, hi = static_cast<int>(song_.bars.size()) - 1;
    while (lo < hi) {
      int mid = (lo + hi + 1) / 2;
      if (BitOf(song_.bars[mid].start_beat) <= bit) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  // Sorts the lines within a bar: control channels in table order, then three-digit lane effects
  // from 20 up, then notes from 1000 up. A new channel with a name that is not a number has to
  // enter the table, or stoi throws.
  static int ChannelRank(const std::string& ch) {
    static const char* const order[] = {"02", "03", "08", "09", "SC", "04", "07", "05", "01"};
    for (int i = 0; i < 9; ++i) if (ch == order[i]) return i;
    if (ch.size() == 3) return 20 + std::stoi(ch);
    return 1000 + std::stoi(ch);
  }

  // Writes one bar, a line per channel and layer. Each placement must lie inside the bar, because
  // its offset becomes an index into the cells of the line.
  void EmitBar(std::vector<std::string>& out, int bar, std::vector<Placement> ps) const {
    if (ps.empty()) return;
    const int first = BitOf(song_.bars[bar].start_beat);
    const int len = song_.bars[bar].beats * kBitsPerBeat;
    std::map<std::pair<int, std::string>, std::vector<const Placement*>> by;
    for (const auto& p : ps) by[{ChannelRank(p.channel), p.channel}].push_back(&p);
    for (auto& [key, list] : by) {
      const std::string& ch = key.second;
      // Channel 02 has a single value for the whole bar, not a row of cells, so only the first
      // entry is used.
      if (ch == "02") {
        char buf[64];
        std::snprintf(buf, sizeof buf, "#%03d02:%s", bar, list[0]->token.c_str());
        out.push_back(buf);
        continue;
      }
      // Several tokens on one bit of one channel go to separate lines; they add up.
      std::vector<std::vector<const Placement*>> layers;
      if (ch == "05" || ch == "01") {
        // Guide hands and partial auto-play end "the most recent" event: keep one token
        // per line, in time order, so each chain is read in the order it is played.
        std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->bit < b->bit; });
        for (const auto* p : list) layers.push_back({p});
      }
      for (const auto* p : (ch == "05" || ch == "01") ? std::vector<const Placement*>{} : list) {
        bool placed = false;
        for (auto& layer : layers) {
          bool clash = false;
          // A token joins the first layer that has nothing on its bit; two tokens at one time
          // therefore need two lines, while the rest share one.
          for (const auto* q : layer) if (q->bit == p->bit) clash = true;
          if (!clash) { layer.push_back(p); placed = true; break; }
        }
        if (!placed) layers.push_back({p});
      }
      for (const auto& layer : layers) {
        // Finds the coarsest even division that reaches every token. In a bar of 192 bits, tokens
        // at offsets 0 and 72 give a divisor of 24, so 8 cells with tokens in cells 0 and 3 and
        // "00" elsewhere. A lone token at the start leaves the divisor at 192 and makes one cell.
        int g = len;
        for (const auto* p : layer) g = std::gcd(g, p->bit - first);
        int n = len / g;
        std::vector<std::string> toks(n, "00");
        for (const auto* p : layer) toks[(p->bit - first) / g] = p->token;
        char head[16];
        std::snprintf(head, sizeof head, "#%03d%s:", bar, ch.c_str());
        std::string line = head;
        for (const auto& t : toks) line += t;
        out.push_back(line);
      }
    }
  }

  std::string Emit() const {
    std::vector<std::string> lines;
    lines.push_back("#TITLE " + song_.title);
    lines.push_back("#ARTIST Lumavex Sound Lab");
    lines.push_back(std::string("#DIFFICULTY ") + kLevelNames[std::clamp(req_.level, 0, 6)]);
    lines.push_back("#BPM " + Num(song_.bpm));
    lines.push_back(std::string("#PLAYER ") + ((f_.gravity || f_.parallel) ? "2" : "1"));
    lines.push_back("#TOTBAR " + std::to_string(static_cast<int>(song_.bars.size()) - 1));
    if (f_.four_key) lines.push_back("#EXTRA 4KEY_MODE");
    if (f_.no_bars) lines.push_back("#EXTRA NO_BARS");
    lines.push_back("");
    for (const auto& d : defs_) lines.push_back(d);
    if (!defs_.empty()) lines.push_back("");

    // Random blocks cover the peak sections.
    std::vector<std::pair<int, int>> blocks;  // bar ranges [first, last]
    if (f_.random_variants >= 2)
      for (const auto& s : song_.sections)
        if (s.energy >= 0.75f) blocks.emplace_back(s.first_bar, s.first_bar + s.bars - 1);

    std::vector<std::vector<Placement>> per_bar(song_.bars.size());
    // Indexed by branch, then by bar. At least one branch always exists, so charts without random
    // blocks take the same path.
    std::vector<std::vector<std::vector<Placement>>> var_bar(
        std::max(1, f_.random_variants), std::vector<std::vector<Placement>>(song_.bars.size()));
    for (const auto& p : common_) per_bar[BarOfBit(p.bit)].push_back(p);
    auto in_block = [&](int bar) {
      for (const auto& b : blocks) if (bar >= b.first && bar <= b.second) return true;
      return false;
    };
    for (int v = 0; v < std::max(1, f_.random_variants); ++v)
      for (const auto& p : NotePlacements(v)) {
        int bar = BarOfBit(p.bit);
        // Outside the blocks only branch 0 is kept; without this test each note there would be
        // written once per branch.
        if (v == 0 && !in_block(bar)) per_bar[bar].push_back(p);
        else if (in_block(bar)) var_bar[v][bar].push_back(p);
      }

    for (int bar = 0; bar < static_cast<int>(song_.bars.size()); ++bar) {
      auto blk = std::find_if(blocks.begin(), blocks.end(), [&](auto& b) { return b.first == bar; });
      if (blk != blocks.end()) {
        int n = f_.random_variants;
        lines.push_back("#RANDOM " + std::to_string(n));
        for (int v = 0; v < n; ++v) {
          // Three branches give #IFF 1, #ELIF 2, #ELSE. The last has no number of its own, so one
          // branch is taken in any case.
          if (v == 0) lines.push_back("#IFF 1");
          else if (v < n - 1) lines.push_back("#ELIF " + std::to_string(v + 1));
          else lines.push_back("#ELSE");
          for (int b = blk->first; b <= blk->second; ++b) {
            // Control events inside a block are copied into every branch, since only one branch is
            // played and it needs them all.
            auto ps = per_bar[b];
            ps.insert(ps.end(), var_bar[v][b].begin(), var_bar[v][b].end());
            EmitBar(lines, b, ps);
          }
        }
        lines.push_back("#ENDIF");
        // Continues after the block; the loop's own increment makes the next step.
        bar = blk->second;
        continue;
      }
      EmitBar(lines, bar, per_bar[bar]);
    }
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
  }

  // Counts what is judged; dummies and mines are left out. The branches only move lanes, so one
  // count holds for all of them.
  int Count() const {
    int c = 0;
    for (const auto& n : notes_)
      if (n.type != 1 && n.type != 2) ++c;
    for (const auto& s : slides_) {
      if (s.type == 1 || s.type == 2) continue;
      // A held slide adds a count every 24 bits besides its points. From bit 0 to 96 without
      // joints that is the start, ticks at 24, 48 and 72, and the end: 5.
      int tick = s.points[0].bit + 24;
      ++c;  // start
      for (size_t i = 1; i < s.points.size(); ++i) {
        const auto& p = s.points[i];
        while (tick < p.bit) { ++c; tick += 24; }
        // A tick on the same bit as a joint or the end would count twice, so it merges with the
        // point and the rhythm goes on from there. Bends are not judged and leave the ticks alone.
        if (tick == p.bit && p.kind != 3) tick = p.bit + 24;
        if (p.kind != 3) ++c;
      }
    }
    return c;
  }

  const Song& song_;
  Request req_;
  Features f_;
  Level lvl_;
  std::vector<Note> notes_;
  std::vector<Slide> slides_;
  std::vector<int> slide_set_;
  std::vector<std::tuple<int, int, int, int>> holds_;  // from bit, to bit, side, lane
  std::vector<std::pair<int, int>> row_notes_;          // bit, side * 10 + lane
  std::vector<Placement> common_;
  std::vector<std::string> defs_;
  // Last bit of the slide that used each set; -1 lets a set be taken at bit 0.
  int set_free_at_[12] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int next_set_ = 0;
  int slide_count_ = 0;
  // Far enough back that the first melody note can never pass for a quick repeat. Both values
  // carry over from one section to the next.
  int last_bit_ = -1000;
  int last_lane_ = 2;
};

}  // namespace

Result Generate(const Song& song, const Request& req) { return Generator(song, req).Run(); }

// Long: the pack's plan is a table, one song a branch, read best in one piece.
std::vector<Request> PackPlan(const std::string& dir) {
  std::vector<Request> out;
  // Takes the features by value, so a variable can be passed on and then extended for a harder
  // level without changing requests already added.
  auto add = [&](int level, Features f) { out.push_back({dir, level, f}); };
  Features base;
  // On for all songs, though PlaceTraces ignores it below level 2 outside the tutorial.
  base.traces = true;
  if (dir == "lumen_drift") {
    Features b0 = base; b0.texts = true; b0.bg_fx = true;
    add(0, b0);
    add(1, base);
    Features m = base; m.mines = true;
    add(2, m);
    add(3, m);
    Features m4 = m; m4.letter_slides = true; m4.bg_fx = true;
    add(4, m4);
  } else if (dir == "neon_tide") {
    add(0, base);
    add(1, base);
    // Two variants give the original and its mirror; the third adds the rotation.
    Features r2 = base; r2.random_variants = 2;
    add(2, r2);
    Features r3 = base; r3.random_variants = 3; r3.mines = true;
    add(3, r3);
    Features g = base; g.gravity = true; g.letter_slides = true; g.mines = true; g.bg_fx = true;
    add(4, g);
  } else if (dir == "paper_comet") {
    add(0, base);
    Features k4 = base; k4.four_key = true;
    add(1, k4);
    add(2, base);
    Features d = base; d.dummy = true;
    add(3, d);
    Features m = d; m.letter_slides = true; m.mines = true;
    add(4, m);
  } else if (dir == "glass_orbit") {
    add(0, base);
    add(1, base);
    Features s = base; s.scroll = true;
    add(2, s);
    Features s3 = s; s3.mines = true;
    add(3, s3);
    Features s4 = s3; s4.dummy = true; s4.letter_slides = true; s4.bg_fx = true;
    add(4, s4);
  } else if (dir == "velvet_static") {
    add(0, base);
    add(1, base);
    add(2, base);
    Features m = base; m.mines = true;
    add(3, m);
    Features l = m; l.lane_fx = true; l.letter_slides = true;
    add(4, l);
  } else if (dir == "long_way_home") {
    add(0, base);
    add(1, base);
    add(2, base);
    Features b = base; b.bg_fx = true;
    add(3, b);
    Features l = b; l.lane_fx = true; l.letter_slides = true; l.mines = true;
    add(4, l);
  } else if (dir == "ember_circuit") {
    add(0, base);
    add(1, base);
    Features m = base; m.mines = true;
    add(2, m);
    add(3, m);
    Features l = m; l.lane_fx = true; l.letter_slides = true; l.bg_fx = true;
    add(4, l);
    // The same features as level 4; the denser play comes from LevelFor, which turns on the
    // arpeggio stream for level 5.
    add(5, l);
  } else if (dir == "tidal_lattice") {
    add(0, base);
    add(1, base);
    add(2, base);
    Features g = base; g.gravity = true;
    add(3, g);
    Features gi = g; gi.inverse = true; gi.letter_slides = true; gi.mines = true;
    add(4, gi);
    // Built on the level 4 set, so the parallel chart keeps gravity, inverse notes and mines as
    // well.
    Features p = gi; p.parallel = true; p.lane_fx = true; p.bg_fx = true;
    add(6, p);
  } else if (dir == "old_signal") {
    add(0, base);
    add(1, base);
    add(2, base);
    Features nb = base; nb.no_bars = true;
    add(3, nb);
    // Starts again from base, so the bar lines hidden on the level before are back.
    Features h = base; h.hidden = true; h.letter_slides = true; h.mines = true;
    add(4, h);
  } else if (dir == "_tutorial") {
    Features t;
    t.tutorial = true;
    t.texts = true;
    add(0, t);
  }
  // An unknown name matches no branch and gives an empty plan, not an error.
  return out;
}

}  // namespace lx::chartgen
