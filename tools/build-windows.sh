#!/usr/bin/env bash
# Cross-builds ZUNDRA 808 for Windows x64 with mingw-w64: zundra808.exe, the VST3
# bundle and the CLAP plugin, packed with a short text on where each goes into
# build-win/zundra808-VERSION-windows-x64.zip. WINDOWS_BUILD_DIR picks another folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${WINDOWS_BUILD_DIR:-build-win}"

bash tools/setup.sh build-essential cmake patch dpf-source g++-mingw-w64-x86-64-posix
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DZUNDRA_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)" --target windows-package
ls "$build"/zundra808-*-windows-x64.zip
