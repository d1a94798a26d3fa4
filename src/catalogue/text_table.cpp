/*
 * Loads key-to-text tables for a language, looks texts up by key and fills placeholders in them. A
 * language request goes through LoadLanguage, which builds the resource path, and then through
 * GetScriptData, LoadFile and LoadText, falling back to English on failure. Interface and dialogue
 * loads share the same storage, so on one object each load discards the table before it.
 */
#include "catalogue/text_table.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/asset_path.h"
#include "platform/fs.h"
#include "platform/log.h"

namespace lx {

namespace {
constexpr std::string_view kTag = "ScriptCodes";

// A language code only ever names a file; anything but letters is refused.
bool IsPlainCode(std::string_view lang) {
  // The cast matters because isalpha is undefined for negative char values. A code with a hyphen
  // or a dot is refused, as is one longer than eight letters.
  return !lang.empty() && lang.size() <= 8 &&
         std::all_of(lang.begin(), lang.end(),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}
}  // namespace

bool ScriptCodes::LoadText(std::string_view text) {
  ScriptCodeSet.clear();
  Scripts.clear();
  std::optional<json::Json> j = json::ParseJson(text);
  if (!j || !j->is_object()) return false;
  auto list = j->find("ScriptCodeSet");
  if (list == j->end() || !json::FromJson(*list, ScriptCodeSet)) return false;
  Scripts.reserve(ScriptCodeSet.size());
  // With duplicate keys the last script wins in the map, while the entry list keeps them all.
  for (const auto& e : ScriptCodeSet) Scripts.insert_or_assign(e.key, e.script);
  return true;
}

bool ScriptCodes::LoadFile(const std::filesystem::path& file) {
  std::optional<std::string> text = fs::ReadText(file);
  if (!text) {
    ScriptCodeSet.clear();
    Scripts.clear();
    LogFailed(kTag, "GetScriptData", file.string() + ": cannot be read");
    return false;
  }
  if (!LoadText(*text)) {
    LogFailed(kTag, "GetScriptData", file.string() + ": not a text table");
    return false;
  }
  return true;
}

bool ScriptCodes::GetScriptData(std::string_view path) {
  std::optional<std::filesystem::path> file = AssetRootList::Default().Find(path, {".json"});
  if (!file) {
    ScriptCodeSet.clear();
    Scripts.clear();
    LogFailed(kTag, "GetScriptData", std::string(path) + ": not found");
    return false;
  }
  return LoadFile(*file);
}

bool ScriptCodes::LoadLanguage(std::string_view prefix, std::string_view lang, std::string_view op) {
  // The code is checked before the path is built, so a refused code never reaches the file search.
  if (IsPlainCode(lang) && GetScriptData(std::string(prefix) + std::string(lang))) {
    language_ = std::string(lang);
    return true;
  }
  // English has nothing further to fall back on, so the language is cleared to match the failed
  // load.
  if (lang == kFallbackLanguage) {
    LogFailed(kTag, op, "no table for " + std::string(lang));
    language_.clear();
    return false;
  }
  LogFailed(kTag, op, "no table for " + std::string(lang) + ", using " + std::string(kFallbackLanguage));
  if (GetScriptData(std::string(prefix) + std::string(kFallbackLanguage))) {
    language_ = std::string(kFallbackLanguage);
  } else {
    language_.clear();
  }
  // False even when English loaded; language() tells a caller which table is in use, and is empty
  // if neither loaded.
  return false;
}

bool ScriptCodes::GetScriptCodeData(std::string_view lang) {
  return LoadLanguage(kInterfacePrefix, lang, "GetScriptCodeData");
}

bool ScriptCodes::GetDialogueCodeData(std::string_view lang) {
  return LoadLanguage(kDialoguePrefix, lang, "GetDialogueCodeData");
}

std::string ScriptCodes::GetScriptValue(std::string_view key) const {
  return GetScriptValue(key, false);
}

std::function<std::string(std::string_view)> ScriptLookupFor(std::string_view lang) {
  auto scripts = std::make_shared<ScriptCodes>();
  // The result can be ignored: after a failure the table holds English or nothing, and a missing
  // key yields \"key:\" plus its name.
  scripts->GetScriptCodeData(lang);
  // The returned function shares ownership of the table, so it and its copies stay usable after
  // this call ends.
  return [scripts](std::string_view key) { return scripts->GetScriptValue(key); };
}

std::string ScriptCodes::GetScriptValue(std::string_view key, bool use_question_mark) const {
  auto it = Scripts.find(std::string(key));
  if (it != Scripts.end()) return it->second;
  return use_question_mark ? std::string("???") : "key:" + std::string(key);
}

bool ScriptCodes::HasKey(std::string_view key) const {
  return Scripts.find(std::string(key)) != Scripts.end();
}

std::string FillPlaceholders(std::string_view text, std::span<const Placeholder> values) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (const Placeholder& p : values) {
      // An empty name would match everywhere without moving i forward, and the loop would never
      // end.
      if (!p.name.empty() && text.compare(i, p.name.size(), p.name) == 0) {
        out.append(p.value);
        i += p.name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace lx
