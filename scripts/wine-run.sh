#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine, in the build's own
# prefix, silenced and with a time limit:
#   scripts/wine-run.sh LOADER PREFIX PROGRAM [ARGUMENTS...]
#   scripts/wine-run.sh --new-prefix LOADER PREFIX   make the prefix afresh
#   scripts/wine-run.sh --stop LOADER PREFIX         end the prefix's wineserver
# LOADER is /usr/lib/wine/wine64 (64-bit programs) or /usr/lib/wine/wine
# (32-bit). KD_WINE_TIMEOUT (seconds, default 240) bounds every run. The exit
# status is the program's; 124 when the limit ended it.
set -euo pipefail
mode=run
case "${1:-}" in
  --new-prefix | --stop) mode="${1#--}"; shift ;;
esac
loader="$1" prefix="$2"
shift 2
limit="${KD_WINE_TIMEOUT:-240}"
# No Mono or Gecko download, no menu entries; HOME inside the prefix, so that
# nothing of Wine's lands in the user's home (it links the Windows profile's
# folders there and writes menus and MIME types to it).
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME="$prefix/home" XDG_CONFIG_HOME="$prefix/home/.config" XDG_DATA_HOME="$prefix/home/.local/share"
export XDG_CACHE_HOME="$prefix/home/.cache"
# No display: Wine's console programs need none, and must not look for one.
unset DISPLAY WAYLAND_DISPLAY
wineserver=/usr/lib/wine/wineserver
[[ -x "$loader" ]] || { echo "wine-run: $loader: not installed (scripts/setup.sh installs it)" >&2; exit 2; }
case "$mode" in
  new-prefix)
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$prefix"
    mkdir -p "$prefix/home"
    [[ "$loader" == */wine64 ]] || export WINEARCH=win32
    # Kept running until --stop, so that each test need not start it again.
    # It and the prefix's services outlive this script: none may hold its
    # output open (ctest would wait for them), so they write to a log.
    log="$prefix.log"
    timeout --kill-after=10 60 "$wineserver" --persistent </dev/null >"$log" 2>&1
    timeout --kill-after=10 "$limit" "$loader" wineboot --init </dev/null >>"$log" 2>&1 ||
      { cat "$log" >&2; exit 1; }
    echo "wine-run: prefix $prefix ready"
    ;;
  stop)
    timeout --kill-after=10 60 "$wineserver" --kill || true
    ;;
  run)
    exec timeout --kill-after=10 "$limit" "$loader" "$@"
    ;;
esac
