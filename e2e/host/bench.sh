#!/usr/bin/env bash
# Host benchmarks that need a display: starts its own Xvfb on a free display,
# runs build/host_linux_bench and prints its BENCH lines.
#
#   e2e/host/bench.sh [path/to/host_linux_bench]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
# The optimised build when there is one: the sanitizer build's leak report
# (WebKit's own allocations) would fail the run and distort the figure.
bench="${1:-}"
if [ -z "$bench" ]; then
  for b in "$root/build-release/host_linux_bench" "$root/build/host_linux_bench"; do [ -x "$b" ] && { bench=$b; break; }; done
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
[ -n "$bench" ] && [ -x "$bench" ] || { echo "host bench: host_linux_bench is missing; build first" >&2; exit 1; }
# Same WebKit settings as the e2e tests (see run.sh).
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent-tovira-bench-bus"

xvfb_pid=""
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; wait 2>/dev/null' EXIT INT TERM
n=""
for candidate in $(seq 141 190); do
  [ -e "/tmp/.X11-unix/X$candidate" ] || [ -e "/tmp/.X$candidate-lock" ] && continue
  Xvfb ":$candidate" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    [ -e "/tmp/.X11-unix/X$candidate" ] && break
    sleep 0.1
  done
  sleep 0.2
  if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$candidate" ]; then n="$candidate"; break; fi
  xvfb_pid=""
done
[ -n "$n" ] || { echo "host bench: no free display" >&2; exit 1; }
DISPLAY=":$n" timeout 300 "$bench"
