#include "chart/chart_system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <utility>

#include "chart/chart_parse.h"

namespace lx {

using namespace chart_detail;

std::string ChartError::Message() const {
  if (line <= 0) return reason;
  return "line " + std::to_string(line) + ": " + reason;
}

// The reader's own pieces; named, not anonymous, since the reader (a friend of the chart,
// so not anonymous itself) holds them as members.
namespace chart_reading {

enum class Kind : uint8_t { Data, Pre, Key };
enum Pre : uint8_t { kRandom, kIff, kElif, kElse, kEndif };
enum Cmd : uint8_t { kBPM, kSCROLL, kSTOP, kANG, kALP, kTXT, kBGE, kANB, kALB, kTXB, kBGB };

constexpr int16_t kChannelScroll = 100;  // "SC"
constexpr int16_t kChannelOther = -1;    // any other letter channel: ignored

// One "#" line that pass 2 has to look at, parsed once in pass 1: 16 bytes, since a
// chart of short lines has about one record per 15 bytes of text. Offsets point into
// the chart text, which outlives the read; pass 2 finds a line's number from its offset
// only when it reports an error.
struct Line {
  uint32_t off = 0;     // data: where the tokens start; key: index into the key table; pre: the number
  uint32_t len = 0;     // data: length of the tokens
  int16_t bar = 0;      // data only
  int16_t channel = 0;  // data only
  Kind kind = Kind::Data;
  uint8_t op = 0;       // Pre or Cmd
  int8_t sub = 0;       // data: sub-channel
  uint8_t spare = 0;
};
static_assert(sizeof(Line) == 16);

// A key definition's parsed value (few per chart, so kept beside the lines).
struct KeyDef {
  char key[2] = {};
  bool ignored = false;  // stores nothing (unreadable SCROLL, empty ANG, ...)
  bool absolute = false;
  int32_t i0 = 0, i1 = 0;
  float f0 = 0.0f, f1 = 0.0f;
  std::string_view text;  // TXT: the text
  std::string_view Key() const { return {key, 2}; }
};

struct NoteEntry {
  int32_t bit;
  int16_t value;    // at most 3535
  int16_t channel;  // 10-99
};

// Offending text for a message: quoted, cut short, control bytes escaped.
std::string Quote(std::string_view s) {
  constexpr size_t kMax = 60;
  std::string out = "\"";
  const size_t n = s.size() < kMax ? s.size() : kMax;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (s.size() > kMax) out += "...";
  out += "\"";
  return out;
}

std::string Bar3(int b) {
  std::string s = std::to_string(b);
  while (s.size() < 3) s.insert(s.begin(), '0');
  return s;
}

std::string Channel2(int16_t ch) {
  if (ch == kChannelScroll) return "SC";
  std::string s = std::to_string(ch);
  if (s.size() < 2) s.insert(s.begin(), '0');
  return s;
}

int FindWord(std::string_view name, const auto& words) {
  for (size_t i = 0; i < words.size(); ++i)
    if (name == words[i]) return static_cast<int>(i);
  return -1;
}

// Splits at spaces, dropping empty fields; the last of at most `max_fields`
// fields keeps the rest of the value.
int SplitFields(std::string_view v, int max_fields, std::string_view* out) {
  int n = 0;
  size_t i = 0;
  while (i < v.size() && n < max_fields) {
    while (i < v.size() && v[i] == ' ') ++i;
    if (i >= v.size()) break;
    if (n == max_fields - 1) {
      out[n++] = v.substr(i);
      break;
    }
    size_t j = i;
    while (j < v.size() && v[j] != ' ') ++j;
    out[n++] = v.substr(i, j - i);
    i = j;
  }
  return n;
}

// Integers with a sign or a space (" 1", "+2") read like any other integer.
[[gnu::noinline]] int32_t OddNoteValue(char a, char b) {
  const char tok[2] = {a, b};
  if (auto t = ParseInt(std::string_view(tok, 2))) {
    if (*t == 1 || *t == 2) return *t;
    if (*t >= 4 && *t <= 39) return 101 + 10 * ((*t - 4) / 3) + ((*t - 1) % 3);
  }
  return 0;
}

// Decodes a note token; 0 means the token is not a note value and ends the line.
inline int32_t NoteValue(char a, char b) {
  if (IsDigit(a) && IsDigit(b)) {
    const int32_t t = (a - '0') * 10 + (b - '0');
    if (t == 1 || t == 2) return t;
    if (t >= 4 && t <= 39) return 101 + 10 * ((t - 4) / 3) + ((t - 1) % 3);
    return 0;
  }
  if (IsUpper(a) && (IsDigit(b) || IsUpper(b))) {
    const int32_t v2 = IsDigit(b) ? b - '0' : b - 'A' + 10;
    return 100 * (a - 'A' + 10) + v2;
  }
  return OddNoteValue(a, b);
}

inline bool IsImpact(int32_t v) { return v == 2 || (v >= 2200 && v <= 3300 && v % 100 == 0); }

uint64_t FreshSeed() {
  std::random_device rd;
  return (uint64_t{rd()} << 32) ^ uint64_t{rd()};
}

}  // namespace chart_reading
using namespace chart_reading;

// Does the reading for Lx_ChartSystem. Pass 1 (parse every line, lay out the bars)
// runs once; pass 2 (conditional blocks, keys, tokens) once per read, so reads with
// different draws share the parse. The conditional state lives here, not in the chart.
// What pass 1 makes of a chart text.
struct Parsed {
  std::string_view text;
  std::string language;
  ScriptLookup script_lookup;
  std::vector<Line> lines;
  std::vector<KeyDef> key_defs;
  std::vector<BARINFO> bars;
  std::vector<std::string> extra;
  bool show_gravity = false;
  float bpm = 0.0f;
  bool has_bpm_header = false;
  int32_t bpm_line = 0;  // the last BPM header
  int64_t total_bits = 0;
  size_t note_token_bound = 0;
  int32_t largest_range = 1;
  std::vector<int32_t> thresholds;  // IFF and ELIF numbers
  int32_t last_data_bar = -1;       // of the last data record since the last #RANDOM/#IF.. line
  bool impact_effects = true;
};

// Every token of the value is "00" (an odd last character is never read).
bool OnlyRests(std::string_view v) {
  const size_t n = v.size() & ~size_t{1};
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, v.data() + i, 8);
    if (w != 0x3030303030303030ull) return false;
  }
  for (; i < n; ++i)
    if (v[i] != '0') return false;
  return true;
}

