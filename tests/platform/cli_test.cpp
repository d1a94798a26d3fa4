// The command-line reader every program uses.
#include "platform/cli.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/version.h"

namespace lx::cli {
namespace {

// Everything one Parse call leaves behind. An empty code means the program should carry on; a
// value means it should exit with that code. The starting n of 7 lies within the accepted 1 to 10
// and shows that the option was not given.
struct Parsed {
  std::optional<int> code;
  std::string out, err;
  bool flag = false;
  std::string file;
  int n = 7;
  std::vector<std::string> pos;
};

// Builds a new parser for each call, so nothing carries over between table rows. The options write
// straight into r through the pointers bound below, so r has to be alive while p.Parse runs. Both
// streams are captured to let the tests tell stdout from stderr.
Parsed Parse(const std::vector<std::string>& args, size_t min_pos = 0, size_t max_pos = 2) {
  Parsed r;
  std::ostringstream out, err;
  Parser p("prog", "Does things.");
  p.SetStreams(out, err);
  p.Flag("quiet", "say less", &r.flag, 'q')
      .Option("file", "FILE", "where", Store(&r.file))
      .Option("n", "N", "how many", Int(&r.n, 1, 10))
      .Positionals("ARG...", &r.pos, min_pos, max_pos);
  r.code = p.Parse(args);
  r.out = out.str();
  r.err = err.str();
  return r;
}

TEST(CliTest, ReadsOptionsBothWaysAndPositionalsAnywhere) {
  struct Case {
    std::vector<std::string> args;
    bool flag;
    std::string file;
    int n;
    std::vector<std::string> pos;
  };
  // In the row that starts with --, the marker itself is dropped and the rest is positional, so
  // --file lands in pos and the file option stays empty.
  const Case cases[] = {
      {{"--file", "a.txt", "--n", "3"}, false, "a.txt", 3, {}},
      {{"--file=a.txt", "--n=3"}, false, "a.txt", 3, {}},
      {{"--file=", "x"}, false, "", 7, {"x"}},               // an empty value is a value
      {{"--file==b"}, false, "=b", 7, {}},                  // only the first '=' splits
      {{"one", "-q", "two"}, true, "", 7, {"one", "two"}},  // options between arguments
      {{"--", "--file", "-q"}, false, "", 7, {"--file", "-q"}},
      {{"--file", "--n"}, false, "--n", 7, {}},  // a value may look like an option
      {{"-", "-5"}, false, "", 7, {"-", "-5"}},   // stdin and negative numbers are arguments
  };
  for (const Case& c : cases) {
    const Parsed r = Parse(c.args);
    EXPECT_FALSE(r.code) << ::testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(r.flag, c.flag);
    EXPECT_EQ(r.file, c.file);
    EXPECT_EQ(r.n, c.n);
    EXPECT_EQ(r.pos, c.pos);
    EXPECT_EQ(r.err, "");
  }
}

// A mistake yields the usage code, a first line on stderr that names the problem, and a pointer to
// --help. Stdout has to stay empty, so a program reading the output through a pipe does not
// receive error text.
TEST(CliTest, MistakesAreNamedOnStderrWithExitTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* first_line;
  };
  // The value 0 is out of range and 2x is a number with more text behind it, yet both get the same
  // message. A flag given a value with = is an error, not a way to switch it on.
  const Case cases[] = {
      {{"--bogus"}, "prog: unknown option '--bogus'"},
      {{"-x"}, "prog: unknown option '-x'"},
      {{"--file"}, "prog: --file needs FILE"},
      {{"--n", "0"}, "prog: --n needs a whole number from 1 to 10, not '0'"},
      {{"--n=2x"}, "prog: --n needs a whole number from 1 to 10, not '2x'"},
      {{"--quiet=yes"}, "prog: --quiet takes no value"},
      {{"--help=1"}, "prog: --help takes no value"},
      {{"a", "b", "c"}, "prog: unexpected argument 'c'"},
  };
  for (const Case& c : cases) {
    const Parsed r = Parse(c.args);
    EXPECT_EQ(r.code, kExitUsage) << c.first_line;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
    EXPECT_NE(r.err.find("Try 'prog --help'"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
  // The 17 characters are exactly the expected text, so whatever follows ARG on that line is not
  // checked.
  EXPECT_EQ(Parse({}, 1).err.substr(0, 17), "prog: missing ARG");
}

TEST(CliTest, HelpAndVersionGoToStdoutAndEndTheRun) {
  for (const char* arg : {"--help", "-h"}) {
    const Parsed r = Parse({"x", arg, "--bogus"});  // nothing after it is read
    EXPECT_EQ(r.code, kExitOk);
    EXPECT_EQ(r.err, "");
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test.
    EXPECT_EQ(r.out.rfind("usage: prog [OPTION]... ARG...\nDoes things.\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  -q, --quiet"), std::string::npos);
    // An option without a short form is indented by six spaces, which lines it up with --quiet
    // behind its -q.
    EXPECT_NE(r.out.find("      --file FILE"), std::string::npos);
    EXPECT_NE(r.out.find("Exit status:\n  0  done\n  2  the command line was wrong\n"), std::string::npos) << r.out;
  }
  // A mistake before it stops the run first.
  EXPECT_EQ(Parse({"--n", "0", "--help"}).code, kExitUsage);
  const Parsed v = Parse({"x", "--version"});
  EXPECT_EQ(v.code, kExitOk);
  EXPECT_EQ(v.out, std::string("prog ") + kVersion + "\n");
}

TEST(CliTest, HelpListsEnvironmentAndExitCodesInOrder) {
  std::ostringstream out, err;
  Parser p("tool sub", "Sub.");
  p.SetStreams(out, err);
  // Declared as 3 and then 1, but the help has to sort them. The lines for 0 and 2 are not
  // declared here; the parser supplies them itself.
  p.Exit(3, "late").Exit(kExitFailed, "failed");
  AddFolderEnvironment(p);
  EXPECT_EQ(p.Parse({"--version"}), kExitOk);
  EXPECT_EQ(out.str(), std::string("tool ") + kVersion + "\n");  // the program's name, not the subcommand's
  const std::string help = p.Help();
  EXPECT_NE(help.find("Environment:\n  LUMAVEX_DATA_DIR"), std::string::npos) << help;
  EXPECT_NE(help.find("  0  done\n  1  failed\n  2  the command line was wrong\n  3  late\n"), std::string::npos)
      << help;
}

TEST(CliTest, SubcommandArgumentsAreLeftUnread) {
  std::vector<std::string> rest;
  bool verbose = false;
  std::ostringstream out, err;
  Parser p("tool", "Top.");
  p.SetStreams(out, err);
  // StopAtFirstPositional passes on everything from the command name onwards unread. Without it,
  // --help would print the top-level help and end the run before the subcommand saw its arguments.
  p.Flag("verbose", "", &verbose).Positionals("COMMAND [ARG]...", &rest, 1).StopAtFirstPositional();
  EXPECT_FALSE(p.Parse({"--verbose", "check", "--help", "--bogus", "f"}));
  EXPECT_TRUE(verbose);
  EXPECT_EQ(rest, (std::vector<std::string>{"check", "--help", "--bogus", "f"}));
  // The same parser runs a second time, and rest is replaced, not extended. The -- allows a first
  // argument that begins with dashes.
  EXPECT_FALSE(p.Parse({"--", "--odd-name"}));
  EXPECT_EQ(rest, (std::vector<std::string>{"--odd-name"}));
}

TEST(CliTest, ValueCheckers) {
  double d = 0;
  int w = 0, h = 0, c = -1;
  uint64_t u = 0;
  // A checker returns an empty string when it has accepted and stored the value. Otherwise it
  // returns the words that follow the option's name in the error message.
  EXPECT_EQ(Number(&d, 0, 10)("2.5"), "");
  EXPECT_EQ(d, 2.5);
  // The whole text has to be a finite number within the bounds, so a leading space, a decimal
  // comma and the overflowing 1e400 all fail.
  for (const char* bad : {"", " 1", "1e400", "nan", "11", "-0.5", "1,5"}) EXPECT_NE(Number(&d, 0, 10)(bad), "") << bad;
  EXPECT_EQ(Size(&w, &h, 16, 8192)("320x180"), "");
  // Checks both numbers at once: 320 * 1000 + 180 is 320180.
  EXPECT_EQ(w * 1000 + h, 320180);
  // 15x180 fails because its width is below the minimum of 16. The others fail on form: both
  // numbers are needed, nothing may follow them, and the x must be lower case.
  for (const char* bad : {"320", "320x", "x180", "15x180", "320x180x2", "320X180"})
    EXPECT_NE(Size(&w, &h, 16, 8192)(bad), "") << bad;
  EXPECT_EQ(Choice(&c, {"default", "none"})("none"), "");
  // Choice stores the position in the list, so none, the second entry, gives 1.
  EXPECT_EQ(c, 1);
  EXPECT_EQ(Choice(&c, {"default", "none"})("half"), "needs default or none, not 'half'");
  EXPECT_EQ(Uint64(&u)("18446744073709551615"), "");
  EXPECT_EQ(u, UINT64_MAX);
  // C-style unsigned parsing would wrap -1 round to the maximum accepted just above, so the sign
  // has to be refused outright.
  EXPECT_NE(Uint64(&u)("-1"), "");
}

}  // namespace
}  // namespace lx::cli
