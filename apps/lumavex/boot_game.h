#pragma once
// The game's normal start: the boot scene, the title, the menus and the play, in a window or
// headless.
//
//   lumavex [--headless] [--size WxH] [--fps N] [--data DIR]
//           [--screenshot FILE --at SECONDS] [--at SECONDS] [--script FILE] [--autoplay]

namespace lx {

int RunGame(int argc, char** argv);

}  // namespace lx