class ChartReader {
 public:
  ChartReader(std::string_view text, const ChartReadContext& context) {
    p_.language = context.language;
    p_.script_lookup = context.script_lookup;
    p_.impact_effects = context.impact_effects;
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    p_.text = text;
  }

  // Pass 1. False with error() set.
  bool Parse() { return Pass1(); }
  const std::optional<ChartError>& error() const { return error_; }
  // One draw per group of draws that selects the same branches: 0 and every IFF/ELIF
  // threshold below the largest RANDOM range, ascending.
  std::vector<int32_t> DrawGroups() const {
    std::vector<int32_t> d = {0};
    for (int32_t t : p_.thresholds)
      if (t > 0 && t < p_.largest_range) d.push_back(t);
    std::sort(d.begin(), d.end());
    d.erase(std::unique(d.begin(), d.end()), d.end());
    return d;
  }

  // Pass 2 into `c`. Every RANDOM draws from `seed`, or `fixed_draw` capped to its range.
  bool Apply(Lx_ChartSystem& c, uint64_t seed, std::optional<int32_t> fixed_draw) {
    c_ = &c;
    rand_ = ChartRandom(seed);
    fixed_draw_ = fixed_draw;
    c.seed = seed;
    c.show_gravity_lane = p_.show_gravity;
    c.bpm_on_start = p_.bpm;
    c.BarInfos = p_.bars;
    c.total_bars = static_cast<int32_t>(p_.bars.size());
    c.total_bits = static_cast<int32_t>(p_.total_bits);
    c.ExtraCommands = p_.extra;
    c.Notes.assign(static_cast<size_t>(c.total_bits), NOTES{});
    first_.assign(c.Notes.size(), 0);
    // Every note token of every branch, at most: the pool never regrows. Pages
    // that no note reaches are never touched.
    c.note_pool_.reserve(p_.note_token_bound);
    c.channel_pool_.reserve(p_.note_token_bound);
    const bool ok = Pass2() && CheckMusicLength();
    c.randrange = randrange_;
    c.randint = randint_;
    if (!ok) {
      c.error = std::move(error_);
      return false;
    }
    SetNotePointers();
    return true;
  }

 private:
  bool Fail(int32_t line, std::string_view text, std::string reason) {
    error_ = ChartError{line, std::string(text), std::move(reason)};
    return false;
  }

  std::string_view Value(const Line& l) const { return p_.text.substr(l.off, l.len); }

  // The number of the line holding text offset `off`: line breaks are counted again,
  // which only an error report needs.
  [[gnu::cold]] int32_t LineAt(uint32_t off) const {
    int32_t line = 1;
    const size_t end = std::min<size_t>(off, p_.text.size());
    for (size_t i = 0; i < end; ++i) {
      if (p_.text[i] == '\n') {
        ++line;
      } else if (p_.text[i] == '\r') {
        ++line;
        if (i + 1 < end && p_.text[i + 1] == '\n') ++i;
      }
    }
    return line;
  }
  int32_t LineOf(const Line& l) const { return LineAt(l.off); }

  // ---- pass 1: parse every line, lay out the bars ----

  bool Pass1() {
    const std::string_view text = p_.text;
    // A line takes at least 6 bytes ("#ELSE" and its break): the list never regrows.
    p_.lines.reserve(text.size() / 6 + 1);
    int32_t line_no = 0;
    size_t i = 0;
    const size_t n = text.size();
    // Where the next '\r' lies (n when none is left); most charts have none or CRLF.
    size_t next_cr = FindByte(text, 0, '\r');
    while (i <= n) {
      size_t j = FindByte(text, i, '\n');
      if (next_cr < i) next_cr = FindByte(text, i, '\r');
      if (next_cr < j) j = next_cr;
      ++line_no;
      if (!ParseLine(line_no, TrimSpaces(text.substr(i, j - i)))) return false;
      if (j >= n) break;
      i = j + ((text[j] == '\r' && j + 1 < n && text[j + 1] == '\n') ? 2 : 1);
      if (i == n) break;  // a final line break starts no further line
    }
    if (p_.bars.empty()) return Fail(0, "", "the chart has no bars");
    if (!p_.has_bpm_header) return Fail(0, "", "the chart has no BPM header");
    return true;
  }

