#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test ZUNDRA 808 (or those
# named as arguments), and only those that are missing: a machine that has them all is
# left untouched.
set -euo pipefail

packages=(
  build-essential cmake pkg-config patch dpf-source
  libgl-dev libx11-dev libxext-dev libxcursor-dev libxrandr-dev libxdamage-dev
  libasound2-dev libpulse-dev libsdl2-dev
  libgtest-dev libbenchmark-dev xvfb
  jackd2 libjack-jackd2-dev python3-jack-client xdotool imagemagick x11-utils
  lilv-utils jalv liblilv-dev lv2-dev sordi serdi valgrind dpf-plugins-lv2
  libsndfile1-dev sox ardour
  openbox stress-ng
)

# Named packages instead, for the Windows build (tools/test-windows.sh).
if [ $# -gt 0 ]; then
  packages=("$@")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if ! command -v apt-get >/dev/null; then
  echo "setup: apt-get not found; install these by hand: ${missing[*]}" >&2
  exit 1
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: run as root or install sudo; missing packages: ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi

echo "setup: installing ${missing[*]}"
# Another install running at the same moment holds dpkg's lock: wait for it.
lock=(-o DPkg::Lock::Timeout=600)
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}" update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get "${lock[@]}" install -y --no-install-recommends "${missing[@]}"
