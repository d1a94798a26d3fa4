#!/usr/bin/env bash
# Installs the Debian 12 packages the game, its tools and its tests need.
# As root it runs apt-get for whatever is missing; as anyone else it prints
# the exact command and stops, since we never call sudo behind a player's back.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libfontconfig-dev
  libsndfile1-dev libvorbis-dev libglm-dev nlohmann-json3-dev libsoundtouch-dev
  libsqlite3-dev libsodium-dev
  libpq-dev postgresql libboost-dev libssl-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-noto-cjk
  xvfb xauth libgl1-mesa-dri openssl
)
# Only for scripts/window_check.sh (input, screenshots and sound measured in a real
# window); the game and the test suite do without them.
if [ "${1:-}" = "--window-check" ]; then
  PACKAGES+=(xdotool x11-apps imagemagick sox python3 python3-xlib openbox)
fi
# Only for scripts/package.sh (the .deb and the checks a distribution runs on it).
if [ "${1:-}" = "--package" ]; then
  PACKAGES+=(dpkg-dev fakeroot lintian desktop-file-utils appstream)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "lumavex: missing packages: ${missing[*]}" >&2
  echo "lumavex: install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "lumavex: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
