#pragma once
// Text styling: the rich-text tags <size=N>, <color=#RRGGBB[AA]>, <b>, <i> and their closing
// tags. Anything else that looks like a tag is shown as typed. No SDL here.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/eng/types.h"

namespace lx {

struct TextStyle {
  float size = 36;
  Color color = Color::White();
  bool bold = false;
  bool italic = false;
  bool operator==(const TextStyle&) const = default;
};

struct TextSpan {
  std::string text;  // UTF-8; may hold line breaks
  TextStyle style;
  bool operator==(const TextSpan&) const = default;
};

// Splits marked-up text into styled spans. Adjacent spans of equal style are merged.
std::vector<TextSpan> ParseRichText(std::string_view text, const TextStyle& base);
// Player-typed text: shown literally, one span.
std::vector<TextSpan> PlainText(std::string_view text, const TextStyle& base);

// Fits styled text into `max_width` (the units `line_width` measures in), line by line. Every
// size is scaled down together as far as the widest line needs, but never below `min_scale`
// of itself; a line still too wide is then cut between code points and ends in "…".
// `line_width` gives the width of one line of spans (no line breaks in them).
using LineWidthFn = std::function<float(const std::vector<TextSpan>&)>;
std::vector<TextSpan> FitSpansToWidth(std::vector<TextSpan> spans, float max_width, float min_scale,
                                      const LineWidthFn& line_width);

// "#RRGGBB" or "#RRGGBBAA"; false for anything else.
bool ParseHexColor(std::string_view s, Color* out);

// UTF-8 helpers: decoded code points (malformed bytes become U+FFFD), and the encoder.
std::vector<char32_t> DecodeUtf8(std::string_view s);
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace lx
