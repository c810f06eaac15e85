#!/usr/bin/env bash
# CPU use of the standalone with its 980 x 750 window open, on a private Xvfb (software
# GL) and a dummy JACK server: while idle, and while a note plays (the "A" key held for
# 0.9 s and pressed again, so the scope keeps moving). The figure is the process's own
# CPU time (all its threads, the software rasteriser's included) over wall time, in
# percent of one core; other work on the machine slows it down but is not counted. Each
# figure is measured several times and printed as the best and the median.
#
# Usage: editor_idle_cpu.sh [PLAYER [SECONDS [RUNS]]]
set -euo pipefail
player=${1:-build/bin/zundra808}
seconds=${2:-4}
runs=${3:-5}
source "$(dirname "$0")/editor_session.sh"
trap session_cleanup EXIT
start_session

hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$player_pid/stat"; }
now() { date +%s.%N; }

# One figure: percent of one core over `seconds` of wall time.
sample() {
    local t0 w0 t1 w1
    t0=$(ticks); w0=$(now)
    sleep "$seconds"
    t1=$(ticks); w1=$(now)
    awk -v d=$((t1 - t0)) -v hz="$hz" -v w0="$w0" -v w1="$w1" 'BEGIN { printf "%.1f\n", 100 * d / hz / (w1 - w0) }'
}

summary() {
    local figures=()
    for _ in $(seq "$runs"); do figures+=("$(sample)"); done
    printf '%s\n' "${figures[@]}" | sort -n | awk '
        { v[NR] = $1 }
        END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
              printf "best %.1f%%, median %.1f%% of one core (%d runs)", v[1], m, NR }'
}

echo "editor idle with its window open: $(summary)"

xdotool windowfocus --sync "$window"
while xdotool keydown a && sleep 0.9 && xdotool keyup a && sleep 0.1; do :; done 2>/dev/null &
session_pids=("$!" "${session_pids[@]}")
sleep 1
echo "editor with a note playing:       $(summary)"
