#!/usr/bin/env bash
# The kdsim tool against a served chassis, run by with-server.sh: its drives
# reach the server's modules, as kd2700 (another program) reads them back.
#   KDSIM=path/to/kdsim KD2700=path/to/kd2700 tests/served/kdsim_tool_test.sh
set -euo pipefail
kdsim="${KDSIM:?KDSIM names the kdsim tool}"
kd2700="${KD2700:?KD2700 names the kd2700 tool}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "kdsim_tool_test: $*" >&2; exit 1; }
value() { timeout 20 "$kd2700" --json port VXI0::55::INSTR "$1" | python3 -c 'import json, sys; print(json.load(sys.stdin)["value"])'; }

timeout 20 "$kdsim" pins VXI0::55::INSTR 1 0x5A
[[ "$(value 1)" == 90 ]] || fail "port 1 reads $(value 1) after 'pins ... 1 0x5A'"

# Port 3 samples its pins only on an edge of TTL line 2.
timeout 20 "$kd2700" send VXI0::55::INSTR "INP:TTLT:STATE ON;:INP:TTLT 2;:INP:REG:SOUR 3,TTLT"
timeout 20 "$kdsim" pins VXI0::55 3 0x33
[[ "$(value 3)" == 0 ]] || fail "port 3 sampled before the pulse: $(value 3)"
timeout 20 "$kdsim" pulse VXI0 2
[[ "$(value 3)" == 51 ]] || fail "port 3 reads $(value 3) after the pulse on line 2"

# A pattern: a byte, and a pulse after it that samples it.
cat >"$work/play.toml" <<'TOML'
[[interface]]
kind = "VXI"
[[module]]
interface = "VXI0"
la = 55
slot = 6
[[stimulus]]
interface = "VXI0"
la = 55
port = 3
steps = [[0, 0x44]]
[[stimulus]]
interface = "VXI0"
line = 2
pulses = [1000]
TOML
timeout 20 "$kdsim" play "$work/play.toml"
[[ "$(value 3)" == 68 ]] || fail "port 3 reads $(value 3) after the pattern"

# Refusals: usage 2, the chassis's refusal 1 with its reason.
for args in "pins VXI0::55 6 1" "pins COM1 1 1" "pulse VXI0 8" "frobnicate"; do
  status=0
  timeout 20 "$kdsim" $args 2>"$work/err" || status=$?
  [[ $status == 2 ]] || fail "'kdsim $args' exited $status, not 2"
done
status=0
timeout 20 "$kdsim" pins VXI0::24 0 1 2>"$work/err" || status=$?
[[ $status == 1 ]] && grep -q "no KD2700 at logical address 24 on VXI0" "$work/err" || fail "'pins VXI0::24': exit $status, $(cat "$work/err")"
status=0
KDSIM_SERVER= timeout 20 "$kdsim" pulse VXI0 1 2>"$work/err" || status=$?
[[ $status == 2 ]] && grep -q "no kdsim-server named" "$work/err" || fail "without a server: exit $status"
echo "kdsim_tool_test: passed"
