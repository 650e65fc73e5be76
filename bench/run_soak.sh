#!/usr/bin/env bash
# The player for hours on a cycling screen: the bench-cycle scenario of the signage simulator
# (one full-screen region, background #D818A8, cycling a picture, a 1080p video and an animated
# web page, 2 s each with 1 s fades), cached once, then played offline on a 1920 x 1080 x 24 Xvfb
# screen of its own. The RSS of the player's process tree is read every 5 s; every minute its
# mean, lowest and highest over that minute, the PSS and the CPU (% of one core over that minute)
# go to a CSV. At the end: the growth after the first 5 minutes (after the first sixth of runs
# shorter than 30 minutes) of the minute means and of the minute minima, each with a
# least-squares trend in MiB/h (goal below 5 MB/h), the curve in 10-minute steps, the mean CPU,
# and the frames sampled: the region grabbed every second, counting
# the frames that showed only its background ("empty", goal 0) or black only ("blank").
# Nothing is asserted: exits 0 whatever the numbers, 1 when a run could not be set up, 77 when a
# tool is missing.
#   bench/run_soak.sh [--hours H] [player binary, default build/src/app/qiro-player]
# BENCH_KEEP=1 keeps the work folder (soak.csv, frames.csv, player.log).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: $0 [--hours H] [player binary]"
hours=1 bin=""
while [ $# -gt 0 ]; do
  case $1 in
    --hours) hours=$2; shift ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) bin=$1 ;;
  esac
  shift
done
bin=${bin:-$root/build/src/app/qiro-player}
[ -x "$bin" ] || { echo "no player binary at $bin"; exit 77; }

. "$root/bench/lib/screen_bench.sh"
bench_require Xvfb python3 ffmpeg convert
secs=$(awk -v h="$hours" 'BEGIN{printf "%d", h * 3600}')
warm=$((secs / 6 < 300 ? secs / 6 : 300))
hz=$(getconf CLK_TCK)

bench_start_xvfb
bench_cache_library cycle "$root/tools/signage-sim/scenarios/bench-cycle"
bench_start_player cycle
bench_wait_log "qiro/shell: Zustand: running" "$work/player.log" 120 ||
  { tail "$work/player.log"; echo "the player did not start"; exit 1; }
echo "player render path: $(bench_render_path)"

# The frames, sampled every second over the whole run (counted from the first content frame on).
python3 "$bench_lib/xscreen.py" watch --background '#D818A8' --mark image='#2858D8' --mark video='#FFFF00:0.08' \
  --mark web='#188848' --interval 1 --changes 1000000000 --timeout "$secs" --csv "$work/frames.csv" \
  >"$work/frames.out" 2>&1 &
watch_pid=$!
bench_pids+=("$watch_pid")

# RSS every 5 s, written once a minute as that minute's mean, lowest and highest: the spots change
# every few seconds and the working set rises and falls with them, so one sample a minute would
# land anywhere in that swing. PSS (costlier to read) and the process count once a minute.
t0=$(date +%s)
last_ticks=$(ticks "$app_pid") last_ns=$(date +%s%N)
echo "seconds,rss_kib,rss_min_kib,rss_max_kib,pss_kib,processes,cpu_percent" | tee "$work/soak.csv"
samples=()
while :; do
  now=$(($(date +%s) - t0))
  samples+=("$(rss_kib "$app_pid")")
  if [ $((now % 60)) -lt 5 ] && [ ${#samples[@]} -gt 1 ] || [ "$now" -ge "$secs" ]; then
    t=$(ticks "$app_pid") ns=$(date +%s%N)
    cpu=$(awk -v t="$((t - last_ticks))" -v hz="$hz" -v ns="$((ns - last_ns))" \
      'BEGIN{printf "%.1f", (ns > 0 ? 100 * t / hz / (ns / 1e9) : 0)}')
    last_ticks=$t last_ns=$ns
    rss=$(printf '%s\n' "${samples[@]}" | awk 'NR == 1 {lo = hi = $1} {s += $1; if ($1 < lo) lo = $1; if ($1 > hi) hi = $1}
      END {printf "%d,%d,%d", s / NR, lo, hi}')
    echo "$now,$rss,$(pss_kib "$app_pid"),$(tree "$app_pid" | wc -l),$cpu" | tee -a "$work/soak.csv"
    samples=()
  fi
  [ "$now" -ge "$secs" ] && break
  sleep $((5 - ($(date +%s) - t0) % 5))
done
kill -0 "$app_pid" 2>/dev/null || echo "the player had exited"
wait "$watch_pid" 2>/dev/null || true
stop_app

echo
echo "run: $hours h ($secs s)"
echo "RSS as the mean of each minute:"
awk -F, -v warm="$warm" -f "$bench_lib/rss_trend.awk" "$work/soak.csv"
echo "RSS as the lowest of each minute (the working set between spots):"
awk -F, -v OFS=, '{print $1, $3}' "$work/soak.csv" | awk -F, -v warm="$warm" -f "$bench_lib/rss_trend.awk"
awk -F, 'NR > 2 {n++; s += $7; if ($7 > m) m = $7}
  END {if (n) printf "CPU of the player tree: %.1f %% of a core on average over the minutes, highest minute %.1f %%\n", s / n, m}' \
  "$work/soak.csv"
frames=$(tail -1 "$work/frames.out")
case $frames in
  frames=*)
    eval "$frames"
    echo "frames sampled (one a second): $frames over $seconds s; empty (only the region's background): $empty (goal 0);" \
      "blank (black only): $blank; gaps: $gaps, longest $longest_gap_frames frames; spot changes seen: $changes" ;;
  *) echo "the frame watch gave no summary: $frames" ;;
esac
exit 0
