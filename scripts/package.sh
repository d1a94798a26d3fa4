#!/usr/bin/env bash
# Builds the Debian package (preset "package": /usr/games and /usr/share/games/lumavex) and
# checks it the way a distribution would: lintian, the desktop entry and the AppStream data.
# The package lands in build-package/package/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --package
jobs="${LX_JOBS:-$(nproc)}"
cmake --preset package >/dev/null
cmake --build --preset package -j "$jobs"
deb=$(ls build-package/package/lumavex_*.deb)
echo "lumavex: built $deb"
desktop-file-validate packaging/lumavex.desktop
appstreamcli validate --no-net build-package/packaging/example.lumavex.Lumavex.metainfo.xml
# Errors fail the check; warnings and notes are printed for a look.
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "lumavex: $deb is clean"
