#!/usr/bin/env bash
# Builds everything and starts the Ardwin front panel on the simulated chassis.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default
cmake --build --preset default
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  cat >&2 <<'MSG'
run: there is no display to show the front panel on (neither DISPLAY nor WAYLAND_DISPLAY is set).
     Start it under a virtual X server instead:
         xvfb-run -a -s "-screen 0 1600x1000x24" build/default/frontpanel/Ardwin
     or render every panel to PNG files without any display:
         QT_QPA_PLATFORM=offscreen build/default/frontpanel/ardwin-snapshots /tmp/ardwin-pictures
MSG
  exit 1
fi
exec build/default/frontpanel/Ardwin
