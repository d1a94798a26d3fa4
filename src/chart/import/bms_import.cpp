// Five-key BMS: bars of 1/192 steps like ours, lanes on channels 11-15, long notes on 51-55
// (or #LNOBJ), tempo on 03/08, stops on 09, mines on D1-D5, random sections. Every random
// draw is converted on its own and the results are laid over each other, so objects that
// only some draws hold land in conditional blocks of one shared draw.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "chart/import/import_text.h"
#include "chart/import/importers.h"
#include "chart/import/native_writer.h"

namespace lx::chart_import {

namespace {

using detail::Line;

// Seconds. Two moments closer than this count as the same one when Align looks for a bar line at
// our bar 000 and when Map decides whether a note lies before it.
constexpr double kBmsMinGap = 0.0005;

// ---- random sections ----

struct Random {
  int32_t range = 1;
  // Any value but 0 wins over the draw. ValueOf then returns it for each draw, so such a random
  // takes no share of the combined draws.
  int32_t fixed = 0;  // #SETRANDOM, or a random beyond what one draw can cover
  // Product of the ranges of the drawn randoms before this one. It makes the shared draw a
  // mixed-radix number with one digit per random.
  int64_t stride = 1;
  int32_t line = 0;
};
struct Condition {
  int32_t random = -1;  // -1: an #IF outside any #RANDOM, never true
  // Entry v - 1 is set when value v reads the lines of this branch. It is empty for an #IF outside
  // a #RANDOM.
  std::vector<char> allowed;  // by value - 1
};
struct Statement {
  int32_t line = 0;
  // A view that owns nothing, so the chart text has to outlive the statements and the converters
  // reading them.
  std::string_view text;  // without the '#'
  std::vector<Condition> conds;
};

// Values start at 1. With ranges 2 and 3 the strides are 1 and 2, so draw 3 gives the first random
// 3 % 2 + 1 = 2 and the second (3 / 2) % 3 + 1 = 2.
int32_t ValueOf(const Random& r, int64_t draw) {
  if (r.fixed) return r.fixed;
  return static_cast<int32_t>((draw / r.stride) % r.range) + 1;
}

// Nested #IF blocks give a statement several conditions, and one that fails is enough to leave it
// out. A statement outside any block has no conditions and is read in each draw.
bool Holds(const Statement& s, const std::vector<Random>& randoms, int64_t draw) {
  for (const auto& c : s.conds) {
    if (c.random < 0) return false;
    const int32_t v = ValueOf(randoms[static_cast<size_t>(c.random)], draw);
    if (v < 1 || v > static_cast<int32_t>(c.allowed.size()) || !c.allowed[static_cast<size_t>(v - 1)]) return false;
  }
  return true;
}

// ---- findings, counted once per source line over all draws ----

class Findings {
 public:
  void Add(ReportKind kind, int32_t line, const std::string& what, int32_t count = 1) {
    // The kind and wording together form the key, so the text has to be identical for findings to
    // be counted together. order_ remembers first appearance, because the map alone would report
    // them sorted by wording.
    auto key = std::make_pair(kind, what);
    if (!by_.count(key)) order_.push_back(key);
    by_[key][line] += count;
  }
  // Keeps, per line, the larger count: the same line met in another draw counts once.
  void MergeFrom(const Findings& o) {
    for (const auto& key : o.order_) {
      if (!by_.count(key)) order_.push_back(key);
      // A line that lost 3 objects in one draw and 5 in another ends up with 5, not 8.
      for (const auto& [line, n] : o.by_.at(key)) by_[key][line] = std::max(by_[key][line], n);
    }
  }
  void To(ImportReport& report) const {
    for (const auto& key : order_)
      for (const auto& [line, n] : by_.at(key)) report.Add(key.first, line, key.second, n);
  }

