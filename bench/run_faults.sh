#!/usr/bin/env bash
# A week of faults in an hour: the player on a screen of its own (1920 x 1080 x 24 Xvfb), run by
# the launcher from slot a of a temporary slot layout (so a killed player is started again),
# syncing with the signage simulator's bench-faults scenario (2 s spots: picture, video, web
# page, and an ad-hoc picture that makes proof-of-play events; two content sets one picture
# apart) every 5 s (QIRO_MIN_POLL_SECONDS=5). Every ~30 s one fault, in rotation:
#   sim-down   the simulator stopped for 20 s and started again on the same port
#   http500    the next 3 SOAP calls answer HTTP 500
#   slow       the next 2 SOAP calls answer after 20 s
#   garbage    the next Update answer is broken (envelope, Base64, serialisation or inner layer in
#              turn) and so is the next SendEvents answer
#   cutoff     the next content file is cut off half-way; new content is published
#   wrongmd5   the next content file differs from its hash; new content is published
#   disk-full  the data root (a 400 MiB tmpfs of its own, as root only) filled up for 25 s while new
#              content is published
#   kill       kill -9 of the player at a random moment (0 to 20 s later)
#   clock      the player's clock jumps (+1 h, back, -30 min, back) through libfaketime
# Run as root, the player runs as the user nobody: its clock setter can never reach the real clock, whatever
# the jumps make it believe. Prints polls, faults per kind, player restarts, proof-of-play events
# (made, sent, acknowledged, received, duplicates, lost), the content version reached against
# the one published, the longest stretch without a new frame (the screen grabbed every second)
# and the player's RSS at the start and at the end.
# Nothing is asserted: exits 0 whatever the numbers, 1 when a run could not be set up, 77 when a
# tool is missing. Installs faketime with apt when it is missing.
#   bench/run_faults.sh [--minutes N] [player binary, default build/src/app/qiro-player]
# The launcher is taken from build/src/launcher/qiro-launcher (or $QIRO_LAUNCHER_BIN).
# BENCH_KEEP=1 keeps the work folder (logs, received.jsonl, frame CSV).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: $0 [--minutes N] [player binary]"
minutes=60 bin=""
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=$2; shift ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) bin=$1 ;;
  esac
  shift
done
bin=${bin:-$root/build/src/app/qiro-player}
launcher=${QIRO_LAUNCHER_BIN:-$root/build/src/launcher/qiro-launcher}
[ -x "$bin" ] || { echo "no player binary at $bin"; exit 77; }
[ -x "$launcher" ] || { echo "no launcher binary at $launcher"; exit 77; }

. "$root/bench/lib/screen_bench.sh"
bench_install faketime
bench_require Xvfb python3 curl ffmpeg convert setpriv
seconds=$(awk -v m="$minutes" 'BEGIN{printf "%d", m * 60}')
fault_every=30
uid=65534 gid=65534 # nobody
libfaketime=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -1 || true)
chmod 711 "$work"

