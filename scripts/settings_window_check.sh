#!/usr/bin/env bash
# The settings screens played by hand in a real X window (see settings_window_check.py): prints
# what it measured and leaves screenshots and the sound in OUT (default /tmp/lumavex-settings-check).
#   --only STEP   one step: gameplay_settings, rebound_key_plays, display_options, frame_pacing, volumes,
#                 menu_volume
# Needs a release build (scripts/build.sh); installs its own tools.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=/tmp/lumavex-settings-check
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --only) args+=(--only "$2"); shift 2 ;;
    *) out="$1"; shift ;;
  esac
done
if [ ! -x "$root/build/bin/lumavex" ]; then
  echo "settings_window_check: build the game first (scripts/build.sh)" >&2
  exit 2
fi
"$root/scripts/deps.sh" --window-check
mkdir -p "$out"
# A window manager, as on a desktop: without one an X server leaves a fullscreen window its size.
xvfb-run -a -s "-screen 0 1600x900x24" sh -c 'openbox >/dev/null 2>&1 & sleep 1; exec "$@"' - \
  /usr/bin/python3 "$root/scripts/settings_window_check.py" --root "$root" --out "$out" "${args[@]}"
