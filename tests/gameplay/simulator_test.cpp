/*
 * Plays whole charts through the play core and checks the record at the end. Chart text, from a
 * fixture or written in the test, is parsed, turned into a play chart and made into a PlayCore.
 * RunSimulation steps that core at a given frame rate, jitter and seed, with touches from a script
 * or from autoplay, and returns the counts the tests compare. The tests build a new core for each
 * run, so no run starts from the state another left. The rest covers the touch script parser,
 * charts that must be refused and, when LX_CHART_TOOL is defined, the command line tool's output
 * and exit codes.
 */
#include "gameplay/play_simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <sys/wait.h>

#include "chart/chart_system.h"
#include "gameplay/note_rules.h"
#include "gameplay/play_chart.h"

namespace {

using namespace lx;
namespace fs = std::filesystem;

// Binary mode keeps the file's line ends as they are. A file that cannot be opened gives an empty
// string and no error here.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Can fail at two stages: the text does not parse, or PlayCore::Create refuses a chart that did
// parse. Both come back as a failed Result with a message, so callers need only check ok().
Result<std::unique_ptr<PlayCore>> Load(const fs::path& file, PlaySettings s) {
  Lx_ChartSystem chart(ReadAll(file));
  if (!chart.ok()) return Result<std::unique_ptr<PlayCore>>::Fail(ErrorCode::kInvalidArgument, chart.error->Message());
  return PlayCore::Create(PlayChartFromChart(chart), s);
}

// The directory walk does not go into subdirectories, which keeps the broken charts in charts/bad
// out of the list.
std::vector<fs::path> ChartFixtures() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(fs::path(LX_TEST_DATA) / "charts"))
    if (e.is_regular_file() && e.path().extension() == ".txt") out.push_back(e.path());
  // Added by name because the same directory also holds charts that must be refused.
  out.push_back(fs::path(LX_TEST_DATA) / "gameplay" / "slide_from_joint.txt");
  // Directory order is unspecified; sorting makes the charts run in the same order everywhere.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Simulator, AutoPlayIsPerfectOnEveryFixtureChart) {
  auto charts = ChartFixtures();
  ASSERT_GE(charts.size(), 5u);
  for (const auto& file : charts) {
    // Each pair is a frame rate and a jitter in milliseconds. The last one shakes 33 ms frames by
    // 8 ms, and autoplay must not lose a note to that.
    for (auto [fps, jitter] : {std::pair{60, 0.0f}, {120, 0.0f}, {30, 8.0f}}) {
      PlaySettings s;
      s.autoplay = true;
      auto c = Load(file, s);
      ASSERT_TRUE(c.ok()) << file << ": " << c.message();
      auto r = RunSimulation(*c.value(), {}, {fps, jitter, 7});
      ASSERT_TRUE(r.decided) << file;
      EXPECT_EQ(r.detail.clear_state, static_cast<int>(ClearState::Perfect)) << file << " at " << fps;
      EXPECT_EQ(r.detail.score, 1000000.0f) << file;
      // Three ex points a note is the full count, so one note below the best judgment shows here.
      EXPECT_EQ(r.detail.ex_score, 3 * r.detail.total_note_count) << file;
      EXPECT_EQ(r.detail.total_note_count, c.value()->totalNote()) << file;
      EXPECT_EQ(r.detail.GetTotalProcessedNotes(false), r.detail.total_note_count) << file;
    }
  }
}

// A few touches off the notes (one may still catch a note late): no perfect, and the
// default gauge runs out.
TEST(Simulator, StrayTouchesFailWithTheDefaultGauge) {
  auto script = ParseTouchScript(ReadAll(fs::path(LX_TEST_DATA) / "gameplay" / "stray_touches.jsonl"));
  ASSERT_TRUE(script.ok()) << script.message();
  for (const auto& file : ChartFixtures()) {
    auto c = Load(file, PlaySettings{});
    ASSERT_TRUE(c.ok()) << file;
    auto r = RunSimulation(*c.value(), script.value(), {});
    ASSERT_TRUE(r.decided) << file;
    EXPECT_EQ(r.detail.clear_state, static_cast<int>(ClearState::Failed)) << file;
    EXPECT_EQ(r.detail.GetAllPerfects(), 0) << file;
  }
}

