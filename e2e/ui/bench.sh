#!/usr/bin/env bash
# UI benchmark in the real host: data-open-ms of the panel beside the bare
# frame floor of the same show, then the sizes of the CSS and JS the host
# embeds (ui/dist, which the host build writes and embeds). Needs
# build-release/tovira or build/tovira and Xvfb; prints nothing but a note
# when they are missing.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
binary="${1:-}"
if [ -z "$binary" ]; then
  for b in "$root/build-release/tovira" "$root/build/tovira"; do [ -x "$b" ] && { binary=$b; break; }; done
fi
if [ -z "$binary" ] || ! command -v Xvfb >/dev/null; then
  echo "ui host bench: no tovira binary or no Xvfb; skipped"
  exit 0
fi
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export NO_AT_BRIDGE=1
xpid=""
cleanup() { [ -n "$xpid" ] && kill "$xpid" 2>/dev/null; wait 2>/dev/null; }
trap cleanup EXIT INT TERM
for n in $(seq 191 240); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then break; fi
done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n"
python3 "$here/host_open_bench.py" --binary "$binary"
rc=$?
"$here/bundle_sizes.sh" "$root/ui/dist"
exit "$rc"
