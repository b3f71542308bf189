#!/usr/bin/env bash
# Runs the kdsim-server of an unpacked kdsim-server package as its systemd
# unit would: the unit's ExecStart with the variables of its settings file,
# as a user without privileges, capabilities or a way to gain them (what
# DynamicUser= and NoNewPrivileges= leave it). Checks that such a user
# registers with the port mapper, that SIGTERM drops the registration, and
# that after a crash (SIGKILL, no unregistering) the restarted server takes
# the port over again, as Restart=on-failure needs. Run it under
# tests/netns/run-in-netns.sh, which gives it a port mapper of its own.
#   tests/install/server_unit_check.sh ROOT sim/chassis/example-mixed.toml
# Exits 77 (skipped) where it cannot switch to an unprivileged user.
set -euo pipefail
root="$1"
chassis="$2"
unit="$root/lib/systemd/system/kdsim-server.service"
core_program=395183  # VXI-11's core channel (DEVICE_CORE)
user=65534           # nobody: any uid without privileges does

setpriv --reuid=$user --regid=$user --clear-groups true 2>/dev/null ||
  { echo "server-unit: cannot switch to uid $user here; skipped" >&2; exit 77; }

work="$(mktemp -d)"
server=""
trap '[[ -z $server ]] || kill $server 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/run" && chown $user:$user "$work/run"

value_of() { sed -n "s/^$1=//p" "$unit"; }
exec_start="$(value_of ExecStart)"
program="${exec_start%% *}"
settings="$(value_of EnvironmentFile)"
settings="${settings#-}"
[[ -x "$root$program" ]] || { echo "server-unit: ExecStart names $program, not in the package" >&2; exit 1; }
[[ -f "$root$settings" ]] || { echo "server-unit: EnvironmentFile names $settings, not in the package" >&2; exit 1; }

# The shipped settings file with an administrator's settings appended.
cp "$root$settings" "$work/settings"
cat >>"$work/settings" <<EOF
KDSIM_CHASSIS=$chassis
KDSIM_SERVER_OPTIONS="--port-file $work/run/port"
EOF

registered_port() { rpcinfo -p 127.0.0.1 | awk -v p=$core_program '$1 == p && $3 == "tcp" { print $4 }'; }

start() {
  rm -f "$work/run/port"
  # The unit's command line with its variables expanded and split on blanks,
  # as systemd does for $NAME.
  local command
  command="$(set -a && source "$work/settings" && eval "echo $exec_start")"
  (set -a && source "$work/settings" && cd / &&
    exec setpriv --reuid=$user --regid=$user --clear-groups --no-new-privs \
      --inh-caps=-all --bounding-set=-all $root$command) 2>>"$work/server.log" &
  server=$!
  for _ in $(seq 250); do
    [[ -s "$work/run/port" ]] && break
    kill -0 $server 2>/dev/null || { cat "$work/server.log" >&2; echo "server-unit: the server did not start" >&2; exit 1; }
    sleep 0.02
  done
  [[ -s "$work/run/port" ]] || { echo "server-unit: no port file" >&2; exit 1; }
  [[ "$(registered_port)" == "$(cat "$work/run/port")" ]] ||
    { echo "server-unit: the port mapper has \"$(registered_port)\", the server port $(cat "$work/run/port")" >&2; exit 1; }
}

failed=0
start
# The chassis of the settings file is the one served: a GPIB-VXI module at
# LA 55 is in the mixed example, not in the built-in chassis.
grep -q "serving .*gpib-vxi0,55" "$work/server.log" ||
  { cat "$work/server.log" >&2; echo "server-unit: the server does not serve $chassis" >&2; failed=1; }
kill -KILL $server
wait $server 2>/dev/null || true
[[ -n "$(registered_port)" ]] || { echo "server-unit: a killed server's registration vanished" >&2; exit 1; }
start
kill -TERM $server
status=0
wait $server || status=$?
((status == 0)) || { cat "$work/server.log" >&2; echo "server-unit: exit status $status after SIGTERM" >&2; failed=1; }
server=""
[[ -z "$(registered_port)" ]] || { echo "server-unit: the registration outlived the server" >&2; failed=1; }
((failed == 0)) || exit 1
echo "server-unit: served, registered and unregistered as uid $user"
