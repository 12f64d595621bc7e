#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan, coverage)
# in build-fuzz/ and runs each from the seed corpus, for a time or for a
# number of executions. Exits non-zero when a target crashes or finds a
# failing input; the input and the log are kept in build-fuzz/findings/.
#   host/fuzz/run.sh [SECONDS]            each target for SECONDS (default 20)
#   host/fuzz/run.sh --runs N [--jobs J] [--max-seconds S]
#                                         each target for N executions in all,
#                                         shared by J parallel jobs (default 1),
#                                         stopping early after S seconds
#   host/fuzz/run.sh --list               prints the targets' names
# More options:
#   --target T     only target T
#   --corpus DIR   keep the corpus in DIR (made from the seed corpus when it
#                  is empty) instead of a fresh copy removed afterwards, so a
#                  later run goes on from what this one found
# Prints per target the executions done, the time taken and the rate.
set -euo pipefail
seconds=20
runs=""
jobs=1
max_seconds=0
only=""
keep_corpus=""
targets=(fuzz_local_db fuzz_vault fuzz_answers)
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --max-seconds) max_seconds="$2"; shift 2 ;;
    --target) only="$2"; shift 2 ;;
    --corpus) keep_corpus="$2"; shift 2 ;;
    --list) printf '%s\n' "${targets[@]}"; exit 0 ;;
    *) seconds="$1"; shift ;;
  esac
done
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# The targets' files (the local database's) go to memory-backed storage where
# the machine has it: every write transaction ends in an fsync (about half
# of the local database target's time on this machine's disk), and what is
# explored here is the code, not the disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
build="${TOVIRA_FUZZ_BUILD:-$root/build-fuzz}"
if [ -n "$only" ]; then
  [[ " ${targets[*]} " == *" $only "* ]] || { echo "unknown target $only" >&2; exit 2; }
  targets=("$only")
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOVIRA_FUZZ=ON -DTOVIRA_SANITIZE=ON -DTOVIRA_BUILD_BACKEND=OFF -DTOVIRA_LINUX_PLATFORM=OFF >/dev/null
fi
ninja -C "$build" -j2 "${targets[@]}" >/dev/null

findings="$build/findings"
mkdir -p "$findings"
status=0
for t in "${targets[@]}"; do
  if [ -n "$keep_corpus" ]; then
    corpus="$keep_corpus"
    mkdir -p "$corpus"
  else
    corpus="$(mktemp -d)"
  fi
  [ -n "$(ls -A "$corpus")" ] || cp "$root/host/fuzz/corpus/$t/"* "$corpus/" 2>/dev/null || true
  log="$findings/$t.log"
  rm -f "$findings/$t".job-*.log
  common=(-timeout=60 -rss_limit_mb=2048 -artifact_prefix="$findings/$t-")
  [ -n "$runs" ] && [ "$max_seconds" -gt 0 ] && common+=(-max_total_time="$max_seconds")
  begin=$(date +%s%N)
  rc=0
  if [ -z "$runs" ]; then
    "$build/$t" -max_total_time="$seconds" "${common[@]}" "$corpus" >"$log" 2>&1 || rc=$?
  elif [ "$jobs" -le 1 ]; then
    "$build/$t" -runs="$runs" "${common[@]}" "$corpus" >"$log" 2>&1 || rc=$?
  else
    # Parallel jobs share the corpus directory and pick up each other's
    # finds; each does its part of the executions. libFuzzer writes one log
    # per job into the working directory.
    per_job=$(( (runs + jobs - 1) / jobs ))
    (cd "$findings" && "$build/$t" -runs="$per_job" -jobs="$jobs" -workers="$jobs" -reload=1 \
      "${common[@]}" "$corpus" >"$log" 2>&1) || rc=$?
    for j in $(seq 0 $((jobs - 1))); do
      if [ -f "$findings/fuzz-$j.log" ]; then mv "$findings/fuzz-$j.log" "$findings/$t.job-$j.log"; fi
    done
  fi
  elapsed_ms=$(( ($(date +%s%N) - begin) / 1000000 ))
  # Executions: the "Done N runs" line of each job's log (the main log also
  # repeats them) or of the one log without jobs.
  logs=("$log")
  if [ -n "$runs" ] && [ "$jobs" -gt 1 ]; then logs=("$findings/$t".job-*.log); fi
  done_runs=$(cat "${logs[@]}" 2>/dev/null | grep -o 'Done [0-9]* runs' | awk '{n += $2} END {print n + 0}' || true)
  if [ "$rc" -eq 0 ] && [ "$done_runs" -gt 0 ]; then
    awk -v t="$t" -v n="$done_runs" -v ms="$elapsed_ms" \
      'BEGIN { printf "fuzz: %s ok (%d runs in %.0fs, %.0f runs/s)\n", t, n, ms / 1000, n * 1000 / (ms > 0 ? ms : 1) }'
  else
    echo "fuzz: $t FAILED, see $log" >&2
    tail -n 30 "$log" "$findings/$t".job-*.log 2>/dev/null >&2 || true
    status=1
  fi
  [ -n "$keep_corpus" ] || rm -rf "$corpus"
done
exit $status
