/*
 * Checks the dialogue scripts, their translated texts, the credits and the guide pictures.
 * CheckStoryContent reads the dialogue tables first, because each script's text keys are then
 * looked up in them; the credits and guide checks need only the asset roots. The functions append
 * to one shared list of problems, so a broken table or script does not keep the others from being
 * checked.
 */
#include "story_checks.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "catalogue/enums.h"
#include "frontend/credits.h"
#include "frontend/dialogue.h"
#include "frontend/scene_guide.h"
#include "platform/fs.h"

namespace lx {

namespace {

namespace stdfs = std::filesystem;
using frontend::DialogueObjectKind;

constexpr const char* kDialoguePrefix = "Databases/Dialogues/DialogueLocalization_";

// lang -> key -> text, for the languages whose table reads.
std::map<std::string, std::map<std::string, std::string>> ReadDialogueTables(const AssetRootList& roots,
                                                                               TableIssues& issues) {
  std::map<std::string, std::map<std::string, std::string>> tables;
  // The union of keys over the languages that read. No language is the reference: a key found in
  // just one is reported as missing in the others.
  std::set<std::string> all;
  for (const char* lang : kLanguages) {
    const std::string resource = std::string(kDialoguePrefix) + lang;
    auto text = roots.ReadText(resource);
    if (!text) {
      issues.Add(resource + ": not found in the asset roots");
      continue;
    }
    // With exceptions off, malformed JSON gives a discarded value that fails is_object and is
    // reported like any other wrong shape.
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (!doc.is_object() || !doc.contains("ScriptCodeSet") || !doc["ScriptCodeSet"].is_array()) {
      issues.Add(resource + ": not a text table (an object with the list \"ScriptCodeSet\")");
      continue;
    }
    // The entry is created only once the table has the right shape, so a language whose file is
    // missing is reported once and not again for each key.
    auto& table = tables[lang];
    for (const auto& e : doc["ScriptCodeSet"]) {
      if (!e.is_object() || !e.contains("key") || !e["key"].is_string() || !e.contains("script") ||
          !e["script"].is_string()) {
        issues.Add(resource + ": an entry needs a string key and a string script");
        continue;
      }
      // If a key occurs twice in a table, the later entry wins.
      table[e["key"].get<std::string>()] = e["script"].get<std::string>();
      all.insert(e["key"].get<std::string>());
    }
  }
  for (const auto& [lang, table] : tables)
    for (const std::string& key : all) {
      auto it = table.find(key);
      if (it == table.end()) issues.Add(std::string(kDialoguePrefix) + lang + ": key \"" + key + "\" is missing");
      else if (it->second.empty()) issues.Add(std::string(kDialoguePrefix) + lang + ": key \"" + key + "\" is empty");
    }
  return tables;
}

// Every script the game plays, and any other script in the folder.
std::set<std::string> ScriptNames(const AssetRootList& roots) {
  std::set<std::string> names;
  // The names the game needs go in whether or not their files exist, so that CheckScript can
  // report a missing one.
  for (auto n : frontend::kLobbyStoryScripts) names.emplace(n);
  for (auto n : frontend::kTutorialScripts) names.emplace(n);
  for (const auto& root : roots.Roots()) {
    std::error_code ec;
    // A root without the script folder sets ec, and the loop is then skipped. A script present in
    // several roots enters the set once.
    for (stdfs::directory_iterator it(root / std::string(frontend::kDialogueScriptFolder), ec), end; !ec && it != end;
         it.increment(ec))
      if (it->is_regular_file() && it->path().extension() == ".csv") names.insert(it->path().stem().string());
  }
  return names;
}

void CheckScript(const AssetRootList& roots, const std::string& name,
                 const std::map<std::string, std::map<std::string, std::string>>& tables, TableIssues& issues) {
  const std::string resource = std::string(frontend::kDialogueScriptFolder) + name;
  auto file = roots.Find(resource, {".csv"});
  auto text = file ? fs::ReadText(*file) : std::nullopt;
  if (!text) {
    issues.Add(resource + ".csv: not found in the asset roots");
    return;
  }
  auto rows = frontend::ParseDialogueScript(*text);
  if (!rows) {
    issues.Add(resource + ".csv: the header needs the columns command, targetId and param");
    return;
  }
  if (rows->empty()) issues.Add(resource + ".csv: has no rows");
  // Counts the header as row 1, so index 0 is reported as row 2.
  auto where = [&](size_t i) { return resource + ".csv: row " + std::to_string(i + 2); };
  // Looks only in the tables that were read; a language without one was already reported and adds
  // nothing here.
  auto need_key = [&](size_t i, const std::string& key) {
    for (const auto& [lang, table] : tables) {
      auto it = table.find(key);
      if (it == table.end() || it->second.empty())
        issues.Add(where(i) + ": text \"" + key + "\" is missing in " + kDialoguePrefix + lang);
    }
  };
  // Labels are collected in a pass of their own because an OPTION may jump to a LABEL further
  // down. on_stage is filled during the main pass instead, since there the order of rows matters.
  std::set<std::string> labels, on_stage;
  for (const auto& r : *rows)
    if (r.command == "LABEL") labels.insert(r.targetId);
  for (size_t i = 0; i < rows->size(); ++i) {
    const auto& r = (*rows)[i];
    const std::string& c = r.command;
    if (c == "DLG" || c == "DLG_F") {
      // Both columns of a dialogue row are text keys. An OPTION row has its key in param, and
      // targetId names the label to jump to.
      need_key(i, r.targetId);
      need_key(i, r.param);
    } else if (c == "OPTION") {
      need_key(i, r.param);
      if (!labels.count(r.targetId)) issues.Add(where(i) + ": the choice jumps to \"" + r.targetId + "\", no LABEL");
    } else if (c == "ENTER" || c == "ENTER_Q" || c == "SHOW") {
      const auto kind = c == "SHOW" ? DialogueObjectKind::GuideImage : DialogueObjectKind::Character;
      const std::string picture = frontend::DialogueObjectResource(kind, r.targetId);
      // An id that fails this test gets only this message; no picture is looked up with it.
      if (!frontend::IsSafeDialogueObjectId(r.targetId)) issues.Add(where(i) + ": \"" + r.targetId + "\" is no object id");
      else if (!roots.Find(picture, {".png"})) issues.Add(where(i) + ": picture " + picture + ".png is missing");
      if (!frontend::ParseStagePosition(r.param)) issues.Add(where(i) + ": position \"" + r.param + "\" does not read");
      // Recorded even when the picture or position was wrong, so that one mistake does not raise a
      // second message at the EXIT. Ids stay in the set, so EXIT asks only whether the object came
      // on in some earlier row.
      on_stage.insert(r.targetId);
    } else if (c == "EXIT" || c == "EXIT_Q") {
      if (!on_stage.count(r.targetId)) issues.Add(where(i) + ": \"" + r.targetId + "\" leaves without having come on");
    } else if (c != "LABEL" && c != "FINISH") {
      // LABEL and FINISH pass without checks of their own. A new script command needs a branch
      // above, or its rows end up here.
      issues.Add(where(i) + ": unknown command \"" + c + "\"");
    }
  }
}

void CheckCredits(const AssetRootList& roots, TableIssues& issues) {
  const std::string resource(frontend::kCreditsResource);
  auto text = roots.ReadText(resource);
  if (!text) {
    issues.Add(resource + ": not found in the asset roots");
    return;
  }
  const auto list = frontend::ParseCreditsTexts(*text);
  if (list.creditsTexts.empty()) issues.Add(resource + ": no pages (or not a credits list)");
  for (size_t i = 0; i < list.creditsTexts.size(); ++i)
    if (list.creditsTexts[i].txt.empty()) issues.Add(resource + ": creditsTexts[" + std::to_string(i) + "] is empty");
  for (const char* pic : {"Image/Credits/background", "Image/Credits/flow_normal", "Image/Credits/flow_fast"})
    if (!roots.Find(pic, {".png"})) issues.Add(std::string(pic) + ".png is missing (the credits roll shows it)");
}

void CheckGuides(const AssetRootList& roots, TableIssues& issues) {
  // Given to SceneGuide as its test for page files, so the guide finds its pages itself and this
  // check only compares the results.
  auto exists = [&](const std::string& p) { return roots.Find(p, {".png"}).has_value(); };
  // The flag says whether the guide is checked with extra pages; it goes to SetGuideSprites and
  // also turns on the test for a missing extra page.
  for (const auto& [spec, extras] : {std::pair{frontend::kSelectMusicGuide, true}, {frontend::kUpdateNoticeGuide, false}}) {
    // -1 means that no language has been measured yet. The first one with pages sets the
    // reference: if it has 5 pages with extras from index 3, a language with 5 pages and extras
    // from index 4 is reported too.
    int pages = -1, first_extra = -1;
    for (const char* lang : kLanguages) {
      frontend::SceneGuide g(spec.slots);
      g.SetGuideSprites(spec.name, lang, extras, exists);
      const std::string what = "guide " + std::string(spec.name) + " in " + lang;
      if (g.listsize() == 0) {
        issues.Add(what + ": no page (" + frontend::GuidePagePath(spec.name, lang, 0, false) + ".png)");
        // Skipping here also keeps a language without pages from becoming the reference for the
        // rest.
        continue;
      }
      if (extras && g.extraindex() == 0) issues.Add(what + ": no extra page");
      if (pages < 0) {
        pages = g.listsize();
        first_extra = g.extraindex();
      } else if (g.listsize() != pages || g.extraindex() != first_extra) {
        issues.Add(what + ": " + std::to_string(g.listsize()) + " pages, other languages have " +
                   std::to_string(pages));
      }
    }
  }
}

}  // namespace

TableIssues CheckStoryContent(const AssetRootList& roots) {
  TableIssues issues;
  const auto tables = ReadDialogueTables(roots, issues);
  for (const std::string& name : ScriptNames(roots)) CheckScript(roots, name, tables, issues);
  CheckCredits(roots, issues);
  CheckGuides(roots, issues);
  return issues;
}

}  // namespace lx
