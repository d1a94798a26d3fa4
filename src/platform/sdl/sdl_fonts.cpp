/*
 * Lays out styled UTF-8 spans with a chain of fonts and draws them into an RGBA bitmap. Measure
 * and Rasterize both go through Layout, which picks a font for each character, cuts the glyphs
 * into lines and turns each line into runs of one font and colour. Get opens fonts on first use
 * and keeps them in one cache until the destructor, so the font pointers in glyphs and pieces are
 * borrowed. SetLanguage only changes the collection index that Get reads for CJK faces, so it
 * affects text laid out afterwards.
 */
#include "platform/sdl/sdl_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "platform/eng/draw_list.h"
#include "platform/log.h"

namespace lx {

namespace {

// Asks fontconfig for a face of `family` in `style`: the file only when the family is
// really installed (fontconfig would otherwise offer its nearest substitute).
std::filesystem::path FindFont(FcConfig* config, const char* family, const char* style) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddString(pat, FC_STYLE, reinterpret_cast<const FcChar8*>(style));
  // FcFontMatch expects a pattern that has been through both substitutions; without them the
  // configured rules and default values would not take part in the match.
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pat, &result);
  FcPatternDestroy(pat);
  std::filesystem::path file;
  if (match) {
    FcChar8* got_family = nullptr;
    FcChar8* got_file = nullptr;
    // Both strings point into `match`, so the path is copied into `file` before the pattern is
    // destroyed. A different family name leaves `file` empty, which callers read as not installed.
    if (FcPatternGetString(match, FC_FAMILY, 0, &got_family) == FcResultMatch &&
        FcPatternGetString(match, FC_FILE, 0, &got_file) == FcResultMatch &&
        std::string_view(reinterpret_cast<const char*>(got_family)) == family)
      file = reinterpret_cast<const char*>(got_file);
    FcPatternDestroy(match);
  }
  return file;
}

// "Over" compositing of a white glyph mask tinted by `c` into an RGBA8 bitmap.
void Composite(Bitmap& dst, SDL_Surface* src, int x0, int y0, Color c) {
  // `s` is either the caller's surface or a converted copy, and only the copy is freed here. If
  // the conversion fails, the bitmap stays as it was.
  SDL_Surface* s = src;
  bool owned = false;
  if (src->format->format != SDL_PIXELFORMAT_ARGB8888) {
    s = SDL_ConvertSurfaceFormat(src, SDL_PIXELFORMAT_ARGB8888, 0);
    owned = true;
    if (!s) return;
  }
  SDL_LockSurface(s);
  for (int y = 0; y < s->h; ++y) {
    const int dy = y0 + y;
    if (dy < 0 || dy >= dst.height) continue;
    const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x) {
      const int dx = x0 + x;
      if (dx < 0 || dx >= dst.width) continue;
      // In ARGB8888 the top byte of the pixel is alpha, here the glyph's coverage. Coverage 128
      // with a tint alpha of 0.5 gives about 0.25.
      const float sa = float(row[x] >> 24) / 255.f * c.a;
      if (sa <= 0) continue;
      uint8_t* d = dst.Pixel(dx, dy);
      const float da = d[3] / 255.f;
      // The bitmap holds straight, not premultiplied, alpha, so the blended colour is divided by
      // the resulting alpha. White at 0.5 over opaque black gives oa = 1 and a channel of 0.5;
      // over an empty pixel it gives oa = 0.5 and the full tint colour. Pixels with no coverage
      // were skipped above, which keeps the divisor above zero.
      const float oa = sa + da * (1 - sa);
      const float sc[3] = {c.r, c.g, c.b};
      for (int k = 0; k < 3; ++k) {
        const float dc = d[k] / 255.f;
        d[k] = ToByte((sc[k] * sa + dc * da * (1 - sa)) / oa);
      }
      // Alpha is written last because the colour channels above are computed from the old alpha.
      d[3] = ToByte(oa);
    }
  }
  SDL_UnlockSurface(s);
  if (owned) SDL_FreeSurface(s);
}

}  // namespace

