#!/usr/bin/env python3
"""The scripting layers' cost: morvek.Session.read_port in real time, and `kd2700 list`
on a chassis of 256 KD2700 modules. Prints one JSON object.

Usage: scripting_bench.py <build dir>   (run by report.py)
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1])
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "python"))
os.environ["MORVEK_LIBRARY"] = os.path.join(BUILD, "driver", "libMorvek_32.so.1")
os.environ.pop("KDSIM_CHASSIS", None)

import morvek  # noqa: E402


def read_port_ms(calls=1000, repetitions=3):
    """Median over repetitions of the mean time of one read_port (port 3, as the C benchmark)."""
    with morvek.Session("VXI0::55::INSTR") as kd:
        kd.read_port(3)
        means = []
        for _ in range(repetitions):
            start = time.perf_counter()
            for _ in range(calls):
                kd.read_port(3)
            means.append((time.perf_counter() - start) * 1000.0 / calls)
    return statistics.median(means)


def list_256_ms(runs=21):
    """Wall time of the whole `kd2700 list` process on 256 modules: median of runs."""
    lines = ['[[interface]]', 'kind = "VXI"', 'number = 0']
    for la in range(256):
        lines += ["[[module]]", 'interface = "VXI0"', f"la = {la}", f"slot = {la % 13}"]
    with tempfile.NamedTemporaryFile("w", suffix=".toml", delete=False) as chassis:
        chassis.write("\n".join(lines) + "\n")
    env = dict(os.environ, KDSIM_CHASSIS=chassis.name)
    tool = os.path.join(BUILD, "cli", "kd2700")
    times = []
    try:
        for _ in range(runs):
            start = time.perf_counter()
            out = subprocess.run([tool, "list"], env=env, check=True, capture_output=True,
                                 text=True).stdout
            times.append((time.perf_counter() - start) * 1000.0)
            assert len(out.splitlines()) == 256, out
    finally:
        os.unlink(chassis.name)
    return statistics.median(times), min(times), max(times)


median, fastest, slowest = list_256_ms()
print(json.dumps({"python_read_port_ms": read_port_ms(), "list_256_median_ms": median,
                  "list_256_min_ms": fastest, "list_256_max_ms": slowest}))
