// The SDL renderer draws a picture with no transparent pixel at full alpha unblended (cheaper for
// a software rasteriser); anything that lets the pixels under it show must still blend.
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/eng/draw_list.h"
#include "platform/sdl/sdl_renderer.h"

namespace lx {
namespace {

TEST(SdlRenderer, OnlyWhatCoversItsPixelsSkipsBlending) {
  struct Case {
    const char* what;
    uint8_t picture_alpha;  // of one pixel, the others opaque
    uint8_t vertex_alpha;
    bool shows_red;         // the cleared red under that pixel
  };
  const Case cases[] = {
      {"opaque picture at full alpha", 255, 255, false},
      {"opaque picture faded", 255, 128, true},
      {"picture with a transparent pixel", 0, 255, true},
      {"picture with a half transparent pixel", 128, 255, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(target, nullptr);
    SDL_Renderer* sr = SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(sr, nullptr);
    {
      SdlRenderer r(sr);
      Bitmap pic;
      pic.width = pic.height = 4;
      pic.rgba.assign(4 * 4 * 4, 0);
      for (int i = 0; i < 16; ++i) {
        pic.rgba[size_t(i) * 4 + 2] = 255;  // blue
        pic.rgba[size_t(i) * 4 + 3] = 255;
      }
      pic.Pixel(1, 1)[3] = c.picture_alpha;
      TextureRef tex = r.CreateTexture(pic);
      ASSERT_NE(tex, nullptr);
      const uint8_t a = c.vertex_alpha;
      const Vertex q[4] = {{0, 0, 255, 255, 255, a, 0, 0},
                           {4, 0, 255, 255, 255, a, 1, 0},
                           {4, 4, 255, 255, 255, a, 1, 1},
                           {0, 4, 255, 255, 255, a, 0, 1}};
      DrawList list;
      list.AddQuad(tex, q);
      r.Draw(list, Color(1, 0, 0, 1));
      const auto img = r.ReadPixels();
      ASSERT_TRUE(img);
      const uint8_t* px = img->Pixel(1, 1);
      EXPECT_EQ(px[0] > 40, c.shows_red) << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
      EXPECT_GT(img->Pixel(2, 2)[2], 100);  // the picture is drawn everywhere
    }
    SDL_DestroyRenderer(sr);
    SDL_FreeSurface(target);
  }
}

}  // namespace
}  // namespace lx
