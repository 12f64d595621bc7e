#!/usr/bin/env bash
# Browser end-to-end tests of the UI: headless Chromium against the UI's
# development server (plain browser, host fallbacks) and a running backend
# stand-in. Prints "N passed, N failed" last; exits non-zero on failure.
# Skips with "0 passed, 0 failed" when build/tovira-backend is absent.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
backend="${TOVIRA_BACKEND:-$root/build/tovira-backend}"
if [ ! -x "$backend" ]; then
  echo "build/tovira-backend missing: skipping UI end-to-end tests"
  echo "0 passed, 0 failed"
  exit 0
fi
[ -d "$root/ui/node_modules" ] || (cd "$root/ui" && npm ci --no-audit --no-fund >/dev/null 2>&1)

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
bpid=$!
pids+=("$bpid")

(cd "$root/ui" && VITE_BACKEND_URL="http://127.0.0.1:$bport" VITE_SITE_URL="http://127.0.0.1:$bport/site" \
  exec ./node_modules/.bin/vite --host 127.0.0.1 --port "$uport" --strictPort --clearScreen false) >"$logs/vite.log" 2>&1 &
pids+=("$!")

up=0
for _ in $(seq 1 150); do
  if curl -s -o /dev/null "http://127.0.0.1:$bport/site/terms" && curl -fs -o /dev/null "http://127.0.0.1:$uport/"; then up=1; break; fi
  sleep 0.2
done
if [ "$up" -ne 1 ]; then
  echo "backend or UI server did not start"; tail -n 20 "$logs/backend.log" "$logs/vite.log"
  echo "0 passed, 1 failed"; exit 1
fi

cd "$root/ui"
# Every *.test.mjs file is one suite; their "N passed, N failed" lines are
# summed into the closing line. The shell suite stops the backend in its last
# test, so it runs last.
total_pass=0
total_fail=0
rc=0
for suite in $(ls "$here"/*.test.mjs | grep -v '/browser.test.mjs$') "$here/browser.test.mjs"; do
  out=$(UI_URL="http://127.0.0.1:$uport/" BACKEND_PID="$bpid" BACKEND_URL="http://127.0.0.1:$bport" node "$suite" 2>&1)
  [ $? -ne 0 ] && rc=1
  echo "$out" | sed '$d'
  last=$(echo "$out" | tail -n 1)
  p=$(echo "$last" | sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed$/\1/p')
  f=$(echo "$last" | sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed$/\2/p')
  if [ -z "$p" ]; then echo "$last"; p=0; f=1; rc=1; fi
  total_pass=$((total_pass + p))
  total_fail=$((total_fail + f))
done
echo "$total_pass passed, $total_fail failed"
if [ "$rc" -ne 0 ]; then
  echo "--- backend log"; tail -n 20 "$logs/backend.log"
  echo "--- vite log"; tail -n 20 "$logs/vite.log"
fi
exit "$rc"
