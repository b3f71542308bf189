#!/usr/bin/env bash
# Regenerates docs/images/waveform.svg, sim/README.md's picture: the
# recording ($KDSIM_VCD) of waveform-demo on sim/chassis/example-wired.toml,
# drawn by draw-waveform.py.
#   sim/tools/make-waveform-picture.sh [build directory [picture]]
# (defaults: build/default and docs/images/waveform.svg)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/default}"
picture="${2:-docs/images/waveform.svg}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
KDSIM_SERVER= KDSIM_CHASSIS=sim/chassis/example-wired.toml KDSIM_VCD="$work/demo.vcd" "$build/visa/waveform-demo" >/dev/null
python3 sim/tools/draw-waveform.py "$work/demo.vcd" "$picture" \
  "TTL line 1 (LA 10's trigger output)=VXI0_ttl1" \
  "LA 55 port 0 pins (clocked by line 1)=VXI0_55_p0" \
  "LA 55 port 0 strobe=VXI0_55_strobe0" \
  "LA 16 port 0 pins (by the cable)=VXI0_16_p0" \
  "LA 16 interrupt (rising bits)=VXI0_16_intr"
echo "$picture"
