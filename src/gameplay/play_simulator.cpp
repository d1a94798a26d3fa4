/*
 * Reads a text of timed touches and drives a PlayCore through a whole play with them, one frame at
 * a time. ParseTouchScript checks each line and hands back touches in time order; RunSimulation
 * relies on that order, as it goes through them once with a forward cursor. Before the loop it
 * turns lane touches into pixels and drops those earlier than the core's clock, so the clock the
 * core has on entry decides what counts. Each turn reads the clock back from the core, so the loop
 * moves on only as far as Step advances it.
 */
#include "gameplay/play_simulator.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <nlohmann/json.hpp>

namespace lx {

namespace {

std::optional<TouchPhase> PhaseOf(std::string_view s) {
  if (s == "began") return TouchPhase::Began;
  if (s == "moved") return TouchPhase::Moved;
  if (s == "stationary") return TouchPhase::Stationary;
  if (s == "ended") return TouchPhase::Ended;
  if (s == "canceled" || s == "cancelled") return TouchPhase::Canceled;
  return std::nullopt;
}

}  // namespace

Result<std::vector<ScriptedTouch>> ParseTouchScript(std::string_view text) {
  using R = Result<std::vector<ScriptedTouch>>;
  std::vector<ScriptedTouch> touches;
  int line_no = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    // Counted before blank lines are skipped, so the number in an error matches the line in the
    // script.
    ++line_no;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty()) continue;
    auto fail = [&](const std::string& why) {
      return R::Fail(ErrorCode::kInvalidArgument, "line " + std::to_string(line_no) + ": " + why);
    };
    // With exceptions turned off, a malformed line comes back as a discarded value and can be
    // reported with its line number.
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
    auto num = [&](const char* key) -> std::optional<double> {
      auto it = j.find(key);
      if (it == j.end() || !it->is_number()) return std::nullopt;
      double v = it->get<double>();
      return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    };
    ScriptedTouch st;
    auto t = num("t");
    if (!t) return fail("\"t\" must be a number of seconds");
    st.t = static_cast<float>(*t);
    auto ph = j.find("phase");
    if (ph == j.end() || !ph->is_string()) return fail("\"phase\" is missing");
    auto phase = PhaseOf(ph->get<std::string>());
    if (!phase) return fail("unknown phase \"" + ph->get<std::string>() + "\"");
    st.phase = *phase;
    if (auto lane = num("lane")) {
      if (*lane != std::floor(*lane) || *lane < 0 || *lane > 4) return fail("\"lane\" must be 0 to 4");
      st.lane = static_cast<int32_t>(*lane);
      auto id = num("id");
      // Without an id a lane touch gets one from its lane: lane 2 is always 1002. Its "began" and
      // "ended" lines thus belong to one finger, and fingers on different lanes stay apart. Two
      // overlapping touches on one lane need ids of their own.
      st.id = id ? static_cast<int32_t>(*id) : 1000 + st.lane;
    } else {
      auto id = num("id");
      auto x = num("x");
      auto y = num("y");
      if (!id || !x || !y) return fail("a touch needs \"id\", \"x\" and \"y\" (or \"lane\")");
      st.id = static_cast<int32_t>(*id);
      st.x = static_cast<float>(*x);
      st.y = static_cast<float>(*y);
    }
    touches.push_back(st);
  }
  // Stable, so a "began" and an "ended" with the same time keep the order of their lines.
  std::stable_sort(touches.begin(), touches.end(), [](const ScriptedTouch& a, const ScriptedTouch& b) { return a.t < b.t; });
  return R::Ok(std::move(touches));
}

SimulationResult RunSimulation(PlayCore& core, std::vector<ScriptedTouch> script, const SimulationOptions& o) {
  SimulationResult r;
  const int fps = std::max(o.fps, 1);
  const float base = 1.0f / static_cast<float>(fps);
  std::mt19937_64 rng(o.seed);
  std::uniform_real_distribution<float> jitter(-o.jitter_ms / 1000.0f, o.jitter_ms / 1000.0f);

  // Short-form touches sit at their lane's centre on the hit line, in the lower half.
  const auto& edges = core.edge_x_pos();
  const float lower_y = static_cast<float>(core.settings().screen.h) / 4.0f;
  for (auto& s : script)
    if (s.lane >= 0) {
      s.x = (edges[s.lane] + edges[s.lane + 1]) / 2.0f;
      s.y = lower_y;
    }

  const auto& times = core.timeline().bit_arr_music_runtime;
  const float last_note_time = core.notes().n_all.empty() ? times.back() : times[core.notes().n_all.back().bit];
  // Ends the loop when the core never decides: with a last note at 90 s and a timeline ending at
  // 92 s, it stops once the clock is past 97 s.
  const float give_up = std::max(last_note_time, times.back()) + 5.0f;

  // The game reads no touch before its clock runs: touches of the lead-in are dropped.
  const float start = core.cur_music_runtime();
  const auto before = std::remove_if(script.begin(), script.end(), [&](const ScriptedTouch& s) { return s.t < start; });
  r.dropped_before_start = static_cast<int>(script.end() - before);
  script.erase(before, script.end());

  size_t next = 0;
  std::vector<TouchEvent> events;
  core.SetAudioStarted(true);  // the lead-in does not move the clock

  while (!core.decided() && core.cur_music_runtime() <= give_up) {
    float dt = base;
    // Jitter can exceed the frame: at 60 fps, 16.7 ms with -20 ms would run backwards, so a frame
    // lasts at least 0.1 ms.
    if (o.jitter_ms > 0) dt = std::max(base + jitter(rng), 1e-4f);
    const float end = core.cur_music_runtime() + dt;
    events.clear();
    // A touch exactly at the frame's end belongs to this frame. Each keeps its own time: in a
    // frame from 1.000 to 1.017, a touch at 1.010 is passed on as 1.010.
    for (; next < script.size() && script[next].t <= end; ++next) {
      const ScriptedTouch& s = script[next];
      events.push_back({s.t, s.id, s.x, s.y, s.phase});
    }
    core.Step(FrameInput{end, end, events});
    ++r.frames;
  }
  r.decided = core.decided();
  r.detail = core.Detail();
  return r;
}

}  // namespace lx
