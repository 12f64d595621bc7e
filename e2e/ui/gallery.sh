#!/usr/bin/env bash
# Takes the look-and-feel gallery (docs/gallery/*.png) in headless Chromium:
# starts the backend stand-in and the UI server on loopback, runs
# gallery.mjs (or GALLERY_SCRIPT, another picture script of this folder),
# stops both. GALLERY_ONLY=regex limits the pictures taken.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
backend="${TOVIRA_BACKEND:-$root/build/tovira-backend}"
[ -x "$backend" ] || { echo "no backend stand-in at $backend"; exit 1; }

free_port() { node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'; }
bport=$(free_port)
uport=$(free_port)
logs=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$logs"
}
trap cleanup EXIT

"$backend" --port "$bport" --memory >"$logs/backend.log" 2>&1 &
pids+=("$!")
(cd "$root/ui" && VITE_BACKEND_URL="http://127.0.0.1:$bport" VITE_SITE_URL="http://127.0.0.1:$bport/site" \
  exec ./node_modules/.bin/vite --host 127.0.0.1 --port "$uport" --strictPort --clearScreen false) >"$logs/vite.log" 2>&1 &
pids+=("$!")
for _ in $(seq 1 150); do
  curl -s -o /dev/null "http://127.0.0.1:$bport/site/terms" && curl -fs -o /dev/null "http://127.0.0.1:$uport/" && break
  sleep 0.2
done
cd "$root/ui"
UI_URL="http://127.0.0.1:$uport/" GALLERY_DIR="${GALLERY_DIR:-$root/docs/gallery}" node "$here/${GALLERY_SCRIPT:-gallery.mjs}"
rc=$?
# Keep the checked-in pictures small: quantise them where pngquant exists.
if [ "$rc" -eq 0 ] && command -v pngquant >/dev/null; then
  pngquant --force --skip-if-larger --ext .png --quality 70-95 "${GALLERY_DIR:-$root/docs/gallery}"/*.png 2>/dev/null
  true
fi
exit "$rc"
