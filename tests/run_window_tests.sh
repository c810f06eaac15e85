#!/usr/bin/env bash
# Runs the window tests (CTest label "window") many times in a row at each of Mesa's
# software vector widths, with a CPU load beside them: what passes here does not hang
# on the machine's speed. Build first (tools/test.sh, or cmake --build for the tests).
#
# Usage: tests/run_window_tests.sh [-n RUNS] [-w "WIDTHS"] [-R REGEX] [--no-stress]
#   -n RUNS      runs of each test in a row, stopping at its first failure (10)
#   -w WIDTHS    LP_NATIVE_VECTOR_WIDTH values, "unset" for none ("unset 128 256";
#                Debian 12's Mesa crashes at 512)
#   -R REGEX     only the window tests whose names match
#   --no-stress  without `stress-ng --cpu 4` beside them
# BUILD_DIR picks another build folder (build).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"

runs=10
widths="unset 128 256"
regex=()
stress=1
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs="$2"; shift 2 ;;
    -w) widths="$2"; shift 2 ;;
    -R) regex=(-R "$2"); shift 2 ;;
    --no-stress) stress=0; shift ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run_window_tests: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "run_window_tests: no build in $build (run tools/test.sh or cmake first)" >&2
  exit 2
fi

load=""
stop_load() {
  if [ -n "$load" ]; then
    kill "$load" 2>/dev/null || true
    wait "$load" 2>/dev/null || true
    load=""
  fi
}
trap stop_load EXIT
if [ "$stress" = 1 ]; then
  command -v stress-ng >/dev/null || { echo "run_window_tests: stress-ng is not installed" >&2; exit 2; }
  stress-ng --cpu 4 --quiet &
  load=$!
fi

failed=()
start=$SECONDS
for width in $widths; do
  echo "== LP_NATIVE_VECTOR_WIDTH=$width, $runs run(s) of each window test$([ "$stress" = 1 ] && echo ", stress-ng --cpu 4 beside them")"
  began=$SECONDS
  env=(env)
  if [ "$width" = unset ]; then
    env+=(-u LP_NATIVE_VECTOR_WIDTH)
  else
    env+=(LP_NATIVE_VECTOR_WIDTH="$width")
  fi
  if ! "${env[@]}" ctest --test-dir "$build" -L window "${regex[@]}" --repeat "until-fail:$runs" --output-on-failure; then
    failed+=("$width")
  fi
  echo "== LP_NATIVE_VECTOR_WIDTH=$width took $((SECONDS - began)) s"
done
stop_load

echo "== all widths took $((SECONDS - start)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "== failures at LP_NATIVE_VECTOR_WIDTH: ${failed[*]}"
  exit 1
fi
echo "== every window test passed $runs run(s) in a row at each width"