// Taps played by script, each a fixed time off its note.
// Frame judging, as the rules describe it: a touch counts at the clock of the frame it falls in.
TEST(Simulator, ScriptedTapsAreJudgedByTheirOffset) {
  const fs::path file = fs::path(LX_TEST_DATA) / "charts" / "basic_taps.txt";
  struct Row {
    float offset;
    // What one tap at this offset adds to each count, 0 or 1; the checks multiply it by the number
    // of taps.
    int best, perfect, great, fast, slow;
  };
  for (const Row& row : {Row{0.0f, 1, 0, 0, 0, 0}, Row{0.04f, 0, 1, 0, 0, 1}, Row{-0.07f, 0, 0, 1, 1, 0}}) {
    PlaySettings frame_judging;
    frame_judging.frame_judging = true;
    auto c = Load(file, frame_judging);
    ASSERT_TRUE(c.ok());
    std::vector<ScriptedTouch> script;
    const auto& t = c.value()->timeline().bit_arr_music_runtime;
    int taps = 0, id = 0;
    for (const auto& n : c.value()->notes().n_all) {
      // Notes that do not count get no touch, so taps matches the notes that can be judged.
      if (!n.counted) continue;
      ++taps;
      // Frames are 1/60 s: land the touch just after a frame boundary before the offset time.
      float at = t[n.bit] + row.offset - 0.004f;
      script.push_back({at, ++id, 0, 0, n.n_lane, TouchPhase::Began});
      script.push_back({at + 0.03f, id, 0, 0, n.n_lane, TouchPhase::Ended});
    }
    // Each release is pushed straight after its press, 30 ms later in time, so notes closer
    // together than that leave the list out of order. The stable sort keeps the pushed order for
    // equal times.
    std::stable_sort(script.begin(), script.end(), [](auto& a, auto& b) { return a.t < b.t; });
    // At 240 fps a frame lasts about 4.2 ms, so a touch placed 4 ms ahead is counted from 4 ms
    // before the wanted offset to about 0.2 ms after it. For the 0.04 row that is 36 to 40.2 ms
    // late, still a slow Perfect.
    auto r = RunSimulation(*c.value(), script, {240, 0, 0});
    ASSERT_TRUE(r.decided);
    EXPECT_EQ(r.detail.acc_perfect_best, row.best * taps) << row.offset;
    EXPECT_EQ(r.detail.acc_perfect, row.perfect * taps) << row.offset;
    EXPECT_EQ(r.detail.acc_great, row.great * taps) << row.offset;
    EXPECT_EQ(r.detail.fast, row.fast * taps) << row.offset;
    EXPECT_EQ(r.detail.slow, row.slow * taps) << row.offset;
    // The combo holds in every row, so a Great does not break it.
    EXPECT_EQ(r.detail.combo_max, taps);
  }
}

// Like Load, but from text in the test, with default settings apart from the way of judging.
Result<std::unique_ptr<PlayCore>> FromText(const std::string& text, bool frame_judging) {
  Lx_ChartSystem chart(text);
  if (!chart.ok()) return Result<std::unique_ptr<PlayCore>>::Fail(ErrorCode::kInvalidArgument, chart.error->Message());
  PlaySettings s;
  s.frame_judging = frame_judging;
  return PlayCore::Create(PlayChartFromChart(chart), s);
}

