#!/usr/bin/env bash
# Real-host gallery pictures (docs/gallery/host-*.png): the host under Xvfb
# (a window manager is not needed), then host_gallery.py.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
binary="${1:-$root/build/tovira}"
[ -x "$binary" ] && command -v Xvfb >/dev/null || { echo "no tovira binary or no Xvfb"; exit 1; }
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export NO_AT_BRIDGE=1
xpid=""
cleanup() { [ -n "$xpid" ] && kill "$xpid" 2>/dev/null; wait 2>/dev/null; }
trap cleanup EXIT INT TERM
for n in $(seq 241 290); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then break; fi
done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n"
python3 "$here/host_gallery.py" --binary "$binary" --out "$root/docs/gallery"
