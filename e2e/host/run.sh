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
for tool in Xvfb xprop xwininfo xdotool; do
  command -v "$tool" >/dev/null || { echo "host e2e: $tool is missing (scripts/deps.sh)" >&2; echo "0 passed, 1 failed"; exit 1; }
done

# WebKitGTK's bubblewrap sandbox cannot set up its namespaces inside many
# containers, and its accelerated compositing wants a GPU that Xvfb lacks
# (software rendering also keeps screenshots stable). On our Debian 12
# machines the pages load without them too; they guard CI hosts where they
# would not. They concern this test run only, never the program.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
# Quieter GTK without an accessibility bus.
export NO_AT_BRIDGE=1

work="$(mktemp -d /tmp/tovira-host-e2e.XXXXXX)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A free display: another run may take the same number at the same moment,
# so a server that does not stay up means "try the next one".
n=""
for candidate in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$candidate" ] || [ -e "/tmp/.X$candidate-lock" ] && continue
  Xvfb ":$candidate" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    [ -e "/tmp/.X11-unix/X$candidate" ] && break
    sleep 0.1
  done
  sleep 0.2
  if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$candidate" ]; then n="$candidate"; break; fi
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$n" ] || { echo "host e2e: no free display" >&2; echo "0 passed, 1 failed"; exit 1; }
export DISPLAY=":$n"

status=0
python3 "$here/host_e2e.py" --binary "$binary" --work "$work" ${TOVIRA_E2E_ONLY:+-k "$TOVIRA_E2E_ONLY"} || status=$?
exit "$status"