  static size_t FindByte(std::string_view text, size_t from, char c) {
    if (from >= text.size()) return text.size();
    const void* hit = std::memchr(text.data() + from, c, text.size() - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
  }

  bool ExtendBars(int32_t line_no, std::string_view name, int64_t chart_bar) {
    const int64_t want = chart_bar + 2;
    while (static_cast<int64_t>(p_.bars.size()) < want) {
      p_.bars.push_back(BARINFO{});
      p_.total_bits += Cons::BASICBIT;
    }
    return CheckTotalBits(line_no, name);
  }

  bool CheckTotalBits(int32_t line_no, std::string_view text) {
    if (p_.total_bits > Cons::MAX_TOTAL_BITS)
      return Fail(line_no, text,
                  "the chart grows past " + std::to_string(Cons::MAX_TOTAL_BITS) + " bits at " + Quote(text));
    return true;
  }

  bool ParseLine(int32_t line_no, std::string_view t) {
    if (t.empty() || t[0] != '#') return true;
    t.remove_prefix(1);
    size_t sep = 0;
    while (sep < t.size() && t[sep] != ' ' && t[sep] != ':') ++sep;
    const std::string_view name = t.substr(0, sep);
    const bool has_value = sep < t.size();
    const std::string_view value = has_value ? t.substr(sep + 1) : std::string_view();

    // Data line: the name starts with a three-digit bar number.
    if (!name.empty() && IsDigit(name[0]) && (name.size() < 2 || IsDigit(name[1])) &&
        (name.size() < 3 || IsDigit(name[2]))) {
      return ParseDataLine(line_no, name, has_value, value);
    }
    if (name.size() >= 3 && (name[0] == '+' || name[0] == '-') && IsDigit(name[1]) && IsDigit(name[2]))
      return Fail(line_no, name, "bar number in " + Quote(name) + " must be three digits, 000 to 999");

    const int pre = FindWord(name, Cons::Preprocessors);
    if (pre >= 0) return ParsePreprocessor(line_no, static_cast<uint8_t>(pre), name, value);

    bool is_key = false;
    for (std::string_view w : Cons::EventCommands) {
      if (name != w && name.find(w) != std::string_view::npos) {
        is_key = true;
        break;
      }
    }
    if (is_key) {
      const int cmd = FindWord(name.substr(0, name.size() - 2), Cons::EventCommands);
      if (cmd < 0) return true;  // "XBPM01" and the like: not a command we know
      return ParseKeyDefinition(line_no, static_cast<uint8_t>(cmd), name, has_value, value);
    }
    return ParseHeader(line_no, name, has_value, value);
  }

  bool ParseHeader(int32_t line_no, std::string_view name, bool has_value, std::string_view value) {
    if (name == "PLAYER" || name == "TOTBAR") {
      const auto v = has_value ? ParseInt(value) : std::nullopt;
      if (!v) return Fail(line_no, value, std::string(name) + " needs a whole number, got " + Quote(value));
      if (name == "PLAYER") {
        p_.show_gravity = *v > 1;
        return true;
      }
      if (*v > Cons::MAX_BAR_NUMBER)
        return Fail(line_no, value,
                    "TOTBAR " + Quote(value) + " is beyond bar " + std::to_string(Cons::MAX_BAR_NUMBER) +
                        ", the last bar a chart may have");
      return ExtendBars(line_no, value, *v);
    }
    if (name == "BPM") {
      const auto v = has_value ? ParseFloat(value) : std::nullopt;
      if (!v) return Fail(line_no, value, "BPM needs a tempo, got " + Quote(value));
      if (*v == 0.0f) return Fail(line_no, value, "BPM needs a tempo other than 0, got " + Quote(value));
      p_.bpm = *v;
      p_.has_bpm_header = true;
      p_.bpm_line = line_no;
      return true;
    }
    if (name == "EXTRA" && has_value) p_.extra.emplace_back(value);
    return true;  // title, artist and other headers carry nothing the reader needs
  }

  bool ParsePreprocessor(int32_t line_no, uint8_t pre, std::string_view name, std::string_view value) {
    Line l;
    l.kind = Kind::Pre;
    l.op = pre;
    if (pre == kRandom || pre == kIff || pre == kElif) {
      const auto v = ParseInt(value);
      if (!v) return Fail(line_no, value, std::string(name) + " needs a whole number, got " + Quote(value));
      if (pre == kRandom && *v < 0)
        return Fail(line_no, value, "RANDOM needs a range of 0 or more, got " + Quote(value));
      l.off = static_cast<uint32_t>(*v);
      if (pre == kRandom) p_.largest_range = std::max(p_.largest_range, *v);
      if (pre != kRandom) p_.thresholds.push_back(*v);
    }
    p_.last_data_bar = -1;
    p_.lines.push_back(l);
    return true;
  }

  bool ParseDataLine(int32_t line_no, std::string_view name, bool has_value, std::string_view value) {
    if (name.size() < 5)
      return Fail(line_no, name,
                  "data line " + Quote(name) + " needs a three-digit bar and a two-character channel");
    if (!has_value) return Fail(line_no, name, "data line " + Quote(name) + " has no value");
    Line l;
    l.kind = Kind::Data;
    l.bar = static_cast<int16_t>((name[0] - '0') * 100 + (name[1] - '0') * 10 + (name[2] - '0'));
    if (IsDigit(name[3]) && IsDigit(name[4])) {
      l.channel = static_cast<int16_t>((name[3] - '0') * 10 + (name[4] - '0'));
    } else if (name[3] == 'S' && name[4] == 'C') {
      l.channel = kChannelScroll;
    } else {
      l.channel = kChannelOther;
    }
    l.sub = static_cast<int8_t>(name.size() >= 6 && IsDigit(name[5]) ? name[5] - '0' : 0);
    l.off = static_cast<uint32_t>(value.data() - p_.text.data());
    l.len = static_cast<uint32_t>(value.size());

    if (!ExtendBars(line_no, name, l.bar)) return false;

    if (l.channel == 2) {
      const auto v = ParseFloat(value);
      const std::string bar = Bar3(l.bar);
      if (!v) return Fail(line_no, value, "length of bar " + bar + " needs a number, got " + Quote(value));
      if (*v < 0.0f)
        return Fail(line_no, value, "length of bar " + bar + " must not be negative, got " + Quote(value));
      const float product = *v * static_cast<float>(Cons::BASICBIT);
      const float rounded = std::nearbyint(product);
      if (rounded > static_cast<float>(Cons::MAX_BAR_BITS))
        return Fail(line_no, value,
                    "length of bar " + bar + " is over " + std::to_string(Cons::MAX_BAR_BITS / Cons::BASICBIT) +
                        " bars of default length, got " + Quote(value));
      BARINFO& b = p_.bars[static_cast<size_t>(l.bar) + 1];
      p_.total_bits += static_cast<int64_t>(rounded) - b.bits;
      b.bits = static_cast<int32_t>(rounded);
      const float delta = product - rounded;
      b.last_bit_delta = std::fabs(delta) >= 0.001f ? delta : 0.0f;
      if (!CheckTotalBits(line_no, name)) return false;
    }
    if (!CheckTokens(line_no, l)) return false;
    // A line of rests changes nothing once the running bar has reached its bar, which the
    // data line before it did when nothing between them can skip one and not the other.
    // Charts of many short lines are mostly such lines.
    if (l.bar <= p_.last_data_bar && OnlyRests(value)) return true;
    if (l.channel >= 10 && l.channel <= 99 && l.channel % 10 <= 5) p_.note_token_bound += value.size() / 2;
    p_.last_data_bar = l.bar;
    p_.lines.push_back(l);
    return true;
  }

  // Faults a data line has whichever branch it sits in and whatever keys exist.
  bool CheckTokens(int32_t line_no, const Line& l) {
    const int16_t ch = l.channel;
    const bool lane_fx = ch >= 10 && ch <= 99 && (ch % 10 == 8 || ch % 10 == 9);
    if (ch != 3 && ch != 5 && !lane_fx) return true;
    const std::string_view value = Value(l);
    const size_t n = value.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      const std::string_view tok = value.substr(2 * i, 2);
      if (tok == "00") continue;
      if (ch == 3) {
        const auto v = ParseHex(tok);
        if (!v) return Fail(line_no, tok, "channel 03 needs two hexadecimal digits per tempo, got " + Quote(tok));
        if (*v == 0) return Fail(line_no, tok, "channel 03 needs a tempo other than 0, got " + Quote(tok));
      } else if (ch == 5) {
        const auto v = ParseInt(tok);
        if (v && *v > 0 && *v / 10 > 1)
          return Fail(line_no, tok,
                      "guide-hand token " + Quote(tok) + " names hand " + std::to_string(*v / 10) +
                          "; only hands 0 and 1 exist");
      } else if (ch / 10 > 2) {
        const bool alpha = ch % 10 == 8;
        return Fail(line_no, tok,
                    "channel " + std::to_string(ch) + " cannot hold lane " + (alpha ? "alpha" : "angle") +
                        " keys such as " + Quote(tok) + "; only " + (alpha ? "18 and 28" : "19 and 29") + " can");
      }
    }
    return true;
  }

