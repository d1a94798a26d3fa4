#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/json_record.h"

namespace lx {

// One entry of a text table file.
struct ScriptCodeSet {
  int32_t num = 0;  // running number; not used for look-up
  std::string key;
  std::string script;
};
LX_JSON_RECORD(ScriptCodeSet, num, key, script)

// A key-to-text table of one language: interface texts ("Databases/ScriptCodes/
// ScriptCodes_XX") or dialogue lines ("Databases/Dialogues/DialogueLocalization_XX").
class ScriptCodes {
 public:
  // Entries of the last file loaded, in file order, and the look-up map built from them.
  std::vector<::lx::ScriptCodeSet> ScriptCodeSet;
  std::unordered_map<std::string, std::string> Scripts;

  static constexpr std::string_view kInterfacePrefix = "Databases/ScriptCodes/ScriptCodes_";
  static constexpr std::string_view kDialoguePrefix = "Databases/Dialogues/DialogueLocalization_";
  static constexpr std::string_view kFallbackLanguage = "EN";

  // Load the table of `lang`; when it is missing or unreadable that is logged
  // and the English table is loaded instead. True when `lang` itself loaded.
  bool GetScriptCodeData(std::string_view lang);
  bool GetDialogueCodeData(std::string_view lang);

  // Loads the table resource at `path` (asset key without extension). The
  // previous entries are discarded first; a later entry with the same key
  // replaces an earlier one. False (and an empty table) when it cannot be read.
  bool GetScriptData(std::string_view path);
  // The same from a file on disk.
  bool LoadFile(const std::filesystem::path& file);
  // The same from the file's text.
  bool LoadText(std::string_view text);

  // The text for `key`, or "key:" + key when the table has none.
  std::string GetScriptValue(std::string_view key) const;
  // As above, but "???" for a missing key when use_question_mark is true.
  std::string GetScriptValue(std::string_view key, bool use_question_mark) const;
  bool HasKey(std::string_view key) const;

  // The language of the table loaded last by GetScriptCodeData/GetDialogueCodeData.
  const std::string& language() const { return language_; }

 private:
  bool LoadLanguage(std::string_view prefix, std::string_view lang, std::string_view op);
  std::string language_;
};

// A look-up of interface texts in `lang` (English when that table is missing), for the
// "<SCRIPT>key" texts of charts.
std::function<std::string(std::string_view)> ScriptLookupFor(std::string_view lang);

// Literal replacement of placeholders such as "{username}" or "{0}", in one
// pass from left to right: replaced text is never scanned again and nothing is
// treated as a format string, so a name containing "{count}" or "%s" shows as
// typed. Where several placeholders match at one position the first listed wins.
struct Placeholder {
  std::string_view name;
  std::string_view value;
};
std::string FillPlaceholders(std::string_view text, std::span<const Placeholder> values);
inline std::string FillPlaceholders(std::string_view text,
                                    std::initializer_list<Placeholder> values) {
  return FillPlaceholders(text, std::span<const Placeholder>(values.begin(), values.size()));
}

}  // namespace lx
