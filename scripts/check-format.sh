#!/usr/bin/env bash
# Checks that every C/C++ file of the project is formatted as .clang-format
# (and sim/, visa/ .clang-format) say; names each file and line that is not.
#   scripts/check-format.sh          check only; exits non-zero on a difference
#   scripts/check-format.sh --fix    reformat those files in place
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format="${CLANG_FORMAT:-clang-format}"

mode=(--dry-run -Werror)
if [[ ${1:-} == --fix ]]; then
  mode=(-i)
elif [[ $# -gt 0 ]]; then
  echo "usage: scripts/check-format.sh [--fix]" >&2
  exit 2
fi

mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h')
if ((${#files[@]} == 0)); then
  echo "check-format: no C/C++ files found (not a git checkout?)" >&2
  exit 2
fi
"$clang_format" --style=file "${mode[@]}" "${files[@]}"
[[ ${mode[0]} == -i ]] && echo "check-format: reformatted ${#files[@]} files" || echo "check-format: ${#files[@]} files formatted as .clang-format says"
