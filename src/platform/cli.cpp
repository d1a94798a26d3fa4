/*
 * Reads a program's command line against declared options and writes its help from the same
 * declarations. The program chains the declaring calls first, then Parse walks the arguments once,
 * passing option values to their Setter and collecting the rest as positionals. Setters check and
 * store in one step through pointers given by the caller, so those targets must outlive parsing.
 * Values are stored as they are met, so an error further along leaves earlier ones in place;
 * positionals are handed over only at the end.
 */
#include "platform/cli.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "platform/version.h"

namespace lx::cli {

namespace {

std::string Quoted(std::string_view v) { return "'" + std::string(v) + "'"; }

bool ParseDouble(std::string_view v, double* out) {
  // strtod would skip leading whitespace, so it is refused beforehand.
  if (v.empty() || std::isspace(static_cast<unsigned char>(v.front()))) return false;
  const std::string s(v);
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  // The end check refuses trailing text such as "1.5x". The finite check refuses "inf", "nan" and
  // overflow; a NaN would otherwise slip through the range test in Number, since its comparisons
  // are false.
  if (end != s.c_str() + s.size() || !std::isfinite(d)) return false;
  *out = d;
  return true;
}

// from_chars skips no whitespace and takes no '+', and it accepts '-' only for signed types, so
// Uint64 refuses "-1". Overflow sets ec, and "12x" stops before the end; both fail.
template <class T>
bool ParseWhole(std::string_view v, T* out) {
  const auto r = std::from_chars(v.data(), v.data() + v.size(), *out);
  return !v.empty() && r.ec == std::errc() && r.ptr == v.data() + v.size();
}

// Help columns: the option part padded to one width, the text after it.
void Columns(std::ostream& o, const std::vector<std::pair<std::string, std::string>>& rows) {
  size_t w = 0;
  for (const auto& r : rows) w = std::max(w, r.first.size());
  // The cap keeps one long entry from pushing the whole text column right. A 40-character entry
  // gets a line to itself, and its text starts on the next line, in the same column as the others.
  w = std::min<size_t>(w, 30);
  for (const auto& [left, right] : rows) {
    o << "  " << left;
    if (left.size() > w) o << "\n  " << std::string(w, ' ');
    else o << std::string(w - left.size(), ' ');
    o << "  " << right << "\n";
  }
}

}  // namespace

Setter Store(std::string* out) {
  return [out](std::string_view v) {
    *out = std::string(v);
    return std::string();
  };
}

// Bounds are inclusive. The number goes into a local first because from_chars may already have
// written 12 when it stops at the x of "12x"; the caller's default thus survives a refused value.
Setter Int(int* out, int lo, int hi) {
  return [=](std::string_view v) {
    int n = 0;
    if (!ParseWhole(v, &n) || n < lo || n > hi)
      return "needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " + Quoted(v);
    *out = n;
    return std::string();
  };
}

Setter Int64(int64_t* out, int64_t lo, int64_t hi) {
  return [=](std::string_view v) {
    int64_t n = 0;
    if (!ParseWhole(v, &n) || n < lo || n > hi)
      return "needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " + Quoted(v);
    *out = n;
    return std::string();
  };
}

Setter Uint64(uint64_t* out) {
  return [=](std::string_view v) {
    uint64_t n = 0;
    if (!ParseWhole(v, &n)) return "needs a whole number, not " + Quoted(v);
    *out = n;
    return std::string();
  };
}

Setter Number(double* out, double lo, double hi) {
  return [=](std::string_view v) {
    double d = 0;
    if (!ParseDouble(v, &d) || d < lo || d > hi) {
      std::ostringstream s;
      s << "needs a number from " << lo << " to " << hi << ", not " << Quoted(v);
      return s.str();
    }
    *out = d;
    return std::string();
  };
}

Setter Choice(int* out, std::vector<std::string> words) {
  return [=](std::string_view v) {
    // Words must match exactly, case included. If a word is listed twice, the first position is
    // stored.
    for (size_t i = 0; i < words.size(); ++i) {
      if (words[i] == v) {
        *out = static_cast<int>(i);
        return std::string();
      }
    }
    std::string list;
    // Joins the words as prose: three of them read "a, b or c", two read "a or b".
    for (size_t i = 0; i < words.size(); ++i) list += (i ? (i + 1 == words.size() ? " or " : ", ") : "") + words[i];
    return "needs " + list + ", not " + Quoted(v);
  };
}

Setter Size(int* width, int* height, int lo, int hi) {
  return [=](std::string_view v) {
    const size_t x = v.find('x');
    int w = 0, h = 0;
    // "800x600" splits at the first x into 800 and 600. In "800x600x2" the second part is "600x2",
    // which ParseWhole refuses. Neither side is stored unless both pass.
    if (x == std::string_view::npos || !ParseWhole(v.substr(0, x), &w) || !ParseWhole(v.substr(x + 1), &h) ||
        w < lo || h < lo || w > hi || h > hi)
      return "needs WIDTHxHEIGHT with sides from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " +
             Quoted(v);
    *width = w;
    *height = h;
    return std::string();
  };
}

Parser::Parser(std::string prog, std::string about)
    : prog_(std::move(prog)), about_(std::move(about)), out_(&std::cout), err_(&std::cerr) {}

// The empty metavar is what marks a flag for Parse. An entry made with Option therefore needs a
// non-empty one, as it has no bool to set.
Parser& Parser::Flag(std::string name, std::string help, bool* out, char short_name) {
  opts_.push_back({std::move(name), short_name, "", std::move(help), out, {}});
  return *this;
}

Parser& Parser::Option(std::string name, std::string metavar, std::string help, Setter set) {
  opts_.push_back({std::move(name), 0, std::move(metavar), std::move(help), nullptr, std::move(set)});
  return *this;
}

// Without this call pos_out_ stays null and Parse refuses positionals. A second call replaces the
// first.
Parser& Parser::Positionals(std::string metavar, std::vector<std::string>* out, size_t min, size_t max) {
  pos_metavar_ = std::move(metavar);
  pos_out_ = out;
  pos_min_ = min;
  pos_max_ = max;
  return *this;
}

Parser& Parser::StopAtFirstPositional() {
  stop_at_positional_ = true;
  return *this;
}

Parser& Parser::Usage(std::string line) {
  usage_lines_.push_back(std::move(line));
  return *this;
}

Parser& Parser::Section(std::string title, std::string text) {
  sections_.emplace_back(std::move(title), std::move(text));
  return *this;
}

Parser& Parser::Env(std::string name, std::string help) {
  env_.emplace_back(std::move(name), std::move(help));
  return *this;
}

Parser& Parser::Exit(int code, std::string help) {
  exits_.emplace_back(code, std::move(help));
  return *this;
}

// The pointer goes into opts_, so it holds only until another option is added. With duplicate
// names the first declared is found.
const Parser::Opt* Parser::Find(std::string_view name) const {
  for (const Opt& o : opts_)
    if (o.name == name) return &o;
  return nullptr;
}

const Parser::Opt* Parser::FindShort(char c) const {
  for (const Opt& o : opts_)
    if (o.short_name == c) return &o;
  return nullptr;
}

// Only reports and returns the code; leaving the program is up to the caller.
int Parser::Fail(std::string_view message) const {
  *err_ << prog_ << ": " << message << "\n" << "Try '" << prog_ << " --help' for more.\n";
  err_->flush();
  return kExitUsage;
}

std::string Parser::Help() const {
  std::ostringstream o;
  o << "usage: " << prog_;
  if (!opts_.empty()) o << " [OPTION]...";
  if (!pos_metavar_.empty()) o << " " << pos_metavar_;
  o << "\n";
  for (const auto& u : usage_lines_) o << "       " << u << "\n";
  o << about_ << "\n\nOptions:\n";
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Opt& opt : opts_) {
    // Four spaces stand in for a missing "-x, " so that the long names line up.
    std::string left = opt.short_name ? std::string("-") + opt.short_name + ", " : "    ";
    left += "--" + opt.name;
    if (!opt.metavar.empty()) left += " " + opt.metavar;
    rows.emplace_back(left, opt.help);
  }
  rows.emplace_back("-h, --help", "show this help and exit");
  rows.emplace_back("    --version", "show the version and exit");
  Columns(o, rows);
  for (const auto& [title, text] : sections_) o << "\n" << title << ":\n" << text << (text.ends_with('\n') ? "" : "\n");
  if (!env_.empty()) {
    o << "\nEnvironment:\n";
    Columns(o, env_);
  }
  // Works on a copy, so the default rows for success and usage errors are added only for this
  // text, and only where the program has not described those codes itself.
  auto exits = exits_;
  auto have = [&](int c) {
    return std::any_of(exits.begin(), exits.end(), [c](const auto& e) { return e.first == c; });
  };
  if (!have(kExitOk)) exits.emplace_back(kExitOk, "done");
  if (!have(kExitUsage)) exits.emplace_back(kExitUsage, "the command line was wrong");
  std::sort(exits.begin(), exits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  o << "\nExit status:\n";
  std::vector<std::pair<std::string, std::string>> code_rows;
  for (const auto& [code, text] : exits) code_rows.emplace_back(std::to_string(code), text);
  Columns(o, code_rows);
  return o.str();
}

std::optional<int> Parser::Parse(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return Parse(args);
}

std::optional<int> Parser::Parse(const std::vector<std::string>& args) {
  std::vector<std::string> positionals;
  bool options_over = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // "-" is a file name by custom, and "-5" a number.
    const bool looks_like_option = !options_over && a.size() > 1 && a[0] == '-' &&
                                   !std::isdigit(static_cast<unsigned char>(a[1]));
    if (!looks_like_option) {
      positionals.push_back(a);
      if (stop_at_positional_) {
        // The rest is copied without being read, so in "check --help" the --help reaches the
        // subcommand's own parser.
        positionals.insert(positionals.end(), args.begin() + static_cast<long>(i) + 1, args.end());
        break;
      }
      continue;
    }
    if (a == "--") {
      options_over = true;
      if (stop_at_positional_) {
        positionals.insert(positionals.end(), args.begin() + static_cast<long>(i) + 1, args.end());
        break;
      }
      continue;
    }
    std::string name;
    std::optional<std::string> inline_value;
    const Opt* opt = nullptr;
    if (a[1] == '-') {
      // Splits at the first '=': "--quality=0.5" has it at index 9, giving the name "quality" and
      // the value "0.5". "--quality=" carries an empty value, which differs from having none.
      const size_t eq = a.find('=');
      name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      if (eq != std::string::npos) inline_value = a.substr(eq + 1);
      opt = Find(name);
    } else if (a.size() == 2) {
      opt = FindShort(a[1]);
      if (opt) name = opt->name;
      else if (a[1] == 'h') name = "help";
    }
    // Reached only when the program declares no such option itself, so its own "help" or 'h' wins.
    // It answers at once, before later arguments are looked at. For the version, the program name
    // is cut at its first space, so "lumavex-chart check" prints as "lumavex-chart".
    if (!opt && (name == "help" || name == "version")) {
      if (inline_value) return Fail("--" + name + " takes no value");
      if (name == "help") *out_ << Help();
      else *out_ << prog_.substr(0, prog_.find(' ')) << " " << kVersion << "\n";
      out_->flush();
      return kExitOk;
    }
    if (!opt) return Fail("unknown option " + Quoted(a));
    const std::string shown = "--" + opt->name;
    if (opt->metavar.empty()) {
      if (inline_value) return Fail(shown + " takes no value");
      *opt->flag = true;
      continue;
    }
    std::string value;
    if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, so "--seed -1" works, and the extra
      // increment keeps it from being read again.
      value = args[++i];
    } else {
      return Fail(shown + " needs " + opt->metavar);
    }
    if (std::string why = opt->set(value); !why.empty()) return Fail(shown + " " + why);
  }
  if (positionals.size() < pos_min_) {
    return Fail(pos_metavar_.empty() ? "missing arguments" : "missing " + pos_metavar_);
  }
  if (positionals.size() > pos_max_ || (!pos_out_ && !positionals.empty())) {
    // Names the first argument too many: with a maximum of 3 that is index 3, and with no
    // positionals declared it is index 0.
    return Fail("unexpected argument " + Quoted(positionals[pos_out_ ? pos_max_ : 0]));
  }
  if (pos_out_) *pos_out_ = std::move(positionals);
  return std::nullopt;
}

void AddFolderEnvironment(Parser& p) {
  // The order counts, since this text speaks of "the three below": the XDG entries must follow it
  // directly.
  p.Env("LUMAVEX_DATA_DIR", "one folder for options, player data and the log, instead of the three below")
      .Env("XDG_CONFIG_HOME", "options and preferences: $XDG_CONFIG_HOME/lumavex (~/.config/lumavex)")
      .Env("XDG_DATA_HOME", "player data and the embedded cloud: $XDG_DATA_HOME/lumavex (~/.local/share/lumavex)")
      .Env("XDG_STATE_HOME", "the log, lumavex.log: $XDG_STATE_HOME/lumavex (~/.local/state/lumavex)")
      .Env("LUMAVEX_ASSETS_DIR", "colon-separated folders to find the game's content in");
}

}  // namespace lx::cli
