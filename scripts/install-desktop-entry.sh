#!/usr/bin/env bash
# Installs the desktop entry of the program for the current user, so links of
# the scheme qelt-widget:// (sign-in callback, invitations) start it; a running
# instance receives them through its single-instance socket.
#
#   scripts/install-desktop-entry.sh [path/to/tovira]      (default: build/tovira)
#
# Writes $XDG_DATA_HOME/applications/at.qelt.widget.desktop and makes it the
# default handler of x-scheme-handler/qelt-widget ($XDG_CONFIG_HOME/mimeapps.list).
# Running it again replaces both; nothing else is touched.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="$(realpath "${1:-$here/build/tovira}")"
[ -x "$binary" ] || { echo "install-desktop-entry: $binary is not an executable" >&2; exit 1; }

data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
config_home="${XDG_CONFIG_HOME:-$HOME/.config}"
apps="$data_home/applications"
entry="$apps/at.qelt.widget.desktop"
mkdir -p "$apps" "$config_home"

# Exec quoting of the desktop entry format: the path in double quotes with
# ", `, $ and \ escaped (and backslashes doubled once more for the key file).
quoted="$(printf '%s' "$binary" | sed -e 's/\\/\\\\\\\\/g' -e 's/["`$]/\\\\&/g' -e 's/%/%%/g')"
tmp="$(mktemp "$apps/.at.qelt.widget.XXXXXX")"
cat >"$tmp" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Tovira
Comment=QELT Desktop-Widget
Exec="$quoted" %u
Terminal=false
NoDisplay=true
MimeType=x-scheme-handler/qelt-widget;
Categories=Office;ProjectManagement;
DESKTOP
mv "$tmp" "$entry"

if command -v xdg-mime >/dev/null 2>&1; then
  XDG_DATA_HOME="$data_home" XDG_CONFIG_HOME="$config_home" xdg-mime default at.qelt.widget.desktop x-scheme-handler/qelt-widget
else
  list="$config_home/mimeapps.list"
  touch "$list"
  grep -v '^x-scheme-handler/qelt-widget=' "$list" >"$list.tmp" || true
  if grep -q '^\[Default Applications\]' "$list.tmp"; then
    sed -i '/^\[Default Applications\]/a x-scheme-handler/qelt-widget=at.qelt.widget.desktop' "$list.tmp"
  else
    printf '[Default Applications]\nx-scheme-handler/qelt-widget=at.qelt.widget.desktop\n' >>"$list.tmp"
  fi
  mv "$list.tmp" "$list"
fi
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$apps" || true
echo "install-desktop-entry: qelt-widget:// links open $binary ($entry)"
