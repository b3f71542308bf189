#!/usr/bin/env bash
# Builds the release benchmarks, measures them in one run and writes
# BENCHMARKS.md (the machine, this command and the figures). Not part of the
# test pass: the figures depend on the machine and its load.
#   scripts/bench.sh [build directory, default build/bench]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/bench}"

# RelWithDebInfo: the optimised build the project ships (GCC 12 at -O3 raises a
# false -Wrestrict in libstdc++ string code, which -Werror turns fatal).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
      -DKD_BUILD_BENCHMARKS=ON -DKD_BUILD_FRONTPANEL=ON >/dev/null
cmake --build "$build" --target morvek_bench morvek_log_bench kdsim_bench simvisa_bench simvisa_bulk_bench kd_quality_bench \
      ardwin_bench kd2700 \
      Ardwin kdsim-server kdsim_server_bench

# The Windows build's poll benchmark, run under Wine by the report.
for bits in 32 64; do
  cmake --preset "windows-$bits" >/dev/null
  cmake --build --preset "windows-$bits" --target windows_poll_bench
done

report="$(mktemp)"
trap 'rm -f "$report"' EXIT
/usr/bin/python3 bench/report.py "$build" "bash scripts/bench.sh${1:+ $1}" >"$report"
mv "$report" BENCHMARKS.md
trap - EXIT
echo "bench: wrote BENCHMARKS.md"
