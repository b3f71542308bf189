#!/usr/bin/env bash
# run-under-wm.sh <program> [args...]: runs a test program on a display of its
# own (Xvfb) with a window manager (openbox), on Qt's xcb platform, so that
# keys and clicks go where the window manager sends them. Ends both after the
# program; status 77 (skipped) when Xvfb or openbox is not installed.
set -uo pipefail

for tool in Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "run-under-wm: $tool is not installed (scripts/setup.sh installs it)" >&2; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ardwin-wm.XXXXXX")
xvfb_pid=
wm_pid=
cleanup() {
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 10 s for a file to have content; a server that does not start
# fails the run rather than hanging it.
wait_for() {
  for _ in $(seq 100); do
    [[ -s $1 ]] && return 0
    sleep 0.1
  done
  echo "run-under-wm: $2 did not start within 10 s" >&2
  return 1
}

# Xvfb picks a free display and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 2560x1200x24 -nolisten tcp -auth /dev/null 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for "$work/display" Xvfb || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

openbox --sm-disable --startup "touch $work/wm-ready" 2>"$work/openbox.log" &
wm_pid=$!
for _ in $(seq 100); do [[ -e $work/wm-ready ]] && break; sleep 0.1; done
[[ -e $work/wm-ready ]] || { echo "run-under-wm: openbox did not start within 10 s" >&2; cat "$work/openbox.log" >&2; exit 1; }

export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
# In a sanitizer build: libxkbcommon-x11 strndup()s keymap names that are
# not terminated within the length it gives, which strndup allows and
# AddressSanitizer's strict string checks flag.
[[ -n ${ASAN_OPTIONS:-} ]] && export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
"$@"
