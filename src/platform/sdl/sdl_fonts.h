#pragma once
// Text through SDL2_ttf with a fallback chain: DejaVu Sans for Latin, Cyrillic and
// Vietnamese, then Noto Sans CJK for Korean, Japanese and Chinese. Each character is drawn
// with the first font of the chain that has it.
#include <SDL_ttf.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/eng/text.h"

namespace lx {

struct FontFace {
  std::filesystem::path regular;
  std::filesystem::path bold;  // empty: the regular face made bold by the library
  bool cjk = false;            // a collection whose face index follows the language
};

// The installed fonts of the chain, in order, as fontconfig finds them (DejaVu Sans, then
// Noto Sans CJK); LUMAVEX_FONTS_DIR adds a folder of fonts to look in.
std::vector<FontFace> FindSystemFontChain();

class SdlFonts final : public TextRasterizer {
 public:
  explicit SdlFonts(std::vector<FontFace> chain = FindSystemFontChain());
  ~SdlFonts() override;
  bool Ok() const { return !chain_.empty(); }
  TextMetrics Measure(const std::vector<TextSpan>& spans, const TextRasterOptions& opt) override;
  Bitmap Rasterize(const std::vector<TextSpan>& spans, const TextRasterOptions& opt) override;
  void SetLanguage(const std::string& code) override;
  int RasterizeCount() const override { return rasterized_; }
  // True if some font of the chain has the character.
  bool HasGlyph(char32_t cp);

 private:
  struct Piece {
    TTF_Font* font;
    std::string text;
    Color color;
    int width = 0;
  };
  struct Line {
    std::vector<Piece> pieces;
    int width = 0, ascent = 0, height = 0;
  };
  struct Glyph {
    char32_t cp;
    TTF_Font* font;
    Color color;
    int advance;
  };
  using LineRange = std::pair<size_t, size_t>;  // [begin, end) into the glyphs
  TTF_Font* Get(size_t face, int px, bool bold, bool italic);
  // Layout's steps: every character with the font that draws it, the lines, and each line
  // as runs of one font and colour.
  std::vector<Line> Layout(const std::vector<TextSpan>& spans, const TextRasterOptions& opt);
  std::vector<Glyph> PickGlyphs(const std::vector<TextSpan>& spans, int* last_px);
  static std::vector<LineRange> BreakLines(const std::vector<Glyph>& glyphs, int wrap);
  static Line MeasureLine(const std::vector<Glyph>& glyphs, LineRange range, TTF_Font* fallback);
  std::vector<FontFace> chain_;
  int cjk_index_ = 0;
  std::map<std::tuple<size_t, int, bool, bool, int>, TTF_Font*> fonts_;
  int rasterized_ = 0;
  bool ttf_ok_ = false;
};

}  // namespace lx