  bool ParseKeyDefinition(int32_t line_no, uint8_t cmd, std::string_view name, bool has_value,
                          std::string_view value) {
    const std::string n(name);
    if (!has_value) return Fail(line_no, name, n + " has no value");
    KeyDef l;
    l.key[0] = name[name.size() - 2];
    l.key[1] = name[name.size() - 1];
    if (cmd == kTXT) l.text = value;
    if (!ParseKeyValue(line_no, cmd, n, value, l)) return false;
    Line line;
    line.kind = Kind::Key;
    line.op = cmd;
    line.off = static_cast<uint32_t>(p_.key_defs.size());
    p_.key_defs.push_back(l);
    p_.lines.push_back(line);
    return true;
  }

  bool BadKey(int32_t line_no, const std::string& n, std::string_view text, const std::string& what) {
    return Fail(line_no, text, n + " needs " + what + ", got " + Quote(text));
  }

  bool ParseKeyValue(int32_t line_no, uint8_t cmd, const std::string& n, std::string_view value, KeyDef& l) {
    switch (cmd) {
      case kBPM: {
        const auto v = ParseFloat(value);
        if (!v) return BadKey(line_no, n, value, "a tempo");
        if (*v == 0.0f) return BadKey(line_no, n, value, "a tempo other than 0");
        l.f0 = *v;
        return true;
      }
      case kSTOP: {
        const auto v = ParseInt(value);
        if (!v) return BadKey(line_no, n, value, "a whole number of bits");
        if (*v < 0 || *v > Cons::MAX_TOTAL_BITS)
          return BadKey(line_no, n, value,
                        "a stop length from 0 to " + std::to_string(Cons::MAX_TOTAL_BITS) + " bits");
        l.i0 = *v;
        return true;
      }
      case kSCROLL:
        ParseScroll(value, l);
        return true;
      case kANG:
      case kALP:
        return ParseLaneChange(line_no, cmd, n, value, l);
      case kBGE:
        return ParseEffect(line_no, n, value, l);
      case kTXT:
        return true;  // localised when applied; a key that is not an integer stores nothing
      case kANB:
      case kALB:
      case kTXB:
      case kBGB: {
        const auto v = ParseInt(value);
        if (!v) return BadKey(line_no, n, value, "a whole number of bits");
        l.i0 = *v;
        return true;
      }
    }
    return true;
  }

  // "1.5" is relative, "x1.5" absolute; a value that reads neither way stores nothing.
  static void ParseScroll(std::string_view value, KeyDef& l) {
    if (const auto v = ParseFloat(value)) {
      l.f0 = *v;
    } else if (!value.empty() && value[0] == 'x') {
      std::string rest;
      for (char c : value)
        if (c != 'x') rest.push_back(c);
      const auto a = ParseFloat(rest);
      if (a) {
        l.f0 = *a;
        l.absolute = true;
      } else {
        l.ignored = true;
      }
    } else {
      l.ignored = true;
    }
  }

  // ANG / ALP: change, then optionally bits and curve.
  bool ParseLaneChange(int32_t line_no, uint8_t cmd, const std::string& n, std::string_view value, KeyDef& l) {
    std::string_view f[3];
    const int count = SplitFields(value, 3, f);
    if (count == 0) {
      l.ignored = true;
      return true;
    }
    if (cmd == kANG) {
      const auto d = ParseFloat(f[0]);
      if (!d) return BadKey(line_no, n, f[0], "an angle in degrees");
      l.f0 = *d;
    } else {
      const auto d = ParseInt(f[0]);
      if (!d) return BadKey(line_no, n, f[0], "a whole alpha change");
      l.i0 = *d;
    }
    l.i1 = -1;
    l.f1 = 1.0f;
    if (count >= 2) {
      const auto b = ParseInt(f[1]);
      if (!b) return BadKey(line_no, n, f[1], "a whole number of bits");
      l.i1 = *b;
    }
    if (count >= 3) {
      const auto c = ParseFloat(f[2]);
      if (!c) {
        if (f[2].find(' ') != std::string_view::npos)
          return Fail(line_no, value, n + " takes at most 3 fields (change, bits, curve), got " + Quote(value));
        return BadKey(line_no, n, f[2], "a curve number");
      }
      l.f1 = *c;
    }
    return true;
  }

  // BGE: index, then optionally bits.
  bool ParseEffect(int32_t line_no, const std::string& n, std::string_view value, KeyDef& l) {
    std::string_view f[2];
    const int count = SplitFields(value, 2, f);
    if (count == 0) {
      l.ignored = true;
      return true;
    }
    const auto idx = ParseInt(f[0]);
    if (!idx) return BadKey(line_no, n, f[0], "a whole effect index");
    l.i0 = *idx < 2 ? 1 : *idx;
    l.i1 = 0;
    if (count == 2) {
      const auto b = ParseInt(f[1]);
      if (!b) {
        if (f[1].find(' ') != std::string_view::npos)
          return Fail(line_no, value, n + " takes at most 2 fields (index, bits), got " + Quote(value));
        return BadKey(line_no, n, f[1], "a whole number of bits");
      }
      l.i1 = *b;
    }
    return true;
  }

