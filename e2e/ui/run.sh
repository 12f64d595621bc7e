#!/usr/bin/env bash
# End-to-end tests of the UI against a running backend stand-in:
#  1. headless Chromium against the UI's development server (plain browser,
#     host fallbacks);
#  2. when build/tovira exists and Xvfb is installed, the UI inside the real
#     host under a virtual display (host_run.sh).
# Prints "N passed, N failed" last (both suites summed); exits non-zero on
# failure. Skips with "0 passed, 0 failed" when build/tovira-backend is absent.
#
# To run a few browser suites alone while working on them:
#   E2E_SUITES="projects time" E2E_HOST=0 e2e/ui/run.sh
# (names are the files' stems; E2E_HOST=0 skips the in-host suite).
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
# The suites may replace the backend (a retried test gets a fresh one); the
# running one's id is always in $logs/backend.pid.
stop_backend() {
  local p
  p=$(cat "$logs/backend.pid" 2>/dev/null) || return 0
  kill "$p" 2>/dev/null
  while kill -0 "$p" 2>/dev/null && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$p/stat" 2>/dev/null; do sleep 0.05; done
}
cleanup() {
  stop_backend
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$logs"
}
trap cleanup EXIT

# Invitation mails go to a local SMTP mailbox on loopback; suites read them from MAIL_DIR.
mkdir -p "$logs/mail"
/usr/bin/python3 "$root/e2e/mail/smtp_sink.py" "$logs/mail" >"$logs/smtp.json" 2>"$logs/smtp.log" &
pids+=("$!")
for _ in $(seq 1 100); do [ -s "$logs/smtp.json" ] && break; sleep 0.1; done
smtp_url=$(sed -E 's/.*"(smtp:[^"]*)".*/\1/' "$logs/smtp.json" 2>/dev/null)
export SMTP_URL="$smtp_url" MAIL_DIR="$logs/mail"
smtp_args=()
[ -n "$smtp_url" ] && smtp_args=(--smtp "$smtp_url")

# Test controls (the game's "today", a game page of the test's own) only add
# routes under /test/v1 that the game suites use.
"$backend" --port "$bport" --memory --test-controls "${smtp_args[@]}" >"$logs/backend.log" 2>&1 &
echo "$!" >"$logs/backend.pid"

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
# Every *.test.mjs file is one browser suite; the shell suite stops the
# backend in its last test, so it runs last. Their closing lines are summed.
passed=0
failed=0
rc=0
suites=$(ls "$here"/*.test.mjs | grep -v '/browser.test.mjs$'; echo "$here/browser.test.mjs")
if [ -n "${E2E_SUITES:-}" ]; then
  suites=$(for s in $E2E_SUITES; do echo "$here/$s.test.mjs"; done)
fi
for suite in $suites; do
  UI_URL="http://127.0.0.1:$uport/" BACKEND_URL="http://127.0.0.1:$bport" BACKEND_BIN="$backend" \
    BACKEND_PID_FILE="$logs/backend.pid" BACKEND_LOG="$logs/backend.log" node "$suite" | tee "$logs/suite.out" | grep -v -E '^[0-9]+ passed, [0-9]+ failed'
  src=${PIPESTATUS[0]}
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$logs/suite.out" | tail -n1)
  sp=$(sed -E 's/^([0-9]+) passed.*/\1/' <<<"${line:-0 passed, 1 failed}")
  sf=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"${line:-0 passed, 1 failed}")
  [ "$src" -ne 0 ] && [ "$sf" -eq 0 ] && sf=1
  [ "$src" -ne 0 ] && rc=1
  passed=$((passed + sp))
  failed=$((failed + sf))
done
if [ "$rc" -ne 0 ]; then
  echo "--- backend log"; tail -n 20 "$logs/backend.log"
  echo "--- vite log"; tail -n 20 "$logs/vite.log"
fi

# Stop the browser suite's servers before the host suite takes the fixed port.
stop_backend
for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
wait 2>/dev/null
pids=()

if [ "${E2E_HOST:-1}" = 0 ]; then
  echo "E2E_HOST=0: UI-in-host tests not run"
elif [ -x "$root/build/tovira" ] && command -v Xvfb >/dev/null; then
  echo "== UI in the real host"
  "$here/host_run.sh" "$root/build/tovira" | tee "$logs/host.out" | grep -v -E '^[0-9]+ passed, [0-9]+ failed'
  hrc=${PIPESTATUS[0]}
  hline=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$logs/host.out" | tail -n1)
  hp=$(sed -E 's/^([0-9]+) passed.*/\1/' <<<"${hline:-0 passed, 1 failed}")
  hf=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"${hline:-0 passed, 1 failed}")
  [ "$hrc" -ne 0 ] && [ "$hf" -eq 0 ] && hf=1
  passed=$((passed + hp))
  failed=$((failed + hf))
else
  echo "build/tovira or Xvfb missing: UI-in-host tests not run"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
