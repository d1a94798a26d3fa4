// Plays recorded in the play scene, with keys or touches at several frame rates, re-judged
// by lumavex-chart from their replay files: the outcome comes out exactly as recorded.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sys/wait.h>

#include "game_args.h"
#include "gameplay/replay_file.h"
#include "play_launch.h"
#include "test_support.h"

namespace lx {
namespace replay_test {

using test::PlayHarness;

// The code stays -1 when the tool could not be started or did not exit by itself, so it can't be
// mistaken for one of the exit codes the tests expect.
struct ToolRun {
  int code = -1;
  std::string out;
};

// Runs the chart tool through the shell and collects its standard output. The arguments are pasted
// into the command as they are, so callers put quotes around paths. Error output is dropped, which
// keeps `out` to what the tool prints as its result.
ToolRun RunTool(const std::string& args) {
  const std::string cmd = std::string(LX_CHART_TOOL) + " " + args + " 2>/dev/null";
  ToolRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  // pclose waits for the tool and returns a wait status, not the exit code, hence the unpacking
  // below. The output has been read to its end by then, so the tool can't hang on a full pipe.
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The music time at which note `i` is due, found through the note's bit in the timeline, the same
// clock that cur_music_runtime is compared with.
float NoteClock(const Lx_PlayOp& op, int i) {
  return op.core()->timeline().bit_arr_music_runtime[op.core()->notes().n_all[i].bit];
}

// Stops half a 120 fps frame, about 4.2 ms, short of `t`, so a frame landing just before the
// target counts as having reached it instead of costing one more. It also ends when the scene has
// no play left, so callers must look at Op() again afterwards.
void RunToClock(PlayHarness& h, float t) {
  h.RunWhile([&] { return h.Op() && h.Op()->cur_music_runtime() < t - 0.5f / 120; }, 30);
}

// A player who is early, late, on time and sometimes not there at all: every note head in
// order (chords with one key or finger each), up to `upto` heads.
void PlayNotes(PlayHarness& h, Lx_PlayOp& op, bool by_key, size_t upto = SIZE_MAX) {
  // Seconds added to a note's due time, negative for early. The list is walked by chord count and
  // starts over after ten, so the errors are the same on every run.
  static constexpr float kOffsets[] = {0.0f, -0.025f, 0.012f, 0.06f, -0.004f, 0.0f, 0.031f, -0.09f, 0.0f, 0.2f};
  const Key lane_keys[] = {KeyChar('d'), KeyChar('f'), Key::Space, KeyChar('j'), KeyChar('k')};
  const auto& notes = op.core()->notes().n_all;
  size_t played = 0;
  // Each pass handles one chord: the notes from `i` up to `end` share a bit and get the same
  // offset. `played` therefore counts chords, and so does the limit `upto`.
  for (size_t i = 0; i < notes.size() && played < upto;) {
    size_t end = i;
    while (end < notes.size() && notes[end].bit == notes[i].bit) ++end;
    const float offset = kOffsets[played % std::size(kOffsets)];
    ++played;
    // Chords 7, 14 and so on get no input and become misses, but still count towards `upto`. With
    // a limit of 6 none is skipped this way.
    if (played % 7 == 0) {  // this one is left to go by
      i = end;
      continue;
    }
    RunToClock(h, NoteClock(op, static_cast<int>(i)) + offset);
    // `notes` refers into this play's core, so nothing may be read from it once the play has ended
    // or been replaced.
    if (h.Op() != &op) return;
    // Numbered afresh for each chord, so that notes struck together by touch arrive as separate
    // fingers.
    uint64_t finger = 1;
    for (size_t k = i; k < end; ++k) {
      const Lx_NoteObj& n = notes[k];
      // lane_keys has five entries, so lanes outside 0 to 4 must not reach it. Notes with a
      // slide_order above 0 are left out too: they follow a slide's head and are not struck by a
      // press of their own.
      if (n.n_lane < 0 || n.slide_order > 0 || n.n_lane > 4) continue;
      if (by_key)
        h.host.Press(h.host.Now(), lane_keys[n.n_lane], 0.06);
      else
        h.host.Tap(h.host.Now(), {op.core()->NoteTouchX(static_cast<int>(k)), 40}, 0.06, finger++);
    }
    i = end;
  }
}

// Gives each test its own data folder, named after the test, and 20 s of silence to play the
// charts against.
class Replays : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UseFreshDataDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    dir_ = test::TempDir("replays");
    test::WriteSilentWav(dir_ / "silence20.wav", 20.0);
  }
  // Both are static and outlive the test. The callbacks put into hand_off capture the test's
  // locals by reference, so leaving them set would let a later play call into variables that are
  // gone.
  void TearDown() override {
    Lx_PlayOp::autoplay_override.reset();
    Lx_PlayOp::hand_off = {};
  }
  std::filesystem::path dir_;
};

TEST_F(Replays, ReJudgedByTheChartToolTheyComeOutAsRecorded) {
  struct Case {
    const char* name;
    const char* chart;
    bool by_key;
    int fps;
    double jitter_ms;
    bool retry;
  } cases[] = {
      {"keys at 60 fps", "basic_taps", true, 60, 0, false},
      {"touches at 60 fps", "basic_taps", false, 60, 0, false},
      {"keys at 120 fps with jitter", "basic_taps", true, 120, 3, false},
      {"touches at 120 fps with jitter", "slides", false, 120, 3, false},
      {"keys on slides at 60 fps with jitter", "slides", true, 60, 4, false},
      {"touches after a retry", "basic_taps", false, 60, 2, true},
      {"keys after a retry at 120 fps", "gravity", true, 120, 0, true},
  };
  // Counts the cases: it seeds the jitter, so each case has its own repeatable frame times, and it
  // numbers the replay files.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayHarness h(HeadlessOptions{.width = 320,
                                  .height = 180,
                                  .frame_time = 1.0 / c.fps,
                                  .frame_jitter = c.jitter_ms / 1000,
                                  .seed = static_cast<uint64_t>(++n)});
    h.Start({dir_, test::Charts()}, c.chart, "silence20", false);
    std::shared_ptr<const PlayRecording> rec;
    int recordings = 0;
    Lx_PlayOp::hand_off.write_recording = [&](std::shared_ptr<const PlayRecording> r) {
      rec = std::move(r);
      ++recordings;
    };
    h.RunUntilStage(Lx_PlayOp::Stage::Playing);
    Lx_PlayOp* op = h.Op();
    ASSERT_TRUE(op && op->stage() == Lx_PlayOp::Stage::Playing);
    // Six chords are played and then thrown away by a restart. Nothing of them may show in the
    // recording, which the count of one and the comparison of outcomes check below.
    if (c.retry) {
      PlayNotes(h, *op, c.by_key, 6);
      op->OnClickPause();
      h.host.RunFrames(h.app, 30);
      op->OnClickRestart();
      // The restart puts a new play in place of the old one. Waiting for the pointer to change,
      // then fetching it again, keeps the rest of the test off the old object.
      h.RunWhile([&] { return h.Op() == op; }, 10);
      op = h.Op();
      h.RunUntilStage(Lx_PlayOp::Stage::Playing);
      ASSERT_TRUE(op && op->stage() == Lx_PlayOp::Stage::Playing);
    }
    PlayNotes(h, *op, c.by_key);
    h.RunWhile([&] { return !h.outcome; }, 60);
    ASSERT_TRUE(h.outcome);
    ASSERT_TRUE(rec);
    EXPECT_EQ(recordings, 1) << "the retried play is handed over once, as the one played to the end";
    ASSERT_TRUE(rec->finished);
    EXPECT_TRUE(SameOutcome(rec->outcome, *h.outcome));
    // The player hit some, was off on some, missed some: a replay with something to judge.
    EXPECT_GT(h.outcome->GetAllPerfects(), 0);
    // Without hits of several grades and some misses, a tool that ignored the timing could still
    // agree with the recording.
    EXPECT_GT(h.outcome->acc_great + h.outcome->acc_good, 0);
    EXPECT_GT(h.outcome->acc_miss, 0);
    EXPECT_FALSE(rec->tap_offsets.empty());

    const std::filesystem::path file = dir_ / (std::string("play") + std::to_string(n) + kReplayExtension);
    // The unnamed stream is closed at the end of the statement, so the whole replay is on disk
    // before the tool opens it.
    std::ofstream(file) << WriteReplay(*rec);
    const std::string chart = test::Charts() + "/" + c.chart + ".txt";
    const ToolRun run = RunTool("play --replay '" + file.string() + "' '" + chart + "'");
    EXPECT_EQ(run.code, 0);
    // Compared as text, so every field of the outcome has to agree, along with its formatting.
    EXPECT_EQ(run.out, h.outcome->ToJson().dump() + "\n");
  }
}

