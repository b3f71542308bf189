"""Runs the built kd2700 with the driver's sleeps in virtual time."""
import json
import os
import select
import signal
import subprocess
import time

import pytest

RESOURCE = "VXI0::55::INSTR"


def environment(**extra):
    env = dict(os.environ)
    env["LD_PRELOAD"] = os.environ["KD_VIRTUAL_CLOCK"]
    if "ASAN_OPTIONS" in env:
        # The tool, unlike the interpreter, is checked for leaks too.
        env["ASAN_OPTIONS"] = "verify_asan_link_order=0"
    env.update(extra)
    return env


class Tool:
    def __init__(self, tmp_path):
        self.tmp_path = tmp_path

    def __call__(self, *args, chassis=None):
        env = environment(KDSIM_CHASSIS=str(chassis) if chassis else "")
        return subprocess.run([os.environ["KD2700"], *args], env=env, capture_output=True,
                              text=True, timeout=60)

    def json(self, *args, **kwargs):
        result = self("--json", *args, **kwargs)
        return result.returncode, json.loads(result.stdout)

    def chassis(self, text):
        path = self.tmp_path / "chassis.toml"
        path.write_text(text)
        return path


@pytest.fixture
def kd2700(tmp_path):
    return Tool(tmp_path)


ONE_MODULE = """
[[interface]]
kind = "VXI"
number = 0

[[module]]
interface = "VXI0"
la = 8
slot = 2
serial = "KD27-001203"
input_pins = [0, 0x5A, 0, 0, 0, 0]
"""

NO_MODULE = """
[[interface]]
kind = "VXI"
number = 0

[[module]]
interface = "VXI0"
la = 24
slot = 5
kind = "message-based"
manufacturer_id = 0xF3A
model_code = 0x311
"""


# The tool under a pseudo-terminal (watch, the shell).
def wait_for_exit(pid, limit_seconds=30):
    """The child's exit code, or a failure once limit_seconds pass (the child is killed then)."""
    deadline = time.monotonic() + limit_seconds
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() >= deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            pytest.fail(f"the child {pid} did not end within {limit_seconds} s")
        time.sleep(0.005)


def read_until(fd, needle, limit_seconds=30):
    """Output up to and including needle (the limit only guards against a hang)."""
    output = b""
    deadline = time.monotonic() + limit_seconds
    while needle not in output:
        assert time.monotonic() < deadline, output
        ready, _, _ = select.select([fd], [], [], 1)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # the child closed the terminal
                break
            output += chunk
    return output
