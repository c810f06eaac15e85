#!/usr/bin/env bash
# Installs the Debian package on a fresh, minimal Debian 12 (debootstrap) and checks it
# as a user would meet it; part of tools/package.sh.
#
#   tools/package-chroot-check.sh DEB BUILD_DIR
#
# The fresh system is made once and kept as BUILD_DIR/debian12-minbase.tar; every run
# unpacks a new copy of it, so each install starts from the same clean state.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: package-chroot-check.sh DEB BUILD_DIR" >&2; exit 2; }
deb=$(realpath "$1")
build=$(realpath "$2")
mirror="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

fail() { echo "chroot check: FAIL: $*" >&2; exit 1; }

tarball="$build/debian12-minbase.tar"
if [ ! -f "$tarball" ]; then
  echo "making a minimal Debian 12 (once; kept as $tarball)"
  fresh="$build/debian12-minbase.new"
  "${as_root[@]}" rm -rf "$fresh"
  "${as_root[@]}" debootstrap --variant=minbase bookworm "$fresh" "$mirror" >"$build/debootstrap.log" 2>&1 \
    || { tail -20 "$build/debootstrap.log"; fail "debootstrap failed (log: $build/debootstrap.log)"; }
  "${as_root[@]}" tar -C "$fresh" -cf "$tarball.part" .
  "${as_root[@]}" mv "$tarball.part" "$tarball"
  "${as_root[@]}" rm -rf "$fresh"
fi

root=$(mktemp -d "$build/chroot.XXXXXX")
cleanup() {
  # Nothing is mounted into the system, so removing it touches nothing outside.
  "${as_root[@]}" rm -rf "$root"
}
trap cleanup EXIT
"${as_root[@]}" tar -C "$root" -xf "$tarball"
in_root() {
  "${as_root[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive chroot "$root" "$@"
}
# No /dev/pts in the system: dpkg's output goes straight through.
echo 'Dpkg::Use-Pty "0";' | "${as_root[@]}" tee "$root/etc/apt/apt.conf.d/90check" >/dev/null
"${as_root[@]}" cp /etc/resolv.conf "$root/etc/resolv.conf"
"${as_root[@]}" mkdir -p "$root/check"
"${as_root[@]}" cp "$deb" "$build/tests/plugins/clap_host" "$build/tests/plugins/vst3_host" "$root/check/"
echo "deb $mirror bookworm main" | "${as_root[@]}" tee "$root/etc/apt/sources.list" >/dev/null

echo "-- apt install ./$(basename "$deb")"
in_root apt-get -q update >/dev/null
in_root sh -c 'cd /check && apt install -y -q ./zundra808_*.deb' >"$build/chroot-install.log" 2>&1 \
  || { tail -30 "$build/chroot-install.log"; fail "apt install of the package failed"; }
tail -3 "$build/chroot-install.log"
in_root dpkg -L zundra808 >"$build/chroot-files.txt"

echo "-- the programs"
version=$(in_root zundra808 --version) || fail "zundra808 --version failed"
echo "zundra808 --version: $version"
case "$version" in *"$(dpkg-deb -f "$deb" Version)"*) ;; *) fail "zundra808 --version does not name the package's version" ;; esac
presets=$(in_root zundra808-render --list) || fail "zundra808-render --list failed"
grep -q "MIDNIGHT TRAP" <<<"$presets" || fail "zundra808-render --list does not list MIDNIGHT TRAP:
$presets"
echo "zundra808-render --list: $(grep -c . <<<"$presets") lines, MIDNIGHT TRAP among them"

exec_line=$(in_root sh -c 'sed -n "s/^Exec=//p" /usr/share/applications/*.desktop')
in_root sh -c "command -v ${exec_line%% *}" >/dev/null || fail "the menu entry starts $exec_line, which is not installed"
echo "the menu entry starts: $exec_line"

echo "-- the plugins where hosts look"
# The hosts' tools come after the package, so the package alone brought what it needs.
in_root apt-get install -y -q --no-install-recommends lilv-utils >>"$build/chroot-install.log" 2>&1 \
  || { tail -20 "$build/chroot-install.log"; fail "lilv-utils did not install"; }
uri=$(in_root lv2ls) || fail "lv2ls failed"
grep -qx "https://telvoran.com/plugins/zundra808" <<<"$uri" || fail "lv2ls does not list the plugin:
$uri"
echo "lv2ls: $uri"
in_root /check/clap_host /usr/lib/clap/zundra808.clap >"$build/chroot-clap.log" 2>&1 \
  || { tail -20 "$build/chroot-clap.log"; fail "the CLAP host cannot use /usr/lib/clap/zundra808.clap"; }
echo "CLAP host: $(tail -1 "$build/chroot-clap.log")"
vst3="/usr/lib/vst3/zundra808.vst3/Contents/$(uname -m)-linux/zundra808.so"
in_root /check/vst3_host "$vst3" >"$build/chroot-vst3.log" 2>&1 \
  || { tail -20 "$build/chroot-vst3.log"; fail "the VST3 host cannot use $vst3"; }
echo "VST3 host: $(tail -1 "$build/chroot-vst3.log")"

echo "-- apt purge zundra808"
in_root apt-get purge -y -q zundra808 >>"$build/chroot-install.log" 2>&1 \
  || { tail -20 "$build/chroot-install.log"; fail "apt purge zundra808 failed"; }
left=()
while IFS= read -r path; do
  # Folders such as /usr/bin are shared with other packages; ours must be gone.
  if [ -e "$root$path" ] && { [ ! -d "$root$path" ] || [[ "$path" == *zundra808* ]]; }; then
    left+=("$path")
  fi
done <"$build/chroot-files.txt"
while IFS= read -r path; do
  left+=("${path#"$root"}")
done < <("${as_root[@]}" find "$root" -path "$root/check" -prune -o -path "$root/proc" -prune \
  -o \( -iname '*zundra808*' -o -iname '*telvoran*' \) -print)
if [ ${#left[@]} -gt 0 ]; then
  fail "left behind after the purge: ${left[*]}"
fi
echo "nothing of the package's $(wc -l <"$build/chroot-files.txt") paths is left"
echo "chroot check: PASS"
