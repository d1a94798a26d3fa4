/*
 * Turns a play recording into JSON text and back, and keeps such files in a folder, the shelf. The
 * reader goes from format and version to hash, seed, settings and frames and fails at the first
 * that is unusable, while parts such as the gauge, camera or outcome may be absent. Writing and
 * reading walk the same field lists, so the two sides cannot drift apart. On the shelf the file
 * name is the only index: Put builds it from time, level key and best mark, and List, OfLevel and
 * Prune work from it alone, so a change to the name touches all of them.
 */
#include "gameplay/replay_file.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "platform/fs.h"
#include "platform/json_record.h"

namespace lx {

namespace {

using json::FloatValue;
using Json = json::Json;

constexpr const char* kFormat = "lumavex-replay";
// Bits of a frame's first number. ReadFrame accepts 0 to 3, so a further flag also needs that
// limit raised.
constexpr int kFlagStarted = 1, kFlagDtStep = 2;

// Each field once, for writing and for reading.
template <class G, class F>
void EachGaugeField(G& g, F&& f) {
  // The keys are part of the file format: under a new name, the value in replays already written
  // would no longer be found.
  f("type", g.type);
  f("reward_bonus_rate", g.reward_bonus_rate);
  f("chain_trigger_basepoint_acc1", g.chain_trigger_basepoint_acc1);
  f("chain_trigger_basepoint_acc2", g.chain_trigger_basepoint_acc2);
  f("gauge_charge_basepoint_acc1", g.gauge_charge_basepoint_acc1);
  f("gauge_charge_basepoint_acc2", g.gauge_charge_basepoint_acc2);
  f("gauge_charge_bonus_starts", g.gauge_charge_bonus_starts);
  f("gauge_charge_bonus_mtp", g.gauge_charge_bonus_mtp);
  f("gauge_miss_basepoint", g.gauge_miss_basepoint);
  f("gauge_charge_mtp_for_nonclick", g.gauge_charge_mtp_for_nonclick);
  f("gauge_miss_mtp_for_nonclick", g.gauge_miss_mtp_for_nonclick);
}

// Every setting the core is built from: a superset of the ones that change judgment, so a
// replay never depends on what a later version thinks matters. (Gauge, screen and camera
// are written apart.)
template <class S, class F>
void EachSettingsField(S& s, F&& f) {
  f("opt_note_speed", s.opt_note_speed);
  f("optimized_accel", s.optimized_accel);
  f("note_sync", s.note_sync);
  f("lane_angle", s.lane_angle);
  f("lane_width", s.lane_width);
  f("lane_mid_expand", s.lane_mid_expand);
  f("hitline_y_pos", s.hitline_y_pos);
  f("noteskin_tilted", s.noteskin_tilted);
  f("noteskin_large_size", s.noteskin_large_size);
  f("noteskin_colorcodes", s.noteskin_colorcodes);
  f("multinote", s.multinote);
  f("fastslow", s.fastslow);
  f("keysound_vol", s.keysound_vol);
  f("constant_scroll", s.constant_scroll);
  f("use_max_minus", s.use_max_minus);
  f("autoplay", s.autoplay);
  f("custom_slide_range", s.custom_slide_range);
  f("frame_judging", s.frame_judging);
  f("preview", s.preview);
}

Json SettingsJson(const PlaySettings& s) {
  Json j;
  EachSettingsField(s, [&](const char* key, const auto& v) { json::Put(j, key, v); });
  Json gauge;
  EachGaugeField(s.gauge, [&](const char* key, const auto& v) { json::Put(gauge, key, v); });
  j["gauge"] = std::move(gauge);
  j["screen"] = Json::array({s.screen.w, s.screen.h});
  const PlayCamera& c = s.camera;
  j["camera"] = Json{{"position", Json::array({FloatValue(c.position.x), FloatValue(c.position.y), FloatValue(c.position.z)})},
                     {"fov_y_deg", FloatValue(c.fov_y_deg)},
                     {"near_plane", FloatValue(c.near_plane)},
                     {"far_plane", FloatValue(c.far_plane)}};
  return j;
}

// Refuses anything but a number that is finite as a float. A value of another type leaves `out`
// untouched, so callers that ignore the result keep their default for it.
bool ReadFloat(const Json& j, float& out) {
  if (!j.is_number()) return false;
  out = static_cast<float>(j.get<double>());
  return std::isfinite(out);
}

bool ReadSettings(const Json& j, PlaySettings& s, std::string* error) {
  if (!j.is_object()) {
    *error = "no settings";
    return false;
  }
  EachSettingsField(s, [&](const char* key, auto& v) { json::Get(j, key, v); });
  if (auto g = j.find("gauge"); g != j.end() && g->is_object())
    EachGaugeField(s.gauge, [&](const char* key, auto& v) { json::Get(*g, key, v); });
  if (auto sc = j.find("screen"); sc != j.end()) {
    // Checked as 64-bit values before the cast to int, so a huge number cannot wrap into a
    // plausible size. Each side may be 1 to 1048576.
    if (!sc->is_array() || sc->size() != 2 || !(*sc)[0].is_number_integer() || !(*sc)[1].is_number_integer() ||
        (*sc)[0].get<int64_t>() <= 0 || (*sc)[1].get<int64_t>() <= 0 || (*sc)[0].get<int64_t>() > 1 << 20 ||
        (*sc)[1].get<int64_t>() > 1 << 20) {
      *error = "the screen size is not two positive whole numbers";
      return false;
    }
    s.screen = {static_cast<int>((*sc)[0].get<int64_t>()), static_cast<int>((*sc)[1].get<int64_t>())};
  }
  if (auto c = j.find("camera"); c != j.end() && c->is_object()) {
    if (auto p = c->find("position"); p != c->end() && p->is_array() && p->size() == 3) {
      ReadFloat((*p)[0], s.camera.position.x);
      ReadFloat((*p)[1], s.camera.position.y);
      ReadFloat((*p)[2], s.camera.position.z);
    }
    json::Get(*c, "fov_y_deg", s.camera.fov_y_deg);
    json::Get(*c, "near_plane", s.camera.near_plane);
    json::Get(*c, "far_plane", s.camera.far_plane);
  }
  return true;
}

// A frame is [flags, clock, shown clock if different, touches...], and a touch is [clock, id, x,
// y, phase, lane]. So [1, 2.5, [2.49, 7, 300, 200, 0, 1]] is a frame with the audio started, both
// clocks at 2.5 and one touch by finger 7.
bool ReadFrame(const Json& j, RecordedFrame& f) {
  if (!j.is_array() || j.size() < 2 || !j[0].is_number_integer()) return false;
  const int64_t flags = j[0].get<int64_t>();
  if (flags < 0 || flags > 3) return false;
  f.audio_started = (flags & kFlagStarted) != 0;
  f.dt_step = (flags & kFlagDtStep) != 0;
  if (!ReadFloat(j[1], f.clock)) return false;
  // The shown clock is left out when it is the clock.
  size_t next = 2;
  f.show_clock = f.clock;
  // A number in third place is the shown clock, an array is already the first touch.
  if (j.size() > 2 && !j[2].is_array()) {
    if (!ReadFloat(j[2], f.show_clock)) return false;
    next = 3;
  }
  for (size_t i = next; i < j.size(); ++i) {
    const Json& e = j[i];
    // Five elements are enough: the lane that WriteReplay adds as the sixth follows from the
    // position and is not read back.
    if (!e.is_array() || e.size() < 5 || !e[1].is_number_integer() || !e[4].is_number_integer()) return false;
    TouchEvent t;
    if (!ReadFloat(e[0], t.clock) || !ReadFloat(e[2], t.x) || !ReadFloat(e[3], t.y)) return false;
    const int64_t id = e[1].get<int64_t>(), phase = e[4].get<int64_t>();
    // Ranges are checked before the casts, so an id beyond 32 bits is refused and not cut down to
    // another finger's id.
    if (id < INT32_MIN || id > INT32_MAX || phase < 0 || phase > static_cast<int64_t>(TouchPhase::Canceled)) return false;
    t.id = static_cast<int32_t>(id);
    t.phase = static_cast<TouchPhase>(phase);
    f.events.push_back(t);
  }
  // A frame stepped by dt carries no touches; one that has both is refused.
  return !f.dt_step || f.events.empty();
}

// A string field; empty when absent or of another type (the file is outside input).
std::string Text(const Json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool IsHex64(const std::string& s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "20261225T224501.123Z": fixed width, so names sort by it whatever follows.
std::string UtcStamp(int64_t ms_since_epoch) {
  // Takes milliseconds from 1970 on: 1500 gives "19700101T000001.500Z", 20 characters. UTC keeps
  // the names in order when the time zone or daylight saving changes.
  const std::time_t t = static_cast<std::time_t>(ms_since_epoch / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms_since_epoch % 1000));
  return buf;
}

// The time a shelf name starts with; none for a name the shelf did not write.
std::optional<int64_t> StampOf(const std::string& name) {
  std::tm tm{};
  int ms = 0;
  char z = 0;
  // The widths in the pattern split the digits, which have no separators. All eight conversions
  // must succeed, and the last must be the Z; whatever follows it is left to the caller.
  if (name.size() < 20 || std::sscanf(name.c_str(), "%4d%2d%2dT%2d%2d%2d.%3d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                                      &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms, &z) != 8 || z != 'Z')
    return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC and so undoes gmtime_r; mktime would shift the result by the
  // local zone.
  return int64_t{timegm(&tm)} * 1000 + ms;
}

int64_t SystemMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Level keys come from charts and player songs' folders: only a plain part goes into a name,
// and its end, where the file's own name is, when it is long.
std::string SafeKey(std::string_view key) {
  // Each byte other than a letter, digit or dash becomes a dash, so "a_best" turns into "a-best".
  // With no underscore left in the key, the underscores in a file name can only be the separators
  // Put wrote, and a key cannot pass for the best mark. Of a 60-byte key the first 12 bytes are
  // dropped.
  std::string out;
  for (char c : key.substr(key.size() > 48 ? key.size() - 48 : 0))
    out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '-';
  return out.empty() ? "play" : out;
}

bool IsBest(const std::filesystem::path& p) {
  const std::string stem = p.stem().string();
  return stem.size() >= 5 && stem.compare(stem.size() - 5, 5, "_best") == 0;
}

}  // namespace

// The folder is included because file names may repeat between songs: "songs/foo/3.txt" gives
// "foo-3.txt". A path without a folder gives the file name alone.
std::string ReplayLevelKey(std::string_view chart_path) {
  const std::filesystem::path p(chart_path);
  const std::string folder = p.parent_path().filename().string();
  return folder.empty() ? p.filename().string() : folder + "-" + p.filename().string();
}

// Expects the edges in rising order. A touch on an inner edge belongs to the lane on its right: x
// equal to edges[1] is lane 1. The outermost right edge still counts as lane 4, and exactly half
// the screen height still counts as the lower half.
int32_t LaneOfTouch(const std::array<float, 6>& edges, int screen_h, float x, float y) {
  // As the core reads touches: the lower half, between the outer edges.
  if (y > static_cast<float>(screen_h) * 0.5f || x < edges[0] || x > edges[5]) return -1;
  for (int32_t i = 0; i < 5; ++i)
    if (x < edges[static_cast<size_t>(i) + 1]) return i;
  return 4;
}

std::string WriteReplay(const PlayRecording& r) {
  Json j;
  j["format"] = kFormat;
  j["version"] = kReplayVersion;
  j["chart"] = r.chart;
  j["chart_hash"] = r.chart_hash;
  j["chart_seed"] = std::to_string(r.chart_seed);  // beyond what a JSON number keeps exactly
  j["settings"] = SettingsJson(r.settings);
  Json edges = Json::array();
  for (float e : r.lane_edges) edges.push_back(FloatValue(e));
  j["lane_edges"] = std::move(edges);
  j["finished"] = r.finished;
  j["outcome"] = r.outcome.ToJson();
  Json frames = Json::array();
  for (const RecordedFrame& f : r.frames) {
    Json a = Json::array({(f.audio_started ? kFlagStarted : 0) | (f.dt_step ? kFlagDtStep : 0), FloatValue(f.clock)});
    // Compares bits, not values: 0.0 and -0.0 are equal as floats but would be written apart. A
    // missing shown clock therefore means exactly the same clock.
    if (std::bit_cast<uint32_t>(f.show_clock) != std::bit_cast<uint32_t>(f.clock)) a.push_back(FloatValue(f.show_clock));
    for (const TouchEvent& t : f.events)
      a.push_back(Json::array({FloatValue(t.clock), t.id, FloatValue(t.x), FloatValue(t.y), static_cast<int>(t.phase),
                               LaneOfTouch(r.lane_edges, r.settings.screen.h, t.x, t.y)}));
    frames.push_back(std::move(a));
  }
  j["frames"] = std::move(frames);
  return json::DumpJson(j) + "\n";
}

Result<PlayRecording> ReadReplay(std::string_view text) {
  const auto fail = [](std::string why) { return Result<PlayRecording>::Fail(ErrorCode::kInvalidArgument, std::move(why)); };
  const auto parsed = json::ParseJson(text);
  if (!parsed || !parsed->is_object()) {
    return fail("not a replay file (not JSON)");
  }
  const Json& j = *parsed;
  if (Text(j, "format") != kFormat) {
    return fail("not a replay file");
  }
  const auto version = j.find("version");
  if (version == j.end() || !version->is_number_integer()) {
    return fail("the replay has no version");
  }
  // Tested before the fields, so that a file in a later format is reported as such and not as one
  // with a broken field.
  if (version->get<int64_t>() > kReplayVersion) {
    return fail("the replay was made by a newer version of the game (format " + std::to_string(version->get<int64_t>()) +
                ", this one reads " + std::to_string(kReplayVersion) + ")");
  }
  if (version->get<int64_t>() < 1) {
    return fail("the replay's version is not valid");
  }
  PlayRecording r;
  r.chart = Text(j, "chart");
  r.chart_hash = Text(j, "chart_hash");
  // Checks the form only, 64 lowercase hex digits; comparing it with a chart is up to the caller.
  if (!IsHex64(r.chart_hash)) {
    return fail("the replay has no chart hash");
  }
  const std::string seed = Text(j, "chart_seed");
  // The number must fill the whole text: "12x" parses as 12 but stops before the end and is
  // refused, as is a value too large for the seed.
  const auto [end, ec] = std::from_chars(seed.data(), seed.data() + seed.size(), r.chart_seed);
  if (seed.empty() || ec != std::errc() || end != seed.data() + seed.size()) {
    return fail("the replay's chart seed is not a whole number");
  }
  const auto settings = j.find("settings");
  std::string why;
  if (settings == j.end() || !ReadSettings(*settings, r.settings, &why)) {
    return fail("the replay's settings cannot be read: " + (why.empty() ? std::string("none") : why));
  }
  // Taken only when there are exactly six; otherwise the recording keeps its default edges.
  if (auto e = j.find("lane_edges"); e != j.end() && e->is_array() && e->size() == 6)
    for (size_t i = 0; i < 6; ++i) ReadFloat((*e)[i], r.lane_edges[i]);
  json::Get(j, "finished", r.finished);
  if (auto o = j.find("outcome"); o != j.end() && o->is_object()) r.outcome = GameRecordDetail::FromJson(*o);
  const auto frames = j.find("frames");
  if (frames == j.end() || !frames->is_array()) {
    return fail("the replay has no frames");
  }
  r.frames.reserve(frames->size());
  // One unreadable frame fails the whole replay. Skipping it would lose its touches and step, and
  // the later frames would no longer lead to the recorded outcome. Frames are numbered from 1 in
  // the message.
  for (size_t i = 0; i < frames->size(); ++i) {
    RecordedFrame f;
    if (!ReadFrame((*frames)[i], f)) {
      return fail("frame " + std::to_string(i + 1) + " of the replay cannot be read");
    }
    r.frames.push_back(std::move(f));
  }
  return Result<PlayRecording>::Ok(std::move(r));
}

Result<std::filesystem::path> ReplayShelf::Put(const PlayRecording& recording, std::string_view level_key,
                                               bool personal_best) const {
  // The error is not looked at here: if the folder cannot be made, the write below fails and
  // reports it.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // A play is named after every play on the shelf, a millisecond on at least: plays of one
  // millisecond, or a clock set back, would otherwise sort before older ones (and be pruned
  // first), or take the name of one just pruned.
  int64_t ms = now_ms ? now_ms() : SystemMs();
  // The list runs from oldest to newest, so one pass ends past the newest stamp: with the clock at
  // 1000 and a newest play at 1500, the new one gets 1501. Names without a stamp are passed over.
  for (const auto& f : List())
    if (auto t = StampOf(f.filename().string()); t && *t >= ms) ms = *t + 1;
  const std::filesystem::path file = dir / (UtcStamp(ms) + "_" + SafeKey(level_key) + (personal_best ? "_best" : "") +
                                            std::string(kReplayExtension));
  // Older plays are pruned only after the new one is written, so a failed write costs none of
  // them.
  if (!fs::WriteTextAtomic(file, WriteReplay(recording)))
    return Result<std::filesystem::path>::Fail(ErrorCode::kUnavailable, "cannot write " + file.string());
  Prune();
  return Result<std::filesystem::path>::Ok(file);
}

std::vector<std::filesystem::path> ReplayShelf::List() const {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // A folder that does not exist sets the error and gives an empty list. An error from checking a
  // single file is overwritten by the next increment, so only that file is left out.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && it->path().extension() == kReplayExtension) files.push_back(it->path());
  // A directory is read in no particular order. The names begin with the fixed-width time, so
  // sorting by name puts the oldest first, which Put, OfLevel and Prune build on.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
  return files;
}

std::vector<ReplayShelf::Kept> ReplayShelf::OfLevel(std::string_view level_key) const {
  std::vector<Kept> out;
  // Put through the same conversion as in Put, since the names hold the converted key.
  const std::string key = SafeKey(level_key);
  for (const auto& f : List()) {
    const std::string stem = f.stem().string();
    const auto ms = StampOf(stem);
    if (!ms) continue;
    // After the time: "_<key>[_best]" (a few early plays had "-<n>" right after the time).
    size_t at = 20;
    // Skips the dash and three more characters: for "20261225T224501.123Z-001_foo-3" the rest
    // starts at 24 and is "_foo-3".
    if (stem.size() > at + 4 && stem[at] == '-' && std::isdigit(static_cast<unsigned char>(stem[at + 1]))) at += 4;
    const std::string rest = stem.substr(std::min(at, stem.size()));
    const bool best = rest == "_" + key + "_best";
    // The whole rest must match, so key "foo" does not pick up plays of "foo-3".
    if (best || rest == "_" + key) out.push_back({f, *ms, best});
  }
  // The list is oldest first; callers get the newest play first.
  std::reverse(out.begin(), out.end());
  return out;
}

// Best plays are neither counted nor removed, so the shelf can hold more than keep_last files.
void ReplayShelf::Prune(size_t keep_last) const {
  std::vector<std::filesystem::path> plain;
  for (auto& f : List())
    if (!IsBest(f)) plain.push_back(f);
  if (plain.size() <= keep_last) return;
  std::error_code ec;
  // Removes from the oldest on: with 12 plays and 10 to keep, those at 0 and 1 go. A file that
  // cannot be removed is passed over and stays on the shelf.
  for (size_t i = 0; i + keep_last < plain.size(); ++i) std::filesystem::remove(plain[i], ec);
}

}  // namespace lx
