#!/usr/bin/env bash
# The whole self-update loop with the real programs: qiro-launcher over an A/B layout in a temp
# folder, the player built here in its slots, the signage simulator serving the demo content and
# a manifest signed with the publisher's tool.
# 1. Slot a holds the built player (0.1.0). It finds update 0.2.0 (the player again, with a
#    two-line wrapper that makes it 0.2.0), stages it into b (pending.txt = b, b/.version) and
#    exits for a restart; the launcher starts b, b marks itself healthy with 0.2.0, b becomes
#    current and pending.txt goes.
# 2. A broken 0.3.0 (its program exits 1 at once): b stages it into a, the launcher tries a,
#    falls back to b and records 0.3.0 in failed.txt; the next check of b skips 0.3.0.
# 3. Update 0.4.0 with a large unpacked size: the player is killed with SIGKILL during the
#    download (the artifact is dripped slowly) and during the unpack: slot b (the active one) is
#    never touched and no pending.txt points at the half slot; the third attempt installs it and
#    a becomes current with 0.4.0.
# Checked through the layout files, launcher.log, the sync log and the simulator's state.
# Needs qiro-launcher and sign-manifest built in the same build folder as the player. Each player
# process checks for an update once, 2 s after its start (QIRO_UPDATE_FIRST_CHECK), so a SIGKILL
# of the running player (the launcher restarts it) makes it check again. About 45 s.
set -euo pipefail
bin="$1"
src="${QIRO_SOURCE_DIR:?}"
E2E_NAME=update-loop
source "$(dirname "$0")/e2e_lib.sh"

build=$(cd "$(dirname "$bin")/../.." && pwd)
launcher_bin=$build/src/launcher/qiro-launcher
sign_tool=$build/tools/sign-manifest/sign-manifest
for tool in "$launcher_bin" "$sign_tool"; do
  [ -x "$tool" ] || fail "$tool is not built (cmake --build build --target qiro-launcher sign-manifest)"
done

root=$work/QIROPlayer
launcher_pid=""
# The launcher first (it stops its player), then whatever the shared cleanup stops.
eval "lib_$(declare -f cleanup)"
cleanup() {
  if [ -n "$launcher_pid" ]; then
    local child
    child=$(pgrep -P "$launcher_pid" 2>/dev/null | head -1 || true)
    kill "$launcher_pid" 2>/dev/null || true
    for _ in $(seq 80); do kill -0 "$launcher_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$launcher_pid" 2>/dev/null || true
    [ -n "$child" ] && kill -9 "$child" 2>/dev/null || true
  fi
  lib_cleanup
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- layout"
  for f in current.txt pending.txt failed.txt a/.version b/.version a/.healthy b/.healthy; do
    printf '%-14s %s\n' "$f" "$(cat "$root/$f" 2>/dev/null | tr '\n' ' ' || echo -)"
  done
  ls -la "$root" "$root/a" "$root/b" "$root/update" 2>/dev/null || true
  echo "--- launcher.log"; tail -n 40 "$root/launcher.log" 2>/dev/null || true
  echo "--- sync log"; grep -h "Update" "$(sync_log)" 2>/dev/null | tail -n 30 || true
  echo "--- player and launcher output"; tail -n 40 "$work/player.log" 2>/dev/null || true
  echo "--- simulator log"; tail -n 20 "$work/sim.log" 2>/dev/null || true
  exit 1
}

sync_log() { find "$work/appdata" -name log.txt 2>/dev/null | head -1; }
# log_count <fixed text>: lines of the sync log holding the text.
log_count() {
  local log
  log=$(sync_log)
  [ -n "$log" ] || { echo 0; return; }
  grep -cF -- "$1" "$log" || true
}
slot_file() { cat "$root/$1" 2>/dev/null || true; }
healthy_version() { awk '{print $2}' "$root/$1/.healthy" 2>/dev/null || true; }
# The player the launcher runs now (the wrapper execs, so it is the launcher's child itself).
player_child() { pgrep -P "$launcher_pid" 2>/dev/null | head -1 || true; }
# kill_player <why>: SIGKILL to the player the launcher runs now.
kill_player() {
  local pid
  pid=$(player_child)
  [ -n "$pid" ] || fail "no player to kill $1"
  kill -9 "$pid"
}
# Slot b's program files and version: what "untouched" is compared by.
slot_print() { (cd "$root/$1" && sha256sum qiro-player qiro-player.bin .version 2>/dev/null) || true; }

# until <seconds> <what> <command…>: until the command succeeds; the launcher must keep running.
until_ok() {
  local seconds=$1 what=$2
  shift 2
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended while waiting for: $what"
    sleep 0.1
  done
  fail "not within $seconds s: $what"
}
is() { [ "$(slot_file "$1")" = "$2" ]; }
gone() { [ ! -e "$root/$1" ]; }
healthy_with() { [ "$(healthy_version "$1")" = "$2" ]; }
log_has() { [ "$(log_count "$1")" -ge "${2:-1}" ]; }

