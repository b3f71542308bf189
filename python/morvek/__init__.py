"""Scripting the KD2700 VXIbus digital I/O module through its driver, libMorvek_32.

    import morvek
    with morvek.Session(morvek.scan()[0].resource) as kd:
        kd.configure_port(0, morvek.Direction.OUTPUT)
        kd.write_port(0, 0xA5)
        print(hex(kd.read_port(0)), kd.status_byte())

Every method is one driver function (or a few); the driver does every check.
A negative status raises ``MorvekError`` (``ParameterError``,
``InstrumentError``, ``NotReadyError``, ``VisaError``).
"""
from ._codes import (STATUS_CODES, ClockSource, Direction, Edge, InterfaceType, InterruptSource,
                     Polarity, RegisterSource, StatusRegister, TriggerOutSource, status_hex,
                     status_name)
from ._library import LIBRARY_ENVIRONMENT_VARIABLE, LibraryNotFoundError
from ._session import (InterruptSettings, ModuleInfo, PortParameters, RegisterSettings, Revision,
                       SelfTestResult, Session, StatusMasks, TriggerIn, TriggerOut, command_log,
                       error_message, load_library, resource_name, scan, set_command_log)
from .errors import InstrumentError, MorvekError, NotReadyError, ParameterError, VisaError

__version__ = "1.6.0"

__all__ = [
    "ClockSource", "Direction", "Edge", "InterfaceType", "InterruptSettings", "InterruptSource",
    "InstrumentError", "LIBRARY_ENVIRONMENT_VARIABLE", "LibraryNotFoundError", "ModuleInfo",
    "MorvekError", "NotReadyError", "ParameterError", "Polarity", "PortParameters",
    "RegisterSettings", "RegisterSource", "Revision", "STATUS_CODES", "SelfTestResult", "Session",
    "StatusMasks", "StatusRegister", "TriggerIn", "TriggerOut", "TriggerOutSource", "VisaError",
    "command_log", "error_message", "load_library", "resource_name", "scan", "set_command_log",
    "status_hex", "status_name",
]
