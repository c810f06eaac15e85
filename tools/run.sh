#!/usr/bin/env bash
# Builds the standalone and starts it. It plays through JACK when a server runs and
# through the machine's own audio otherwise. BUILD_DIR picks another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"

bash tools/setup.sh
cmake -S . -B "$build"
cmake --build "$build" --target zundra808-jack --parallel "$(nproc)"
exec "$build/bin/zundra808" "$@"
