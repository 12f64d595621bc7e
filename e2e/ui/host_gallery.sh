#!/usr/bin/env bash
# Real-host gallery pictures (docs/gallery/host-*.png): the host under Xvfb
# (a window manager is not needed; the panel is pinned), the backend stand-in
# on the address the host build embeds, then host_gallery.py.
#
#   e2e/ui/host_gallery.sh [path/to/tovira] [host_gallery.py options]
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
binary="${1:-$root/build/tovira}"
shift || true
backend="${TOVIRA_BACKEND:-$(dirname "$binary")/tovira-backend}"
port=54321
[ -x "$binary" ] && [ -x "$backend" ] && command -v Xvfb >/dev/null || { echo "no tovira binary, no backend or no Xvfb"; exit 1; }
if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
  echo "port $port is taken; the host build embeds that backend address"
  exit 1
fi
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export NO_AT_BRIDGE=1
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; }
trap cleanup EXIT INT TERM
for n in $(seq 241 290); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then break; fi
done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=("$!")
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n"
"$backend" --port "$port" --memory --timezone Europe/Berlin >/dev/null 2>&1 &
pids+=("$!")
for _ in $(seq 1 100); do curl -s -o /dev/null "http://127.0.0.1:$port/site/terms" && break; sleep 0.1; done
/usr/bin/python3 "$here/host_gallery.py" --binary "$binary" --out "${GALLERY_DIR:-$root/docs/gallery}" "$@"