// The order of the pushes is the order of preference: PickGlyphs takes the first face that has a
// character. A family without a regular file is left out, even if a bold one was found.
std::vector<FontFace> FindSystemFontChain() {
  std::vector<FontFace> chain;
  if (!FcInit()) {
    LogFailed("Fonts", "FindSystemFontChain", "fontconfig did not start");
    return chain;
  }
  FcConfig* config = FcConfigGetCurrent();
  // Fonts of the player's own, beside the installed ones.
  if (const char* d = std::getenv("LUMAVEX_FONTS_DIR"); d && *d)
    FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(d));
  FontFace latin{FindFont(config, "DejaVu Sans", "Book"), FindFont(config, "DejaVu Sans", "Bold"), false};
  if (!latin.regular.empty()) chain.push_back(latin);
  // The CJK collection holds one face per language; which one is picked follows the language.
  FontFace cjk{FindFont(config, "Noto Sans CJK JP", "Regular"), FindFont(config, "Noto Sans CJK JP", "Bold"), false};
  // Only a .ttc collection has several faces to choose from. A single-face file keeps the flag
  // off, so Get opens it at index 0 whatever the language.
  cjk.cjk = cjk.regular.extension() == ".ttc";
  if (!cjk.regular.empty()) chain.push_back(cjk);
  if (chain.empty()) LogFailed("Fonts", "FindSystemFontChain", "no DejaVu Sans or Noto Sans CJK font installed");
  return chain;
}

// The library is started only if nobody has done so yet. If that fails, Layout returns no lines,
// so Measure gives a zero size and Rasterize an empty bitmap.
SdlFonts::SdlFonts(std::vector<FontFace> chain) : chain_(std::move(chain)) {
  ttf_ok_ = TTF_WasInit() || TTF_Init() == 0;
  if (!ttf_ok_) LogFailed("Fonts", "Init", TTF_GetError());
}

SdlFonts::~SdlFonts() {
  // The cache also holds null entries for fonts that could not be opened.
  for (auto& [k, f] : fonts_)
    if (f) TTF_CloseFont(f);
}

void SdlFonts::SetLanguage(const std::string& code) {
  // Face order inside the Noto CJK collection: JP, KR, SC, TC, HK.
  int idx = 0;
  // Any other code keeps index 0, the Japanese face. Fonts opened for the former language stay
  // cached under their own index, so switching back does not open them again.
  if (code == "KR") idx = 1;
  if (code == "CN") idx = 2;
  if (code == "TW") idx = 3;
  cjk_index_ = idx;
}

// Returns the cached font for this face, size, style and collection index, opening it on the first
// request. The result can be null, and the caller must not close it.
TTF_Font* SdlFonts::Get(size_t face, int px, bool bold, bool italic) {
  const int index = chain_[face].cjk ? cjk_index_ : 0;
  const auto key = std::make_tuple(face, px, bold, italic, index);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  const FontFace& f = chain_[face];
  // A real bold file is preferred; the library's artificial bold is added only when there is none,
  // so a bold face is not thickened twice.
  const bool own_bold = bold && !f.bold.empty();
  const auto& file = own_bold ? f.bold : f.regular;
  TTF_Font* font = TTF_OpenFontIndex(file.string().c_str(), px, index);
  if (!font) {
    LogFailed("Fonts", "Open " + file.string(), TTF_GetError());
  } else {
    int style = TTF_STYLE_NORMAL;
    if (bold && !own_bold) style |= TTF_STYLE_BOLD;
    if (italic) style |= TTF_STYLE_ITALIC;
    TTF_SetFontStyle(font, style);
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  }
  // A failed open is stored as null too, so it is logged once for each key and not tried again on
  // every character.
  fonts_[key] = font;
  return font;
}

bool SdlFonts::HasGlyph(char32_t cp) {
  // Size 24 is just a size to open the face at, since whether a font has a character does not
  // depend on size or style.
  for (size_t i = 0; i < chain_.size(); ++i)
    if (TTF_Font* f = Get(i, 24, false, false); f && TTF_GlyphIsProvided32(f, cp)) return true;
  return false;
}

namespace {
// Japanese and Chinese lines may break between any two characters; so may Hangul.
bool BreaksAnywhere(char32_t cp) {
  // The ranges are kana, the CJK ideographs with their Extension A, the compatibility ideographs,
  // Hangul syllables and the full-width forms.
  return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xFF00 && cp <= 0xFFEF);
}
// Marks a CJK line never starts with (closing punctuation, small kana, the long-vowel mark):
// the character before them moves down with them.
bool NoLineStart(char32_t cp) {
  static constexpr std::u32string_view kMarks =
      U"、。，．！？）」』】〉》〕］｝ー…‥・：；ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ々〜～";
  return kMarks.find(cp) != std::u32string_view::npos;
}
}  // namespace

