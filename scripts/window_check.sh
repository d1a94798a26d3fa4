#!/usr/bin/env bash
# Plays the built game in a real X window under Xvfb, with xdotool and XTEST for the keyboard
# and mouse and the game's test sound card (paced by the system clock, everything it plays kept)
# for the sound, and checks what a player would notice; then measures the play's timing against
# the sound as heard. Prints what it measured and leaves screenshots in OUT (default
# /tmp/lumavex-window-check).
#   --before REV   also build revision REV (in OUT/before) and measure it in the same run,
#                  so the timing table shows both side by side
#   --seconds N    length of the plays on a sound card running off its rate (default 60)
#   --timing-only  only the timing table
#   --road-only    only the whole road walked by the mouse alone and by the keyboard alone
# Needs a release build (cmake --preset release && cmake --build build); installs its own tools.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=/tmp/lumavex-window-check
before=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before="$2"; shift 2 ;;
    --seconds) args+=(--seconds "$2"); shift 2 ;;
    --timing-only) args+=(--timing-only); shift ;;
    --road-only) args+=(--road-only); shift ;;
    *) out="$1"; shift ;;
  esac
done
if [ ! -x "$root/build/bin/lumavex" ]; then
  echo "window_check: build the game first (cmake --preset release && cmake --build build)" >&2
  exit 2
fi
"$root/scripts/deps.sh" --window-check
for tool in xvfb-run xdotool xwd convert sox xclock; do
  command -v "$tool" >/dev/null || { echo "window_check: $tool is missing; run scripts/deps.sh --window-check" >&2; exit 2; }
done
# The system's Python: python3-xlib is installed for it.
py=/usr/bin/python3
"$py" -c 'import Xlib' 2>/dev/null || { echo "window_check: python3-xlib is missing; run scripts/deps.sh --window-check" >&2; exit 2; }
rm -rf "$out"
mkdir -p "$out"
if [ -n "$before" ]; then
  src="$out/before"
  git -C "$root" worktree add --detach "$src" "$before" >/dev/null
  trap 'git -C "$root" worktree remove --force "$src" >/dev/null 2>&1 || true' EXIT
  echo "window_check: building $before for the comparison"
  # The game and the content it plays with (music, pictures); the whole build if those targets differ.
  (cd "$src" && cmake --preset release >/dev/null &&
    { cmake --build --preset release --target lumavex lx_music lx_art lx_stage_assets -j "${LX_JOBS:-3}" >/dev/null 2>&1 ||
      cmake --build --preset release -j "${LX_JOBS:-3}" >/dev/null; })
  args+=(--before "$src/build/bin/lumavex")
fi
xvfb-run -a -s "-screen 0 1280x720x24" "$py" "$root/scripts/window_check.py" --root "$root" --out "$out" "${args[@]}"
