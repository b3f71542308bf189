"""kd2700 watch under a pseudo-terminal: refreshes, quits on q and Ctrl-C, restores the terminal."""
import fcntl
import json
import os
import pty
import resource
import signal
import struct
import subprocess
import termios

import pytest

from conftest import RESOURCE, environment, read_until, wait_for_exit

ALTERNATE_SCREEN_ON = b"\x1b[?1049h"
ALTERNATE_SCREEN_OFF = b"\x1b[?1049l"


def start_watch(rows=0, columns=0):
    pid, fd = pty.fork()
    if pid == 0:  # the child: the pseudo-terminal is its controlling terminal
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # SIGQUIT would dump one
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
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
        assert wait_for_exit(pid) == 0
        assert output.endswith(b"\x1b[?25h" + ALTERNATE_SCREEN_OFF)
        assert termios.tcgetattr(fd)[3] == before[3]
    finally:
        os.close(fd)


CLEAR = b"\x1b[H\x1b[2J"


def test_watch_fits_a_small_terminal_and_keeps_its_header():
    # 8 rows of 30 columns: the blank lines and the refresh count give way,
    # every line is cut at the last column, and no line break after the last
    # row scrolls the header off the screen.
    pid, fd = start_watch(rows=8, columns=30)
    try:
        output = b""
        while output.count(CLEAR) < 3:
            output += read_until(fd, CLEAR)
        frame = output.split(CLEAR)[2]
        os.write(fd, b"q")
        assert wait_for_exit(pid) == 0
    finally:
        os.close(fd)
    full = [f"KD2700 {RESOURCE}   every 0.02 s   q or Ctrl-C quits"] + [
        f"port {p}  input   00000000  0x00  clock off imm" for p in range(6)] + ["status byte 0x00  none"]
    assert frame.decode().split("\r\n") == [line[:30] for line in full]


def test_watch_json_lines_without_a_terminal():
    result = subprocess.run([os.environ["KD2700"], "--json", "watch", RESOURCE, "--interval",
                             "0.01", "--count", "2"], env=environment(KDSIM_CHASSIS=""),
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0
    refreshes = [json.loads(line) for line in result.stdout.splitlines()]
    assert [r["refresh"] for r in refreshes] == [1, 2]
    assert [p["direction"] for p in refreshes[0]["ports"]] == ["input"] * 6


def test_watch_in_a_piped_json_shell_prints_one_object_per_line():
    lines = ["watch --interval 0.01 --count 3", "watch --interval 0.01", "idn"]
    result = subprocess.run([os.environ["KD2700"], "--json", "shell", RESOURCE],
                            input="".join(line + "\n" for line in lines),
                            env=environment(KDSIM_CHASSIS=""), capture_output=True, text=True,
                            timeout=60)
    objects = [json.loads(line) for line in result.stdout.splitlines()]
    assert len(objects) == len(lines), result.stdout
    gathered, endless, idn = objects
    assert gathered["resource"] == RESOURCE
    assert [r["refresh"] for r in gathered["refreshes"]] == [1, 2, 3]
    assert [p["direction"] for p in gathered["refreshes"][0]["ports"]] == ["input"] * 6
    # Without --count it would never end, and so never print its object.
    assert endless["error"]["kind"] == "usage" and "--count" in endless["error"]["message"]
    assert idn["model"] == "KD2700"
    assert result.returncode == 2


def test_watch_without_a_terminal_is_a_usage_error():
    result = subprocess.run([os.environ["KD2700"], "watch", RESOURCE], stdin=subprocess.DEVNULL,
                            env=environment(KDSIM_CHASSIS=""), capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 2 and "terminal" in result.stderr


@pytest.mark.parametrize("ending", [signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
                                    signal.SIGRTMIN])
def test_a_signal_that_ends_the_tool_restores_the_terminal_first(ending):
    pid, fd = start_watch()
    try:
        before = termios.tcgetattr(fd)
        read_until(fd, b"refresh 2\r\n")
        os.kill(pid, ending)
        output = read_until(fd, ALTERNATE_SCREEN_OFF)
        # The signal still ends the tool, as its default action does.
        assert wait_for_exit(pid) == -ending
        assert output.endswith(b"\x1b[?25h" + ALTERNATE_SCREEN_OFF)
        assert termios.tcgetattr(fd)[3] == before[3]
    finally:
        os.close(fd)


def test_json_watch_ends_when_its_reader_goes_away_with_sigpipe_ignored():
    def ignore_sigpipe():
        signal.signal(signal.SIGPIPE, signal.SIG_IGN)  # kept across exec

    watch = subprocess.Popen([os.environ["KD2700"], "--json", "watch", RESOURCE, "--interval",
                              "0.01"], env=environment(KDSIM_CHASSIS=""), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, preexec_fn=ignore_sigpipe)
    try:
        assert watch.stdout.read(1) == b"{"
        watch.stdout.close()
        assert watch.wait(timeout=30) == 5
        assert b"kd2700: cannot write to standard output: Broken pipe" in watch.stderr.read()
    finally:
        watch.kill()
        watch.wait(timeout=30)
