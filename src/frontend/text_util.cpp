/*
 * Decodes UTF-8 into code points, works on those and encodes the result again, so counts, cuts,
 * trims and comparisons never split a character. DecodeUtf8 and EncodeUtf8 are the two ends of
 * that path, and bad input leaves either of them as U+FFFD instead of an error. FoldCase supplies
 * the ordering, IsUnicodeWhitespace the trimming. The markup helpers come last in the chain: text
 * is cleaned and measured first, then escaped once, then joined with real tags. No state is shared
 * between calls.
 */
#include "frontend/text_util.h"

#include "platform/utf8.h"

namespace lx::frontend {

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  // A code point takes at least one byte, so the byte count is always enough room.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const size_t len = DecodeCodePoint(s, i, &cp);
    // Length 0 means no code point could be read here. Skipping a single byte keeps the loop
    // moving and lets a valid character right behind the bad byte still be found.
    if (len == 0) {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    // Surrogates have no valid UTF-8 form; the replacement then goes through the three-byte branch
    // below.
    if (c >= 0xD800 && c <= 0xDFFF) c = U'\uFFFD';
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // U+20AC, for example, splits into 0x2, 0x02 and 0x2C and is written as E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= 0x10FFFF) {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

size_t CodePointCount(std::string_view text) { return DecodeUtf8(text).size(); }

std::string CodePointSubstr(std::string_view text, size_t pos, size_t count) {
  std::u32string cps = DecodeUtf8(text);
  // The view's substr throws when pos is past the end, so that case is answered here; a count that
  // is too large is cut by substr itself.
  if (pos >= cps.size()) return {};
  return EncodeUtf8(std::u32string_view(cps).substr(pos, count));
}

namespace {
// Ranges where upper and lower case alternate: even code point upper (or odd, per flag).
bool InPairRange(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// With upper_is_even, 0x100 becomes 0x101 and 0x101 stays. Without it the odd one is upper: 0x139
// becomes 0x13A. The caller must pass only code points from ranges that alternate strictly, as any
// other would be shifted to an unrelated character.
char32_t FoldPair(char32_t c, bool upper_is_even) {
  const bool even = (c % 2) == 0;
  return even == upper_is_even ? c + 1 : c;
}
}  // namespace

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // 0xD7 is the multiplication sign in the middle of the letters and has no lower case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0xB5) return 0x3BC;
  // The ranges leave out 0x130, 0x131, 0x138 and 0x149, which break the pairing; they come out
  // unchanged. After 0x138 the parity flips, hence the separate call below.
  if (InPairRange(c, 0x100, 0x12F) || InPairRange(c, 0x132, 0x137) || InPairRange(c, 0x14A, 0x177)) {
    return FoldPair(c, true);
  }
  if (InPairRange(c, 0x139, 0x148) || InPairRange(c, 0x179, 0x17E)) return FoldPair(c, false);
  if (c == 0x178) return 0xFF;
  if (c == 0x17F) return 's';
  if (c == 0x1A0 || c == 0x1AF) return c + 1;
  if (InPairRange(c, 0x1CD, 0x1DC)) return FoldPair(c, false);
  if (InPairRange(c, 0x1DE, 0x1EF) || InPairRange(c, 0x1F8, 0x21F)) return FoldPair(c, true);
  // Greek
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  // Final sigma folds to the ordinary small sigma, so both forms of the letter compare equal.
  if (c == 0x3C2) return 0x3C3;
  // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (InPairRange(c, 0x460, 0x481) || InPairRange(c, 0x48A, 0x4BF) || InPairRange(c, 0x4D0, 0x52F)) {
    return FoldPair(c, true);
  }
  if (c == 0x4C0) return 0x4CF;
  if (InPairRange(c, 0x4C1, 0x4CE)) return FoldPair(c, false);
  // Armenian
  if (c >= 0x531 && c <= 0x556) return c + 48;
  // Latin extended additional (Vietnamese among others)
  if (InPairRange(c, 0x1E00, 0x1E95) || InPairRange(c, 0x1EA0, 0x1EFF)) return FoldPair(c, true);
  // Fullwidth Latin
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

// The first differing folded code point decides, then the shorter text comes first, and only texts
// that fold alike reach the plain comparison. So "ab" sorts before "AC" because b is below c,
// while "A" sorts before "a" only by that last step.
int CompareTextFolded(std::string_view a, std::string_view b) {
  const std::u32string ca = DecodeUtf8(a);
  const std::u32string cb = DecodeUtf8(b);
  const size_t n = ca.size() < cb.size() ? ca.size() : cb.size();
  for (size_t i = 0; i < n; ++i) {
    const char32_t fa = FoldCase(ca[i]);
    const char32_t fb = FoldCase(cb[i]);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  if (ca.size() != cb.size()) return ca.size() < cb.size() ? -1 : 1;
  if (ca == cb) return 0;
  return ca < cb ? -1 : 1;
}

bool IsUnicodeWhitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

namespace {
// For text that is all white space b meets e at the end, and substr at exactly the size is still
// valid and gives an empty string.
std::u32string TrimCps(std::u32string s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsUnicodeWhitespace(s[b])) ++b;
  while (e > b && IsUnicodeWhitespace(s[e - 1])) --e;
  return s.substr(b, e - b);
}
}  // namespace

std::string TrimWhitespace(std::string_view text) {
  return EncodeUtf8(TrimCps(DecodeUtf8(text)));
}

bool IsBlank(std::string_view text) { return TrimCps(DecodeUtf8(text)).empty(); }

// Unwanted characters are removed, not replaced by a space, so a line break between "a" and "b"
// gives "ab". The result can be empty.
std::string SanitizePlayerName(std::string_view name) {
  std::u32string kept;
  for (char32_t c : DecodeUtf8(name)) {
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    // Direction overrides would reorder the texts shown next to the name.
    const bool bidi_override = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    if (!control && !bidi_override) kept.push_back(c);
  }
  // Trimming before the cut keeps leading spaces from using up the length limit.
  kept = TrimCps(std::move(kept));
  // The cut can expose a new trailing space: 19 letters, a space and a letter are cut to 20 code
  // points and trimmed to 19.
  if (kept.size() > kMaxPlayerNameLength) kept = TrimCps(kept.substr(0, kMaxPlayerNameLength));
  return EncodeUtf8(kept);
}

// Going byte by byte is enough, since "<" never occurs inside a multi-byte UTF-8 sequence.
// Escaping text twice would add a second joiner, so do it once, just before the text joins the
// markup.
std::string EscapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    // A word joiner right after "<" keeps the text renderer from reading a tag there; it
    // has no width, so the text looks as typed.
    if (c == '<') out += "\u2060";
  }
  return out;
}

std::string TitleWithAppendix(std::string_view title, std::string_view appendix) {
  std::string t = EscapeMarkup(title);
  if (appendix.empty()) return t;
  // The unescaped parts are counted, so added joiners cannot force a line break. A part of 15 code
  // points stays on the line; 16 moves the appendix to a new one.
  const bool long_part = CodePointCount(title) > 15 || CodePointCount(appendix) > 15;
  t += long_part ? "\n<size=36>" : " <size=36>";
  t += EscapeMarkup(appendix);
  t += "</size>";
  return t;
}

}  // namespace lx::frontend
