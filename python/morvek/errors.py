"""Exceptions for the driver's negative statuses, one class per family."""
from __future__ import annotations

from typing import Optional

from ._codes import STATUS_CODES, status_hex, status_name

_PARAMETER_ERRORS = {STATUS_CODES[f"VI_ERROR_PARAMETER{n}"] for n in range(1, 9)}
_NOT_READY_ERRORS = {STATUS_CODES["MORVEK_ERROR_NOT_READY"], STATUS_CODES["MORVEK_ERROR_DOR_TIMEOUT"]}
_INSTRUMENT_ERROR = STATUS_CODES["MORVEK_ERROR_INSTR_ERROR"]


def _is_visa_status(status: int) -> bool:
    # VISA's own errors lie in 0xBFFF0000..0xBFFFFFFF.
    return (status & 0xFFFF0000) == 0xBFFF0000


class MorvekError(Exception):
    """A driver function returned a negative status.

    ``status`` is the code, ``name`` its symbolic name, ``message`` the
    driver's own text for it (``morvek_error_message``) and ``function`` the
    driver function that returned it.
    """

    def __init__(self, status: int, message: str, function: str = ""):
        self.status = status
        self.name = status_name(status)
        self.message = message
        self.function = function
        where = f"{function}: " if function else ""
        super().__init__(f"{where}{message} ({self.name}, {status_hex(status)})")


class ParameterError(MorvekError):
    """An argument was refused (VI_ERROR_PARAMETERn); ``parameter`` is n, the session counting as 1."""

    @property
    def parameter(self) -> int:
        return self.status - STATUS_CODES["VI_ERROR_PARAMETER1"] + 1


class InstrumentError(MorvekError):
    """The module flagged a command, execution or query error (MORVEK_ERROR_INSTR_ERROR).

    ``queue_entry`` is the entry the module's error queue gave right after,
    as (code, description), or None if it could not be read.
    """

    def __init__(self, status: int, message: str, function: str = "",
                 queue_entry: Optional[tuple[int, str]] = None):
        super().__init__(status, message, function)
        self.queue_entry = queue_entry
        if queue_entry is not None:
            self.args = (f"{self.args[0]}; module reports {queue_entry[0]},{queue_entry[1]}",)


class NotReadyError(MorvekError):
    """The module did not become ready for a transfer within the driver's 10-second limit."""


class VisaError(MorvekError):
    """The VISA library reported an error (an invalid or closed session among them)."""


def error_class(status: int) -> type[MorvekError]:
    """The exception class of a negative status."""
    if status in _PARAMETER_ERRORS:
        return ParameterError
    if status == _INSTRUMENT_ERROR:
        return InstrumentError
    if status in _NOT_READY_ERRORS:
        return NotReadyError
    if _is_visa_status(status):
        return VisaError
    return MorvekError
