#!/usr/bin/env bash
# Builds the libFuzzer targets (the "fuzz" preset: clang, ASan, UBSan) and runs
# each one for a bounded time on a copy of its seed corpus.
#   scripts/fuzz.sh [seconds per target, default 60] [build directory]
# Exits non-zero when a target crashes, hangs, leaks or trips a sanitizer; the
# input that did it is left in the run's directory, which is then named.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${2:-build/fuzz}"

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzzers

# libFuzzer pulls in libstdc++ ahead of the shared ASan runtime; the order is
# harmless here (every allocation still goes through ASan's malloc).
export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1:abort_on_error=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

targets=(scpi driver_answers chassis resource_name resource_expression format server_request reply)
work="$(mktemp -d "${TMPDIR:-/tmp}/kd-fuzz-XXXXXX")"
failed=()
for target in "${targets[@]}"; do
  corpus="$work/$target/corpus"
  mkdir -p "$corpus"
  cp fuzz/corpus/"$target"/* "$corpus"/
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$work/$target/")
  [[ -f fuzz/dict/$target.dict ]] && options+=(-dict="fuzz/dict/$target.dict")
  echo "fuzz: $target for ${seconds}s"
  if ! "$build/fuzz/fuzz_$target" "${options[@]}" "$corpus" >"$work/$target/log" 2>&1; then
    failed+=("$target")
    echo "fuzz: $target FAILED, see $work/$target/log and its artifacts" >&2
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$work/$target/log" >&2 || true
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/$target/log" | tail -2
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]} (runs kept in $work)" >&2
  exit 1
fi
rm -rf "$work"
echo "fuzz: all targets clean"
