// lumavex-content check [DIR]: checks the content pack; one line per problem, exit 1 if any.
// lumavex-content paths [DIR]: lists every file the tables make the game look for.
// lumavex-content notes [DIR]: note count and density graph of every level's chart, one JSON
//   line per level, for refreshing the song table after the charts change.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <regex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "catalogue/content_check.h"
#include "platform/cli.h"
#include "platform/fs.h"
#include "file_checks.h"
#include "play_checks.h"
#include "story_checks.h"


namespace fs = std::filesystem;

namespace {

// Text keys that the code names literally, as the first argument of a text look-up
// (GetScriptValue or TextKey) written as a string literal.
std::set<std::string> KeysNamedInCode(const fs::path& source_dir) {
  // Folders that do not exist are skipped, so a tool run without its source tree gets an empty
  // set, and fewer keys are checked, instead of an error.
  std::set<std::string> keys;
  // The play looks its words up by a Text(key, fallback) of its own.
  static const std::regex kCall(
      R"re((?:GetScriptValue|TextKey)\(\s*"([A-Za-z0-9_.\-]+)"|\bText\(\s*"([A-Za-z0-9_.\-]+)"\s*,)re");
  // The Text branch of the pattern needs a comma after the literal: Text("play.go", "Go") yields
  // play.go, while Text("Go") yields nothing.
  for (const char* sub : {"src", "apps"}) {
    std::error_code ec;
    fs::path root = source_dir / sub;
    if (!fs::is_directory(root, ec)) continue;
    // The error_code overloads end the walk of this tree on an error instead of throwing;
    // increment sets ec, so it is tested on each turn.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      auto ext = it->path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string text = lx::fs::ReadText(it->path()).value_or("");
      for (std::sregex_iterator m(text.begin(), text.end(), kCall), me; m != me; ++m) {
        // Just one of the two alternatives matches, so one group holds the key and the other is
        // unmatched.
        keys.insert((*m)[(*m)[1].matched ? 1 : 2].str());
      }
    }
  }
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  lx::cli::Parser p("lumavex-content", "Checks the content pack and measures its charts.");
  p.Positionals("COMMAND [DIR]", &args, 1, 2);
  p.Section("Commands",
            "  check   check the tables, pictures, charts and texts; one line per problem\n"
            "  paths   list every file the tables make the game look for\n"
            "  notes   note count and density graph of every level's chart, one JSON line each\n"
            "DIR is the committed asset folder (default: the source tree's assets/); the\n"
            "generated assets of the build are searched after it.");
  p.Env("LUMAVEX_ASSETS_DIR", "colon-separated folders that replace DIR and the generated assets");
  p.Exit(lx::cli::kExitFailed, "the content has problems");
  if (auto code = p.Parse(argc, argv)) return *code;
  const std::string& cmd = args[0];
  // The parser checks only how many arguments there are, so the command's name is checked here.
  if (cmd != "check" && cmd != "paths" && cmd != "notes") return p.Fail("unknown command '" + cmd + "'");
  fs::path dir = args.size() == 2 ? fs::path(args[1]) : fs::path(LX_SOURCE_DIR) / "assets";
  if (!fs::is_directory(dir)) return p.Fail(dir.string() + " is not a folder");

  lx::ContentChecker checker(lx::AssetRootList::ForCommittedDir(dir, LX_GENERATED_ASSETS_DIR));
  // Runs for all three commands, so paths and notes also exit 1 on a table problem, even though
  // their listing is printed.
  lx::TableIssues issues = checker.CheckTables();

  if (cmd == "paths") {
    for (const auto& f : checker.RequiredFiles()) {
      // Only the first accepted extension is listed, and front() relies on each required file
      // having at least one.
      std::cout << f.resource << f.exts.front() << "\t" << f.where << "\n";
    }
    // Problems go to stderr here, unlike in check, so that standard output holds nothing but the
    // list.
    for (const auto& e : issues.errors) std::cerr << e << "\n";
    return issues.ok() ? 0 : 1;
  }

  if (cmd == "notes") {
    for (const auto& c : checker.Charts()) {
      if (c.song < 0) continue;
      auto file = checker.Roots().Find(c.resource, {".txt"});
      auto text = file ? lx::fs::ReadText(*file) : std::nullopt;
      // A chart that is missing or unreadable still gets a line, with default figures, so the
      // output keeps one line per level.
      lx::ChartFigures f = text ? lx::MeasureChart(*text) : lx::ChartFigures{};
      nlohmann::ordered_json line = {{"song", c.song}, {"dif", c.dif}, {"chart", c.resource}};
      line["readable"] = f.readable;
      line["note_count"] = f.note_count;
      line["note_graph"] = f.note_graph;
      std::cout << line.dump() << "\n";
    }
    return issues.ok() ? 0 : 1;
  }

  // The calls append in the order the problems are printed. CheckPaths is the one that reports
  // missing files; the load and chart checks skip them without a word.
  issues.Append(checker.CheckPaths());
  issues.Append(lx::CheckFilesLoad(checker));
  std::set<std::string> keys = lx::CatalogueTextKeys();
  // The set merges both sources, so a key used by the catalogue and the code is checked once.
  for (const auto& k : KeysNamedInCode(LX_SOURCE_DIR)) keys.insert(k);
  issues.Append(checker.CheckTexts(keys));
  issues.Append(lx::CheckStoryContent(checker.Roots()));
  // Adds to issues directly; its return value only tells what this build was able to check.
  lx::PlayCheckCoverage coverage = lx::CheckChartsAndPlays(checker, checker.Charts(), issues);
  issues.Append(checker.CheckShopCoverage());
  // The reward rule is passed in as a function, so the check itself does not depend on the
  // frontend. In a build without it, every play earns 0.
  const lx::Reachability reach = checker.CheckReachability(lx::DiscOfPlay);
  issues.Append(reach.issues);

  for (const auto& e : issues.errors) std::cout << e << "\n";
  // These notes do not change the exit code: a build that cannot read or play charts can still
  // pass.
  if (!coverage.charts_read) {
    std::cerr << "lumavex-content: note: this build has no chart reader; charts were only "
                 "checked to exist\n";
  }
  if (!coverage.charts_played) {
    std::cerr << "lumavex-content: note: this build has no auto-play simulator; charts were "
                 "not played\n";
  }
  std::cerr << "lumavex-content: " << reach.Summary() << "\n";
  std::cerr << "lumavex-content: " << issues.errors.size() << " problem"
            << (issues.errors.size() == 1 ? "" : "s") << "\n";
  return issues.ok() ? 0 : 1;
}
