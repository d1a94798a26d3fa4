// Five-key mania charts in the .osu format: times in milliseconds of the music, timing points
// for tempo, metre and scroll speed, hit objects as taps and holds on five columns.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "chart/import/import_text.h"
#include "chart/import/importers.h"
#include "chart/import/native_writer.h"
#include "chart/import/time_grid.h"

namespace lx::chart_import {

namespace {

using detail::Line;

// Times are in seconds. The end is set only for holds, and the line number lets later steps report
// the object's place in the file.
struct OsuObject {
  double t = 0, end = 0;
  int32_t lane = 0;
  bool hold = false;
  int32_t line = 0;
};
// Every accepted timing point adds one of these, so tempo points and scroll points share a single
// timeline.
struct SvPoint {
  double t = 0;
  double mult = 1;
  bool resets = false;  // an uninherited point: the speed goes back to 1
  int32_t line = 0;
};

// "Key: value" / "Key:value".
bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
  // Only the first colon separates, so "Title:A:B" keeps the value "A:B". Without a colon, key and
  // value are left untouched.
  const size_t c = line.find(':');
  if (c == std::string_view::npos) return false;
  key = detail::Trim(line.substr(0, c));
  value = detail::Trim(line.substr(c + 1));
  return true;
}

// What the line readers collect before anything is sorted or checked. The zero defaults for mode
// and key count fail the checks in ImportOsu, so a file that leaves either out is rejected.
struct OsuFile {
  bool format_line = false;
  int32_t mode = 0, keys = 0, mode_line = 0, keys_line = 0;
  std::vector<TimingSection> sections;
  std::vector<SvPoint> sv;
  std::vector<OsuObject> objects;
  std::string title, title_unicode, artist, artist_unicode;
  int32_t key_sounds = 0, key_sound_line = 0;
};

// [Events]: the background picture becomes the cover; video and storyboard are dropped.
void ReadEventLine(const Line& l, ImportResult& r) {
  ImportReport& rep = r.report;
  const std::string_view s = l.text;
  const auto f = detail::Split(s, ',');
  if (f.size() >= 3 && (f[0] == "0" || f[0] == "Background")) {
    std::string name(detail::Trim(f[2]));
    // The length test keeps a lone quote mark from counting as both the opening and the closing
    // one.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    r.meta.cover_file = detail::CleanText(name);
    rep.Converted(l.number, "background picture, as the cover");
  } else if (f[0] == "1" || f[0] == "Video") {
    // The last branch below leaves out breaks, which are skipped without an entry in the report.
    rep.Dropped(l.number, "background video");
  } else if (f[0] != "2" && f[0] != "Break") {
    // Sprites, animations, samples and their command lines.
    rep.Dropped(l.number, "storyboard");
  }
}

// [TimingPoints]: uninherited points give tempo and metre, inherited ones the scroll speed.
void ReadTimingPoint(const Line& l, OsuFile& file, ImportReport& rep) {
  const std::string_view s = l.text;
  const auto f = detail::Split(s, ',');
  const auto t = f.size() >= 2 ? detail::ToDouble(f[0]) : std::nullopt;
  const auto beat = f.size() >= 2 ? detail::ToDouble(f[1]) : std::nullopt;
  if (!t || !beat) {
    rep.Dropped(l.number, "timing points that do not read");
    return;
  }
  // With seven or more fields the flag decides. Shorter lines lack it, so the sign of the beat
  // length does: positive sets a tempo, zero or negative a scroll speed.
  const bool uninherited = f.size() >= 7 ? detail::Trim(f[6]) != "0" : *beat > 0;
  const int32_t effects = f.size() >= 8 ? static_cast<int32_t>(detail::ToInt(f[7]).value_or(0)) : 0;
  if (effects & 1) rep.Dropped(l.number, "kiai time");
  if (uninherited) {
    // The flag can mark a point as uninherited whatever its beat length is. Tempos are later
    // computed as 60 / beat, so zero and negative lengths must stop here.
    if (!(*beat > 0)) {
      rep.Dropped(l.number, "timing points with a tempo that is not positive");
      return;
    }
    int32_t meter = f.size() >= 3 ? static_cast<int32_t>(detail::ToInt(f[2]).value_or(4)) : 4;
    if (meter < 1 || meter > 64) {
      rep.Changed(l.number, "metres outside 1-64 beats, read as 4");
      meter = 4;
    }
    // Milliseconds become seconds here: a beat length of 500 is stored as 0.5, which is 120 BPM.
    file.sections.push_back({*t / 1000.0, *beat / 1000.0, meter, l.number});
    // The matching reset ends any earlier scroll multiplier at this time.
    file.sv.push_back({*t / 1000.0, 1.0, true, l.number});
  } else {
    // Negative lengths are percentages turned upside down: -50 gives 2x, -200 gives 0.5x. Values
    // that are not negative count as 1x, which also avoids dividing by zero.
    double mult = *beat < 0 ? -100.0 / *beat : 1.0;
    if (mult < 0.1 || mult > 10) {
      rep.Changed(l.number, "scroll speeds outside 0.1x-10x, held at the limit");
      mult = std::clamp(mult, 0.1, 10.0);
    }
    file.sv.push_back({*t / 1000.0, mult, false, l.number});
  }
}

// [HitObjects]: taps and holds on the columns; anything else is dropped.
void ReadHitObject(const Line& l, OsuFile& file, ImportReport& rep) {
  const std::string_view s = l.text;
  const auto f = detail::Split(s, ',');
  const auto x = f.size() >= 5 ? detail::ToDouble(f[0]) : std::nullopt;
  const auto t = f.size() >= 5 ? detail::ToDouble(f[2]) : std::nullopt;
  const auto type = f.size() >= 5 ? detail::ToInt(f[3]) : std::nullopt;
  if (!x || !t || !type) {
    rep.Dropped(l.number, "hit objects that do not read");
    return;
  }
  OsuObject o;
  o.t = *t / 1000.0;
  o.line = l.number;
  // The key count has to be known by now, so a [Difficulty] section must come before the hit
  // objects for the lanes to be right. The minimum of 1 keeps the clamp below valid when no count
  // was read.
  const int32_t k = std::max(file.keys, 1);
  // The 512 units of width are divided evenly among the columns. With five keys, x = 256 gives 2.5
  // and so lane 2, while x = 512 gives 5 and is held at lane 4.
  o.lane = std::clamp(static_cast<int32_t>(std::floor(*x * k / 512.0)), 0, k - 1);
  const int64_t hitsound = detail::ToInt(f[4]).value_or(0);
  std::string_view sample = f.size() >= 6 ? f.back() : std::string_view{};
  // The type is a set of bits: 128 marks a hold and 1 a tap. The hold bit is tested first, so an
  // object with both becomes a hold.
  if (*type & 128) {
    o.hold = true;
    const auto parts = f.size() >= 6 ? detail::Split(f[5], ':') : std::vector<std::string_view>{};
    const auto end = parts.empty() ? std::nullopt : detail::ToDouble(parts[0]);
    if (!end) {
      rep.Dropped(l.number, "hold notes without an end time");
      return;
    }
    o.end = *end / 1000.0;
    // The hit sample follows the end time: "end:set:add:index:volume:file".
    sample = parts.size() > 1 ? f[5].substr(parts[0].size() + 1) : std::string_view{};
  } else if (!(*type & 1)) {
    rep.Dropped(l.number, "sliders and spinners (not mania objects)");
    return;
  }
  const auto sp = detail::Split(sample, ':');
  // The file name is the fifth part. "0:0:0:0:" does split into five, but the last is empty and so
  // names no file.
  const bool custom_file = sp.size() >= 5 && !detail::Trim(sp[4]).empty();
  if (hitsound != 0 || custom_file) {
    // Only counted here, so that ImportOsu can report them all in one entry at the first line that
    // has one. Objects dropped above do not count.
    ++file.key_sounds;
    if (!file.key_sound_line) file.key_sound_line = l.number;
  }
  file.objects.push_back(o);
}

// Every line into `file`, in the sections the format gives; false when it is no .osu file.
bool ReadOsu(const std::vector<Line>& lines, OsuFile& file, ImportResult& r) {
  ImportReport& rep = r.report;
  // Holds until the next bracketed line. Names are compared exactly, and lines in sections not
  // handled below are passed over in silence.
  std::string section;
  for (const Line& l : lines) {
    const std::string_view s = l.text;
    // Blank and comment lines are skipped before the format check, so they may come ahead of the
    // format line. A file with nothing else returns true with format_line still false, which
    // ImportOsu reports as empty.
    if (s.empty() || s.substr(0, 2) == "//") continue;
    if (!file.format_line) {
      if (!detail::StartsWithNoCase(s, "osu file format")) {
        rep.Error(l.number, "not an .osu chart (it does not start with \"osu file format\")");
        return false;
      }
      file.format_line = true;
      continue;
    }
    if (s.front() == '[' && s.back() == ']') {
      section = std::string(s.substr(1, s.size() - 2));
      continue;
    }
    std::string_view key, value;
    if (section == "General" && KeyValue(s, key, value)) {
      if (key == "AudioFilename") r.meta.music_file = detail::CleanText(value);
      if (key == "PreviewTime") {
        // A negative time leaves the default of -1, meaning that no preview is given.
        if (auto v = detail::ToDouble(value); v && *v >= 0) r.meta.preview_seconds = *v / 1000.0;
      }
      // The comma joins both assignments under the one condition. A mode that does not read
      // becomes -1, which ImportOsu rejects.
      if (key == "Mode") file.mode = static_cast<int32_t>(detail::ToInt(value).value_or(-1)), file.mode_line = l.number;
    } else if (section == "Metadata" && KeyValue(s, key, value)) {
      if (key == "Title") file.title = detail::CleanText(value);
      if (key == "TitleUnicode") file.title_unicode = detail::CleanText(value);
      if (key == "Artist") file.artist = detail::CleanText(value);
      if (key == "ArtistUnicode") file.artist_unicode = detail::CleanText(value);
      if (key == "Creator") r.meta.designer = detail::CleanText(value);
      if (key == "Version") r.meta.label = detail::CleanText(value);
      if (key == "Source") r.meta.genre = detail::CleanText(value);
    } else if (section == "Difficulty" && KeyValue(s, key, value)) {
      if (key == "CircleSize")
        file.keys = static_cast<int32_t>(std::lround(detail::ToDouble(value).value_or(0))), file.keys_line = l.number;
      if (key == "OverallDifficulty") rep.Dropped(l.number, "judgment windows (OverallDifficulty): the game's own windows apply");
      if (key == "HPDrainRate") rep.Dropped(l.number, "health drain (HPDrainRate): the game's own gauge applies");
    } else if (section == "Events") {
      ReadEventLine(l, r);
    } else if (section == "TimingPoints") {
      ReadTimingPoint(l, file, rep);
    } else if (section == "HitObjects") {
      ReadHitObject(l, file, rep);
    }
  }
  return true;
}

// Scroll speed: the mania speed follows the tempo against the main tempo, as ours does,
// times the inherited points' multiplier. Bars whose tempo was bent to land on the music
// are evened out so that only the multiplier shows.
void AddScrollChanges(const TimeGrid& grid, const std::vector<SvPoint>& sv, NativeChart& nc, ImportReport& rep) {
  // The map puts the changes in chart order and keeps one speed for each place, the last one
  // stored. A scroll point right at a bar's start thus replaces the value set for the bar itself.
  std::map<std::pair<int32_t, int32_t>, double> at;  // (bar, bit) -> speed
  size_t k = 0;
  double mult = 1;
  int32_t sv_count = 0, sv_line = 0;
  for (size_t i = 0; i < grid.bars.size(); ++i) {
    const GridBar& b = grid.bars[i];
    // The last bar has no successor, so its end is set beyond any real time and it takes all the
    // remaining points.
    const double bar_end = i + 1 < grid.bars.size() ? grid.bars[i + 1].start : 1e300;
    // Dividing by the bar's own tempo cancels the bend. With a section at 120 BPM, a bar bent to
    // 125 and a multiplier of 1, the stored speed is 0.96, and 125 * 0.96 is 120 again.
    at[{static_cast<int32_t>(i), 0}] = mult * b.section_bpm / b.tempo;
    // k carries on from bar to bar, which relies on sv being sorted by time. The small margin
    // leaves a point that falls on the next bar's start to that bar.
    for (; k < sv.size() && sv[k].t < bar_end - 1e-6; ++k) {
      mult = sv[k].resets ? 1.0 : sv[k].mult;
      if (!sv[k].resets) {
        ++sv_count;
        if (!sv_line) sv_line = sv[k].line;
      }
      // Points from before the first bar are moved to its start, so the last of them sets the
      // opening speed.
      const auto p = grid.Place(std::max(sv[k].t, b.start));
      // The tempo comes from the bar that Place returned, since that is where the change will
      // stand.
      at[{p.bar, p.bit}] = mult * grid.bars[static_cast<size_t>(p.bar)].section_bpm / grid.bars[static_cast<size_t>(p.bar)].tempo;
    }
  }
  double shown = 1.0;
  for (const auto& [pos, speed] : at) {
    // Only real changes become objects. The comparison starts from 1, so a chart that stays at
    // normal speed gets none.
    if (std::fabs(speed - shown) < 1e-6) continue;
    nc.objects.push_back({pos.first, pos.second, kChannelScroll, {}, speed});
    shown = speed;
  }
  if (sv_count) rep.Converted(sv_line, "scroll speed changes (inherited timing points)", sv_count);
}

// Notes, lane by lane in time order: one note per place, nothing inside a hold.
void AddNotes(const std::vector<OsuObject>& objects, const TimeGrid& grid, double start, NativeChart& nc,
              ImportResult& r) {
  ImportReport& rep = r.report;
  // Starting far in the past means that no lane is blocked before its first hold.
  std::array<double, 5> busy_until{-1e300, -1e300, -1e300, -1e300, -1e300};
  std::array<std::pair<int32_t, int32_t>, 5> last_pos{};
  std::array<bool, 5> any{};
  double worst_shift = 0;
  int32_t shifted = 0, shifted_line = 0;
  for (const auto& o : objects) {
    // The half millisecond absorbs rounding, so a note exactly at the start is kept.
    if (o.t < start - 0.0005) {
      rep.Dropped(o.line, "notes in the music's first " + std::to_string(static_cast<int>(std::lround(start * 1000))) +
                              " ms, before the play can start");
      continue;
    }
    const auto p = grid.Place(o.t);
    const size_t lane = static_cast<size_t>(o.lane);
    // Since the objects arrive in time order, remembering one end time per lane is enough. The
    // tolerance lets a note begin just as the hold ends.
    if (o.t < busy_until[lane] - 0.0005) {
      rep.Dropped(o.line, "notes inside a hold note of their lane");
      continue;
    }
    // Places are compared rather than times, because two notes a fraction of a millisecond apart
    // can land on the same bit. The any flag is needed since last_pos starts out as bar 0, bit 0,
    // which is a valid place.
    if (any[lane] && last_pos[lane] == std::make_pair(p.bar, p.bit)) {
      rep.Dropped(o.line, "notes on top of another note");
      continue;
    }
    auto note_shift = [&](const TimeGrid::Placed& q, double t) {
      const double d = std::fabs(q.time - t);
      // Shifts up to a millisecond are not counted as moved. Both ends of a hold go through here,
      // so one hold can add two to the count.
      if (d > 0.001) {
        ++shifted;
        if (!shifted_line) shifted_line = o.line;
      }
      worst_shift = std::max(worst_shift, d);
    };
    note_shift(p, o.t);
    if (o.hold) {
      const auto e = grid.Place(o.end);
      // Pairs compare by bar first and then by bit, so this catches an end that lands on or before
      // the start. Such a tap leaves busy_until alone and does not block its lane.
      if (std::make_pair(e.bar, e.bit) <= std::make_pair(p.bar, p.bit)) {
        rep.Changed(o.line, "hold notes too short to hold, kept as taps");
        nc.objects.push_back({p.bar, p.bit, LaneChannel(o.lane), kTapToken});
        ++r.notes;
      } else {
        note_shift(e, o.end);
        nc.objects.push_back({p.bar, p.bit, LaneChannel(o.lane), HoldStartToken(o.lane)});
        nc.objects.push_back({e.bar, e.bit, LaneChannel(o.lane), HoldEndToken(o.lane)});
        busy_until[lane] = o.end;
        ++r.notes;
        ++r.holds;
      }
    } else {
      nc.objects.push_back({p.bar, p.bit, LaneChannel(o.lane), kTapToken});
      ++r.notes;
    }
    any[lane] = true;
    last_pos[lane] = {p.bar, p.bit};
  }
  // Reads the first object without a check, so the list must not be empty; ImportOsu makes sure of
  // that before calling. Holds are part of r.notes and are subtracted to leave the taps.
  rep.Converted(objects.front().line, "notes", r.notes - r.holds);
  if (r.holds) rep.Converted(objects.front().line, "hold notes", r.holds);
  if (shifted)
    rep.Changed(shifted_line,
                "notes off the 1/192-bar grid, moved by up to " + std::to_string(static_cast<int>(std::ceil(worst_shift * 1000))) + " ms",
                shifted);
}

}  // namespace

