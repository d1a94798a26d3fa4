#include "chart/chart_text.h"

namespace lx {
namespace {

constexpr std::string_view kScript = "<SCRIPT>";
constexpr std::string_view kIntl = "<INTL>";

// Byte length of the UTF-8 sequence starting with `lead`; stray bytes count as one
// so that a broken sequence can never make the scan skip past the end.
size_t Utf8Length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// End of the character starting at i (clamped to the text).
size_t NextChar(std::string_view s, size_t i) {
  const size_t n = i + Utf8Length(static_cast<unsigned char>(s[i]));
  return n > s.size() ? s.size() : n;
}

// If a tag of the form "<" + two characters + ">" (or with "/" after "<")
// starts at i, returns its end and the two characters.
bool MatchTag(std::string_view s, size_t i, bool closing, size_t* end, std::string_view* section) {
  size_t j = i + 1;
  if (closing) {
    if (j >= s.size() || s[j] != '/') return false;
    ++j;
  }
  if (j >= s.size()) return false;
  const size_t c1 = NextChar(s, j);
  if (c1 >= s.size()) return false;
  const size_t c2 = NextChar(s, c1);
  if (c2 >= s.size() || s[c2] != '>') return false;
  *section = s.substr(j, c2 - j);
  *end = c2 + 1;
  return true;
}

void ReplaceBackslashN(std::string& s) {
  size_t w = 0;
  for (size_t r = 0; r < s.size(); ++r) {
    if (s[r] == '\\' && r + 1 < s.size() && s[r + 1] == 'n') {
      s[w++] = '\n';
      ++r;
    } else {
      s[w++] = s[r];
    }
  }
  s.resize(w);
}

}  // namespace

std::string LocalizeChartText(std::string_view text, std::string_view language,
                              const ScriptLookup& script_lookup) {
  if (text.empty()) return {};
  if (text.substr(0, kScript.size()) == kScript) {
    const std::string_view key = text.substr(kScript.size());
    if (script_lookup) return script_lookup(key);
    std::string missing = "key:";
    missing += key;
    return missing;
  }
  std::string out;
  if (text.substr(0, kIntl.size()) == kIntl) {
    out.assign(text.substr(kIntl.size()));
    ReplaceBackslashN(out);
    return out;
  }

  std::string own_tag = "<";
  own_tag += language;
  own_tag += '>';
  const std::string_view preferred =
      text.find(own_tag) != std::string_view::npos ? language : std::string_view("EN");
  bool in_section = false;
  std::string_view section;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '<') {
      size_t end = 0;
      std::string_view tag;
      if (MatchTag(text, i, false, &end, &tag)) {
        in_section = true;
        section = tag;
        i = end;
        continue;
      }
      if (MatchTag(text, i, true, &end, &tag)) {
        in_section = false;
        i = end;
        continue;
      }
    }
    if (!in_section || section == preferred) out.push_back(text[i]);
    ++i;
  }
  ReplaceBackslashN(out);
  return out;
}

}  // namespace lx
