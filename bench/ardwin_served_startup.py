#!/usr/bin/env python3
"""Ardwin's process start to connected against a kdsim-server.

Usage: ardwin_served_startup.py <build dir> <runs>
Run by report.py under tests/netns/run-in-netns.sh and tests/served/with-server.sh,
which start the server in a namespace of its own and set KDSIM_SERVER. Prints
the times in ms as one JSON list.
"""
import json
import os
import subprocess
import sys
import time

BUILD = os.path.abspath(sys.argv[1])
times = []
for _ in range(int(sys.argv[2])):
    start = time.time_ns()
    out = subprocess.run([os.path.join(BUILD, "bench", "ardwin_bench"), "startup"], check=True,
                         capture_output=True, text=True, timeout=120,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                         cwd=os.path.join(BUILD, "frontpanel")).stdout
    times.append((json.loads(out.strip().splitlines()[-1])["connected_realtime_ns"] - start) / 1e6)
print(json.dumps(times))
