#!/usr/bin/env bash
# Builds the "tsan" preset (ThreadSanitizer) and runs under it every test of
# the driver, the VISA layer, the simulation, the VXI-11 client and the
# chassis server (its binary, started by its tests, is the instrumented one):
# the tests of those directories, whatever they hold, so tests added there
# are included.
#   scripts/test-tsan.sh [build directory, default: the preset's]
# Left out:
# - the pyvisa_* tests: Python would have to load the instrumented libsimvisa,
#   and the ThreadSanitizer runtime cannot be loaded into a running process
#   (it must start with the program), so those tests cannot run here;
# - the front panel (not built in this preset) and the whole-project tests of
#   tests/ (single-threaded robustness and soak runs; the other passes run
#   them).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/tsan}"

if [[ $# -ge 1 ]]; then
  cmake --preset tsan -B "$build"
  cmake --build "$build"
else
  cmake --preset tsan
  cmake --build --preset tsan
fi

# Any report fails the test that caused it; scripts/tsan-suppressions.txt
# names the known benign races outside the project (and why).
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-suppressions.txt${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

for dir in driver visa sim vxi11 server; do
  echo "== ThreadSanitizer: $dir"
  ctest --test-dir "$build/$dir" --output-on-failure -j 8 --timeout 900 -E '^pyvisa_'
done
