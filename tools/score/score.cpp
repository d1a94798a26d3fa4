/*
 * Turns the text of a score into a Song: one flat list of note events in beat order, with its
 * tempo, stop, bar and section marks. It works in two passes. ReadLines stores grooves, phrases
 * and sections by name and the form as a list of names; Expand then walks the form and writes each
 * section out at a running beat, so a definition may stand after the line that uses it. The first
 * error ends either pass and leaves a message instead of a song. Positions stay in beats, and
 * Song::SecondsAt turns them into seconds from the tempos and stops.
 */
#include "score/score.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <set>
#include <sstream>

namespace lx::score {

namespace {

// The index is the Track value: TrackFromName casts it to a Track and TrackName looks it up, so
// the order must follow the enum and there must be a name for each value below Track::Count.
const char* const kTrackNames[] = {"lead", "arp",  "pad",    "bass",  "keys",  "kick",
                                   "snare", "clap", "hat",    "open",  "ride",  "crash",
                                   "tomhi", "tomlo", "rim"};

std::optional<Track> TrackFromName(std::string_view s) {
  for (int i = 0; i < static_cast<int>(Track::Count); ++i)
    if (s == kTrackNames[i]) return static_cast<Track>(i);
  return std::nullopt;
}

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A moved-from string holds an unspecified value, so it is cleared before the next word is
      // gathered. Testing for empty makes a run of blanks count as one separator.
      if (!cur.empty()) out.push_back(std::move(cur)), cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Reads the whole of s as a number or gives nothing. Trailing characters, a zero divisor and inf
// or nan are refused, and so is a leading '+', which from_chars does not take.
std::optional<double> ParseNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // "a/b" fractions keep triplets exact enough to land on whole chart bits.
  auto slash = s.find('/');
  if (slash != std::string_view::npos) {
    // The split is at the first slash and each side comes back through this function, so "1/2/4"
    // means 1/(2/4) = 2.
    auto a = ParseNumber(s.substr(0, slash));
    auto b = ParseNumber(s.substr(slash + 1));
    if (!a || !b || *b == 0) return std::nullopt;
    return *a / *b;
  }
  std::string tmp(s);
  if (tmp[0] == '.') tmp = "0" + tmp;
  double v = 0;
  auto r = std::from_chars(tmp.data(), tmp.data() + tmp.size(), v);
  if (r.ec != std::errc() || r.ptr != tmp.data() + tmp.size()) return std::nullopt;
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// As strict as ParseNumber: the whole text must be digits with at most a leading '-', and a value
// too large for int gives nothing rather than wrapping.
std::optional<int> ParseInt(std::string_view s) {
  int v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Semitones above C, or -1 for a character that is no note letter. Both cases are accepted here;
// ParseChord asks for a capital by itself.
int PitchClass(char c) {
  switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'c': return 0;
    case 'd': return 2;
    case 'e': return 4;
    case 'f': return 5;
    case 'g': return 7;
    case 'a': return 9;
    case 'b': return 11;
    default: return -1;
  }
}

struct StepHit { int step; float vel; };

// Hits come out in ascending step order, so "x..X" gives step 0 at 0.8 and step 3 at 1.0. Rests
// leave no trace in the result, which is why callers keep the text's length separately as the loop
// length.
std::optional<std::vector<StepHit>> ParseSteps(std::string_view s) {
  std::vector<StepHit> out;
  for (size_t i = 0; i < s.size(); ++i) {
    switch (s[i]) {
      case 'x': out.push_back({static_cast<int>(i), 0.8f}); break;
      case 'X': out.push_back({static_cast<int>(i), 1.0f}); break;
      case 'o': out.push_back({static_cast<int>(i), 0.4f}); break;
      case '.': case '-': break;
      default: return std::nullopt;
    }
  }
  return out;
}

// A drum pattern that repeats every `steps` sixteenths; 32 steps make a loop of two bars in 4/4.
struct Groove {
  int steps = 16;  // four steps to the beat
  std::vector<std::pair<Track, std::vector<StepHit>>> parts;
};

struct PhraseNote { double beat; double length; int pitch; float vel; };
// beats is the phrase's full length, rests included. While the phrase is being read it doubles as
// the position of the next note.
struct Phrase { double beats = 0; std::vector<PhraseNote> notes; };

// When rest_bar is set the other two fields are ignored and the melody moves on by one bar.
struct LeadItem { std::string phrase; int transpose = 0; bool rest_bar = false; };

// A section as written, before it has a place in the song. Style, groove and phrase names stay
// plain text until Expand reaches the section, so a wrong name in a section that the form never
// uses raises no error. An empty name means that the part is silent.
struct SectionDef {
  std::string name;
  int bars = 0;
  int beats = 4;
  float energy = 0.5f;
  std::vector<std::string> chords;
  std::optional<double> tempo;
  // Bar and beat count from 0 inside the section: bar 1, beat 2 with four beats to the bar lies 6
  // beats in.
  std::vector<std::tuple<int, double, double>> stops;  // bar, beat, length
  std::string drums, fill, bass, pad, arp;
  std::vector<StepHit> keys;
  // Length of the keys pattern in sixteenths; 0 turns the part off and keeps ChordParts from
  // taking a remainder by zero.
  int keys_steps = 0;
  std::vector<LeadItem> lead;
  // Unset leaves the choice to ExpandSection, which is different from an explicit "off".
  std::optional<bool> crash;
  // Velocity factors; a track without an entry plays at 1, and 0 removes its notes.
  std::map<Track, float> vol;
  // Line of the section's header, used for errors that only show up during expansion.
  int line = 0;
};

// Built-in grooves; a score may define its own under the same or other names.
std::map<std::string, Groove> BuiltinGrooves() {
  struct Def { const char* name; std::vector<std::pair<const char*, const char*>> parts; };
  const Def defs[] = {
      {"four", {{"kick", "X...x...X...x..."}, {"clap", "....x.......x..."},
                {"hat", "..x...x...x...x."}, {"open", "..............o."}}},
      {"fourhat", {{"kick", "X...x...X...x..."}, {"clap", "....x.......x..."},
                   {"hat", "oxxxoxxxoxxxoxxx"}, {"open", "..x...x...x...x."}}},
      {"back", {{"kick", "X.....x.x.......", }, {"snare", "....X.......X..."},
                {"hat", "x.x.x.x.x.x.x.x."}}},
      {"backdrive", {{"kick", "X.....x.x.x....."}, {"snare", "....X.......X..o"},
                     {"hat", "xoxoxoxoxoxoxoxo"}}},
      {"half", {{"kick", "X.........x....."}, {"snare", "........X......."},
                {"hat", "x.x.x.x.x.x.x.x."}}},
      {"dnb", {{"kick", "X.........X....."}, {"snare", "....X.......X..."},
               {"hat", "x.xxx.x.x.xxx.x."}, {"rim", ".......o......o."}}},
      {"break", {{"kick", "X.....X...X....."}, {"snare", "....X..o.o..X..."},
                 {"hat", "x.x.x.x.x.x.x.x."}}},
      {"sparse", {{"kick", "X..............."}, {"hat", "..x...x...x...x."}}},
      {"ride", {{"kick", "X.......x......."}, {"snare", "....x.......x..."},
                {"ride", "x..xx..xx..xx..x"}}},
      {"pulse", {{"kick", "X...X...X...X..."}}},
      {"fill4", {{"kick", "X.......X......."}, {"snare", "....x.x.xxxxXXXX"},
                 {"crash", "................"}}},
      {"filltom", {{"kick", "X..............."}, {"snare", "X.x.x.x........."},
                   {"tomhi", "........x.x....."}, {"tomlo", "............x.x."}}},
      {"roll", {{"snare", "x.x.x.x.xxxxxxxx"}}},
  };
  std::map<std::string, Groove> out;
  for (const auto& d : defs) {
    Groove g;
    for (auto& [piece, steps] : d.parts) {
      // Both results are dereferenced unchecked, so each piece name and pattern in the table above
      // has to be valid. Every line also sets g.steps, so the lines of one groove must be equally
      // long.
      g.parts.emplace_back(*TrackFromName(piece), *ParseSteps(steps));
      g.steps = static_cast<int>(std::string_view(steps).size());
    }
    out[d.name] = std::move(g);
  }
  return out;
}

int BassPitch(int pc) {
  // Keep the bass between A1 and G#2 so that every key sits in the same register.
  int p = 36 + pc;
  // With pitch classes 0 to 11 this gives 33 to 44: C (0) is 36, G# (8) stays at 44, and A (9)
  // would be 45 and drops to 33.
  if (p > 44) p -= 12;
  if (p < 33) p += 12;
  return p;
}

// Folds the chord into the octave from 57 (A3) up, whatever its root, so successive chords stay
// close together. The slash bass plays no part here; ChordParts gives it to the bass track.
std::vector<int> PadVoicing(const Chord& c) {
  std::vector<int> v;
  for (int pc : c.tones) {
    // 57 % 12 is 9, the pitch class of A, so this is the distance from A up to the tone; adding 24
    // keeps the remainder from going negative. C major (0, 4, 7) becomes 60, 64, 67.
    int p = 57 + ((pc - 57 % 12 + 24) % 12);
    v.push_back(p);
  }
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  // A triad gets its root again an octave higher, so C major ends as 60, 64, 67, 72. A chord of
  // four tones is left as it is.
  if (v.size() < 4) v.push_back(57 + ((c.root - 9 + 24) % 12) + 12);
  std::sort(v.begin(), v.end());
  // Four voices are plenty for a pad; drop the middle colour tones of big chords.
  while (v.size() > 4) v.erase(v.begin() + 2);
  return v;
}

std::vector<int> ArpTones(const Chord& c) {
  // Root position from about middle C upward, two octaves.
  int root = 60 + c.root;
  // Roots land between 55 and 66: F# (6) stays at 66 and G (7) drops from 67 to 55.
  if (root > 66) root -= 12;
  std::vector<int> base;
  // Tones are measured upward from the root, so an added ninth folds down next to it: Cadd9 gives
  // 60, 62, 64, 67 once sorted. All lie within one octave, so adding the copy 12 higher keeps the
  // result ascending.
  for (int pc : c.tones) base.push_back(root + ((pc - c.root + 12) % 12));
  std::sort(base.begin(), base.end());
  std::vector<int> out = base;
  for (int p : base) out.push_back(p + 12);
  return out;
}

// Serves one parse only: Run moves the finished song out. The text is held as a view and must
// outlive the call to Run.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  ParseResult Run() {
    // The built-in grooves go in before any line is read, so a groove of the same name in the
    // score replaces the built-in one.
    grooves_ = BuiltinGrooves();
    if (!ReadLines()) return Fail();
    if (!Expand()) return Fail();
    ParseResult r;
    r.song = std::move(song_);
    return r;
  }