// Each touch at its own time: presses at these offsets from a tap get the judgment of the
// offset whatever the frame rate, with uneven frames; judged at the frame's clock, a frame
// longer than the window moves them.
TEST(Simulator, EachTouchIsJudgedAtItsOwnTime) {
  struct Press {
    float offset;  // after the note
    int code;      // 0: best Perfect, early or late (a touch right on the note)
  };
  // The step from best Perfect to Perfect lies between 30 and 40 ms on either side. That 10 ms gap
  // is much shorter than a 33 ms frame at 30 fps, so judging by the frame's clock could not tell
  // the two apart reliably.
  const Press presses[] = {{0.0f, 0}, {0.010f, 9}, {-0.010f, 1}, {0.030f, 9}, {-0.030f, 1}, {0.040f, 10}, {-0.040f, 2}};
  const std::string text = "#BPM 120\n#00111:01\n";  // one tap at 4.0 s
  for (int fps : {30, 60, 144}) {
    for (const Press& p : presses) {
      auto c = FromText(text, false);
      ASSERT_TRUE(c.ok()) << c.message();
      const float note = c.value()->timeline().bit_arr_music_runtime[c.value()->notes().n_all[0].bit];
      std::vector<ScriptedTouch> script{{note + p.offset, 1, 0, 0, 0, TouchPhase::Began},
                                        {note + p.offset + 0.05f, 1, 0, 0, 0, TouchPhase::Ended}};
      // The jitter is 30% of a frame, in milliseconds: 10 ms at 30 fps, about 2 ms at 144. The
      // frame rate doubles as the seed, so each rate has its own uneven frames, the same on every
      // run.
      auto r = RunSimulation(*c.value(), script, {fps, 0.3f * 1000.0f / fps, static_cast<uint64_t>(fps)});
      ASSERT_TRUE(r.decided) << fps;
      const GameRecordDetail& d = r.detail;
      const int late = d.slow, early = d.fast;
      // The low three bits are the judgment and 8 marks a late one: 9 & 7 is 1, a late best
      // Perfect, while 10 & 7 is 2, a late Perfect. For the best judgment only its count is
      // checked, not the side.
      if (p.code == 0 || (p.code & 7) == 1) {
        EXPECT_EQ(d.acc_perfect_best, 1) << fps << " fps, offset " << p.offset;
      } else {
        EXPECT_EQ(d.acc_perfect, 1) << fps << " fps, offset " << p.offset;
        EXPECT_EQ(late, p.code > 8 ? 1 : 0) << fps << " fps, offset " << p.offset;
        EXPECT_EQ(early, p.code > 8 ? 0 : 1) << fps << " fps, offset " << p.offset;
      }
    }
  }
}

// A touch while the clock stands at its start (the lead-in) is not read, in either way of
// judging: it neither takes the first note nor touches a mine. Each case is played with and
// without the early touch and must end the same.
TEST(Simulator, TouchesBeforeTheClockStartsChangeNothing) {
  struct Chart {
    const char* name;
    const char* text;
  };
  // Measure 0 starts at 2.0 s and lasts 2 s at this tempo, so the hold and the slide end at 3.0 s.
  // The mine chart also has a tap at 4.0 s, since a chart with nothing but mines is refused.
  const Chart charts[] = {
      {"tap", "#BPM 120\n#00011:01\n"},
      {"hold start", "#BPM 120\n#00011:04000600\n"},
      {"slide start", "#BPM 120\n#00011:04000000\n#00012:00000600\n"},
      {"mine", "#BPM 120\n#00051:01\n#00112:01\n"},
  };
  for (const Chart& chart : charts)
    for (bool frame_judging : {false, true})
      for (int fps : {60, 1000})
        for (float early : {0.1f, 1.0f, 1.75f}) {
          // The player's own touch: on the note at 2.0 s (held a second for holds and slides).
          const bool mine = std::string(chart.name) == "mine";
          std::vector<ScriptedTouch> play;
          if (!mine) play = {{1.99f, 7, 0, 0, 0, TouchPhase::Began}, {3.05f, 7, 0, 0, 0, TouchPhase::Ended}};
          std::vector<ScriptedTouch> with = play;
          // Going in at the front keeps the script in time order: the latest early touch is lifted
          // at 1.80 s, before the player's press at 1.99 s. Its own id keeps it apart from the
          // player's finger.
          with.insert(with.begin(), {{early, 1, 0, 0, 0, TouchPhase::Began}, {early + 0.05f, 1, 0, 0, 0, TouchPhase::Ended}});
          auto a = FromText(chart.text, frame_judging), b = FromText(chart.text, frame_judging);
          ASSERT_TRUE(a.ok() && b.ok()) << chart.name;
          const SimulationResult without_r = RunSimulation(*a.value(), play, {fps, 0, 0});
          const SimulationResult with_r = RunSimulation(*b.value(), with, {fps, 0, 0});
          const std::string what = std::string(chart.name) + (frame_judging ? ", frame judging" : "") + " at " +
                                   std::to_string(fps) + " fps, early touch at " + std::to_string(early);
          // Comparing the whole record as text catches a change in any field, not just the ones
          // checked below.
          EXPECT_EQ(with_r.detail.ToJson(), without_r.detail.ToJson()) << what;
          // Both the press and the release must be dropped; a release left over would reach the
          // core without its press.
          EXPECT_EQ(with_r.dropped_before_start, 2) << what;
          if (mine) {
            EXPECT_EQ(with_r.detail.acc_extra_miss, 0) << what;
          } else {
            // The slide ends in the next lane while the player's touch stays in the first, so a
            // miss at its end is allowed.
            EXPECT_EQ(with_r.detail.acc_miss == 0 || std::string(chart.name) == "slide start", true) << what;
            // Equal records alone would also pass if the player's touch failed in both runs.
            EXPECT_GE(with_r.detail.acc_perfect_best, 1) << what << ": the note's start is the player's";
          }
        }
}

