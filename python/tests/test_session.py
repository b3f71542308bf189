"""Scan, opening and closing sessions, reset, and the utility functions."""
import copy
import pickle

import pytest

import morvek
from conftest import RESOURCE


def test_scan_lists_the_kd2700_modules_in_visa_order():
    modules = morvek.scan()
    assert [(m.resource, m.logical_address, m.slot, m.interface_number) for m in modules] == [
        ("VXI0::55::INSTR", 55, 6, 0), ("VXI0::10::INSTR", 10, 5, 0)]
    assert all(m.interface_type is morvek.InterfaceType.VXI for m in modules)


@pytest.mark.parametrize("resource, kwargs, error, name", [
    ("VXI0::99::INSTR", {}, morvek.VisaError, "VI_ERROR_RSRC_NFOUND"),
    ("VXI0::24::INSTR", {}, morvek.MorvekError, "MORVEK_ERROR_INVALID_MANF_ID"),
    ("", {}, morvek.ParameterError, "VI_ERROR_PARAMETER1"),
    (RESOURCE, {"id_query": 2}, morvek.ParameterError, "VI_ERROR_PARAMETER2"),
    (RESOURCE, {"reset": 70000}, morvek.ParameterError, "VI_ERROR_PARAMETER3"),
])
def test_open_failures_raise_with_the_drivers_status(resource, kwargs, error, name):
    with pytest.raises(error) as raised:
        morvek.Session(resource, **kwargs)
    assert raised.value.name == name
    assert raised.value.function == "morvek_init"
    if error is morvek.ParameterError:
        argument, value = next(iter(kwargs.items()), ("resource", resource))
        assert str(raised.value).startswith(f"Session: {argument}={value!r} is refused")


@pytest.mark.parametrize("resource", [55, None, 55.0])
def test_a_resource_that_is_not_text_is_a_type_error_naming_it(resource):
    with pytest.raises(TypeError, match="resource must be a str such as 'VXI0::55::INSTR', not "):
        morvek.Session(resource)


def test_repr_shows_the_resource_and_whether_it_is_open():
    with morvek.Session(RESOURCE) as kd:
        assert repr(kd) == f"<morvek.Session 'VXI0::55::INSTR' (open, handle {kd.handle})>"
    assert repr(kd) == "<morvek.Session 'VXI0::55::INSTR' (closed)>"


def test_another_makers_module_opens_without_the_identity_check():
    with morvek.Session("VXI0::24::INSTR", id_query=False, reset=False) as other:
        assert other.idn() == "Halvard Test Systems,HT-311 Counter,HT-0042,3.1"


def test_context_manager_closes_and_a_closed_session_raises():
    with morvek.Session(RESOURCE) as kd:
        assert not kd.closed
    assert kd.closed and kd.handle == 0
    with pytest.raises(morvek.VisaError) as raised:
        kd.read_port(0)
    assert raised.value.name == "VI_ERROR_INV_SESSION"
    assert kd.close() == 0  # closing again does nothing


def test_reset_sends_rst_and_its_error_check(kd, log):
    kd.configure_port(0, morvek.Direction.OUTPUT)
    kd.reset()
    assert log()[-2:] == ["*RST", "*ESR?"]
    assert kd.port_parameters(0).direction == morvek.Direction.INPUT


def test_identity_revision_and_self_test(kd):
    idn = kd.idn()
    assert idn.split(",")[1:3] == ["KD2700", "KD27-000055"]
    assert kd.revision() == morvek.Revision("1.6", idn.split(",")[3])
    result = kd.self_test()
    assert result == morvek.SelfTestResult(0, "PASSED") and result.passed


def test_query_and_write_go_through_direct_io(kd, log):
    assert kd.query("SOUR:DATA:ENAB? 0") == "0"
    kd.write("SOUR:DATA:ENAB 0 ON")
    assert kd.query("SOUR:DATA:ENAB? 0") == "1"
    assert "SOUR:DATA:ENAB 0 ON" in log()


@pytest.mark.parametrize("call, error, text", [
    (lambda kd: kd.query("*RST"), ValueError, "not a query"),  # no "?": the driver would read nothing
    # The answer would be read and dropped: the caller is sent to query().
    (lambda kd: kd.write("*IDN?"), ValueError, r"'\*IDN\?' is a query \(it has a '\?'\): use query\(\)"),
    (lambda kd: kd.write(b"SOUR:DATA:ENAB? 0"), ValueError, "use query"),
    (lambda kd: kd.write(5), TypeError, "command must be a str"),  # bytes(5) would be five NULs
    (lambda kd: kd.write("*RST\0*CLS"), ValueError, "NUL"),  # would be cut at the NUL
    (lambda kd: kd.write("SOUR:DATA:ENAB 0 \u00d6N"), ValueError, "ascii"),
])
def test_text_the_driver_cannot_carry_is_refused_before_sending(kd, log, call, error, text):
    with pytest.raises(error, match=text):
        call(kd)
    assert log() == []


@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy, pickle.dumps])
def test_a_session_is_neither_copied_nor_pickled(duplicate):
    # A copy would be a second owner of the VISA handle: its finaliser would close the
    # original's session, or another one once the handle is reused.
    kd = morvek.Session(RESOURCE)
    with pytest.raises(TypeError, match="cannot be (copied|pickled)"):
        duplicate(kd)
    assert kd.idn().startswith("Morvek Instruments,KD2700,")
    kd.close()


def test_error_message_is_the_drivers_text():
    assert morvek.error_message(morvek.STATUS_CODES["MORVEK_ERROR_NOT_READY"]) == (
        "Specifes that an error code is generated if the device is not ready")
    assert morvek.error_message(morvek.STATUS_CODES["VI_ERROR_PARAMETER3"]) == "Error in Parameter 3"


def test_opening_keeps_the_modules_settings_unless_reset_is_asked_for():
    with morvek.Session(RESOURCE, reset=True) as kd:
        kd.configure_port(3, morvek.Direction.OUTPUT)
    with morvek.Session(RESOURCE) as kd:
        assert kd.port_parameters(3).direction == morvek.Direction.OUTPUT
    with morvek.Session(RESOURCE, reset=True) as kd:
        assert kd.port_parameters(3).direction == morvek.Direction.INPUT


def test_a_server_named_after_the_chassis_was_chosen_is_refused():
    # The fixtures of this file opened sessions already: the chassis is chosen.
    with pytest.raises(ValueError, match="before the first session"):
        morvek.Session(RESOURCE, server="127.0.0.1:1")
    with pytest.raises(TypeError, match="server must be a str"):
        morvek.Session(RESOURCE, server=111)
