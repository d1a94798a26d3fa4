#pragma once
// The one command-line reader of every program: long options as "--opt value" or
// "--opt=value", "--" ends the options, "--help" (also "-h") prints the usage with the
// environment and the exit codes to stdout, "--version" prints the build's version, and a
// mistake is reported as "prog: message" on stderr with exit code 2. "-" and negative
// numbers ("-1") are arguments, not options.
//
//   lx::cli::Parser p("lx-synth", "Renders one score to a song file and its preview.");
//   p.Option("quality", "Q", "Vorbis quality, 0 to 1", lx::cli::Number(&quality, 0, 1));
//   p.Positionals("SCORE OUT.ogg [PREVIEW.ogg]", &files, 2, 3);
//   if (auto code = p.Parse(argc, argv)) return *code;
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lx::cli {

// Exit codes every program shares.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Checks and stores one option's value: "" when it is taken, else what is wrong with it
// (said after "--opt: ").
using Setter = std::function<std::string(std::string_view value)>;

Setter Store(std::string* out);
Setter Int(int* out, int lo, int hi);
Setter Uint64(uint64_t* out);
Setter Int64(int64_t* out, int64_t lo, int64_t hi);
Setter Number(double* out, double lo, double hi);
// One of the given words; `out` receives its position in `words`.
Setter Choice(int* out, std::vector<std::string> words);
// WIDTHxHEIGHT, each side within lo..hi.
Setter Size(int* width, int* height, int lo, int hi);

class Parser {
 public:
  // `prog` names the program in messages ("lumavex-chart check"); `about` is the help's
  // first paragraph.
  Parser(std::string prog, std::string about);

  Parser& Flag(std::string name, std::string help, bool* out, char short_name = 0);
  Parser& Option(std::string name, std::string metavar, std::string help, Setter set);
  // What is left after the options, with how many there may be.
  Parser& Positionals(std::string metavar, std::vector<std::string>* out, size_t min = 0,
                      size_t max = static_cast<size_t>(-1));
  // The first positional and everything after it is left for a subcommand, unread.
  Parser& StopAtFirstPositional();
  Parser& Usage(std::string line);                    // an extra usage line
  Parser& Section(std::string title, std::string text);  // free text at the end of the help
  Parser& Env(std::string name, std::string help);
  Parser& Exit(int code, std::string help);

  // nullopt: carry on. A value: leave now with it (help or version printed, or a mistake
  // reported). argv[0] is skipped.
  std::optional<int> Parse(int argc, char** argv);
  std::optional<int> Parse(const std::vector<std::string>& args);

  // For a mistake found after parsing (two options that do not go together): reports it as
  // the parser would and gives the exit code.
  int Fail(std::string_view message) const;

  std::string Help() const;
  const std::string& Prog() const { return prog_; }
  // Tests read what would be printed.
  void SetStreams(std::ostream& out, std::ostream& err) {
    out_ = &out;
    err_ = &err;
  }

 private:
  struct Opt {
    std::string name;
    char short_name = 0;
    std::string metavar;  // empty: a flag
    std::string help;
    bool* flag = nullptr;
    Setter set;
  };
  const Opt* Find(std::string_view name) const;
  const Opt* FindShort(char c) const;

  std::string prog_, about_;
  std::vector<Opt> opts_;
  std::string pos_metavar_;
  std::vector<std::string>* pos_out_ = nullptr;
  size_t pos_min_ = 0, pos_max_ = 0;
  bool stop_at_positional_ = false;
  std::vector<std::string> usage_lines_;
  std::vector<std::pair<std::string, std::string>> sections_, env_;
  std::vector<std::pair<int, std::string>> exits_;
  std::ostream* out_;
  std::ostream* err_;
};

// The variables that steer where the game and its tools keep and find things.
void AddFolderEnvironment(Parser& p);

}  // namespace lx::cli
