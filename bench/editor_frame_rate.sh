#!/usr/bin/env bash
# The standalone's editor idle with its 980 x 750 window open on a private Xvfb (software
# GL) and a dummy JACK server: how long one frame takes from the display callback to the
# end of the NanoVG frame, how many frames a second it draws, and the process's CPU.
# Frames are timed with perf uprobes on the top-level widget's display call and its
# return (needs root and perf). The software rasteriser finishes each frame later, at
# the buffer swap, on its own threads; that work shows in the CPU figures.
set -euo pipefail
player=${1:-build/bin/zundra808}
seconds=${2:-5}
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    perf probe -q -d 'probe_zundra808:*' 2>/dev/null || true
}
trap cleanup EXIT

address=$(nm "$player" | awk '$3 == "_ZN3DGL14NanoBaseWidgetINS_14TopLevelWidgetEE9onDisplayEv" {print $1}')
perf probe -q -d 'probe_zundra808:*' 2>/dev/null || true
perf probe -q -x "$player" -a "frame=0x$address"
perf probe -q -x "$player" -a "frame=0x$address%return"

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
record=$(mktemp)
perf record -q -o "$record" -e probe_zundra808:frame -e probe_zundra808:frame__return -p "$player_pid" \
    sleep "$seconds" 2>/dev/null
t1=$(ticks)
perf script -i "$record" -F time,event 2>/dev/null | awk -v d=$((t1 - t0)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" '
    /frame__return/ { if (start > 0) { ms = 1000 * ($1 - start); n++; sum += ms; if (ms > worst) worst = ms }; start = 0; next }
    /frame/ { start = $1 + 0 }
    END {
        if (n == 0) { print "editor: no frames drawn"; exit 1 }
        printf "editor: frame %.2f ms (display to end of the NanoVG frame, worst %.2f ms)\n", sum / n, worst
        printf "editor: %.1f frames/s, %.0f%% of one core idle, %.1f ms CPU per frame with rasterising\n",
               n / s, 100 * d / hz / s, 1000 * d / hz / n }'
rm -f "$record"
