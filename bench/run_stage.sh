#!/usr/bin/env bash
# The player next to Chromium in kiosk mode, both on a 1920 x 1080 x 24 Xvfb screen of this
# script's own:
#   1. start to first content frame: the player booting from a cached library (service URL on a
#      closed port) vs Chromium showing a static page with the same pictures as the start page.
#      Both sides are timed the same way: the process starts, the root window is grabbed every
#      few tens of ms and the first frame with more than $threshold distinct colours (counted on
#      every 3rd pixel of every 3rd row) ends the clock. Median of 3 runs after one warm-up run.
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
if ! command -v chromium >/dev/null; then apt-get install -y chromium >/dev/null; fi
for tool in Xvfb python3 chromium; do
  command -v "$tool" >/dev/null || { echo "$tool missing"; exit 77; }
done
if [ "$quick" = 1 ]; then runs=1 steady=10; else runs=3 steady=60; fi
threshold=1000

work=$(mktemp -d)
sim_pid="" xvfb_pid="" app_pid=""
stop_app() { # the app runs in a session of its own: its whole process group goes
  if [ -n "$app_pid" ]; then
    kill -- "-$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    sleep 0.3
    kill -9 -- "-$app_pid" 2>/dev/null || true
    app_pid=""
  fi
}
cleanup() {
  stop_app
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -br 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb
unset QIRO_DAILY_RESTART

# Grabs the root window through libX11 and prints the time in ms from the given start
# (ns, CLOCK_REALTIME) to the first frame with more than <threshold> colours.
cat >"$work/firstframe.py" <<'PY'
import ctypes, sys, time
from array import array
start_ns, threshold, timeout = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
x = ctypes.CDLL("libX11.so.6"); libc = ctypes.CDLL("libc.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
d = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(d)
def colours():
    img = x.XGetImage(d, root, 0, 0, 1920, 1080, 0xFFFFFFFF, 2)  # ZPixmap
    data = ctypes.cast(img + 16, ctypes.POINTER(ctypes.c_void_p))[0]
    bpl = ctypes.cast(img, ctypes.POINTER(ctypes.c_int))[11]
    buf = ctypes.string_at(data, bpl * 1080)
    libc.free(ctypes.c_void_p(data)); libc.free(ctypes.c_void_p(img))
    seen = set()
    for y in range(0, 1080, 3):
        seen.update(array("I", buf[y * bpl:y * bpl + 1920 * 4])[::3])
    return len(seen)
before = 0
while True:
    t = time.time_ns()
    n = colours()
    ms = (t - start_ns) / 1e6
    if n > threshold:
        print(f"{ms:.0f} {n} {before}"); break
    before = max(before, n)
    if ms > timeout * 1000:
        print(f"nan 0 {before}"); break
    time.sleep(0.03)
PY

# 1. A cached library: one run against the simulator's demo scenario until it is running.
python3 "$root/tools/signage-sim/signage_sim.py" --port 0 --assign-all \
  --scenario "$root/tools/signage-sim/scenarios/demo" --out "$work/sim" >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 300); do grep -q "listening on" "$work/sim.log" 2>/dev/null && break; sleep 0.1; done
base=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/sim.log" | head -1)
[ -n "$base" ] || { echo "the simulator did not start"; exit 1; }
export APPDATA="$work/demo/appdata" XDG_CONFIG_HOME="$work/demo/config"
QIRO_SERVICE_URL="$base/QirService.asmx" setsid "$bin" >"$work/sync.log" 2>&1 &
app_pid=$!
for _ in $(seq 1200); do grep -q "qiro/shell: Zustand: running" "$work/sync.log" && break; sleep 0.1; done
grep -q "qiro/shell: Zustand: running" "$work/sync.log" || { tail "$work/sync.log"; echo "no sync"; exit 1; }
sleep 1
stop_app
kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; sim_pid=""
export QIRO_SERVICE_URL=http://127.0.0.1:9/QirService.asmx
store=$(echo "$APPDATA"/QIROPlayer/data/screens/*/)
content=$store/content

# The static page with the start page's pictures: the welcome slideshow's first slide in a
# 2/3-width box, the film's still and the web spot's logo to its right, the navigation
# picture below, on the layout's dark background.
cat >"$work/static.html" <<HTML
<!doctype html><html><head><meta charset="utf-8"><style>
html,body{margin:0;background:#121415;width:1920px;height:1080px;overflow:hidden}
div{position:absolute;background:#000}
img{width:100%;height:100%;object-fit:cover;display:block}
</style></head><body>
<div style="left:0;top:0;width:1280px;height:720px"><img src="file://$content/Willkommen/slide1.jpg"></div>
<div style="left:1280px;top:0;width:640px;height:360px"><img src="file://$content/Imagefilm/imagefilm_start.jpg"></div>
<div style="left:1280px;top:360px;width:640px;height:360px"><img src="file://$content/Webseite/logo.png" style="object-fit:contain"></div>
<div style="left:0;top:720px;width:960px;height:220px"><img src="file://$store/Screens/nav_info.png"></div>
</body></html>
HTML

# The slideshow page: three boxes, each cycling through three pictures every 2 s with a 1 s
# opacity cross-fade (6 s cycle; a picture fades in over 1 s on top of the one before, which
# stays opaque underneath until the fade has run, as in the player).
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
  boxes=("left:0;top:0;width:1280px;height:720px" "left:1280px;top:0;width:640px;height:360px"
         "left:1280px;top:360px;width:640px;height:360px")
  for r in 0 1 2; do
    echo "<div class=\"box\" style=\"${boxes[$r]}\">"
    for i in 0 1 2; do echo "<img src=\"file://${pics[$((r * 3 + i))]}\">"; done
    echo "</div>"
  done
  echo "</body></html>"
} >"$work/slides.html"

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

cpu_clock=$(getconf CLK_TCK)
tree() { # <pid>: the pid and all its descendants
  local p=$1 c
  echo "$p"
  for c in $(ps -o pid= --ppid "$p" 2>/dev/null); do tree "$c"; done
}
ticks() { # summed utime+stime of the tree
  local p sum=0 t
  for p in $(tree "$1"); do
    t=$(awk '{sub(/^.*\) /, ""); print $12 + $13}' "/proc/$p/stat" 2>/dev/null || echo 0)
    sum=$((sum + ${t:-0}))
  done
  echo "$sum"
}
rss_kib() {
  local p sum=0 r
  for p in $(tree "$1"); do
    r=$(awk '/^VmRSS/{print $2}' "/proc/$p/status" 2>/dev/null || echo 0)
    sum=$((sum + ${r:-0}))
  done
  echo "$sum"
}

chromium_args=(--no-sandbox --kiosk --disable-background-networking --no-first-run --disable-gpu
  --noerrdialogs --password-store=basic --window-position=0,0 --window-size=1920,1080)
start_side() { # <side> <what>: starts the player (profile) or Chromium (page) in its own session
  local side=$1 what=$2
  if [ "$side" = player ]; then
    APPDATA="$work/$what/appdata" XDG_CONFIG_HOME="$work/$what/config" setsid "$bin" >>"$work/player.log" 2>&1 &
  else
    rm -rf "$work/chrome-profile"
    setsid chromium "${chromium_args[@]}" --user-data-dir="$work/chrome-profile" \
      "file://$work/$what.html" >>"$work/chromium.log" 2>&1 &
  fi
  app_pid=$!
}

first_frame() { # <side> <what>: ms to the first content frame
  local t0 out
  sleep 1 # the previous window has gone, the screen is black again
  t0=$(date +%s%N)
  start_side "$1" "$2"
  out=$(python3 "$work/firstframe.py" "$t0" "$threshold" 60)
  stop_app
  echo "$out" >>"$work/frames.$1"
  echo "${out%% *}"
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }

declare -A first cpu rss
for side in player chromium; do
  page=static; [ "$side" = player ] && page=demo
  first_frame "$side" "$page" >/dev/null # warm-up: page cache, font cache
  times=()
  for _ in $(seq "$runs"); do times+=("$(first_frame "$side" "$page")"); done
  first[$side]=$(median "${times[@]}")
  echo "$side first content frame (ms): ${times[*]}  (colours at content / most before: $(tail -n "$runs" "$work/frames.$side" | awk '{printf "%s/%s ", $2, $3}'))"
done

for side in player chromium; do
  page=slides
  sleep 1
  start_side "$side" "$page"
  python3 "$work/firstframe.py" "$(date +%s%N)" "$threshold" 60 >/dev/null
  sleep 5 # settle: the first fades and late child processes
  t0=$(ticks "$app_pid"); s0=$(date +%s%N)
  sleep "$steady"
  t1=$(ticks "$app_pid"); s1=$(date +%s%N)
  cpu[$side]=$(awk -v t="$((t1 - t0))" -v hz="$cpu_clock" -v ns="$((s1 - s0))" 'BEGIN{printf "%.1f", 100 * t / hz / (ns / 1e9)}')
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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{if (b > 0 && a == a + 0) printf "%.2f", a / b; else print "n/a"}'; }
echo
printf '%-38s %10s %10s %8s\n' metric player chromium ratio
printf '%-38s %10s %10s %8s\n' "first content frame, median (ms)" "${first[player]}" "${first[chromium]}" "$(ratio "${first[player]}" "${first[chromium]}")"
printf '%-38s %10s %10s %8s\n' "slideshow CPU over ${steady} s (% of a core)" "${cpu[player]}" "${cpu[chromium]}" "$(ratio "${cpu[player]}" "${cpu[chromium]}")"
printf '%-38s %10s %10s %8s\n' "slideshow RSS of the tree (MiB)" "${rss[player]}" "${rss[chromium]}" "$(ratio "${rss[player]}" "${rss[chromium]}")"
