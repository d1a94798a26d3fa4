#pragma once
// Localisation of chart texts (the "TXT" key definitions).
#include <functional>
#include <string>
#include <string_view>

namespace lx {

// Looks a key up in the story-script text table of the current language and
// returns its text (the table's own rule for a missing key applies).
using ScriptLookup = std::function<std::string(std::string_view key)>;

// "<SCRIPT>key" -> the script table's text; "<INTL>text" -> text unchanged;
// otherwise keeps only the untagged parts and the "<XX>...</XX>" sections of
// the preferred language (`language` when the text has a section for it,
// else "EN"). The two-character sequence backslash + n becomes a line break
// except for script texts. An empty lookup stands for an empty table, whose
// missing keys read "key:" + key.
std::string LocalizeChartText(std::string_view text, std::string_view language,
                              const ScriptLookup& script_lookup);

}  // namespace lx
