"""Trigger lines, register sources and the interrupt source, set and read back."""
import pytest

import morvek
from morvek import (Direction, Edge, InterruptSource, Polarity, RegisterSource,
                    TriggerOutSource)


@pytest.mark.parametrize("enabled, line, expected", [
    (True, 5, morvek.TriggerIn(True, 5)),
    (False, 99, morvek.TriggerIn(False, None)),  # the line is not looked at while off
])
def test_trigger_in(kd, enabled, line, expected):
    kd.configure_trigger_in(enabled, line)
    assert kd.trigger_in() == expected


@pytest.mark.parametrize("args, command, expected", [
    ((True, 3, TriggerOutSource.EXT2, Polarity.INVERTED),
     "OUT:TTLT:STATE ON;:OUT:TTLT 3;:OUT:TTLT:SOUR EXT 2;:OUT:TTLT:POL INV",
     morvek.TriggerOut(True, 3, TriggerOutSource.EXT2, Polarity.INVERTED)),
    ((True, 7, TriggerOutSource.IMM, 5), "OUT:TTLT:STATE ON;:OUT:TTLT 7;:OUT:TTLT:SOUR IMM",
     morvek.TriggerOut(True, 7, TriggerOutSource.IMM, None)),
    ((False,), "OUT:TTLT:STATE OFF", morvek.TriggerOut(False, None, None, None)),
])
def test_trigger_out(kd, log, args, command, expected):
    kd.configure_trigger_out(*args)
    assert log()[-2:] == [command, "*ESR?"]
    assert kd.trigger_out() == expected


def test_trigger_edge_and_immediate_trigger(kd, log):
    kd.set_trigger_edge(Polarity.INVERTED)
    kd.trigger()
    assert [line for line in log() if line != "*ESR?"] == ["OUT:TTLT:POL INV", "TRIG:SEQ:IMM"]


@pytest.mark.parametrize("direction, source, polarity, command, expected", [
    (Direction.OUTPUT, RegisterSource.EXT, Polarity.INVERTED, "OUT:REG:SOUR 4 EXT;:OUT:REG:POL 4 INV",
     morvek.RegisterSettings(RegisterSource.EXT, Polarity.INVERTED)),
    (Direction.INPUT, RegisterSource.NONE, 9, "INP:REG:SOUR 4 NONE",
     morvek.RegisterSettings(RegisterSource.NONE, None)),
])
def test_register_of_the_ports_direction(kd, log, direction, source, polarity, command, expected):
    kd.configure_port(4, direction)
    kd.configure_register(4, source, polarity)
    assert command in log()
    assert kd.registers(4) == expected


@pytest.mark.parametrize("source, edge, expected", [
    (InterruptSource.GLOB, Edge.NEGATIVE, morvek.InterruptSettings(InterruptSource.GLOB, Edge.NEGATIVE)),
    (InterruptSource.EXT3, Edge.POSITIVE, morvek.InterruptSettings(InterruptSource.EXT3, Edge.POSITIVE)),
    (InterruptSource.NONE, 5, morvek.InterruptSettings(InterruptSource.NONE, None)),
])
def test_interrupt(kd, source, edge, expected):
    kd.reset()  # the driver never switches a transition filter off
    kd.configure_interrupt(source, edge)
    assert kd.interrupt() == expected


@pytest.mark.parametrize("call, status", [
    (lambda kd: kd.configure_trigger_in(True, 8), "VI_ERROR_PARAMETER3"),
    (lambda kd: kd.configure_trigger_out(True, 8), "VI_ERROR_PARAMETER4"),
    (lambda kd: kd.configure_trigger_out(True, 0, 8), "VI_ERROR_PARAMETER5"),
    (lambda kd: kd.set_trigger_edge(2), "VI_ERROR_PARAMETER2"),
    (lambda kd: kd.configure_register(0, 5), "VI_ERROR_PARAMETER3"),
    (lambda kd: kd.configure_interrupt(-1), "VI_ERROR_PARAMETER2"),
])
def test_bad_arguments_are_refused_before_anything_is_sent(kd, log, call, status):
    with pytest.raises(morvek.ParameterError) as raised:
        call(kd)
    assert raised.value.name == status
    assert log() == []
