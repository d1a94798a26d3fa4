#!/usr/bin/env bash
# Takes a picture of every screen (tests/scenes/tour.script) at the window shapes players use
# and in two languages, headless: OUT/EN_1280x720/*.png and so on (default /tmp/lumavex-shots).
# The run also prints the layout check's findings ("layout-issue ...") into each run.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/lumavex-shots}
bin="$root/build/bin/lumavex"
[ -x "$bin" ] || { echo "screenshots: build the game first (scripts/build.sh)" >&2; exit 2; }
mkdir -p "$out"
status=0
for lang in EN JP; do
  for size in 1280x720 1024x768 1680x720 720x1280; do
    dir="$out/${lang}_$size"
    rm -rf "$dir" && mkdir -p "$dir/data"
    printf '{"AUTOPLAY":1,"SystemOptions_MainLanguage":"%s"}' "$lang" > "$dir/data/prefs.json"
    if (cd "$dir" && LUMAVEX_DATA_DIR="$dir/data" "$bin" --headless --size "$size" --fps 30 \
          --script "$root/tests/scenes/tour.script" > run.log 2>&1); then
      echo "$lang $size: $(ls "$dir"/*.png | wc -l) pictures, $(grep -c '^layout-issue' "$dir/run.log" || true) layout findings"
    else
      echo "$lang $size: the tour failed, see $dir/run.log" >&2
      status=1
    fi
    rm -rf "$dir/data"
  done
done
exit $status
