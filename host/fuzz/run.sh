#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan, coverage)
# in build-fuzz/ and runs each for SECONDS seconds from the seed corpus.
# Exits non-zero when a target crashes or finds a failing input; the input
# and the log are kept in build-fuzz/findings/.
#   host/fuzz/run.sh SECONDS
set -euo pipefail
seconds="${1:-20}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TOVIRA_FUZZ_BUILD:-$root/build-fuzz}"
targets=(fuzz_local_db fuzz_vault fuzz_answers)

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOVIRA_FUZZ=ON -DTOVIRA_SANITIZE=ON -DTOVIRA_BUILD_BACKEND=OFF -DTOVIRA_LINUX_PLATFORM=OFF >/dev/null
fi
ninja -C "$build" -j2 "${targets[@]}" >/dev/null

findings="$build/findings"
mkdir -p "$findings"
status=0
for t in "${targets[@]}"; do
  corpus="$(mktemp -d)"
  cp "$root/host/fuzz/corpus/$t/"* "$corpus/" 2>/dev/null || true
  log="$findings/$t.log"
  if "$build/$t" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/$t-" "$corpus" >"$log" 2>&1; then
    echo "fuzz: $t ok ($(grep -o 'Done [0-9]* runs' "$log" | awk '{print $2}' || true) runs in ${seconds}s)"
  else
    echo "fuzz: $t FAILED, see $log" >&2
    tail -n 30 "$log" >&2
    status=1
  fi
  rm -rf "$corpus"
done
exit $status
