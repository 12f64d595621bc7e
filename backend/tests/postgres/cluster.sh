# A throw-away PostgreSQL 15 cluster: sourced by the scripts that need one.
#
#   pg_cluster_start      initdb into a temporary directory, start it on a
#                         private Unix socket (no TCP), export PGHOST/PGPORT/
#                         PGUSER/PGDATABASE and TOVIRA_PG_URL
#   pg_cluster_migrate    apply backend/sql/*.sql in order, each file once
#   pg_cluster_stop       stop the server and remove the directory
#
# No system service is used. As root the server runs as the `postgres`
# account (initdb refuses root).

PG_BIN=/usr/lib/postgresql/15/bin
pg_cluster_dir=""

pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

pg_cluster_start() {
  pg_cluster_dir=$(mktemp -d /tmp/tovira-pg.XXXXXX)
  [ "$(id -u)" -eq 0 ] && chown postgres: "$pg_cluster_dir"
  chmod 700 "$pg_cluster_dir"
  pg_as_owner "$PG_BIN/initdb" -D "$pg_cluster_dir/data" -U tovira -A trust -E UTF8 --locale=C.UTF-8 \
    >"$pg_cluster_dir/initdb.log" 2>&1 || { cat "$pg_cluster_dir/initdb.log" >&2; return 1; }
  pg_as_owner "$PG_BIN/pg_ctl" -D "$pg_cluster_dir/data" -l "$pg_cluster_dir/server.log" -w -s \
    -o "-c listen_addresses='' -k $pg_cluster_dir -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
    start || { cat "$pg_cluster_dir/server.log" >&2; return 1; }
  export PGHOST="$pg_cluster_dir" PGPORT=5432 PGUSER=tovira PGDATABASE=postgres
  pg_as_owner "$PG_BIN/createdb" -h "$PGHOST" -U tovira tovira || return 1
  export PGDATABASE=tovira
  export TOVIRA_PG_URL="postgresql:///tovira?host=$pg_cluster_dir&user=tovira"
}

pg_psql() {
  pg_as_owner env PGHOST="$PGHOST" PGPORT="$PGPORT" PGUSER="$PGUSER" PGDATABASE="$PGDATABASE" \
    "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 "$@"
}

pg_cluster_migrate() {
  local sql_dir=$1 f
  pg_psql -c "CREATE TABLE IF NOT EXISTS schema_migrations(version text PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now())" || return 1
  for f in "$sql_dir"/[0-9]*.sql; do
    local v
    v=$(basename "$f" .sql)
    if [ -z "$(pg_psql -tA -c "SELECT 1 FROM schema_migrations WHERE version = '$v'")" ]; then
      pg_psql -1 -f "$f" -c "INSERT INTO schema_migrations(version) VALUES ('$v')" || { echo "migration $v failed" >&2; return 1; }
    fi
  done
}

pg_cluster_stop() {
  [ -n "$pg_cluster_dir" ] || return 0
  pg_as_owner "$PG_BIN/pg_ctl" -D "$pg_cluster_dir/data" -m immediate -s stop >/dev/null 2>&1 || true
  rm -rf "$pg_cluster_dir"
  pg_cluster_dir=""
}
