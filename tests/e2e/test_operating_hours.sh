#!/usr/bin/env bash
# The real binary against the signage simulator with the demo content, outside and then inside
# its operating hours (the simulator's hours switch sends the window):
# 1. "closed" from the first answer on: content is assigned and running, yet the screen is
#    black, and the sync log (log.txt in the screen's data root) says the display went off;
# 2. "closed" + openIn, fetched by an F5 sync: still black right after that sync, content
#    shows once the window opens, and the sync log says the display went on.
# The simulator's state must agree (hours closed, then open). Screenshots land in the build
# folder (e2e-operating-hours-*.png).
set -euo pipefail
bin="$1"
src="${QIRO_SOURCE_DIR:?}"
E2E_NAME=operating-hours
source "$(dirname "$0")/e2e_lib.sh"

# lit_share <shot>: the share of pixels brighter than nearly black, 0 to 1.
lit_share() { convert "$work/$1.png" -colorspace Gray -threshold 6% -format "%[fx:mean]" info:; }

# black <shot>: the black layer covers the screen (at most 0.5 % of the pixels lit: room for a
# pointer or a small note drawn above it; the demo's content lights most of the screen).
black() { awk -v s="$(lit_share "$1")" 'BEGIN { exit !(s <= 0.005) }'; }

# hours_of <field>: the operating hours the simulator says the player's screen is in now.
hours_of() {
  curl -sf "$base/admin/state" | python3 -c '
import json, sys
screens = [s for s in json.load(sys.stdin)["kennungen"].values() if s["assigned"]]
print(json.dumps(screens[0]["hours"][sys.argv[1]]) if len(screens) == 1 else "no single assigned screen")
' "$1"
}

updates() {
  curl -sf "$base/admin/state" | python3 -c '
import json, sys
print(sum(s["requests"]["Update"] for s in json.load(sys.stdin)["kennungen"].values()))'
}

# sync_log_wait <text> <seconds>: until the sync log holds the text.
sync_log_wait() {
  local text=$1 seconds=$2 log
  for _ in $(seq $((seconds * 10))); do
    log=$(find "$work/hours/appdata" -name log.txt 2>/dev/null | head -1)
    [ -n "$log" ] && grep -qF -- "$text" "$log" && return 0
    sleep 0.1
  done
  echo "--- sync log"; tail -n 30 "$log" 2>/dev/null || true
  fail "no \"$text\" in the sync log within $seconds s"
}

# 1. Outside the hours from the start.
start_sim 0 --assign-all
curl -sf -d '{"all": true, "state": "closed"}' "$base/admin/hours" >/dev/null || fail "hours switch refused"
start_player hours
wait_for 1 "qiro/shell: Zustand: running" 120
[ "$(hours_of open)" = false ] || fail "the simulator says the screen is in its hours: $(hours_of open)"
sync_log_wait "Stromsparen [Display AUS]" 10
sleep 1 # the black layer fades in over 280 ms
shot closed
black closed || fail "outside the hours the screen is not black ($(lit_share closed) of it lit)"

# 2. Opening a few seconds after the next sync (F5; a manual sync waits 3 s after the last one).
before=$(updates)
open_in=12
curl -sf -d "{\"all\": true, \"state\": \"closed\", \"openIn\": $open_in}" "$base/admin/hours" >/dev/null \
  || fail "hours switch refused"
opens_at=$((SECONDS + open_in))
sleep 3.2
key F5
for _ in $(seq 100); do [ "$(updates)" -gt "$before" ] && break; sleep 0.1; done
[ "$(updates)" -gt "$before" ] || fail "F5 brought no Update call"
if [ "$SECONDS" -lt $((opens_at - 3)) ]; then
  shot before-opening
  black before-opening || fail "the screen showed content before the window opened ($(lit_share before-opening) lit)"
fi
visible=""
while [ "$SECONDS" -lt $((opens_at + 15)) ]; do
  shot opened
  if awk -v s="$(lit_share opened)" 'BEGIN { exit !(s > 0.3) }'; then
    visible=1
    break
  fi
done
[ -n "$visible" ] || fail "the content did not show after the window opened ($(lit_share opened) of the screen lit)"
[ "$SECONDS" -ge $((opens_at - 1)) ] || fail "content showed before the window opened"
sync_log_wait "Stromsparen [Display AN]" 5
[ "$(hours_of open)" = true ] || fail "the simulator says the screen is outside its hours"

no_errors
echo "ok: black outside the operating hours, content once the window opened, display off and on in the sync log"
