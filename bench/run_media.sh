#!/usr/bin/env bash
# Video and web spots of the player, each mode on a 1920 x 1080 x 24 Xvfb screen of its own, the
# player playing a library cached from a bench scenario of the signage simulator
# (tools/signage-sim/scenarios/bench-*; the simulator renders their media on first use):
#   empty-frames  bench-cycle: one full-screen region (background #D818A8) cycling a picture
#                 (#2858D8), a 1080p H.264 video (its yellow bar) and an animated web page
#                 (#188848), 2 s each with 1 s fades. The region is grabbed every 40 ms over
#                 --changes spot changes (default 100); prints the frames that showed only the
#                 region's background ("empty", goal 0) or black only ("blank": nothing drawn at
#                 all). With --reference the same watch then runs on Chromium cycling the same
#                 three files gaplessly (a check of the watch itself: expect the changes, 0 gaps).
#   video-cpu     bench-video: a 30 s 1920x1080 30 fps H.264 loop full screen, next to mpv
#                 playing the same file full screen; CPU of each process tree over --seconds
#                 (default 60) as % of one core, and the ratio. mpv's video output follows the
#                 player's render path (software: x11, GPU: gpu, allowed on a software
#                 rasteriser) unless --mpv-vo says otherwise.
#   web-memory    bench-web: one full-screen web spot with an animated page, next to Chromium in
#                 kiosk mode (fresh profile) on the same page served over 127.0.0.1; RSS and PSS
#                 of each process tree after --settle s (default 20), and the ratios.
#   soak          bench-cycle for --seconds (default 3600): the player tree's RSS every 10 s as
#                 CSV, and its growth after the first 5 minutes (after the first sixth of shorter
#                 runs).
#   all           empty-frames, video-cpu and web-memory, each in a run of its own.
# Nothing is asserted: exits 0 whatever the numbers, 1 when a run could not be set up, 77 when a
# tool is missing. Installs mpv and Chromium with apt when they are missing.
#   bench/run_media.sh MODE [--changes N] [--seconds N] [--settle N] [--renderer software|gpu]
#                      [--mpv-vo VO] [--reference] [player binary, default build/src/app/qiro-player]
# --renderer sets QIRO_RENDERER for the player (default: its own choice, logged as
# "qiro/boot: Grafik: …" and printed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: $0 empty-frames|video-cpu|web-memory|soak|all [--changes N] [--seconds N] [--settle N] [--renderer software|gpu] [--mpv-vo VO] [--reference] [player binary]"
mode=${1:-}
[ $# -gt 0 ] && shift
changes=100 seconds="" settle=20 renderer="" mpv_vo="" reference=0 bin=""
args=("$@")
while [ $# -gt 0 ]; do
  case $1 in
    --changes) changes=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --settle) settle=$2; shift ;;
    --renderer) renderer=$2; shift ;;
    --mpv-vo) mpv_vo=$2; shift ;;
    --reference) reference=1 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) bin=$1 ;;
  esac
  shift
done
case $mode in
  empty-frames | video-cpu | web-memory | soak) ;;
  all)
    for m in empty-frames video-cpu web-memory; do
      echo "== $m"
      "$0" "$m" ${args[@]+"${args[@]}"} || echo "($m exited with $?)"
    done
    exit 0 ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
bin=${bin:-$root/build/src/app/qiro-player}
[ -x "$bin" ] || { echo "no player binary at $bin"; exit 77; }
scenarios=$root/tools/signage-sim/scenarios

. "$root/bench/lib/screen_bench.sh"
bench_require Xvfb python3 ffmpeg convert
bench_start_xvfb
player_env=()
if [ -n "$renderer" ]; then player_env=(QIRO_RENDERER="$renderer"); fi
xscreen() { python3 "$bench_lib/xscreen.py" "$@"; }
mib() { awk -v k="$1" 'BEGIN{printf "%.1f", k / 1024}'; }

serve_page() { # <folder>: serves it on 127.0.0.1, on a port of the OS's choice ($page_port)
  python3 -u -m http.server --bind 127.0.0.1 --directory "$1" 0 >"$work/http.log" 2>&1 &
  bench_pids+=($!)
  bench_wait_log "Serving HTTP" "$work/http.log" 10 || { cat "$work/http.log" >&2; echo "no page server" >&2; exit 1; }
  page_port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/http.log" | head -1)
}

