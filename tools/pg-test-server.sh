# Sourced by CI (and by hand): a throw-away PostgreSQL server on 127.0.0.1 for the script-table tests.
#   pg_test_server_start   initialises and starts it; exports TERVALE_TEST_PG_URL and PGPASSWORD
#   pg_test_server_stop    stops it and removes its files
PG_TEST_PORT="${PG_TEST_PORT:-55432}"

pg_test_server_start() {
  local bindir
  bindir=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
  PG_TEST_DIR=$(mktemp -d /tmp/tervale-pg.XXXXXX)
  PG_TEST_RUN=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$PG_TEST_DIR"
    PG_TEST_RUN=(runuser -u postgres --)
  fi
  local password
  password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  printf '%s\n' "$password" > "$PG_TEST_DIR/pw"
  [ "$(id -u)" -eq 0 ] && chown postgres "$PG_TEST_DIR/pw"
  "${PG_TEST_RUN[@]}" "$bindir/initdb" -D "$PG_TEST_DIR/data" -U tervale --pwfile="$PG_TEST_DIR/pw" \
    --auth=scram-sha-256 >"$PG_TEST_DIR/initdb.log"
  # Settings in the configuration, so that a plain "pg_ctl start" (a test's restart) finds them.
  cat >>"$PG_TEST_DIR/data/postgresql.conf" <<EOF
port = $PG_TEST_PORT
listen_addresses = '127.0.0.1'
unix_socket_directories = '$PG_TEST_DIR'
EOF
  "${PG_TEST_RUN[@]}" "$bindir/pg_ctl" -D "$PG_TEST_DIR/data" -l "$PG_TEST_DIR/server.log" -w start >/dev/null
  PG_TEST_BINDIR="$bindir"
  export PGPASSWORD="$password"
  "$bindir/createdb" -h 127.0.0.1 -p "$PG_TEST_PORT" -U tervale tervale_test
  export TERVALE_TEST_PG_URL="postgresql://tervale@127.0.0.1:$PG_TEST_PORT/tervale_test"
  # pg_ctl for tests that stop and restart the server between two stores.
  # Used as "$TERVALE_TEST_PG_CTL stop" and "$TERVALE_TEST_PG_CTL start".
  export TERVALE_TEST_PG_CTL="${PG_TEST_RUN[*]} $bindir/pg_ctl -D $PG_TEST_DIR/data -l $PG_TEST_DIR/server.log -w -m fast"
  echo "PostgreSQL test server at $TERVALE_TEST_PG_URL"
}

pg_test_server_stop() {
  [ -n "${PG_TEST_DIR:-}" ] || return 0
  "${PG_TEST_RUN[@]}" "$PG_TEST_BINDIR/pg_ctl" -D "$PG_TEST_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$PG_TEST_DIR"
  PG_TEST_DIR=
}
