#pragma once
// The game's normal start: the boot scene, the title, the menus and the play, in a window or
// headless.
#include "game_args.h"

namespace lx {

int RunGame(const GameArgs& args);

}  // namespace lx
