"""kd2700 shell: commands and raw SCPI lines on one session, piped in and under a pseudo-terminal."""
import json
import os
import pty
import select
import signal
import subprocess
import time

import pytest

from conftest import ONE_MODULE, RESOURCE, environment, read_until, wait_for_exit


def shell(*args, lines, **env):
    return subprocess.run([os.environ["KD2700"], *args], input="".join(line + "\n" for line in lines),
                          env=environment(KDSIM_CHASSIS="", **env), capture_output=True, text=True,
                          timeout=60)


def test_piped_lines_run_on_one_session_without_a_prompt():
    result = shell("shell", RESOURCE, lines=[
        "port 2 --config output --write 0xA5",
        "# a comment, then a blank line",
        "",
        "SOUR:DATA:ENAB 3 ON",     # raw SCPI: sent, nothing printed
        "SOUR:DATA:ENAB? 3",       # raw query: its answer printed
        "*ESE 36",
        "query *ESE?",
        "send '*ESE 4'",
        "  *ESE?  ",
        "port 2",
    ])
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "port 2  output  10100101  0xA5  clock off imm",
        "1",
        "36",
        "4",
        "port 2  output  10100101  0xA5  clock off imm",
    ]
    assert result.stderr == ""


def test_json_lines_for_results_and_errors_and_the_last_failure_is_the_exit_code():
    result = shell("shell", "--json", RESOURCE, lines=[
        "idn",
        "*IDN?",
        "FOO",                  # the module's -113
        "port 9",               # the tool's usage error
        "lis",                  # an unknown word is SCPI too: the module's again
        "status --masks 16,52,129",
        "port 0 --bogus",
    ])
    assert result.returncode == 2
    answers = [json.loads(line) for line in result.stdout.splitlines()]
    assert len(answers) == 7
    idn, raw, foo, port, lis, status, bogus = answers
    assert idn["model"] == "KD2700" and raw == {"resource": RESOURCE, "command": "*IDN?",
                                                 "response": idn["idn"]}
    assert foo["error"]["kind"] == "driver" and foo["error"]["module_error"]["code"] == -113
    assert port["error"] == {"kind": "usage", "message": "port 9 is outside 0..5"}
    assert lis["error"]["module_error"]["code"] == -113
    assert status["masks"] == {"service_request": 16, "event_status": 52, "operation": 129}
    assert bogus["error"]["kind"] == "usage" and "--bogus" in bogus["error"]["message"]


@pytest.mark.parametrize("ending, after", [(["quit"], ["idn"]), (["exit"], ["idn"]), ([], [])],
                         ids=["quit", "exit", "end-of-input"])
def test_quit_exit_and_the_end_of_the_input_end_the_shell(ending, after):
    result = shell("shell", RESOURCE, lines=["errors", *ending, *after])
    assert (result.returncode, result.stdout, result.stderr) == (0, "no errors\n", "")


def test_shell_help_and_command_help():
    result = shell("shell", RESOURCE, lines=["help", "--help", "help port", "port --help", "help bogus"])
    assert result.returncode == 2 and "unknown command 'bogus'" in result.stderr
    assert result.stdout.count("Any other line is sent to the module as SCPI") == 2
    # Without RES: the shell's session is the module.
    assert result.stdout.count("Usage: port [OPTIONS] PORT\n") == 2
    assert "shell " not in result.stdout.split("Usage:")[0]  # no shell in the shell


@pytest.mark.parametrize("line, message", [
    ("shell", "already in the shell"),
    ("log {tmp}/x.log -- shell", "log cannot run shell"),
])
def test_no_shell_within_the_shell(tmp_path, line, message):
    result = shell("shell", RESOURCE, lines=[line.replace("{tmp}", str(tmp_path))])
    assert result.returncode == 2 and message in result.stderr


def test_log_within_the_shell_logs_the_nested_command(tmp_path):
    log = tmp_path / "scpi.log"
    result = shell("shell", RESOURCE, lines=[f"log {log} -- send 'SOUR:DATA:ENAB 2 ON'", "*IDN?"])
    assert result.returncode == 0, result.stderr
    assert log.read_text().splitlines() == ["SOUR:DATA:ENAB 2 ON", "*ESR?"]


