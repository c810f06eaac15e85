#!/usr/bin/env bash
# Frames per second the standalone's editor draws, and the CPU each frame costs, while
# idle with its window open on a private Xvfb (software GL) and a dummy JACK server.
# Frames are counted with a perf uprobe on UI808::onNanoDisplay (needs root and perf).
set -euo pipefail
player=${1:-build/bin/zundra808}
seconds=${2:-5}
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    perf probe -q -d 'probe_zundra808:*' 2>/dev/null || true
}
trap cleanup EXIT

address=$(nm "$player" | awk '/_ZN7DISTRHO5UI80813onNanoDisplayEv/ {print $1}')
perf probe -q -d 'probe_zundra808:*' 2>/dev/null || true
perf probe -q -x "$player" -a "frame=0x$address"

display_file=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -r -screen 0 1280x900x24 3>"$display_file" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$display_file")"
rm -f "$display_file"
export JACK_DEFAULT_SERVER="z808-frames-$$" JACK_NO_START_SERVER=1
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
pids+=($!)
sleep 1.5
"$player" >/dev/null 2>&1 &
player_pid=$!
pids=("$player_pid" "${pids[@]}")
sleep 4

ticks() { awk '{print $14 + $15}' "/proc/$player_pid/stat"; }
t0=$(ticks)
frames=$(perf stat -x, -e probe_zundra808:frame -p "$player_pid" sleep "$seconds" 2>&1 | awk -F, '/frame/ {print $1}')
t1=$(ticks)
awk -v f="$frames" -v d=$((t1 - t0)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" 'BEGIN {
    per = f > 0 ? 1000 * d / hz / f : 0
    printf "editor: %.1f frames/s, %.0f%% of one core, %.1f ms CPU per frame\n", f / s, 100 * d / hz / s, per }'
