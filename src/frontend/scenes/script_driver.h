#pragma once
// Drives the game from a text script of touches and keys, on the game's own clock, so a whole
// road through the screens runs headless (or in a window, for demonstrations).
//
//   # comment
//   wait SECONDS                 let the clock run
//   wait-scene NAME [TIMEOUT]    until NAME is the active scene
//   wait-for NODE [TIMEOUT]      until a usable control named NODE can be touched
//   wait-shown NODE [TIMEOUT]    until any node named NODE is shown (a mark, a picture)
//   wait-focus NODE [TIMEOUT]    until the keyboard's visible focus is on the control named NODE
//   tap NODE [TIMEOUT]           waits as wait-for, then taps the control's centre
//   where NODE [TIMEOUT]         waits as wait-for, then prints "where NODE X Y" (window pixels, y down)
//   tap-at X Y                   canvas units from the centre of the screen, y up
//   drag X1 Y1 X2 Y2 SECONDS     a finger moved across the canvas
//   wheel X Y STEPS              the mouse wheel turned at a canvas point (positive away from the player)
//   key NAME                     escape, return, space, tab, backspace, delete, home, end, up, down, left,
//                                right, pageup, pagedown, a character, or a combo ("ctrl+a", "shift+tab")
//   type TEXT                    typed into the focused field (the rest of the line)
//   clear NODE                   empties a text field
//   pref KEY INT                 sets a device preference
//   perfect-play on|off          plays take perfect touches besides the player's (recorded, unlike
//                                auto-play)
//   scene NAME                   loads the scene NAME at once (screens with no button yet)
//   notice TEXT                  a menu screen shows TEXT in its notice strip (where a saved picture
//                                or a failed save is told), for pictures and layout checks
//   shot FILE                    saves the next frame as PNG
//   log TEXT                     prints a line; also the stop point TEXT (playerdata/stop_point.h)
//   fps SECONDS                  waits and prints the frames drawn a second of real time
//   quit [CODE]
//
// TIMEOUT is in seconds of the game's clock (default 90). A timeout, an unknown command or a
// bad line ends the run with exit code 3 and a line on stderr naming the script line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/eng/app.h"
#include "platform/result.h"

namespace lx::scenes {

struct ScriptCommand {
  int line = 0;
  std::string op;
  std::vector<std::string> args;
  std::string rest;  // the text after the command word (for type, log)
};

using Script = std::vector<ScriptCommand>;
// Fails (kInvalidArgument, "line N: reason") at the first bad line.
Result<Script> ParseScript(std::string_view text);

// The control a script names: the first active, usable control with that name (or path
// ending) that a touch at its centre would reach. None while there is none.
Control* FindTouchable(App& app, std::string_view name);

// Starts the script as an app routine (it outlives scene changes). The app quits when the
// script ends: with its `quit` code, 0 at the end of the script, or 3 on a failure.
void StartScript(App& app, Script script);
// The code the script ended with (0 while it runs or when there is none).
int ScriptExitCode();

}  // namespace lx::scenes
