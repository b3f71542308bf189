#!/usr/bin/env bash
# Runs a command with a kdsim-server serving the chassis and KDSIM_SERVER
# pointing at it: every VISA program the command starts shares that one
# chassis. Run it under tests/netns/run-in-netns.sh.
#   KDSIM_SERVER_BIN=path/to/kdsim-server tests/served/with-server.sh COMMAND [ARGS...]
set -euo pipefail
work="$(mktemp -d)"
"${KDSIM_SERVER_BIN:?KDSIM_SERVER_BIN names the kdsim-server to run}" --port-file "$work/port" 2>"$work/server.log" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 250); do
  [[ -s "$work/port" ]] && break
  kill -0 $server 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.02
done
[[ -s "$work/port" ]] || { echo "with-server: kdsim-server wrote no port file" >&2; exit 1; }
export KDSIM_SERVER=127.0.0.1 KDSIM_CHASSIS=
"$@"