# --- the layout: slot a = the player built here, current.txt = a
mkdir -p "$root/a" "$root/b" "$work/pkg"
if command -v objcopy >/dev/null; then
  objcopy --strip-debug "$bin" "$work/qiro-player.bin" # the same program, a smaller artifact
else
  cp "$bin" "$work/qiro-player.bin"
fi
chmod 755 "$work/qiro-player.bin"
cp "$work/qiro-player.bin" "$root/a/qiro-player"
printf '0.1.0' >"$root/a/.version"
printf 'a' >"$root/current.txt"

# make_update <version> <kind> [pad MiB]: a zip of one slot's content. kind "player": the player
# as qiro-player.bin and a wrapper qiro-player that makes it <version>; kind "broken": a
# qiro-player that exits 1 at once. A pad makes the unpack long and the download short.
make_update() {
  local version=$1 kind=$2 pad=${3:-0} dir=$work/pkg/$1
  mkdir -p "$dir"
  if [ "$kind" = player ]; then
    cp "$work/qiro-player.bin" "$dir/qiro-player.bin"
    printf '#!/bin/sh\nQIRO_PLAYER_VERSION=%s exec "$(dirname "$0")/qiro-player.bin" "$@"\n' "$version" \
      >"$dir/qiro-player"
  else
    printf '#!/bin/sh\nexit 1\n' >"$dir/qiro-player"
  fi
  chmod 755 "$dir/qiro-player"
  # A random 16 KiB block repeated: deflates about 130:1 (under any sane unpack ratio limit).
  [ "$pad" -gt 0 ] && python3 -c 'import os, sys
block = os.urandom(16384) * 64
with open(sys.argv[1], "wb") as f:
    for _ in range(int(sys.argv[2])):
        f.write(block)' "$dir/pad.bin" "$pad"
  (cd "$dir" && zip -q -r "$work/pkg/qiro-$version.zip" .)
  rm -rf "$dir"
  echo "$work/pkg/qiro-$version.zip"
}

offer() { # <version> <zip>
  curl -sf -d "{\"version\": \"$1\", \"artifact\": \"$2\", \"platform\": \"linux-x64\", \"percent\": 100}" \
    "$base/admin/update" >/dev/null || fail "the simulator refused update $1"
}

start_sim 0 --assign-all --sign-tool "$sign_tool" --update-key "$work/update.key"
pubkey=$(curl -sf "$base/admin/update/pubkey" | grep -oE '[A-Za-z0-9+/]{43}=' | head -1 || true)
[ -n "$pubkey" ] || fail "no public key from /admin/update/pubkey"
offer 0.2.0 "$(make_update 0.2.0 player)"

export APPDATA="$work/appdata" XDG_CONFIG_HOME="$work/config"
export QIRO_UPDATE_MANIFEST_URL="$base/update/manifest.json" QIRO_UPDATE_PUBLIC_KEYS="$pubkey"
export QIRO_UPDATE_FIRST_CHECK=2 # seconds after boot instead of a minute
unset QIRO_PLAYER_VERSION QIRO_LAUNCHER
"$launcher_bin" --root "$root" --health-timeout 60 --backoff-ms 300 --backoff-max-ms 2000 >>"$work/player.log" 2>&1 &
launcher_pid=$!

# --- 1. a stages 0.2.0 into b; the launcher tries b, b proves healthy and becomes current
until_ok 150 "update 0.2.0 staged into b" log_has "Update 0.2.0 in Slot b bereitgestellt"
until_ok 90 "b marks itself healthy with 0.2.0" healthy_with b 0.2.0
until_ok 10 "b current" is current.txt b
until_ok 10 "pending.txt removed" gone pending.txt
[ "$(slot_file b/.version)" = 0.2.0 ] || fail "b/.version is '$(slot_file b/.version)', not 0.2.0"
[ "$(log_count "Update 0.2.0 verfügbar (installiert 0.1.0)")" -ge 1 ] || fail "no download line for 0.2.0"
grep -F "Version 0.2.0" "$root/launcher.log" | grep -qF "gesund" || fail "launcher.log does not say b is healthy with 0.2.0"

# --- 2. broken 0.3.0: staged into a, tried, fallen back to b, recorded, skipped afterwards
offer 0.3.0 "$(make_update 0.3.0 broken)"
# b checked once after boot; a crash (SIGKILL) makes the launcher start it again, and the new
# process checks shortly after its start.
kill_player "to make b check again"
until_ok 90 "update 0.3.0 staged into a" log_has "Update 0.3.0 in Slot a bereitgestellt"
until_ok 90 "0.3.0 recorded as failed" is failed.txt 0.3.0
until_ok 10 "pending.txt removed after the failed trial" gone pending.txt
until_ok 90 "b running again and healthy with 0.2.0" healthy_with b 0.2.0
is current.txt b || fail "current.txt is '$(slot_file current.txt)' after the failed trial, not b"
grep -F "Version 0.3.0" "$root/launcher.log" | grep -qF "gescheitert" \
  || fail "launcher.log does not say the trial of 0.3.0 failed"
