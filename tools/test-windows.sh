#!/usr/bin/env bash
# Cross-builds the Windows x64 program and plugins and runs their tests under Wine: the
# engine and preset-file tests, the CLAP and VST3 hosts against the Windows plugins
# (their sound compared with the Linux build's), and the standalone on a virtual
# display. Builds what it compares with in the Linux build folder (BUILD_DIR, build/)
# and the Windows tree in WINDOWS_BUILD_DIR (build-win/).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
winbuild="${WINDOWS_BUILD_DIR:-build-win}"

bash tools/setup.sh
bash tools/setup.sh g++-mingw-w64-x86-64-posix wine wine64 googletest xvfb xdotool imagemagick

cmake -S . -B "$build"
cmake --build "$build" --parallel "$(nproc)" \
  --target zundra808-jack zundra808-clap zundra808-vst3 clap_host vst3_host

cmake -S . -B "$winbuild" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DZUNDRA_BUILD_TESTS=ON "-DZ808_LINUX_BUILD_DIR=$(realpath "$build")"
cmake --build "$winbuild" --parallel "$(nproc)"
ctest --test-dir "$winbuild" --output-on-failure --parallel 2 -L windows
