#!/usr/bin/env bash
# The content download next to baseline tools on the same files:
#   1. unchanged resync (every local copy matches its hash): bench_downloads vs md5sum -c
#   2. fresh download from a local nginx on 127.0.0.1: bench_downloads vs aria2c -j6 -x1
# Prints the times, the ratios and the peak RSS. Nothing is asserted: the script exits 0
# whatever the numbers, 1 only when a run did not produce the files, 77 when a tool is missing.
#   bench/run_downloads.sh [--small] [--build DIR | --bin PATH]
# Default data set: 2,000 files / 1 GiB for the resync, 500 files / 1 GiB for the download;
# --small: 200 files / 20 MiB and 50 files / 20 MiB, one measured run each (a few seconds).
# --bin uses an already built bench_downloads; otherwise the target is built in DIR
# (default build-bench).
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
for tool in md5sum aria2c python3 "$nginx"; do
  command -v "$tool" >/dev/null || { echo "$tool missing (scripts/install-deps installs it)"; exit 77; }
done

if [ -z "$bin" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQIRO_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target bench_downloads >/dev/null
  bin=$build/bench/bench_downloads
fi

umask 022
work=$(mktemp -d)
chmod 755 "$work" # nginx workers started by root run as "nobody" and must read the served files
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$small" = 1 ]; then
  resync_files=200 download_files=50 total_mib=20 runs=1
else
  resync_files=2000 download_files=500 total_mib=1024 runs=3
fi

# The data set: random bytes, sizes spread ±50 % around the mean, with their md5sum lists.
python3 - "$work" "$resync_files" "$download_files" "$total_mib" <<'PY'
import hashlib, os, random, sys
work, resync_files, download_files, total_mib = sys.argv[1], *map(int, sys.argv[2:])
rng = random.Random(7)
pool = os.urandom(16 << 20)
def make(folder, prefix, count, listing):
    os.makedirs(folder)
    mean = (total_mib << 20) // count
    with open(listing, "w") as out:
        for i in range(count):
            name = f"{prefix}{i:05d}.bin"
            size = rng.randint(mean // 2, mean * 3 // 2)
            start = rng.randrange(len(pool) - size)
            data = i.to_bytes(8, "little") + pool[start:start + size - 8]
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
            out.write(f"{hashlib.md5(data).hexdigest()}  {name}\n")
make(f"{work}/resync/content", "r", resync_files, f"{work}/resync.md5")
make(f"{work}/serve", "d", download_files, f"{work}/download.md5")
PY

# shellcheck source=lib/local_nginx.sh
. "$root/bench/lib/local_nginx.sh"
start_local_nginx "$work" "$work/serve" 2
base=http://127.0.0.1:$nginx_port/
awk -v base="$base" '{print base $2}' "$work/download.md5" >"$work/urls.txt"

python3 - "$work" "$bin" "$base" "$runs" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, time
work, bench, base, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
failed = False

def run(cmd, cwd=None):
    """Runs cmd; returns (wall seconds, peak RSS in MiB of that process, stdout)."""
    global failed
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        start = time.perf_counter()
        p = subprocess.Popen(cmd, cwd=cwd, stdout=out, stderr=err)
        _, status, usage = os.wait4(p.pid, 0)  # the usage of this child alone
        wall = time.perf_counter() - start
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        if p.returncode != 0:
            failed = True
            print(f"FAILED ({p.returncode}): {' '.join(cmd)}\n{err.read().strip()}")
        return wall, usage.ru_maxrss / 1024, out.read()

def fields(out):
    return dict(kv.split("=", 1) for kv in out.split())

def evict(folder):
    """Drops this data set (only) from the page cache; returns the share still resident."""
    names = [os.path.join(folder, n) for n in os.listdir(folder)]
    total = resident = 0
    for n in names:
        fd = os.open(n, os.O_RDONLY)
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
        total += os.path.getsize(n)
    if shutil.which("fincore"):
        out = subprocess.run(["fincore", "--bytes", "--noheadings", "--output", "RES"] + names,
                             capture_output=True, text=True).stdout
        resident = sum(int(x) for x in out.split())
        return resident / total
    return None

def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    os.sync()  # write back the previous run's files now, not during the next run

def mib(folder):
    return sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder)) / (1 << 20)

