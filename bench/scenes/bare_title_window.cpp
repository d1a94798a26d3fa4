// The floor the game's start is measured against: a bare SDL program that opens a window
// of the game's size with the accelerated (GL) renderer, draws the title's labels in the
// game's fonts (found through fontconfig the same way) and presents once. It prints
// "script: measure" after that present, as the game's script does, so one spawner times
// both. Arguments are ignored (the spawner passes the game's --data and --script).
#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string FindFont(const char* family, const char* style) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddString(pat, FC_STYLE, reinterpret_cast<const FcChar8*>(style));
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  std::string file;
  FcChar8* got = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &got) == FcResultMatch) file = reinterpret_cast<const char*>(got);
  if (match) FcPatternDestroy(match);
  return file;
}

struct Label {
  const char* text;
  int px;  // the game's canvas size scaled from 1080 rows to the window's 720
  bool bold;
  SDL_Color color;
  int x, y;  // centre, window pixels, y down
};

}  // namespace

int main(int, char**) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0 || TTF_Init() != 0) return 1;
  const int w = 1280, h = 720;
  SDL_Window* win = SDL_CreateWindow("Lumavex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_ALLOW_HIGHDPI);
  SDL_Renderer* r = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC) : nullptr;
  if (!r) return 1;
  const std::string book = FindFont("DejaVu Sans", "Book"), bold = FindFont("DejaVu Sans", "Bold");
  // The title's first screen: the wordmark's text, the tagline, the connecting note and the version.
  const Label labels[] = {{"LUMAVEX", 96, true, {235, 240, 255, 255}, w / 2, 300},
                          {"a rhythm of light", 23, false, {170, 175, 200, 255}, w / 2, 423},
                          {"Connecting...", 17, false, {170, 175, 200, 255}, w / 2, 580},
                          {"TOUCH TO START", 36, true, {80, 220, 255, 255}, w / 2, 520},
                          {"v1.0.0", 15, false, {120, 125, 150, 255}, 110, 700}};
  SDL_SetRenderDrawColor(r, 12, 10, 30, 255);
  SDL_RenderClear(r);
  std::vector<SDL_Texture*> textures;
  for (const Label& l : labels) {
    TTF_Font* f = TTF_OpenFont((l.bold ? bold : book).c_str(), l.px);
    if (!f) return 1;
    SDL_Surface* s = TTF_RenderUTF8_Blended(f, l.text, l.color);
    SDL_Texture* t = s ? SDL_CreateTextureFromSurface(r, s) : nullptr;
    if (!t) return 1;
    const SDL_Rect dst{l.x - s->w / 2, l.y - s->h / 2, s->w, s->h};
    SDL_RenderCopy(r, t, nullptr, &dst);
    textures.push_back(t);
    SDL_FreeSurface(s);
    TTF_CloseFont(f);
  }
  SDL_RenderPresent(r);
  std::printf("script: measure\n");
  std::fflush(stdout);
  for (SDL_Texture* t : textures) SDL_DestroyTexture(t);
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(win);
  TTF_Quit();
  SDL_Quit();
  return 0;
}
