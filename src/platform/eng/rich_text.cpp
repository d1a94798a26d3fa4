#include "platform/eng/rich_text.h"

#include <charconv>
#include <cmath>

namespace lx {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseSize(std::string_view s, float* out) {
  if (s.empty() || s.size() > 8) return false;
  float v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  if (!(v > 0) || !std::isfinite(v) || v > 1000) return false;
  *out = v;
  return true;
}

enum class Tag { Size, Color, Bold, Italic };

}  // namespace

bool ParseHexColor(std::string_view s, Color* out) {
  if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
  int v[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < (s.size() - 1) / 2; ++i) {
    const int hi = HexDigit(s[1 + 2 * i]), lo = HexDigit(s[2 + 2 * i]);
    if (hi < 0 || lo < 0) return false;
    v[i] = hi * 16 + lo;
  }
  *out = Color::Rgb8(v[0], v[1], v[2], v[3]);
  return true;
}

std::vector<TextSpan> PlainText(std::string_view text, const TextStyle& base) {
  if (text.empty()) return {};
  return {TextSpan{std::string(text), base}};
}

std::vector<TextSpan> ParseRichText(std::string_view text, const TextStyle& base) {
  std::vector<TextSpan> out;
  // One stack per tag kind: a closing tag ends the innermost open tag of its kind.
  std::vector<float> sizes;
  std::vector<Color> colors;
  int bold = 0, italic = 0;
  auto current = [&] {
    TextStyle s = base;
    if (!sizes.empty()) s.size = sizes.back();
    if (!colors.empty()) s.color = colors.back();
    s.bold = base.bold || bold > 0;
    s.italic = base.italic || italic > 0;
    return s;
  };
  auto emit = [&](std::string_view piece) {
    if (piece.empty()) return;
    TextStyle s = current();
    if (!out.empty() && out.back().style == s)
      out.back().text.append(piece);
    else
      out.push_back({std::string(piece), s});
  };

  size_t i = 0;
  while (i < text.size()) {
    const size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) {
      emit(text.substr(i));
      break;
    }
    emit(text.substr(i, lt - i));
    const size_t gt = text.find('>', lt + 1);
    const size_t next_lt = text.find('<', lt + 1);
    if (gt == std::string_view::npos || (next_lt != std::string_view::npos && next_lt < gt)) {
      emit("<");  // not a tag: a lone '<'
      i = lt + 1;
      continue;
    }
    const std::string_view body = text.substr(lt + 1, gt - lt - 1);
    bool ok = false;
    if (body == "b") {
      ++bold;
      ok = true;
    } else if (body == "i") {
      ++italic;
      ok = true;
    } else if (body == "/b") {
      if (bold > 0) --bold, ok = true;
    } else if (body == "/i") {
      if (italic > 0) --italic, ok = true;
    } else if (body == "/size") {
      if (!sizes.empty()) sizes.pop_back(), ok = true;
    } else if (body == "/color") {
      if (!colors.empty()) colors.pop_back(), ok = true;
    } else if (body.substr(0, 5) == "size=") {
      float v;
      if (ParseSize(body.substr(5), &v)) sizes.push_back(v), ok = true;
    } else if (body.substr(0, 6) == "color=") {
      Color c;
      if (ParseHexColor(body.substr(6), &c)) colors.push_back(c), ok = true;
    }
    if (!ok) emit(text.substr(lt, gt - lt + 1));  // unknown or malformed: shown as typed
    i = gt + 1;
  }
  return out;
}

std::vector<char32_t> DecodeUtf8(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      cp = c;
      n = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      n = 3;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool bad = false;
    for (int k = 1; k <= n; ++k) {
      if (i + k >= s.size()) {
        bad = true;
        break;
      }
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        bad = true;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (bad) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    out.push_back(cp);
    i += n + 1;
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace lx
