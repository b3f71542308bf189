#!/usr/bin/env bash
# Starts an installed Ardwin (PREFIX/bin/ardwin, offscreen, default chassis)
# and checks that it runs on what is installed beside it: its panel resource,
# the driver and, through the driver's link, the simulated VISA library of
# PREFIX are mapped into the process once it has connected. Ardwin then waits
# for a user, so it is stopped.
#   tests/install/ardwin_installed_check.sh PREFIX LIBDIR
# A process that ends early, or does not map all three within the deadline
# (far beyond its start-up of a few hundred milliseconds), fails the check.
set -euo pipefail
prefix="$(cd "$1" && pwd)"
libdir="$(cd "$2" && pwd)"
expected=("$prefix/libexec/ardwin/ardwin.uir" "$libdir/libMorvek_32.so.1.6.0" "$libdir/libsimvisa.so.1.0.0")

log="$(mktemp)"
QT_QPA_PLATFORM=offscreen KDSIM_CHASSIS= "$prefix/bin/ardwin" >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -f "$log"' EXIT

deadline=$((SECONDS + 60))
while :; do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "ardwin-installed: $prefix/bin/ardwin ended early:" >&2
    cat "$log" >&2
    exit 1
  fi
  missing=()
  for file in "${expected[@]}"; do
    grep -qF " $file" "/proc/$pid/maps" || missing+=("$file")
  done
  ((${#missing[@]})) || break
  if ((SECONDS > deadline)); then
    echo "ardwin-installed: $prefix/bin/ardwin has not loaded ${missing[*]}" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "ardwin-installed: $prefix/bin/ardwin runs on its panels, the driver and the VISA library of $prefix"
