#!/usr/bin/env bash
# The real binary opens its window: "--windowed" gives a 1280 × 720 window, no argument a
# full-screen kiosk window; the boot line names the mode; a damaged argument does not switch
# the mode; the boot log names the renderer, probed at the first start and kept for the next. Screenshots land in the build folder (e2e-window-*.png) for a look by eye.
set -euo pipefail
bin="$1"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 3>"$work/display" >/dev/null 2>&1 &
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$work/display")"
fi
export APPDATA="$work/appdata" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb
unset QIRO_SERVICE_URL

fail() { echo "FAIL: $*"; exit 1; }

# run <name> <expected-kiosk> <expected-geometry or "screen"> [args...]
run() {
  local name=$1 kiosk=$2 geometry=$3; shift 3
  "$bin" "$@" >"$work/$name.log" 2>&1 &
  local pid=$!
  local info=""
  for _ in $(seq 100); do
    info=$(xwininfo -root -tree 2>/dev/null | grep '"QIRO Player": ("qiro-player"' || true)
    if [ -n "$info" ] && grep -q "qiro/boot: Start:" "$work/$name.log"; then
      if [ "$geometry" != screen ] || echo "$info" | grep -q "$(xdpyinfo | awk '/dimensions:/{print $2}')+0+0"; then
        break
      fi
    fi
    sleep 0.1
  done
  import -window root "$PWD/e2e-window-$name.png" 2>/dev/null || true
  kill -0 $pid 2>/dev/null || fail "$name: the player exited: $(cat "$work/$name.log")"
  kill $pid; wait $pid 2>/dev/null || true
  echo "$name: $info"
  grep -q "qiro/boot: Start: linux, kiosk=$kiosk" "$work/$name.log" || fail "$name: boot line: $(cat "$work/$name.log")"
  if grep -q "qiro/error" "$work/$name.log"; then fail "$name: errors: $(cat "$work/$name.log")"; fi
  if [ "$geometry" = screen ]; then
    local screen; screen=$(xdpyinfo | awk '/dimensions:/{print $2}')
    echo "$info" | grep -q "$screen+0+0" || fail "$name: not full screen ($screen): $info"
  else
    echo "$info" | grep -q "$geometry" || fail "$name: geometry is not $geometry: $info"
  fi
}

run windowed false 1280x720 --windowed
run kiosk true screen
run wrong-case true screen --Windowed
# Xvfb has no GPU: the player draws with the software scene graph; forced to the GPU path it
# still opens its window (through Mesa's CPU rasterizer).
# The first start probes and keeps what it found; the next ones start from it without OpenGL.
probed=$(grep "qiro/boot: Grafik:" "$work/windowed.log" || true)
case $probed in *"Grafik: Software (llvmpipe"*) ;; *) fail "probed renderer: $probed" ;; esac
case $probed in *"vom letzten Start"*) fail "the first start did not probe: $probed" ;; esac
grep -q "^llvmpipe" "$APPDATA/QIROPlayer/data/gl_renderer.txt" || fail "renderer not kept"
grep -q "qiro/boot: Grafik: Software (llvmpipe (.*), vom letzten Start" "$work/kiosk.log" || fail "renderer: $(grep Grafik "$work/kiosk.log")"
QIRO_RENDERER=gpu run forced-gpu true screen
grep -q "qiro/boot: Grafik: GPU (QIRO_RENDERER)" "$work/forced-gpu.log" || fail "forced renderer: $(grep Grafik "$work/forced-gpu.log")"
