#!/usr/bin/env bash
# Configures and builds one preset (default: release). Output lands in build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
jobs="${LX_JOBS:-$(nproc)}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
