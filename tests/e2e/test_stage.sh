#!/usr/bin/env bash
# The real binary plays the simulator's demo scenario: it reaches running and a screenshot
# shows the layout with its pictures (no flat screen); a click on the navigation sector opens
# the info playlist, which flies back to the start playlist 30 s later; the ad-hoc spot of the
# start page reaches the server as proof of play. Screenshots land in the build folder
# (e2e-stage-*.png).
set -euo pipefail
bin="$1"
src="${QIRO_SOURCE_DIR:?}"
E2E_NAME=stage
source "$(dirname "$0")/e2e_lib.sh"

colours() { convert "$work/$1.png" -format %k info:; }

start_sim 0 --assign-all
start_player stage
wait_for 1 "qiro/shell: Zustand: running" 120
wait_for 1 "qiro/stage: Seite \"Start\"" 30
sleep 2
shot start
n=$(colours start)
[ "$n" -gt 2000 ] || fail "the start page looks flat ($n colours)"

# The navigation sector sits at canvas (0, 1440) 1920 × 440: on 1920 × 1080 at (0, 720) 960 × 220.
xdotool mousemove 480 830 click 1
wait_for 1 "qiro/nav: TAP Nav-Sektor" 10
wait_for 1 "qiro/stage: Seite \"Info\"" 30
shot info
wait_for 2 "qiro/stage: Seite \"Start\"" 45

# The start page's first region reaches its ad-hoc spot after its two regular spots (24 s +
# 18 s); its proof of play reaches the server with the next sync.
wait_for 1 "AdHoc-Spot START" 90
# F5 asks for a sync (a press while a sync runs is dropped, so ask again every 4 s).
for _ in $(seq 10); do
  sleep 4
  key F5
  for _ in $(seq 10); do
    sim_state_has '"EventType"' && break 2
    sleep 0.3
  done
done
sim_state_has '"EventType"' || fail "no proof-of-play event reached the server"
no_errors
echo "ok: demo plays, navigation and flyback, proof of play delivered"
