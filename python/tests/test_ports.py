"""Port configuration, data transfer and the one-call sequences, seen on the module."""
import pytest

import morvek
from morvek import ClockSource, Direction, Polarity


@pytest.mark.parametrize("args, commands, parameters", [
    ((2, Direction.OUTPUT, True, ClockSource.TTLT, Polarity.INVERTED),
     ["SOUR:DATA:ENAB 2 ON", "OUT:CLOC:ENAB 2 ON;:OUT:CLOC:SOUR 2 TTLT;:OUT:CLOC:POL 2 INV"],
     morvek.PortParameters(Direction.OUTPUT, True, ClockSource.TTLT, Polarity.INVERTED)),
    ((0, Direction.INPUT, False, ClockSource.NONE, Polarity.INVERTED),
     ["SOUR:DATA:ENAB 0 OFF", "OUT:CLOC:ENAB 0 OFF;:OUT:CLOC:SOUR 0 NONE"],
     morvek.PortParameters(Direction.INPUT, False, ClockSource.NONE, None)),
    ((5, Direction.OUTPUT, False, ClockSource.GLOB, Polarity.NORMAL),
     ["SOUR:DATA:ENAB 5 ON", "OUT:CLOC:ENAB 5 OFF;:OUT:CLOC:SOUR 5 GLOB;:OUT:CLOC:POL 5 NORM"],
     morvek.PortParameters(Direction.OUTPUT, False, ClockSource.GLOB, Polarity.NORMAL)),
])
def test_configure_port_sends_the_settings_and_reads_them_back(kd, log, args, commands, parameters):
    kd.configure_port(*args)
    sent = [line for line in log() if line != "*ESR?"]
    assert sent == commands
    assert kd.port_parameters(args[0]) == parameters


def test_written_byte_reaches_the_port_and_reads_back(kd):
    kd.configure_port(3, Direction.OUTPUT)
    kd.write_port(3, 0xA5)
    assert kd.read_port(3) == 0xA5
    kd.write_port(3, 0x00)
    assert kd.read_port(3) == 0x00


@pytest.mark.parametrize("call, status, argument, value", [
    (lambda kd: kd.write_port(6, 1), "VI_ERROR_PARAMETER2", "port", 6),
    (lambda kd: kd.write_port(0, 256), "VI_ERROR_PARAMETER3", "value", 256),
    # Beyond 16 bits: refused, not cut to the 5 that the low bits would give.
    (lambda kd: kd.write_port(0, 65536 + 5), "VI_ERROR_PARAMETER3", "value", 65541),
    (lambda kd: kd.read_port(-1), "VI_ERROR_PARAMETER2", "port", -1),
    (lambda kd: kd.configure_port(0, Direction.OUTPUT, clock=2), "VI_ERROR_PARAMETER4", "clock", 2),
    (lambda kd: kd.configure_port(0, 0x10000), "VI_ERROR_PARAMETER3", "direction", 0x10000),
    (lambda kd: kd.port_parameters(9), "VI_ERROR_PARAMETER2", "port", 9),
    # The driver's parameters come in another order than the method's arguments.
    (lambda kd: kd.setup_and_write(0, 70000), "VI_ERROR_PARAMETER5", "value", 70000),
    (lambda kd: kd.configure_trigger_out(True, line=9), "VI_ERROR_PARAMETER4", "line", 9),
])
def test_bad_arguments_raise_parameter_errors_naming_the_argument(kd, call, status, argument,
                                                                  value):
    kd.configure_port(0, Direction.OUTPUT)
    with pytest.raises(morvek.ParameterError) as raised:
        call(kd)
    assert raised.value.status == morvek.STATUS_CODES[status]
    assert raised.value.parameter == int(status[-1])
    assert raised.value.message == f"Error in Parameter {status[-1]}"
    assert (raised.value.argument, raised.value.value) == (argument, value)
    # The text names the method's argument; the driver's parameter count is not the caller's.
    assert str(raised.value).startswith(f"{raised.value.method}: {argument}={value!r} is refused")
    assert "Error in Parameter" not in str(raised.value)


@pytest.mark.parametrize("call, message", [
    (lambda kd: kd.configure_port(0, Polarity.INVERTED), "direction takes Direction codes, not Polarity.INVERTED"),
    (lambda kd: kd.configure_port(0, Direction.OUTPUT, source=Polarity.NORMAL),
     "source takes ClockSource codes, not Polarity.NORMAL"),
    (lambda kd: kd.write_port(Direction.OUTPUT, 1), "port takes a number, not Direction.OUTPUT"),
    (lambda kd: kd.configure_register(0, ClockSource.TTLT), "source takes RegisterSource codes, not ClockSource.TTLT"),
    (lambda kd: kd.configure_interrupt(morvek.InterruptSource.GLOB, Polarity.INVERTED),
     "edge takes Edge codes"),
    (lambda kd: kd.status_register(morvek.Edge.NEGATIVE), "register takes StatusRegister codes"),
])
def test_a_member_of_another_enum_is_refused_before_sending(kd, log, call, message):
    with pytest.raises(TypeError, match=message):
        call(kd)
    assert log() == []


def test_the_direction_must_be_given_and_plain_codes_still_pass(kd):
    with pytest.raises(TypeError, match="direction"):
        kd.configure_port(0)  # an output would drive the pins
    kd.configure_port(0, 1, False, 0, 0)
    assert kd.port_parameters(0) == morvek.PortParameters(Direction.OUTPUT, False, ClockSource.IMM,
                                                           None)


def test_non_integer_data_is_a_type_error(kd):
    with pytest.raises(TypeError):
        kd.write_port(0, "0xA5")


def test_write_to_an_input_port_is_the_drivers_error_and_leaves_the_latch(kd):
    kd.configure_port(1, Direction.INPUT)
    with pytest.raises(morvek.MorvekError) as raised:
        kd.write_port(1, 0x77)
    assert raised.value.name == "MORVEK_ERROR_WRITE_INPUT_PORT"
    assert type(raised.value) is morvek.MorvekError
    assert "Input Port" in str(raised.value) and "0xBFFC0803" in str(raised.value)


def test_setup_and_write_configures_and_writes_and_setup_and_read_reads(kd, log):
    kd.setup_and_write(2, 0x3C)
    assert kd.read_port(2) == 0x3C
    assert kd.port_parameters(2) == morvek.PortParameters(Direction.OUTPUT, True,
                                                           ClockSource.IMM, None)
    assert "TRIG:SEQ:IMM" in log()
    assert kd.setup_and_read(4) == 0
    assert kd.port_parameters(4).direction == Direction.INPUT


def test_setup_and_write_reports_the_sequences_own_codes(kd):
    with pytest.raises(morvek.MorvekError) as raised:
        kd.setup_and_write(7, 1)
    assert raised.value.name == "MORVEK_ERROR_SET_PORT"
    with pytest.raises(morvek.MorvekError) as raised:
        kd.setup_and_write(0, 300)
    assert raised.value.name == "MORVEK_ERROR_OUT_OF_RANGE"
