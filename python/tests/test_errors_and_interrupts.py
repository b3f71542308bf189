"""Exceptions as values (pickled, copied), and Ctrl-C during a driver call that waits."""
import copy
import ctypes
import os
import pickle
import subprocess
import sys
import textwrap

import pytest

import morvek
from conftest import RESOURCE


def closed_session_error():
    with morvek.Session(RESOURCE) as kd:
        pass
    kd.read_port(0)


@pytest.mark.parametrize("cause, error", [
    (lambda kd: kd.write_port(0, 256), morvek.ParameterError),
    (lambda kd: kd.write("FOO:BAR"), morvek.InstrumentError),
    (lambda kd: kd.query("FOO?"), morvek.NotReadyError),
    (lambda kd: closed_session_error(), morvek.VisaError),
])
def test_errors_survive_pickling_and_copying(kd, cause, error):
    # multiprocessing pickles an exception to return it from a worker process.
    with pytest.raises(error) as raised:
        cause(kd)
    original = raised.value
    for clone in (pickle.loads(pickle.dumps(original)), copy.copy(original),
                  copy.deepcopy(original)):
        assert type(clone) is error
        assert str(clone) == str(original) and clone.args == original.args
        assert vars(clone) == vars(original)


# Runs without the virtual clock: the driver waits in real time, as it does for a user.
INTERRUPTED_QUERY = textwrap.dedent("""
    import os, select, signal, threading
    import morvek

    # The program's own wake-up descriptor, as an event loop sets one.
    own_read, own_write = os.pipe()
    os.set_blocking(own_write, False)
    signal.set_wakeup_fd(own_write)
    kd = morvek.Session("VXI0::55::INSTR", reset=True)
    threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT)).start()
    try:
        kd.query("FOO?")  # never answered: the driver would wait out its 10-second limit
    except KeyboardInterrupt:
        print("interrupted", repr(kd))
    try:
        kd.idn()
    except morvek.VisaError as error:
        print(error.name, "session closed by an interrupt" in str(error))
    # No exchange of the old session is left to take the answers of the new one,
    # and the error it left does not fail the new one's first call.
    with morvek.Session("VXI0::55::INSTR") as again:
        print(again.idn(), again.errors())
    print("own descriptor back:", signal.set_wakeup_fd(-1) == own_write,
          "got:", select.select([own_read], [], [], 30)[0] and os.read(own_read, 16))
""")


def test_ctrl_c_ends_a_waiting_driver_call_and_closes_the_session(tmp_path):
    environment = dict(os.environ)
    environment["LD_PRELOAD"] = ":".join(
        part for part in os.environ.get("LD_PRELOAD", "").split(":")
        if part and part != os.environ["KD_VIRTUAL_CLOCK"])
    result = subprocess.run([sys.executable, "-c", INTERRUPTED_QUERY], env=environment,
                            cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "interrupted <morvek.Session 'VXI0::55::INSTR' "
        "(closed by an interrupt during morvek_directIO)>",
        "VI_ERROR_INV_SESSION True",
        "Morvek Instruments,KD2700,KD27-000055,A.02.04 [(-113, 'Undefined header')]",
        "own descriptor back: True got: b'\\x02'",
    ]


def raw_visa_write(text):
    """A program of raw VISA sends text and ends without reading the event status register,
    as an exchange cut short leaves the module."""
    visa = ctypes.CDLL(os.path.join(os.path.dirname(os.environ["MORVEK_LIBRARY"]), "morvek-visa.so"))
    manager, session, count = ctypes.c_uint32(), ctypes.c_uint32(), ctypes.c_uint32()
    assert visa.viOpenDefaultRM(ctypes.byref(manager)) == 0
    assert visa.viOpen(manager, RESOURCE.encode(), 0, 0, ctypes.byref(session)) == 0
    assert visa.viWrite(session, text, len(text), ctypes.byref(count)) == 0
    visa.viClose(manager)


def query_never_answered():
    with morvek.Session(RESOURCE) as kd, pytest.raises(morvek.NotReadyError):
        kd.query("FOO?")


@pytest.mark.parametrize("cut_short, queue", [
    (query_never_answered, []),  # the NotReadyError took the queue's entry
    (lambda: raw_visa_write(b"FOO:BAR"), [(-113, "Undefined header")]),
])
def test_a_new_session_works_at_once_after_an_exchange_cut_short(cut_short, queue):
    with morvek.Session(RESOURCE, reset=True):
        pass
    cut_short()
    with morvek.Session(RESOURCE) as kd:
        assert kd.idn().startswith("Morvek Instruments,KD2700,")
        # The error queue still says what went wrong.
        assert kd.errors() == queue
