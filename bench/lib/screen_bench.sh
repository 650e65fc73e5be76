# Shared by the bench scripts that run the player (and a baseline program) on a screen: sourced
# after `set -euo pipefail` with $root set to the source tree. It makes a temporary work folder
# ($work) and an EXIT trap that stops every process started through it and removes the folder
# (kept when BENCH_KEEP is set, for a look at the logs).
#
#   bench_install CMD…          apt-installs the packages of the same name whose command is missing
#   bench_require CMD…          exits 77 when a command is missing
#   bench_start_xvfb            a 1920 x 1080 x 24 Xvfb of this script's own; exports DISPLAY
#   bench_start_sim SCENARIO [PORT]
#                               the signage simulator on a free 127.0.0.1 port (or PORT), its
#                               output in $work/sim-out (kept across restarts); sets $sim_base
#   bench_stop_sim
#   bench_cache_library NAME SCENARIO
#                               one player run against the simulator until it is running, into
#                               the profile $work/NAME; later runs play that cached library with
#                               the service on a closed port ($bench_offline_url)
#   bench_store NAME            the screen data root of profile NAME
#   bench_start_player NAME [ENV=VALUE…]  the player on profile NAME in a session of its own
#   bench_start_chromium URL    Chromium in kiosk mode with a fresh profile, own session
#   bench_start_app LOG CMD…    any program in a session of its own; sets $app_pid
#   stop_app                    ends the session started last, its whole process group
#   tree PID / ticks PID / rss_kib PID / pss_kib PID
#                               a process tree's pids, utime+stime ticks, summed VmRSS and Pss
#   bench_cpu_percent PID SECONDS   CPU of the tree over SECONDS as % of one core
#   bench_wait_log PATTERN FILE SECONDS   waits for a matching line; 1 on time-out
#   bench_ratio A B             A / B with two decimals, "n/a" when it cannot be formed
#   bench_render_path           the render path the player logged at its last boot

bench_lib=$root/bench/lib
work=$(mktemp -d)
sim_pid="" xvfb_pid="" app_pid="" sim_base=""
bench_pids=()   # further background processes of this script (e.g. a page server)
bench_offline_url=http://127.0.0.1:9/QirService.asmx
export QIRO_SERVICE_URL=$bench_offline_url
unset QIRO_DAILY_RESTART
# As root, both browser engines run without their sandbox: Chromium through --no-sandbox, the
# player's web engine through this variable.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

bench_install() {
  local missing=() c
  for c in "$@"; do command -v "$c" >/dev/null || missing+=("$c"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  apt-get install -y "${missing[@]}" >/dev/null 2>&1 ||
    { apt-get update >/dev/null 2>&1 && apt-get install -y "${missing[@]}" >/dev/null 2>&1; } || true
}

bench_require() {
  local c
  for c in "$@"; do command -v "$c" >/dev/null || { echo "$c missing"; exit 77; }; done
}

stop_app() { # the app runs in a session of its own: its whole process group goes
  if [ -n "$app_pid" ]; then
    kill -- "-$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    sleep 0.3
    kill -9 -- "-$app_pid" 2>/dev/null || true
    app_pid=""
  fi
}

bench_stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
  fi
}

bench_cleanup() {
  local p
  stop_app
  bench_stop_sim
  for p in ${bench_pids[@]+"${bench_pids[@]}"}; do kill "$p" 2>/dev/null || true; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ -n "${BENCH_KEEP:-}" ]; then echo "work folder kept: $work" >&2; else rm -rf "$work"; fi
}
trap bench_cleanup EXIT

bench_start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -br 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
  export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb
}

bench_start_sim() { # <scenario folder> [port]: media the scenario names are rendered on first use (cached)
  : >"$work/sim.log"
  python3 "$root/tools/signage-sim/signage_sim.py" --port "${2:-0}" --assign-all \
    --scenario "$1" --out "$work/sim-out" >>"$work/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 1800); do grep -q "listening on" "$work/sim.log" 2>/dev/null && break; sleep 0.1; done
  sim_base=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/sim.log" | head -1)
  [ -n "$sim_base" ] || { cat "$work/sim.log"; echo "the simulator did not start"; exit 1; }
}

bench_start_app() { # <log> <command…>
  local log=$1
  shift
  setsid "$@" >>"$log" 2>&1 &
  app_pid=$!
}

bench_start_player() { # <profile> [VAR=value…]
  local name=$1
  shift
  bench_start_app "$work/player.log" env APPDATA="$work/$name/appdata" XDG_CONFIG_HOME="$work/$name/config" \
    "$@" "$bin"
}

bench_cache_library() { # <profile> <scenario folder>
  local name=$1 log=$work/sync-$1.log
  bench_start_sim "$2"
  bench_start_app "$log" env APPDATA="$work/$name/appdata" XDG_CONFIG_HOME="$work/$name/config" \
    QIRO_SERVICE_URL="$sim_base/QirService.asmx" "$bin"
  bench_wait_log "qiro/shell: Zustand: running" "$log" 180 || { tail "$log"; echo "no sync"; exit 1; }
  sleep 1
  stop_app
  bench_stop_sim
}

bench_store() { echo "$work/$1"/appdata/QIROPlayer/data/screens/*/; }

chromium_args=(--no-sandbox --kiosk --disable-background-networking --no-first-run --disable-gpu
  --noerrdialogs --password-store=basic --window-position=0,0 --window-size=1920,1080)
bench_start_chromium() { # <url>
  rm -rf "$work/chrome-profile"
  bench_start_app "$work/chromium.log" chromium "${chromium_args[@]}" --user-data-dir="$work/chrome-profile" "$1"
}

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
_tree_kib() { # <pid> <file below /proc/PID> <field>
  local p sum=0 r
  for p in $(tree "$1"); do
    r=$(awk -v f="$3:" '$1 == f {print $2}' "/proc/$p/$2" 2>/dev/null || echo 0)
    sum=$((sum + ${r:-0}))
  done
  echo "$sum"
}
rss_kib() { _tree_kib "$1" status VmRSS; }
pss_kib() { _tree_kib "$1" smaps_rollup Pss; }

bench_cpu_percent() { # <pid> <seconds>
  local t0 t1 s0 s1
  t0=$(ticks "$1"); s0=$(date +%s%N)
  sleep "$2"
  t1=$(ticks "$1"); s1=$(date +%s%N)
  awk -v t="$((t1 - t0))" -v hz="$(getconf CLK_TCK)" -v ns="$((s1 - s0))" \
    'BEGIN{printf "%.1f", 100 * t / hz / (ns / 1e9)}'
}

bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN{if (b > 0 && a == a + 0) printf "%.2f", a / b; else print "n/a"}'; }

bench_render_path() { sed -n 's/.*qiro\/boot: Grafik: //p' "$work/player.log" | tail -1; }

bench_wait_log() { # <pattern> <file> <seconds>: 0 once the file has a line matching the pattern
  local i
  for i in $(seq "$(($3 * 10))"); do grep -q "$1" "$2" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
