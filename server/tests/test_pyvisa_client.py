"""python3-pyvisa-py, an independent VXI-11 client, against kdsim-server.

Run inside a network namespace of its own with its own rpcbind
(tests/netns/run-in-netns.sh), which pyvisa-py asks for the core channel's
port. KDSIM_SERVER names the server binary; the chassis is the built-in one
(inst0 = vxi0,55, a KD2700).
"""
import os
import signal
import subprocess
import time

import pytest
import pyvisa
from pyvisa import constants, errors

IDENTITY = "Morvek Instruments,KD2700,KD27-000055,A.02.04"


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    port_file = tmp_path_factory.mktemp("server") / "port"
    process = subprocess.Popen([os.environ["KDSIM_SERVER"], "--port-file", str(port_file)],
                               stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 10
    while not (port_file.exists() and port_file.read_text().endswith("\n")):
        assert process.poll() is None, process.stderr.read()
        assert time.monotonic() < deadline, "kdsim-server did not get ready"
        time.sleep(0.005)
    yield process
    process.send_signal(signal.SIGTERM)
    assert process.wait(timeout=10) == 0


@pytest.fixture(scope="module")
def manager(server):
    rm = pyvisa.ResourceManager("@py")
    yield rm
    rm.close()


@pytest.fixture
def inst(manager):
    session = manager.open_resource("TCPIP0::127.0.0.1::inst0::INSTR")
    session.timeout = 2000
    session.write("*RST;*CLS;*SRE 0;*ESE 0")
    yield session
    session.close()


@pytest.mark.parametrize("resource", ["TCPIP0::127.0.0.1::inst0::INSTR",
                                      "TCPIP0::127.0.0.1::INSTR",
                                      "TCPIP0::127.0.0.1::vxi0,55::INSTR",
                                      "TCPIP::127.0.0.1::VXI0,55::INSTR"])
def test_identity_through_each_name_of_the_module(manager, resource):
    session = manager.open_resource(resource)
    try:
        assert session.query("*IDN?").strip() == IDENTITY
    finally:
        session.close()


def test_write_then_read_and_an_unknown_device(manager, inst):
    inst.write("*ESE 36")
    inst.write("*ESE?")
    assert inst.read().strip() == "36"
    with pytest.raises(Exception):
        manager.open_resource("TCPIP0::127.0.0.1::inst7::INSTR")


def test_status_byte_clear_and_trigger(inst):
    assert inst.read_stb() & 0x40 == 0
    inst.write("*SRE 32;*ESE 1;*OPC")
    assert inst.read_stb() & 0x60 == 0x60
    # A clear empties the output queue: the answer asked for is gone.
    inst.write("*IDN?")
    inst.clear()
    inst.timeout = 100
    with pytest.raises(errors.VisaIOError) as raised:
        inst.read()
    assert raised.value.error_code == constants.StatusCode.error_timeout
    inst.timeout = 2000
    inst.assert_trigger()
    assert inst.query("*IDN?").strip() == IDENTITY


def test_lock_of_one_session_bars_another_until_released(manager, inst):
    other = manager.open_resource("TCPIP0::127.0.0.1::vxi0,55::INSTR")
    try:
        inst.lock_excl()
        # pyvisa-py reports a device_write refused with 11 as an I/O error,
        # the other calls with the lock error itself.
        with pytest.raises(errors.VisaIOError):
            other.write("*ESE 8")
        with pytest.raises(errors.VisaIOError) as raised:
            other.read_stb()
        assert raised.value.error_code == constants.StatusCode.error_resource_locked
        with pytest.raises(errors.VisaIOError) as raised:
            other.lock_excl()
        assert raised.value.error_code == constants.StatusCode.error_resource_locked
        assert inst.query("*ESE?").strip() == "0"
        inst.unlock()
        other.write("*ESE 8")
        assert inst.query("*ESE?").strip() == "8"
    finally:
        other.close()


def test_read_with_nothing_due_times_out(inst):
    inst.timeout = 100
    start = time.monotonic()
    with pytest.raises(errors.VisaIOError) as raised:
        inst.read()
    assert raised.value.error_code == constants.StatusCode.error_timeout
    assert time.monotonic() - start < 2


def readme_lock_recipe():
    """The pyvisa-py example of server/README.md ("Two programs on one module"), run as printed."""
    readme = os.path.dirname(os.path.abspath(__file__)) + "/../README.md"
    with open(readme) as text:
        blocks = text.read().split("```python\n")
    assert len(blocks) == 2, "one Python example in the README"
    namespace = {}
    exec(blocks[1].split("```")[0], namespace)
    return namespace


def test_readme_lock_recipe_keeps_two_programs_answers_apart(server, manager, inst):
    # Without the lock, the two sessions read each other's answers.
    import threading
    recipe = readme_lock_recipe()
    failures = []

    def program(number):
        session = manager.open_resource("TCPIP0::127.0.0.1::vxi0,55::INSTR")
        session.timeout = 5000
        try:
            for exchange in range(100):
                value = number + 2 * (exchange % 8)
                answer = recipe["locked_query"](session, "*ESE %d;*ESE?" % value)
                if answer.strip() != str(value):
                    failures.append("asked for %d, got %r" % (value, answer))
                    return
        except Exception as error:  # reported below, with the others
            failures.append(repr(error))
        finally:
            session.close()

    threads = [threading.Thread(target=program, args=(number,)) for number in (1, 2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert not any(thread.is_alive() for thread in threads)
    assert failures == []
