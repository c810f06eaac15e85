#!/usr/bin/env bash
# CPU use of the standalone while idle with its window open, on a private Xvfb and a
# dummy JACK server: prints percent of one core averaged over a few seconds.
set -euo pipefail
player=${1:-build/bin/zundra808}
seconds=${2:-5}
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

Xvfb -displayfd 3 -nolisten tcp -r -screen 0 1280x900x24 3>/tmp/z808-idle-display.$$ 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s /tmp/z808-idle-display.$$ ] && break; sleep 0.1; done
export DISPLAY=":$(cat /tmp/z808-idle-display.$$)"
rm -f /tmp/z808-idle-display.$$
export JACK_DEFAULT_SERVER="z808-idle-$$" JACK_NO_START_SERVER=1
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
pids+=($!)
sleep 1.5
"$player" >/dev/null 2>&1 &
player_pid=$!
pids=("$player_pid" "${pids[@]}")
sleep 3   # window up, fonts registered

ticks() { awk '{print $14 + $15}' "/proc/$player_pid/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks); sleep "$seconds"; t1=$(ticks)
awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "editor idle with its window open: %.1f%% of one core\n", 100 * d / hz / s }'