start_player() { # <profile>: the player on its cached library, until its stage runs
  bench_start_player "$1" ${player_env[@]+"${player_env[@]}"}
  bench_wait_log "qiro/shell: Zustand: running" "$work/player.log" 120 ||
    { tail "$work/player.log"; echo "the player did not start"; exit 1; }
  echo "player render path: $(bench_render_path)"
}

watch_region() { # <label>: grabs the cycling region until $changes spot changes; prints the counts
  local out wanted=$changes frames seconds mean_interval_ms changes empty blank half_empty gaps longest_gap_frames
  # Frames count from the first content frame on (not while booting); the time-out leaves each
  # spot half as long again as scheduled.
  out=$(xscreen watch --background '#D818A8' --mark image='#2858D8' --mark video='#FFFF00:0.08' --mark web='#188848' \
    --interval 0.04 --changes "$wanted" --timeout "$((30 + wanted * 3))" --csv "$work/frames-$1.csv")
  eval "$out" # key=value pairs of numbers
  echo "$1: spot changes seen: $changes of $wanted in $seconds s; frames grabbed: $frames (every $mean_interval_ms ms on average)"
  echo "$1: frames showing only the region's background (empty): $empty  (goal 0)"
  echo "$1: black frames (blank, nothing drawn at all): $blank"
  echo "$1: frames at least half background (e.g. fading in over nothing): $half_empty"
  echo "$1: gaps (runs of empty or blank frames): $gaps, longest $longest_gap_frames frames"
  if [ "$gaps" -gt 0 ]; then
    echo "$1: first gaps (ms since the watch began, kind):"
    awk -F, '$2 ~ /^(image|video|web)$/ {on = 1}
             on && ($2 == "empty" || $2 == "blank") && prev != $2 {print "  " $1 " " $2} {prev = $2}' \
      "$work/frames-$1.csv" | head -5
  fi
}

empty_frames() {
  local store
  bench_cache_library cycle "$scenarios/bench-cycle"
  start_player cycle
  watch_region player
  stop_app
  [ "$reference" = 1 ] || return 0
  # The reference: Chromium showing the same three files in turn, 2 s each, each faded in over
  # 1 s above the one before, which goes only after the fade. It shows the watch counts the
  # changes and finds no gap where there is none.
  bench_install chromium
  bench_require chromium
  store=$(bench_store cycle)
  cat >"$store/content/bench-cycle.html" <<'HTML'
<!doctype html><html><head><meta charset="utf-8"><style>
html,body{margin:0;width:100vw;height:100vh;overflow:hidden;background:#D818A8}
.l{position:absolute;inset:0;width:100%;height:100%;border:0;opacity:0;transition:opacity 1s ease-out}
.on{opacity:1}
</style></head><body>
<img class="l on" src="Bild/bench_bild.png"><video class="l" src="Film/loop1080.mp4" muted loop></video>
<iframe class="l" src="Animation/index.html"></iframe>
<script>
const layers = document.querySelectorAll(".l");
let i = 0;
setInterval(() => {
  const prev = layers[i], next = layers[i = (i + 1) % layers.length];
  if (next.tagName === "VIDEO") { next.currentTime = 0; next.play(); }
  prev.style.zIndex = 1; next.style.zIndex = 2; next.classList.add("on");
  setTimeout(() => prev.classList.remove("on"), 1000);
}, 2000);
</script></body></html>
HTML
  serve_page "$store"
  bench_start_chromium "http://127.0.0.1:$page_port/content/bench-cycle.html"
  watch_region chromium
  stop_app
}

video_cpu() {
  local secs=${seconds:-60} clip player_cpu mpv_cpu vo path
  bench_install mpv
  bench_require mpv
  bench_cache_library video "$scenarios/bench-video"
  clip=$(bench_store video)content/Film/loop1080.mp4
  [ -s "$clip" ] || { echo "the clip is not in the cached library: $clip"; exit 1; }
  echo "clip: $(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate,duration \
    -of csv=p=0 "$clip")"

  start_player video
  path=$(bench_render_path)
  sleep 5 # settle: first frames, late threads
  player_cpu=$(bench_cpu_percent "$app_pid" "$secs")
  kill -0 "$app_pid" 2>/dev/null || { tail -5 "$work/player.log"; echo "the player had exited"; }
  echo "player screen: $(xscreen look) (a playing video shows hundreds of colours)"
  stop_app

  vo=$mpv_vo
  if [ -z "$vo" ]; then case $path in Software*) vo=x11 ;; *) vo=gpu ;; esac; fi
  sleep 1
  bench_start_app "$work/mpv.log" mpv --fs --geometry=1920x1080+0+0 --no-border --loop-file=inf --no-audio \
    --no-osc --osd-level=0 --no-input-default-bindings --hwdec=no --vo="$vo" --gpu-sw "$clip"
  sleep 5
  kill -0 "$app_pid" 2>/dev/null || { tail -5 "$work/mpv.log"; echo "mpv did not play (--mpv-vo picks its output)"; }
  mpv_cpu=$(bench_cpu_percent "$app_pid" "$secs")
  echo "mpv screen: $(xscreen look)"
  grep -m1 '^VO:' "$work/mpv.log" | sed 's/^/mpv /' || true
  stop_app

  echo
  printf '%-40s %10s %10s %8s\n' metric player mpv ratio
  printf '%-40s %10s %10s %8s\n' "1080p loop CPU over $secs s (% of a core)" "$player_cpu" "$mpv_cpu" "$(bench_ratio "$player_cpu" "$mpv_cpu")"
  echo "player render path: $path; mpv --vo=$vo"
}