 private:
  ParseResult Fail() {
    ParseResult r;
    r.error = error_;
    return r;
  }

  bool Error(int line, const std::string& msg) {
    error_ = line > 0 ? "line " + std::to_string(line) + ": " + msg : msg;
    return false;
  }

  // A comment starts with '#' at the start of a word ("f#5" is a note).
  static std::string WithoutComment(std::string raw) {
    for (size_t i = 0; i < raw.size(); ++i)
      if (raw[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(raw[i - 1])))) {
        raw.resize(i);
        break;
      }
    return raw;
  }

  // Reads line by line with at most one block open. The block's lines fill a local draft, which is
  // copied into its map only at "end", so a half-read block never becomes visible by name.
  bool ReadLines() {
    std::istringstream in{std::string(text_)};
    std::string raw;
    int line_no = 0;
    enum class Block { None, Groove, Phrase, Section } block = Block::None;
    std::string block_name;
    int block_line = 0;
    Groove groove;
    Phrase phrase;
    SectionDef section;
    while (std::getline(in, raw)) {
      ++line_no;
      auto w = Words(WithoutComment(raw));
      if (w.empty()) continue;
      const std::string& key = w[0];
      // Tested before the block readers see the line, so "end" closes any kind of block and cannot
      // be used as a keyword inside one.
      if (key == "end") {
        switch (block) {
          case Block::None: return Error(line_no, "'end' without an open block");
          // A second groove or phrase of the same name silently replaces the first, which is how
          // built-in grooves are overridden. Only sections refuse a second definition.
          case Block::Groove: grooves_[block_name] = groove; break;
          case Block::Phrase: phrases_[block_name] = phrase; break;
          case Block::Section:
            if (sections_.count(block_name))
              return Error(line_no, "section '" + block_name + "' defined twice");
            sections_[block_name] = section;
            break;
        }
        block = Block::None;
        continue;
      }
      // While a block is open every line goes to that block's reader, so blocks cannot nest and
      // song settings cannot stand inside them.
      if (block == Block::Groove) {
        if (!GrooveLine(line_no, w, groove)) return false;
        continue;
      }
      if (block == Block::Phrase) {
        if (!PhraseLine(line_no, w, phrase)) return false;
        continue;
      }
      if (block == Block::Section) {
        if (!SectionLine(line_no, w, section)) return false;
        continue;
      }
      // Top level.
      if (key == "groove" || key == "phrase" || key == "section") {
        if (w.size() < 2) return Error(line_no, "'" + key + "' needs a name");
        block_name = w[1];
        block_line = line_no;
        if (key == "groove") {
          if (w.size() != 2) return Error(line_no, "groove takes only a name");
          block = Block::Groove;
          groove = Groove{};
          // 0 means that no line has set the length yet, in place of the struct's default of 16. A
          // groove closed without lines keeps 0, but it has no parts either, so DrumBars never
          // divides by it.
          groove.steps = 0;
        } else if (key == "phrase") {
          if (w.size() != 2) return Error(line_no, "phrase takes only a name");
          block = Block::Phrase;
          phrase = Phrase{};
        } else {
          if (w.size() != 3) return Error(line_no, "section needs a name and a bar count");
          auto bars = ParseInt(w[2]);
          if (!bars || *bars < 1 || *bars > 512)
            return Error(line_no, "bad bar count '" + w[2] + "'");
          block = Block::Section;
          section = SectionDef{};
          section.name = block_name;
          section.bars = *bars;
          section.line = line_no;
        }
        continue;
      }
      if (!HeaderLine(line_no, w)) return false;
    }
    // Reports the line that opened the block, since the end of the file would say nothing about
    // where the "end" is wanted.
    if (block != Block::None)
      return Error(block_line, "block '" + block_name + "' is not closed with 'end'");
    // A "form" line without any names ends up here too.
    if (form_.empty()) return Error(0, "no 'form' line: the song has no sections in order");
    return true;
  }

  // Reads one line outside a block. A repeated setting overrides the earlier one, while further
  // form lines add to the order.
  bool HeaderLine(int ln, const std::vector<std::string>& w) {
    const std::string& key = w[0];
    // n counts the keyword too, so need(2) asks for exactly one value.
    auto need = [&](size_t n) {
      if (w.size() != n) return Error(ln, "'" + key + "' takes " + std::to_string(n - 1) + " value(s)");
      return true;
    };
    if (key == "title") {
      std::string t;
      // The title is rebuilt from its words, so a run of blanks becomes one space.
      for (size_t i = 1; i < w.size(); ++i) t += (i > 1 ? " " : "") + w[i];
      song_.title = t;
      return true;
    }
    if (key == "bpm") {
      if (!need(2)) return false;
      auto v = ParseNumber(w[1]);
      if (!v || *v < 40 || *v > 300) return Error(ln, "bpm must be a number from 40 to 300");
      song_.bpm = *v;
      return true;
    }
    if (key == "seed") {
      if (!need(2)) return false;
      auto v = ParseInt(w[1]);
      if (!v || *v < 0) return Error(ln, "seed must be a whole number");
      song_.seed = static_cast<uint32_t>(*v);
      return true;
    }
    if (key == "reverb" || key == "sidechain" || key == "tail") {
      if (!need(2)) return false;
      auto v = ParseNumber(w[1]);
      // reverb and sidechain run from 0 to 1; only tail, which is in seconds, may go up to 20.
      if (!v || *v < 0 || (key != "tail" && *v > 1) || *v > 20)
        return Error(ln, "bad value '" + w[1] + "' for " + key);
      if (key == "reverb") song_.reverb = static_cast<float>(*v);
      else if (key == "sidechain") song_.sidechain = static_cast<float>(*v);
      else song_.tail_seconds = *v;
      return true;
    }
    if (key == "sound") {
      if (!need(3)) return false;
      auto t = TrackFromName(w[1]);
      if (!t || IsDrum(*t)) return Error(ln, "unknown melodic track '" + w[1] + "'");
      song_.sounds[*t] = w[2];
      return true;
    }
    if (key == "preview") {
      if (!need(2)) return false;
      // Kept by name until Expand has placed the sections, because its beat is not known before
      // then.
      preview_section_ = w[1];
      return true;
    }
    if (key == "form") {
      for (size_t i = 1; i < w.size(); ++i) {
        std::string name = w[i];
        int times = 1;
        // "verse*3" becomes three entries of "verse". Each keeps the line number, so an undefined
        // section can be reported at the form line that names it.
        auto star = name.find('*');
        if (star != std::string::npos) {
          auto n = ParseInt(std::string_view(name).substr(star + 1));
          if (!n || *n < 1 || *n > 64) return Error(ln, "bad repeat in '" + name + "'");
          times = *n;
          name.resize(star);
        }
        for (int k = 0; k < times; ++k) form_.emplace_back(name, ln);
      }
      return true;
    }
    return Error(ln, "unknown keyword '" + key + "'");
  }

  bool GrooveLine(int ln, const std::vector<std::string>& w, Groove& g) {
    if (w.size() != 2) return Error(ln, "a groove line is a drum piece and its steps");
    auto t = TrackFromName(w[0]);
    if (!t || !IsDrum(*t)) return Error(ln, "unknown drum piece '" + w[0] + "'");
    auto steps = ParseSteps(w[1]);
    if (!steps) return Error(ln, "steps may only hold x, X, o, . and -");
    int n = static_cast<int>(w[1].size());
    // A pattern need not fill a bar: 8 steps are two beats and play twice in a bar of 4/4.
    if (n % 4 != 0) return Error(ln, "groove steps must come in whole beats (a multiple of 4)");
    if (g.steps != 0 && g.steps != n) return Error(ln, "all lines of a groove need the same length");
    g.steps = n;
    g.parts.emplace_back(*t, *steps);
    return true;
  }

  // Places notes end to end from p.beats, which carries over from line to line, so a phrase may
  // span several. For "c5:1 r:1/2 e5:.5!" the notes start at beats 0 and 1.5, the second at full
  // velocity, and the phrase is 2 beats long. A "|" is skipped without checking that a bar ends
  // there.
  bool PhraseLine(int ln, const std::vector<std::string>& w, Phrase& p) {
    for (const auto& tok : w) {
      if (tok == "|") continue;
      auto colon = tok.find(':');
      if (colon == std::string::npos) return Error(ln, "note '" + tok + "' needs ':' and a length");
      std::string name = tok.substr(0, colon);
      std::string len = tok.substr(colon + 1);
      float vel = 0.8f;
      // The accent mark is taken off first because ParseNumber refuses trailing characters. Only
      // one mark is removed, so "1!?" is a bad length.
      if (!len.empty() && len.back() == '!') vel = 1.0f, len.pop_back();
      else if (!len.empty() && len.back() == '?') vel = 0.45f, len.pop_back();
      auto d = ParseNumber(len);
      if (!d || *d <= 0 || *d > 64) return Error(ln, "bad length in '" + tok + "'");
      // A rest adds no note but still moves the position on below.
      if (name != "r") {
        auto pitch = ParsePitch(name);
        if (!pitch) return Error(ln, "bad pitch '" + name + "'");
        p.notes.push_back({p.beats, *d, *pitch, vel});
      }
      p.beats += *d;
    }
    return true;
  }

  // Reads one line of a section. Repeating a keyword replaces its value, except that stop and lead
  // lines add to what is there and vol is kept per track.
  bool SectionLine(int ln, const std::vector<std::string>& w, SectionDef& s) {
    const std::string& key = w[0];
    auto one = [&]() -> bool {
      if (w.size() != 2) return Error(ln, "'" + key + "' takes one value");
      return true;
    };
    if (key == "chords") return ChordsLine(ln, w, s);
    if (key == "beats") {
      if (!one()) return false;
      auto b = ParseInt(w[1]);
      if (!b || *b < 2 || *b > 7) return Error(ln, "beats per bar must be from 2 to 7");
      s.beats = *b;
      return true;
    }
    if (key == "energy") {
      if (!one()) return false;
      auto e = ParseNumber(w[1]);
      if (!e || *e < 0 || *e > 1) return Error(ln, "energy must be from 0 to 1");
      s.energy = static_cast<float>(*e);
      return true;
    }
    if (key == "tempo") {
      if (!one()) return false;
      auto b = ParseNumber(w[1]);
      if (!b || *b < 40 || *b > 300) return Error(ln, "tempo must be from 40 to 300");
      s.tempo = *b;
      return true;
    }
    if (key == "stop") return StopLine(ln, w, s);
    if (key == "drums" || key == "fill" || key == "bass" || key == "pad" || key == "arp") {
      if (!one()) return false;
      // "-" is stored as an empty name, the same as leaving the line out.
      std::string v = w[1] == "-" ? "" : w[1];
      if (key == "drums") s.drums = v;
      else if (key == "fill") s.fill = v;
      else if (key == "bass") s.bass = v;
      else if (key == "pad") s.pad = v;
      else s.arp = v;
      return true;
    }
    if (key == "keys") {
      if (!one()) return false;
      if (w[1] == "-") { s.keys.clear(); s.keys_steps = 0; return true; }
      auto st = ParseSteps(w[1]);
      if (!st || w[1].size() % 4 != 0) return Error(ln, "keys steps must be whole beats of x, X, o and .");
      s.keys = *st;
      s.keys_steps = static_cast<int>(w[1].size());
      return true;
    }
    if (key == "crash") {
      if (!one()) return false;
      if (w[1] != "on" && w[1] != "off") return Error(ln, "crash is 'on' or 'off'");
      s.crash = w[1] == "on";
      return true;
    }
    if (key == "vol") {
      if (w.size() != 3) return Error(ln, "'vol' takes a track and a factor");
      auto t = TrackFromName(w[1]);
      auto v = ParseNumber(w[2]);
      // Factors above 1 make a track louder, but Add still caps each note at full velocity.
      if (!t || !v || *v < 0 || *v > 2) return Error(ln, "bad vol line");
      s.vol[*t] = static_cast<float>(*v);
      return true;
    }
    if (key == "lead") return LeadLine(ln, w, s);
    return Error(ln, "unknown section keyword '" + key + "'");
  }

  // One chord a bar, each bar split evenly by "_"; "-" is a bar without one.
  bool ChordsLine(int ln, const std::vector<std::string>& w, SectionDef& s) {
    // The chords are kept as text and parsed again in ChordSegments. Checking them here lets a bad
    // chord be reported at its own line instead of the section's.
    s.chords.assign(w.begin() + 1, w.end());
    if (s.chords.empty()) return Error(ln, "'chords' needs at least one chord");
    for (const auto& bar : s.chords) {
      // Only a whole bar may be "-"; inside a split bar such as "C_-" it is refused as a bad
      // chord.
      if (bar == "-") continue;
      std::string_view rest = bar;
      while (!rest.empty()) {
        auto us = rest.find('_');
        auto part = rest.substr(0, us);
        if (!ParseChord(part)) return Error(ln, "bad chord '" + std::string(part) + "'");
        if (us == std::string_view::npos) break;
        rest = rest.substr(us + 1);
      }
    }
    return true;
  }

  bool StopLine(int ln, const std::vector<std::string>& w, SectionDef& s) {
    if (w.size() != 4) return Error(ln, "'stop' takes a bar, a beat and a length in beats");
    auto bar = ParseInt(w[1]);
    auto beat = ParseNumber(w[2]);
    auto len = ParseNumber(w[3]);
    // Whether the stop fits the section is left to Expand, since a later "beats" line can still
    // change the length of a bar. The check below allows a third of a beat (16 bits) and refuses a
    // fifth (9.6 bits).
    if (!bar || !beat || !len || *bar < 0 || *beat < 0 || *len <= 0)
      return Error(ln, "bad stop");
    // Stops and tempo changes sit on whole chart bits (48 to the beat).
    if (std::fabs(*beat * 48 - std::nearbyint(*beat * 48)) > 1e-6 ||
        std::fabs(*len * 48 - std::nearbyint(*len * 48)) > 1e-6)
      return Error(ln, "stop position and length must be whole 48ths of a beat");
    s.stops.emplace_back(*bar, *beat, *len);
    return true;
  }

  // Phrases by name, "-" for a bar of rest, "name+3" or "name-12" transposed.
  bool LeadLine(int ln, const std::vector<std::string>& w, SectionDef& s) {
    for (size_t i = 1; i < w.size(); ++i) {
      LeadItem item;
      if (w[i] == "-") {
        item.rest_bar = true;
      } else {
        std::string name = w[i];
        // The search starts at the second character, and the first '+' or '-' found ends the name.
        // A phrase whose name has one of these further in therefore cannot be named in a lead
        // line.
        auto sign = name.find_first_of("+-", 1);
        if (sign != std::string::npos) {
          // ParseInt refuses a '+', so that sign is skipped, while '-' stays as part of the
          // number: "hook+3" gives 3 and "hook-12" gives -12.
          auto tr = ParseInt(std::string_view(name).substr(sign + (name[sign] == '+' ? 1 : 0)));
          if (!tr || *tr < -36 || *tr > 36) return Error(ln, "bad transpose in '" + name + "'");
          item.transpose = *tr;
          name.resize(sign);
        }
        item.phrase = name;
      }
      s.lead.push_back(item);
    }
    return true;
  }

  // Expansion -------------------------------------------------------------------------

  void Add(Track t, double beat, double len, int pitch, float vel, const SectionDef& s, int si) {
    auto it = s.vol.find(t);
    float f = it == s.vol.end() ? 1.0f : it->second;
    // A factor of 0 leaves the note out of the song altogether instead of adding one with no
    // velocity.
    if (f <= 0) return;
    // The cap holds boosted notes in range: 0.9 with a factor of 1.5 would be 1.35 and becomes 1.
    // The last field is the place in the form, so two passes through one section can be told
    // apart.
    song_.events.push_back({t, beat, len, pitch, std::min(1.0f, vel * f), si});
  }

  // Lays the form's sections end to end, with beat and bar_index as the running position. A
  // section named twice is expanded anew each time, at its new start.
  bool Expand() {
    // This entry at beat 0 keeps the list from being empty, which the back() below and the start
    // of SecondsAt depend on.
    song_.tempos.push_back({0, song_.bpm});
    double beat = 0;
    int bar_index = 0;
    for (size_t si = 0; si < form_.size(); ++si) {
      const auto& [name, ln] = form_[si];
      auto it = sections_.find(name);
      if (it == sections_.end()) return Error(ln, "section '" + name + "' is not defined");
      const SectionDef& s = it->second;
      SectionMark mark;
      mark.name = s.name;
      mark.first_bar = bar_index;
      mark.bars = s.bars;
      mark.start_beat = beat;
      mark.energy = s.energy;
      if (s.tempo) {
        // Only the first section can start at the beat of the last mark, and it then replaces the
        // song's bpm instead of adding a second mark at 0. A tempo stays in force after its
        // section: at 120, with a change to 140 at beat 32, later sections run at 140 until one
        // sets another.
        if (song_.tempos.back().beat == beat) song_.tempos.back().bpm = *s.tempo;
        else song_.tempos.push_back({beat, *s.tempo});
      }
      for (auto [b, bt, len] : s.stops) {
        // Only the start is tested; the length is not held to the section. With three beats to the
        // bar and a section starting at 16, bar 2, beat 1 falls at 16 + 6 + 1 = 23.
        if (b >= s.bars || bt >= s.beats) return Error(s.line, "stop lies outside its section");
        song_.stops.push_back({beat + b * s.beats + bt, len});
      }
      if (!ExpandSection(s, static_cast<int>(si), beat)) return false;
      for (int b = 0; b < s.bars; ++b) song_.bars.push_back({beat + b * s.beats, s.beats});
      beat += s.bars * s.beats;
      bar_index += s.bars;
      mark.end_beat = beat;
      song_.sections.push_back(mark);
    }
    song_.total_beats = beat;
    // A section may list its stops in any order, but SecondsAt walks them once from front to back
    // and needs them ascending.
    std::stable_sort(song_.stops.begin(), song_.stops.end(),
                     [](const StopPoint& a, const StopPoint& b) { return a.beat < b.beat; });
    // Each section adds its events part by part, so they are in time order only from here on. The
    // stable sort keeps notes of one track on one beat in the order they were added, so a pad
    // chord stays low to high.
    std::stable_sort(song_.events.begin(), song_.events.end(), [](const NoteEvent& a, const NoteEvent& b) {
      if (a.beat != b.beat) return a.beat < b.beat;
      return a.track < b.track;
    });
    song_.preview_beat = 0;
    if (!preview_section_.empty()) {
      bool found = false;
      // A section that comes back in the form is previewed at its first appearance.
      for (const auto& m : song_.sections)
        if (m.name == preview_section_) { song_.preview_beat = m.start_beat; found = true; break; }
      if (!found) return Error(0, "preview section '" + preview_section_ + "' is not in the form");
    }
    return true;
  }

  // A stretch of a bar under one chord (or none).
  struct Seg { double beat, len; std::optional<Chord> chord; };

  // Adds one section's events from the absolute beat `start`. Drums and melody do not depend on
  // the chords, so a section without a chords line still gets both.
  bool ExpandSection(const SectionDef& s, int si, double start) {
    std::vector<Seg> segs;
    if (!ChordSegments(s, start, segs)) return false;
    if (!DrumBars(s, si, start)) return false;
    // By default a section with drums opens with a crash, except at the very start of the song.
    // "crash on" forces one even there or without drums.
    bool crash = s.crash.value_or(!s.drums.empty() && start > 0);
    if (crash) Add(Track::Crash, start, 4, 0, 0.9f, s, si);
    // Bass, pad, arp and keys follow the chord segments.
    for (const auto& seg : segs)
      if (seg.chord && !ChordParts(s, si, start, seg)) return false;
    return Melody(s, si, start);
  }

  // Chords per bar, each bar split evenly by "_".
  bool ChordSegments(const SectionDef& s, double start, std::vector<Seg>& segs) {
    // Without chords there are no segments, so bass, pad, arp and keys stay silent whatever their
    // style.
    if (s.chords.empty()) return true;
    const double bar_beats = s.beats;
    // A shorter list repeats: 4 chord bars serve 8 bars twice, while 3 cannot fill 8 and 8 cannot
    // fit into 4.
    if (s.bars % static_cast<int>(s.chords.size()) != 0 && static_cast<int>(s.chords.size()) != s.bars)
      return Error(s.line, "section '" + s.name + "': " + std::to_string(s.chords.size()) +
                               " chord bars do not divide " + std::to_string(s.bars) + " bars");
    for (int b = 0; b < s.bars; ++b) {
      const std::string& tok = s.chords[b % s.chords.size()];
      std::vector<std::string_view> parts;
      std::string_view rest = tok;
      while (true) {
        auto us = rest.find('_');
        parts.push_back(rest.substr(0, us));
        if (us == std::string_view::npos) break;
        rest = rest.substr(us + 1);
      }
      // In a bar of 4 beats "C_G" gives 2 beats to each chord, and three chords get 4/3 of a beat
      // each.
      double plen = bar_beats / parts.size();
      for (size_t k = 0; k < parts.size(); ++k) {
        Seg seg{start + b * bar_beats + k * plen, plen, std::nullopt};
        // The merge below works only in odd bars, counted from 0. Four bars of C in 4/4 thus
        // become two segments of 8 beats, and a held pad strikes again every second bar.
        if (parts[k] != "-") seg.chord = ParseChord(parts[k]);
        // Merge a repeated chord into one long segment so pads do not re-strike.
        if (!segs.empty() && segs.back().chord && seg.chord &&
            segs.back().chord->tones == seg.chord->tones && segs.back().chord->bass == seg.chord->bass &&
            segs.back().beat + segs.back().len == seg.beat && b % 2 == 1)
          segs.back().len += plen;
        else
          segs.push_back(seg);
      }
    }
    return true;
  }

  bool DrumBars(const SectionDef& s, int si, double start) {
    if (s.drums.empty() && s.fill.empty()) return true;
    const double bar_beats = s.beats;
    for (int b = 0; b < s.bars; ++b) {
      // The fill takes the place of the groove in the last bar and is not layered over it. With a
      // fill but no drums, the bars before it stay silent.
      const std::string& gname = (b == s.bars - 1 && !s.fill.empty()) ? s.fill : s.drums;
      if (gname.empty()) continue;
      auto g = grooves_.find(gname);
      if (g == grooves_.end()) return Error(s.line, "groove '" + gname + "' is not defined");
      int steps_per_bar = s.beats * 4;
      for (const auto& [track, hits] : g->second.parts) {
        for (const auto& h : hits) {
          // Long grooves run across bars: step index counted from the section start.
          for (int local = 0; local < steps_per_bar; ++local) {
            // With 32 steps, bar 1 of 4/4 begins at step 16, the second half of the loop. A
            // 16-step groove under three beats to the bar begins bar 1 at step 12, so it runs on
            // across the bar lines.
            int global_step = b * steps_per_bar + local;
            if (global_step % g->second.steps != h.step) continue;
            double bt = start + b * bar_beats + local * 0.25;
            Add(track, bt, 0.25, 0, h.vel, s, si);
          }
        }
      }
    }
    return true;
  }

  bool ChordParts(const SectionDef& s, int si, double start, const Seg& seg) {
    const Chord& c = *seg.chord;
    // Uses the slash note when there is one: under C/E the bass sits on E (40), while pad, arp and
    // keys still play C major.
    int root = BassPitch(c.bass);
    if (!s.bass.empty() && !BassSegment(s, si, seg.beat, seg.len, c, root)) return false;
    if (!s.pad.empty()) {
      auto voicing = PadVoicing(c);
      if (s.pad == "hold") {
        for (int p : voicing) Add(Track::Pad, seg.beat, seg.len, p, 0.7f, s, si);
      } else if (s.pad == "pulse8" || s.pad == "quarter") {
        double step = s.pad == "pulse8" ? 0.5 : 1.0;
        // The small margin stops a rounding error in the segment's length from adding one more
        // strike at its end. A segment of 2 beats gets 4 strikes with "pulse8" and 2 with
        // "quarter".
        for (double t = 0; t + 1e-9 < seg.len; t += step)
          for (int p : voicing) Add(Track::Pad, seg.beat + t, step * 0.8, p, 0.6f, s, si);
      } else {
        return Error(s.line, "unknown pad style '" + s.pad + "'");
      }
    }
    if (!s.arp.empty() && !ArpSegment(s, si, seg.beat, seg.len, c)) return false;
    if (s.keys_steps > 0) {
      // Keys take the three lowest pad voices an octave up: C major plays 72, 76, 79.
      auto voicing = PadVoicing(c);
      for (int local = 0; local < static_cast<int>(std::lround(seg.len * 4)); ++local) {
        double bt = seg.beat + local * 0.25;
        // The step counts from the section's start, not the segment's, so the rhythm runs on
        // through chord changes. Rounding matters because a difference a hair under a whole number
        // would otherwise be cut down to the step before.
        int step = static_cast<int>(std::lround((bt - start) * 4)) % s.keys_steps;
        for (const auto& h : s.keys)
          if (h.step == step)
            for (size_t k = 0; k < voicing.size() && k < 3; ++k)
              Add(Track::Keys, bt, 0.4, voicing[k] + 12, h.vel, s, si);
      }
    }
    return true;
  }

  // Places the lead items one after another. A phrase takes its own length, which need not be a
  // whole bar, and a rest takes one bar of this section. Items that end early leave the remainder
  // silent.
  bool Melody(const SectionDef& s, int si, double start) {
    const double bar_beats = s.beats;
    const double len = s.bars * bar_beats;
    double pos = start;
    for (const auto& item : s.lead) {
      if (item.rest_bar) { pos += bar_beats; continue; }
      auto p = phrases_.find(item.phrase);
      if (p == phrases_.end()) return Error(s.line, "phrase '" + item.phrase + "' is not defined");
      // The margin lets a phrase built from thirds fill the section exactly even if its sum comes
      // out slightly too large.
      if (pos + p->second.beats > start + len + 1e-9)
        return Error(s.line, "section '" + s.name + "': the melody runs past the section's end");
      for (const auto& n : p->second.notes) {
        double nb = pos + n.beat;
        // Only note starts are tested, not lengths. A first note of 1/5 beat passes by itself, but
        // a note right after it would start at 9.6 bits and is refused.
        if (std::fabs(nb * 48 - std::nearbyint(nb * 48)) > 1e-6)
          return Error(s.line, "phrase '" + item.phrase + "' has a note off the 48-to-the-beat grid");
        Add(Track::Lead, nb, n.length, n.pitch + item.transpose, n.vel, s, si);
      }
      pos += p->second.beats;
    }
    return true;
  }

  bool BassSegment(const SectionDef& s, int si, double at, double len, const Chord& c, int root) {
    // Keeps the fifth at 47 or below by taking it from under the root when needed: root 40 has it
    // at 47, while root 41 would reach 48 and uses 36.
    auto fifth = root + 7 > 47 ? root - 5 : root + 7;
    if (s.bass == "hold") {
      Add(Track::Bass, at, len, root, 0.85f, s, si);
    } else if (s.bass == "root4") {
      for (double t = 0; t + 1e-9 < len; t += 1) Add(Track::Bass, at + t, 0.9, root, t == 0 ? 0.9f : 0.75f, s, si);
    } else if (s.bass == "pulse8" || s.bass == "octave8" || s.bass == "off8") {
      int i = 0;
      for (double t = 0; t + 1e-9 < len; t += 0.5, ++i) {
        // Even counts are the on-beats of the segment, so "off8" keeps only the eighths between
        // them, all at the softer 0.7.
        if (s.bass == "off8" && i % 2 == 0) continue;
        int p = (s.bass == "octave8" && i % 2 == 1) ? root + 12 : root;
        Add(Track::Bass, at + t, 0.42, p, i % 2 == 0 ? 0.9f : 0.7f, s, si);
      }
    } else if (s.bass == "sync") {
      // Sixteenths within each 4 beats of the segment, so notes fall at 0, 0.75, 1.5, 2.5 and 3.25
      // beats, the fourth on the fifth of the chord. A segment of 2 beats plays just the first
      // three.
      static const int pat[] = {0, 3, 6, 10, 13};
      for (double bar = 0; bar + 1e-9 < len; bar += 4)
        for (int k = 0; k < 5; ++k) {
          double t = bar + pat[k] * 0.25;
          if (t + 1e-9 >= len) continue;
          Add(Track::Bass, at + t, k == 4 ? 0.7 : 0.6, k == 3 ? fifth : root, 0.85f, s, si);
        }
    } else if (s.bass == "walk") {
      // tones[1] is the second tone of the chord's table entry, so this step is 3 semitones for
      // Cm, 4 for C and 5 for Csus4. Over C the line is 36, 40, 43, 48, a beat each, and then
      // starts again.
      int third = root + ((c.tones.size() > 1) ? (c.tones[1] - c.root + 12) % 12 : 4);
      const int line[] = {root, third, fifth, root + 12};
      int i = 0;
      for (double t = 0; t + 1e-9 < len; t += 1, ++i) Add(Track::Bass, at + t, 0.9, line[i % 4], 0.8f, s, si);
    } else if (s.bass == "reese") {
      // The last note is shortened to fit: 3 beats give one note of 2 beats and one of 1.
      for (double t = 0; t + 1e-9 < len; t += 2) Add(Track::Bass, at + t, std::min(2.0, len - t), root, 0.9f, s, si);
    } else {
      return Error(s.line, "unknown bass style '" + s.bass + "'");
    }
    return true;
  }

  // Builds one cycle of pitches in `order` and repeats it through the segment. Each segment starts
  // the cycle from its beginning, so a chord change restarts the figure.
  bool ArpSegment(const SectionDef& s, int si, double at, double len, const Chord& c) {
    auto tones = ArpTones(c);
    std::vector<int> order;
    double step = 0.25;
    const int n = static_cast<int>(tones.size());
    if (s.arp == "up16" || s.arp == "up8") {
      for (int i = 0; i < n; ++i) order.push_back(tones[i]);
      if (s.arp == "up8") step = 0.5;
    } else if (s.arp == "down16") {
      for (int i = n - 1; i >= 0; --i) order.push_back(tones[i]);
    } else if (s.arp == "updown16") {
      for (int i = 0; i < n; ++i) order.push_back(tones[i]);
      // Comes back down without the top and bottom tones, which would otherwise sound twice in a
      // row at the turns. The 6 tones of a triad give a cycle of 10 notes.
      for (int i = n - 2; i > 0; --i) order.push_back(tones[i]);
    } else if (s.arp == "broken8") {
      step = 0.5;
      // Indices into the ascending tones: for C major the figure is 60, 67, 64, 67, 72, 67, 64,
      // 67.
      int idx[] = {0, 2, 1, 2, 3, 2, 1, 2};
      for (int i : idx) order.push_back(tones[std::min(i, n - 1)]);
    } else {
      return Error(s.line, "unknown arp style '" + s.arp + "'");
    }
    int i = 0;
    // The accent falls on every fourth note whatever the cycle's length, so over a cycle of 6 it
    // moves to different pitches.
    for (double t = 0; t + 1e-9 < len; t += step, ++i)
      Add(Track::Arp, at + t, step * 0.9, order[i % order.size()], (i % 4 == 0) ? 0.85f : 0.65f, s, si);
    return true;
  }

  std::string_view text_;
  std::string error_;
  Song song_;
  std::map<std::string, Groove> grooves_;
  std::map<std::string, Phrase> phrases_;
  std::map<std::string, SectionDef> sections_;
  // Section names in playing order, repeats written out, each with the line of its "form" entry.
  std::vector<std::pair<std::string, int>> form_;
  std::string preview_section_;
};

}  // namespace

