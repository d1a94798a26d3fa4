/*
 * Checks a chart of bars and placed objects, then prints it as the game's text. The first pass
 * over the objects assigns keys to tempos, stops and scroll speeds and sorts everything by bar,
 * draw mask and channel. Only then can the text be built, since the key definitions have to be
 * complete before they are written ahead of the bars. Any failed check returns an error with empty
 * text, so a half-written chart never gets out.
 */
#include "chart/import/native_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>

#include "chart/chart_cons.h"

namespace lx::chart_import {

namespace {

constexpr const char* kDigits36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Two base-36 digits, for n from 0 to 1295: 35 gives "0Z", 36 gives "10".
std::string Key36(int32_t n) { return {kDigits36[n / 36], kDigits36[n % 36]}; }

std::string Bar3(int32_t bar) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", bar);
  return buf;
}

std::string ChannelText(int32_t channel) {
  if (channel == kChannelScroll) return "SC";
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", channel);
  return buf;
}

// Keys for the distinct values of one event kind, in order of first use.
class KeyTable {
 public:
  explicit KeyTable(std::string command) : command_(std::move(command)) {}
  // Empty when all 1295 keys are taken.
  std::string KeyFor(const std::string& value_text) {
    auto it = keys_.find(value_text);
    if (it != keys_.end()) return it->second;
    if (order_.size() >= 36 * 36 - 1) return {};
    // Numbering starts at "01" because "00" fills the empty places in data lines and so cannot
    // name a value.
    std::string key = Key36(static_cast<int32_t>(order_.size()) + 1);
    keys_[value_text] = key;
    order_.push_back(value_text);
    return key;
  }
  void Write(std::string& out) const {
    for (const auto& v : order_) out += "#" + command_ + keys_.at(v) + " " + v + "\n";
  }

 private:
  std::string command_;
  std::map<std::string, std::string> keys_;
  std::vector<std::string> order_;
};

// Consecutive draws [first, last] held by a mask, within the draw range.
std::vector<std::pair<int32_t, int32_t>> Runs(uint64_t mask, int32_t range) {
  // Draws 0, 1 and 3 in a range of 4 give (0,1) and (3,3). Checking against the range before
  // shifting keeps the shift count below 64.
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t d = 0; d < range;) {
    if (!((mask >> d) & 1)) {
      ++d;
      continue;
    }
    int32_t e = d;
    while (e + 1 < range && ((mask >> (e + 1)) & 1)) ++e;
    out.emplace_back(d, e);
    d = e + 1;
  }
  return out;
}

struct Placed {
  int32_t bit;
  std::string token;
};

// Data lines of one channel of one bar: objects sharing a bit go to separate lines.
void WriteChannel(std::string& out, int32_t bar, int32_t bits, const std::string& channel,
                  std::vector<Placed> placed) {
  // The loop below compares each object only with the last one in the layer, which finds shared
  // bits only in sorted input. Being stable, the sort also keeps objects on one bit in the order
  // they were added.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.bit < b.bit; });
  while (!placed.empty()) {
    std::vector<Placed> layer, rest;
    for (auto& p : placed) {
      if (!layer.empty() && layer.back().bit == p.bit)
        rest.push_back(std::move(p));
      else
        layer.push_back(std::move(p));
    }
    int32_t g = bits;
    // The greatest common divisor gives the coarsest grid that still hits every object. In a bar
    // of 192 bits, objects at 48 and 96 give g = 48 and four tokens, with the second and third
    // filled. Bit 0 leaves g unchanged, so a lone object at the start needs just one token.
    for (const auto& p : layer) g = std::gcd(g, p.bit);
    const int32_t n = bits / g;
    std::string tokens(static_cast<size_t>(n) * 2, '0');
    for (const auto& p : layer) tokens.replace(static_cast<size_t>(p.bit / g) * 2, 2, p.token);
    out += "#" + Bar3(bar) + channel + ":" + tokens + "\n";
    placed = std::move(rest);
  }
}

}  // namespace

std::string HoldStartToken(int32_t lane) {
  // Each lane takes three consecutive numbers, of which the start uses the first and the end the
  // third: lane 0 has 04 and 06, lane 4 has 16 and 18.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", 4 + 3 * lane);
  return buf;
}
std::string HoldEndToken(int32_t lane) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", 6 + 3 * lane);
  return buf;
}

std::string FloatText(double value) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(value));
  return std::string(buf, r.ptr);
}

std::string BarLengthText(int32_t bits) {
  // The reader multiplies the float it reads by 192 and rounds half to even.
  for (int digits = 4; digits <= 12; ++digits) {
    char buf[32];
    // The first precision that survives the round trip wins. For 64 bits, four digits give
    // "0.3333", and 0.3333 * 192 = 63.99 rounds back to 64.
    std::snprintf(buf, sizeof buf, "%.*g", digits, bits / 192.0);
    const float f = std::strtof(buf, nullptr);
    if (static_cast<int32_t>(std::nearbyint(f * 192.0f)) == bits) return buf;
  }
  return FloatText(bits / 192.0);
}

