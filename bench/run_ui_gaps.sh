#!/usr/bin/env bash
# The UI thread during sync work: a forced sync of a ~20 MB Update answer, the same again, and
# the full reset of a 2 GB store (sparse files plus 4,000 small ones), each with a 60 fps timer
# on the UI thread; prints the longest gap between two ticks (goal: at most 50 ms). Then, in a
# process of its own, the peak memory of one sync run of a 50 MB answer, as a multiple of the
# answer's size.
# Nothing is asserted: exits 0 whatever the numbers, 1 only when a phase did not do its work.
#   bench/run_ui_gaps.sh [--build DIR | --bin PATH] [bench_sync_ui options …]
# --bin uses an already built bench_sync_ui; otherwise the target is built in DIR (default
# build-bench). The store is made in a temporary folder (sparse: it needs little real space).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
bin=""
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift ;;
    --bin) bin=$2; shift ;;
    *) args+=("$1") ;;
  esac
  shift
done

if [ -z "$bin" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQIRO_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target bench_sync_ui >/dev/null
  bin=$build/bench/bench_sync_ui
fi

{
  "$bin" --answer-mb=20 --store-mb=2048 --small-files=4000 --memory-mb=0 ${args[@]+"${args[@]}"}
  "$bin" --memory-mb=50 --memory-only ${args[@]+"${args[@]}"}
} | tee /dev/stderr |
  awk '/^phase=/ && /max_gap_ms=/ {
         for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
         printf "%-11s longest UI gap %7.1f ms over %6.2f s %s\n", v["phase"], v["max_gap_ms"], v["seconds"],
                (v["max_gap_ms"] <= 50 ? "(goal met)" : "(over the 50 ms goal)")
       }
       /^phase=memory/ {
         for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
         printf "memory      peak %.0f MB above start for a %.0f MB answer: %.1f x its size\n",
                (v["peak_rss_kb"] - v["rss_before_kb"]) / 1024, v["answer_bytes"] / 1048576, v["factor"]
       }' >&2
