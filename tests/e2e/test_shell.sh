#!/usr/bin/env bash
# The real binary against the signage simulator, in a display of its own (1920 × 1080):
# first start shows the registration screen whose QR code decodes to the Kennung; assigning
# content and F5 bring it to running; F9 shows and hides the Kennung view; Ctrl+F5 goes
# through the splash and back; a second start reuses the stored Kennung and plays at once;
# a server that is down at boot leaves the player on the registration screen until it comes
# up. Screenshots land in the build folder (e2e-shell-*.png) for a look by eye.
set -euo pipefail
bin="$1"
src="${QIRO_SOURCE_DIR:?}"
work=$(mktemp -d)
sim_pid=""
player_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- player log"; tail -n 60 "$work/player.log" 2>/dev/null || true
  echo "--- simulator log"; tail -n 20 "$work/sim.log" 2>/dev/null || true
  exit 1
}

# A display of our own: key presses and screenshots must not meet another test's window.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
export QT_QPA_PLATFORM=xcb
unset QIRO_DAILY_RESTART

start_sim() { # [port] [extra args...]
  local port=${1:-0}; shift || true
  python3 "$src/tools/signage-sim/signage_sim.py" --port "$port" \
    --scenario "$src/tools/signage-sim/scenarios/demo" --out "$work/sim" "$@" >"$work/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 300); do
    grep -q "listening on" "$work/sim.log" 2>/dev/null && break
    sleep 0.1
  done
  base=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/sim.log" | head -1)
  [ -n "$base" ] || fail "simulator did not start"
  export QIRO_SERVICE_URL="$base/QirService.asmx"
}

stop_sim() { kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; sim_pid=""; }

start_player() { # <profile>
  export APPDATA="$work/$1/appdata" XDG_CONFIG_HOME="$work/$1/config"
  "$bin" >>"$work/player.log" 2>&1 &
  player_pid=$!
}

stop_player() { kill "$player_pid" 2>/dev/null || true; wait "$player_pid" 2>/dev/null || true; player_pid=""; }

# wait_for <count> <fixed text> <seconds>: until the player log holds the text <count> times.
wait_for() {
  local count=$1 text=$2 seconds=$3
  for _ in $(seq $((seconds * 10))); do
    [ "$(grep -cF -- "$text" "$work/player.log" || true)" -ge "$count" ] && return 0
    kill -0 "$player_pid" 2>/dev/null || fail "the player exited while waiting for \"$text\""
    sleep 0.1
  done
  fail "no \"$text\" (#$count) within $seconds s"
}

shot() { # <name>: a screenshot after the overlay's animations have settled
  sleep 1.2
  import -window root "$work/$1.png"
  cp "$work/$1.png" "$PWD/e2e-shell-$1.png" 2>/dev/null || true
}

qr() { zbarimg --raw -q "$work/$1.png" 2>/dev/null | head -1 || true; }

key() { xdotool key --clearmodifiers "$1"; }

no_errors() { ! grep -q "qiro/error" "$work/player.log" || fail "errors in the player log"; }

# 1. First start, nothing assigned: the registration screen, its QR code holds the Kennung.
start_sim
start_player first
wait_for 1 "qiro/shell: Zustand: onboarding" 60
shot onboarding
kennung=$(qr onboarding)
echo "$kennung" | grep -Eq '^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$' || fail "QR code of the registration screen: \"$kennung\""
curl -sf "$base/admin/state" | grep -q "\"$kennung\"" || fail "the simulator never heard of $kennung"

# 2. Assigned, F5: downloads, then running; the registration screen is gone.
curl -sf -d "{\"kennung\":\"$kennung\"}" "$base/admin/assign" >/dev/null
key F5
wait_for 1 "qiro/shell: Zustand: running" 90
shot running
[ -z "$(qr running)" ] || fail "a QR code is still on screen while running"

# 3. F9 shows the Kennung over running content, F9 again hides it.
key F9
shot info
[ "$(qr info)" = "$kennung" ] || fail "F9: the Kennung view shows \"$(qr info)\""
key F9
shot info-hidden
[ -z "$(qr info-hidden)" ] || fail "second F9: the Kennung view is still shown"

# 4. Ctrl+F5: back to the splash, everything anew from the server, running again.
sleep 3.2 # manual syncs are refused for 3 s after the last one
key ctrl+F5
wait_for 1 "qiro/shell: Zustand: splash" 10
wait_for 2 "qiro/shell: Zustand: running" 120

# 5. A second start reuses the stored Kennung and plays the stored content at once.
stop_player
no_errors
: >"$work/player.log"
start_player first
wait_for 1 "qiro/shell: Zustand: running" 60
grep -q "qiro/shell: Zustand: onboarding" "$work/player.log" && fail "second start went through the registration screen"
key F9
shot second-start
[ "$(qr second-start)" = "$kennung" ] || fail "second start: Kennung \"$(qr second-start)\" instead of $kennung"
stop_player

# 6. Server down at boot: registration screen, no crash; the server comes up with content
#    for everyone and the player runs after its next poll.
port=${base##*:}
stop_sim
no_errors
: >"$work/player.log"
start_player down
wait_for 1 "qiro/shell: Zustand: onboarding" 60
shot server-down
[ -n "$(qr server-down)" ] || fail "server down: no registration screen"
start_sim "$port" --assign-all
wait_for 1 "qiro/shell: Zustand: running" 120

no_errors
echo "ok: onboarding ($kennung) → running, F9, Ctrl+F5, second start, server down at boot"