// A value outside the table gives "?" rather than a read past its end.
const char* TrackName(Track t) {
  int i = static_cast<int>(t);
  return i >= 0 && i < static_cast<int>(Track::Count) ? kTrackNames[i] : "?";
}

// Relies on the enum's order: everything from Kick up to Count is treated as a drum, so a melodic
// track has to come before Kick.
bool IsDrum(Track t) { return t >= Track::Kick && t < Track::Count; }

// Gives note numbers with c4 at 60, so "f#5" is 6 * 12 + 6 = 78. Octaves run from 0 to 8.
std::optional<int> ParsePitch(std::string_view s) {
  if (s.size() < 2) return std::nullopt;
  int pc = PitchClass(s[0]);
  if (pc < 0) return std::nullopt;
  size_t i = 1;
  // pc is not wrapped here, so accidentals cross the octave correctly: "cb4" is 59, the same as
  // "b3", and "b#4" is 72, the same as "c5". In "bb4" the second b is the flat, giving 70.
  if (s[i] == '#') pc += 1, ++i;
  else if (s[i] == 'b' && i + 1 < s.size()) pc -= 1, ++i;
  auto oct = ParseInt(s.substr(i));
  if (!oct || *oct < 0 || *oct > 8) return std::nullopt;
  return (*oct + 1) * 12 + pc;
}

