#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests: start DIR / stop DIR.
# start: initdb in DIR (as the postgres user when run as root), a free loopback port, the
# socket in DIR, and a role "quillan" with a random scram password owning database
# "quillan". DIR/port, DIR/password and DIR/socket tell the tests where it is. When the
# postgres user cannot reach DIR, the cluster lives in a folder of its own under /tmp,
# named in DIR/home.
set -euo pipefail
action=$1 dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[[ -x "$bin/initdb" ]] || { echo "postgres_cluster: no PostgreSQL server installed"; exit 1; }
as_owner() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}
home_of() { if [[ -f "$1/home" ]]; then cat "$1/home"; else echo "$1"; fi; }
stop_cluster() {
  local home
  home=$(home_of "$dir")
  if [[ -f "$home/data/postmaster.pid" ]]; then as_owner "$bin/pg_ctl" -D "$home/data" -m fast -w stop >/dev/null 2>&1 || true; fi
  [[ "$home" != "$dir" ]] && rm -rf "$home"
  rm -rf "$dir"
}
case "$action" in
start)
  stop_cluster
  mkdir -p "$dir"
  home=$dir
  if [[ $(id -u) -eq 0 ]]; then
    chown postgres: "$dir"
    chmod 0711 "$dir"
    if ! runuser -u postgres -- test -w "$dir"; then
      home=$(mktemp -d /tmp/quillan-pg-XXXXXX)
      chown postgres: "$home"
      chmod 0711 "$home"
      echo "$home" >"$dir/home"
    fi
  fi
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  password=$(head -c 18 /dev/urandom | base64 | tr -d '+/=')
  as_owner "$bin/initdb" -D "$home/data" -U quillan_admin -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log"; exit 1; }
  as_owner bash -c "cat >'$home/data/pg_hba.conf'" <<HBA
local all quillan_admin trust
host all quillan 127.0.0.1/32 scram-sha-256
HBA
  as_owner "$bin/pg_ctl" -D "$home/data" -l "$home/server.log" -w -t 60 \
    -o "-p $port -k $home -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" start >/dev/null ||
    { cat "$home/server.log"; exit 1; }
  as_owner "$bin/psql" -h "$home" -p "$port" -U quillan_admin -d postgres -v ON_ERROR_STOP=1 -q \
    -c "SET password_encryption = 'scram-sha-256'" \
    -c "CREATE ROLE quillan LOGIN PASSWORD '$password'" -c "CREATE DATABASE quillan OWNER quillan" >/dev/null
  echo "$port" >"$dir/port"
  (umask 077; echo "$password" >"$dir/password")
  echo "$home" >"$dir/socket"
  echo "postgres_cluster: running on 127.0.0.1:$port"
  ;;
stop) stop_cluster ;;
*) echo "usage: $0 start|stop DIR"; exit 2 ;;
esac
