#!/usr/bin/env bash
# Runs every command of the README's shell blocks as printed, from the
# project directory, and fails naming the first that fails.
#   tests/readme/readme_commands.sh SOURCE_DIR BUILD_DIR ARDWIN_CHECK [README]
# What a command line cannot do unattended is stood in for, and each stand-in
# is printed:
#   - build/default is the build under test (BUILD_DIR);
#   - the Ardwin program is ARDWIN_CHECK: Ardwin's own start-up and a
#     connection to every listed module, failing on any message Ardwin shows
#     (the program itself waits for a user);
#   - /opt/kd2700 and docs/images (an install prefix and the pictures in the
#     source tree) are temporary directories;
#   - /path/to/vendor/libvisa.so is a real VISA library, the simulated one.
# The README's first two commands (scripts/run.sh and scripts/test.sh) are
# the ones that build and run all this; they are not run again here.
set -euo pipefail
source_dir="$1"
build_dir="$2"
ardwin_check="$3"
readme="${4:-$source_dir/README.md}"
cd "$source_dir"

work="$(mktemp -d "${TMPDIR:-/tmp}/kd-readme-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/prefix" "$work/images"

# The command lines: every line of a ```sh block, without its comment; a
# command with a here-document is one entry up to its terminator line, its
# lines joined by a NUL-free separator (\x1f) that is turned back into line
# feeds before it runs.
mapfile -t commands < <(awk '
  /^```sh$/ { inside = 1; next }
  /^```/ { inside = 0; next }
  inside && heredoc != "" { command = command "\x1f" $0; if ($0 == heredoc) { print command; heredoc = "" } next }
  inside && NF {
    sub(/[ \t]+#.*$/, "")
    if (match($0, /<<-?[ \t]*[\x27"]?[A-Za-z_]+/)) {
      heredoc = substr($0, RSTART, RLENGTH); sub(/^<<-?[ \t]*[\x27"]?/, "", heredoc)
      command = $0; next
    }
    print
  }' "$readme")
((${#commands[@]})) || { echo "readme: no commands found in $readme" >&2; exit 1; }

ran=0
for command in "${commands[@]}"; do
  case "$command" in
    "bash scripts/run.sh" | "bash scripts/test.sh")
      echo "readme: not run again here: $command"
      continue ;;
  esac
  command="${command//$'\x1f'/$'\n'}"
  actual="${command//build\/default/$build_dir}"
  actual="${actual//"$build_dir/frontpanel/Ardwin"/$ardwin_check}"
  actual="${actual//\/opt\/kd2700/$work/prefix}"
  actual="${actual//docs\/images/$work/images}"
  actual="${actual//\/path\/to\/vendor\/libvisa.so/$build_dir/visa/libsimvisa.so.1}"
  echo "readme: \$ $command"
  [[ "$actual" == "$command" ]] || echo "readme:   run as: $actual"
  if ! QT_QPA_PLATFORM=offscreen bash -c "$actual"; then
    echo "readme: FAILED: $command" >&2
    exit 1
  fi
  ran=$((ran + 1))
done
echo "readme: all $ran commands ran"
