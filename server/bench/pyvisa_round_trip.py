"""python3-pyvisa-py's "*IDN?" round trip on kdsim-server, for bench/report.py.

Usage: pyvisa_round_trip.py <kdsim-server binary>
Run inside a network namespace of its own with its own rpcbind
(tests/netns/run-in-netns.sh). Prints one JSON object.
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import pyvisa

COUNT = 2000

with tempfile.TemporaryDirectory() as directory:
    port_file = os.path.join(directory, "port")
    server = subprocess.Popen([sys.argv[1], "--port-file", port_file], stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not (os.path.exists(port_file) and open(port_file).read().endswith("\n")):
        if server.poll() is not None or time.monotonic() > deadline:
            sys.exit("pyvisa_round_trip: kdsim-server did not start")
        time.sleep(0.005)
    try:
        rm = pyvisa.ResourceManager("@py")
        inst = rm.open_resource("TCPIP0::127.0.0.1::inst0::INSTR")
        inst.query("*IDN?")
        best = None
        for _ in range(5):
            start = time.perf_counter()
            for _ in range(COUNT):
                inst.query("*IDN?")
            elapsed = (time.perf_counter() - start) / COUNT * 1e6
            best = elapsed if best is None else min(best, elapsed)
        inst.close()
        rm.close()
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=10)
print(json.dumps({"pyvisa_idn_round_trip_us": best, "count": COUNT}))
