/*
 * Builds finished guide pages by drawing a page's diagram once, copying it for each language and
 * blending that language's title and body text on top. The JSON table gives the guides with their
 * page counts and, per language, the texts keyed by guide and page. Each result goes straight to
 * the save callback, and the count returned is of those calls.
 */
#include "artgen/guides.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "artgen/story.h"
#include "platform/eng/rich_text.h"
#include "platform/sdl/sdl_fonts.h"

namespace lx::art {

namespace {

// Lays a text picture (straight-alpha RGBA, rows top down) onto the page.
void BlitText(Canvas& page, const lx::Bitmap& text, int x0, int y0) {
  for (int y = 0; y < text.height; ++y)
    for (int x = 0; x < text.width; ++x) {
      const uint8_t* p = text.Pixel(x, y);
      if (p[3] == 0) continue;
      const int px = x0 + x, py = y0 + y;
      if (px < 0 || py < 0 || px >= page.w() || py >= page.h()) continue;
      // The text's alpha goes in as coverage with an opaque colour, so it is applied once.
      page.Blend(px, py, {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1.0f}, p[3] / 255.0f);
    }
}

lx::Bitmap SetText(lx::SdlFonts& fonts, const std::string& text, float size, lx::Color color, bool bold, float wrap,
                   float spacing) {
  lx::TextStyle st;
  st.size = size;
  st.color = color;
  st.bold = bold;
  lx::TextRasterOptions opt;
  opt.wrap_width = wrap;
  opt.line_spacing = spacing;
  opt.shadow = lx::Color(0, 0, 0, 0.55f);
  opt.shadow_offset = {2, -2};
  return fonts.Rasterize(lx::ParseRichText(text, st), opt);
}

// Pads to two digits at least: 7 gives "07", 123 stays "123".
std::string TwoDigits(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

}  // namespace

int DrawGuidePages(const std::string& guides_json, const SaveFn& save) {
  std::ifstream in(guides_json, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "[ArtGen] Guides - Failed: cannot read %s\n", guides_json.c_str());
    return -1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  // With exceptions turned off, bad JSON yields a discarded value, which is no object and so ends
  // in the check below.
  const auto j = nlohmann::json::parse(ss.str(), nullptr, false);
  if (!j.is_object() || !j.contains("guides") || !j.contains("texts")) {
    std::fprintf(stderr, "[ArtGen] Guides - Failed: %s is not a guide table\n", guides_json.c_str());
    return -1;
  }
  lx::SdlFonts fonts;
  if (!fonts.Ok()) {
    std::fprintf(stderr, "[ArtGen] Guides - Failed: no fonts found\n");
    return -1;
  }
  const int w = j.value("width", 1280), h = j.value("height", 720);
  int saved = 0;
  for (const auto& g : j["guides"]) {
    const std::string name = g.value("name", "");
    for (const char* list : {"pages", "extras"}) {
      if (!g.contains(list)) continue;
      const bool extra = std::string(list) == "extras";
      const int count = g[list].get<int>();
      for (int n = 0; n < count; ++n) {
        // Text keys and saved names place the prefix differently: the key is the guide's name,
        // then "/X_03", while the saved name has "X_", then the language, then "03".
        const std::string page = (extra ? "X_" : "") + TwoDigits(n);
        const Canvas base = DrawGuideDiagram(name, page, w, h);
        for (auto lang = j["texts"].begin(); lang != j["texts"].end(); ++lang) {
          const std::string key = name + "/" + page;
          // A language without this page's text gets no picture and isn't counted.
          if (!lang->contains(key)) continue;
          const auto& t = (*lang)[key];
          fonts.SetLanguage(lang.key());
          Canvas out = base;
          const float left = w * 0.06f, text_w = w * 0.42f;
          const lx::Bitmap title =
              SetText(fonts, t.value("title", ""), 50, lx::Color::Rgb8(255, 206, 96), true, text_w, 1.1f);
          BlitText(out, title, static_cast<int>(left), static_cast<int>(h * 0.16f));
          // One block per sentence line, with a little air between them.
          int y = static_cast<int>(h * 0.16f) + title.height + 36;
          std::stringstream lines(t.value("body", ""));
          for (std::string line; std::getline(lines, line);) {
            const lx::Bitmap body = SetText(fonts, line, 30, lx::Color::Rgb8(236, 234, 255), false, text_w, 1.15f);
            BlitText(out, body, static_cast<int>(left), y);
            y += body.height + 18;
          }
          save(out, "Image/Guide/" + name + "/" + (extra ? "X_" : "") + lang.key() + TwoDigits(n));
          ++saved;
        }
      }
    }
  }
  return saved;
}

}  // namespace lx::art
