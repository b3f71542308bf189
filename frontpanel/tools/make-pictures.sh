#!/usr/bin/env bash
# Regenerates every picture of docs/images from the build: each panel
# (ardwin-snapshots, offscreen on the simulated chassis) and served.png, Ardwin
# following served-demo.sh on a chassis that kdsim-server serves in a network
# namespace of its own.
#   frontpanel/tools/make-pictures.sh [build directory [pictures directory]]
# (defaults: build/default and docs/images)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/default}"
images="${2:-docs/images}"
QT_QPA_PLATFORM=offscreen "$build/frontpanel/ardwin-snapshots" "$images"
tests/netns/run-in-netns.sh env KDSIM_SERVER_BIN="$build/server/kdsim-server" KD2700="$build/cli/kd2700" \
  QT_QPA_PLATFORM=offscreen tests/served/with-server.sh \
  "$build/frontpanel/ardwin-served-picture" "$images/served.png" frontpanel/tools/served-demo.sh
echo "$images/served.png"