 private:
  std::vector<std::pair<ReportKind, std::string>> order_;
  std::map<std::pair<ReportKind, std::string>, std::map<int32_t, int32_t>> by_;
};

// ---- one draw's chart ----

struct Pos {
  int32_t bar = 0, bit = 0;
  // Compares bar first, then bit. The sorts rely on this, and so does Pos{k, -1}, which stands
  // before everything in bar k but after all of bar k - 1.
  auto operator<=>(const Pos&) const = default;
};

struct Timing {
  Pos at;
  int32_t kind = 0;  // 0 tempo, 1 stop, 2 scroll
  // Beats per minute for a tempo, a length in 1/192 steps for a stop, a speed factor for a scroll.
  double value = 0;
  int32_t line = 0;
};

struct Note {
  Pos at;
  // Equal to `at` until a long note is paired with its closing object.
  Pos end;             // holds
  int32_t lane = 0;
  int32_t kind = 0;    // 0 tap, 1 hold, 2 mine
  std::string id;      // the object's key (for #LNOBJ and key sounds)
  int32_t line = 0;
};

// What one draw gives, already in our bar numbering. When `error` is set the other members may be
// half filled, and ImportBms uses only the findings and the error.
struct Converted {
  std::vector<int32_t> bar_bits;
  std::vector<NativeObject> objects;
  ChartMeta meta;
  Findings findings;
  // `notes` counts a hold once as well, so the plain taps are notes - holds.
  int32_t notes = 0, holds = 0;
  std::string error;
  int32_t error_line = 0;
};

// Lower case is refused, so callers pass tokens that went through detail::Upper.
bool IsBase36(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// What a channel no lane takes is called in the report.
std::string DroppedChannel(const std::string& ch) {
  // Exact channels come before the first-character tests. Lanes 1-5 of the 1x, 5x and Dx channels
  // are taken in ReadDataToken and do not get here, which is why the wording can say "outside
  // lanes 1-5".
  if (ch == "16") return "scratch notes (channel 16)";
  if (ch == "17") return "foot pedal notes (channel 17)";
  if (ch == "18" || ch == "19") return "keys 6 and 7 (channels 18, 19)";
  if (ch[0] == '2') return "second player's notes (channels 21-29)";
  if (ch[0] == '3' || ch[0] == '4') return "invisible notes (channels 31-49)";
  if (ch[0] == '5' || ch[0] == '6') return "long notes outside lanes 1-5";
  if (ch[0] == 'D' || ch[0] == 'E') return "mines outside lanes 1-5";
  if (ch == "04" || ch == "06" || ch == "07" || ch == "0A" || ch == "0B" || ch == "0C" || ch == "0D" || ch == "0E")
    return "background animation (channels 04, 06, 07, 0A-0E)";
  if (ch == "97" || ch == "98") return "volume changes (channels 97, 98)";
  return "objects on channel " + ch;
}

// Turns the statements one draw reads into bars and objects. It keeps pointers to the statements
// and a reference to the options, so both must outlive it, and Run moves the result out, so a
// converter serves for one run. `first` marks draw 0, which alone reports the findings that are
// guarded by first_.
class DrawConverter {
 public:
  DrawConverter(const std::vector<Statement>& st, const std::vector<Random>& randoms, int64_t draw,
                const ImportOptions& options, bool first)
      : options_(options), first_(first) {
    for (const auto& s : st)
      if (Holds(s, randoms, draw)) mine_.push_back(&s);
  }

  Converted Run();

 private:
  void ReadHeaders();
  void ReadData();
  void ReadDataToken(int32_t line, const std::string& ch, Pos p, const std::string& tok,
                     std::array<std::vector<Note>, 5>& ln_tokens);
  void PairLongNotes(std::array<std::vector<Note>, 5>& ln_tokens);
  void CloseLnObjNotes();
  double TimeAt(Pos p) const;
  double TempoBefore(Pos p) const;  // tempo in effect for the step after p, events at p included
  // Where the chart's bars fall in ours: its bar k is our bar 1 behind a padding bar
  // (pad_bits at pad_tempo), or our bar 0.
  struct Alignment {
    // First chart bar that is carried over whole. Earlier bars survive only as far as their notes
    // fall into the padding bar.
    size_t k = 0;
    bool pad = false;
    // Added to a chart bar number to get ours.
    int32_t shift = 0;
    int32_t pad_bits = 0;
    double pad_tempo = 0;
    double zero = 0;  // chart time of our bar 000
  };
  void CleanTiming();
  void LayOutBars();
  bool PickMusic(double& music_at);
  bool Align(double music_at, Alignment& a);
  std::optional<Pos> Map(const Alignment& a, Pos p) const;
  void WriteTiming(const Alignment& a);
  void WriteNotes(const Alignment& a);
  // Only the first error is kept. Reading goes on after it, so a method that must stop returns
  // false itself, and Run checks for the errors of the reading stage.
  void Fail(int32_t line, std::string why) {
    if (out_.error.empty()) out_.error = std::move(why), out_.error_line = line;
  }

  const ImportOptions& options_;
  bool first_;
  std::vector<const Statement*> mine_;
  Converted out_;

  double bpm_ = 130;
  // Key to value and defining line. The key is the last two characters of the header name in upper
  // case, the same form as the object tokens that look it up.
  std::map<std::string, std::pair<double, int32_t>> bpm_defs_, stop_defs_, scroll_defs_;
  std::map<std::string, std::string> wavs_;
  std::set<std::string> lnobj_;
  std::map<int32_t, std::pair<double, int32_t>> lengths_;  // bar -> (factor, line)
  // Bar lengths in 1/192 steps, with an entry for each bar from 0 to the last one named by a data
  // line.
  std::vector<int32_t> bits_;   // per BMS bar
  // In read order until CleanTiming sorts it. TimeAt, TempoBefore and LayOutBars stop early or
  // walk it once, so they need the sorted list.
  std::vector<Timing> timing_;
  std::vector<Note> notes_;
  std::vector<std::pair<Pos, std::string>> bgm_;  // channel 01
  struct OffGrid {
    int32_t line;
    // Distance in 1/192 steps between the exact place and the step the object was put on.
    double steps;
    Pos at;
  };
  std::vector<OffGrid> off_grid_;
  int32_t bgm_line_ = 0;
  // Seconds from the start of chart bar 0 to each bar line, filled by LayOutBars.
  std::vector<double> bar_start_;
  // Tempo on entering each bar, before any event on the bar's own first step.
  std::vector<double> bar_tempo_;
};

// Has to run before ReadData, which looks keys up in the definitions collected here. That also
// lets a definition stand below the line that uses it. When a header is repeated, the later line
// mostly replaces the earlier one.
void DrawConverter::ReadHeaders() {
  bool have_bpm = false;
  int32_t lntype_line = 0;
  for (const Statement* s : mine_) {
    const std::string_view t = s->text;
    // Three digits of bar, two characters of channel and a colon, as in "00111:".
    if (t.size() >= 6 && detail::IsDigitRun(t.substr(0, 3)) && t[5] == ':') continue;  // data
    const size_t sp = t.find_first_of(" \t");
    const std::string name = detail::Upper(t.substr(0, sp));
    const std::string value = sp == std::string_view::npos ? std::string() : detail::CleanText(t.substr(sp + 1));
    auto& m = out_.meta;
    auto drop = [&](const std::string& what) {
      if (first_) out_.findings.Add(ReportKind::Dropped, s->line, what);
    };
    if (name == "BPM") {
      auto v = detail::ToDouble(value);
      // Written as a negated comparison so that a NaN is refused too.
      if (!v || !(*v > 0)) {
        Fail(s->line, "the start tempo #BPM " + value + " does not read as a positive number");
        continue;
      }
      bpm_ = *v, have_bpm = true;
    } else if ((name.size() == 5 && name.rfind("BPM", 0) == 0) || (name.size() == 7 && name.rfind("EXBPM", 0) == 0)) {
      // Both spellings fill one table, so #BPM01 and #EXBPM01 define the same key and the later
      // line stands.
      if (auto v = detail::ToDouble(value)) bpm_defs_[name.substr(name.size() - 2)] = {*v, s->line};
    } else if (name.size() == 6 && name.rfind("STOP", 0) == 0) {
      if (auto v = detail::ToDouble(value)) stop_defs_[name.substr(4)] = {*v, s->line};
    } else if (name.size() == 8 && name.rfind("SCROLL", 0) == 0) {
      if (auto v = detail::ToDouble(value)) scroll_defs_[name.substr(6)] = {*v, s->line};
    } else if (name.size() == 5 && name.rfind("WAV", 0) == 0) {
      wavs_[name.substr(3)] = value;
    } else if (name == "LNOBJ") {
      // Upper case, because the object tokens are compared in upper case.
      lnobj_.insert(detail::Upper(value));
    } else if (name == "LNTYPE") {
      if (detail::ToInt(value).value_or(1) != 1) lntype_line = s->line;
    } else if (name == "TITLE") {
      m.title = value;
    } else if (name == "SUBTITLE") {
      m.subtitle = value;
    } else if (name == "ARTIST") {
      m.artist = value;
    } else if (name == "GENRE") {
      m.genre = value;
    } else if (name == "MAKER") {
      m.designer = value;
    } else if (name == "PLAYLEVEL") {
      m.level_text = value;
    } else if (name == "DIFFICULTY") {
      // The file counts from 1 to 5, the metadata from 0 to 4. Other values leave the default in
      // place.
      if (auto v = detail::ToInt(value); v && *v >= 1 && *v <= 5) m.difficulty = static_cast<int32_t>(*v - 1);
    } else if (name == "STAGEFILE") {
      if (!value.empty()) m.cover_file = value;
    } else if (name == "BANNER") {
      // Used only while no cover is known. A #STAGEFILE overwrites it whichever of the two comes
      // first.
      if (m.cover_file.empty() && !value.empty()) m.cover_file = value;
    } else if (name == "PLAYER") {
      if (detail::ToInt(value).value_or(1) != 1) drop("double play (#PLAYER " + value + "): the first player's lanes are read");
    } else if (name == "RANK" || name == "DEFEXRANK") {
      drop("judgment rank (#RANK): the game's own windows apply");
    } else if (name == "TOTAL") {
      drop("gauge total (#TOTAL): the game's own gauge applies");
    } else if (name.rfind("BMP", 0) == 0 || name == "BACKBMP" || name == "POORBGA") {
      drop("background pictures (#BMP)");
    } else if (name == "VOLWAV") {
      drop("volume (#VOLWAV)");
    } else if (name == "PREVIEW") {
      drop("preview sound (#PREVIEW): the preview plays from the music");
    }
  }
  if (!have_bpm) {
    if (first_) out_.findings.Add(ReportKind::Changed, 0, "no #BPM: the start tempo is taken as 130");
  }
  if (lntype_line && first_)
    out_.findings.Add(ReportKind::Changed, lntype_line, "#LNTYPE 2 long notes, read as #LNTYPE 1");
  out_.meta.bpm = bpm_;
}

// Works in two passes. The first collects bar lengths and sets the data lines aside, the second
// places the objects, since a length may stand below the data of its bar and the step of an object
// depends on it.
void DrawConverter::ReadData() {
  struct DataLine {
    int32_t line, bar;
    std::string ch;
    std::string_view data;
  };
  std::vector<DataLine> lines;
  int32_t last_bar = 0;
  for (const Statement* s : mine_) {
    const std::string_view t = s->text;
    if (!(t.size() >= 6 && detail::IsDigitRun(t.substr(0, 3)) && t[5] == ':')) continue;
    const int32_t bar = static_cast<int32_t>(detail::ToInt(t.substr(0, 3)).value_or(0));
    std::string ch = detail::Upper(t.substr(3, 2));
    const std::string_view data = detail::Trim(t.substr(6));
    // Length lines count here as well, so bits_ has an entry for each key of lengths_.
    last_bar = std::max(last_bar, bar);
    if (ch == "02") {
      auto v = detail::ToDouble(data);
      if (!v || !(*v > 0)) {
        Fail(s->line, "the bar length \"" + std::string(data) + "\" does not read as a positive number");
        continue;
      }
      lengths_[bar] = {*v, s->line};
      continue;
    }
    lines.push_back({s->line, bar, std::move(ch), data});
  }
  // 192 steps is a bar of length 1, which a bar without a channel 02 line keeps. Even a chart
  // without data lines gets one bar.
  bits_.assign(static_cast<size_t>(last_bar) + 1, 192);
  for (const auto& [bar, len] : lengths_) {
    const float f = static_cast<float>(len.first);
    // A factor of 0.75 gives 144 steps. The lower bound of 1 keeps a tiny length from making a bar
    // with no step to put objects on.
    const int32_t bits = std::max(1, static_cast<int32_t>(std::nearbyint(f * 192.0f)));
    if (bits > 64 * 192) {
      Fail(len.second, "a bar of length " + detail::FloatString(len.first) + " is longer than the game's longest (64)");
      continue;
    }
    // The tolerance lets a factor written with enough decimals pass: 0.66667 gives 128.0006 and is
    // not reported, while 0.333 gives 63.936 and is.
    if (std::fabs(len.first * 192.0 - bits) > 0.001 && first_)
      out_.findings.Add(ReportKind::Changed, len.second, "bar lengths that are not whole 1/192 steps, rounded");
    bits_[static_cast<size_t>(bar)] = bits;
  }

  std::array<std::vector<Note>, 5> ln_tokens;
  for (const auto& d : lines) {
    // The line is split into n pairs of characters, which divide the bar evenly. An odd last
    // character belongs to no pair.
    const size_t n = d.data.size() / 2;
    if (d.data.size() % 2 && first_) out_.findings.Add(ReportKind::Dropped, d.line, "odd last characters of data lines");
    const int32_t bits = bits_[static_cast<size_t>(d.bar)];
    const std::string& ch = d.ch;
    for (size_t i = 0; i < n; ++i) {
      std::string tok = detail::Upper(d.data.substr(i * 2, 2));
      // "00" is a rest that only holds its place in the line.
      if (tok == "00") continue;
      if (!IsBase36(tok[0]) || !IsBase36(tok[1])) {
        if (first_) out_.findings.Add(ReportKind::Dropped, d.line, "objects whose key is not two letters or digits");
        continue;
      }
      // With 8 pairs in a bar of 192 steps, pair 3 falls on step 72. With 5 pairs, pair 1 falls on
      // 38.4, is put on 38 and is noted as 0.4 steps off the grid.
      const double exact = static_cast<double>(i) * bits / static_cast<double>(n);
      // Rounding can reach the bar line itself: 4 pairs in a bar of 2 steps put pair 3 at 1.5,
      // which rounds to 2. The limit keeps it on step 1, inside its bar.
      Pos p{d.bar, std::min(bits - 1, static_cast<int32_t>(std::llround(exact)))};
      if (std::fabs(exact - p.bit) > 1e-9) off_grid_.push_back({d.line, std::fabs(exact - p.bit), p});
      ReadDataToken(d.line, ch, p, tok, ln_tokens);
    }
  }
  // Long notes can be paired only after all lines are read, since the two ends may come from
  // different lines or bars. The holds made here are already kind 1, so CloseLnObjNotes passes
  // over them.
  PairLongNotes(ln_tokens);
  CloseLnObjNotes();
}

// One object of a data line at p.
void DrawConverter::ReadDataToken(int32_t line, const std::string& ch, Pos p, const std::string& tok,
                                  std::array<std::vector<Note>, 5>& ln_tokens) {
  if (ch == "01") {
    bgm_.push_back({p, tok});
    if (!bgm_line_) bgm_line_ = line;
  } else if (ch == "03") {
    // Checked before reading: a token such as "GZ" is no number at all.
    if (tok.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
      if (first_) out_.findings.Add(ReportKind::Dropped, line, "tempo changes on channel 03 that are not hexadecimal");
      return;
    }
    // The token is the tempo itself in hexadecimal: "96" means 150. Two checked digits cannot make
    // stoi throw and reach at most 255.
    timing_.push_back({p, 0, static_cast<double>(std::stoi(tok, nullptr, 16)), line});
  } else if (ch == "08" || ch == "09" || ch == "SC") {
    auto& defs = ch == "08" ? bpm_defs_ : (ch == "09" ? stop_defs_ : scroll_defs_);
    auto it = defs.find(tok);
    if (it == defs.end()) {
      if (first_)
        out_.findings.Add(ReportKind::Dropped, line,
                          std::string(ch == "08" ? "tempo changes" : (ch == "09" ? "stops" : "scroll changes")) +
                              " naming an undefined key");
      return;
    }
    timing_.push_back({p, ch == "08" ? 0 : (ch == "09" ? 1 : 2), it->second.first, line});
  } else if (ch.size() == 2 && ch[0] == '1' && ch[1] >= '1' && ch[1] <= '5') {
    notes_.push_back({p, p, ch[1] - '1', 0, tok, line});
  } else if (ch.size() == 2 && ch[0] == '5' && ch[1] >= '1' && ch[1] <= '5') {
    // Kept apart by lane, because whether an object opens or closes a long note depends on its
    // turn within the lane.
    ln_tokens[static_cast<size_t>(ch[1] - '1')].push_back({p, p, ch[1] - '1', 1, tok, line});
  } else if (ch.size() == 2 && ch[0] == 'D' && ch[1] >= '1' && ch[1] <= '5') {
    notes_.push_back({p, p, ch[1] - '1', 2, tok, line});
  } else if (first_) {
    out_.findings.Add(ReportKind::Dropped, line, DroppedChannel(ch));
  }
}

// Long notes on 51-55: each object opens or closes one in its lane.
void DrawConverter::PairLongNotes(std::array<std::vector<Note>, 5>& ln_tokens) {
  for (auto& lane : ln_tokens) {
    // File order is not time order, and the pairing goes by position in the list: 0 with 1, 2 with
    // 3 and so on.
    std::stable_sort(lane.begin(), lane.end(), [](const Note& a, const Note& b) { return a.at < b.at; });
    for (size_t i = 0; i < lane.size(); i += 2) {
      // Only the last object of a lane with an odd number of them gets here.
      if (i + 1 >= lane.size()) {
        if (first_) out_.findings.Add(ReportKind::Dropped, lane[i].line, "long notes without an end");
        break;
      }
      // The hold keeps the key and source line of its opening object. Of the closing object only
      // the position is used.
      Note h = lane[i];
      h.end = lane[i + 1].at;
      notes_.push_back(h);
    }
  }
}

// #LNOBJ: the object closes a long note begun by the note before it in its lane.
void DrawConverter::CloseLnObjNotes() {
  if (lnobj_.empty()) return;
  std::stable_sort(notes_.begin(), notes_.end(), [](const Note& a, const Note& b) { return a.at < b.at; });
  // Index in notes_ of the latest tap of each lane that a closing object could still turn into a
  // hold, or -1.
  std::array<int64_t, 5> prev{-1, -1, -1, -1, -1};
  std::vector<char> gone(notes_.size(), 0);
  for (size_t i = 0; i < notes_.size(); ++i) {
    Note& n = notes_[i];
    if (n.kind != 0) continue;
    const size_t lane = static_cast<size_t>(n.lane);
    if (lnobj_.count(n.id)) {
      // The closing object is removed even when it closes nothing, so that it does not end up as a
      // tap.
      gone[i] = 1;
      if (prev[lane] < 0) {
        if (first_) out_.findings.Add(ReportKind::Dropped, n.line, "#LNOBJ ends without a note before them");
        continue;
      }
      Note& start = notes_[static_cast<size_t>(prev[lane])];
      start.kind = 1;
      start.end = n.at;
      // One note can be closed once. A second closing object right after the first finds -1 and is
      // dropped.
      prev[lane] = -1;
      continue;
    }
    prev[lane] = static_cast<int64_t>(i);
  }
  // Removal waits until the loop is over, because prev holds indexes into notes_.
  std::vector<Note> kept;
  for (size_t i = 0; i < notes_.size(); ++i)
    if (!gone[i]) kept.push_back(notes_[i]);
  notes_ = std::move(kept);
}

// Seconds from chart bar 0 to p. It starts from the bar's stored start and walks only that bar's
// events, so LayOutBars has to run first.
double DrawConverter::TimeAt(Pos p) const {
  if (p.bar >= static_cast<int32_t>(bar_start_.size())) return bar_start_.empty() ? 0 : bar_start_.back();
  double t = bar_start_[static_cast<size_t>(p.bar)];
  double a = bar_tempo_[static_cast<size_t>(p.bar)];
  int32_t at = 0;
  for (const auto& e : timing_) {
    if (e.at.bar != p.bar || e.kind == 2) continue;
    // Events on p's own step are left out, so a stop there holds up what follows and not the
    // object at p.
    if (e.at.bit >= p.bit) break;
    t += (e.at.bit - at) * 1.25 / a;
    at = e.at.bit;
    if (e.kind == 0)
      a = e.value;
    else
      t += e.value * 1.25 / a;
  }
  // A bar of 192 steps is four beats, 240 / tempo seconds, so one step lasts 1.25 / tempo seconds.
  // At tempo 150 a full bar takes 1.6 seconds.
  return t + (p.bit - at) * 1.25 / a;
}

double DrawConverter::TempoBefore(Pos p) const {
  // The header tempo holds until the first change. Callers that want the tempo on entering bar k
  // pass Pos{k, -1}, which leaves out a change on the bar's first step.
  double a = bpm_;
  for (const auto& e : timing_) {
    if (e.at > p) break;
    if (e.kind == 0) a = e.value;
  }
  return a;
}

// Tempos that are not positive would stop or reverse time.
void DrawConverter::CleanTiming() {
  auto& f = out_.findings;
  std::erase_if(timing_, [&](const Timing& e) {
    // The negated test also catches NaN. A tempo of 0 must not pass, since step lengths are
    // computed as 1.25 / tempo.
    if (e.kind == 0 && !(e.value > 0)) {
      if (first_) f.Add(ReportKind::Dropped, e.line, "tempo changes to 0 or below");
      return true;
    }
    if (e.kind == 1 && !(e.value >= 0)) {
      if (first_) f.Add(ReportKind::Dropped, e.line, "stops of negative length");
      return true;
    }
    return false;
  });
  for (auto& e : timing_) {
    if (e.kind == 1 && std::fabs(e.value - std::nearbyint(e.value)) > 1e-9) {
      if (first_) f.Add(ReportKind::Changed, e.line, "stops that are not whole 1/192 steps, rounded");
      e.value = std::nearbyint(e.value);
    }
  }
  // One tempo per step: a channel-08 tempo outranks a channel-03 one on the same step.
  std::stable_sort(timing_.begin(), timing_.end(), [](const Timing& a, const Timing& b) {
    // On one step a tempo sorts before a stop, so the stop's length is measured at the new tempo.
    // Equal entries stay in read order.
    return std::tie(a.at, a.kind) < std::tie(b.at, b.kind);
  });
}

// Bar starts in chart time.
void DrawConverter::LayOutBars() {
  bar_start_.assign(bits_.size(), 0);
  bar_tempo_.assign(bits_.size(), bpm_);
  {
    double t = 0, a = bpm_;
    // Runs on from bar to bar and is not reset. This works because timing_ is sorted and its
    // events lie in bars that bits_ covers.
    size_t e = 0;
    for (size_t b = 0; b < bits_.size(); ++b) {
      bar_start_[b] = t;
      bar_tempo_[b] = a;
      int32_t at = 0;
      for (; e < timing_.size() && timing_[e].at.bar == static_cast<int32_t>(b); ++e) {
        const Timing& ev = timing_[e];
        // A scroll change alters how the notes move, not when they are due.
        if (ev.kind == 2) continue;
        t += (ev.at.bit - at) * 1.25 / a;
        at = ev.at.bit;
        if (ev.kind == 0)
          a = ev.value;
        else
          t += ev.value * 1.25 / a;
      }
      t += (bits_[b] - at) * 1.25 / a;
    }
  }
}

// The music: a given file starts with the chart; otherwise the chart's one background
// track, starting where it is placed.
bool DrawConverter::PickMusic(double& music_at) {
  auto& f = out_.findings;
  // Distinct keys, so one track that is placed several times still counts as a single track.
  std::set<std::string> bgm_ids;
  for (const auto& [p, id] : bgm_) bgm_ids.insert(id);
  if (!options_.music_file.empty()) {
    out_.meta.music_file = options_.music_file;
    if (!bgm_.empty() && first_)
      f.Add(ReportKind::Dropped, bgm_line_, "background key sounds (channel 01): the music file plays instead",
            static_cast<int32_t>(bgm_.size()));
  } else if (bgm_ids.size() == 1 && wavs_.count(*bgm_ids.begin())) {
    const auto& [p, id] = *std::min_element(bgm_.begin(), bgm_.end(), [](auto& a, auto& b) { return a.first < b.first; });
    out_.meta.music_file = wavs_.at(id);
    // Needs the bar starts from LayOutBars. With a given music file music_at keeps the caller's 0,
    // so the music starts with chart bar 0.
    music_at = TimeAt(p);
    if (first_) f.Add(ReportKind::Converted, bgm_line_, "music: the chart's one background track (" + wavs_.at(id) + ")");
    if (bgm_.size() > 1 && first_)
      f.Add(ReportKind::Dropped, bgm_line_, "repeats of the background track", static_cast<int32_t>(bgm_.size() - 1));
  } else {
    Fail(bgm_line_, bgm_ids.empty()
                        ? "needs a music file: the chart has no background track; put the song's music beside it "
                          "(OGG, FLAC, WAV or MP3)"
                        : "needs a music file: the chart plays its music as " + std::to_string(bgm_ids.size()) +
                              " key sounds on channel 01 and ships no mixed track; put one beside it (OGG, FLAC, "
                              "WAV or MP3)");
    return false;
  }
  return true;
}

// Chart bar 000 of ours is reached this long into the music; the first bar line of the
// chart at or after that moment becomes our bar 001, behind a bar of its own tempo that
// runs exactly up to it.
bool DrawConverter::Align(double music_at, Alignment& a) {
  const double lead = ChartStartInMusic();
  a.zero = music_at + lead;
  size_t& k = a.k;
  while (k < bits_.size() && bar_start_[k] < a.zero - kBmsMinGap) ++k;
  if (k >= bits_.size()) {
    Fail(0, "the chart ends before its music starts");
    return false;
  }
  // No padding bar is needed when a bar line falls on our bar 000 within the tolerance.
  a.pad = bar_start_[k] - a.zero > kBmsMinGap;
  // With k = 3, chart bar 3 becomes our bar 1 behind padding (shift -2) or our bar 0 without it
  // (shift -3).
  a.shift = (a.pad ? 1 : 0) - static_cast<int32_t>(k);
  if (a.pad) {
    const double len = bar_start_[k] - a.zero;
    const double tempo = TempoBefore(Pos{static_cast<int32_t>(k), -1});
    a.pad_bits = std::clamp<int32_t>(static_cast<int32_t>(std::llround(len * tempo / 1.25)), 1, 64 * 192);
    // The step count is whole, so the tempo is adjusted to make the bar last exactly `len`. For
    // 1.005 seconds at tempo 150, 120.6 steps become 121 and the tempo about 150.5.
    a.pad_tempo = 1.25 * a.pad_bits / len;
    out_.bar_bits.push_back(a.pad_bits);
  }
  for (size_t b = k; b < bits_.size(); ++b) out_.bar_bits.push_back(bits_[b]);
  if (static_cast<int32_t>(out_.bar_bits.size()) > kMaxBars) {
    Fail(0, "the chart is " + std::to_string(out_.bar_bits.size()) + " bars long; at most 1000 fit");
    return false;
  }
  return true;
}

// Where a chart position lands; none before our bar 000.
std::optional<Pos> DrawConverter::Map(const Alignment& a, Pos p) const {
  if (p.bar >= static_cast<int32_t>(a.k)) return Pos{p.bar + a.shift, p.bit};
  if (!a.pad) return std::nullopt;
  // A note before bar k is placed by its time, which already contains the tempos and stops ahead
  // of it. With pad_tempo 150, a note 0.5 seconds after `zero` lands on step 60 of bar 0.
  const double t = TimeAt(p);
  if (t < a.zero - kBmsMinGap) return std::nullopt;
  // The upper limit keeps a note just ahead of bar k from rounding onto a step the padding bar
  // does not have.
  return Pos{0, std::clamp<int32_t>(static_cast<int32_t>(std::llround((t - a.zero) * a.pad_tempo / 1.25)), 0,
                                    a.pad_bits - 1)};
}

// Timing objects: tempo, stops and scroll speed.
void DrawConverter::WriteTiming(const Alignment& a) {
  auto& f = out_.findings;
  // Our positions that already have a tempo or a scroll change. A later one on the same step is
  // skipped, and the code below asks whether the first bar still needs one.
  std::set<Pos> tempo_at, scroll_at;
  for (const auto& e : timing_) {
    if (e.at.bar < static_cast<int32_t>(a.k)) continue;  // carried by the tempo set below
    const Pos p{e.at.bar + a.shift, e.at.bit};
    const int32_t ch = e.kind == 0 ? kChannelBpm : (e.kind == 1 ? kChannelStop : kChannelScroll);
    if (e.kind == 0) {
      if (tempo_at.count(p)) continue;
      tempo_at.insert(p);
    }
    if (e.kind == 2) {
      if (scroll_at.count(p)) continue;
      scroll_at.insert(p);
    }
    out_.objects.push_back({p.bar, p.bit, ch, {}, e.value});
  }
  const Pos first_bar{a.pad ? 1 : 0, 0};
  const double tempo_k = TempoBefore(Pos{static_cast<int32_t>(a.k), -1});
  if (a.pad) out_.objects.push_back({0, 0, kChannelBpm, {}, a.pad_tempo});
  // After a padding bar the chart's own tempo has to be set again, because pad_tempo would carry
  // on otherwise. Without padding it is written only if it differs from the header tempo. A change
  // on that very step makes it unnecessary.
  if (!tempo_at.count(first_bar) && (a.pad || std::fabs(tempo_k - bpm_) > 1e-9))
    out_.objects.push_back({first_bar.bar, first_bar.bit, kChannelBpm, {}, tempo_k});
  {
    // The last scroll change in the bars left out still applies at the first bar. 1 is the normal
    // speed and needs no object.
    double scroll = 1;
    for (const auto& e : timing_)
      if (e.kind == 2 && e.at.bar < static_cast<int32_t>(a.k)) scroll = e.value;
    if (scroll != 1 && !scroll_at.count(first_bar))
      out_.objects.push_back({first_bar.bar, first_bar.bit, kChannelScroll, {}, scroll});
  }
  if (first_) {
    int32_t tempos = 0, stops = 0, scrolls = 0, tl = 0, sl = 0, cl = 0;
    for (const auto& e : timing_) {
      int32_t& n = e.kind == 0 ? tempos : (e.kind == 1 ? stops : scrolls);
      int32_t& l = e.kind == 0 ? tl : (e.kind == 1 ? sl : cl);
      ++n;
      if (!l) l = e.line;
    }
    if (tempos) f.Add(ReportKind::Converted, tl, "tempo changes", tempos);
    if (stops) f.Add(ReportKind::Converted, sl, "stops", stops);
    if (scrolls) f.Add(ReportKind::Converted, cl, "scroll speed changes", scrolls);
  }
}

// Notes, lane by lane: one per step, nothing inside a hold, mines only on free steps.
void DrawConverter::WriteNotes(const Alignment& a) {
  auto& f = out_.findings;
  // On one step a tap sorts before a hold, so the tap is kept and the hold is dropped as lying on
  // top of it.
  std::stable_sort(notes_.begin(), notes_.end(), [](const Note& a, const Note& b) {
    return std::tie(a.at, a.kind) < std::tie(b.at, b.kind);
  });
  int32_t key_sounds = 0, key_sound_line = 0, tap_line = 0, hold_line = 0;
  std::array<std::optional<Pos>, 5> busy_until;
  std::array<std::set<Pos>, 5> used;
  // Put aside until the notes are placed, since whether a step is free is only known then.
  std::vector<std::pair<Note, std::pair<Pos, Pos>>> mines;
  for (const Note& n : notes_) {
    const size_t lane = static_cast<size_t>(n.lane);
    const auto at = Map(a, n.at);
    if (!at) {
      // This and the other losses of single notes are reported in each draw, as branches hold
      // different notes. MergeFrom keeps a shared line from being counted twice.
      f.Add(ReportKind::Dropped, n.line, "notes before the music can start");
      continue;
    }
    if (n.kind == 2) {
      mines.push_back({n, {*at, *at}});
      continue;
    }
    // A note exactly on the hold's last step passes this test and is caught by the next one,
    // because the end step is entered in `used`.
    if (busy_until[lane] && *at < *busy_until[lane]) {
      f.Add(ReportKind::Dropped, n.line, "notes inside a long note of their lane");
      continue;
    }
    if (used[lane].count(*at)) {
      f.Add(ReportKind::Dropped, n.line, "notes on top of another note");
      continue;
    }
    if (wavs_.count(n.id)) {
      ++key_sounds;
      if (!key_sound_line) key_sound_line = n.line;
    }
    used[lane].insert(*at);
    const auto end = n.kind == 1 ? Map(a, n.end) : std::nullopt;
    // Compared after mapping, since two different chart positions can round to one step of the
    // padding bar. Such a note becomes a tap.
    if (n.kind == 1 && end && *end > *at) {
      out_.objects.push_back({at->bar, at->bit, LaneChannel(n.lane), HoldStartToken(n.lane)});
      out_.objects.push_back({end->bar, end->bit, LaneChannel(n.lane), HoldEndToken(n.lane)});
      busy_until[lane] = *end;
      used[lane].insert(*end);
      ++out_.holds;
      if (!hold_line || n.line < hold_line) hold_line = n.line;
    } else {
      if (!tap_line || n.line < tap_line) tap_line = n.line;
      if (n.kind == 1) f.Add(ReportKind::Changed, n.line, "long notes too short to hold, kept as taps");
      out_.objects.push_back({at->bar, at->bit, LaneChannel(n.lane), kTapToken});
    }
    ++out_.notes;
  }
  int32_t mine_count = 0, mine_line = 0;
  for (const auto& [n, at] : mines) {
    if (used[static_cast<size_t>(n.lane)].count(at.first)) {
      f.Add(ReportKind::Dropped, n.line, "mines on top of a note");
      continue;
    }
    // Entered as well, so a second mine on the step is dropped.
    used[static_cast<size_t>(n.lane)].insert(at.first);
    out_.objects.push_back({at.first.bar, at.first.bit, MineChannel(n.lane), kTapToken});
    ++mine_count;
    if (!mine_line) mine_line = n.line;
  }
  if (first_) {
    if (out_.notes - out_.holds) f.Add(ReportKind::Converted, tap_line, "notes", out_.notes - out_.holds);
    if (out_.holds) f.Add(ReportKind::Converted, hold_line, "long notes", out_.holds);
    if (mine_count) f.Add(ReportKind::Converted, mine_line, "mines", mine_count);
    if (key_sounds) f.Add(ReportKind::Dropped, key_sound_line, "key sounds of notes (the game plays its own)", key_sounds);
    if (!off_grid_.empty()) {
      double worst = 0;
      // Steps turned into milliseconds at the tempo of the place: 0.4 steps at tempo 150 are 3.3
      // ms, which the report rounds up to 4.
      for (const auto& g : off_grid_) worst = std::max(worst, g.steps * 1.25 / TempoBefore(g.at) * 1000);
      f.Add(ReportKind::Changed, off_grid_.front().line,
            "objects off the 1/192-bar grid, moved by up to " + std::to_string(static_cast<int>(std::ceil(worst))) + " ms",
            static_cast<int32_t>(off_grid_.size()));
    }
  }
}

Converted DrawConverter::Run() {
  ReadHeaders();
  ReadData();
  // The read stage notes errors without stopping, so this is where they end the run. PickMusic and
  // Align report their own failures through their results.
  if (!out_.error.empty()) return std::move(out_);
  CleanTiming();
  LayOutBars();
  double music_at = 0;
  if (!PickMusic(music_at)) return std::move(out_);
  Alignment a;
  if (!Align(music_at, a)) return std::move(out_);
  WriteTiming(a);
  WriteNotes(a);
  return std::move(out_);
}

// Control flow first: which lines each random draw reads.
class ControlFlowReader {
 public:
  // False after an error, which is in the report.
  bool Read(std::string_view text, ImportReport& report) {
    for (const Line& l : detail::SplitLines(text)) {
      if (l.text.empty() || l.text.front() != '#') continue;
      const std::string_view t = l.text.substr(1);
      const size_t sp = t.find_first_of(" \t");
      const std::string word = detail::Upper(t.substr(0, sp));
      const std::string_view arg = sp == std::string_view::npos ? std::string_view{} : detail::Trim(t.substr(sp + 1));
      const auto n = detail::ToInt(arg);
      if (word == "SWITCH" || word == "SETSWITCH") {
        // Counts nesting, so the lines up to the matching #ENDSW are skipped. This test stands
        // before those for #RANDOM and #IF, which are therefore ignored inside a switch.
        ++switch_depth_;
        report.Dropped(l.number, "#SWITCH sections");
      } else if (word == "ENDSW") {
        // A stray #ENDSW must not take the depth below 0, or the test for a nonzero depth would
        // skip the lines after it.
        switch_depth_ = std::max(0, switch_depth_ - 1);
      } else if (switch_depth_) {
        continue;
      } else if (word == "RANDOM" || word == "RONDAM" || word == "SETRANDOM") {
        if (!n || *n < 1 || *n > 1000000) {
          report.Error(l.number, "#" + word + " needs a positive number");
          return false;
        }
        Random rnd;
        rnd.line = l.number;
        // A fixed value with range 1 does not multiply the number of draws.
        if (word == "SETRANDOM")
          rnd.range = 1, rnd.fixed = static_cast<int32_t>(*n);
        else
          rnd.range = static_cast<int32_t>(*n);
        // Entries stay here after #ENDRANDOM, since the conditions refer to them by index. Only
        // the stack says which random an #IF belongs to.
        randoms.push_back(rnd);
        random_stack_.push_back(static_cast<int32_t>(randoms.size()) - 1);
      } else if (word == "ENDRANDOM") {
        // Also closes the #IF blocks of this random that are still open, so a forgotten #ENDIF
        // does not make the lines after the section conditional.
        if (!random_stack_.empty()) {
          while (!ifs_.empty() && ifs_.back().random == random_stack_.back()) ifs_.pop_back();
          random_stack_.pop_back();
        }
      } else if (word == "IF") {
        If(n);
      } else if (word == "ELSEIF" || word == "ELSE") {
        Else(word == "ELSE", n);
      } else if (word == "ENDIF") {
        if (!ifs_.empty()) ifs_.pop_back();
      } else {
        Statement s{l.number, t, {}};
        // A copy, because a following #ELSEIF or #ELSE rewrites the frame's allowed values.
        for (const auto& fr : ifs_) s.conds.push_back({fr.random, fr.allowed});
        statements.push_back(std::move(s));
      }
    }
    return true;
  }

  std::vector<Statement> statements;
  std::vector<Random> randoms;

 private:
  struct IfFrame {
    int32_t random;
    // `allowed` holds the values of the current branch, `used` those that an earlier or the
    // current branch of the block has taken.
    std::vector<char> allowed, used;
  };

  size_t Values(int32_t rid) const {
    // A fixed value may exceed the range: #SETRANDOM 5 has range 1 but needs 5 entries for an #IF
    // 5 to match.
    return rid < 0 ? 0 : static_cast<size_t>(std::max(randoms[static_cast<size_t>(rid)].range,
                                                       randoms[static_cast<size_t>(rid)].fixed));
  }
  void If(std::optional<int64_t> n) {
    const int32_t rid = random_stack_.empty() ? -1 : random_stack_.back();
    IfFrame fr{rid, std::vector<char>(Values(rid), 0), std::vector<char>(Values(rid), 0)};
    // A number outside the range sets nothing, so that branch is not read in any draw.
    if (n && *n >= 1 && static_cast<size_t>(*n) <= fr.allowed.size()) fr.allowed[*n - 1] = fr.used[*n - 1] = 1;
    ifs_.push_back(std::move(fr));
  }
  void Else(bool plain_else, std::optional<int64_t> n) {
    if (ifs_.empty()) return;
    IfFrame& fr = ifs_.back();
    // The new branch starts from nothing. After #RANDOM 3, #IF 1 allows 1, #ELSEIF 2 allows 2 and
    // #ELSE allows what is left, 3.
    std::fill(fr.allowed.begin(), fr.allowed.end(), 0);
    for (size_t v = 0; v < fr.allowed.size(); ++v) {
      const bool want = plain_else || (n && static_cast<size_t>(*n) == v + 1);
      // A value goes to the first branch that names it, so #ELSEIF 1 after #IF 1 stays empty.
      if (want && !fr.used[v]) fr.allowed[v] = fr.used[v] = 1;
    }
  }

  std::vector<IfFrame> ifs_;
  std::vector<int32_t> random_stack_;
  int32_t switch_depth_ = 0;
};

}  // namespace

// Reads the control flow once, converts the chart once per combined draw and records for each
// object the draws that hold it as a bit mask. The native writer gets one list of objects with
// their masks. On an error the result carries the report and no text.
ImportResult ImportBms(std::string_view text, const ImportOptions& options) {
  ImportResult r;
  ControlFlowReader flow;
  if (!flow.Read(text, r.report)) return r;
  const std::vector<Statement>& statements = flow.statements;
  std::vector<Random>& randoms = flow.randoms;

  // One shared draw covers the randoms' products; those beyond it keep their first branch.
  int64_t draws = 1;
  for (auto& rnd : randoms) {
    if (rnd.fixed) continue;
    // A random that does not fit is skipped without ending the loop, so a later one with a smaller
    // range can still take part.
    if (draws * rnd.range > kMaxDraws) {
      r.report.Changed(rnd.line, "random sections beyond " + std::to_string(kMaxDraws) +
                                     " combined draws, fixed to their first branch");
      rnd.fixed = 1;
      continue;
    }
    rnd.stride = draws;
    draws *= rnd.range;
  }
  if (draws > 1) r.report.Converted(randoms.front().line, "random sections (#RANDOM)", static_cast<int32_t>(randoms.size()));

  Converted base;
  Findings findings;
  // The key is the whole object, so equal objects from different draws share one entry while a
  // different value or token makes another.
  std::map<std::tuple<int32_t, int32_t, int32_t, std::string, double>, uint64_t> masks;
  // First-seen order. The map would hand the objects back sorted by key.
  std::vector<std::tuple<int32_t, int32_t, int32_t, std::string, double>> order;
  for (int64_t d = 0; d < draws; ++d) {
    Converted c = DrawConverter(statements, randoms, d, options, d == 0).Run();
    // One draw that fails ends the whole import, even if the draws before it converted.
    if (!c.error.empty()) {
      findings.To(r.report);
      c.findings.To(r.report);
      r.report.Error(c.error_line, c.error + (draws > 1 ? " (random draw " + std::to_string(d + 1) + ")" : ""));
      return r;
    }
    findings.MergeFrom(c.findings);
    // Draw 0 supplies the bars, the metadata and the reported note counts.
    if (d == 0) {
      base.bar_bits = c.bar_bits;
      base.meta = c.meta;
      r.notes = c.notes;
      r.holds = c.holds;
    } else if (c.bar_bits != base.bar_bits) {
      findings.Add(ReportKind::Changed, 0, "bar lengths or timing that differ between random branches: the first branch's are kept");
    }
    for (const auto& o : c.objects) {
      // Another draw may have more or longer bars than draw 0. What does not fit the kept layout
      // is left out.
      if (o.bar >= static_cast<int32_t>(base.bar_bits.size()) || o.bit >= base.bar_bits[static_cast<size_t>(o.bar)]) continue;
      auto key = std::make_tuple(o.bar, o.bit, o.channel, o.token, o.value);
      if (!masks.count(key)) order.push_back(key);
      // One bit per draw in 64 bits, so kMaxDraws must not exceed 64.
      masks[key] |= uint64_t{1} << d;
    }
  }
  findings.To(r.report);
  r.meta = base.meta;
  NativeChart nc;
  nc.bpm = base.meta.bpm;
  nc.bar_bits = base.bar_bits;
  nc.random_range = static_cast<int32_t>(draws);
  // Shifting a 64-bit value by 64 is undefined, so a full set of draws is handled apart. With 6
  // draws `all` is 63.
  const uint64_t all = draws >= 64 ? kAllDraws : ((uint64_t{1} << draws) - 1);
  for (const auto& key : order) {
    const auto& [bar, bit, ch, token, value] = key;
    // With #RANDOM 2 and then #RANDOM 3, an object under #IF 2 of the first is in draws 1, 3 and
    // 5, mask 42. Objects found in each draw get kAllDraws instead.
    const uint64_t m = masks[key];
    nc.objects.push_back({bar, bit, ch, token, value, m == all ? kAllDraws : m});
  }
  nc.headers = ChartHeaderLines(r.meta);
  auto written = WriteNativeChart(nc);
  if (!written.ok()) {
    r.report.Error(0, written.error);
    return r;
  }
  r.text = std::move(written.text);
  return r;
}

}  // namespace lx::chart_import
