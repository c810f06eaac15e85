# Sourced by the editor benchmarks: starts a private Xvfb (software GL), a dummy JACK
# server and the standalone with its 980 x 750 window, each waited for rather than given
# a fixed time, and stops them all on exit. Sets DISPLAY, player_pid and window.
# In: player (path of the standalone).

session_pids=()   # in the order they are stopped: helpers, the player, then the servers
session_cleanup() {
    # One at a time, each given up to 30 s to go: a JACK server killed before it
    # unregisters keeps one of the machine's eight server slots for good.
    local p
    for p in "${session_pids[@]}"; do
        kill "$p" 2>/dev/null || continue
        for _ in $(seq 300); do
            [ -e "/proc/$p" ] && [ "$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null)" != Z ] || break
            sleep 0.1
        done
        kill -9 "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
}

for tool in Xvfb jackd jack_lsp xdotool; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 1; }
done

start_session() {
    local display_file
    display_file=$(mktemp)
    Xvfb -displayfd 3 -nolisten tcp -r -screen 0 1280x900x24 3>"$display_file" 2>/dev/null &
    session_pids=("$!" "${session_pids[@]}")
    for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
    export DISPLAY=":$(cat "$display_file")"
    rm -f "$display_file"

    # One fixed name: a server killed before it unregisters keeps one of the machine's
    # eight JACK server slots until a server of the same name starts again.
    export JACK_DEFAULT_SERVER="z808-bench" JACK_NO_START_SERVER=1
    jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
    session_pids=("$!" "${session_pids[@]}")
    for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

    "$player" >/dev/null 2>&1 &
    player_pid=$!
    session_pids=("$player_pid" "${session_pids[@]}")
    window=""
    for _ in $(seq 300); do
        window=$(xdotool search --name "ZUNDRA 808" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "$0: the window did not open" >&2; exit 1; }
    sleep 2   # fonts registered and the first frames drawn, before anything is measured
}
