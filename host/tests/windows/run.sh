#!/usr/bin/env bash
# The Windows host under Wine, on a virtual display: cross-builds it
# (scripts/windows/build.sh, build type Test, into build-windows/) and runs
#
#   host_core_windows_tests.exe   the host's portable unit tests and the
#                                 Windows halves of its core
#   host_windows_tests.exe        the Windows platform tests
#   installer_test.sh             a silent install and uninstall of
#                                 tovira-setup.exe
#
# Wine's prefix lives in build-windows/wine (made on the first run). Prints
# "N passed, N failed" last and exits non-zero on a failure.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
out="$root/build-windows"
logs="$out/test-logs"

# Embed the UI the Linux build made when there is one; build it otherwise.
export TOVIRA_WINDOWS_BUILD_TYPE=Test
[ -f "$root/ui/dist/index.html" ] && export TOVIRA_WINDOWS_UI_BUILD=OFF
mkdir -p "$out"
if ! "$root/scripts/windows/build.sh" -j"$(nproc)" host_core_windows_tests host_windows_tests tovira_setup \
    >"$out/build.log" 2>&1; then
  tail -n 60 "$out/build.log"
  echo "0 passed, 1 failed"
  exit 1
fi
mkdir -p "$logs"

export WINE="/usr/lib/wine/wine64"
export WINESERVER="/usr/lib/wine/wineserver"
[ -x "$WINE" ] || WINE="$(command -v wine64 || command -v wine)"
[ -x "$WINESERVER" ] || WINESERVER="$(command -v wineserver)"
export WINEPREFIX="$out/wine"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono and no Gecko: nothing here needs them, and their installers would
# ask to download.
export WINEDLLOVERRIDES="mscoree,mshtml="

xvfb_pid=""
cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT INT TERM

# A free display: another run may take the same number at the same moment,
# so a server that does not stay up means "try the next one".
n=""
for candidate in $(seq 150 199); do
  [ -e "/tmp/.X11-unix/X$candidate" ] || [ -e "/tmp/.X$candidate-lock" ] && continue
  Xvfb ":$candidate" -screen 0 1920x1080x24 -nolisten tcp >"$logs/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    [ -e "/tmp/.X11-unix/X$candidate" ] && break
    sleep 0.1
  done
  if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$candidate" ]; then n="$candidate"; break; fi
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$n" ] || { echo "windows: no free display" >&2; echo "0 passed, 1 failed"; exit 1; }
export DISPLAY=":$n"

"$WINE" wineboot.exe --init >"$logs/wineboot.log" 2>&1
# A crashing program (the crash handler's tests) ends without Wine's crash
# dialog, which on a display would wait for a click.
"$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >>"$logs/wineboot.log" 2>&1
"$WINESERVER" -w

passed=0
failed=0

# run_gtest NAME EXE: the whole executable in one Wine process; its counts
# from GoogleTest's summary, or one failure when it ended without one.
run_gtest() {
  local name=$1 exe=$2 log="$logs/$1.log"
  if [ ! -f "$exe" ]; then
    echo "$name: $exe was not built"
    failed=$((failed + 1))
    return
  fi
  (cd "$out" && "$WINE" "$exe" --gtest_brief=1) >"$log" 2>&1
  local rc=$?
  local p f
  p=$(grep -Eo '^\[  PASSED  \] [0-9]+' "$log" | grep -Eo '[0-9]+$' | tail -n1)
  f=$(grep -Eo '^\[  FAILED  \] [0-9]+ tests?, listed below' "$log" | grep -Eo '[0-9]+' | tail -n1)
  p=${p:-0}
  f=${f:-0}
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  passed=$((passed + p))
  failed=$((failed + f))
  echo "$name: $p passed, $f failed"
  [ "$rc" -eq 0 ] || tail -n 60 "$log"
}

run_gtest core "$out/host_core_windows_tests.exe"
run_gtest platform "$out/host_windows_tests.exe"

bash "$here/installer_test.sh" "$out" >"$logs/installer.log" 2>&1
rc=$?
grep -E '^(ok|FAIL) ' "$logs/installer.log"
ip=$(grep -c '^ok ' "$logs/installer.log")
if_=$(grep -c '^FAIL ' "$logs/installer.log")
if [ "$rc" -ne 0 ] && [ "$if_" -eq 0 ]; then if_=1; tail -n 30 "$logs/installer.log"; fi
passed=$((passed + ip))
failed=$((failed + if_))

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
