# Shared pieces of the end-to-end scripts: a display of their own, the simulator, the player,
# waiting for log lines, screenshots and key presses. Source it after setting `bin` and `src`.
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
Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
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
  cp "$work/$1.png" "$PWD/e2e-${E2E_NAME:-run}-$1.png" 2>/dev/null || true
}

qr() { zbarimg --raw -q "$work/$1.png" 2>/dev/null | head -1 || true; }

key() { xdotool key --clearmodifiers "$1"; }

# sim_state_has <text>: the simulator's state mentions the text. (The state is read whole
# first: with pipefail, `curl | grep -q` fails when grep stops reading early.)
sim_state_has() {
  local state
  state=$(curl -sf "$base/admin/state") || return 1
  grep -qF -- "$1" <<<"$state"
}

no_errors() { ! grep -q "qiro/error" "$work/player.log" || fail "errors in the player log"; }