TEST(Simulator, StackedEffectsAndSlidesFromFixtureText) {
  auto c = Load(fs::path(LX_TEST_DATA) / "gameplay" / "slide_from_joint.txt", PlaySettings{});
  ASSERT_TRUE(c.ok()) << c.message();
  auto fx = c.value()->timeline().BackgroundEffectsAt(960);
  std::vector<int> v(fx.begin(), fx.end());
  // Three effects are active at once at this bit; sorting leaves their order out of the check.
  std::sort(v.begin(), v.end());
  EXPECT_EQ(v, (std::vector<int>{1, 11, 12}));
  for (const auto& n : c.value()->notes().n_all) {
    EXPECT_TRUE(std::isfinite(n.pos_loc.x) && std::isfinite(n.pos_loc.y)) << n.bit;
    if (n.bit == 384) {
      EXPECT_EQ(n.slide_order, 0);
    }
  }
  EXPECT_TRUE(c.value()->timeline().bit_arr_stopping[672]);
}

TEST(Simulator, UnplayableFixturesAreRefused) {
  // The tap-less chart and the lone slide end must be refused with a message that can be shown,
  // not just a failed result.
  for (const char* name : {"end_without_start.txt", "dummies_and_mines_only.txt"}) {
    auto c = Load(fs::path(LX_TEST_DATA) / "gameplay" / name, PlaySettings{});
    EXPECT_FALSE(c.ok()) << name;
    EXPECT_FALSE(c.message().empty()) << name;
  }
  for (const auto& e : fs::directory_iterator(fs::path(LX_TEST_DATA) / "charts" / "bad")) {
    auto c = Load(e.path(), PlaySettings{});
    EXPECT_FALSE(c.ok()) << e.path();
  }
}

TEST(TouchScript, BothFormsAndErrors) {
  // The input mixes CRLF and LF, a blank line, spaces around an object and times out of order, all
  // of which must be accepted.
  auto r = ParseTouchScript(
      "{\"t\": 2.5, \"id\": 3, \"x\": 100.5, \"y\": 20, \"phase\": \"began\"}\r\n"
      "\n"
      "{\"t\": 2.0, \"lane\": 4, \"phase\": \"stationary\"}\n"
      "  {\"t\": 2.6, \"id\": 3, \"x\": 110, \"y\": 20, \"phase\": \"ended\"}  \n");
  ASSERT_TRUE(r.ok()) << r.message();
  const std::vector<ScriptedTouch>& touches = r.value();
  ASSERT_EQ(touches.size(), 3u);
  EXPECT_EQ(touches[0].lane, 4);  // sorted by time
  EXPECT_EQ(touches[0].phase, TouchPhase::Stationary);
  EXPECT_EQ(touches[1].id, 3);
  EXPECT_FLOAT_EQ(touches[1].x, 100.5f);
  EXPECT_EQ(touches[2].phase, TouchPhase::Ended);
  // In turn: a lane past 4, a fractional lane, a time that is text, an unknown phase, x without y,
  // JSON that is not an object, and text that is not JSON.
  const char* bad[] = {
      "{\"t\": 1, \"lane\": 5, \"phase\": \"began\"}",
      "{\"t\": 1, \"lane\": 1.5, \"phase\": \"began\"}",
      "{\"t\": \"soon\", \"lane\": 1, \"phase\": \"began\"}",
      "{\"t\": 1, \"lane\": 1, \"phase\": \"tapped\"}",
      "{\"t\": 1, \"id\": 1, \"x\": 3, \"phase\": \"began\"}",
      "[1, 2]",
      "not json",
  };
  for (const char* line : bad) {
    // The good first line shows that the message counts lines from 1, and that touches already
    // read are not handed out when a later line fails.
    auto b = ParseTouchScript(std::string("{\"t\": 0, \"lane\": 0, \"phase\": \"began\"}\n") + line);
    EXPECT_FALSE(b.ok()) << line;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(b.message().rfind("line 2: ", 0), 0u) << b.message();
    EXPECT_TRUE(b.value().empty()) << "a bad script hands out no touches";
  }
}

