#!/usr/bin/env bash
# The PostgreSQL store's database tests: starts a throw-away PostgreSQL 15
# cluster (temporary directory, private socket, no TCP, no system service),
# applies the migrations of backend/sql/ (twice, to show a deployment can be
# brought up to date again), runs the pgTAP tests of backend/sql/tests/ and
# removes the cluster. Ends with "N passed, N failed".
set -uo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
cd "$root"

# Packages of this suite, installed when missing (also listed in scripts/deps.sh).
need=()
for p in postgresql-15 postgresql-15-pgtap libpq-dev libtap-parser-sourcehandler-pgtap-perl; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ "${#need[@]}" -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  # The PostgreSQL tests start throw-away clusters of their own: the server
  # package brings no system cluster and no running service with it.
  if printf '%s\n' "${need[@]}" | grep -qx 'postgresql-15'; then
    $SUDO mkdir -p /etc/postgresql-common/createcluster.d
    echo "create_main_cluster = false" | $SUDO tee /etc/postgresql-common/createcluster.d/tovira-no-main-cluster.conf >/dev/null
  fi
  $SUDO apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null ||
    { echo "could not install ${need[*]}"; echo "0 passed, 1 failed"; exit 1; }
fi

source backend/tests/postgres/cluster.sh
trap pg_cluster_stop EXIT
passed=0
failed=0

if ! pg_cluster_start; then echo "the cluster did not start"; echo "0 passed, 1 failed"; exit 1; fi
if pg_cluster_migrate backend/sql; then
  passed=$((passed + 1)); echo "ok - the migrations apply to an empty database"
else
  failed=$((failed + 1)); echo "not ok - the migrations apply to an empty database"
  echo "$passed passed, $failed failed"; exit 1
fi
# Each file again, as a fresh deployment tool would when unsure what ran.
again_ok=1
for f in backend/sql/[0-9]*.sql; do pg_psql -1 -f "$f" >/dev/null 2>"$pg_cluster_dir/again.log" || { again_ok=0; cat "$pg_cluster_dir/again.log"; }; done
if [ "$again_ok" -eq 1 ]; then passed=$((passed + 1)); echo "ok - every migration can be applied again";
else failed=$((failed + 1)); echo "not ok - every migration can be applied again"; fi

pg_psql -c "CREATE EXTENSION IF NOT EXISTS pgtap" >/dev/null
out="$pg_cluster_dir/prove.log"
pg_as_owner env PGHOST="$PGHOST" PGPORT="$PGPORT" PGUSER="$PGUSER" PGDATABASE="$PGDATABASE" \
  pg_prove --ext .sql -v backend/sql/tests/ >"$out" 2>&1
rc=$?
p=$(grep -cE '^ok [0-9]+' "$out")
f=$(grep -cE '^not ok [0-9]+' "$out")
grep -E '^(not ok|#)' "$out" | grep -v '^# Subtest' || true
if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; tail -n 30 "$out"; fi
passed=$((passed + p))
failed=$((failed + f))
echo "pgTAP: $p passed, $f failed"

# The same pushes through the embedded store and through PostgreSQL must give
# the same answers and rows (built by ./test before this suite runs).
parity="${TOVIRA_BUILD_DIR:-$root/build}/backend_store_parity_test"
if [ -x "$parity" ]; then
  # A fresh database: the parity test empties its tables between tests.
  pg_psql -d postgres -c "CREATE DATABASE parity" >/dev/null
  ( export PGDATABASE=parity; pg_cluster_migrate backend/sql ) >/dev/null
  TOVIRA_PG_URL="postgresql:///parity?host=$pg_cluster_dir&user=tovira" "$parity" --gtest_brief=1 >"$pg_cluster_dir/parity.log" 2>&1
  prc=$?
  pp=$(grep -Eo '\[  PASSED  \] [0-9]+' "$pg_cluster_dir/parity.log" | grep -Eo '[0-9]+$' || echo 0)
  pf=$(grep -Eo '\[  FAILED  \] [0-9]+ test' "$pg_cluster_dir/parity.log" | grep -Eo '^[^0-9]*[0-9]+' | grep -Eo '[0-9]+$' || echo 0)
  if [ "$prc" -ne 0 ]; then
    grep -vE '^\[ *(RUN|OK) ' "$pg_cluster_dir/parity.log" | head -n 120
    [ "${pf:-0}" -eq 0 ] && pf=1
  fi
  echo "store parity: ${pp:-0} passed, ${pf:-0} failed"
  passed=$((passed + ${pp:-0}))
  failed=$((failed + ${pf:-0}))
else
  echo "store parity: not built ($parity), skipped"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
