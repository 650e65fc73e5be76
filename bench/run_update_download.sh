#!/usr/bin/env bash
# An update artifact download next to the baseline on the same file from a local nginx on
# 127.0.0.1: bench_update_download (the update engine's streamed GET, SHA-256 computed while the
# body arrives) vs `curl -o file && sha256sum file`. Prints the times, the ratio and the peak
# RSS of both. Nothing is asserted: the script exits 0 whatever the numbers, 1 only when a run
# did not produce the file or its digest, 77 when a tool is missing.
#   bench/run_update_download.sh [--small] [--build DIR | --bin PATH]
# Default: a 200 MiB file, one warm-up each, then the median of 3 alternating runs;
# --small: 20 MiB, one measured run each. --bin uses an already built bench_update_download;
# otherwise the target is built in DIR (default build-bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
bin=""
small=0
while [ $# -gt 0 ]; do
  case $1 in
    --small) small=1 ;;
    --build) build=$2; shift ;;
    --bin) bin=$2; shift ;;
    *) echo "usage: $0 [--small] [--build DIR | --bin PATH]" >&2; exit 2 ;;
  esac
  shift
done

nginx=$(command -v nginx || echo /usr/sbin/nginx)
for tool in curl sha256sum python3 "$nginx"; do
  command -v "$tool" >/dev/null || { echo "$tool missing (scripts/install-deps installs it)"; exit 77; }
done

if [ -z "$bin" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQIRO_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target bench_update_download >/dev/null
  bin=$build/bench/bench_update_download
fi

umask 022
work=$(mktemp -d)
chmod 755 "$work" # nginx workers started by root run as "nobody" and must read the served file
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$small" = 1 ]; then mib=20 runs=1; else mib=200 runs=3; fi

# The artifact: random bytes, as incompressible as a zipped program.
mkdir -p "$work/serve"
head -c $((mib << 20)) /dev/urandom >"$work/serve/qiro-update.zip"
digest=$(sha256sum "$work/serve/qiro-update.zip" | cut -d' ' -f1)

# shellcheck source=lib/local_nginx.sh
. "$root/bench/lib/local_nginx.sh"
start_local_nginx "$work" "$work/serve" 1
url=http://127.0.0.1:$nginx_port/qiro-update.zip

python3 - "$work" "$bin" "$url" "$digest" "$runs" "$mib" <<'PY'
import os, statistics, subprocess, sys, tempfile, time
work, bench, url, digest, runs, mib = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6]
out = f"{work}/dest/qiro-update.zip"
failed = False

def run(cmd):
    """Runs cmd; returns (wall seconds, peak RSS in MiB of that process tree's largest member, stdout)."""
    global failed
    with tempfile.TemporaryFile("w+") as o, tempfile.TemporaryFile("w+") as e:
        start = time.perf_counter()
        p = subprocess.Popen(cmd, stdout=o, stderr=e)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
        code = os.waitstatus_to_exitcode(status)
        o.seek(0)
        e.seek(0)
        if code != 0:
            failed = True
            print(f"FAILED ({code}): {' '.join(cmd)}\n{e.read().strip()}")
        # the shell's own maxrss is that of its largest child (curl or sha256sum)
        return wall, usage.ru_maxrss / 1024, o.read()

def fresh():
    if os.path.exists(out):
        os.remove(out)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    os.sync()  # write back the previous run's file now, not during the next run

# The baseline is one shell running curl, then sha256sum over the written file.
curl = ["sh", "-c", 'curl -sSf -o "$1" "$2" && sha256sum "$1"', "sh", out, url]
ours = [bench, f"--url={url}", f"--out={out}", f"--sha256={digest}"]

def curl_once():
    fresh()
    wall, rss, text = run(curl)
    global failed
    if text.split()[:1] != [digest]:
        failed = True
        print(f"FAILED: curl + sha256sum gave {text.strip()!r}")
    return wall, rss

def ours_once():
    fresh()
    wall, rss, text = run(ours)
    f = dict(kv.split("=", 1) for kv in text.split()) if text.strip() else {}
    return wall, rss, float(f.get("seconds", "nan")), int(f.get("peak_rss_kb", "0")) / 1024

print(f"artifact: {mib} MiB from nginx at {url}")
print(f"warm runs (the served file is in the page cache): one warm-up each, then the median of {runs} "
      f"alternating runs")
curl_once()
ours_once()
c_times, c_rss, o_times, o_inner, o_hwm = [], [], [], [], []
for _ in range(runs):
    wall, rss = curl_once()
    c_times.append(wall)
    c_rss.append(rss)
    wall, rss, inner, hwm = ours_once()
    o_times.append(wall)
    o_inner.append(inner)
    o_hwm.append(hwm)
c, o = statistics.median(c_times), statistics.median(o_times)
print(f"   curl -o + sha256sum:    {c:7.3f} s  (peak RSS {max(c_rss):.0f} MiB)")
print(f"   bench_update_download:  {o:7.3f} s  (download itself {statistics.median(o_inner):.3f} s, "
      f"peak RSS {max(o_hwm):.0f} MiB)")
print(f"   time ratio {o / c:.2f}  (goal <= 1.2);  peak RSS {max(o_hwm):.0f} MiB  (goal <= 50 MiB)")
print("\nNothing is asserted; the goals are for reading.")
sys.exit(1 if failed else 0)
PY
