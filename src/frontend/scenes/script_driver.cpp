/*
 * Turns script text into a list of commands and plays them one after another inside a single app
 * routine, feeding pointer and key input to the app and letting frames pass in between.
 * ParseScript checks words, argument counts and numbers before anything runs, and the routines
 * below index arguments and dereference Number() on the strength of that. Run hands each command
 * to one of four routines by its word and waits for it to end. A command that fails or quits
 * stores the exit code through QuitWith and sets the stop flag it was given, which makes Run
 * return at once.
 */
#include "frontend/scenes/script_driver.h"

#include <algorithm>
#include <chrono>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <sstream>

#include "frontend/scenes/menu_scene.h"
#include "frontend/scenes/play/play_scene.h"
#include "platform/eng/layout_check.h"
#include "platform/prefs_store.h"
#include "playerdata/stop_point.h"

namespace lx::scenes {

namespace {

// One id for each touch the script makes, so a press, its moves and its release belong to the same
// finger. Commands run one at a time, so two gestures never share it at once.
constexpr uint64_t kScriptFinger = 0x5C417;
constexpr double kDefaultTimeout = 90.0;
int g_exit_code = 0;

// The code is kept here as well as passed to Quit, so ScriptExitCode can still report it after the
// routine has ended.
void QuitWith(App& app, int code) {
  g_exit_code = code;
  app.Quit(code);
}

// The whole string has to be a number: "2.5" gives 2.5, while "5s" stops before the end and gives
// nothing, as does an empty string. from_chars ignores the locale, so the decimal mark is a point
// on each system.
std::optional<double> Number(const std::string& s) {
  double v = 0;
  const auto* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

// Counts required words and leaves out optional ones such as a timeout or the quit code. Commands
// that use the rest of the line (type, log, notice, check-layout) need none, so an empty text
// passes. A new command that reads args needs its count here, since the run routines index without
// looking.
size_t MinArgs(const std::string& op) {
  if (op == "wait" || op == "wait-scene" || op == "wait-for" || op == "wait-shown" || op == "wait-focus" || op == "tap" ||
      op == "where" || op == "key" ||
      op == "shot" || op == "clear" || op == "scene" || op == "fps" || op == "perfect-play")
    return 1;
  if (op == "tap-at" || op == "pref") return 2;
  if (op == "drag") return 5;
  if (op == "wheel") return 3;
  return 0;
}

// A word listed here that no run routine handles would parse, fall through RunOther and do
// nothing, so a new command has to be added in both places.
bool Known(const std::string& op) {
  for (const char* k : {"wait", "wait-scene", "wait-for", "wait-shown", "wait-focus", "tap", "where", "tap-at", "drag", "wheel",
                        "key", "type",
                        "clear", "pref", "shot", "log", "quit", "scene", "check-layout", "fps", "perfect-play", "notice"})
    if (op == k) return true;
  return false;
}

// Names are matched in lower case. A single char goes to KeyChar as it is; a character of several
// UTF-8 bytes is longer than one char and counts as unknown.
std::optional<Key> KeyNamed(const std::string& n) {
  if (n == "escape" || n == "back") return Key::Escape;
  if (n == "tab") return Key::Tab;
  if (n == "home") return Key::Home;
  if (n == "end") return Key::End;
  if (n == "delete") return Key::Delete;
  if (n == "pageup") return Key::PageUp;
  if (n == "pagedown") return Key::PageDown;
  if (n == "shift") return Key::LeftShift;
  if (n == "ctrl") return Key::LeftCtrl;
  if (n == "return" || n == "enter") return Key::Return;
  if (n == "space") return Key::Space;
  if (n == "backspace") return Key::Backspace;
  if (n == "up") return Key::Up;
  if (n == "down") return Key::Down;
  if (n == "left") return Key::Left;
  if (n == "right") return Key::Right;
  if (n.size() == 1) return KeyChar(n[0]);
  return std::nullopt;
}

// Gives the keys in the order written, or an empty list when one part is unknown, which
// ParseScript reports as a bad line.
std::vector<Key> KeysNamed(const std::string& combo) {
  std::vector<Key> keys;
  size_t from = 0;
  for (;;) {
    // Searching from one past the start of the part lets a part be "+" itself: "ctrl++" gives
    // "ctrl", then "+". For "ctrl+" the last part is empty, names no key, and the whole combo is
    // refused.
    const size_t plus = combo.find('+', from + 1);  // "+" alone is a key of its own
    const auto k = KeyNamed(combo.substr(from, plus == std::string::npos ? std::string::npos : plus - from));
    if (!k) return {};
    keys.push_back(*k);
    if (plus == std::string::npos) return keys;
    from = plus + 1;
  }
}

// A path has to match an unbroken chain of parents, though not up to the root: "Settings/Close"
// fits a node Close directly under Settings, wherever Settings sits.
bool NameMatches(const Node& n, std::string_view name) {
  if (name.find('/') == std::string_view::npos) return n.name == name;
  // A path: the node's own name and its ancestors' names from the end.
  const Node* cur = &n;
  std::string_view rest = name;
  while (!rest.empty()) {
    const size_t cut = rest.rfind('/');
    const std::string_view part = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    // cur is null once the path names more levels than the node has above it, which is a mismatch
    // too.
    if (!cur || cur->name != part) return false;
    cur = cur->Parent();
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
  }
  return true;
}

// Takes the middle of the rectangle and not the node's origin, so a rectangle lying to one side of
// its origin is still met at its centre.
glm::vec2 CentreOnScreen(App& app, const Node& n) {
  const glm::vec2 mid = (n.RectMin() + n.RectMax()) * 0.5f;
  const glm::vec4 w = n.WorldMatrix() * glm::vec4(mid, 0, 1);
  return app.CanvasToScreen({w.x, w.y});
}

// Depth first, so of several controls with the same name the first in tree order wins. An inactive
// node ends the search of its branch.
Control* Search(App& app, Node& root, std::string_view name) {
  if (!root.Active()) return nullptr;
  if (auto* c = dynamic_cast<Control*>(&root); c && NameMatches(root, name) && c->Usable()) {
    // A matching name is not enough: the hit test at the centre has to come back to this same
    // control. The topmost node may be a label or picture inside it, hence OwningControl. A
    // control covered by a popup is passed over, and the search goes on for another one with that
    // name.
    const auto hit = app.HitUi(CentreOnScreen(app, *c));
    if (hit && hit->interactable && OwningControl(hit->node) == c) return c;
  }
  for (auto& ch : root.Children())
    if (Control* c = Search(app, *ch, name)) return c;
  return nullptr;
}

// Any node with that name (or path ending) that is shown, control or not.
const Node* SearchShown(const Node& root, std::string_view name) {
  // Each node is tested on the way down, so a node found here has no inactive ancestor below the
  // starting root.
  if (!root.Active()) return nullptr;
  if (NameMatches(root, name)) return &root;
  for (auto& ch : root.Children())
    if (const Node* n = SearchShown(*ch, name)) return n;
  return nullptr;
}

// Quit does not end the calling routine. Callers also set stop and return, or the script would go
// on to its next command.
void Fail(App& app, const ScriptCommand& c, const std::string& why) {
  std::fprintf(stderr, "script: line %d: %s %s\n", c.line, c.op.c_str(), why.c_str());
  QuitWith(app, 3);
}

// index is where the optional timeout stands among the arguments: for "tap Start 5" it is 1 and
// gives 5 seconds. A missing word, or one that is no number, gives the default.
double TimeoutOf(const ScriptCommand& c, size_t index) {
  if (c.args.size() > index)
    if (auto v = Number(c.args[index])) return *v;
  return kDefaultTimeout;
}

// Waits for time, a scene, a shown node or the keyboard focus.
Routine RunWait(App* app, const ScriptCommand& c, bool& stop) {
  const std::string& op = c.op;
  if (op == "wait") {
    co_await WaitSeconds(*Number(c.args[0]));
  } else if (op == "fps") {
    // Frames drawn over that many seconds of real time (a window's pace, not the game clock's).
    const int64_t f0 = app->time().FrameCount();
    const auto t0 = std::chrono::steady_clock::now();
    co_await WaitSeconds(*Number(c.args[0]));
    // Divides by the time measured on the steady clock, not by the argument: 150 frames in 2.5
    // measured seconds print 60.0. The test for zero guards the division.
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "script: fps %.1f\n", s > 0 ? double(app->time().FrameCount() - f0) / s : 0.0);
  } else if (op == "wait-scene") {
    // The deadline is fixed once, before the loop. The loop tests its condition before the time,
    // so a scene that is already active passes at once, even with a timeout of 0. The other waits
    // work the same way.
    const double until = app->time().UnscaledTime() + TimeoutOf(c, 1);
    while (app->scenes().ActiveName() != c.args[0]) {
      if (app->time().UnscaledTime() > until) {
        Fail(*app, c, "timed out (active scene: " + app->scenes().ActiveName() + ")");
        stop = true;
        co_return;
      }
      co_await NextFrame();
    }
  } else if (op == "wait-shown") {
    const double until = app->time().UnscaledTime() + TimeoutOf(c, 1);
    // Between scenes Active() may be null; that counts as not shown yet and the wait goes on.
    while (!(app->scenes().Active() && SearchShown(app->scenes().Active()->Ui(), c.args[0]))) {
      if (app->time().UnscaledTime() > until) {
        Fail(*app, c, "timed out in scene " + app->scenes().ActiveName());
        stop = true;
        co_return;
      }
      co_await NextFrame();
    }
  } else if (op == "wait-focus") {
    // The keyboard's ring on the named control: a road walked by keys checks where it is.
    const double until = app->time().UnscaledTime() + TimeoutOf(c, 1);
    // Looks the focus up anew on each call, because it moves while frames pass. Focus without its
    // visible ring counts as none.
    auto on = [&] {
      const Control* f = app->events().KeyFocusVisible() ? app->events().KeyFocus() : nullptr;
      return f && NameMatches(*f, c.args[0]);
    };
    while (!on()) {
      if (app->time().UnscaledTime() > until) {
        const Control* f = app->events().KeyFocusVisible() ? app->events().KeyFocus() : nullptr;
        Fail(*app, c, "timed out in scene " + app->scenes().ActiveName() + " (focus: " + (f ? f->name : "none") + ")");
        stop = true;
        co_return;
      }
      co_await NextFrame();
    }
  }
}

// Taps, drags and the wheel, on a control found by name or at a point.
Routine RunPointer(App* app, const ScriptCommand& c, bool& stop) {
  const std::string& op = c.op;
  if (op == "wait-for" || op == "tap" || op == "where") {
    const double until = app->time().UnscaledTime() + TimeoutOf(c, 1);
    Control* target = nullptr;
    // The control is searched for again each frame and no pointer is kept across a wait, since the
    // scene may be rebuilt meanwhile.
    while (!(target = app->scenes().Active() ? Search(*app, app->scenes().Active()->Ui(), c.args[0]) : nullptr)) {
      if (app->time().UnscaledTime() > until) {
        Fail(*app, c, "timed out in scene " + app->scenes().ActiveName());
        stop = true;
        co_return;
      }
      co_await NextFrame();
    }
    if (op == "where") {
      // For a driver outside the game (a real mouse): window pixels, y down.
      const glm::vec2 p = CentreOnScreen(*app, *target);
      // Screen y runs upwards here and window y downwards, so it is taken from the height: 700 in
      // a 720 high window prints 20. Rounding comes before the cast, which would cut 99.6 to 99.
      std::printf("where %s %d %d\n", c.args[0].c_str(), int(std::lround(p.x)),
                  int(std::lround(app->ScreenSizeF().y - p.y)));
      // A piped stdout is buffered, and the reader would otherwise wait for a line that has not
      // left the process.
      std::fflush(stdout);
    }
    if (op == "tap") {
      // Worked out before the first wait and used again for the release: the press may change the
      // screen, and target must not be touched after that. Press and release fall in different
      // frames, so the app gets to see a held finger.
      const glm::vec2 p = CentreOnScreen(*app, *target);
      app->input().PointerDown(kScriptFinger, p);
      co_await NextFrame();
      co_await NextFrame();
      app->input().PointerUp(kScriptFinger, p);
      co_await NextFrame();
      co_await NextFrame();
    }
  } else if (op == "tap-at") {
    // No control is looked for, so there is nothing to wait for or to fail on: whatever lies at
    // the point gets the touch.
    const glm::vec2 p = app->CanvasToScreen({float(*Number(c.args[0])), float(*Number(c.args[1]))});
    app->input().PointerDown(kScriptFinger, p);
    co_await NextFrame();
    co_await NextFrame();
    app->input().PointerUp(kScriptFinger, p);
    co_await NextFrame();
  } else if (op == "drag") {
    const glm::vec2 a = app->CanvasToScreen({float(*Number(c.args[0])), float(*Number(c.args[1]))});
    const glm::vec2 b = app->CanvasToScreen({float(*Number(c.args[2])), float(*Number(c.args[3]))});
    // A negative duration counts as 0, which makes the drag one move straight to the end point.
    const double dur = std::max(0.0, *Number(c.args[4]));
    app->input().PointerDown(kScriptFinger, a);
    co_await NextFrame();
    const double t0 = app->time().UnscaledTime();
    for (;;) {
      // The share of the way covered by now: 0.1 s into a drag of 0.5 s gives 0.2, so from x 100
      // to 300 the finger is at 140. It follows the clock and not the frame count, so a slow frame
      // makes a longer step.
      const double k = dur > 0 ? std::min(1.0, (app->time().UnscaledTime() - t0) / dur) : 1.0;
      app->input().PointerMove(kScriptFinger, a + (b - a) * float(k));
      co_await NextFrame();
      // Tested after the move and a frame, so the finger has been at the end point for a frame
      // before it is lifted.
      if (k >= 1.0) break;
    }
    app->input().PointerUp(kScriptFinger, b);
    co_await NextFrame();
  } else if (op == "wheel") {
    app->input().Wheel(app->CanvasToScreen({float(*Number(c.args[0])), float(*Number(c.args[1]))}),
                       float(*Number(c.args[2])));
    co_await NextFrame();
    co_await NextFrame();
  }
}

// Keys and typing.
Routine RunKeys(App* app, const ScriptCommand& c, bool& stop) {
  const std::string& op = c.op;
  if (op == "key") {
    // "ctrl+a", "shift+tab": the modifiers are held around the key.
    const std::vector<Key> keys = KeysNamed(c.args[0]);
    for (Key k : keys) app->input().KeyDown(k);
    co_await NextFrame();
    co_await NextFrame();
    // Released in reverse, so "ctrl+a" ends with a up and then ctrl up, and the modifier is still
    // down when its key goes.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) app->input().KeyUp(*it);
    co_await NextFrame();
  } else if (op == "type") {
    // Uses the rest of the line and not args, so runs of spaces inside the text survive. It is
    // handed over in one piece, not key by key.
    app->input().TextEntered(c.rest);
    co_await NextFrame();
  } else if (op == "clear") {
    // Empties a text field, as selecting all and deleting would.
    auto* field = dynamic_cast<InputField*>(FindTouchable(*app, c.args[0]));
    // Null both when nothing touchable has that name now and when it is another kind of control.
    // There is no waiting here, so a script uses wait-for first if the field may still be on its
    // way.
    if (!field) {
      Fail(*app, c, "found no text field");
      stop = true;
      co_return;
    }
    field->SetText("");
    co_await NextFrame();
  }
}

// Scenes, switches, preferences, screenshots, layout checks, log lines and quitting.
Routine RunOther(App* app, const ScriptCommand& c, bool& stop) {
  const std::string& op = c.op;
  if (op == "scene") {
    if (!app->scenes().Load(c.args[0])) {
      Fail(*app, c, "names no scene");
      stop = true;
      co_return;
    }
    co_await NextFrame();
  } else if (op == "notice") {
    auto* menu = dynamic_cast<MenuScene*>(app->scenes().Active());
    if (!menu) {
      Fail(*app, c, "not a menu screen: " + app->scenes().ActiveName());
      stop = true;
      co_return;
    }
    menu->ShowNotice(c.rest);
    co_await NextFrame();
  } else if (op == "perfect-play") {
    // Any word but "on" switches it off. The flag is static, so it holds for later plays until
    // another command changes it.
    Lx_PlayOp::perfect_fingers = c.args[0] == "on";
  } else if (op == "pref") {
    // The number was parsed as a double and the cast drops its fraction: 2.7 stores 2. The flush
    // follows at once, before the next command can quit the app.
    PrefsStore::Instance().SetInt(c.args[0], int32_t(*Number(c.args[1])));
    PrefsStore::Instance().Flush();
  } else if (op == "shot") {
    // The callback writes to these two through references into this routine's frame. The loop
    // below must not be left before done is set, or a late callback would write to a frame that is
    // gone.
    bool done = false;
    bool ok = false;
    app->CaptureScreen(c.args[0], [&done, &ok](bool r) {
      done = true;
      ok = r;
    });
    while (!done) co_await NextFrame();
    if (!ok) {
      Fail(*app, c, "could not write " + c.args[0]);
      stop = true;
      co_return;
    }
  } else if (op == "check-layout") {
    // Runs on the frame just drawn; one line per fault, named by what the script says.
    co_await NextFrame();
    // Issues are printed and nothing more: they neither stop the script nor change its exit code,
    // so whoever runs it has to read the output.
    for (const LayoutIssue& issue : CheckUiLayout(*app))
      std::printf("layout-issue %s: %s\n", c.rest.c_str(), issue.Describe().c_str());
    std::fflush(stdout);
  } else if (op == "log") {
    std::printf("script: %s\n", c.rest.c_str());
    std::fflush(stdout);
    // Comes after the flush, so the line is already out whatever happens at the stop point.
    StopPoint(c.rest);
  } else if (op == "quit") {
    QuitWith(*app, c.args.empty() ? 0 : int(*Number(c.args[0])));
    stop = true;
    co_return;
  }
}

bool OneOf(const std::string& op, std::initializer_list<std::string_view> ops) {
  return std::find(ops.begin(), ops.end(), op) != ops.end();
}

// The script is taken by value because the routine outlives the call that starts it. The c and
// stop passed on below are references into this frame, which stays alive while the inner routine
// is awaited.
Routine Run(App* app, Script script) {
  for (const ScriptCommand& c : script) {
    // Each command runs to its end before the next; one that fails or quits stops the script.
    bool stop = false;
    // These lists have to agree with what each routine handles. A word in none of them goes to
    // RunOther.
    if (OneOf(c.op, {"fps", "wait", "wait-focus", "wait-scene", "wait-shown"}))
      co_await RunWait(app, c, stop);
    else if (OneOf(c.op, {"drag", "tap", "tap-at", "wait-for", "wheel", "where"}))
      co_await RunPointer(app, c, stop);
    else if (OneOf(c.op, {"clear", "key", "type"}))
      co_await RunKeys(app, c, stop);
    else
      co_await RunOther(app, c, stop);
    // Returning here also skips the QuitWith below, which would replace the code of a failure or a
    // quit with 0.
    if (stop) co_return;
  }
  QuitWith(*app, 0);
}

}  // namespace

// Stops at the first bad line and returns no commands at all, so a script with a mistake near its
// end does not run halfway.
Result<Script> ParseScript(std::string_view text) {
  Script out;
  std::istringstream in{std::string(text)};
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const size_t first = raw.find_first_not_of(" \t");
    // Blank and comment lines are skipped after being counted, so the numbers in messages match
    // the text. A '#' further along a line is ordinary text.
    if (first == std::string::npos || raw[first] == '#') continue;
    ScriptCommand c;
    c.line = line;
    std::istringstream words(raw.substr(first));
    words >> c.op;
    // The command word starts at first, so the text after it begins at the next non-blank past its
    // length. In "  log two words" first is 2, the search starts at 5 and rest is "two words".
    const size_t after = raw.find_first_not_of(" \t", first + c.op.size());
    c.rest = after == std::string::npos ? std::string() : raw.substr(after);
    for (std::string w; words >> w;) c.args.push_back(w);
    auto bad = [&](const std::string& why) {
      return Result<Script>::Fail(ErrorCode::kInvalidArgument, "line " + std::to_string(line) + ": " + why);
    };
    if (!Known(c.op)) return bad("unknown command '" + c.op + "'");
    if (c.args.size() < MinArgs(c.op)) return bad(c.op + " needs more arguments");
    // The run routines dereference these numbers unchecked, so each argument is tested here. The
    // first one of pref is its key and is left out.
    if (c.op == "wait" || c.op == "fps" || c.op == "tap-at" || c.op == "drag" || c.op == "wheel" || c.op == "pref")
      for (size_t i = c.op == "pref" ? 1 : 0; i < c.args.size(); ++i)
        if (!Number(c.args[i])) return bad("'" + c.args[i] + "' is not a number");
    if ((c.op == "wait-scene" || c.op == "wait-for" || c.op == "wait-shown" || c.op == "tap") && c.args.size() > 1 &&
        !Number(c.args[1]))
      return bad("'" + c.args[1] + "' is not a number of seconds");
    if (c.op == "key" && KeysNamed(c.args[0]).empty()) return bad("unknown key '" + c.args[0] + "'");
    if (c.op == "quit" && !c.args.empty() && !Number(c.args[0])) return bad("quit needs a number");
    out.push_back(std::move(c));
  }
  return Result<Script>::Ok(std::move(out));
}

// Looks once and does not wait. The pointer is good for as long as the scene keeps that node, so
// use it before letting frames pass.
Control* FindTouchable(App& app, std::string_view name) {
  Scene* s = app.scenes().Active();
  return s ? Search(app, s->Ui(), name) : nullptr;
}

int ScriptExitCode() { return g_exit_code; }

void StartScript(App& app, Script script) { app.routines().Start(Run(&app, std::move(script))); }

}  // namespace lx::scenes
