#!/usr/bin/env bash
# The commands of the README's shell blocks, run as printed from the project
# directory; ctest runs each as a test of its own, in the README's order.
#   tests/readme/readme_commands.sh --list README
#       prints the commands, one a line, without their comments; the lines of
#       a command with a here-document (up to its terminator line) are joined
#       by \x1f; an "export NAME=VALUE" line is no command of its own but
#       holds for the commands after it in its block (each is printed with
#       "export NAME=VALUE; " before it)
#   tests/readme/readme_commands.sh --run SOURCE_DIR BUILD_DIR ARDWIN_CHECK N
#       runs the Nth of them (from 1)
# What a command line cannot do unattended is stood in for, and each stand-in
# is printed:
#   - build/default is the build under test (BUILD_DIR), and build/debian
#     (the package build) is BUILD_DIR/debian, where the package test builds;
#   - the Python package's driver is the one of BUILD_DIR (MORVEK_LIBRARY),
#     not the one it would find in the source tree's build/default;
#   - the Ardwin program is ARDWIN_CHECK: Ardwin's own start-up and a
#     connection to every listed module, failing on any message Ardwin shows
#     (the program itself waits for a user);
#   - /opt/kd2700 and docs/images (an install prefix and the pictures in the
#     source tree) are directories under BUILD_DIR/readme;
#   - /path/to/vendor/libvisa.so is a real VISA library, the simulated one;
#   - in a sanitizer build, cc gets KD_README_CC_FLAGS (the sanitizer's) and
#     /usr/bin/python3 the environment KD_README_PYTHON_ENVIRONMENT (the
#     runtime preloaded).
# The README's first two commands (scripts/run.sh and scripts/test.sh) are
# the ones that build and run all this; they are not listed.
set -euo pipefail

list() {
  awk '
    /^```sh$/ { inside = 1; exports = ""; next }
    /^```/ { inside = 0; next }
    inside && heredoc != "" { command = command "\x1f" $0; if ($0 == heredoc) { print command; heredoc = "" } next }
    inside && NF {
      sub(/[ \t]+#.*$/, "")
      if ($0 == "bash scripts/run.sh" || $0 == "bash scripts/test.sh") next
      if ($0 ~ /^export [A-Za-z_][A-Za-z_0-9]*=[^ ;]*$/) { exports = exports $0 "; "; next }
      $0 = exports $0
      if (match($0, /<<-?[ \t]*[\x27"]?[A-Za-z_]+/)) {
        heredoc = substr($0, RSTART, RLENGTH); sub(/^<<-?[ \t]*[\x27"]?/, "", heredoc)
        command = $0; next
      }
      print
    }' "$1"
}

case "${1:-}" in
  --list) list "$2"; exit 0 ;;
  --run) ;;
  *) echo "usage: readme_commands.sh --list README | --run SOURCE BUILD ARDWIN_CHECK N" >&2; exit 2 ;;
esac

source_dir="$2"
build_dir="$3"
ardwin_check="$4"
command="$(list "$source_dir/README.md" | sed -n "${5}p")"
[[ -n "$command" ]] || { echo "readme: the README has no command $5" >&2; exit 1; }
command="${command//$'\x1f'/$'\n'}"
cd "$source_dir"
mkdir -p "$build_dir/readme/opt-kd2700" "$build_dir/readme/images"

actual="${command//build\/default/$build_dir}"
actual="${actual//build\/debian/$build_dir/debian}"
actual="${actual//"$build_dir/frontpanel/Ardwin"/$ardwin_check}"
actual="${actual//\/opt\/kd2700/$build_dir/readme/opt-kd2700}"
actual="${actual//docs\/images/$build_dir/readme/images}"
actual="${actual//\/path\/to\/vendor\/libvisa.so/$build_dir/visa/libsimvisa.so.1}"
if [[ -n "${KD_README_CC_FLAGS:-}" ]]; then
  actual="$(sed -E "s#(^|; )cc #\\1cc $KD_README_CC_FLAGS #" <<<"$actual")"
fi
if [[ -n "${KD_README_PYTHON_ENVIRONMENT:-}" ]]; then
  actual="${actual//\/usr\/bin\/python3/env $KD_README_PYTHON_ENVIRONMENT /usr/bin/python3}"
fi
echo "readme: \$ $command"
[[ "$actual" == "$command" ]] || echo "readme:   run as: $actual"
MORVEK_LIBRARY="$build_dir/driver/libMorvek_32.so.1" QT_QPA_PLATFORM=offscreen exec bash -c "$actual"
