"""One served chassis shared by every program: the kd2700 tool, pyvisa over
libsimvisa, pyvisa-py, on this host and on another. Runs under
tests/netns/run-in-netns.sh, which gives it a port mapper of its own."""
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import pytest

SERVER = os.environ["KDSIM_SERVER_BIN"]
KD2700 = os.environ["KD2700"]
SIMVISA = os.environ["SIMVISA_LIBRARY"]
PYTHON = sys.executable


def python_environment(**extra):
    """For the interpreters the tests start: in the sanitizer build they load
    libsimvisa, which is instrumented, so they get its runtime first."""
    env = dict(os.environ, **extra)
    if os.environ.get("KD_PYTHON_PRELOAD"):
        env["LD_PRELOAD"] = os.environ["KD_PYTHON_PRELOAD"]
    return env


def wait_for(path, process, what):
    for _ in range(500):
        if path.exists() and path.read_text().strip():
            return int(path.read_text())
        assert process.poll() is None, f"{what} ended: {process.stderr.read()}"
        time.sleep(0.01)
    raise AssertionError(f"{what} wrote no port file")


@pytest.fixture
def server(tmp_path):
    port_file = tmp_path / "port"
    process = subprocess.Popen([SERVER, "--port-file", str(port_file)], stderr=subprocess.PIPE, text=True)
    wait_for(port_file, process, "kdsim-server")
    yield "127.0.0.1"
    process.terminate()
    process.wait(timeout=10)


def tool(server_address, *args):
    """kd2700 with KDSIM_SERVER set to the address (None: unset)."""
    env = dict(os.environ, KDSIM_CHASSIS="")
    env.pop("KDSIM_SERVER", None)
    if server_address is not None:
        env["KDSIM_SERVER"] = server_address
    if "KD_VIRTUAL_CLOCK" in os.environ:
        env["LD_PRELOAD"] = os.environ["KD_VIRTUAL_CLOCK"]
    return subprocess.run([KD2700, *args], env=env, capture_output=True, text=True, timeout=120)


def pyvisa_py_query(address, device, command):
    script = ("import pyvisa, sys\n"
              f"i = pyvisa.ResourceManager('@py').open_resource('TCPIP0::{address}::{device}::INSTR')\n"
              f"sys.stdout.write(i.query({command!r}))\n")
    return subprocess.run([PYTHON, "-c", script], capture_output=True, text=True, timeout=60, check=True).stdout


def test_one_process_writes_a_port_and_the_next_reads_it_back(server):
    written = tool(server, "port", "VXI0::55::INSTR", "0", "--config", "output", "--write", "0xA5")
    assert written.returncode == 0, written.stderr
    shown = tool(server, "port", "VXI0::55::INSTR", "0")
    assert shown.returncode == 0, shown.stderr
    assert "output" in shown.stdout and "0xA5" in shown.stdout
    # The same through the tool's own option.
    flagged = tool(None, "--server", server, "port", "VXI0::55::INSTR", "0")
    assert flagged.returncode == 0, flagged.stderr
    assert "0xA5" in flagged.stdout
    # Another VXI-11 client sees what the driver set.
    assert pyvisa_py_query("127.0.0.1", "vxi0,55", "SOUR:DATA:ENAB? 0").strip() == "1"


TAKING_TURNS = r"""
import sys
import pyvisa
from pyvisa.resources import MessageBasedResource
rm = pyvisa.ResourceManager(sys.argv[1])
kd = rm.open_resource("VXI0::55::INSTR", resource_pyclass=MessageBasedResource)
first = int(sys.argv[2])
for n in range(first, first + 100):
    kd.lock_excl(timeout=20000)
    answer = kd.query(f"*ESE {n};*ESE?").strip()
    kd.unlock()
    if answer != str(n):
        sys.exit(f"sent *ESE {n}, read back {answer}")
"""


