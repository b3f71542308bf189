#!/usr/bin/env bash
# Every build folder the top-level README names (cmake -B DIR) is one git
# ignores in this source tree, so that following the README leaves git
# nothing to show. Skipped (77) outside a git checkout.
#   tests/readme/ignored_build_folders_check.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a git checkout: skipped"; exit 77; }
mapfile -t folders < <(grep -oE 'cmake -B [^ `]+' "$source_dir/README.md" | awk '{print $3}' | sort -u)
((${#folders[@]})) || { echo "README.md names no build folder (cmake -B DIR)" >&2; exit 1; }
failed=0
for folder in "${folders[@]}"; do
  if ! git -C "$source_dir" check-ignore -q --no-index "$folder/CMakeCache.txt"; then
    echo "README.md: the build folder $folder/ (cmake -B $folder) is not ignored by .gitignore" >&2
    failed=1
  fi
done
exit "$failed"