std::optional<Chord> ParseChord(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int pc = PitchClass(s[0]);
  // The root must be a capital, unlike the letter of a phrase's note.
  if (pc < 0 || !std::isupper(static_cast<unsigned char>(s[0]))) return std::nullopt;
  size_t i = 1;
  if (i < s.size() && s[i] == '#') pc += 1, ++i;
  else if (i < s.size() && s[i] == 'b') pc -= 1, ++i;
  // Wraps the two roots that leave the octave: Cb becomes 11 and B# becomes 0.
  pc = (pc + 12) % 12;
  std::string_view rest = s.substr(i);
  // Without a slash the bass is the root, so callers can use c.bass without asking whether one was
  // written.
  int bass = pc;
  auto slash = rest.find('/');
  if (slash != std::string_view::npos) {
    std::string_view b = rest.substr(slash + 1);
    if (b.empty()) return std::nullopt;
    int bpc = PitchClass(b[0]);
    if (bpc < 0 || !std::isupper(static_cast<unsigned char>(b[0]))) return std::nullopt;
    // The bass may be a letter with at most one accidental. Whatever follows a slash is read as a
    // bass note, so "C6/9" is refused.
    if (b.size() == 2 && b[1] == '#') bpc += 1;
    else if (b.size() == 2 && b[1] == 'b') bpc -= 1;
    else if (b.size() != 1) return std::nullopt;
    bass = (bpc + 12) % 12;
    rest = rest.substr(0, slash);
  }
  static const std::map<std::string_view, std::vector<int>> kQualities = {
      {"", {0, 4, 7}},        {"m", {0, 3, 7}},        {"7", {0, 4, 7, 10}},
      {"maj7", {0, 4, 7, 11}}, {"m7", {0, 3, 7, 10}},   {"sus2", {0, 2, 7}},
      {"sus4", {0, 5, 7}},    {"dim", {0, 3, 6}},      {"aug", {0, 4, 8}},
      {"add9", {0, 4, 7, 14}}, {"m9", {0, 3, 7, 10, 14}}, {"9", {0, 4, 7, 10, 14}},
      {"6", {0, 4, 7, 9}},    {"m6", {0, 3, 7, 9}},    {"madd9", {0, 3, 7, 14}},
  };
  // The rest must match an entry exactly, case included; spellings such as "min" or "M7" are not
  // known.
  auto q = kQualities.find(rest);
  if (q == kQualities.end()) return std::nullopt;
  Chord c;
  c.root = pc;
  c.bass = bass;
  // Intervals are folded into pitch classes in table order: Am7 gives 9, 0, 4, 7, and the 14 of a
  // ninth counts as 2. The root is therefore first, and the "walk" bass counts on the second
  // tone's place.
  for (int iv : q->second) c.tones.push_back((pc + iv) % 12);
  return c;
}