resync_dir = f"{work}/resync/content"
ours_resync = [bench, f"--root={work}/resync", f"--list={work}/resync.md5"]
md5sum = ["md5sum", "--quiet", "-c", f"{work}/resync.md5"]
n_resync = sum(1 for _ in open(f"{work}/resync.md5"))
n_download = sum(1 for _ in open(f"{work}/download.md5"))
print(f"data set: resync {n_resync} files / {mib(resync_dir):.0f} MiB, "
      f"download {n_download} files / {mib(work + '/serve'):.0f} MiB")
print(f"page cache: the machine-wide cache cannot be dropped here; warm runs are compared with warm runs "
      f"(one warm-up each, then the median of {runs} alternating runs); the cold resync evicts only this "
      f"data set (posix_fadvise DONTNEED)")

# 1. unchanged resync
print("\n1. unchanged resync (hash-skip pass, no network)")
run(md5sum, cwd=resync_dir)
run(ours_resync)
m_times, o_times, o_inner, o_rss = [], [], [], []
for _ in range(runs):
    m_times.append(run(md5sum, cwd=resync_dir)[0])
    wall, rss, out = run(ours_resync)
    f = fields(out) if out.strip() else {}
    if f and f["skipped"] != f["files"]:
        failed = True
        print(f"FAILED: only {f['skipped']} of {f['files']} files skipped by hash")
    o_times.append(wall)
    o_inner.append(float(f.get("seconds", "nan")))
    o_rss.append(rss)
m, o = statistics.median(m_times), statistics.median(o_times)
print(f"   warm  md5sum -c:           {m:7.3f} s")
print(f"   warm  bench_downloads:     {o:7.3f} s  (run itself {statistics.median(o_inner):.3f} s, "
      f"peak RSS {max(o_rss):.0f} MiB)   ratio {o / m:.2f}  (goal <= 1.15)")
left = evict(resync_dir)
m_cold = run(md5sum, cwd=resync_dir)[0]
evict(resync_dir)
o_cold = run(ours_resync)[0]
resident = "unknown" if left is None else f"{left * 100:.0f} %"
print(f"   cold  md5sum -c:           {m_cold:7.3f} s")
print(f"   cold  bench_downloads:     {o_cold:7.3f} s   ratio {o_cold / m_cold:.2f}  "
      f"(still resident after eviction: {resident}; a VM host may cache the disk as well)")

# 2. fresh download
print(f"\n2. fresh download, six jobs, from nginx at {base}")
dest = f"{work}/dest"
ours_dl = [bench, f"--root={dest}", f"--list={work}/download.md5", f"--base-url={base}"]
aria = ["aria2c", "-j6", "-x1", "-i", f"{work}/urls.txt", "-d", f"{dest}/content",
        "--quiet=true", "--console-log-level=error", "--summary-interval=0"]
def one(cmd):
    fresh(dest)
    return run(cmd)
one(aria)
check = subprocess.run(["md5sum", "--quiet", "-c", f"{work}/download.md5"], cwd=f"{dest}/content",
                       capture_output=True, text=True)
if check.returncode != 0:
    failed = True
    print("FAILED: aria2c's files do not match their hashes")
one(ours_dl)
a_times, o_times, o_inner, o_hwm, a_rss = [], [], [], [], []
for _ in range(runs):
    wall, rss, _ = one(aria)
    a_times.append(wall)
    a_rss.append(rss)
    wall, rss, out = one(ours_dl)
    f = fields(out) if out.strip() else {}
    if f and (f["failed"] != "0" or f["skipped"] != "0"):
        failed = True
        print(f"FAILED: {f['failed']} failed, {f['skipped']} skipped")
    o_times.append(wall)
    o_inner.append(float(f.get("seconds", "nan")))
    o_hwm.append(int(f.get("peak_rss_kb", "0")) / 1024)
    before = int(f.get("rss_before_kb", "0")) / 1024
a, o = statistics.median(a_times), statistics.median(o_times)
print(f"   warm  aria2c -j6 -x1:      {a:7.3f} s  (peak RSS {max(a_rss):.0f} MiB)")
print(f"   warm  bench_downloads:     {o:7.3f} s  (run itself {statistics.median(o_inner):.3f} s)   "
      f"ratio {o / a:.2f}  (goal <= 1.2)")
print(f"   bench_downloads peak RSS (VmHWM): {max(o_hwm):.0f} MiB  (goal <= 150 MiB; {before:.0f} MiB "
      f"before the run)")
print("\nNothing is asserted; the goals are for reading.")
sys.exit(1 if failed else 0)
PY
