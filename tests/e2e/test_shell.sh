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
E2E_NAME=shell
source "$(dirname "$0")/e2e_lib.sh"

# 1. First start, nothing assigned: the registration screen, its QR code holds the Kennung.
start_sim
start_player first
wait_for 1 "qiro/shell: Zustand: onboarding" 60
shot onboarding
kennung=$(qr onboarding)
echo "$kennung" | grep -Eq '^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$' || fail "QR code of the registration screen: \"$kennung\""
sim_state_has "\"$kennung\"" || fail "the simulator never heard of $kennung"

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
# The window may still be coming up when the state is logged (a busy machine): a key that
# arrived before the window had focus is pressed again, a view not drawn yet is waited for.
key F9
shot second-start
for _ in 1 2; do
  [ -n "$(qr second-start)" ] && break
  shot second-start
  [ -n "$(qr second-start)" ] && break
  key F9
  shot second-start
done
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