def test_two_scripts_taking_turns_under_exclusive_locks_see_only_their_own_answers(server):
    env = python_environment(KDSIM_SERVER=server, KDSIM_CHASSIS="")
    scripts = [subprocess.Popen([PYTHON, "-c", TAKING_TURNS, SIMVISA, str(first)], env=env, stderr=subprocess.PIPE, text=True)
               for first in (0, 128)]
    for script in scripts:
        assert script.wait(timeout=120) == 0, script.stderr.read()


DRIVER_EXCHANGES = r"""
import sys
import morvek
first = int(sys.argv[1])
with morvek.Session("VXI0::55::INSTR") as kd:
    for n in range(first, first + 120):
        # No lock of the script's own: each of the driver's exchanges is atomic.
        answer = kd.query(f"*ESE {n};*ESE?")
        if answer != str(n):
            sys.exit(f"sent *ESE {n}, read back {answer}")
        if not kd.idn().startswith("Morvek Instruments,KD2700,"):
            sys.exit("*IDN? answered by another exchange")
"""


def test_two_programs_using_the_driver_on_one_module_never_mix_answers(server):
    env = python_environment(KDSIM_SERVER=server, KDSIM_CHASSIS="")
    # The driver's polls in virtual time: the two programs race as fast as the server answers.
    env["LD_PRELOAD"] = ":".join(part for part in (env.get("LD_PRELOAD", ""), os.environ["KD_VIRTUAL_CLOCK"]) if part)
    programs = [subprocess.Popen([PYTHON, "-c", DRIVER_EXCHANGES, str(first)], env=env, stderr=subprocess.PIPE, text=True)
                for first in (0, 128)]
    for program in programs:
        assert program.wait(timeout=120) == 0, program.stderr.read()


ENDS_IN_AN_EXCHANGE = r"""
import morvek
kd = morvek.Session("VXI0::55::INSTR")
print("open", flush=True)
kd.query("FOO?")  # never answered: the program is killed while the driver waits
"""

FIRST_CALL = r"""
import morvek
with morvek.Session("VXI0::55::INSTR") as kd:
    print(kd.idn())
    print(kd.errors())
"""


def test_a_program_killed_in_an_exchange_leaves_the_next_program_working(server):
    env = python_environment(KDSIM_SERVER=server, KDSIM_CHASSIS="")
    # Real time: the driver is still waiting for the answer when the kill comes.
    killed = subprocess.Popen([PYTHON, "-c", ENDS_IN_AN_EXCHANGE], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)
    assert killed.stdout.readline() == "open\n", killed.stderr.read()
    time.sleep(0.2)
    killed.kill()
    killed.wait(timeout=10)
    started = time.monotonic()
    after = subprocess.run([PYTHON, "-c", FIRST_CALL], env=env, capture_output=True, text=True, timeout=60)
    assert after.returncode == 0, after.stderr
    idn, errors = after.stdout.splitlines()
    assert idn.startswith("Morvek Instruments,KD2700,")
    assert errors == "[(-113, 'Undefined header')]"
    # The killed program's lock went with its connection.
    assert time.monotonic() - started < 5


def test_a_server_that_cannot_be_reached_is_said_at_once(server):
    started = time.monotonic()
    listed = subprocess.run([os.path.join(os.path.dirname(SIMVISA), "vxi-list")], capture_output=True, text=True, timeout=30,
                            env=dict(os.environ, KDSIM_SERVER="127.0.0.1:1", KDSIM_CHASSIS=""))
    assert listed.returncode == 1
    assert "vxi-list: viOpenDefaultRM: VI_ERROR_INV_SETUP" in listed.stderr
    assert "kdsim-server 127.0.0.1:1 (not reachable: connect to 127.0.0.1:1: Connection refused)" in listed.stderr
    assert time.monotonic() - started < 5
    served = subprocess.run([os.path.join(os.path.dirname(SIMVISA), "vxi-list")], capture_output=True, text=True, timeout=30,
                            env=dict(os.environ, KDSIM_SERVER=server, KDSIM_CHASSIS=""))
    assert served.stdout.startswith(f"Chassis: kdsim-server {server}\n")
    assert "VXI0::55::INSTR" in served.stdout


