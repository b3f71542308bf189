#!/usr/bin/env bash
# The set-up closure check fails, naming the package, when setup.sh's list
# lacks one the build found (a CMake package) or one the tests run (a Python
# module): each case runs the check on the list without that package.
#   tests/setup/closure_check_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir="$1"
build_dir="$2"
cases=(
  "libqt6opengl6-dev|libqt6opengl6-dev (for Qt6OpenGL_DIR)"
  "python3-pyvisa-py|python3-pyvisa-py (for Python module pyvisa_py)"
)
failed=0
for case in "${cases[@]}"; do
  removed="${case%%|*}"
  expected="${case#*|}"
  reduced="$(bash "$source_dir/scripts/setup.sh" --list | grep -vxF "$removed")"
  output="$(SETUP_PACKAGES="$reduced" bash "$source_dir/scripts/check-setup-closure.sh" "$build_dir" 2>&1)"
  status=$?
  if ((status != 1)) || [[ "$output" != *"$expected is not installed by scripts/setup.sh"* ]]; then
    echo "closure check without $removed: exit $status, expected 1 naming \"$expected\":" >&2
    echo "$output" >&2
    failed=1
  fi
done
exit "$failed"
