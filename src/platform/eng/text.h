#pragma once
// Text drawing interface: a backend turns styled spans into a picture. Sizes are pixels.
#include <optional>
#include <vector>

#include "platform/eng/rich_text.h"
#include "platform/eng/types.h"

namespace lx {

enum class HAlign : int32_t { Left, Center, Right };
enum class VAlign : int32_t { Top, Middle, Bottom };

struct TextRasterOptions {
  HAlign align = HAlign::Left;
  float line_spacing = 1.f;
  std::optional<Color> shadow;       // drawn under the text
  glm::vec2 shadow_offset{2, -2};    // pixels, y up
  float wrap_width = 0;              // pixels; 0 = lines break only at '\n'
};

struct TextMetrics {
  float width = 0;   // widest line, pixels
  float height = 0;  // all lines, pixels
  int lines = 0;
};

class TextRasterizer {
 public:
  virtual ~TextRasterizer() = default;
  virtual TextMetrics Measure(const std::vector<TextSpan>& spans, const TextRasterOptions& opt) = 0;
  virtual Bitmap Rasterize(const std::vector<TextSpan>& spans, const TextRasterOptions& opt) = 0;
  // Which language's glyph forms to prefer for shared CJK characters ("JP", "KR", "CN", "TW").
  virtual void SetLanguage(const std::string& code) = 0;
  virtual int RasterizeCount() const = 0;  // for tests and the label cache check
};

}  // namespace lx