# The restarted b checks again: 0.3.0 is seen, not fetched, and a stays un-current.
until_ok 60 "b logs that it skips the failed 0.3.0" log_has "Update: 0.3.0 ist am Health-Gate gescheitert"
sleep 3
[ "$(log_count "Update 0.3.0 verfügbar")" = 1 ] || fail "0.3.0 was fetched again after it failed"
gone pending.txt || fail "pending.txt came back for the failed 0.3.0"
is current.txt b || fail "current.txt moved off b"

# --- 3. 0.4.0, SIGKILL during the download and during the unpack
b_print=$(slot_print b)
offer 0.4.0 "$(make_update 0.4.0 player 800)"
# The download dripped slowly (the simulator's drip fault on the artifact: the whole body in small
# pieces over 15 s).
curl -sf -d '{"kind": "drip", "target": "artifact", "seconds": 15}' "$base/admin/fault" >/dev/null \
  || fail "the simulator refused the drip fault on the artifact"
staging_busy() { [ -n "$(ls -A "$root/update" 2>/dev/null)" ]; }
rm -rf "$root/update"
kill_player "to make b check again"
until_ok 90 "the download of 0.4.0 started (a file in update/)" staging_busy
gone pending.txt || fail "pending.txt appeared before the download ended"
kill_player "during the download"
sleep 0.5
curl -sf -d '{}' "$base/admin/faults/clear" >/dev/null || fail "faults not cleared"
gone pending.txt || fail "a kill during the download left pending.txt ($(slot_file pending.txt))"
is current.txt b || fail "a kill during the download moved current.txt to '$(slot_file current.txt)'"
[ "$(slot_print b)" = "$b_print" ] || fail "slot b changed during the download"
[ "$(slot_file a/.version)" = 0.3.0 ] || fail "slot a was touched before the download was verified"
grep -qF "0.4.0 in Slot" "$(sync_log)" && fail "0.4.0 was staged although its download was killed"

# The launcher starts b again; its check downloads 0.4.0 at full speed and unpacks 800 MiB:
# killed as soon as slot a's old content is gone.
unpacking() { [ ! -e "$root/a/.version" ]; }
until_ok 90 "the unpack of 0.4.0 started (a/.version gone)" unpacking
kill_player "during the unpack"
unpacked=$(du -sm "$root/a" 2>/dev/null | cut -f1 || echo 0)
sleep 0.5
if [ -e "$root/pending.txt" ]; then
  fail "a kill during the unpack left pending.txt = '$(slot_file pending.txt)' ($unpacked MiB of a written)"
fi
is current.txt b || fail "a kill during the unpack moved current.txt to '$(slot_file current.txt)'"
[ "$(slot_print b)" = "$b_print" ] || fail "slot b changed during the unpack"
echo "killed during the unpack with ${unpacked:-?} MiB of 800 written"

# The next attempt completes: a trial of a with 0.4.0, healthy, current.
until_ok 120 "a marks itself healthy with 0.4.0" healthy_with a 0.4.0
until_ok 10 "a current" is current.txt a
until_ok 10 "pending.txt removed" gone pending.txt
[ "$(slot_file a/.version)" = 0.4.0 ] || fail "a/.version is '$(slot_file a/.version)'"
[ "$(slot_print b)" = "$b_print" ] || fail "slot b changed while a was installed"
is failed.txt 0.3.0 || fail "failed.txt changed to '$(slot_file failed.txt)'"

# The simulator's count of artifact fetches: 0.3.0 once (never again after it failed), 0.4.0
# three times (killed download, killed unpack, installed).
gets() {
  curl -sf "$base/admin/state" | python3 -c '
import json, sys
gets = json.load(sys.stdin)["update"]["artifactGets"]
print(sum(n for name, n in gets.items() if sys.argv[1] in name))' "$1"
}
[ "$(gets 0.3.0)" = 1 ] || fail "the artifact of 0.3.0 was fetched $(gets 0.3.0) times, not once"
[ "$(gets 0.4.0)" = 3 ] || fail "the artifact of 0.4.0 was fetched $(gets 0.4.0) times, not 3"
grep -qF "qiro/error" "$work/player.log" && fail "errors in the player output"
echo "ok: 0.2.0 installed through b's health gate, broken 0.3.0 fallen back from and skipped," \
  "kills during the download and the unpack left b current and untouched, 0.4.0 installed after"