  // ---- pass 2: conditional blocks, key definitions, tokens ----

  bool Pass2() {
    state_read_line_ = true;
    state_read_if_ = false;
    state_inside_if_ = false;
    cur_bar_count_ = 0;
    cur_bit_count_ = 0;
    randrange_ = 1;
    randint_ = 0;
    pending_.clear();
    flushed_bit_ = 0;
    flush_at_ = 4096;
    event_text_bytes_ = 0;
    tempo_lines_.clear();
    stop_lines_.clear();
    error_.reset();
    for (const Line& l : p_.lines) {
      switch (l.kind) {
        case Kind::Pre:
          Preprocess(l);
          break;
        case Kind::Key:
          if (state_read_line_) ApplyKeyDefinition(l);
          break;
        case Kind::Data:
          if (state_read_line_ && !ApplyDataLine(l)) return false;
          break;
      }
    }
    return true;
  }

  void Preprocess(const Line& l) {
    switch (l.op) {
      case kRandom:
        if (!state_inside_if_) {
          randrange_ = Number(l);
          randint_ = fixed_draw_ ? std::min(*fixed_draw_, std::max(Number(l), 1) - 1) : rand_.Next(Number(l));
        }
        break;
      case kIff:
        if (!state_inside_if_) {
          state_inside_if_ = true;
          const bool take = randint_ < Number(l);
          state_read_line_ = take;
          state_read_if_ = state_read_if_ || take;
        }
        break;
      case kElif:
        if (state_inside_if_) {
          const bool take = !state_read_if_ && randint_ < Number(l);
          state_read_line_ = take;
          state_read_if_ = state_read_if_ || take;
        }
        break;
      case kElse:
        if (state_inside_if_) state_read_line_ = !state_read_if_;
        break;
      case kEndif:
        state_read_line_ = true;
        state_read_if_ = false;
        state_inside_if_ = false;
        break;
    }
  }

  static int32_t Number(const Line& l) { return static_cast<int32_t>(l.off); }

  void ApplyKeyDefinition(const Line& line) {
    const KeyDef& l = p_.key_defs[line.off];
    if (l.ignored) return;
    const std::string key(l.Key());
    switch (line.op) {
      case kBPM:
        c_->TempoChangeEventKeys[key] = TempoSpeed{l.f0};
        break;
      case kSTOP:
        c_->StoppingEventKeys[key] = Stopping{l.i0};
        break;
      case kSCROLL:
        c_->ScrollSpeedEventKeys[key] = ScrollSpeed{l.absolute, l.f0};
        break;
      case kANG:
        c_->LaneAngleEventKeys[key] = LaneAngle{l.f0, l.i1, l.f1};
        break;
      case kALP:
        c_->LaneAlphaEventKeys[key] = LaneAlpha{l.i0, l.i1, l.f1};
        break;
      case kBGE:
        c_->BackgroundEffectEventKeys[key] = BackgroundEffect{l.i0, l.i1};
        break;
      case kTXT:
        if (const auto k = ParseInt(l.Key()))
          c_->TextEventKeys[*k] = TextDisplay{LocalizeChartText(l.text, p_.language, p_.script_lookup), -1};
        break;
      case kANB:
        if (auto it = c_->LaneAngleEventKeys.find(l.Key()); it != c_->LaneAngleEventKeys.end())
          it->second.ReplaceBits(l.i0);
        break;
      case kALB:
        if (auto it = c_->LaneAlphaEventKeys.find(l.Key()); it != c_->LaneAlphaEventKeys.end())
          it->second.ReplaceBits(l.i0);
        break;
      case kTXB:
        // Only the length changes: the text was localised when it was defined.
        if (const auto k = ParseInt(l.Key()))
          if (auto it = c_->TextEventKeys.find(*k); it != c_->TextEventKeys.end()) it->second.ReplaceBits(l.i0);
        break;
      case kBGB:
        if (auto it = c_->BackgroundEffectEventKeys.find(l.Key()); it != c_->BackgroundEffectEventKeys.end())
          it->second.ReplaceBits(l.i0);
        break;
    }
  }

  bool Undefined(const Line& l, std::string_view tok, std::string_view kind) {
    return Fail(LineOf(l), tok,
                "channel " + Channel2(l.channel) + " uses " + std::string(kind) + " key " + Quote(tok) +
                    ", which is not defined");
  }

  [[gnu::noinline, gnu::cold]] bool PastEnd(const Line& l, std::string_view tok, int64_t p) {
    return Fail(LineOf(l), tok,
                "token " + Quote(tok) + " of bar " + Bar3(l.bar) + " falls past the end of the chart (bit " +
                    std::to_string(p) + " of " + std::to_string(c_->total_bits) + ")");
  }

  [[gnu::noinline, gnu::cold]] bool TooManyNotes(const Line& l, std::string_view tok, int64_t p) {
    return Fail(LineOf(l), tok,
                "bit " + std::to_string(p) + " would get a 17th note from " + Quote(tok) + "; a bit holds at most 16");
  }

