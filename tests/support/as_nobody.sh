#!/bin/sh
# Runs a test program as the user nobody, for the file tests: root passes every
# permission check they are about. Only when the suite runs as root (CTest skips it
# otherwise, status 77: the suite itself then runs as a user).
#
# Usage: as_nobody.sh PROGRAM [ARGUMENTS...]
# The program, and the render tool named by Z808_RENDER_TOOL, are copied into a
# temporary folder, and nobody gets a folder of its own there as TMPDIR and HOME, so
# nothing of the build tree needs to be reachable by nobody.
set -eu
if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the suite already runs these tests as a user"
    exit 77
fi
if ! command -v runuser >/dev/null || ! id nobody >/dev/null 2>&1; then
    echo "runuser or the user nobody is missing"
    exit 77
fi
program=$1
shift
dir=$(mktemp -d /tmp/z808-nobody-XXXXXX)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
cp "$program" "$dir/"
set -- TMPDIR="$dir/tmp" HOME="$dir/tmp" "$dir/$(basename "$program")" "$@"
if [ -n "${Z808_RENDER_TOOL:-}" ]; then
    cp "$Z808_RENDER_TOOL" "$dir/"
    set -- Z808_RENDER_TOOL="$dir/$(basename "$Z808_RENDER_TOOL")" "$@"
fi
mkdir "$dir/tmp"
chown nobody "$dir/tmp"
chmod 755 "$dir"/*
runuser -u nobody -- env "$@"