std::vector<SdlFonts::Line> SdlFonts::Layout(const std::vector<TextSpan>& spans, const TextRasterOptions& opt) {
  if (!ttf_ok_ || chain_.empty()) return {};
  int last_px = 24;
  const std::vector<Glyph> glyphs = PickGlyphs(spans, &last_px);
  const int wrap = opt.wrap_width > 0 ? int(opt.wrap_width) : 0;
  // Blank lines have no glyph to take a height from, so they use the last glyph's font, or the
  // chain's first font at the last span's size when there are no glyphs at all.
  TTF_Font* fallback = !glyphs.empty() ? glyphs.back().font : Get(0, last_px, false, false);
  std::vector<Line> lines;
  for (LineRange range : BreakLines(glyphs, wrap)) lines.push_back(MeasureLine(glyphs, range, fallback));
  return lines;
}

std::vector<SdlFonts::Glyph> SdlFonts::PickGlyphs(const std::vector<TextSpan>& spans, int* last_px) {
  std::vector<Glyph> glyphs;
  for (const TextSpan& sp : spans) {
    // The size is rounded to whole pixels and kept at 1 or more: 0.3 would round to 0.
    const int px = std::max(1, int(std::lround(sp.style.size)));
    *last_px = px;
    for (char32_t cp : DecodeUtf8(sp.text)) {
      // Dropping carriage returns makes a CR LF pair count as one line break.
      if (cp == '\r') continue;
      TTF_Font* pick = nullptr;
      if (cp != '\n') {
        for (size_t i = 0; i < chain_.size() && !pick; ++i) {
          TTF_Font* f = Get(i, px, sp.style.bold, sp.style.italic);
          if (f && TTF_GlyphIsProvided32(f, cp)) pick = f;
        }
      }
      if (!pick) pick = Get(0, px, sp.style.bold, sp.style.italic);  // line breaks, and the missing-glyph box
      if (!pick) continue;
      int adv = 0;
      // A line break takes no width, and neither does a character whose metrics can't be read.
      if (cp != '\n' && TTF_GlyphMetrics32(pick, cp, nullptr, nullptr, nullptr, nullptr, &adv) != 0) adv = 0;
      glyphs.push_back({cp, pick, sp.style.color, adv});
    }
  }
  return glyphs;
}

// Hard breaks, and with a wrap width the last chance to break before it is passed.
std::vector<SdlFonts::LineRange> SdlFonts::BreakLines(const std::vector<Glyph>& glyphs, int wrap) {
  // With advances of 10 and a wrap of 50, "ab cdef" reaches 50 at 'd'. 'e' would make 60, so the
  // cut goes to index 3, after the space: the first line is [0, 2) and the second [3, 7).
  std::vector<LineRange> ranges;
  size_t begin = 0;
  int width = 0;
  size_t last_break = std::string::npos;  // index where the next line would start
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& g = glyphs[i];
    if (g.cp == '\n') {
      ranges.push_back({begin, i});
      begin = i + 1;
      width = 0;
      last_break = std::string::npos;
      continue;
    }
    // `i > begin` leaves at least one glyph on each wrapped line, so a glyph wider than the wrap
    // still gets placed. A space never starts a wrap; it may hang past the edge and is trimmed at
    // the next cut.
    if (wrap > 0 && i > begin && width + g.advance > wrap && g.cp != ' ') {
      size_t cut = BreaksAnywhere(g.cp) ? i : last_break;
      if (cut == std::string::npos || cut <= begin) cut = i;  // one long word: break inside it
      while (cut > begin + 1 && cut < glyphs.size() && NoLineStart(glyphs[cut].cp)) --cut;
      size_t end = cut;
      while (end > begin && glyphs[end - 1].cp == ' ') --end;  // spaces at the break vanish
      ranges.push_back({begin, end});
      begin = cut;
      while (begin < glyphs.size() && glyphs[begin].cp == ' ') ++begin;
      width = 0;
      // Glyphs between the cut and `i` have moved to the new line, so their advances are counted
      // again; `g` itself is added below.
      for (size_t k = begin; k < i; ++k) width += glyphs[k].advance;
      last_break = std::string::npos;
    }
    width += g.advance;
    if (g.cp == ' ') last_break = i + 1;
    else if (BreaksAnywhere(g.cp)) last_break = i + 1;
  }
  // The last line is added even when empty: "a" followed by a line break gives two lines, and no
  // glyphs at all gives one.
  ranges.push_back({begin, glyphs.size()});
  return ranges;
}

