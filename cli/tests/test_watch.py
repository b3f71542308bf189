"""kd2700 watch under a pseudo-terminal: refreshes, quits on q and Ctrl-C, restores the terminal."""
import json
import os
import pty
import select
import subprocess
import termios
import time

import pytest

from conftest import RESOURCE, environment

ALTERNATE_SCREEN_ON = b"\x1b[?1049h"
ALTERNATE_SCREEN_OFF = b"\x1b[?1049l"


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


def start_watch():
    pid, fd = pty.fork()
    if pid == 0:  # the child: the pseudo-terminal is its controlling terminal
        os.execve(os.environ["KD2700"], ["kd2700", "watch", RESOURCE, "--interval", "0.02"],
                  environment(KDSIM_CHASSIS=""))
    return pid, fd


@pytest.mark.parametrize("quit_key", [b"q", b"\x03"])  # q, and Ctrl-C through the line discipline
def test_watch_refreshes_and_restores_the_terminal(quit_key):
    pid, fd = start_watch()
    try:
        before = termios.tcgetattr(fd)
        output = read_until(fd, b"refresh 3\r\n")
        assert output.startswith(ALTERNATE_SCREEN_ON)
        assert b"port 5  input   00000000  0x00" in output and b"status byte 0x00" in output
        during = termios.tcgetattr(fd)
        assert not during[3] & (termios.ICANON | termios.ECHO)
        os.write(fd, quit_key)
        output = read_until(fd, ALTERNATE_SCREEN_OFF)
        _, wait_status = os.waitpid(pid, 0)
        assert os.waitstatus_to_exitcode(wait_status) == 0
        assert output.endswith(b"\x1b[?25h" + ALTERNATE_SCREEN_OFF)
        assert termios.tcgetattr(fd)[3] == before[3]
    finally:
        os.close(fd)


def test_watch_json_lines_without_a_terminal():
    result = subprocess.run([os.environ["KD2700"], "--json", "watch", RESOURCE, "--interval",
                             "0.01", "--count", "2"], env=environment(KDSIM_CHASSIS=""),
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0
    refreshes = [json.loads(line) for line in result.stdout.splitlines()]
    assert [r["refresh"] for r in refreshes] == [1, 2]
    assert [p["direction"] for p in refreshes[0]["ports"]] == ["input"] * 6


def test_watch_without_a_terminal_is_a_usage_error():
    result = subprocess.run([os.environ["KD2700"], "watch", RESOURCE], stdin=subprocess.DEVNULL,
                            env=environment(KDSIM_CHASSIS=""), capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 2 and "terminal" in result.stderr
