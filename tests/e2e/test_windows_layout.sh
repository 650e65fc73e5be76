#!/usr/bin/env bash
# scripts/windows-layout: the zip of the slot layout from an install tree.
# 1. A Linux install tree of this build (DESTDIR install): the zip holds exactly QIROPlayer/
#    with the launcher, slot a with the player and its .version, current.txt = a and the two
#    autostart files (CRLF line ends); unpacked, the launcher started from it without --root
#    finds the layout by its own folder and starts the player from slot a.
# 2. A Windows-style tree (qiro-launcher.exe at the top, a/ with the player and the libraries
#    and QML modules beside it): everything in a/ comes along, a stale health mark does not,
#    --version names the version.
# 3. A folder without a player is refused.
set -euo pipefail
bin="$1"
src="${QIRO_SOURCE_DIR:?}"
E2E_NAME=windows-layout
source "$(dirname "$0")/e2e_lib.sh"
build=$(cd "$(dirname "$bin")/../.." && pwd)
[ -x "$build/src/launcher/qiro-launcher" ] || fail "qiro-launcher is not built (cmake --build build --target qiro-launcher)"

# zip_list <zip>: its entries, sorted.
zip_list() { unzip -Z1 "$1" | sort; }

# 1. From a Linux install tree.
DESTDIR=$work/tree cmake --install "$build" --strip >"$work/install.log"
"$src/scripts/windows-layout" "$work/tree" --out "$work/linux.zip" >/dev/null
version=$(sed -n 's/^project(qiro-player VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
diff -u - <(zip_list "$work/linux.zip") <<'LIST' || fail "entries of the zip from the Linux tree"
QIROPlayer/
QIROPlayer/a/
QIROPlayer/a/.version
QIROPlayer/a/qiro-player
QIROPlayer/autostart/
QIROPlayer/autostart/install-autostart.cmd
QIROPlayer/autostart/qiro-player-autostart.cmd
QIROPlayer/current.txt
QIROPlayer/qiro-launcher
LIST
[ "$(unzip -p "$work/linux.zip" QIROPlayer/current.txt)" = a ] || fail "current.txt is not \"a\""
[ "$(unzip -p "$work/linux.zip" QIROPlayer/a/.version)" = "$version" ] || fail "a/.version is not $version"
for f in install-autostart.cmd qiro-player-autostart.cmd; do
  unzip -p "$work/linux.zip" "QIROPlayer/autostart/$f" | grep -q $'\r$' || fail "$f lost its CRLF line ends"
done
unzip -p "$work/linux.zip" QIROPlayer/autostart/qiro-player-autostart.cmd | grep -qF '%APPDATA%\QIROPlayer\qiro-launcher.exe' \
  || fail "the autostart entry does not start the launcher in %APPDATA%\\QIROPlayer"

mkdir "$work/unpacked"
unzip -q "$work/linux.zip" -d "$work/unpacked"
layout=$work/unpacked/QIROPlayer
start_sim
export APPDATA="$work/appdata" XDG_CONFIG_HOME="$work/config"
"$layout/qiro-launcher" -- --windowed >>"$work/player.log" 2>&1 &
player_pid=$!
wait_for 1 "qiro/shell: Zustand: onboarding" 60
grep -qF "Starte Player aus Slot a (Version $version)" "$layout/launcher.log" || fail "launcher.log: $(cat "$layout/launcher.log")"
kill "$player_pid"
for _ in $(seq 100); do kill -0 "$player_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$player_pid" 2>/dev/null && fail "the launcher did not end on SIGTERM"
player_pid=""

# 2. From a Windows-style tree.
win=$work/win
mkdir -p "$win/a/platforms" "$win/a/qml/QtQuick"
for f in qiro-launcher.exe a/qiro-player.exe a/Qt6Core.dll a/platforms/qwindows.dll a/qml/QtQuick/qmldir; do
  printf '%s\n' "$f" >"$win/$f"
done
printf '2026-01-01T00:00:00 0.0.9\n' >"$win/a/.healthy"
"$src/scripts/windows-layout" "$win" --version 0.3.0 --out "$work/win.zip" >/dev/null
diff -u - <(zip_list "$work/win.zip" | grep -v '/$') <<'LIST' || fail "entries of the zip from the Windows tree"
QIROPlayer/a/.version
QIROPlayer/a/Qt6Core.dll
QIROPlayer/a/platforms/qwindows.dll
QIROPlayer/a/qiro-player.exe
QIROPlayer/a/qml/QtQuick/qmldir
QIROPlayer/autostart/install-autostart.cmd
QIROPlayer/autostart/qiro-player-autostart.cmd
QIROPlayer/current.txt
QIROPlayer/qiro-launcher.exe
LIST
[ "$(unzip -p "$work/win.zip" QIROPlayer/a/.version)" = 0.3.0 ] || fail "a/.version is not 0.3.0"

# 3. No player: refused, no zip.
mkdir "$work/empty"
if "$src/scripts/windows-layout" "$work/empty" --out "$work/empty.zip" 2>"$work/refused.log"; then
  fail "a tree without a player was accepted"
fi
grep -q "no player" "$work/refused.log" || fail "refusal: $(cat "$work/refused.log")"
[ ! -e "$work/empty.zip" ] || fail "a zip was written for a tree without a player"
no_errors
echo "ok: Linux and Windows trees laid out and zipped, the launcher starts slot a from the unpacked zip"
