#!/usr/bin/env bash
# Decoding an "Update" answer (5,000 manifest entries, 50 playlists) next to xmllint --noout
# on the same inner document; prints both times and their ratio. Nothing is asserted.
#   bench/run_update_answer.sh [build dir, default build-bench]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
command -v xmllint >/dev/null || { echo "xmllint missing (package libxml2-utils)"; exit 1; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQIRO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_update_answer >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_update_answer" --write-inner="$work/inner.xml" --benchmark_format=json \
  --benchmark_min_time=1 >"$work/bench.json"

python3 - "$work/bench.json" "$work/inner.xml" <<'PY'
import json, subprocess, sys, time
res = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale
runs = 20
start = time.perf_counter()
for _ in range(runs):
    subprocess.run(["xmllint", "--noout", sys.argv[2]], check=True)
xmllint = (time.perf_counter() - start) * 1000 / runs
parse = ms(res["BM_ParseInnerDocument"])
full = ms(res["BM_DecodeUpdateAnswer"])
size = len(open(sys.argv[2], "rb").read()) / 1e6
print(f"inner document: {size:.1f} MB")
print(f"xmllint --noout (process incl.): {xmllint:8.2f} ms")
print(f"parse inner document:            {parse:8.2f} ms   ratio to xmllint {parse / xmllint:.2f}")
print(f"decode whole answer + read all:  {full:8.2f} ms   ratio to xmllint {full / xmllint:.2f}")
PY
