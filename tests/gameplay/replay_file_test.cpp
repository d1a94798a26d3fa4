/*
 * Recordings go to text and back, broken texts are refused with a message that names the trouble,
 * and a shelf directory keeps a bounded set of them. One sample recording serves throughout: it is
 * compared field by field after a round trip, its text is what most refusal cases alter in one
 * place, and it is the play put on the shelf again and again. The shelf tests use real files in a
 * temporary directory named after the process, cleared before use and removed at the end.
 */
#include "gameplay/replay_file.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/fs.h"

namespace {

using namespace lx;

// A loss in writing shows in these values: floats with long fractions, a negative touch time and
// id, and four frames of different shape. The tests below search for pieces of the resulting text,
// such as [2,0.0] for the first frame, so a value changed here has to be changed there too.
PlayRecording Sample() {
  PlayRecording r;
  r.chart = "music/lumen/lumen2";
  r.chart_hash = std::string(64, 'a');
  r.chart_seed = std::numeric_limits<uint64_t>::max();  // more than a JSON number keeps
  r.settings.note_sync = -0.0125f;
  r.settings.lane_width = 190;
  r.settings.autoplay = false;
  r.settings.gauge = GaugeValues(GaugeType::None);
  r.settings.screen = {1366, 768};
  r.settings.camera.fov_y_deg = 71.333f;
  r.settings.camera.position.z = -935.30743f;
  r.settings.frame_judging = true;
  r.settings.constant_scroll = true;
  r.lane_edges = {100.5f, 300, 500, 700, 900, 1100.25f};
  r.frames.push_back({false, true, 0.0f, 0.0f, {}});
  // The shown clock 0.1166667 differs from the frame's clock 0.1, so both have to be written; the
  // next frame has them equal and writes one.
  r.frames.push_back({true, false, 0.1f, 0.1166667f, {}});
  r.frames.push_back({true, false, 0.2f, 0.2f, {{0.19f, 1, 2, 3, TouchPhase::Moved}}});  // shown at its clock
  r.frames.push_back({true, false, 1234.5677f, 1234.5844f,
                      {{1234.5601f, 3, 650.25f, 40.0f, TouchPhase::Began},
                       {1234.5677f, 3, 650.25f, 40.0f, TouchPhase::Ended},
                       {-1e-7f, -2, 50.0f, 700.0f, TouchPhase::Canceled}}});
  r.outcome.score = 721153.0f;
  r.outcome.acc_perfect_best = 25;
  r.outcome.acc_miss = 10;
  r.outcome.total_note_count = 49;
  r.finished = true;
  return r;
}

TEST(ReplayFile, ReadsBackExactlyWhatWasWritten) {
  const PlayRecording r = Sample();
  const std::string text = WriteReplay(r);
  const Result<PlayRecording> back = ReadReplay(text);
  // The test must stop here on a failed read, because value() is used next.
  ASSERT_TRUE(back.ok()) << back.message();
  const PlayRecording& b = back.value();
  EXPECT_EQ(b.chart, r.chart);
  EXPECT_EQ(b.chart_hash, r.chart_hash);
  EXPECT_EQ(b.chart_seed, r.chart_seed);
  EXPECT_EQ(b.frames, r.frames);  // every float bit for bit
  EXPECT_EQ(b.lane_edges, r.lane_edges);
  EXPECT_TRUE(SameOutcome(b.outcome, r.outcome));
  EXPECT_TRUE(b.finished);
  EXPECT_EQ(b.settings.note_sync, r.settings.note_sync);
  EXPECT_EQ(b.settings.lane_width, 190);
  EXPECT_EQ(b.settings.gauge.type, r.settings.gauge.type);
  EXPECT_EQ(b.settings.gauge.gauge_miss_basepoint, r.settings.gauge.gauge_miss_basepoint);
  EXPECT_EQ(b.settings.screen.w, 1366);
  EXPECT_EQ(b.settings.screen.h, 768);
  EXPECT_EQ(b.settings.camera.fov_y_deg, 71.333f);
  EXPECT_EQ(b.settings.camera.position.z, -935.30743f);
  EXPECT_TRUE(b.settings.frame_judging);
  EXPECT_TRUE(b.settings.constant_scroll);
  // Written again, the same text: nothing was lost on the way.
  EXPECT_EQ(WriteReplay(b), text);
  // Each touch carries its lane for readers: the second lane, and off the lanes (upper half).
  EXPECT_NE(text.find("[1234.56,3,650.25,40.0,0,2]"), std::string::npos) << text;
  // Canceled is written as 4 and the lane as -1; x is 50, left of the first edge at 100.5. The
  // search begins after the touch's time, so how -1e-7 is spelled is not pinned.
  EXPECT_NE(text.find(",-2,50.0,700.0,4,-1]"), std::string::npos) << text;
  // In the third frame the touch follows the single 0.2 directly. Reading has to fill the shown
  // clock from the clock again, which the comparison of frames above covers.
  EXPECT_NE(text.find("[1,0.2,[0.19,1,2.0,3.0,1,"), std::string::npos) << "a shown clock that is the clock is left out";
}

TEST(ReplayFile, RefusesWhatIsNotAReplayItCanJudge) {
  const std::string good = WriteReplay(Sample());
  // Swaps the first occurrence of a piece of the good text. A piece that is not there fails the
  // test, so a changed format cannot leave a case silently testing the unaltered text.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  // Messages count frames from 1: the touch given phase 9 sits in the last of four, hence "frame
  // 4". A frame's leading number is 2 for the sample's {false, true} frame, which may carry no
  // touches, and 1 for the others. The seed must be digits in quotes; the same digits as a bare
  // number are refused.
  struct Case {
    const char* what;
    std::string text;
    const char* says;
  } cases[] = {
      {"not JSON", "{\"format\":", "not JSON"},
      {"another file", "{\"format\":\"lumavex-records\",\"version\":1}", "not a replay"},
      {"a newer format", with("\"version\":1", "\"version\":2"), "newer version"},
      {"no version", with("\"version\":1,", ""), "no version"},
      {"a short hash", with(std::string(64, 'a'), "abc"), "chart hash"},
      {"a seed in words", with("\"18446744073709551615\"", "\"many\""), "seed"},
      {"a seed as a number", with("\"18446744073709551615\"", "18446744073709551615"), "seed"},
      {"a bad screen", with("\"screen\":[1366,768]", "\"screen\":[0,768]"), "screen"},
      {"an unknown phase", with("700.0,4,-1]", "700.0,9,-1]"), "frame 4"},
      {"a time step with touches", with("[2,0.0]", "[2,0.0,[0.0,1,2.0,3.0,0,-1]]"), "frame 1"},
      {"a frame without its clock", with("[2,0.0]", "[2]"), "frame 1"},
      {"a clock that is not a number", with("[1,0.1,", "[1,\"soon\","), "frame 2"},
      {"no frames", with(",\"frames\":[", ",\"frames_\":["), "no frames"},
      {"a hash that is a number", with("\"" + std::string(64, 'a') + "\"", "12"), "chart hash"},
      {"a format that is a number", with("\"lumavex-replay\"", "7"), "not a replay"},
  };
  for (const Case& c : cases) {
    const Result<PlayRecording> r = ReadReplay(c.text);
    EXPECT_FALSE(r.ok()) << c.what;
    // Checking the message too catches a text that is refused, but for another reason than the one
    // meant.
    EXPECT_NE(r.message().find(c.says), std::string::npos) << c.what << ": " << r.message();
  }
}

TEST(ReplayShelf, KeepsTheLastPlaysAndEveryPersonalBest) {
  // Plays come faster than the clock moves, or the clock is set back: the shelf still keeps
  // them in the order they were played and prunes the oldest.
  struct Clock {
    const char* what;
    std::function<int64_t(int)> at;  // by play
  };
  const int64_t t0 = 1798675200000;  // 2026-12-31
  // Under the third clock plays 30 to 55 all get one time, an hour before the rest; the last gives
  // t0+5, t0, t0, t0+5 and so on. Names made from the raw time alone would collide or sort out of
  // order.
  const Clock clocks[] = {
      {"the system clock", nullptr},
      {"a clock that does not move", [t0](int) { return t0; }},
      {"a clock set back an hour after 30 plays", [t0](int i) { return i < 30 ? t0 + i : t0 - 3600000; }},
      {"a clock that steps back and forth", [t0](int i) { return t0 + (i % 3 == 0 ? 5 : 0); }},
  };
  for (const Clock& c : clocks) {
    SCOPED_TRACE(c.what);
    const auto dir = std::filesystem::temp_directory_path() / ("lx_replay_shelf_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    // Declared outside the loop because the clock below reads it by reference, so each Put sees
    // the time of its own play.
    int play = 0;
    ReplayShelf shelf{dir / "replays"};
    // A null entry leaves the shelf on the clock it starts with.
    if (c.at) shelf.now_ms = [&] { return c.at(play); };
    const PlayRecording r = Sample();
    std::vector<std::filesystem::path> plain, best, put_order;
    for (play = 0; play < 56; ++play) {
      const bool is_best = play % 20 == 0;  // plays 0, 20 and 40 were personal bests
      auto f = shelf.Put(r, "lumen/2 <hard>", is_best);
      ASSERT_TRUE(f.ok()) << f.message();
      (is_best ? best : plain).push_back(f.value());
      put_order.push_back(f.value());
    }
    // Every play got a name of its own.
    EXPECT_EQ(std::set<std::filesystem::path>(put_order.begin(), put_order.end()).size(), put_order.size());
    const auto kept = shelf.List();
    // Of 56 plays 3 are bests and 53 plain. Bests are kept on top of the last kKeepLast plain
    // plays and use up none of their places.
    EXPECT_EQ(kept.size(), ReplayShelf::kKeepLast + best.size());
    std::vector<std::filesystem::path> expected;
    // Filtering the put order by what is still on disk checks the order alone; which files had to
    // survive is checked below.
    for (const auto& f : put_order)
      if (std::filesystem::exists(f)) expected.push_back(f);
    EXPECT_EQ(kept, expected);  // oldest first, as they were put
    for (const auto& f : best) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    for (size_t i = 0; i < plain.size(); ++i)
      EXPECT_EQ(std::filesystem::exists(plain[i]), i >= plain.size() - ReplayShelf::kKeepLast) << i;
    // The key's odd characters do not reach the name; the file reads back.
    EXPECT_EQ(plain.back().parent_path(), dir / "replays");
    // Slash, space and both angle brackets each become a dash, so "lumen/2 <hard>" gives
    // lumen-2--hard-, with the double dash from the space and the bracket after it.
    EXPECT_NE(plain.back().filename().string().find("_lumen-2--hard-"), std::string::npos) << plain.back();
    const auto text = fs::ReadText(plain.back());
    ASSERT_TRUE(text);
    EXPECT_TRUE(ReadReplay(*text).ok());
    std::filesystem::remove_all(dir);
  }
}

}  // namespace

namespace {

// The records list a level's plays from the shelf's names: its own, newest first, whichever
// form of name they were kept under.
TEST(ReplayShelf, ListsTheKeptPlaysOfOneLevelNewestFirst) {
  const auto dir = std::filesystem::temp_directory_path() / ("lx_replay_level_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The rows run from older to newer, and the expected list below depends on that. The key has to
  // match whole: lumen22 and lumen are other levels, and _bestx is not the mark of a best.
  struct Name {
    const char* file;
    bool listed;
    bool best;
  } names[] = {
      {"20270101T000000.000Z_lumen2.lxreplay", true, false},
      {"20270101T000001.000Z-002_lumen2_best.lxreplay", true, true},  // an early play's counter
      {"20270101T000002.500Z_lumen2_best.lxreplay", true, true},
      {"20270101T000003.000Z_lumen22.lxreplay", false, false},  // another level
      {"20270101T000004.000Z_lumen.lxreplay", false, false},
      {"20270101T000005.000Z_lumen2.txt", false, false},
      {"lumen2.lxreplay", false, false},  // not one the shelf wrote
      {"20270101T000006.000Z_lumen2_bestx.lxreplay", false, false},
  };
  // The content is a bare {} with no time, key or best mark, so what OfLevel reports must come
  // from the names.
  for (const Name& n : names) std::ofstream(dir / n.file) << "{}";
  const auto kept = ReplayShelf{dir}.OfLevel("lumen2");
  std::vector<std::string> got, want;
  for (const auto& k : kept) got.push_back(k.file.filename().string() + (k.personal_best ? " best" : ""));
  // Inserting at the front turns the table's oldest-first order into newest first.
  for (const Name& n : names)
    if (n.listed) want.insert(want.begin(), std::string(n.file) + (n.best ? " best" : ""));
  EXPECT_EQ(got, want);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].ms, 1798761600000 + 2500);  // 2027-01-01 00:00:02.500 UTC
  std::filesystem::remove_all(dir);
}

}  // namespace