  // The hot loop: note tokens on a lane channel. Token i of n lies at
  // base + floor(i * bar_bits / n), stepped without a division.
  bool ApplyNoteTokens(const Line& l, int64_t base, int64_t bar_bits, int64_t n) {
    const char* const s = p_.text.data() + l.off;
    const int16_t ch = l.channel;
    const int32_t impact_index = 10 + ch % 10;
    NOTES* const notes = c_->Notes.data();
    const int64_t total = c_->total_bits;
    const int64_t step = bar_bits / n, step_rem = bar_bits % n;
    // q = floor(i * bar_bits / n), rem the remainder; advanced without a division.
    int64_t i = 0, q = 0, rem = 0;
    auto advance = [&](int64_t k) {
      q += k * step;
      rem += k * step_rem;
      while (rem >= n) {
        rem -= n;
        ++q;
      }
    };
    constexpr uint64_t kFourRests = 0x3030303030303030ull;  // "00000000"
    while (i < n) {
      // Most of a line is rests: four or two at a time.
      if (i + 4 <= n) {
        uint64_t w;
        std::memcpy(&w, s + 2 * i, sizeof w);
        if (w == kFourRests) {
          i += 4;
          advance(4);
          continue;
        }
        uint32_t h;
        std::memcpy(&h, s + 2 * i, sizeof h);
        if (h == static_cast<uint32_t>(kFourRests)) {
          i += 2;
          advance(2);
          continue;
        }
      }
      const char a = s[2 * i], b = s[2 * i + 1];
      if (a != '0' || b != '0') {
        const int64_t pos = base + q;
        if (pos >= total) return PastEnd(l, std::string_view(s + 2 * i, 2), pos);
        const int32_t value = NoteValue(a, b);
        if (value == 0) return true;  // not a note value: the rest of the line is dropped
        NOTES& rec = notes[pos];
        if (rec.curIndex >= Cons::MAX_NOTES_PER_BIT) return TooManyNotes(l, std::string_view(s + 2 * i, 2), pos);
        ++rec.curIndex;
        const int32_t p = static_cast<int32_t>(pos);
        pending_.push_back(NoteEntry{p, static_cast<int16_t>(value), ch});
        if (p_.impact_effects && IsImpact(value))
          c_->BackgroundEffectEvents.EventInfo.emplace_back(p, BackgroundEffect{impact_index, 0});
      }
      ++i;
      advance(1);
    }
    return true;
  }

  bool ApplyDataLine(const Line& l) {
    const int32_t k = l.bar + 1;
    while (cur_bar_count_ < k) {
      cur_bit_count_ += c_->BarInfos[static_cast<size_t>(cur_bar_count_)].bits;
      ++cur_bar_count_;
    }
    // Flushing costs the pending list's length; waiting until it has doubled
    // keeps the cost linear even when a long bar's notes stay pending for many
    // short bars.
    if (pending_.size() >= flush_at_) {
      FlushNotesBefore(cur_bit_count_);
      flush_at_ = 2 * pending_.size() + 4096;
    }
    const int16_t ch = l.channel;
    if (ch == kChannelOther || ch == 0 || ch == 2 || ch == 6) return true;
    const bool lane_channel = ch >= 10 && ch <= 99;
    const int32_t unit = ch % 10;
    if (lane_channel && (unit == 6 || unit == 7)) return true;

    const std::string_view v = Value(l);
    const int64_t n = static_cast<int64_t>(v.size() / 2);
    if (n == 0) return true;
    const int64_t bar_bits = c_->BarInfos[static_cast<size_t>(k)].bits;
    if (lane_channel && unit <= 5) return ApplyNoteTokens(l, cur_bit_count_, bar_bits, n);
    // Token i lies at cur_bit_count + floor(i * bar_bits / n), stepped without a division.
    const int64_t step = bar_bits / n, step_rem = bar_bits % n;
    int64_t offset = 0, rem = 0;
    const int64_t base = cur_bit_count_;
    const int64_t total = c_->total_bits;
    const char* s = v.data();

    for (int64_t i = 0; i < n; ++i, offset += step, rem += step_rem) {
      if (rem >= n) {
        rem -= n;
        ++offset;
      }
      const char a = s[2 * i], b = s[2 * i + 1];
      if (a == '0' && b == '0') continue;
      const int64_t p64 = base + offset;
      const std::string_view tok(s + 2 * i, 2);
      if (p64 >= total) return PastEnd(l, tok, p64);
      const int32_t p = static_cast<int32_t>(p64);

      // Notes took the loop above: what is left is lane effects and events.
      const bool ok = lane_channel ? ApplyLaneEffectToken(l, unit, p, tok) : ApplyEventToken(l, p, tok);
      if (!ok) return false;
    }
    return true;
  }

  // A token of lane alpha (x8) or angle (x9) at bit p.
  bool ApplyLaneEffectToken(const Line& l, int32_t unit, int32_t p, std::string_view tok) {
    const int16_t ch = l.channel;
    if (l.sub > 5) return true;
    const size_t side = static_cast<size_t>(ch / 10 - 1);  // pass 1 let only 18/19/28/29 through
    const size_t lane = l.sub == 0 ? 5 : static_cast<size_t>(l.sub - 1);
    if (unit == 8) {
      const auto it = c_->LaneAlphaEventKeys.find(tok);
      if (it == c_->LaneAlphaEventKeys.end()) return Undefined(l, tok, "ALP");
      c_->LaneAlphaEvents[side][lane].EventInfo.emplace_back(p, it->second);
    } else {
      const auto it = c_->LaneAngleEventKeys.find(tok);
      if (it == c_->LaneAngleEventKeys.end()) return Undefined(l, tok, "ANG");
      c_->LaneAngleEvents[side][lane].EventInfo.emplace_back(p, it->second);
    }
    return true;
  }