// The last mark at or before the beat wins, so a change counts from its own beat on. This needs
// the tempos in ascending order, as Expand adds them.
double Song::TempoAt(double beat) const {
  double bpm_now = bpm;
  for (const auto& t : tempos)
    if (t.beat <= beat) bpm_now = t.bpm;
  return bpm_now;
}

// Walks tempo changes and stops together in beat order, adding the time of each stretch at the
// tempo then in force. At 120 with a 2-beat stop at beat 4, beat 4 lies at 2.0 seconds and beat 5
// at 3.5: 2.5 of playing and 1 of standing still.
double Song::SecondsAt(double beat) const {
  double t = 0;
  double pos = 0;
  double cur = tempos.empty() ? bpm : tempos[0].bpm;
  size_t ti = 1;
  size_t si = 0;
  const std::vector<StopPoint>& st = stops;  // kept sorted by the parser
  while (true) {
    // 1e300 stands for "none left" and loses to any real beat in the minimum below.
    double next_tempo = ti < tempos.size() ? tempos[ti].beat : 1e300;
    double next_stop = si < st.size() ? st[si].beat : 1e300;
    double next = std::min({next_tempo, next_stop, beat});
    t += (next - pos) * 60.0 / cur;
    pos = next;
    if (pos >= beat) break;
    // On a tie the tempo change goes first, so a stop on the same beat is timed at the new tempo,
    // which is also what TempoAt returns there.
    if (next_tempo <= next_stop) {
      cur = tempos[ti++].bpm;
    } else {
      // A stop at `beat` itself has not happened yet: only later beats are delayed.
      t += st[si++].beats * 60.0 / TempoAt(pos);
    }
  }
  return t;
}

}  // namespace lx::score

namespace lx::score {
// The text has to last only for this call. On failure the result has no song, and its error holds
// the message, with a line number where one applies.
ParseResult ParseScore(std::string_view text) { return Parser(text).Run(); }
}  // namespace lx::score
