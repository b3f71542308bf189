#!/usr/bin/env bash
# Runs a command in a network and mount namespace of its own, with its own
# loopback and its own rpcbind on a private /run, so that a test's servers
# never touch the machine's port mapper, ports or another test.
#   tests/netns/run-in-netns.sh COMMAND [ARGS...]
# Exits 77 (a skipped test) where namespaces cannot be made.
set -euo pipefail
if [[ -z ${KD_IN_NETNS:-} ]]; then
  for how in "unshare --net --mount --fork" "unshare --user --map-root-user --net --mount --fork"; do
    if $how true 2>/dev/null; then
      exec $how env KD_IN_NETNS=1 bash "$0" "$@"
    fi
  done
  echo "run-in-netns: cannot make a network namespace here; skipped" >&2
  exit 77
fi
ip link set lo up
# rpcbind keeps its socket and state under /run: a private one per test.
mount -t tmpfs -o mode=0755 tmpfs /run
mkdir -p /run/rpcbind
# The port mapper is the machine's own program: no test preloads reach it.
env -u LD_PRELOAD rpcbind -f &
rpcbind_pid=$!
trap 'kill $rpcbind_pid 2>/dev/null; wait $rpcbind_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [[ -S /run/rpcbind.sock ]] && break
  sleep 0.02
done
"$@"
