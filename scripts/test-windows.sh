#!/usr/bin/env bash
# The Windows build and its tests: Morvek_32.dll and Morvek_64.dll with
# libsimvisa as visa32.dll / visa64.dll, cross-built with MinGW-w64 (presets
# windows-32 and windows-64), their tests run under Wine in a prefix made
# afresh in each build folder (never in the user's home), and the zip of
# each framework (scripts/windows-zip.sh).
#   scripts/test-windows.sh [32|64 ...]   default: both frameworks
set -euo pipefail
cd "$(dirname "$0")/.."
frameworks=("$@")
((${#frameworks[@]})) || frameworks=(32 64)
for bits in "${frameworks[@]}"; do
  echo "-- windows-$bits: build"
  cmake --preset "windows-$bits" >/dev/null
  cmake --build --preset "windows-$bits"
done
# Both frameworks' tests at once: each has its own prefix and wineserver.
pids=()
for bits in "${frameworks[@]}"; do
  ctest --preset "windows-$bits" >"build/windows-$bits/ctest.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  bits="${frameworks[$i]}"
  if ! wait "${pids[$i]}"; then status=1; fi
  echo "-- windows-$bits: tests"
  cat "build/windows-$bits/ctest.log"
done
((status == 0)) || exit "$status"
for bits in "${frameworks[@]}"; do
  bash scripts/windows-zip.sh "build/windows-$bits"
done
