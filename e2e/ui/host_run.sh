#!/usr/bin/env bash
# The UI inside the real host (build/tovira) under a virtual display, with the
# backend stand-in on the address the host build embeds (127.0.0.1:54321).
#
#   e2e/ui/host_run.sh [path/to/tovira]
#
# Prints "N passed, N failed" last; exits non-zero on a failure.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
binary="${1:-$root/build/tovira}"
backend="${TOVIRA_BACKEND:-$root/build/tovira-backend}"
for f in "$binary" "$backend"; do
  [ -x "$f" ] || { echo "ui host e2e: $f is missing; build first"; echo "0 passed, 1 failed"; exit 1; }
done
# The host embeds the backend address it was built with; a build configured
# with another TOVIRA_BACKEND_URL (a second work tree) runs its own stand-in
# on that port, so two runs on one machine do not meet.
port=54321
cache="$(dirname "$binary")/CMakeCache.txt"
if [ -f "$cache" ]; then
  built=$(sed -n -E 's|^TOVIRA_BACKEND_URL:STRING=http://127\.0\.0\.1:([0-9]+)/?$|\1|p' "$cache")
  [ -n "$built" ] && port="$built"
fi
export TOVIRA_E2E_BACKEND="http://127.0.0.1:$port"
command -v Xvfb >/dev/null || { echo "ui host e2e: Xvfb missing"; echo "0 passed, 1 failed"; exit 1; }
if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
  echo "ui host e2e: port $port is taken; the host build embeds that backend address"
  echo "0 passed, 1 failed"
  exit 1
fi

# Same container settings as the host suite (no WebKit sandbox, no GPU).
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export NO_AT_BRIDGE=1

work="$(mktemp -d /tmp/tovira-ui-host-e2e.XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

pick_display() {
  for n in $(seq 141 190); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then echo "$n"; return 0; fi
  done
  return 1
}
n="$(pick_display)" || { echo "no free display"; echo "0 passed, 1 failed"; exit 1; }
# -noreset: by default the X server starts afresh whenever its last client
# leaves, which happens between two tests; a program connecting during that
# reset (openbox at the start of the next test) fails at once.
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=("$!")
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n"

# Invitation mails go to a local SMTP mailbox on loopback; suites read them
# from TOVIRA_E2E_MAIL_DIR.
mkdir -p "$work/mail"
/usr/bin/python3 "$root/e2e/mail/smtp_sink.py" "$work/mail" >"$work/smtp.json" 2>"$work/smtp.log" &
pids+=("$!")
for _ in $(seq 1 100); do [ -s "$work/smtp.json" ] && break; sleep 0.1; done
smtp_url=$(sed -n -E 's/.*"(smtp:[^"]*)".*/\1/p' "$work/smtp.json" 2>/dev/null)
[ -n "$smtp_url" ] || { echo "ui host e2e: the mailbox did not start"; cat "$work/smtp.log"; echo "0 passed, 1 failed"; exit 1; }
export TOVIRA_E2E_MAIL_DIR="$work/mail"

# Test controls: the game suite serves a game page of its own.
"$backend" --port "$port" --memory --smtp "$smtp_url" --test-controls >"$work/backend.log" 2>&1 &
pids+=("$!")
for _ in $(seq 1 100); do curl -s -o /dev/null "http://127.0.0.1:$port/site/terms" && break; sleep 0.1; done

# Each host_*_e2e.py is one suite; their closing lines are summed.
passed=0
failed=0
# E2E_HOST_SUITES="tasks settings" runs only those (the files' middle names).
suites=$(ls "$here"/host_*e2e.py)
if [ -n "${E2E_HOST_SUITES:-}" ]; then
  suites=$(for s in $E2E_HOST_SUITES; do echo "$here/host_${s}_e2e.py"; done)
fi
for suite in $suites; do
  python3 "$suite" --binary "$binary" --work "$work" | tee "$work/suite.out" | grep -v -E '^[0-9]+ passed, [0-9]+ failed'
  src=${PIPESTATUS[0]}
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$work/suite.out" | tail -n1)
  sp=$(sed -E 's/^([0-9]+) passed.*/\1/' <<<"${line:-0 passed, 1 failed}")
  sf=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"${line:-0 passed, 1 failed}")
  [ "$src" -ne 0 ] && [ "$sf" -eq 0 ] && sf=1
  passed=$((passed + sp))
  failed=$((failed + sf))
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
