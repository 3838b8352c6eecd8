#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster for the tests: initdb into a temporary folder (as an unprivileged
# user when run as root, since the server refuses root), the server listening only on a unix socket
# in that folder. Sourced by tools/test.sh:
#   pg_cluster_start   sets XCBM_PG_HOST (the socket folder) and XCBM_PG_USER (its superuser)
#   pg_cluster_stop    stops the server and removes the folder
# Run directly ("tools/pgcluster.sh start|stop DIR") for a session by hand.
pg_bin=/usr/lib/postgresql/15/bin

pg_cluster_start() {
  if [ ! -x "$pg_bin/initdb" ]; then
    echo "PostgreSQL 15 is not installed: the tests of the server engine are skipped" >&2
    return 0
  fi
  XCBM_PG_DIR="$(mktemp -d /tmp/xcbm-pg.XXXXXX)"
  local as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$XCBM_PG_DIR"
    as=(runuser -u nobody --)
  fi
  "${as[@]}" "$pg_bin/initdb" -D "$XCBM_PG_DIR/data" -U xcbm -A trust -E UTF8 --locale=C --no-sync >"$XCBM_PG_DIR/initdb.log" 2>&1 ||
    { cat "$XCBM_PG_DIR/initdb.log" >&2; return 1; }
  "${as[@]}" "$pg_bin/pg_ctl" -D "$XCBM_PG_DIR/data" -l "$XCBM_PG_DIR/server.log" -w -s \
    -o "-c listen_addresses='' -k $XCBM_PG_DIR -c fsync=off -c max_connections=200" start ||
    { cat "$XCBM_PG_DIR/server.log" >&2; return 1; }
  export XCBM_PG_HOST="$XCBM_PG_DIR" XCBM_PG_USER=xcbm XCBM_PG_DIR
}

pg_cluster_stop() {
  [ -n "${XCBM_PG_DIR:-}" ] && [ -d "$XCBM_PG_DIR" ] || return 0
  local as=()
  [ "$(id -u)" -eq 0 ] && as=(runuser -u nobody --)
  "${as[@]}" "$pg_bin/pg_ctl" -D "$XCBM_PG_DIR/data" -w -s -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$XCBM_PG_DIR"
  unset XCBM_PG_HOST XCBM_PG_USER XCBM_PG_DIR
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case "${1:-}" in
    start) pg_cluster_start; echo "export XCBM_PG_HOST=$XCBM_PG_HOST XCBM_PG_USER=$XCBM_PG_USER XCBM_PG_DIR=$XCBM_PG_DIR" ;;
    stop) XCBM_PG_DIR="${2:?folder}" pg_cluster_stop ;;
    *) echo "usage: $0 start | stop DIR" >&2; exit 2 ;;
  esac
fi
