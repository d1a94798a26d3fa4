// Every program's command line, run as a player or a packager would run it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../platform/test_dir.h"
#include "programs.h"

namespace {

namespace fsys = std::filesystem;
using lx::testing::Shell;
using lx::testing::Slurp;

// The code stays -1 unless the command exited normally, so it matches no exit status the tests
// expect.
struct Ran {
  int code = -1;
  std::string out, err;
};


// Runs bin/PROGRAM ARGS in `cwd` with stdout and stderr kept apart.
Ran RunProgram(const fsys::path& cwd, const std::string& program, const std::string& args) {
  // The output files lie in the working folder itself, so they are read and then removed before
  // returning; the tests check afterwards that the folder is empty.
  const fsys::path out = cwd / ".out", err = cwd / ".err";
  // Paths are put in single quotes here, but args goes to the shell as it is, so callers quote the
  // paths in it. Input comes from /dev/null, so a program that reads it meets the end at once and
  // does not wait.
  const std::string cmd = "cd '" + cwd.string() + "' && '" LX_BIN_DIR "/" + program + "' " + args + " >'" +
                          out.string() + "' 2>'" + err.string() + "' </dev/null";
  const int st = std::system(cmd.c_str());
  Ran r;
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = Slurp(out);
  r.err = Slurp(err);
  fsys::remove(out);
  fsys::remove(err);
  return r;
}

// Each name is both the file to run and the text its usage, version and error lines must begin
// with.
const char* const kPrograms[] = {"lumavex",     "lumavex-chart", "lumavex-content", "lumavex-cloud", "lx-synth",
                                 "lx-chartgen", "lx-artgen",     "lx-onsets",       "lumavex-demo",
                                 "lumavex-server"};

TEST(CommandLineTest, HelpVersionAndMistakesFollowTheConventions) {
  lx::testing::TestDir dir;
  for (const std::string p : kPrograms) {
    const Ran help = RunProgram(dir.path(), p, "--help");
    EXPECT_EQ(help.code, 0) << p;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(help.out.rfind("usage: " + p, 0), 0u) << p << ": " << help.out;
    EXPECT_NE(help.out.find("\nExit status:\n  0  "), std::string::npos) << p;
    EXPECT_EQ(help.err, "") << p;
    // Nothing made: the help is no output folder.
    EXPECT_TRUE(fsys::is_empty(dir.path())) << p << " left files behind";

    const Ran version = RunProgram(dir.path(), p, "--version");
    EXPECT_EQ(version.code, 0) << p;
    EXPECT_EQ(version.out, p + " " LX_PROJECT_VERSION "\n");

    const Ran bad = RunProgram(dir.path(), p, "--no-such-option");
    EXPECT_EQ(bad.code, 2) << p;
    // Only the first line is fixed; further lines on stderr are free to change.
    EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')), p + ": unknown option '--no-such-option'");
    EXPECT_EQ(bad.out, "") << p;
    EXPECT_TRUE(fsys::is_empty(dir.path())) << p << " left files behind";
  }
  // The game's help names the folders it reads from the environment.
  EXPECT_NE(RunProgram(dir.path(), "lumavex", "--help").out.find("LUMAVEX_DATA_DIR"), std::string::npos);
}

// The server's options are in scripts and service files: each one it ever had is still read.
TEST(CommandLineTest, TheServerKeepsEveryOptionAndNeedsADatabase) {
  lx::testing::TestDir dir;
  const Ran help = RunProgram(dir.path(), "lumavex-server", "--help");
  // The trailing space matters: without it "--db" would be found inside "--db-connections" even if
  // the option itself were gone.
  for (const char* opt : {"db", "listen", "port-file", "tls-cert", "tls-key", "behind-proxy", "public-url",
                          "smtp-url", "smtp-user", "mail-from", "threads", "db-connections", "max-body",
                          "access-ttl", "refresh-ttl", "rate-requests", "rate-signins", "rate-signups",
                          "rate-writes", "signin-failures", "pwhash-ops", "pwhash-mem", "migrate-only",
                          "test-clock"})
    EXPECT_NE(help.out.find(std::string("--") + opt + " "), std::string::npos) << opt;
  EXPECT_NE(help.out.find("LUMAVEX_SERVER_DB"), std::string::npos);

  // The options are given in both forms, "--db x" and "--db=x". The memory case is one above the
  // upper limit and would wrap to 1 in 32 bits, so the message must show the number as typed.
  struct Case {
    const char* args;
    const char* first_error_line;
  } cases[] = {
      {"", "lumavex-server: needs --db CONNINFO (or LUMAVEX_SERVER_DB)"},
      {"--db x --listen nowhere", "lumavex-server: --listen wants HOST:PORT"},
      {"--db=x --threads=0", "lumavex-server: --threads needs a whole number from 1 to 256, not '0'"},
      {"--db x --pwhash-mem 4294967297", "lumavex-server: --pwhash-mem needs a whole number from 8192 to 4294967296, not '4294967297'"},
      {"--db x stray", "lumavex-server: unexpected argument 'stray'"},
  };
  // The programs inherit this environment; a database set on the machine would satisfy the first
  // case, which expects the complaint about a missing one.
  unsetenv("LUMAVEX_SERVER_DB");
  for (const Case& c : cases) {
    const Ran r = RunProgram(dir.path(), "lumavex-server", c.args);
    EXPECT_EQ(r.code, 2) << c.args;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_error_line) << c.args;
  }
}

TEST(CommandLineTest, ValuesTakeEitherFormAndDashDashEndsOptions) {
  lx::testing::TestDir dir;
  const std::string chart = LX_CHART_FIXTURES "/basic_taps.txt";
  const Ran spaced = RunProgram(dir.path(), "lumavex-chart", "dump --seed 3 '" + chart + "'");
  const Ran joined = RunProgram(dir.path(), "lumavex-chart", "dump --seed=3 -- '" + chart + "'");
  EXPECT_EQ(spaced.code, 0) << spaced.err;
  EXPECT_EQ(joined.code, 0) << joined.err;
  // Without this, two empty outputs would pass the comparison below.
  EXPECT_FALSE(spaced.out.empty());
  EXPECT_EQ(spaced.out, joined.out);

  const Ran sub = RunProgram(dir.path(), "lumavex-chart", "check --help");
  EXPECT_EQ(sub.code, 0);
  EXPECT_EQ(sub.out.rfind("usage: lumavex-chart check", 0), 0u) << sub.out;

  // The folder "d" does not exist before the run, so finding it afterwards shows that the program
  // made it from the joined --data value.
  const Ran data = RunProgram(dir.path(), "lumavex", "--headless --size=64x36 --at=0.2 --data='" + (dir.path() / "d").string() + "'");
  EXPECT_EQ(data.code, 0) << data.err;
  EXPECT_TRUE(fsys::is_directory(dir.path() / "d"));
}

}  // namespace
