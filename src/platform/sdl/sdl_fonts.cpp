#include "platform/sdl/sdl_fonts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/eng/draw_list.h"
#include "platform/log.h"

namespace lx {

namespace {

std::filesystem::path FindFontFile(const std::string& name) {
  std::vector<std::filesystem::path> dirs;
  if (const char* d = std::getenv("LUMAVEX_FONTS_DIR"); d && *d) dirs.emplace_back(d);
  dirs.emplace_back("/usr/share/fonts");
  dirs.emplace_back("/usr/local/share/fonts");
  if (const char* h = std::getenv("HOME"); h && *h) dirs.emplace_back(std::filesystem::path(h) / ".local/share/fonts");
  std::error_code ec;
  for (const auto& d : dirs) {
    if (!std::filesystem::is_directory(d, ec)) continue;
    for (auto it = std::filesystem::recursive_directory_iterator(d, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->path().filename() == name) return it->path();
    }
  }
  return {};
}

// "Over" compositing of a white glyph mask tinted by `c` into an RGBA8 bitmap.
void Composite(Bitmap& dst, SDL_Surface* src, int x0, int y0, Color c) {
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
      const float sa = float(row[x] >> 24) / 255.f * c.a;
      if (sa <= 0) continue;
      uint8_t* d = dst.Pixel(dx, dy);
      const float da = d[3] / 255.f;
      const float oa = sa + da * (1 - sa);
      const float sc[3] = {c.r, c.g, c.b};
      for (int k = 0; k < 3; ++k) {
        const float dc = d[k] / 255.f;
        d[k] = ToByte((sc[k] * sa + dc * da * (1 - sa)) / oa);
      }
      d[3] = ToByte(oa);
    }
  }
  SDL_UnlockSurface(s);
  if (owned) SDL_FreeSurface(s);
}

}  // namespace

std::vector<FontFace> FindSystemFontChain() {
  std::vector<FontFace> chain;
  FontFace latin{FindFontFile("DejaVuSans.ttf"), FindFontFile("DejaVuSans-Bold.ttf"), false};
  if (!latin.regular.empty()) chain.push_back(latin);
  FontFace cjk{FindFontFile("NotoSansCJK-Regular.ttc"), FindFontFile("NotoSansCJK-Bold.ttc"), true};
  if (cjk.regular.empty()) cjk = {FindFontFile("NotoSansCJK-Regular.otf"), {}, false};
  if (!cjk.regular.empty()) chain.push_back(cjk);
  if (chain.empty()) LogFailed("Fonts", "FindSystemFontChain", "no DejaVu or Noto CJK font installed");
  return chain;
}

SdlFonts::SdlFonts(std::vector<FontFace> chain) : chain_(std::move(chain)) {
  ttf_ok_ = TTF_WasInit() || TTF_Init() == 0;
  if (!ttf_ok_) LogFailed("Fonts", "Init", TTF_GetError());
}

SdlFonts::~SdlFonts() {
  for (auto& [k, f] : fonts_)
    if (f) TTF_CloseFont(f);
}

void SdlFonts::SetLanguage(const std::string& code) {
  // Face order inside the Noto CJK collection: JP, KR, SC, TC, HK.
  int idx = 0;
  if (code == "KR") idx = 1;
  if (code == "CN") idx = 2;
  if (code == "TW") idx = 3;
  cjk_index_ = idx;
}

TTF_Font* SdlFonts::Get(size_t face, int px, bool bold, bool italic) {
  const int index = chain_[face].cjk ? cjk_index_ : 0;
  const auto key = std::make_tuple(face, px, bold, italic, index);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  const FontFace& f = chain_[face];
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
  fonts_[key] = font;
  return font;
}

bool SdlFonts::HasGlyph(char32_t cp) {
  for (size_t i = 0; i < chain_.size(); ++i)
    if (TTF_Font* f = Get(i, 24, false, false); f && TTF_GlyphIsProvided32(f, cp)) return true;
  return false;
}

std::vector<SdlFonts::Line> SdlFonts::Layout(const std::vector<TextSpan>& spans, const TextRasterOptions& opt) {
  std::vector<Line> lines(1);
  if (!ttf_ok_ || chain_.empty()) return {};
  int last_px = 24;
  auto finish_piece = [&](Piece& p) {
    if (p.font && !p.text.empty()) {
      int w = 0, h = 0;
      TTF_SizeUTF8(p.font, p.text.c_str(), &w, &h);
      p.width = w;
      lines.back().width += w;
      lines.back().pieces.push_back(p);
    }
    p.text.clear();
  };
  for (const TextSpan& sp : spans) {
    const int px = std::max(1, int(std::lround(sp.style.size)));
    last_px = px;
    Piece cur{nullptr, {}, sp.style.color};
    for (char32_t cp : DecodeUtf8(sp.text)) {
      if (cp == '\r') continue;
      if (cp == '\n') {
        finish_piece(cur);
        lines.emplace_back();
        // An empty line still takes the height of the text around it.
        if (TTF_Font* f = Get(0, px, sp.style.bold, sp.style.italic))
          lines.back().height = TTF_FontLineSkip(f), lines.back().ascent = TTF_FontAscent(f);
        continue;
      }
      TTF_Font* pick = nullptr;
      for (size_t i = 0; i < chain_.size(); ++i) {
        TTF_Font* f = Get(i, px, sp.style.bold, sp.style.italic);
        if (f && TTF_GlyphIsProvided32(f, cp)) {
          pick = f;
          break;
        }
      }
      if (!pick) pick = Get(0, px, sp.style.bold, sp.style.italic);  // shows the missing-glyph box
      if (!pick) continue;
      if (pick != cur.font) {
        finish_piece(cur);
        cur.font = pick;
      }
      AppendUtf8(cur.text, cp);
      Line& l = lines.back();
      l.ascent = std::max(l.ascent, TTF_FontAscent(pick));
      l.height = std::max(l.height, TTF_FontLineSkip(pick));
    }
    finish_piece(cur);
  }
  for (auto& l : lines) {
    if (l.height == 0)
      if (TTF_Font* f = Get(0, last_px, false, false)) l.height = TTF_FontLineSkip(f), l.ascent = TTF_FontAscent(f);
  }
  (void)opt;
  return lines;
}

TextMetrics SdlFonts::Measure(const std::vector<TextSpan>& spans, const TextRasterOptions& opt) {
  TextMetrics m;
  if (spans.empty()) return m;
  auto lines = Layout(spans, opt);
  for (size_t i = 0; i < lines.size(); ++i) {
    m.width = std::max(m.width, float(lines[i].width));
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
    sy = int(std::lround(-opt.shadow_offset.y));
  }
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
    if (opt.align == HAlign::Center) x = (width - l.width) / 2;
    if (opt.align == HAlign::Right) x = width - l.width;
    for (const Piece& p : l.pieces) {
      SDL_Surface* s = TTF_RenderUTF8_Blended(p.font, p.text.c_str(), SDL_Color{255, 255, 255, 255});
      if (s) parts.push_back({s, x, tops[i] + l.ascent - TTF_FontAscent(p.font), p.color});
      x += p.width;
    }
  }
  if (opt.shadow)
    for (auto& r : parts) Composite(img, r.s, pad_l + r.x + sx, pad_t + r.y + sy, *opt.shadow);
  for (auto& r : parts) {
    Composite(img, r.s, pad_l + r.x, pad_t + r.y, r.c);
    SDL_FreeSurface(r.s);
  }
  ++rasterized_;
  return img;
}

}  // namespace lx