  // A token of an event channel (01, 03-05, 07-09, SC) at bit p.
  bool ApplyEventToken(const Line& l, int32_t p, std::string_view tok) {
    switch (l.channel) {
      case 1: {
        const auto t = ParseInt(tok);
        if (!t) break;
        auto& list = c_->PartialAutoEvents.EventInfo;
        if (*t % 2 != 0) {
          list.emplace_back(p, -1);
        } else if (!list.empty()) {
          list.back().SetDuration(p);
        }
        break;
      }
      case 3:
        c_->TempoChangeEvents.EventInfo.emplace_back(p, TempoSpeed{static_cast<float>(*ParseHex(tok))});
        tempo_lines_.push_back(l.off);
        break;
      case 4: {
        const auto it = c_->BackgroundEffectEventKeys.find(tok);
        if (it == c_->BackgroundEffectEventKeys.end()) return Undefined(l, tok, "BGE");
        c_->BackgroundEffectEvents.EventInfo.emplace_back(p, it->second);
        break;
      }
      case 5: {
        const auto t = ParseInt(tok);
        if (!t || *t <= 0) break;
        const size_t hand = static_cast<size_t>(*t / 10);  // pass 1 let only hands 0 and 1 through
        const int32_t d = *t % 10;
        if (d >= 1 && d <= 6) {
          auto& list = c_->GuideHandPosEvents[hand].EventInfo;
          if (!list.empty()) list.back().SetEndPointAndDuration(p, d);
          list.emplace_back(p, GuideHandPos{d, d});
        } else if (d >= 7) {
          const float size = d == 7 ? 0.0f : (d == 8 ? 0.7f : 1.0f);
          auto& list = c_->GuideHandSizeEvents[hand].EventInfo;
          if (!list.empty()) list.back().SetEndPointAndDuration(p, size);
          list.emplace_back(p, GuideHandSize{size, size});
        }
        break;
      }
      case 7: {
        const auto key = ParseInt(tok);
        const auto it = key ? c_->TextEventKeys.find(*key) : c_->TextEventKeys.end();
        if (it == c_->TextEventKeys.end()) return Undefined(l, tok, "TXT");
        event_text_bytes_ += static_cast<int64_t>(it->second.txt.size());
        if (event_text_bytes_ > Cons::MAX_EVENT_TEXT_BYTES)
          return Fail(LineOf(l), tok,
                      "text events would hold more than " + std::to_string(Cons::MAX_EVENT_TEXT_BYTES) +
                          " bytes of text at " + Quote(tok));
        c_->TextEvents.EventInfo.emplace_back(p, *key, it->second);
        break;
      }
      case 8: {
        const auto it = c_->TempoChangeEventKeys.find(tok);
        if (it == c_->TempoChangeEventKeys.end()) return Undefined(l, tok, "BPM");
        c_->TempoChangeEvents.EventInfo.emplace_back(p, it->second);
        tempo_lines_.push_back(l.off);
        break;
      }
      case 9: {
        const auto it = c_->StoppingEventKeys.find(tok);
        if (it == c_->StoppingEventKeys.end()) return Undefined(l, tok, "STOP");
        c_->StoppingEvents.EventInfo.emplace_back(p, it->second);
        stop_lines_.push_back(l.off);
        break;
      }
      case kChannelScroll: {
        const auto it = c_->ScrollSpeedEventKeys.find(tok);
        if (it == c_->ScrollSpeedEventKeys.end()) return Undefined(l, tok, "SCROLL");
        c_->ScrollSpeedEvents.EventInfo.emplace_back(p, it->second);
        break;
      }
      default:
        break;
    }
    return true;
  }

  // The play clock is a float that sums frame times: a chart whose music runs for
  // days (a tempo of 1e-38, stops of two million bits on every bar) would never end.
  // Sums the music time the way the timeline does (a bit lasts 1.25 / |tempo| s, a
  // stop adds its bits at the tempo in force) and names the line that goes too far.
  bool CheckMusicLength() {
    struct Change {
      int32_t bit;
      int32_t order;  // read order among changes on the same bit
      bool stop;
      float value;    // tempo, or stop length in bits
      uint32_t off;   // where the line that placed it holds its tokens
    };
    std::vector<Change> changes;
    const auto& tempos = c_->TempoChangeEvents.EventInfo;
    const auto& stops = c_->StoppingEvents.EventInfo;
    changes.reserve(tempos.size() + stops.size());
    for (size_t i = 0; i < tempos.size(); ++i)
      changes.push_back({tempos[i].trigger_bit, static_cast<int32_t>(i), false, tempos[i].tempoSpeed.bpm, tempo_lines_[i]});
    for (size_t i = 0; i < stops.size(); ++i)
      changes.push_back({stops[i].trigger_bit, static_cast<int32_t>(i), true,
                         static_cast<float>(stops[i].stopping.bit), stop_lines_[i]});
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
      if (a.bit != b.bit) return a.bit < b.bit;
      if (a.stop != b.stop) return a.stop < b.stop;
      return a.order < b.order;
    });
    double seconds = 0;
    float tempo = c_->bpm_on_start;
    std::optional<uint32_t> tempo_off;  // none: the BPM header's tempo
    int32_t at = 0;
    int32_t last_tempo_bit = -1, last_stop_bit = -1;
    auto over = [&] { return !std::isfinite(seconds) || seconds > Cons::MAX_MUSIC_SECONDS; };
    auto too_long = [&](int32_t line, const std::string& what) {
      return Fail(line, what,
                  what + " makes the chart's music last more than " +
                      std::to_string(static_cast<int>(Cons::MAX_MUSIC_SECONDS)) + " s");
    };
    auto tempo_name = [&] {
      char buf[48];
      std::snprintf(buf, sizeof buf, "tempo %g", static_cast<double>(tempo));
      return std::string(buf);
    };
    for (const Change& ch : changes) {
      seconds += static_cast<double>(ch.bit - at) * 1.25 / std::fabs(static_cast<double>(tempo));
      at = ch.bit;
      if (over()) return too_long(tempo_off ? LineAt(*tempo_off) : p_.bpm_line, tempo_name());
      if (ch.stop) {
        if (ch.bit == last_stop_bit) continue;  // of several on one bit only the first applies
        last_stop_bit = ch.bit;
        seconds += static_cast<double>(ch.value) * 1.25 / std::fabs(static_cast<double>(tempo));
        if (over())
          return too_long(LineAt(ch.off), "a stop of " + std::to_string(static_cast<int64_t>(ch.value)) + " bits at " +
                                       tempo_name());
      } else if (ch.bit != last_tempo_bit) {
        last_tempo_bit = ch.bit;
        tempo = ch.value;
        tempo_off = ch.off;
      }
    }
    seconds += static_cast<double>(c_->total_bits - at) * 1.25 / std::fabs(static_cast<double>(tempo));
    if (over()) return too_long(tempo_off ? LineAt(*tempo_off) : p_.bpm_line, tempo_name());
    return true;
  }

  // Bits below the running start can get no further notes: move their
  // entries into the pool, bit by bit in read order (a stable counting sort
  // over the window), so the pending list stays about one bar long and the
  // pool is written front to back.
  void FlushNotesBefore(int32_t to) {
    if (to <= flushed_bit_) return;
    auto& pool_note = c_->note_pool_;
    auto& pool_channel = c_->channel_pool_;
    int32_t pos = static_cast<int32_t>(pool_note.size());
    for (int32_t b = flushed_bit_; b < to; ++b) {
      first_[static_cast<size_t>(b)] = pos;
      pos += c_->Notes[static_cast<size_t>(b)].curIndex;
    }
    pool_note.resize(static_cast<size_t>(pos));
    pool_channel.resize(static_cast<size_t>(pos));
    size_t keep = 0;
    for (const NoteEntry& e : pending_) {
      if (e.bit < to) {
        const size_t at = static_cast<size_t>(first_[static_cast<size_t>(e.bit)]++);
        pool_note[at] = e.value;
        pool_channel[at] = e.channel;
      } else {
        pending_[keep++] = e;
      }
    }
    pending_.resize(keep);
    flushed_bit_ = to;
  }

  // first_[b] ends as the end of bit b's entries in the pool.
  void SetNotePointers() {
    FlushNotesBefore(c_->total_bits);
    for (size_t b = 0; b < c_->Notes.size(); ++b) {
      NOTES& rec = c_->Notes[b];
      if (rec.curIndex == 0) continue;
      const size_t first = static_cast<size_t>(first_[b] - rec.curIndex);
      rec.note = c_->note_pool_.data() + first;
      rec.channel = c_->channel_pool_.data() + first;
    }
  }

  // What pass 1 made of the text.
  Parsed p_;
  std::optional<ChartError> error_;

  // One pass 2.
  Lx_ChartSystem* c_ = nullptr;
  ChartRandom rand_;
  std::optional<int32_t> fixed_draw_;
  int32_t randrange_ = 1;
  int32_t randint_ = 0;
  bool state_read_if_ = false;
  bool state_inside_if_ = false;
  bool state_read_line_ = true;
  int32_t cur_bar_count_ = 0;
  int32_t cur_bit_count_ = 0;
  std::vector<NoteEntry> pending_;  // notes on bits not yet flushed, in read order
  std::vector<int32_t> first_;      // per bit: next free pool slot while flushing
  int32_t flushed_bit_ = 0;
  size_t flush_at_ = 4096;
  int64_t event_text_bytes_ = 0;
  std::vector<uint32_t> tempo_lines_;  // per tempo event, the text offset of the line that placed it
  std::vector<uint32_t> stop_lines_;   // per stop event
};