def test_shell_finds_the_only_module_and_refuses_a_choice_it_cannot_make(tmp_path):
    chassis = tmp_path / "one.toml"
    chassis.write_text(ONE_MODULE)
    result = subprocess.run([os.environ["KD2700"], "shell"], input="idn\n",
                            env=environment(KDSIM_CHASSIS=str(chassis)), capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 0 and "KD27-001203" in result.stdout
    two = shell("shell", lines=["idn"])
    assert two.returncode == 2 and "name one of" in two.stderr and two.stdout == ""


def test_a_failed_write_ends_the_shell_at_once():
    with open("/dev/full", "w") as full:
        result = subprocess.run([os.environ["KD2700"], "shell", RESOURCE], input="idn\nidn\n",
                                stdout=full, stderr=subprocess.PIPE, text=True,
                                env=environment(KDSIM_CHASSIS=""), timeout=60)
    assert result.returncode == 5
    assert result.stderr.count("cannot write to standard output") == 1


# ---- under a pseudo-terminal: libedit's prompt, completion and history ----

PROMPT = b"kd2700> "


def start_shell(tmp_path, history=True):
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(os.environ["KD2700"], ["kd2700", "shell", RESOURCE],
                  environment(KDSIM_CHASSIS="", TERM="vt100", HOME=str(tmp_path),
                              KD2700_HISTORY=str(tmp_path / "history") if history else ""))
    return pid, fd


def end_with_ctrl_d(pid, fd):
    os.write(fd, b"\x04")
    return wait_for_exit(pid)


def test_ctrl_d_at_once_after_the_prompt_ends_the_shell_every_time(tmp_path):
    # A Ctrl-D typed the moment the prompt shows once met the terminal still
    # in line mode and was lost. Under load that gap widens: eight shells at
    # a time are the load, each answered as soon as its prompt is out.
    starts, at_once, limit_seconds = 1000, 8, 10
    started = 0
    running = {}  # terminal -> [pid, output so far, Ctrl-D sent, deadline]
    while started < starts or running:
        while started < starts and len(running) < at_once:
            pid, fd = start_shell(tmp_path, history=False)
            running[fd] = [pid, b"", False, time.monotonic() + limit_seconds]
            started += 1
        ready, _, _ = select.select(list(running), [], [], 1)
        for fd in ready:
            shell = running[fd]
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # the shell closed its terminal: it has ended
                chunk = b""
            shell[1] += chunk
            if not shell[2] and PROMPT in shell[1]:
                os.write(fd, b"\x04")
                shell[2] = True
            if not chunk:
                del running[fd]
                os.close(fd)
                assert shell[2], shell[1]
                assert wait_for_exit(shell[0]) == 0
        for fd, (pid, output, _, deadline) in list(running.items()):
            if time.monotonic() > deadline:
                os.close(fd)
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                pytest.fail(f"start {started}: the shell did not end on Ctrl-D; it wrote {output!r}")


def test_terminal_prompt_completion_history_and_ctrl_d(tmp_path):
    pid, fd = start_shell(tmp_path)
    try:
        read_until(fd, PROMPT)
        # A completion redraws the line, prompt and all: the next prompt
        # starts a line.
        os.write(fd, b"id\t\r")  # completes to "idn"
        output = read_until(fd, b"\n" + PROMPT)
        assert b"Morvek Instruments,KD2700,KD27-000055" in output
        os.write(fd, b"port 1 --con\toutp\t--wr\t0x0F\r")  # options and their words
        output = read_until(fd, b"\n" + PROMPT)
        assert b"port 1  output  00001111  0x0F" in output
        os.write(fd, b"\x1b[A\r")  # up: the line before again
        assert b"port 1  output  00001111  0x0F" in read_until(fd, PROMPT)
        # The live view takes the terminal and gives it back to the prompt.
        os.write(fd, b"watch --interval 0.01 --count 2\r")
        output = read_until(fd, PROMPT)
        assert b"\x1b[?1049h" in output and b"refresh 2" in output and b"\x1b[?1049l" in output
        assert end_with_ctrl_d(pid, fd) == 0
    finally:
        os.close(fd)
    # libedit's file: a header, then one line each, blanks as \040.
    history = (tmp_path / "history").read_text().replace("\\040", " ").splitlines()
    assert [line.strip() for line in history[1:]] == ["idn", "port 1 --config output --write 0x0F",
                                                   "watch --interval 0.01 --count 2"]

    # The next shell starts with that history; Ctrl-C at the prompt drops
    # the line typed so far and no more.
    pid, fd = start_shell(tmp_path)
    try:
        read_until(fd, PROMPT)
        os.write(fd, b"selftest\x03")
        assert read_until(fd, PROMPT).endswith(b"^C\r\n" + PROMPT)
        os.write(fd, b"\x1b[A" * 3 + b"\r")
        assert b"Morvek Instruments,KD2700" in read_until(fd, PROMPT)
        assert end_with_ctrl_d(pid, fd) == 0
    finally:
        os.close(fd)


def test_a_mistyped_command_goes_to_the_module_and_the_nearest_command_is_named():
    result = shell("shell", RESOURCE, lines=["stauts", "*IDN?"])
    assert result.returncode == 1 and result.stdout.startswith("Morvek Instruments,KD2700")
    assert '-113,"Undefined header"' in result.stderr
    assert result.stderr.endswith("kd2700: did you mean the command 'status'?\n")
