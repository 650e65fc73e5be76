#!/usr/bin/env bash
# The clock spot's second changes against the true second boundary over a few minutes (see
# bench_clock_drift.cpp): per second how late the drawn second changed, then mean, max and
# whether it grows over the run. Prints only.
#   bench/run_clock_drift.sh [--seconds=N] [binary, default build/bench/bench_clock_drift]
# Runs on the virtual display when DISPLAY is set, otherwise offscreen.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=180
bin=""
for a in "$@"; do
  case $a in
    --seconds=*) seconds=${a#--seconds=} ;;
    -*) echo "usage: $0 [--seconds=N] [binary]" >&2; exit 2 ;;
    *) bin=$a ;;
  esac
done
bin=${bin:-$root/build/bench/bench_clock_drift}
[ -x "$bin" ] || { echo "no benchmark binary at $bin"; exit 77; }
if [ -n "${DISPLAY:-}" ]; then
  QT_QPA_PLATFORM=xcb exec "$bin" --seconds="$seconds"
fi
QT_QPA_PLATFORM=offscreen exec "$bin" --seconds="$seconds"