Lx_ChartSystem::Lx_ChartSystem(std::string_view textfile, ChartReadContext context)
    : seed(context.seed ? *context.seed : FreshSeed()),
      draw_(context.draw),
      language_(std::move(context.language)),
      script_lookup_(std::move(context.script_lookup)),
      impact_effects_(context.impact_effects) {
  LoadChart(textfile);
}

void Lx_ChartSystem::InitChartEventPointers() {
  TempoChangeEvents = {};
  ScrollSpeedEvents = {};
  StoppingEvents = {};
  BackgroundEffectEvents = {};
  TextEvents = {};
  PartialAutoEvents = {};
  GuideHandPosEvents = {};
  GuideHandSizeEvents = {};
  LaneAngleEvents = {};
  LaneAlphaEvents = {};
}

void Lx_ChartSystem::Clear() {
  show_gravity_lane = false;
  bpm_on_start = 0.0f;
  total_bars = 0;
  total_bits = 0;
  randrange = 1;
  randint = 0;
  BarInfos.clear();
  Notes.clear();
  TempoChangeEventKeys.clear();
  ScrollSpeedEventKeys.clear();
  StoppingEventKeys.clear();
  LaneAngleEventKeys.clear();
  LaneAlphaEventKeys.clear();
  BackgroundEffectEventKeys.clear();
  TextEventKeys.clear();
  ExtraCommands.clear();
  InitChartEventPointers();
  note_pool_.clear();
  channel_pool_.clear();
}

// Keeps the error and the draw for a report, drops everything half read.
void Lx_ChartSystem::DropHalfRead() {
  const int32_t keep_range = randrange, keep_int = randint;
  std::optional<ChartError> e = std::move(error);
  Clear();
  randrange = keep_range;
  randint = keep_int;
  error = std::move(e);
}

bool Lx_ChartSystem::LoadChart(std::string_view textfile) {
  Clear();
  error.reset();
  ChartReadContext context;
  context.language = language_;
  context.script_lookup = script_lookup_;
  context.impact_effects = impact_effects_;
  ChartReader reader(textfile, context);
  if (!reader.Parse()) {
    error = reader.error();
    return false;
  }
  if (reader.Apply(*this, seed, draw_)) return true;
  DropHalfRead();
  return false;
}

EveryBranchResult EveryBranch::Read(std::string_view text, const ChartReadContext& context,
                                    const std::function<bool(const Lx_ChartSystem&, int32_t)>& each) {
  EveryBranchResult r;
  ChartReader reader(text, context);
  const uint64_t seed = context.seed ? *context.seed : 0;
  if (!reader.Parse()) {
    Lx_ChartSystem failed;
    failed.seed = seed;
    failed.error = reader.error();
    r.ok = false;
    r.reads = 1;
    r.draw_groups = 1;
    each(failed, 0);
    return r;
  }
  const std::vector<int32_t> groups = reader.DrawGroups();
  r.draw_groups = static_cast<int32_t>(groups.size());
  // Past the limit, draws spread over the groups stand for the rest.
  const size_t reads = std::min<size_t>(groups.size(), kMaxReads);
  std::vector<int32_t> draws(reads);
  for (size_t i = 0; i < reads; ++i) draws[i] = groups[i * groups.size() / reads];

  // One read: a fresh chart from a copy of the reader (the parse is shared).
  auto read_one = [&](ChartReader& rd, int32_t draw, bool& ok) {
    Lx_ChartSystem chart;
    chart.language_ = context.language;
    chart.script_lookup_ = context.script_lookup;
    chart.draw_ = draw;
    chart.impact_effects_ = context.impact_effects;
    ok = rd.Apply(chart, seed, draw);
    if (!ok) chart.DropHalfRead();
    return each(chart, draw);
  };
  for (int32_t draw : draws) {
    bool ok = true;
    const bool go_on = read_one(reader, draw, ok);
    ++r.reads;
    r.ok = r.ok && ok;
    if (!go_on || !ok) break;
  }
  return r;
}

}  // namespace lx
