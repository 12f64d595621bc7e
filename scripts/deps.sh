#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian 12 machine: Debian packages
# (build tools, libraries, test tools) and the UI's npm packages. Each step is
# skipped when it is already done, so calling this again is cheap.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

APT_PACKAGES=(
  # build
  cmake ninja-build pkg-config g++ clang libclang-rt-14-dev
  # C++ libraries
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libsimdjson-dev
  libsqlcipher-dev libsqlite3-dev libssl-dev libsodium-dev libcurl4-openssl-dev
  libboost-dev libboost-system-dev libqrencode-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libayatana-appindicator3-dev libx11-dev
  # run and test tools
  xvfb xauth xdotool x11-utils openbox wmctrl imagemagick dbus dbus-x11 gnome-keyring libsecret-tools
  oathtool
  minisign espeak-ng sox chromium
  # drag source of the host e2e tests (e2e/host/drag_source.py)
  python3-gi gir1.2-gtk-3.0
  # invitation mails: the stand-in sends over SMTP to a loopback mailbox
  python3-aiosmtpd
  # calendar files the stand-in reads as a provider's events
  libical-dev
  # offline speech recognition and the sound server it listens through
  pocketsphinx pocketsphinx-en-us libpocketsphinx-dev libsphinxbase-dev
  libpulse-dev pulseaudio pulseaudio-utils
  # time zones of the stand-in's assistant (today in the user's zone)
  libicu-dev
  # the stand-in's PostgreSQL store: server for throw-away test clusters, client
  # library, pgTAP and its runner
  postgresql-15 postgresql-15-pgtap libpq-dev libtap-parser-sourcehandler-pgtap-perl
)
# Node.js: any 20+ install will do (a machine may carry one with npm bundled).
command -v npm >/dev/null 2>&1 || APT_PACKAGES+=(nodejs npm)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "deps: installing ${missing[*]}" >&2
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  # The PostgreSQL tests start throw-away clusters of their own: the server
  # package brings no system cluster and no running service with it.
  if printf '%s\n' "${missing[@]}" | grep -qx 'postgresql-15'; then
    $SUDO mkdir -p /etc/postgresql-common/createcluster.d
    echo "create_main_cluster = false" | $SUDO tee /etc/postgresql-common/createcluster.d/tovira-no-main-cluster.conf >/dev/null
  fi
  $SUDO apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages of the UI, installed from the committed lock file.
if [ -f "$here/ui/package-lock.json" ]; then
  stamp="$here/ui/node_modules/.deps-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$here/ui/package-lock.json" "$stamp"; then
    echo "deps: npm ci in ui/" >&2
    (cd "$here/ui" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp "$here/ui/package-lock.json" "$stamp"
  fi
fi
