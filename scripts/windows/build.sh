#!/usr/bin/env bash
# Cross-builds the Windows host into build-windows/ with mingw-w64: fetches
# and checks the third-party sources first (scripts/windows/third_party.sh),
# then configures and builds. Extra arguments go to ninja (targets, -k 0).
#
#   scripts/windows/build.sh [NINJA ARGS...]
#
# TOVIRA_WINDOWS_BUILD_TYPE: Release (the default; what is shipped) or Test
# (quick to build, what ./test runs). TOVIRA_WINDOWS_UI_BUILD=OFF embeds
# ui/dist as it is instead of building the UI first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$root/build-windows"
build_type="${TOVIRA_WINDOWS_BUILD_TYPE:-Release}"
# The cross toolchain, Wine for the tests, NSIS for the installer and
# ImageMagick for the icon; installed when missing, as scripts/deps.sh does
# for the Linux build.
missing=()
for p in g++-mingw-w64-x86-64-posix wine64 nsis imagemagick cmake ninja-build curl; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi
"$root/scripts/windows/third_party.sh" "$out/third_party"
if [ ! -f "$out/CMakeCache.txt" ] || ! grep -qx "CMAKE_BUILD_TYPE:STRING=$build_type" "$out/CMakeCache.txt"; then
  cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DTOVIRA_THIRD_PARTY="$out/third_party" -DTOVIRA_BUILD_HOST=ON \
    -DTOVIRA_UI_BUILD="${TOVIRA_WINDOWS_UI_BUILD:-ON}" >/dev/null
fi
ninja -C "$out" "$@"
