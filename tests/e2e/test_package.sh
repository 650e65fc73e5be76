#!/usr/bin/env bash
# The Debian package on this machine, as CI runs it (as root): built with scripts/package from
# the build folder of the player under test (or QIRO_PACKAGE_DEB names a .deb), its file list
# and declared dependencies read with dpkg-deb, installed with apt-get (which brings the
# dependencies), the unit checked with systemd-analyze verify, the slot seeding of the kiosk
# session tried on temporary layouts, and the installed kiosk session run as the service user
# (with Xvfb in place of Xorg) against the signage simulator until the simulator knows the
# screen by the Kennung in the service user's settings. Then the package is removed and purged.
# The unit itself is never started. Skips (77) when not root, without apt-get, or when qiro-player
# is installed already (this test removes what it installed and nothing else).
set -euo pipefail
bin="$1"
src="${QIRO_SOURCE_DIR:?}"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: installing a package needs root"; exit 77; }
command -v apt-get >/dev/null && command -v dpkg-deb >/dev/null || { echo "SKIP: no apt-get/dpkg-deb"; exit 77; }
if dpkg-query -W -f='${Status}' qiro-player 2>/dev/null | grep -q "ok installed"; then
  echo "SKIP: qiro-player is installed on this machine already"
  exit 77
fi
E2E_NAME=package
source "$(dirname "$0")/e2e_lib.sh"
chmod 755 "$work"
export DEBIAN_FRONTEND=noninteractive

installed=""
eval "lib_$(declare -f cleanup)"
cleanup() {
  if [ -n "$player_pid" ]; then
    # The kiosk session ends its X server and the launcher, the launcher its player.
    kill "$player_pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$player_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$player_pid" 2>/dev/null || true
    player_pid=""
  fi
  [ -n "$installed" ] && apt-get remove --purge -y -qq -o DPkg::Lock::Timeout=300 qiro-player >/dev/null 2>&1 || true
  lib_cleanup
}
trap cleanup EXIT

# 1. The package.
if [ -n "${QIRO_PACKAGE_DEB:-}" ]; then
  deb=$(realpath "$QIRO_PACKAGE_DEB")
else
  build=$(cd "$(dirname "$bin")/../.." && pwd)
  deb=$("$src/scripts/package" --build-dir "$build" --out "$work/deb" | tail -1)
fi
[ -f "$deb" ] || fail "no package: $deb"
version=$(dpkg-deb -f "$deb" Version)
echo "package: $(basename "$deb") ($(du -h "$deb" | cut -f1))"

# Every file and link in it, exactly (the simulator, tools and tests stay out).
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6 ($7 == "->" ? " -> " $8 : "")}' | sort >"$work/files"
sort >"$work/expected" <<'LIST'
etc/default/qiro-player
usr/bin/qiro-launcher
usr/bin/qiro-player -> ../lib/qiro-player/slot/qiro-player
usr/lib/qiro-player/kiosk-client
usr/lib/qiro-player/kiosk-session
usr/lib/qiro-player/seed-slots
usr/lib/qiro-player/slot/qiro-player
usr/lib/qiro-player/version
usr/lib/systemd/system/qiro-player.service
LIST
diff -u "$work/expected" "$work/files" || fail "the package's files differ from the list above"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/qiro-player/version | grep -qx "$version" \
  || fail "usr/lib/qiro-player/version does not hold the package version $version"

# Declared: the libraries found by dpkg-shlibdeps and what is started or loaded by name.
depends=$(dpkg-deb -f "$deb" Depends)
for want in libc6 libqt6core6 libqt6quick6 libsodium23 xserver-xorg-core xinit xauth x11-xserver-utils \
    qml6-module-qtquick qml6-module-qtquick-shapes qml6-module-qtmultimedia qml6-module-qtwebengine \
    gstreamer1.0-plugins-good gstreamer1.0-libav; do
  grep -Eq "(^|, )$want( |,|$)" <<<"$depends" || fail "Depends lacks $want: $depends"
done
for field in Maintainer Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field"
done
dpkg-deb -I "$deb" conffiles | grep -qx /etc/default/qiro-player || fail "/etc/default/qiro-player is no conffile"

# 2. Installed with its dependencies.
installed=1
apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log"; fail "apt-get install"; }
getent passwd qiro >/dev/null || fail "no service user qiro"
[ "$(stat -c %U /var/lib/qiro-player)" = qiro ] || fail "/var/lib/qiro-player is not the service user's"
[ -L /etc/systemd/system/graphical.target.wants/qiro-player.service ] || fail "the unit is not enabled"
# Every program the kiosk session starts is there.
for tool in xinit X xauth mcookie xset qiro-launcher qiro-player; do
  command -v "$tool" >/dev/null || fail "$tool is missing after the install"
done
unit=/usr/lib/systemd/system/qiro-player.service
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify "$unit" >"$work/verify.log" 2>&1 || { cat "$work/verify.log"; fail "systemd-analyze verify $unit"; }
  # An unknown or misspelt key is only a warning (exit 0): any word about the unit fails.
  ! grep -F "qiro-player.service" "$work/verify.log" || fail "systemd-analyze verify warns about the unit"
  echo "systemd-analyze verify: ok"
else
  echo "systemd-analyze is not installed: the unit is not verified"
fi

