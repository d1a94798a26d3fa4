#!/usr/bin/env bash
# Plays the built game in a real X window under Xvfb, with xdotool for the keyboard and mouse
# and SDL's disk audio driver for the sound, and checks what a player would notice. Prints what
# it measured and leaves screenshots in OUT (default /tmp/lumavex-window-check).
# Needs a release build (cmake --preset release && cmake --build build); installs its own tools.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/lumavex-window-check}
if [ ! -x "$root/build/bin/lumavex" ]; then
  echo "window_check: build the game first (cmake --preset release && cmake --build build)" >&2
  exit 2
fi
"$root/scripts/deps.sh" --window-check
for tool in xvfb-run xdotool xwd convert sox xclock python3; do
  command -v "$tool" >/dev/null || { echo "window_check: $tool is missing; run scripts/deps.sh --window-check" >&2; exit 2; }
done
rm -rf "$out"
mkdir -p "$out"
exec xvfb-run -a -s "-screen 0 1280x720x24" python3 "$root/scripts/window_check.py" --root "$root" --out "$out"
