#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh ci
jobs="${LX_JOBS:-$(nproc)}"
ctest --test-dir build --output-on-failure -j "$jobs"