def run(*command):
    subprocess.run(command, check=True)


@pytest.fixture
def two_hosts(tmp_path):
    """A second host, in a network namespace of its own joined by a veth pair:
    the server at 10.77.0.1 there, this side at 10.77.0.2."""
    run("ip", "netns", "add", "kdsim-host")
    run("ip", "link", "add", "kd-client", "type", "veth", "peer", "name", "kd-server")
    run("ip", "link", "set", "kd-server", "netns", "kdsim-host")
    run("ip", "addr", "add", "10.77.0.2/24", "dev", "kd-client")
    run("ip", "link", "set", "kd-client", "up")
    run("ip", "netns", "exec", "kdsim-host", "ip", "addr", "add", "10.77.0.1/24", "dev", "kd-server")
    run("ip", "netns", "exec", "kdsim-host", "ip", "link", "set", "kd-server", "up")
    run("ip", "netns", "exec", "kdsim-host", "ip", "link", "set", "lo", "up")
    port_file = tmp_path / "port"
    # The other host has a port mapper of its own, on a /run of its own.
    host = ("mount -t tmpfs tmpfs /run && mkdir -p /run/rpcbind && { rpcbind -f & } && "
            "for i in $(seq 100); do [ -S /run/rpcbind.sock ] && break; sleep 0.02; done && "
            f"exec {SERVER} --listen 10.77.0.1 --allow 10.77.0.0/24 --port-file {port_file}")
    process = subprocess.Popen(["ip", "netns", "exec", "kdsim-host", "unshare", "--mount", "sh", "-c", host],
                               stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        wait_for(port_file, process, "kdsim-server on the other host")
        yield "10.77.0.1"
    finally:
        os.killpg(process.pid, 15)
        process.wait(timeout=10)
        subprocess.run(["ip", "netns", "delete", "kdsim-host"])


def test_the_driver_and_pyvisa_py_reach_a_chassis_on_another_host(two_hosts):
    idn = tool(two_hosts, "idn", "VXI0::55::INSTR")
    assert idn.returncode == 0, idn.stderr
    assert "KD2700" in idn.stdout
    written = tool(two_hosts, "port", "VXI0::55::INSTR", "1", "--config", "output", "--write", "0x3C")
    assert written.returncode == 0, written.stderr
    assert pyvisa_py_query(two_hosts, "vxi0,55", "SOUR:DATA:ENAB? 1").strip() == "1"
    assert pyvisa_py_query(two_hosts, "inst0", "*IDN?").startswith("Morvek Instruments,KD2700,")


SETS_PORT_2 = r"""
import sys
import morvek
with morvek.Session("VXI0::55::INSTR", server=sys.argv[1]) as kd:
    kd.configure_port(2, morvek.Direction.OUTPUT)
    kd.write_port(2, 0x5A)
"""

READS_PORT_2 = r"""
import morvek
with morvek.Session("VXI0::55::INSTR") as kd:
    print(hex(kd.read_port(2)), kd.port_parameters(2).direction.name)
"""


def test_python_sessions_share_the_served_module_and_open_without_a_reset(server):
    env = python_environment(KDSIM_CHASSIS="")
    env.pop("KDSIM_SERVER", None)
    subprocess.run([PYTHON, "-c", SETS_PORT_2, server], env=env, check=True, timeout=120)
    read = subprocess.run([PYTHON, "-c", READS_PORT_2], env=dict(env, KDSIM_SERVER=server), capture_output=True, text=True,
                          check=True, timeout=120)
    assert read.stdout.split() == ["0x5a", "OUTPUT"]


LISTS = r"""
import sys
import pyvisa
rm = pyvisa.ResourceManager(sys.argv[1])
print("\n".join(rm.list_resources("?*INSTR")))
print("--")
print("\n".join(rm.list_resources("?*INSTR{VI_ATTR_MANF_ID==0xD27}")))
print("--")
print(rm.open_resource("TCPIP0::127.0.0.1::vxi0,10::INSTR").query("*IDN?").strip())
"""


def test_the_served_devices_are_listed_by_their_vxi_and_tcpip_names(server):
    listed = subprocess.run([PYTHON, "-c", LISTS, SIMVISA], env=python_environment(KDSIM_SERVER=server, KDSIM_CHASSIS=""),
                            capture_output=True, text=True, timeout=120)
    assert listed.returncode == 0, listed.stderr
    every, filtered, idn = listed.stdout.split("--\n")
    names = every.split()
    assert {"VXI0::55::INSTR", "VXI0::10::INSTR", "TCPIP0::127.0.0.1::inst0::INSTR", "TCPIP0::127.0.0.1::vxi0,55::INSTR",
            "TCPIP0::127.0.0.1::vxi0,10::INSTR"} <= set(names)
    # An attribute filter reaches the served chassis; the network names carry no attributes before they are opened.
    assert filtered.split() == ["VXI0::55::INSTR", "VXI0::10::INSTR"]
    assert idn.startswith("Morvek Instruments,KD2700,KD27-000010")


REFUSED_THEN_ASKED = r"""
import sys
import pyvisa
from pyvisa.resources import MessageBasedResource
rm = pyvisa.ResourceManager(sys.argv[1])
for name in ("VXI0::55::INSTR", "TCPIP0::127.0.0.1::vxi0,55::INSTR"):
    kd = rm.open_resource(name, resource_pyclass=MessageBasedResource)
    try:
        kd.write_raw(b"A" * (1024 * 1024))
        sys.exit(f"{name}: a 1 MiB message was taken")
    except pyvisa.errors.VisaIOError as error:
        if error.error_code != pyvisa.constants.StatusCode.error_timeout:
            sys.exit(f"{name}: {error}")
    print(kd.query("SYST:ERR?").strip())
"""


def test_after_a_message_the_module_refused_the_next_one_arrives_whole(server):
    # The module takes 64 KiB of it; the server takes the message in pieces
    # of 64 KiB, and every path ends the refused message where it stopped.
    asked = subprocess.run([PYTHON, "-c", REFUSED_THEN_ASKED, SIMVISA], env=python_environment(KDSIM_SERVER=server, KDSIM_CHASSIS=""),
                           capture_output=True, text=True, timeout=120)
    assert asked.returncode == 0, asked.stderr
    assert asked.stdout.split("\n")[:2] == ['-363,"Input buffer overrun"'] * 2


OPENS_BY_TCPIP_NAME = r"""
import sys
import morvek
try:
    morvek.Session(sys.argv[1])
except morvek.VisaError as error:
    print(error)
"""


def test_a_tcpip_name_given_to_the_driver_says_how_it_reaches_a_served_module(server):
    # The driver's identity check reads VXI attributes a TCPIP session has not.
    hint = "the driver reaches a module that kdsim-server serves by its VXI name, such as VXI0::55::INSTR, with KDSIM_SERVER=HOST"
    name = f"TCPIP0::{server}::inst0::INSTR"
    refused = tool(server, "idn", name)
    assert refused.returncode == 1 and "VI_ERROR_NSUP_ATTR" in refused.stderr and hint in refused.stderr, refused.stderr
    env = python_environment(KDSIM_SERVER=server, KDSIM_CHASSIS="")
    opened = subprocess.run([PYTHON, "-c", OPENS_BY_TCPIP_NAME, name], env=env, capture_output=True, text=True, timeout=120)
    assert "VI_ERROR_NSUP_ATTR" in opened.stdout and hint in opened.stdout, (opened.stdout, opened.stderr)
    # The way the hint names works.
    answered = tool(None, "--server", server, "idn", "VXI0::55::INSTR")
    assert answered.returncode == 0 and "KD2700" in answered.stdout, answered.stderr
