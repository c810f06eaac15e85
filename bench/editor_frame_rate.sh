#!/usr/bin/env bash
# The standalone's editor idle with its 980 x 750 window open on a private Xvfb (software
# GL) and a dummy JACK server: how long one frame takes from the display callback to the
# end of the NanoVG frame, how many frames a second it draws, and the process's CPU.
# Frames are timed with perf uprobes on the top-level widget's display call and its
# return (needs root and perf), in a probe group of this run's own, so probes others set
# on the machine stay as they are. The software rasteriser finishes each frame later, at
# the buffer swap, on its own threads; that work shows in the CPU figures.
set -euo pipefail
player=${1:-build/bin/zundra808}
seconds=${2:-5}
group="z808frames$$"
source "$(dirname "$0")/editor_session.sh"
cleanup() {
    session_cleanup
    perf probe -q -d "$group:*" 2>/dev/null || true
}
trap cleanup EXIT

address=$(nm "$player" | awk '$3 == "_ZN3DGL14NanoBaseWidgetINS_14TopLevelWidgetEE9onDisplayEv" {print $1}')
perf probe -q -x "$player" -a "$group:frame=0x$address"
perf probe -q -x "$player" -a "$group:frame=0x$address%return"
start_session

ticks() { awk '{print $14 + $15}' "/proc/$player_pid/stat"; }
t0=$(ticks)
record=$(mktemp)
perf record -q -o "$record" -e "$group:frame" -e "$group:frame__return" -p "$player_pid" \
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
