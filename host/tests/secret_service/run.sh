#!/usr/bin/env bash
# Runs the credential vault against a real Secret Service: gnome-keyring in
# a D-Bus session of its own, with a throwaway HOME and an unlocked test
# keyring, so nothing touches the user's own keyring and nothing is left
# behind. First a probe with secret-tool shows the service works, then the
# test binary (the vault over the linux platform's libsecret store) runs.
#   host/tests/secret_service/run.sh [TEST-BINARY]
# Exit status: the test binary's; 2 when it is not built; 3 when the
# Secret Service could not be started.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
bin="${1:-$root/build/vault_secret_service_test}"
if [ ! -x "$bin" ]; then
  echo "secret-service: $bin is not built (it needs the linux platform's credential store)" >&2
  exit 2
fi
for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
  command -v "$tool" >/dev/null || { echo "secret-service: $tool is missing" >&2; exit 3; }
done

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run" "$home/.local/share" "$home/.config" "$home/.cache"
chmod 700 "$home/run"

# The sanitizer settings pass through: GLib keeps small allocations for the
# life of the process, which a leak check would report.
env -i PATH="$PATH" HOME="$home" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share" \
  XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" TEST_BINARY="$bin" \
  dbus-run-session -- bash -c '
    set -euo pipefail
    # Creates (or unlocks) the login keyring with the test password and
    # registers org.freedesktop.secrets on this session bus.
    eval "$(printf "tovira-test-password" | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL
    probe="probe-$$"
    printf "%s" "$probe" | secret-tool store --label="tovira probe" service at.qelt.widget.probe account probe \
      || { echo "secret-service: could not store a probe secret" >&2; exit 3; }
    [ "$(secret-tool lookup service at.qelt.widget.probe account probe)" = "$probe" ] \
      || { echo "secret-service: the probe secret did not read back" >&2; exit 3; }
    secret-tool clear service at.qelt.widget.probe account probe
    exec "$TEST_BINARY"
  '