TEST(TouchScript, ABeginAndEndInsideOneFrameAreSeenInTurn) {
  PlayChartBuilder b(120, 2);
  b.Note(384, 1, 11);
  auto c = PlayCore::Create(b.Build(), PlaySettings{});
  ASSERT_TRUE(c.ok());
  const float t = c.value()->timeline().bit_arr_music_runtime[384];
  // Both within one 1/30 s frame: the tap still gets its began phase.
  std::vector<ScriptedTouch> script{{t - 0.012f, 1, 0, 0, 0, TouchPhase::Began}, {t - 0.011f, 1, 0, 0, 0, TouchPhase::Ended}};
  auto r = RunSimulation(*c.value(), script, {30, 0, 0});
  ASSERT_TRUE(r.decided);
  // Only that the tap was hit matters here, so any of the hitting judgments will do.
  EXPECT_EQ(r.detail.GetAllPerfects() + r.detail.acc_great + r.detail.acc_good, 1);
}

#ifdef LX_CHART_TOOL
// Error output is merged into the returned text, so tests can look for messages in it. The
// arguments go to the shell as written, so paths with spaces would be split.
std::string RunTool(const std::string& args, int& rc) {
  std::string cmd = std::string(LX_CHART_TOOL) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  // If the tool cannot be started, or a signal ends it, rc becomes -1, which no expected exit code
  // matches.
  int status = p ? pclose(p) : -1;
  rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(PlayCommand, PrintsTheRecordAndExitCodes) {
  const std::string data = LX_TEST_DATA;
  int rc = -1;
  std::string out = RunTool("play " + data + "/charts/slides.txt --auto --fps 90 --screen 1280x720", rc);
  EXPECT_EQ(rc, 0);
  // With exceptions off, bad output gives a discarded value, and the next check prints the text
  // instead of throwing. The ordered type keeps the keys as printed, which the key order check
  // below needs.
  auto j = nlohmann::ordered_json::parse(out, nullptr, false);
  ASSERT_TRUE(j.is_object()) << out;
  EXPECT_EQ(j.begin().key(), "score");
  EXPECT_EQ(j["clear_state"], 5);
  EXPECT_EQ(j["score"], 1000000.0);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"score", "ex_score", "clear_state", "total_note_count", "acc_perfect_best",
                                            "acc_perfect", "acc_great", "acc_good", "acc_miss", "acc_extra_miss",
                                            "combo_max", "fast", "slow"}));

  out = RunTool("play " + data + "/charts/basic_taps.txt --touches " + data + "/gameplay/stray_touches.jsonl", rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("\"clear_state\":1"), std::string::npos) << out;

  // Uneven frames, no gauge and a shifted note sync must not cost autoplay its perfect clear.
  out = RunTool("play " + data + "/charts/basic_taps.txt --jitter 5 --seed 9 --auto --gauge none --note-sync 0.05", rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("\"clear_state\":5"), std::string::npos) << out;

  // Exit code 1 means the chart was refused, whether by the parser or by the play core.
  out = RunTool("play " + data + "/gameplay/end_without_start.txt --auto", rc);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("slide end without a start"), std::string::npos) << out;
  out = RunTool("play " + data + "/charts/bad/no_bpm.txt --auto", rc);
  EXPECT_EQ(rc, 1);
  // Exit code 2 is for bad arguments, here a gauge name the tool does not take.
  out = RunTool("play " + data + "/charts/basic_taps.txt --gauge hard", rc);
  EXPECT_EQ(rc, 2);
  out = RunTool("play " + data + "/charts/basic_taps.txt --jitter 3", rc);  // jitter needs a seed
  EXPECT_EQ(rc, 2);
}
#endif

}  // namespace
