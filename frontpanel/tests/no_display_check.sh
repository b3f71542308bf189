#!/usr/bin/env bash
# Ardwin with --help, with an unknown option, without a display, and with a
# display that cannot be opened: usage, the option named, or a message
# saying how to start one, and an exit status of its own (never SIGABRT with
# a core dump).
#   no_display_check.sh <Ardwin>
set -uo pipefail
ardwin=$1
fail() { echo "no_display_check: $*" >&2; exit 1; }

out=$("$ardwin" --help 2>&1); status=$?
[[ $status -eq 0 ]] || fail "--help: exit status $status"
[[ $out == usage:* ]] || fail "--help: no usage line: $out"

run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" "$ardwin" 2>&1; }

# An unknown option is named before the display is looked for.
out=$(ulimit -c 0; env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$ardwin" --bogus 2>&1); status=$?
[[ $status -eq 2 ]] || fail "--bogus: exit status $status, not 2: $out"
[[ $out == "ardwin: unknown option '--bogus'"*"usage: ardwin"* ]] || fail "--bogus: message: $out"

out=$(ulimit -c 0; run); status=$?
[[ $status -eq 1 ]] || fail "no display: exit status $status, not 1: $out"
[[ $out == *"there is no display"*"xvfb-run"* ]] || fail "no display: message: $out"

# A display that is named but is not there: Qt's own failure, caught.
out=$(ulimit -c 0; run DISPLAY=:77.0 QT_QPA_PLATFORM=xcb); status=$?
[[ $status -eq 1 ]] || fail "unreachable display: exit status $status, not 1: $out"
[[ $out == *"display could not be opened"* ]] || fail "unreachable display: message: $out"
echo "no_display_check: ok"
