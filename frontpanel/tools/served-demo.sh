#!/usr/bin/env bash
# The script that docs/images/served.png shows Ardwin following: ports 0 and
# 1 of the first KD2700 made outputs driving a pattern, each command printed
# as typed. KD2700 names the tool (default: kd2700 on PATH).
set -euo pipefail
kd2700="${KD2700:-kd2700}"
run() {
  echo "\$ kd2700 $*"
  "$kd2700" "$@"
}
echo "\$ export KDSIM_SERVER=$KDSIM_SERVER"
run port VXI0::55::INSTR 0 --config output --write 0xA5
run port VXI0::55::INSTR 1 --config output --write 0x3C