# 3. Slot seeding (as the service user, on layouts of its own).
as_qiro() { env HOME="$work/home" setpriv --reuid=qiro --regid=qiro --init-groups -- "$@"; }
mkdir -p "$work/home" "$work/seed"
chown qiro:qiro "$work/home" "$work/seed"
seed() { as_qiro /usr/lib/qiro-player/seed-slots "$1" >>"$work/seed.log"; }
layout_is() { # <root> <current> <pending or -> <a/.version or -> <b/.version or ->
  local got
  got="$(cat "$1/current.txt" 2>/dev/null || echo -) $(cat "$1/pending.txt" 2>/dev/null || echo -)"
  got="$got $(cat "$1/a/.version" 2>/dev/null || echo -) $(cat "$1/b/.version" 2>/dev/null || echo -)"
  [ "$got" = "$2 $3 $4 $5" ] || fail "layout $1: \"$got\", not \"$2 $3 $4 $5\" ($(cat "$work/seed.log"))"
}
# A fresh layout gets the packaged player in slot a; a second run changes nothing.
fresh=$work/seed/fresh/QIROPlayer
seed "$fresh"; seed "$fresh"
layout_is "$fresh" a - "$version" -
cmp -s "$fresh/a/qiro-player" /usr/lib/qiro-player/slot/qiro-player || fail "slot a is not the packaged player"
# An older version current in b (seeded by an older package): the package goes on trial in a.
older=$work/seed/older/QIROPlayer
seed "$older"
as_qiro sh -c "mv '$older/a' '$older/b' && printf 0.0.1 >'$older/b/.version' && printf b >'$older/current.txt' && printf 0.0.1 >'$older/.package-version'"
seed "$older"
layout_is "$older" b a "$version" 0.0.1
# A newer version that the player updated itself to stays, also after the package changed.
newer=$work/seed/newer/QIROPlayer
seed "$newer"
as_qiro sh -c "printf 99.0.0 >'$newer/a/.version' && printf 0.0.1 >'$newer/.package-version'"
seed "$newer"
layout_is "$newer" a - 99.0.0 -

# 4. The installed kiosk session as the service user, with Xvfb in place of Xorg (a wrapper
#    that drops Xorg's terminal arguments): it seeds its state folder, starts the X server with
#    a cookie, blanking off, and the launcher with the player, which registers.
display=""
for n in $(seq 50 99); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "$display" ] || fail "no free X display number"
state=$work/state
mkdir -p "$state"
chown qiro:qiro "$state"
cat >"$work/fake-x" <<FAKE
#!/bin/bash
printf '%s\n' "\$@" >"$state/x-args"
args=()
for a in "\$@"; do case "\$a" in vt[0-9]*|-keeptty) ;; *) args+=("\$a") ;; esac; done
exec Xvfb "\${args[@]}" -screen 0 1280x800x24
FAKE
chmod 755 "$work/fake-x"
start_sim
unset APPDATA XDG_CONFIG_HOME XDG_DATA_HOME
env HOME="$state" STATE_DIRECTORY="$state" QIRO_X_SERVER="$work/fake-x" QIRO_DISPLAY="$display" \
  QIRO_PLAYER_ARGS=--windowed setpriv --reuid=qiro --regid=qiro --init-groups -- \
  /usr/lib/qiro-player/kiosk-session >>"$work/player.log" 2>&1 &
player_pid=$!
wait_for 1 "qiro/shell: Zustand: onboarding" 90
layout_is "$state/QIROPlayer" a - "$version" -
grep -qF "Starte Player aus Slot a (Version $version)" "$state/QIROPlayer/launcher.log" \
  || fail "launcher.log: $(cat "$state/QIROPlayer/launcher.log")"
for arg in -nocursor -dpms vt7 -keeptty; do
  grep -qx -- "$arg" "$state/x-args" || fail "the X server was started without $arg: $(tr '\n' ' ' <"$state/x-args")"
done
# Only holders of the session's cookie reach the display; the screen saver is off there.
env -u XAUTHORITY HOME=/nonexistent xdpyinfo -display "$display" >/dev/null 2>&1 && fail "the display accepts clients without the cookie"
saver=$(XAUTHORITY="$state/.Xauthority" xset -display "$display" q) || fail "xset with the session's cookie"
grep -Eq "timeout: +0 " <<<"$saver" || fail "screen saver not off: $saver"
# The simulator knows the screen by the Kennung stored in the service user's settings.
kennung=""
for _ in $(seq 300); do
  kennung=$(curl -sf "$base/admin/state" | python3 -c 'import json, sys; print(" ".join(json.load(sys.stdin)["kennungen"]))' || true)
  [ -n "$kennung" ] && break
  sleep 0.1
done
[ -n "$kennung" ] || fail "the simulator never heard of the screen"
settings=$state/.config/QIRO/QIROPlayer.conf
grep -qiF -- "$kennung" "$settings" || fail "the simulator knows \"$kennung\", the settings in $settings hold another identity"
[ -d "$state/Documents/qiro-data" ] || fail "no data root under the service user's home"
no_errors
# Asked to end (as systemd does), the session takes the X server, launcher and player along.
kill "$player_pid"
for _ in $(seq 150); do kill -0 "$player_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$player_pid" 2>/dev/null && fail "the kiosk session did not end on SIGTERM"
player_pid=""
sleep 0.5
# (Zombies do not count: where the container's first process reaps nothing, they stay.)
left=$(ps -u qiro -o pid=,stat=,args= | awk '$2 !~ /^Z/' || true)
[ -z "$left" ] || fail "processes of the service user are left: $left"

# 5. Removed and purged: the files, the enabling and the state are gone.
apt-get remove --purge -y -qq -o DPkg::Lock::Timeout=300 qiro-player >"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log"; fail "apt-get remove"; }
installed=""
for gone in /usr/bin/qiro-launcher /usr/lib/qiro-player /etc/default/qiro-player "$unit" \
    /etc/systemd/system/graphical.target.wants/qiro-player.service /var/lib/qiro-player; do
  [ ! -e "$gone" ] && [ ! -L "$gone" ] || fail "$gone is left after the purge"
done
echo "ok: $(basename "$deb") built, listed, installed, verified, seeded, registered as $kennung, purged"
