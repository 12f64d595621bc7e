#!/usr/bin/env bash
# End-to-end tests of the real host (build/tovira) under a virtual display.
#
#   e2e/host/run.sh [path/to/tovira]
#   TOVIRA_E2E_ONLY=shortcut e2e/host/run.sh     (only tests whose name contains it)
#
# Starts its own Xvfb (1920x1080) on a free display, runs the tests once
# without a window manager and once under openbox, stops everything it
# started, prints "N passed, N failed" last and exits non-zero on a failure.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
binary="${1:-$root/build/tovira}"
[ -x "$binary" ] || { echo "host e2e: $binary is missing; build first" >&2; echo "0 passed, 1 failed"; exit 1; }
for tool in Xvfb xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "host e2e: $tool is missing (scripts/deps.sh)" >&2; echo "0 passed, 1 failed"; exit 1; }
done

# WebKitGTK's bubblewrap sandbox cannot set up its namespaces inside most
# containers (and refuses to run as root); compositing mode needs GPU
# access that Xvfb lacks. Both only concern this test run, never the program.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
# Quieter GTK without an accessibility bus.
export NO_AT_BRIDGE=1

pick_display() {
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then echo "$n"; return 0; fi
  done
  return 1
}

work="$(mktemp -d /tmp/tovira-host-e2e.XXXXXX)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

n="$(pick_display)" || { echo "host e2e: no free display" >&2; echo "0 passed, 1 failed"; exit 1; }
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n"

status=0
python3 "$here/host_e2e.py" --binary "$binary" --work "$work" ${TOVIRA_E2E_ONLY:+-k "$TOVIRA_E2E_ONLY"} || status=$?
exit "$status"
