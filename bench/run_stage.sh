#!/usr/bin/env bash
# The player next to Chromium in kiosk mode, both on a 1920 x 1080 x 24 Xvfb screen of this
# script's own:
#   1. start to first content frame on a screen without web or video spots: the player booting
#      from a cached library (service URL on a closed port) whose start page is the 3-region
#      slideshow below (without its 1 s fade-in), vs Chromium showing a static page with the
#      slideshow's first pictures.
#      Both sides are timed the same way: the process starts, the root window is grabbed every
#      few tens of ms and the first frame with more than $threshold distinct colours (counted on
#      every 3rd pixel of every 3rd row) ends the clock. The grabber is started and has opened
#      the display before the clock starts. Median of 3 runs after one warm-up run.
#      Also printed: how many web engine processes the player had started by then (a screen
#      without web spots starts none).
#   2. steady state over 60 s: a 3-region image slideshow with 2 s spots and 1 s cross-fades,
#      for the player a synthetic screen written into a copy of the cached store, for Chromium a
#      CSS-animated page. CPU = utime+stime of the whole process tree as % of one core; RSS =
#      sum of VmRSS of the tree at the end.
# Prints both sides and the ratio (player / chromium); nothing is asserted.
#   bench/run_stage.sh [--quick] [player binary, default build/src/app/qiro-player]
# --quick: 10 s steady state and one measured run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
bin=""
for a in "$@"; do
  case $a in
    --quick) quick=1 ;;
    -*) echo "usage: $0 [--quick] [player binary]" >&2; exit 2 ;;
    *) bin=$a ;;
  esac
done
bin=${bin:-$root/build/src/app/qiro-player}
[ -x "$bin" ] || { echo "no player binary at $bin"; exit 77; }
. "$root/bench/lib/screen_bench.sh"
bench_install chromium
bench_require Xvfb python3 chromium
if [ "$quick" = 1 ]; then runs=1 steady=10; else runs=3 steady=60; fi
threshold=400
bench_start_xvfb

# 1. A cached library: one run against the simulator's demo scenario until it is running.
bench_cache_library demo "$root/tools/signage-sim/scenarios/demo"
store=$(bench_store demo)
content=$store/content

# The slideshow page: three boxes, each cycling through three pictures every 2 s with a 1 s
# opacity cross-fade (6 s cycle; a picture fades in over 1 s on top of the one before, which
# stays opaque underneath until the fade has run, as in the player).
boxes=("left:0;top:0;width:1280px;height:720px" "left:1280px;top:0;width:640px;height:360px"
       "left:1280px;top:360px;width:640px;height:360px")