web_memory() {
  local store rss_p pss_p rss_c pss_c n_p n_c
  bench_install chromium
  bench_require chromium
  bench_cache_library web "$scenarios/bench-web"
  store=$(bench_store web)

  start_player web
  sleep "$settle"
  echo "player screen: $(xscreen look --colour '#188848') (the page shows: its colour covers most of the screen)"
  rss_p=$(rss_kib "$app_pid") pss_p=$(pss_kib "$app_pid") n_p=$(tree "$app_pid" | wc -l)
  stop_app

  # The same page for Chromium, from the same files over 127.0.0.1.
  serve_page "$store"
  sleep 1
  bench_start_chromium "http://127.0.0.1:$page_port/content/Animation/index.html"
  sleep "$settle"
  echo "chromium screen: $(xscreen look --colour '#188848')"
  rss_c=$(rss_kib "$app_pid") pss_c=$(pss_kib "$app_pid") n_c=$(tree "$app_pid" | wc -l)
  stop_app

  echo
  printf '%-40s %10s %10s %8s\n' metric player chromium ratio
  printf '%-40s %10s %10s %8s\n' "processes in the tree" "$n_p" "$n_c" ""
  printf '%-40s %10s %10s %8s\n' "web page RSS of the tree (MiB)" "$(mib "$rss_p")" "$(mib "$rss_c")" "$(bench_ratio "$rss_p" "$rss_c")"
  printf '%-40s %10s %10s %8s\n' "web page PSS of the tree (MiB)" "$(mib "$pss_p")" "$(mib "$pss_c")" "$(bench_ratio "$pss_p" "$pss_c")"
}

soak() {
  local secs=${seconds:-3600} warm t0 now
  warm=$((secs / 6 < 300 ? secs / 6 : 300))
  bench_cache_library cycle "$scenarios/bench-cycle"
  start_player cycle
  t0=$(date +%s)
  echo "seconds,rss_kib,pss_kib,processes" | tee "$work/soak.csv"
  while :; do
    now=$(($(date +%s) - t0))
    echo "$now,$(rss_kib "$app_pid"),$(pss_kib "$app_pid"),$(tree "$app_pid" | wc -l)" | tee -a "$work/soak.csv"
    [ "$now" -ge "$secs" ] && break
    sleep $((10 - ($(date +%s) - t0) % 10))
  done
  kill -0 "$app_pid" 2>/dev/null || echo "the player had exited"
  awk -F, -v warm="$warm" -f "$bench_lib/rss_trend.awk" "$work/soak.csv"
}

case $mode in
  empty-frames) empty_frames ;;
  video-cpu) video_cpu ;;
  web-memory) web_memory ;;
  soak) soak ;;
esac