bench_start_xvfb
bench_start_sim "$root/tools/signage-sim/scenarios/bench-faults"
sim_port=${sim_base##*:}
admin=$sim_base/admin
post() { curl -s -m 10 -d "$2" "$admin/$1" >/dev/null || true; }
state() { curl -s -m 10 "$admin/state"; }

# The data root: a tmpfs of its own when this runs as root (for the disk-full fault).
appdata=$work/appdata
mkdir -p "$appdata" "$work/config" "$work/home" "$work/runtime"
disk_full=1
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o "size=400m,uid=$uid,gid=$gid,mode=0755" tmpfs "$appdata" 2>/dev/null; then
  trap 'stop_app; umount -l "$appdata" 2>/dev/null || true; bench_cleanup' EXIT
else
  disk_full=0
  echo "note: not root or no tmpfs mount: the disk-full fault is skipped"
fi

# Slot a: a copy of the player (qiro-player.bin; the player finds its slot from its own path)
# behind a wrapper that preloads libfaketime, whose offset file the clock fault writes.
slots=$work/QIROPlayer
mkdir -p "$slots/a"
cp "$bin" "$slots/a/qiro-player.bin"
printf '0.1.0' >"$slots/a/.version"
printf 'a' >"$slots/current.txt"
printf '+0\n' >"$work/faketime"
if [ -n "$libfaketime" ]; then
  cat >"$slots/a/qiro-player" <<EOF
#!/bin/sh
LD_PRELOAD=$libfaketime FAKETIME_TIMESTAMP_FILE=$work/faketime FAKETIME_NO_CACHE=1 FAKETIME_DONT_FAKE_MONOTONIC=1 \\
  exec "\$(dirname "\$0")/qiro-player.bin" "\$@"
EOF
else
  echo "note: libfaketime missing: the clock fault is skipped"
  printf '#!/bin/sh\nexec "$(dirname "$0")/qiro-player.bin" "$@"\n' >"$slots/a/qiro-player"
fi
chmod 755 "$slots/a/qiro-player" "$slots/a/qiro-player.bin"
chmod 644 "$work/faketime"
chown -R "$uid:$gid" "$slots" "$appdata" "$work/config" "$work/home" "$work/runtime" 2>/dev/null || true
chmod 700 "$work/runtime"

as_nobody=()
if [ "$(id -u)" = 0 ]; then as_nobody=(setpriv --reuid="$uid" --regid="$gid" --clear-groups); fi
bench_start_app "$work/launcher.out" ${as_nobody[@]+"${as_nobody[@]}"} \
  env HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" APPDATA="$appdata" XDG_CONFIG_HOME="$work/config" \
  QIRO_SERVICE_URL="$sim_base/QirService.asmx" QIRO_MIN_POLL_SECONDS=5 \
  "$launcher" --root "$slots"
launcher_pid=$app_pid
player_pid() { ps -o pid= --ppid "$launcher_pid" 2>/dev/null | head -1 | tr -d ' '; }
data_root() { echo "$appdata"/QIROPlayer/data/screens/*/; }
count() { grep -c "$1" "$2" 2>/dev/null || true; } # <pattern> <file>: matching lines (0 without the file)

# The launcher forwards the player's output to launcher.out.
bench_wait_log "qiro/shell: Zustand: running" "$work/launcher.out" 180 ||
  echo "note: the player did not report running within 180 s"
sleep 20
pid=$(player_pid)
rss_start=$( [ -n "$pid" ] && rss_kib "$pid" || echo 0)
python3 "$bench_lib/frame_gaps.py" --seconds "$seconds" --over 10 --csv "$work/frames.csv" >"$work/frames.out" 2>&1 &
frames_pid=$!
bench_pids+=("$frames_pid")

declare -A injected=()
published=$(state | python3 -c 'import json,sys; print(json.load(sys.stdin)["all"]["version"])' 2>/dev/null || echo 1)
content=faults-a
publish() { # switches all screens to the other content set (one picture differs): a download
  content=$([ "$content" = faults-a ] && echo faults-b || echo faults-a)
  published=$(curl -s -m 10 -d "{\"all\": true, \"content\": \"$content\"}" "$admin/assign" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["version"])' 2>/dev/null || echo "$published")
}
restart_sim() {
  bench_stop_sim
  sleep 20
  bench_start_sim "$root/tools/signage-sim/scenarios/bench-faults" "$sim_port"
  # A new simulator counts versions from the scenario's again: back to the content and
  # version last published.
  local v
  curl -s -m 10 -d "{\"all\": true, \"content\": \"$content\"}" "$admin/assign" >/dev/null || true
  for _ in $(seq 500); do
    v=$(state | python3 -c 'import json,sys; print(json.load(sys.stdin)["all"]["version"])' 2>/dev/null || echo 0)
    [ "$v" -ge "$published" ] && break
    post bump '{"all": true}'
  done
  published=$v
}
fill_disk() {
  local free
  free=$(df --output=avail -k "$appdata" | tail -1 | tr -d ' ')
  fallocate -l "$((free * 1024))" "$appdata/filler" 2>/dev/null ||
    dd if=/dev/zero of="$appdata/filler" bs=1M 2>/dev/null || true
}
kinds=(sim-down http500 slow garbage cutoff wrongmd5 disk-full kill clock)
layers=(envelope base64 serialisation inner)
offsets=(+3600 +0 -1800 +0)
n=0 t0=$(date +%s)
while [ $(($(date +%s) - t0)) -lt "$seconds" ]; do
  sleep $((fault_every - ($(date +%s) - t0) % fault_every))
  [ $(($(date +%s) - t0)) -lt "$seconds" ] || break
  kind=${kinds[n % ${#kinds[@]}]}
  round=$((n / ${#kinds[@]}))
  n=$((n + 1))
  case $kind in
    sim-down) restart_sim ;;
    http500) post fault '{"kind": "http500", "target": "soap", "count": 3}' ;;
    slow) post fault '{"kind": "slow", "target": "soap", "seconds": 20, "count": 2}' ;;
    garbage)
      post fault "{\"kind\": \"malformed\", \"target\": \"Update\", \"layer\": \"${layers[round % 4]}\"}"
      post fault '{"kind": "malformed", "target": "SendEvents"}' ;;
    cutoff | wrongmd5)
      post fault "{\"kind\": \"$kind\", \"target\": \"files\"}"
      publish ;;
    disk-full)
      [ "$disk_full" = 1 ] || continue
      fill_disk
      publish
      sleep 25
      rm -f "$appdata/filler" ;;
    kill)
      sleep "$((RANDOM % 21))"
      pid=$(player_pid)
      [ -n "$pid" ] || continue
      kill -9 "$pid" 2>/dev/null || continue ;;
    clock)
      [ -n "$libfaketime" ] || continue
      printf '%s\n' "${offsets[round % 4]}" >"$work/faketime" ;;
  esac
  injected[$kind]=$((${injected[$kind]:-0} + 1))
  echo "$(($(date +%s) - t0)) s: $kind"
done

# The end: the clock back, no faults, a minute to catch up (sync, deliver buffered events).
printf '+0\n' >"$work/faketime"
post faults/clear '{}'
rm -f "$appdata/filler"
sleep 60
pid=$(player_pid)
rss_end=$( [ -n "$pid" ] && rss_kib "$pid" || echo 0)
kill "$frames_pid" 2>/dev/null || true
wait "$frames_pid" 2>/dev/null || true
state >"$work/final-state.json" || true
stop_app # the launcher stops its player, which writes its event buffer
sleep 2

echo
echo "run: $minutes min, a fault every $fault_every s"
echo "faults injected: $(for k in "${kinds[@]}"; do printf '%s %s  ' "$k" "${injected[$k]:-0}"; done)"
python3 - "$work/sim-out/received.jsonl" "$(data_root)" "$published" "$work/final-state.json" "$work/launcher.out" <<'PY' || true
import glob, json, os, re, sys
received, data_root, published, final_state, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
entries = [json.loads(l) for l in open(received, encoding="utf-8") if l.strip()]
updates = [e for e in entries if e["kind"] == "Update"]
starts = [e for e in entries if e["kind"] == "PlayerStart"]
print("polls (Update requests received): %d; PlayerStart: %d" % (len(updates), len(starts)))
ids = [i for e in entries if e["kind"] == "SendEvents" for i in e.get("eventIds", [])]
batches = [e for e in entries if e["kind"] == "SendEvents"]
seen, repeats, repeat_batches, largest_repeat = set(), 0, 0, 0
for b in batches:
    again = sum(1 for i in b.get("eventIds", []) if i in seen)
    repeats += again
    if again:
        repeat_batches += 1
        largest_repeat = max(largest_repeat, again)
    seen.update(b.get("eventIds", []))
# The player's output as the launcher forwarded it: its log lines, kept outside the data root
# (whose own log misses what came while the disk was full).
log = open(out, encoding="utf-8", errors="replace").read()
made = len(re.findall(r"AdHoc-Spot (?:START|END)", log))
sent = acked = 0
for a, s in re.findall(r"SendEvents: (\d+)/(\d+) bestätigt", log):
    acked += int(a)
    sent += int(s)
buffered = set()
for f in glob.glob(os.path.join(data_root, "sync", "PlayerEventData_*.json")):
    try:
        for ev in json.load(open(f, encoding="utf-8")):
            buffered.add(str(ev.get("EventId") or ""))
    except Exception:
        pass
buffered.discard("")
unsent = len(buffered - seen)
lost = made - len(seen) - unsent
print("proof-of-play events: made %d, sent %d, acknowledged %d (player log); "
      "received %d, distinct %d, duplicates %d in %d batches (at most %d in one), received more than twice %d"
      % (made, sent, acked, len(ids), len(seen), repeats, repeat_batches, largest_repeat,
         sum(1 for i in set(ids) if ids.count(i) > 2)))
print("proof-of-play events still buffered on disk at the end: %d (never received: %d); lost: %d"
      % (len(buffered), unsent, lost))
reached = None
for u in updates:
    try:
        reached = int(u["status"].get("BilschirmVersionsnummer", "0"))
    except (KeyError, ValueError, AttributeError):
        pass
try:
    served = json.load(open(final_state, encoding="utf-8"))["all"]["version"]
except Exception:
    served = None
print("content version reached %s of %d published (simulator at the end: %s)" % (reached, published, served))
PY
starts=$(count "Starte Player aus Slot" "$slots/launcher.log")
crashed=$(count "abgestürzt" "$slots/launcher.log")
asked=$(count "bittet um Neustart\|bittet nach nur" "$slots/launcher.log")
echo "player restarts by the launcher: $((starts > 0 ? starts - 1 : 0)) (after a crash or kill: $crashed, of which" \
  "not a kill -9 of this run: $((crashed - ${injected[kill]:-0})); asked for by the player: $asked)"
line=$(tail -1 "$work/frames.out")
echo "screen grabbed every second: $line"
case $line in frames=*) eval "$line" ;; esac
echo "longest time without a new frame: ${longest_still_s:-?} s (from ${longest_still_at_s:-?} s into the watch);" \
  "stretches over 10 s: ${still_over:-?} (the ad-hoc picture alone stands about 8 s)"
echo "player RSS: $(awk -v k="$rss_start" 'BEGIN{printf "%.1f", k / 1024}') MiB 20 s after its first start, $(awk -v k="$rss_end" 'BEGIN{printf "%.1f", k / 1024}') MiB at the end"
exit 0
