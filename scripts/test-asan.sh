#!/usr/bin/env bash
# Builds the "asan" preset (AddressSanitizer + UndefinedBehaviorSanitizer,
# Debug) and runs the whole test suite in it.
#   scripts/test-asan.sh [build directory, default: the preset's]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=()
[[ $# -ge 1 ]] && build_dir=(-B "$1")

cmake --preset asan "${build_dir[@]}"
if ((${#build_dir[@]})); then
  cmake --build "$1"
else
  cmake --build --preset asan
fi

# Leaks are reported; the front panel's programs carry their own suppression
# of fontconfig's process-lifetime allocations.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

if ((${#build_dir[@]})); then
  ctest --test-dir "$1" --output-on-failure -j 8 --timeout 900
else
  ctest --preset asan
fi
