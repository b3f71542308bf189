#!/usr/bin/env bash
# Builds everything and starts the Ardwin front panel on the simulated chassis.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default
cmake --build --preset default
exec build/default/frontpanel/Ardwin "$@"
