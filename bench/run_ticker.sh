#!/usr/bin/env bash
# A full-width news ticker on a 1920 x 1080 x 24 Xvfb screen of this script's own, next to
# Chromium in kiosk mode (fresh profile) running the same ticker as a CSS animation:
#   - the player side (bench_ticker: TickerSpotView on a generated news file, 200 px/s on
#     screen) prints how even its scrolling is over --seconds (default 30): the standard
#     deviation of the per-frame offset step relative to the mean step, and the frames in which
#     the offset did not move;
#   - CPU of each process tree over the same seconds as % of one core, and the ratio.
# Nothing is asserted: exits 0 whatever the numbers, 1 when a run could not be set up, 77 when a
# tool is missing. Installs Chromium with apt when it is missing.
#   bench/run_ticker.sh [--seconds N] [--renderer software|gpu] [bench_ticker binary]
# --renderer sets QIRO_RENDERER (default: the player's own choice, printed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=30 renderer="" bin=""
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift ;;
    --renderer) renderer=$2; shift ;;
    -*) echo "usage: $0 [--seconds N] [--renderer software|gpu] [bench_ticker binary]" >&2; exit 2 ;;
    *) bin=$1 ;;
  esac
  shift
done
bin=${bin:-$root/build/bench/bench_ticker}
[ -x "$bin" ] || { echo "no bench_ticker at $bin"; exit 77; }

. "$root/bench/lib/screen_bench.sh"
bench_install chromium
bench_require Xvfb python3 chromium
bench_start_xvfb
warmup=3

# The player side: measures itself from the end of the warm-up and exits after it.
player_env=()
if [ -n "$renderer" ]; then player_env=(QIRO_RENDERER="$renderer"); fi
bench_start_app "$work/ticker.log" env ${player_env[@]+"${player_env[@]}"} "$bin" --seconds "$seconds" --warmup "$warmup"
sleep "$warmup"
player_cpu=$(bench_cpu_percent "$app_pid" "$seconds")
for _ in $(seq 100); do grep -q '^renderer=' "$work/ticker.log" && break; sleep 0.1; done
grep -q '^step_sd_rel=' "$work/ticker.log" || { cat "$work/ticker.log"; echo "bench_ticker printed no figures"; exit 1; }
frames='' fps='' mean_step_px='' step_sd_rel='' still_frames='' renderer_used='' seconds_run=''
while IFS='=' read -r k v; do
  case $k in
    frames) frames=$v ;; fps) fps=$v ;; mean_step_px) mean_step_px=$v ;; step_sd_rel) step_sd_rel=$v ;;
    still_frames) still_frames=$v ;; renderer) renderer_used=${v//\"/} ;; seconds) seconds_run=$v ;;
  esac
done < <(grep -E '^[a-z_]+=' "$work/ticker.log")
stop_app

# The same ticker in Chromium: the strip twice in a row, moved left by one strip width per
# (width / 200) s by a CSS animation, so it runs endlessly at 200 px/s.
cat >"$work/ticker.html" <<'HTML'
<!doctype html><html><head><meta charset="utf-8"><style>
html,body{margin:0;background:#121415;width:1920px;height:1080px;overflow:hidden}
#box{position:absolute;left:0;bottom:0;width:1920px;height:120px;overflow:hidden;display:flex;align-items:center}
#run{white-space:nowrap;font-family:Arimo,Arial,sans-serif;font-size:48px;will-change:transform}
.s{display:inline-block}
@keyframes scroll{from{transform:translateX(0)}to{transform:translateX(var(--w))}}
</style></head><body><div id="box"><div id="run"></div></div><script>
const strip = '<span class="s"><span style="color:#fff;background:#DD3C17;font-weight:700">Eilmeldung:</span>' +
  '<span style="color:#fff"> Neue Öffnungszeiten ab Montag</span><span style="color:#E09A3C">&nbsp;+++&nbsp;</span>' +
  '<span style="color:rgb(11,187,216)">Wetter: sonnig, 21 °C</span><span style="color:#E09A3C">&nbsp;+++&nbsp;</span>' +
  '<span style="color:#F4F7F8">Kantine heute: Gemüselasagne und Apfelstrudel</span>' +
  '<span style="color:#E09A3C">&nbsp;+++&nbsp;</span></span>';
const run = document.getElementById('run');
run.innerHTML = strip;
const w = run.firstChild.getBoundingClientRect().width;
run.innerHTML = strip.repeat(Math.ceil(1920 / w) + 2);
run.style.setProperty('--w', -w + 'px');
run.style.animation = 'scroll ' + (w / 200) + 's linear infinite';
</script></body></html>
HTML
bench_start_chromium "file://$work/ticker.html"
sleep "$warmup"
chromium_cpu=$(bench_cpu_percent "$app_pid" "$seconds")
stop_app

echo "renderer (player side): $renderer_used"
echo "ticker frames over $seconds_run s: $frames ($fps per second), mean step $mean_step_px px"
echo "per-frame step: standard deviation / mean = $step_sd_rel"
echo "frames in which the ticker did not move: $still_frames"
printf '%-40s %10s %10s %8s\n' metric player chromium ratio
printf '%-40s %10s %10s %8s\n' "CPU over $seconds s (% of a core)" "$player_cpu" "$chromium_cpu" "$(bench_ratio "$player_cpu" "$chromium_cpu")"
