#!/usr/bin/env bash
# Builds everything and runs the whole test suite (what CI runs):
#   1. the format check (scripts/check-format.sh), the default build (RelWithDebInfo, -Werror),
#      the check that setup.sh installs every package it uses (scripts/check-setup-closure.sh)
#      and every test under ctest;
#   2. each libFuzzer target for a bounded time (FUZZ_SECONDS, default 60) on its seed corpus;
#   3. the whole suite again in the AddressSanitizer + UndefinedBehaviorSanitizer build;
#   4. the driver's, the VISA layer's and the simulation's tests in the ThreadSanitizer build;
#   5. the Windows build (MinGW-w64, both frameworks), its tests under Wine and its zips.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

echo "== format"
bash scripts/check-format.sh

echo "== default build and tests"
cmake --preset default
# Every package the configured build found and the tests use comes from setup.sh.
bash scripts/check-setup-closure.sh build/default
cmake --build --preset default
ctest --preset default

echo "== fuzzing, ${FUZZ_SECONDS:-60} s per target"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
bash scripts/test-asan.sh

echo "== ThreadSanitizer build and tests (driver, VISA layer, simulation)"
bash scripts/test-tsan.sh

echo "== Windows build (MinGW-w64) and its tests under Wine"
bash scripts/test-windows.sh
