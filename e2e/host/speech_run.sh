#!/usr/bin/env bash
# Dictation on the real host with the real offline recogniser.
#
#   e2e/host/speech_run.sh [path/to/tovira]            the test
#   e2e/host/speech_run.sh --bench [path/to/tovira]    the figure for ./bench
#
# Starts, in a private runtime directory, Xvfb on a free display and a
# PulseAudio daemon in user mode (ends itself when idle, --exit-idle-time)
# with one null sink whose monitor is the default source; espeak-ng's speech
# is played into that sink. Stops both afterwards. Prints "N passed, N failed"
# last (the test) and exits non-zero on a failure.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bench=""
if [ "${1:-}" = "--bench" ]; then bench=1; shift; fi
binary="${1:-$root/build/tovira}"
fail() { echo "speech e2e: $*" >&2; echo "0 passed, 1 failed"; exit 1; }
[ -x "$binary" ] || fail "$binary is missing; build first"
for tool in Xvfb pulseaudio paplay espeak-ng sox; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh)"
done

export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export NO_AT_BRIDGE=1

work="$(mktemp -d /tmp/tovira-speech-e2e.XXXXXX)"
xvfb_pid=""
pulse_pid=""
cleanup() {
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# --- PulseAudio: private runtime, state and home, so nothing of a desktop
# session's sound server is touched or used.
mkdir -p "$work/pulse/run" "$work/pulse/home" "$work/pulse/state"
chmod 700 "$work/pulse/run"
cat >"$work/pulse/default.pa" <<'PA'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=dictation rate=16000 channels=1
set-default-sink dictation
set-default-source dictation.monitor
PA
pulse_env=(env HOME="$work/pulse/home" XDG_RUNTIME_DIR="$work/pulse/run"
  PULSE_RUNTIME_PATH="$work/pulse/run/pulse" PULSE_STATE_PATH="$work/pulse/state"
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/pulse/no-bus")
"${pulse_env[@]}" pulseaudio -n -F "$work/pulse/default.pa" --daemonize=no --exit-idle-time=120 \
  --use-pid-file=no --disallow-module-loading >"$work/pulse.log" 2>&1 &
pulse_pid=$!
export PULSE_SERVER="unix:$work/pulse/run/pulse/native"
for _ in $(seq 1 200); do
  [ -S "$work/pulse/run/pulse/native" ] && break
  kill -0 "$pulse_pid" 2>/dev/null || { cat "$work/pulse.log"; fail "pulseaudio did not start"; }
  sleep 0.1
done
[ -S "$work/pulse/run/pulse/native" ] || fail "pulseaudio did not open its socket"

# --- a free display (as in run.sh)
n=""
for candidate in $(seq 141 190); do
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
[ -n "$n" ] || fail "no free display"
export DISPLAY=":$n"

status=0
decoder="$(dirname "$binary")/speech_decode_bench"
[ -z "$bench" ] || [ -x "$decoder" ] || fail "$decoder is missing; build first"
python3 "$here/speech_e2e.py" ${bench:+--bench --decoder "$decoder"} --binary "$binary" --work "$work" || status=$?
exit "$status"
