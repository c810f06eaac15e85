#!/usr/bin/env bash
# Builds a release and makes the Debian package zundra808_VERSION_amd64.deb, then checks
# it: lintian (no errors), desktop-file-validate, appstreamcli, and an install on a
# fresh Debian 12 made with debootstrap (the program and the render tool run, lv2ls
# lists the plugin, the CLAP and VST3 test hosts load the installed files, and a purge
# leaves nothing of ours behind).
#
#   tools/package.sh [--no-chroot]
#
# --no-chroot leaves out the install on a fresh system, which takes minutes the first
# time (the system is kept as a tarball in the build folder for later runs).
# BUILD_DIR picks another build folder (default build-release), PARALLEL the number of
# compile jobs (default 2); needs root or sudo.
#
# Lintian warnings left, and why:
#   maintscript-calls-ldconfig [postinst] [postrm]: CPack's DEB generator writes an
#     ldconfig call whenever a shared object lies in a folder under /usr/lib, as the
#     CLAP plugin does (/usr/lib/clap, where CLAP hosts look); it finds nothing of ours
#     and does no harm, and CMake 3.25 has no switch to leave it out.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-release}"
chroot_check=1
for arg in "$@"; do
  case "$arg" in
    --no-chroot) chroot_check=0 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "package: unknown option $arg (see --help)" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
  echo "package: run as root or install sudo" >&2; exit 1
fi

step() { printf '\n== %s\n' "$*"; }
fail() { echo "package: $*" >&2; exit 1; }

step "packages needed to build and check"
bash tools/setup.sh
bash tools/setup.sh lintian desktop-file-utils appstream imagemagick dpkg-dev file debootstrap

step "release build in $build"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Debian's hardening: fortified C library calls, stack protection, read-only relocations.
harden="-D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection -fcf-protection"
link="-Wl,-z,relro -Wl,-z,now"
cmake -S . -B "$build" "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DZUNDRA_PACKAGE=ON -DZUNDRA_BUILD_BENCH=OFF -DZUNDRA_BUILD_TESTS=ON \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  "-DCMAKE_C_FLAGS=$harden" "-DCMAKE_CXX_FLAGS=$harden" \
  "-DCMAKE_EXE_LINKER_FLAGS=$link" "-DCMAKE_SHARED_LINKER_FLAGS=$link" \
  "-DCMAKE_MODULE_LINKER_FLAGS=$link" >/dev/null
# What the package holds, and the test hosts that load the installed plugins.
cmake --build "$build" --parallel "${PARALLEL:-2}" \
  --target plugins zundra808-render z808-desktop-files clap_host vst3_host

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/zundra808_${version}_amd64.deb"

step "making $deb"
rm -f "$deb"
(cd "$build" && cpack -G DEB >/dev/null)
[ -f "$deb" ] || fail "cpack made no $deb"
dpkg-deb --field "$deb"

step "lintian"
# Errors fail the build; warnings are printed for the record.
status=0
lintian_out=$(lintian --fail-on error --display-level '>=warning' "$deb" 2>&1) || status=$?
lintian_out=$(grep -v '^running with root' <<<"$lintian_out" || true)
if [ "$status" -ne 0 ]; then
  echo "$lintian_out"; fail "lintian reports errors (status $status)"
fi
if [ -n "$lintian_out" ]; then echo "$lintian_out"; else echo "no errors, no warnings"; fi

step "desktop entry and AppStream data"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
desktop=$(ls "$tree"/usr/share/applications/*.desktop)
desktop-file-validate "$desktop"
appstreamcli validate --no-net --explain "$tree"/usr/share/metainfo/*.metainfo.xml
echo "$(basename "$desktop") and its metainfo validate"

if [ "$chroot_check" -eq 0 ]; then
  echo
  echo "made $deb (install on a fresh system not checked: --no-chroot)"
  exit 0
fi

step "install on a fresh Debian 12"
bash tools/package-chroot-check.sh "$deb" "$build"
echo
echo "made $deb"
