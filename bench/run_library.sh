#!/usr/bin/env bash
# Building the library of a synthetic store (5,000 bundles with .class files, 200 playlists)
# next to the I/O floor of the same store: listing its folders and reading the same class
# files (and, as a second floor, every file the build reads). Prints the times and the ratio;
# nothing is asserted. The page cache is warm for both sides.
#   bench/run_library.sh [build dir, default build-bench]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQIRO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_library >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
store="$work/store"
"$build/bench/bench_library" --store="$store" --benchmark_format=json --benchmark_min_time=2 >"$work/bench.json"

python3 - "$work/bench.json" "$store" <<'PY'
import json, subprocess, sys, time
res = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
store = sys.argv[2]
def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale
def timed(cmd, runs=10):
    subprocess.run(cmd, shell=True, check=True, cwd=store)  # warm
    start = time.perf_counter()
    for _ in range(runs):
        subprocess.run(cmd, shell=True, check=True, cwd=store)
    return (time.perf_counter() - start) * 1000 / runs
classes = timed("find playlists content -mindepth 1 >/dev/null && "
                "find content -type f -name '*.class' -exec cat {} + >/dev/null")
read_all = timed("find playlists content -mindepth 1 >/dev/null && "
                 "find playlists content -type f \\( -name '*.class' -o -name '*.json' -o -name '*.html' \\) "
                 "-exec cat {} + >/dev/null")
build = ms(res["BM_BuildLibrary"])
sync = ms(res["BM_BuildManifestOnThisThread"])
print("store: 5000 bundles, 200 playlists, 50 navigation pages")
print(f"floor: list folders + cat class files:        {classes:8.2f} ms")
print(f"floor: list folders + cat every file read:    {read_all:8.2f} ms")
print(f"buildLibrary (worker, awaited):               {build:8.2f} ms   ratio {build / classes:.2f} (to class files)  {build / read_all:.2f} (to every file read)")
print(f"buildManifest on the calling thread:         {sync:8.2f} ms   ratio {sync / classes:.2f}")
PY
