// Runs the built lumavex-chart on the fixture charts.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#ifdef LX_CHART_TOOL

namespace {

const std::string kCharts = std::string(LX_TEST_DATA) + "/charts";

struct ToolRun {
  int code;
  std::string out, err;
};

// A file of this test process's own: ctest runs the cases in parallel, and other suites
// running on the same machine share the temporary folder.
std::string Scratch(const std::string& name) {
  return testing::TempDir() + "lumavex_chart_" + std::to_string(::getpid()) + "_" + name;
}

// A chart written for one case, gone with it.
struct ScratchChart {
  ScratchChart(const std::string& name, const std::string& text) : path(Scratch(name)) { std::ofstream(path) << text; }
  ~ScratchChart() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  std::string path;
};

ToolRun Tool(const std::string& args) {
  static int calls = 0;
  const std::string err_file = Scratch(std::to_string(++calls) + ".err");
  const std::string cmd = std::string("'") + LX_CHART_TOOL + "' " + args + " 2>'" + err_file + "'";
  ToolRun r{};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {-1, "", "popen failed"};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err_file);
  std::ostringstream s;
  s << in.rdbuf();
  r.err = s.str();
  std::filesystem::remove(err_file);
  return r;
}

std::string Good() {
  return kCharts + "/basic_taps.txt " + kCharts + "/slides.txt " + kCharts + "/gravity.txt " + kCharts +
         "/tempo_stop_scroll.txt " + kCharts + "/four_key.txt";
}

TEST(ChartTool, CheckPassesGoodCharts) {
  const ToolRun r = Tool("check " + Good());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
}

TEST(ChartTool, CheckReportsOneLinePerFailingFile) {
  const std::string bad = kCharts + "/bad/";
  const ToolRun r = Tool("check " + kCharts + "/basic_taps.txt " + bad + "stop_not_a_number.txt " + bad +
                     "no_bpm.txt " + bad + "missing.txt");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, bad + "stop_not_a_number.txt:2: error: STOP01 needs a whole number of bits, got \"x\"\n" + bad +
                       "no_bpm.txt: error: the chart has no BPM header\n" + bad +
                       "missing.txt: error: cannot read the file\n");
}

TEST(ChartTool, DumpPrintsOneJsonObjectAndRepeatsWithASeed) {
  const ToolRun a = Tool("dump " + kCharts + "/tempo_stop_scroll.txt --seed 7 --lang FR");
  ASSERT_EQ(a.code, 0) << a.err;
  const auto j = nlohmann::ordered_json::parse(a.out);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"total_bars", "total_bits", "bpm_on_start", "show_gravity_lane",
                                            "extra_commands", "randint", "bars", "notes", "events"}));
  EXPECT_EQ(j["events"]["text"][0]["txt"], "Plus vite !");
  EXPECT_EQ(j["bpm_on_start"], 128.0);
  EXPECT_EQ(Tool("dump " + kCharts + "/tempo_stop_scroll.txt --seed 7 --lang FR").out, a.out);
}

TEST(ChartTool, DumpOfABadChartPrintsTheCheckError) {
  const std::string file = kCharts + "/bad/undefined_stop_key.txt";
  const ToolRun r = Tool("dump " + file);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, file + ":3: error: channel 09 uses STOP key \"01\", which is not defined\n");
  EXPECT_EQ(Tool("check " + file).err, r.err);
}

// Charts that once crashed the play or never let it end: lane spans of 2^31 - 1 bits
// play to their end; music that would run for days is refused at once, by check too.
TEST(ChartTool, LongSpansPlayAndEndlessMusicIsRefused) {
  struct Case {
    const char* name;
    const char* text;
    int code;
    const char* error;  // what check and play say, after "FILE:"
  };
  const Case cases[] = {
      {"angle", "#BPM 120\n#ANG01 30 2147483647\n#00119:01\n#00111:01\n", 0, ""},
      {"alpha", "#BPM 120\n#ALP01 100 2147483647\n#00118:01\n#00111:01\n", 0, ""},
      {"text", "#BPM 120\n#TXT01 hi\n#TXB01 2147483647\n#00107:01\n#00111:01\n", 0, ""},
      {"slow", "#BPM 0.000000000000000000000000000000000001\n#00111:01\n#99911:01\n", 1,
       "1: error: tempo 1e-36 makes the chart's music last more than 3600 s\n"},
      {"stop", "#BPM 120\n#STOP01 2097152\n#00109:01\n#00111:01\n", 1,
       "3: error: a stop of 2097152 bits at tempo 120 makes the chart's music last more than 3600 s\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const ScratchChart chart(std::string("long_") + k.name + ".txt", k.text);
    const std::string& file = chart.path;
    const ToolRun check = Tool("check " + file);
    EXPECT_EQ(check.code, k.code);
    const ToolRun play = Tool("play " + file + " --auto");
    EXPECT_EQ(play.code, k.code);
    if (k.code == 0) {
      EXPECT_EQ(check.err, "");
      ASSERT_EQ(play.code, 0) << play.err;
      EXPECT_EQ(nlohmann::json::parse(play.out)["clear_state"], 5);
    } else {
      EXPECT_EQ(check.err, file + ":" + k.error);
      EXPECT_EQ(play.err, file + ":" + k.error);
    }
  }
}

// check refuses what the game refuses: charts that read but do not build a play, also
// when only one RANDOM draw reaches the fault.
TEST(ChartTool, CheckRefusesChartsThatDoNotPlay) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;  // after "FILE: error: "
  };
  const Case cases[] = {
      {"lane0", "#BPM 120\n#00110:01\n",
       "cannot be played: note on channel 10, which names no lane, at bar 001, bit 0 of 192"},
      {"slide_end", "#BPM 120\n#00111:01\n#00112:0006\n",
       "cannot be played: slide end without a start at bar 001, bit 96 of 192 (slide 1)"},
      {"no_counted", "#BPM 120\n#00151:01\n#00131:01\n", "cannot be played: the chart has no note that counts"},
      {"one_draw", "#BPM 120\n#00111:01\n#RANDOM 2\n#IFF 1\n#00112:01\n#ELSE\n#00112:06\n#ENDIF\n",
       "cannot be played: slide end without a start at bar 001, bit 0 of 192 (slide 1) (when RANDOM draws 1)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const ScratchChart chart(std::string("noplay_") + k.name + ".txt", k.text);
    const std::string& file = chart.path;
    const ToolRun check = Tool("check " + file);
    EXPECT_EQ(check.code, 1);
    EXPECT_EQ(check.err, file + ": error: " + k.error + "\n");
    // The play refuses it too (it draws at random: only when the fault is on every draw).
    if (std::string(k.text).find("RANDOM") == std::string::npos) {
      EXPECT_EQ(Tool("play " + file + " --auto").code, 1);
    }
  }
}

TEST(ChartTool, UsageErrors) {
  EXPECT_EQ(Tool("").code, 2);
  EXPECT_EQ(Tool("frobnicate").code, 2);
  EXPECT_EQ(Tool("check").code, 2);
  EXPECT_EQ(Tool("dump").code, 2);
  EXPECT_EQ(Tool("dump " + kCharts + "/basic_taps.txt --seed x").code, 2);
}

}  // namespace

#endif
