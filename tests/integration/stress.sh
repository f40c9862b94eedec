#!/usr/bin/env bash
# stress.sh [-n RUNS] [-l BUSY] [-b BUILD] CASE...: runs integration cases again and again on a
# loaded machine, to shake out faults that show only when the game's threads are starved.
#
#   -n RUNS   runs of each case (default 10)
#   -l BUSY   busy loops started beside them, one a core (default 2; 0 for none)
#   -b BUILD  the win64 build tree (default build/win64)
#
# Each run has its own work folder under BUILD/tests/integration/stress/<case>/<run>; a passed
# run's folder is removed, a failed one is kept with the game's stdout and stderr (run*.std*),
# and the lines that matter (FAIL, Wine's crash reports and backtraces) are printed. Wine's
# exceptions are traced (SL_WINEDEBUG, default "+seh"), so a crash names its thread and
# address. The busy loops are ended when the script ends, however it ends.
#
# Example, the exit-crash loop: tests/integration/stress.sh -n 15 \
#     depth3d.linear_depth_with_raw_linearisation overlay.both_eyes
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=10 busy=2 build=$root/build/win64
while getopts "n:l:b:" option; do
  case $option in
    n) runs=$OPTARG ;;
    l) busy=$OPTARG ;;
    b) build=$OPTARG ;;
    *) sed -n '2,16p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { sed -n '2,16p' "$0" >&2; exit 2; }
case $runs in ''|*[!0-9]*) echo "stress.sh: -n wants a number" >&2; exit 2 ;; esac
case $busy in ''|*[!0-9]*) echo "stress.sh: -l wants a number" >&2; exit 2 ;; esac

loaders=()
stop_loaders() {
  for pid in "${loaders[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_loaders EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < busy; i++)); do
  (while :; do :; done) &
  loaders+=($!)
done
[ "$busy" -gt 0 ] && echo "stress: $busy busy loops running (pids ${loaders[*]})"

export SL_WINEDEBUG=${SL_WINEDEBUG:-+seh}
passed=0 failed=0
for case_name in "$@"; do
  for ((run = 1; run <= runs; run++)); do
    work=$build/tests/integration/stress/$case_name/$run
    rm -rf "$work"
    mkdir -p "$work"
    start=$(date +%s)
    if python3 -B "$here/harness.py" case "$case_name" --build "$build" --work "$work" >"$work/harness.out" 2>&1; then
      passed=$((passed + 1))
      echo "stress: $case_name run $run passed in $(( $(date +%s) - start )) s"
      rm -rf "$work"
    else
      failed=$((failed + 1))
      echo "stress: $case_name run $run FAILED in $(( $(date +%s) - start )) s (kept in $work)"
      grep -h -m 20 -E "^FAIL|^environment:|Unhandled|Backtrace|^=>|^  [0-9]+ 0x|exception" \
        "$work/harness.out" $(find "$work" -name 'run*.stderr') 2>/dev/null | sed 's/^/    /' || true
    fi
  done
done
echo "stress: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
