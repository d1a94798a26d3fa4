// lumavex-content check [DIR]: checks the content pack; one line per problem, exit 1 if any.
// lumavex-content paths [DIR]: lists every file the tables make the game look for.
// lumavex-content notes [DIR]: note count and density graph of every level's chart, one JSON
//   line per level, for refreshing the song table after the charts change.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "catalogue/content_check.h"
#include "play_checks.h"
#include "story_checks.h"

#ifndef LX_SOURCE_DIR
#define LX_SOURCE_DIR "."
#endif

namespace fs = std::filesystem;

namespace {

int Usage() {
  std::cerr << "usage: lumavex-content check [DIR]\n"
               "       lumavex-content paths [DIR]\n"
               "       lumavex-content notes [DIR]\n"
               "DIR is the committed asset folder (default: the source tree's assets/); the\n"
               "generated assets of the build are searched after it. LUMAVEX_ASSETS_DIR\n"
               "(colon-separated) replaces both.\n";
  return 2;
}

// Text keys that the code names literally, as the first argument of a text look-up
// (GetScriptValue or TextKey) written as a string literal.
std::set<std::string> KeysNamedInCode(const fs::path& source_dir) {
  std::set<std::string> keys;
  static const std::regex kCall(R"re((?:GetScriptValue|TextKey)\(\s*"([A-Za-z0-9_.\-]+)")re");
  for (const char* sub : {"src", "apps"}) {
    std::error_code ec;
    fs::path root = source_dir / sub;
    if (!fs::is_directory(root, ec)) continue;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      auto ext = it->path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(it->path());
      std::stringstream ss;
      ss << in.rdbuf();
      std::string text = ss.str();
      for (std::sregex_iterator m(text.begin(), text.end(), kCall), me; m != me; ++m) {
        keys.insert((*m)[1].str());
      }
    }
  }
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return Usage();
  std::string cmd = argv[1];
  if (cmd != "check" && cmd != "paths" && cmd != "notes") return Usage();
  fs::path dir = argc == 3 ? fs::path(argv[2]) : fs::path(LX_SOURCE_DIR) / "assets";
  if (!fs::is_directory(dir)) {
    std::cerr << "lumavex-content: " << dir.string() << " is not a folder\n";
    return 2;
  }

  lx::ContentChecker checker(lx::AssetRootList::ForCommittedDir(dir));
  lx::TableIssues issues = checker.CheckTables();

  if (cmd == "paths") {
    for (const auto& f : checker.RequiredFiles()) {
      std::cout << f.resource << f.exts.front() << "\t" << f.where << "\n";
    }
    for (const auto& e : issues.errors) std::cerr << e << "\n";
    return issues.ok() ? 0 : 1;
  }

  if (cmd == "notes") {
    for (const auto& c : checker.Charts()) {
      if (c.song < 0) continue;
      auto file = checker.Roots().Find(c.resource, {".txt"});
      auto text = file ? lx::ReadWholeFile(*file) : std::nullopt;
      lx::ChartFigures f = text ? lx::MeasureChart(*text) : lx::ChartFigures{};
      nlohmann::ordered_json line = {{"song", c.song}, {"dif", c.dif}, {"chart", c.resource}};
      line["readable"] = f.readable;
      line["note_count"] = f.note_count;
      line["note_graph"] = f.note_graph;
      std::cout << line.dump() << "\n";
    }
    return issues.ok() ? 0 : 1;
  }

  issues.Append(checker.CheckPaths());
  std::set<std::string> keys = lx::CatalogueTextKeys();
  for (const auto& k : KeysNamedInCode(LX_SOURCE_DIR)) keys.insert(k);
  issues.Append(checker.CheckTexts(keys));
  issues.Append(lx::CheckStoryContent(checker.Roots()));
  lx::PlayCheckCoverage coverage = lx::CheckChartsAndPlays(checker, checker.Charts(), issues);

  for (const auto& e : issues.errors) std::cout << e << "\n";
  if (!coverage.charts_read) {
    std::cerr << "lumavex-content: note: this build has no chart reader; charts were only "
                 "checked to exist\n";
  }
  if (!coverage.charts_played) {
    std::cerr << "lumavex-content: note: this build has no auto-play simulator; charts were "
                 "not played\n";
  }
  std::cerr << "lumavex-content: " << issues.errors.size() << " problem"
            << (issues.errors.size() == 1 ? "" : "s") << "\n";
  return issues.ok() ? 0 : 1;
}
