#!/usr/bin/env bash
# Cross-builds the Windows host into build-windows/ with mingw-w64: fetches
# and checks the third-party sources first (scripts/windows/third_party.sh),
# then configures and builds. Extra arguments go to ninja (targets, -k 0).
#
#   scripts/windows/build.sh [NINJA ARGS...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$root/build-windows"
# The cross toolchain, Wine for the tests, and what libsodium's configure
# needs; installed when missing, as scripts/deps.sh does for the Linux build.
missing=()
for p in g++-mingw-w64-x86-64-posix wine64 autoconf automake libtool cmake ninja-build curl; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi
"$root/scripts/windows/third_party.sh" "$out/third_party"
if [ ! -f "$out/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DTOVIRA_THIRD_PARTY="$out/third_party" -DTOVIRA_BUILD_HOST=ON >/dev/null
fi
ninja -C "$out" "$@"
