"""kd2700 shell's Tab completion under a pseudo-terminal: what it inserts, and the bell."""
import os
import pty
import signal
import time

from conftest import RESOURCE, environment, read_until

PROMPT = b"kd2700> "
KILL_LINE = b"\x15"  # Ctrl-U: the line typed so far goes


def wait_for_exit(pid, limit_seconds=30):
    deadline = time.monotonic() + limit_seconds
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.01)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    raise AssertionError(f"kd2700 shell did not end within {limit_seconds} s")


def test_a_unique_completion_is_inserted_without_the_bell_and_an_ambiguous_one_rings_it(tmp_path):
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(os.environ["KD2700"], ["kd2700", "shell", RESOURCE],
                  environment(KDSIM_CHASSIS="", TERM="vt100", HOME=str(tmp_path), KD2700_HISTORY=""))
    try:
        read_until(fd, PROMPT)
        # typed, then what the line reads after Tab
        for typed, line in [(b"id\t", b"idn "),
                            (b"port 1 --con\t", b"port 1 --config "),
                            (b"port 1 --config outp\t", b"port 1 --config output "),
                            (b"trigger --out-s\t", b"trigger --out-source ")]:
            os.write(fd, KILL_LINE + typed)
            output = read_until(fd, PROMPT + line)
            assert b"\x07" not in output, (typed, output)
        # "s" begins send, status, selftest: the bell, and nothing inserted.
        os.write(fd, KILL_LINE + b"s\t")
        output = read_until(fd, b"\x07")
        os.write(fd, KILL_LINE + b"quit\r")
        assert wait_for_exit(pid) == 0
    finally:
        os.close(fd)
