#!/usr/bin/env bash
# Configures and builds one preset (default: ci, a release build where a warning is an
# error, so every landing is warning-free). Output lands in build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-ci}"
jobs="${LX_JOBS:-$(nproc)}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
