#!/usr/bin/env bash
# Runs a Windows test program under Wine, on a virtual display, in a Wine
# prefix of the current test run. ctest calls it as the emulator of
# host_windows_tests (test discovery included):
#
#   wine.sh PROGRAM.exe [ARGS...]   run PROGRAM in the session
#   wine.sh --end                   end the session: Wine, Xvfb, the prefix
#
# The session lives in $TOVIRA_WINE_SESSION (default: wine-session/ in the
# current directory, the build tree when ctest runs it). The first call of a
# run creates it (wineboot of a fresh prefix, an Xvfb on a free display) under
# a lock, later calls reuse it; the test run's last test ends it, so every run
# starts from a new prefix and leaves nothing behind.
set -euo pipefail
session="${TOVIRA_WINE_SESSION:-$PWD/wine-session}"
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
export WINEPREFIX="$session/prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEARCH=win64
# No Mono or Gecko installer prompts during the prefix's creation.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=d}"

end_session() {
  [ -d "$session" ] || return 0
  if [ -d "$session/prefix" ]; then
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
  fi
  if [ -f "$session/xvfb.pid" ]; then
    kill "$(cat "$session/xvfb.pid")" 2>/dev/null || true
  fi
  rm -rf "$session"
}

if [ "${1:-}" = "--end" ]; then
  end_session
  exit 0
fi

mkdir -p "$session"
exec 9>"$session/lock"
flock 9
# A virtual display, unless the one of an earlier call still runs.
if ! { [ -f "$session/xvfb.pid" ] && kill -0 "$(cat "$session/xvfb.pid")" 2>/dev/null; }; then
  command -v Xvfb >/dev/null || { echo "wine.sh: Xvfb is missing (package xvfb)" >&2; exit 1; }
  rm -f "$session/display"
  mkfifo "$session/display.fifo"
  # -displayfd: Xvfb picks a free display number and writes it once it
  # accepts clients; reading the pipe waits for exactly that (or its end).
  setsid Xvfb -displayfd 8 -screen 0 1920x1080x24 -nolisten tcp 8>"$session/display.fifo" 9>&- >/dev/null 2>&1 &
  echo $! >"$session/xvfb.pid"
  read -r number <"$session/display.fifo" || true
  rm -f "$session/display.fifo"
  [ -n "${number:-}" ] || { echo "wine.sh: Xvfb did not start" >&2; exit 1; }
  echo "$number" >"$session/display"
fi
export DISPLAY=":$(head -n1 "$session/display" | tr -d '[:space:]')"
if [ ! -f "$session/booted" ]; then
  start=$(date +%s%N)
  # One wineserver for the whole run (-p: it stays until --end), so each
  # test's process does not start a new one.
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p 9>&- </dev/null >/dev/null 2>&1
  "$wine" wineboot -i >/dev/null 2>&1
  echo "wine.sh: new Wine prefix in $(( ($(date +%s%N) - start) / 1000000 )) ms" >&2
  touch "$session/booted"
fi
flock -u 9
exec "$wine" "$@"