// Runs in a fixed order: read everything, reject what cannot be mapped, sort by time, find the
// main tempo, lay out the bars, then place the objects and write. Each early return follows an
// error in the report and leaves r.text empty.
ImportResult ImportOsu(std::string_view text, const ImportOptions& options) {
  ImportResult r;
  ImportReport& rep = r.report;
  OsuFile file;
  if (!ReadOsu(detail::SplitLines(text), file, r)) return r;
  std::vector<TimingSection>& sections = file.sections;
  std::vector<SvPoint>& sv = file.sv;
  std::vector<OsuObject>& objects = file.objects;
  if (!file.format_line) {
    rep.Error(0, "the file is empty");
    return r;
  }
  if (file.mode != 3) {
    rep.Error(file.mode_line, "not a mania chart (Mode " + std::to_string(file.mode) + "); only Mode 3 charts have lanes");
    return r;
  }
  if (file.keys != 5) {
    rep.Error(file.keys_line, "a " + std::to_string(file.keys) + "-key chart; only five-key charts map onto the five lanes");
    return r;
  }
  if (sections.empty()) {
    rep.Error(0, "no timing point gives a tempo");
    return r;
  }
  if (objects.empty()) {
    rep.Error(0, "the chart has no notes");
    return r;
  }
  if (file.key_sounds) rep.Dropped(file.key_sound_line, "hit sounds (the game plays its own key sounds)", file.key_sounds);
  r.meta.title = !file.title_unicode.empty() ? file.title_unicode : file.title;
  r.meta.artist = !file.artist_unicode.empty() ? file.artist_unicode : file.artist;
  if (!options.music_file.empty()) r.meta.music_file = options.music_file;

  // AddNotes and AddScrollChanges both rely on time order. Stability matters for equal times:
  // where a tempo point is followed in the file by a scroll point at the same moment, the reset
  // has to be applied first or it would wipe out the multiplier.
  std::stable_sort(sections.begin(), sections.end(), [](auto& a, auto& b) { return a.t < b.t; });
  std::stable_sort(sv.begin(), sv.end(), [](auto& a, auto& b) { return a.t < b.t; });
  std::stable_sort(objects.begin(), objects.end(), [](auto& a, auto& b) { return a.t < b.t; });

  // The tempo the chart spends the longest at sets the reference speed of the scroll.
  double last_t = 0;
  // A hold can outlast notes that start after it, so the last object in order need not be the one
  // that ends last.
  for (const auto& o : objects) last_t = std::max(last_t, o.hold ? o.end : o.t);
  std::map<double, double> spent;
  for (size_t i = 0; i < sections.size(); ++i) {
    // The last section counts up to the end of the notes; the maximum below keeps a section that
    // begins after them from adding negative time.
    const double until = i + 1 < sections.size() ? sections[i + 1].t : last_t;
    // Rounding to a thousandth of a BPM lets sections of the same tempo add up even if their beat
    // lengths differ slightly: 333.3333 ms and 333.33333333 ms both count as 180.
    spent[std::nearbyint(60.0 / sections[i].beat * 1000) / 1000] += std::max(0.0, until - sections[i].t);
  }
  double main_bpm = 60.0 / sections.front().beat, most = -1;
  for (const auto& [bpm, secs] : spent)
    if (secs > most) most = secs, main_bpm = bpm;
  r.meta.bpm = main_bpm;
  rep.Converted(sections.front().line, "tempo and metre changes (timing points)", static_cast<int32_t>(sections.size()));

  const double start = ChartStartInMusic();
  // The grid runs half a second past the last note or hold end, so that there are bars to place
  // them in.
  TimeGrid grid = BuildTimeGrid(sections, start, last_t + 0.5);

  NativeChart nc;
  nc.bpm = main_bpm;
  for (const auto& b : grid.bars) nc.bar_bits.push_back(b.bits);
  // The chart's header tempo is already main_bpm, so a first bar at that tempo needs no change.
  // Later bars get an object only where they differ from the bar before.
  double tempo = main_bpm;
  for (size_t i = 0; i < grid.bars.size(); ++i) {
    if (std::fabs(grid.bars[i].tempo - tempo) > 1e-9) {
      nc.objects.push_back({static_cast<int32_t>(i), 0, kChannelBpm, {}, grid.bars[i].tempo});
      tempo = grid.bars[i].tempo;
    }
  }
  AddScrollChanges(grid, sv, nc, rep);
  AddNotes(objects, grid, start, nc, r);
  // Built only now, when title, artist, music file and the fields from the reader are all settled.
  nc.headers = ChartHeaderLines(r.meta);
  auto written = WriteNativeChart(nc);
  if (!written.ok()) {
    rep.Error(0, written.error);
    return r;
  }
  r.text = std::move(written.text);
  return r;
}

}  // namespace lx::chart_import
