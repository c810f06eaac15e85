#!/usr/bin/env bash
# Builds everything and runs every test. BUILD_DIR picks another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"

bash tools/setup.sh
cmake -S . -B "$build"
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure --parallel 2
