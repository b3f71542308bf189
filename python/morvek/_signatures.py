"""What each method passes to its driver function: the Python argument behind every driver
parameter, so that a refused value is named as the caller wrote it, and the keyword enum an
argument takes, so that a member of another enum (Polarity.INVERTED as a direction, both 1)
is refused instead of passing as its number."""
from __future__ import annotations

import ctypes
from enum import IntEnum
from typing import Optional

from . import _library
from ._codes import (ClockSource, Direction, Edge, InterruptSource, Polarity, RegisterSource,
                     STATUS_CODES, StatusRegister, TriggerOutSource)

# An argument: its Python name and the IntEnum it takes (None: a number or a flag).
Argument = tuple[str, Optional[type[IntEnum]]]

NUMBER = None
SESSION: Argument = ("", NUMBER)  # the session handle the method passes itself

# method: (driver function, its parameters in the driver's order, from the first).
# Output parameters (pointers) follow the inputs and are not listed.
SIGNATURES: dict[str, tuple[str, tuple[Argument, ...]]] = {
    "Session": ("morvek_init", (("resource", NUMBER), ("id_query", NUMBER), ("reset", NUMBER))),
    "close": ("morvek_close", (SESSION,)),
    "reset": ("morvek_reset", (SESSION,)),
    "self_test": ("morvek_self_test", (SESSION,)),
    "error_query": ("morvek_error_query", (SESSION,)),
    "revision": ("morvek_revision_query", (SESSION,)),
    "query": ("morvek_directIO", (SESSION, ("text", NUMBER))),
    "write": ("morvek_directIO", (SESSION, ("text", NUMBER))),
    "configure_port": ("morvek_configPort", (SESSION, ("port", NUMBER), ("direction", Direction),
                                             ("clock", NUMBER), ("source", ClockSource),
                                             ("polarity", Polarity))),
    "port_parameters": ("morvek_getPortParameters", (SESSION, ("port", NUMBER))),
    "write_port": ("morvek_sourceData", (SESSION, ("port", NUMBER), ("value", NUMBER))),
    "read_port": ("morvek_readInstrument", (SESSION, ("port", NUMBER))),
    "setup_and_write": ("morvek_setupAndWriteData", (SESSION, ("port", NUMBER),
                                                     ("source", ClockSource),
                                                     ("polarity", Polarity), ("value", NUMBER))),
    "setup_and_read": ("morvek_setupAndReadData", (SESSION, ("port", NUMBER),
                                                   ("source", ClockSource), ("polarity", Polarity))),
    "configure_trigger_in": ("morvek_configTRIGIN", (SESSION, ("enabled", NUMBER),
                                                     ("line", NUMBER))),
    "trigger_in": ("morvek_getTRIGINStatus", (SESSION,)),
    "configure_trigger_out": ("morvek_configTRIGOUT", (SESSION, ("enabled", NUMBER),
                                                       ("polarity", Polarity), ("line", NUMBER),
                                                       ("source", TriggerOutSource))),
    "trigger_out": ("morvek_getTRIGOUTStatus", (SESSION,)),
    "set_trigger_edge": ("morvek_triggerEdge", (SESSION, ("polarity", Polarity))),
    "trigger": ("morvek_triggerSeqImmediate", (SESSION,)),
    "configure_register": ("morvek_configRegister", (SESSION, ("port", NUMBER),
                                                     ("source", RegisterSource),
                                                     ("polarity", Polarity))),
    "registers": ("morvek_getRegisterStatus", (SESSION, ("port", NUMBER))),
    "configure_interrupt": ("morvek_configInterrupt", (SESSION, ("source", InterruptSource),
                                                       ("edge", Edge))),
    "interrupt": ("morvek_getInterruptStatus", (SESSION,)),
    "set_status_masks": ("morvek_setStatusMask", (SESSION, ("service_request", NUMBER),
                                                  ("event_status", NUMBER),
                                                  ("operation", NUMBER))),
    "status_register": ("morvek_queryDeviceStatusReg", (SESSION, ("register", StatusRegister))),
    "set_operation_complete": ("morvek_setOperComplete", (SESSION,)),
    "operation_complete": ("morvek_getOperComplete", (SESSION,)),
    "clear_status": ("morvek_clearStatusReg", (SESSION,)),
}

# ctypes converts out-of-range Python ints by cutting them to the C type, which
# would turn a refused value into an accepted one (65536 + 5 into 5); such a
# value is refused here with the status the driver gives for its parameter.
_LIMITS = {ctypes.c_int16: (-32768, 32767), ctypes.c_uint16: (0, 65535),
           ctypes.c_int32: (-(1 << 31), (1 << 31) - 1)}


def argument_at(method: str, position: int) -> Optional[str]:
    """The Python argument behind the driver's parameter ``position`` (1: the first)."""
    parameters = SIGNATURES[method][1]
    if 1 <= position <= len(parameters) and parameters[position - 1] is not SESSION:
        return parameters[position - 1][0]
    return None


def parameter_status(position: int) -> int:
    return STATUS_CODES[f"VI_ERROR_PARAMETER{position}"]


def check_inputs(method: str, values: tuple) -> tuple[int, ...]:
    """The method's input values (those after the session) checked against their enum and
    C type: TypeError for a value of the wrong type, OutOfRange for one the C type cannot hold."""
    function, parameters = SIGNATURES[method]
    inputs = [p for p in parameters if p is not SESSION]
    first = len(parameters) - len(inputs) + 1
    checked = []
    for offset, ((name, enum), value) in enumerate(zip(inputs, values)):
        position = first + offset
        ctype = _library.PROTOTYPES[function][position - 1]
        if ctype not in _LIMITS:  # text, encoded by the method
            checked.append(value)
            continue
        if isinstance(value, IntEnum) and type(value) is not enum:
            wanted = f"{enum.__name__} codes" if enum else "a number"
            raise TypeError(f"{method}: {name} takes {wanted}, not {type(value).__name__}."
                            f"{value.name}")
        if not isinstance(value, int):
            raise TypeError(f"{method}: {name} must be an integer, not {type(value).__name__}")
        low, high = _LIMITS[ctype]
        if not low <= value <= high:
            raise OutOfRange(position, value)
        checked.append(value)
    return tuple(checked)


class OutOfRange(Exception):
    """A value outside its C type: the driver's parameter ``position`` would be refused."""

    def __init__(self, position: int, value: int):
        super().__init__(position, value)
        self.position = position
        self.value = value
