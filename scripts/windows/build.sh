#!/usr/bin/env bash
# Cross-builds the Windows host into build-windows/ with mingw-w64: fetches
# and checks the third-party sources first (scripts/windows/third_party.sh),
# then configures and builds. Extra arguments go to ninja (targets, -k 0).
#
#   scripts/windows/build.sh [NINJA ARGS...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$root/build-windows"
"$root/scripts/windows/third_party.sh" "$out/third_party"
if [ ! -f "$out/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DTOVIRA_THIRD_PARTY="$out/third_party" -DTOVIRA_BUILD_HOST=ON >/dev/null
fi
ninja -C "$out" "$@"
