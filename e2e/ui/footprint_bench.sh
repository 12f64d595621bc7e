#!/usr/bin/env bash
# Footprint and start-up of the real host, each beside a baseline measured in
# the same run (see footprint_bench.py):
#   footprint: the host's summed PSS and idle CPU, 10,000 tasks synced, beside
#              Chromium in app mode showing the same built UI;
#   startup:   a signed-in host's restart to the dock's first frame and to the
#              panel's 10,000 tasks, beside an empty WebKitGTK window.
#
#   e2e/ui/footprint_bench.sh [path/to/tovira] [footprint|startup ...]
#
# Starts Xvfb on a free display, the backend stand-in on the address the host
# build embeds, and (footprint) a static server of ui/dist on loopback; stops
# all of it afterwards, also on a failure. Needs Xvfb, chromium, python3-gi
# with WebKit2 4.1, dbus and gnome-keyring (scripts/deps.sh); prints a note
# and ends without figures when the host binary or Xvfb is missing.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
binary="${1:-}"
[ $# -gt 0 ] && shift
which=("$@")
[ ${#which[@]} -eq 0 ] && which=(footprint startup)
if [ -z "$binary" ]; then
  for b in "$root/build-release/tovira" "$root/build/tovira"; do [ -x "$b" ] && { binary=$b; break; }; done
fi
if [ -z "$binary" ] || [ ! -x "$binary" ] || ! command -v Xvfb >/dev/null; then
  echo "footprint bench: no tovira binary or no Xvfb; skipped"
  exit 0
fi
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"
backend="${TOVIRA_BACKEND:-}"
if [ -z "$backend" ]; then
  for b in "$(dirname "$binary")/tovira-backend" "$root/build-release/tovira-backend" "$root/build/tovira-backend"; do
    [ -x "$b" ] && { backend=$b; break; }
  done
fi
[ -n "$backend" ] || { echo "footprint bench: no tovira-backend"; exit 1; }

# The host embeds the backend address it was built with (as host_run.sh).
port=54321
cache="$(dirname "$binary")/CMakeCache.txt"
if [ -f "$cache" ]; then
  built=$(sed -n -E 's|^TOVIRA_BACKEND_URL:STRING=http://127\.0\.0\.1:([0-9]+)/?$|\1|p' "$cache")
  [ -n "$built" ] && port="$built"
fi
if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
  echo "footprint bench: port $port is taken; the host build embeds that backend address"
  exit 1
fi
export TOVIRA_E2E_BACKEND="http://127.0.0.1:$port"

export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export NO_AT_BRIDGE=1

work="$(mktemp -d /tmp/tovira-footprint-bench.XXXXXX)"
pids=()
bench=""
cleanup() {
  local p
  # The benchmark first: it stops the hosts and browsers it started.
  [ -n "$bench" ] && kill "$bench" 2>/dev/null && wait "$bench" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' INT TERM

for n in $(seq 241 290); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then break; fi
done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=("$!")
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n"

"$backend" --port "$port" --memory >"$work/backend.log" 2>&1 &
pids+=("$!")
for _ in $(seq 1 100); do curl -s -o /dev/null "http://127.0.0.1:$port/site/terms" && break; sleep 0.1; done
curl -s -o /dev/null "http://127.0.0.1:$port/site/terms" || { echo "footprint bench: the stand-in did not start"; tail "$work/backend.log"; exit 1; }

rc=0
for what in "${which[@]}"; do
  extra=()
  if [ "$what" = footprint ]; then
    # The UI as the host build makes it (production build, the stand-in's
    # address), built into the work folder with one difference: the page
    # listens for the development "tovira:deep-link" event, the only way a
    # browser without the host can finish the sign-in. FOOTPRINT_UI_DIST
    # names such a build to serve instead.
    dist="${FOOTPRINT_UI_DIST:-}"
    if [ -z "$dist" ]; then
      dist="$work/dist"
      (cd "$root/ui" && VITE_BACKEND_URL="http://127.0.0.1:$port" VITE_SITE_URL="http://127.0.0.1:$port/site" node -e "
        import('vite').then((v) => v.build({ configFile: 'vite.config.ts', logLevel: 'error',
          define: { 'import.meta.env.DEV': 'true' }, build: { outDir: process.argv[1], emptyOutDir: true } }))" "$dist") \
        || { echo "footprint bench: the UI build failed"; rc=1; continue; }
    fi
    uport=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    (cd "$root/ui" && exec ./node_modules/.bin/vite preview --outDir "$dist" --host 127.0.0.1 --port "$uport" --strictPort) \
      >"$work/ui.log" 2>&1 &
    pids+=("$!")
    for _ in $(seq 1 150); do curl -fs -o /dev/null "http://127.0.0.1:$uport/" && break; sleep 0.2; done
    curl -fs -o /dev/null "http://127.0.0.1:$uport/" || { echo "footprint bench: the UI server did not start"; tail "$work/ui.log"; rc=1; continue; }
    extra=(--ui-url "http://127.0.0.1:$uport/")
  fi
  # FOOTPRINT_BENCH_ARGS: further options, e.g. "--idle 10 --runs 2" for a quick try.
  /usr/bin/python3 "$here/footprint_bench.py" "$what" --binary "$binary" "${extra[@]}" ${FOOTPRINT_BENCH_ARGS:-} &
  bench=$!
  wait "$bench" || rc=1
  bench=""
done
exit "$rc"