// Watched back in the play scene, a recorded play steps its core through the same frames to
// the same outcome, whatever the frame rate and window of the watching, with the watcher's
// own keys and a pause in between; nothing is handed back.
TEST_F(Replays, WatchedInThePlaySceneTheyComeToTheRecordedOutcomeAndHandNothingBack) {
  struct Case {
    const char* name;
    const char* chart;
    bool by_key;
    int record_fps, watch_fps;
    double record_jitter_ms, watch_jitter_ms;
    int watch_w, watch_h;
    bool pause_while_watching;
  } cases[] = {
      {"keys at 120 fps watched at 60", "basic_taps", true, 120, 60, 3, 0, 320, 180, false},
      {"touches at 60 fps watched at 144 in a bigger window", "slides", false, 60, 144, 2, 1, 640, 360, false},
      {"keys on gravity lanes, paused while watched", "gravity", true, 60, 60, 0, 4, 320, 180, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<const PlayRecording> rec;
    {
      // The recording harness lives in a block of its own and is gone before the watching one is
      // made; only `rec` outlives it.
      PlayHarness h(HeadlessOptions{.width = 320,
                                    .height = 180,
                                    .frame_time = 1.0 / c.record_fps,
                                    .frame_jitter = c.record_jitter_ms / 1000,
                                    .seed = static_cast<uint64_t>(++n)});
      h.Start({dir_, test::Charts()}, c.chart, "silence20", false);
      Lx_PlayOp::hand_off.write_recording = [&](std::shared_ptr<const PlayRecording> r) { rec = std::move(r); };
      h.RunUntilStage(Lx_PlayOp::Stage::Playing);
      ASSERT_TRUE(h.Op());
      PlayNotes(h, *h.Op(), c.by_key);
      h.RunWhile([&] { return !h.outcome; }, 60);
      ASSERT_TRUE(h.outcome && rec && rec->finished);
      EXPECT_GT(rec->outcome.acc_miss, 0);
      EXPECT_GT(rec->outcome.acc_great + rec->outcome.acc_good, 0);
    }
    // Written and read back, as the game keeps it.
    const Result<PlayRecording> read = ReadReplay(WriteReplay(*rec));
    // Watching starts from the parsed text rather than from `rec`, so anything the replay file
    // failed to keep would show as a different outcome.
    ASSERT_TRUE(read.ok()) << read.message();
    auto kept = std::make_shared<const PlayRecording>(read.value());

    PlayHarness w(HeadlessOptions{.width = c.watch_w,
                                  .height = c.watch_h,
                                  .frame_time = 1.0 / c.watch_fps,
                                  .frame_jitter = c.watch_jitter_ms / 1000,
                                  .seed = static_cast<uint64_t>(100 + n)});
    w.Start({dir_, test::Charts()}, c.chart, "silence20", false);
    // The request as the game hands over a replay to watch.
    const PlayRequest base = Lx_PlayOp::hand_off.read();
    int handed = 0;
    // Both ways of handing something back, the outcome and the recording, raise the same counter,
    // which must still be 0 at the end.
    Lx_PlayOp::hand_off = {[base, kept] {
                             PlayRequest r = base;
                             r.watch = kept;
                             return r;
                           },
                           [&](const PlayResult&) { ++handed; },
                           [&](std::shared_ptr<const PlayRecording>) { ++handed; }};
    std::optional<GameRecordDetail> watched;
    Lx_PlayOp::hand_off.watched = [&](const GameRecordDetail& d) { watched = d; };
    // Loads the scene once more so that it reads the request with the replay in it; the step lets
    // the load take place before the stage is waited for.
    w.app.scenes().Load(Lx_PlayOp::kSceneName);
    w.host.Step(w.app);
    w.RunUntilStage(Lx_PlayOp::Stage::Playing);
    Lx_PlayOp* op = w.Op();
    ASSERT_TRUE(op && op->watching() && op->stage() == Lx_PlayOp::Stage::Playing);
    // The watcher's keys and taps are not the player's.
    for (int i = 0; i < 20; ++i) {
      // Queued ahead, 0.3 s apart, so the last of the twenty falls 5.7 s from now, well into the
      // play. The taps follow 0.1 s after the keys, at 0.3 to 0.7 of the window's width.
      w.host.Press(w.host.Now() + i * 0.3, KeyChar("dfjk"[i % 4]), 0.05);
      w.host.Tap(w.host.Now() + i * 0.3 + 0.1, {c.watch_w * (0.3f + 0.1f * (i % 5)), c.watch_h * 0.9f}, 0.05);
    }
    if (c.pause_while_watching) {
      RunToClock(w, 3.0f);
      // The count taken before the pause must be unchanged 90 frames later, about 1.5 s at this
      // case's 60 fps.
      const size_t stepped = op->watch_frames_stepped();
      op->OnClickPause();
      w.host.RunFrames(w.app, 90);
      EXPECT_EQ(op->watch_frames_stepped(), stepped) << "a paused replay stands";
      op->OnClickResume();
    }
    w.RunWhile([&] { return w.Op() == op; }, 60);
    EXPECT_EQ(w.app.scenes().ActiveName(), "Done");
    // Filled only by the `watched` callback, so an empty value here means the scene was left
    // without reporting an outcome.
    ASSERT_TRUE(watched) << "watched to its end";
    EXPECT_TRUE(SameOutcome(*watched, rec->outcome)) << watched->ToJson().dump() << " vs " << rec->outcome.ToJson().dump();
    EXPECT_EQ(handed, 0) << "a watched replay hands back no outcome and no recording";
    // The callbacks refer to `handed` and `watched`, which end with this pass of the loop.
    Lx_PlayOp::hand_off = {};
  }
}

// A replay of another version of the chart is refused with the reason, not played.
TEST_F(Replays, AReplayOfAnotherChartIsNotWatched) {
  PlayHarness h(HeadlessOptions{.width = 320, .height = 180});
  h.Start({dir_, test::Charts()}, "basic_taps", "silence20", false);
  auto other = std::make_shared<PlayRecording>();
  // Has the length of a hash but does not match the chart's, which is enough for the load to be
  // refused.
  other->chart_hash = std::string(64, 'b');
  const PlayRequest base = Lx_PlayOp::hand_off.read();
  Lx_PlayOp::hand_off.read = [base, other] {
    PlayRequest r = base;
    r.watch = other;
    return r;
  };
  h.app.scenes().Load(Lx_PlayOp::kSceneName);
  h.host.Step(h.app);
  // Waits for loading to end either way, so that the stage checked below is the final one and not
  // Loading.
  h.RunWhile([&] { return h.Op() && h.Op()->stage() == Lx_PlayOp::Stage::Loading; }, 5);
  ASSERT_TRUE(h.Op());
  EXPECT_EQ(h.Op()->stage(), Lx_PlayOp::Stage::LoadFailed);
  EXPECT_NE(h.Op()->load_error().find("another version of this chart"), std::string::npos) << h.Op()->load_error();
}

// The tool's exit code tells the cases apart: 1 when the replay does not fit the chart or its own
// outcome, 2 when --replay is given together with --auto.
TEST_F(Replays, TheToolSaysWhenTheChartOrTheOutcomeDoNotMatch) {
  PlayHarness h(HeadlessOptions{.width = 320, .height = 180});
  h.Start({dir_, test::Charts()}, "basic_taps", "silence20", false);
  std::shared_ptr<const PlayRecording> rec;
  Lx_PlayOp::hand_off.write_recording = [&](std::shared_ptr<const PlayRecording> r) { rec = std::move(r); };
  h.RunUntilStage(Lx_PlayOp::Stage::Playing);
  PlayNotes(h, *h.Op(), true);
  h.RunWhile([&] { return !h.outcome; }, 60);
  ASSERT_TRUE(rec && rec->finished);
  const std::string taps = test::Charts() + "/basic_taps.txt";

  const auto file = dir_ / "a.lxreplay";
  std::ofstream(file) << WriteReplay(*rec);
  EXPECT_EQ(RunTool("play --replay '" + file.string() + "' '" + test::Charts() + "/slides.txt'").code, 1)
      << "another chart than the one played";
  EXPECT_EQ(RunTool("play --replay '" + file.string() + "' --auto '" + taps + "'").code, 2);

  // Changes a copy, so `rec` still holds the true outcome to compare the tool's output with.
  PlayRecording tampered = *rec;
  tampered.outcome.acc_miss += 1;
  // Opening the stream empties the file first, so the changed replay takes the place of the one
  // written above.
  std::ofstream(file) << WriteReplay(tampered);
  const ToolRun run = RunTool("play --replay '" + file.string() + "' '" + taps + "'");
  EXPECT_EQ(run.code, 1) << "an outcome the frames do not give";
  EXPECT_EQ(run.out, rec->outcome.ToJson().dump() + "\n") << "it still prints what the frames give";
}

// `lumavex --play CHART --replay-out FILE` keeps the replay, naming the chart by its path, so
// the tool finds the chart without being told.
TEST_F(Replays, APlayLaunchKeepsItsReplayForTheTool) {
  const std::string chart = test::Charts() + "/slides.txt";
  const std::string music = (dir_ / "silence20.wav").string(), out = (dir_ / "launch.lxreplay").string();
  std::vector<std::string> args = {"lumavex", "--headless", "--size", "96x54", "--play", chart,
                                   "--music", music, "--auto", "--replay-out", out};
  std::vector<char*> argv;
  // argv points into the strings of `args`, so that vector must stay alive and unchanged until the
  // launch is over.
  for (auto& a : args) argv.push_back(a.data());
  GameArgs parsed;
  // An empty result means the arguments were accepted and the launch may go on.
  ASSERT_FALSE(ParseGameArgs(static_cast<int>(argv.size()), argv.data(), parsed));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunPlayLaunch(parsed), 0);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(printed.empty());
  // No chart is passed here, unlike in the tests above: the tool has to find it through the path
  // kept in the replay. Its output must then equal what the launch itself printed.
  const ToolRun run = RunTool("play --replay '" + out + "'");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, printed);
}

}  // namespace replay_test
}  // namespace lx