pics=("$content/Willkommen/slide1.jpg" "$content/Willkommen/slide2.jpg" "$content/Willkommen/slide3.jpg"
      "$content/Nachrichten/news1.jpg" "$content/Nachrichten/news2.jpg" "$content/Aktion/aktion.jpg"
      "$content/Preisliste/Preisliste_1.png" "$content/Preisliste/Preisliste_2.png" "$content/Preisliste/Preisliste_3.png")
{
  cat <<'HTML'
<!doctype html><html><head><meta charset="utf-8"><style>
html,body{margin:0;background:#121415;width:1920px;height:1080px;overflow:hidden}
.box{position:absolute;overflow:hidden;background:#000}
.box img{position:absolute;inset:0;width:100%;height:100%;object-fit:cover;opacity:0;
  animation:cycle 6s linear infinite}
.box img:nth-child(2){animation-delay:2s}.box img:nth-child(3){animation-delay:4s}
@keyframes cycle{0%{opacity:0;z-index:2}16.7%{opacity:1;z-index:2}33.3%{opacity:1;z-index:1}49.9%{opacity:1;z-index:1}50%{opacity:0}100%{opacity:0}}
</style></head><body>
HTML
  for r in 0 1 2; do
    echo "<div class=\"box\" style=\"${boxes[$r]}\">"
    for i in 0 1 2; do echo "<img src=\"file://${pics[$((r * 3 + i))]}\">"; done
    echo "</div>"
  done
  echo "</body></html>"
} >"$work/slides.html"
# The slideshow's first pictures, standing still: what the player's first frame shows.
{
  echo '<!doctype html><html><head><meta charset="utf-8"><style>'
  echo 'html,body{margin:0;background:#121415;width:1920px;height:1080px;overflow:hidden}'
  echo 'div{position:absolute;overflow:hidden;background:#000}img{width:100%;height:100%;object-fit:cover;display:block}'
  echo '</style></head><body>'
  for r in 0 1 2; do echo "<div style=\"${boxes[$r]}\"><img src=\"file://${pics[$((r * 3))]}\"></div>"; done
  echo '</body></html>'
} >"$work/slides_still.html"

# The same slideshow for the player: a copy of the cached store whose start page has three
# regions (the layout's first three), each a sequence of three one-picture spots of 2 s that
# fade in over 1 s.
cp -a "$work/demo" "$work/slides"
python3 - "$(echo "$work"/slides/appdata/QIROPlayer/data/screens/*/)" "${pics[@]}" <<'PY'
import glob, json, os, re, shutil, sys
store, pics = sys.argv[1], sys.argv[2:]
content = os.path.join(store, "content")
cls = open(os.path.join(content, "Willkommen", "spot.class"), encoding="utf-8-sig").read()
path = glob.glob(os.path.join(store, "playlists", "*_Start.json"))[0]
page = json.load(open(path, encoding="utf-8-sig"))
layout = page["Head"]["Switch"]["Layouts"][0]
layout["Regionen"] = layout["Regionen"][:3]
seqs = []
for r, region in enumerate(layout["Regionen"]):
    spots = []
    for i in range(3):
        pic = pics[r * 3 + i].replace("/demo/", "/slides/")
        name = f"Bench{r}{i}"
        folder = os.path.join(content, name)
        os.makedirs(folder, exist_ok=True)
        shutil.copy(pic, folder)
        c = re.sub(r"&lt;FileNameList&gt;.*?&lt;/FileNameList&gt;",
                   f"&lt;FileNameList&gt;&lt;string&gt;{os.path.basename(pic)}&lt;/string&gt;&lt;/FileNameList&gt;",
                   cls, flags=re.S)
        c = re.sub(r"(&lt;(Duration|DurationPerPage)&gt;.*?&lt;Seconds&gt;)\d+", r"\g<1>2", c, flags=re.S)
        open(os.path.join(folder, "spot.class"), "w", encoding="utf-8-sig").write(c)
        spots.append({"Source": name, "TransIn": "FadeIn1s",
                      "FileSource": f"3d1c5e0a-2222-4b7e-8a20-0000000000{r}{i}"})
    seqs.append({"Region": region["Id"], "Content": spots})
page["Body"]["Exclusives"][0]["Pars"][0]["Sequenzen"] = seqs
json.dump(page, open(path, "w", encoding="utf-8"), ensure_ascii=False)
PY
# For the first frame the same screen without the 1 s fade-in (the default short fade), so that
# both sides are timed to the pictures standing, not to the middle of a fade.
cp -a "$work/slides" "$work/slides_first"
python3 - "$(echo "$work"/slides_first/appdata/QIROPlayer/data/screens/*/)" <<'PY'
import glob, json, os, sys
path = glob.glob(os.path.join(sys.argv[1], "playlists", "*_Start.json"))[0]
page = json.load(open(path, encoding="utf-8-sig"))
for seq in page["Body"]["Exclusives"][0]["Pars"][0]["Sequenzen"]:
    for spot in seq["Content"]:
        spot.pop("TransIn", None)
json.dump(page, open(path, "w", encoding="utf-8"), ensure_ascii=False)
PY

start_side() { # <side> <what>: starts the player (profile) or Chromium (page) in its own session
  if [ "$1" = player ]; then bench_start_player "$2"; else bench_start_chromium "file://$work/$2.html"; fi
}

first_frame() { # <side> <what>: ms to the first content frame
  local t0 out ready gpid
  sleep 1 # the previous window has gone, the screen is black again
  # The grabber is up before the clock starts: its own start-up does not compete with the app's.
  coproc grab { python3 "$bench_lib/xscreen.py" first-frame - "$threshold" 60; }
  gpid=$grab_PID
  read -r ready <&"${grab[0]}"
  t0=$(date +%s%N)
  echo "$t0" >&"${grab[1]}"
  start_side "$1" "$2"
  read -r out <&"${grab[0]}"
  wait "$gpid" 2>/dev/null || true
  [ "$1" = player ] && echo "$(tree "$app_pid" | xargs -r ps -o comm= -p 2>/dev/null | grep -c WebEngine)" >>"$work/webprocs"
  stop_app
  echo "$out" >>"$work/frames.$1"
  echo "${out%% *}"
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }

declare -A first cpu rss
for side in player chromium; do
  page=slides_still; [ "$side" = player ] && page=slides_first
  first_frame "$side" "$page" >/dev/null # warm-up: page cache, font cache
  times=()
  for _ in $(seq "$runs"); do times+=("$(first_frame "$side" "$page")"); done
  first[$side]=$(median "${times[@]}")
  echo "$side first content frame (ms): ${times[*]}  (colours at content / most before: $(tail -n "$runs" "$work/frames.$side" | awk '{printf "%s/%s ", $2, $3}'))"
  [ "$side" = player ] && echo "player web engine processes at its first frame: $(sort -u "$work/webprocs" | tr '\n' ' ')"
done

for side in player chromium; do
  page=slides
  sleep 1
  start_side "$side" "$page"
  python3 "$bench_lib/xscreen.py" first-frame "$(date +%s%N)" "$threshold" 60 >/dev/null
  sleep 5 # settle: the first fades and late child processes
  cpu[$side]=$(bench_cpu_percent "$app_pid" "$steady")
  rss[$side]=$(awk -v k="$(rss_kib "$app_pid")" 'BEGIN{printf "%.1f", k / 1024}')
  echo "$side steady state: $(tree "$app_pid" | wc -l) processes"
  import -window root "$work/steady-$side.png" 2>/dev/null && cp "$work/steady-$side.png" "$PWD/bench-stage-steady-$side.png" 2>/dev/null || true
  stop_app
done
if grep -q 'Seite "Start": 3 Regionen' "$work/player.log"; then
  echo "player slideshow: synthetic 3-region screen (3 one-picture spots per region, 2 s, FadeIn1s)"
else
  echo "player slideshow: the synthetic screen was not recognised; see the player log:"; grep 'qiro/stage\|error' "$work/player.log" | tail -5
fi

echo
printf '%-38s %10s %10s %8s\n' metric player chromium ratio
printf '%-38s %10s %10s %8s\n' "first content frame, median (ms)" "${first[player]}" "${first[chromium]}" "$(bench_ratio "${first[player]}" "${first[chromium]}")"
printf '%-38s %10s %10s %8s\n' "slideshow CPU over ${steady} s (% of a core)" "${cpu[player]}" "${cpu[chromium]}" "$(bench_ratio "${cpu[player]}" "${cpu[chromium]}")"
printf '%-38s %10s %10s %8s\n' "slideshow RSS of the tree (MiB)" "${rss[player]}" "${rss[chromium]}" "$(bench_ratio "${rss[player]}" "${rss[chromium]}")"