WriteResult WriteNativeChart(const NativeChart& chart) {
  WriteResult r;
  const int32_t bars = static_cast<int32_t>(chart.bar_bits.size());
  if (bars == 0) return {{}, "the chart has no bars"};
  if (bars > kMaxBars) return {{}, "the chart is " + std::to_string(bars) + " bars long; at most 1000 fit"};
  for (int32_t b : chart.bar_bits)
    if (b < 1 || b > Cons::MAX_BAR_BITS) return {{}, "a bar of " + std::to_string(b) + " steps does not fit"};
  if (!(std::isfinite(chart.bpm) && chart.bpm > 0)) return {{}, "the chart has no usable tempo"};
  const int32_t range = std::clamp(chart.random_range, 1, kMaxDraws);
  // Shifting a 64-bit value by 64 is undefined, so the full range takes the ready-made constant.
  const uint64_t all = range >= 64 ? kAllDraws : ((uint64_t{1} << range) - 1);

  KeyTable bpm_keys("BPM"), stop_keys("STOP"), scroll_keys("SCROLL");
  // bar -> mask -> channel -> placed objects
  std::map<int32_t, std::map<uint64_t, std::map<std::string, std::vector<Placed>>>> grid;
  for (const auto& o : chart.objects) {
    if (o.bar < 0 || o.bar >= bars || o.bit < 0 || o.bit >= chart.bar_bits[static_cast<size_t>(o.bar)])
      return {{}, "an object lies outside its bar (bar " + std::to_string(o.bar) + ", step " + std::to_string(o.bit) + ")"};
    // Mask bits beyond the draw range are cut off; an object left with no draw could never appear
    // and is skipped.
    const uint64_t mask = o.draws & all;
    if (mask == 0) continue;
    std::string token = o.token;
    if (o.channel == kChannelBpm) token = bpm_keys.KeyFor(FloatText(o.value));
    // Stops are rounded to whole bits before the lookup, so values that round alike share one key.
    if (o.channel == kChannelStop) token = stop_keys.KeyFor(std::to_string(static_cast<int64_t>(std::llround(o.value))));
    if (o.channel == kChannelScroll) token = scroll_keys.KeyFor(FloatText(o.value));
    // KeyFor returns an empty string once its table is full, and this check catches that. Note
    // tokens pass through it too and must be exactly two characters, or they would shift the rest
    // of their data line.
    if (token.size() != 2) return {{}, "more than 1295 different tempos, stops or scroll speeds"};
    // A mask that covers the whole range is stored as kAllDraws, so its objects are written
    // outside any conditional block: with a range of 4, 0xF counts as unconditional.
    grid[o.bar][mask == all ? kAllDraws : mask][ChannelText(o.channel)].push_back({o.bit, token});
  }

  std::string& out = r.text;
  for (const auto& [name, value] : chart.headers) out += "#" + name + " " + value + "\n";
  out += "#BPM " + FloatText(chart.bpm) + "\n";
  // Bars after the last object still count: the play runs to the chart's last bar.
  out += "#TOTBAR " + std::to_string(bars - 1) + "\n";
  bpm_keys.Write(out);
  stop_keys.Write(out);
  scroll_keys.Write(out);
  if (range > 1) out += "#RANDOM " + std::to_string(range) + "\n";
  out += "\n";
  for (int32_t bar = 0; bar < bars; ++bar) {
    const int32_t bits = chart.bar_bits[static_cast<size_t>(bar)];
    // Bars of the standard length get no length line.
    if (bits != Cons::BASICBIT) out += "#" + Bar3(bar) + "02:" + BarLengthText(bits) + "\n";
    auto it = grid.find(bar);
    if (it == grid.end()) continue;
    // Unconditional lines first (the map orders kAllDraws last, so take it out first).
    auto write_group = [&](const std::map<std::string, std::vector<Placed>>& channels) {
      for (const auto& [ch, placed] : channels) WriteChannel(out, bar, bits, ch, placed);
    };
    if (auto plain = it->second.find(kAllDraws); plain != it->second.end()) write_group(plain->second);
    for (const auto& [mask, channels] : it->second) {
      if (mask == kAllDraws) continue;
      // A mask with gaps writes its objects once for each run, each time in a block of its own.
      // For draws 2 to 3, "#IFF 2" is an empty branch that uses up draws 0 and 1, and "#ELIF 4"
      // then holds the objects.
      for (const auto& [first, last] : Runs(mask, range)) {
        // IFF takes draws below its number, ELIF the next ones not yet taken.
        if (first == 0) {
          out += "#IFF " + std::to_string(last + 1) + "\n";
        } else {
          out += "#IFF " + std::to_string(first) + "\n";
          out += "#ELIF " + std::to_string(last + 1) + "\n";
        }
        write_group(channels);
        out += "#ENDIF\n";
      }
    }
  }
  return r;
}

}  // namespace lx::chart_import