// One line as runs of one font and colour, measured with kerning.
SdlFonts::Line SdlFonts::MeasureLine(const std::vector<Glyph>& glyphs, LineRange range, TTF_Font* fallback) {
  Line l;
  Piece cur{nullptr, {}, Color::White()};
  auto flush = [&] {
    if (cur.font && !cur.text.empty()) {
      int w = 0, h = 0;
      // The whole run is measured as one string, so its width can differ from the sum of advances
      // that BreakLines used.
      TTF_SizeUTF8(cur.font, cur.text.c_str(), &w, &h);
      cur.width = w;
      l.width += w;
      l.pieces.push_back(cur);
    }
    cur.text.clear();
  };
  for (size_t i = range.first; i < range.second && i < glyphs.size(); ++i) {
    const Glyph& g = glyphs[i];
    // The first glyph always lands here because `cur.font` starts null, and flush skips a run
    // without a font.
    if (g.font != cur.font || !(g.color == cur.color)) {
      flush();
      cur.font = g.font;
      cur.color = g.color;
    }
    AppendUtf8(cur.text, g.cp);
    l.ascent = std::max(l.ascent, TTF_FontAscent(g.font));
    l.height = std::max(l.height, TTF_FontLineSkip(g.font));
  }
  flush();
  if (l.height == 0 && fallback) l.height = TTF_FontLineSkip(fallback), l.ascent = TTF_FontAscent(fallback);
  return l;
}

TextMetrics SdlFonts::Measure(const std::vector<TextSpan>& spans, const TextRasterOptions& opt) {
  TextMetrics m;
  if (spans.empty()) return m;
  auto lines = Layout(spans, opt);
  for (size_t i = 0; i < lines.size(); ++i) {
    m.width = std::max(m.width, float(lines[i].width));
    // Line spacing applies between lines, not after the last: two lines of 20 at 1.5 give 30 + 20
    // = 50. Rasterize must round the same way, or its text height would differ from the one
    // measured.
    m.height += i + 1 < lines.size() ? std::round(lines[i].height * opt.line_spacing) : lines[i].height;
  }
  m.lines = int(lines.size());
  return m;
}

Bitmap SdlFonts::Rasterize(const std::vector<TextSpan>& spans, const TextRasterOptions& opt) {
  Bitmap img;
  if (spans.empty()) return img;
  auto lines = Layout(spans, opt);
  if (lines.empty()) return img;
  int width = 0, height = 0;
  std::vector<int> tops;
  for (size_t i = 0; i < lines.size(); ++i) {
    tops.push_back(height);
    width = std::max(width, lines[i].width);
    height += i + 1 < lines.size() ? int(std::round(lines[i].height * opt.line_spacing)) : lines[i].height;
  }
  int sx = 0, sy = 0;  // shadow offset in bitmap rows (down)
  if (opt.shadow) {
    sx = int(std::lround(opt.shadow_offset.x));
    // The offset's y points up while bitmap rows run down, so an offset of -2 puts the shadow 2
    // rows lower.
    sy = int(std::lround(-opt.shadow_offset.y));
  }
  // A shadow to the left or above pushes the text away from that edge. With sx = -3 the text
  // starts at column 3 and the shadow at column 0.
  const int pad_l = std::max(0, -sx), pad_t = std::max(0, -sy);
  img.width = width + std::abs(sx) + 2;  // +2: room for italic overhang
  img.height = height + std::abs(sy);
  if (width <= 0 || height <= 0) return {};
  img.rgba.assign(size_t(img.width) * img.height * 4, 0);

  struct Rendered {
    SDL_Surface* s;
    int x, y;
    Color c;
  };
  std::vector<Rendered> parts;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    int x = 0;
    // Lines are aligned within the widest line, not the wrap width: beside a line of 100, one of
    // 60 starts at 20 when centred and at 40 when right-aligned.
    if (opt.align == HAlign::Center) x = (width - l.width) / 2;
    if (opt.align == HAlign::Right) x = width - l.width;
    for (const Piece& p : l.pieces) {
      // Glyphs are rendered white and coloured in Composite, so one surface serves both the shadow
      // and the text.
      SDL_Surface* s = TTF_RenderUTF8_Blended(p.font, p.text.c_str(), SDL_Color{255, 255, 255, 255});
      // Pieces share a baseline: in a line with ascent 20, a font with ascent 15 is placed 5 rows
      // lower.
      if (s) parts.push_back({s, x, tops[i] + l.ascent - TTF_FontAscent(p.font), p.color});
      x += p.width;
    }
  }
  if (opt.shadow)
    for (auto& r : parts) Composite(img, r.s, pad_l + r.x + sx, pad_t + r.y + sy, *opt.shadow);
  // The text comes after all the shadows, so no shadow falls on a neighbouring piece. This pass
  // also frees the surfaces, which the shadow pass still needed.
  for (auto& r : parts) {
    Composite(img, r.s, pad_l + r.x, pad_t + r.y, r.c);
    SDL_FreeSurface(r.s);
  }
  ++rasterized_;
  return img;
}

}  // namespace lx
