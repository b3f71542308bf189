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


def _restore(cls: type, args: tuple) -> "MorvekError":
    # BaseException.__new__ keeps args without running __init__; the attributes follow as state.
    return cls.__new__(cls, *args)


class MorvekError(Exception):
    """A driver function returned a negative status.

    ``status`` is the code, ``name`` its symbolic name, ``message`` the
    driver's own text for it (``morvek_error_message``) and ``function`` the
    driver function that returned it. ``queue_entry`` is the entry the
    module's error queue gave right after, as (code, description), for the
    errors that read it (``InstrumentError``, ``NotReadyError`` after a
    query), else None.
    """

    def __init__(self, status: int, message: str, function: str = "",
                 queue_entry: Optional[tuple[int, str]] = None):
        self.status = status
        self.name = status_name(status)
        self.message = message
        self.function = function
        self.queue_entry = queue_entry
        super().__init__(self._text())

    def _text(self) -> str:
        where = f"{self.function}: " if self.function else ""
        text = f"{where}{self.message} ({self.name}, {status_hex(self.status)})"
        if self.queue_entry is not None:
            text += f"; module reports {self.queue_entry[0]},{self.queue_entry[1]}"
        return text

    def __reduce__(self):
        # The default would call __init__ with the text alone: pickling (multiprocessing)
        # and copying need the attributes.
        return (_restore, (type(self), self.args), self.__dict__)


class ParameterError(MorvekError):
    """An argument was refused (VI_ERROR_PARAMETERn); ``parameter`` is n, the session counting
    as 1. ``argument`` names the method's argument behind it, ``value`` what it was given,
    ``method`` the method."""

    def __init__(self, status: int, message: str, function: str = "",
                 argument: Optional[str] = None, value: object = None, method: str = ""):
        self.argument = argument
        self.value = value
        self.method = method
        super().__init__(status, message, function)

    def _text(self) -> str:
        if self.argument is None:
            return super()._text()
        # The driver's text counts its own parameters, which the caller never sees.
        return (f"{self.method}: {self.argument}={self.value!r} is refused by {self.function} "
                f"({self.name}, {status_hex(self.status)})")

    @property
    def parameter(self) -> int:
        return self.status - STATUS_CODES["VI_ERROR_PARAMETER1"] + 1


class InstrumentError(MorvekError):
    """The module flagged a command, execution or query error (MORVEK_ERROR_INSTR_ERROR).

    ``queue_entry`` is the entry the module's error queue gave right after,
    as (code, description), or None if it could not be read.
    """


class NotReadyError(MorvekError):
    """The module did not become ready for a transfer within the driver's 10-second limit.

    After a query (``Session.query``) the module's error queue is read: a query the module did not understand is never answered,
    and ``queue_entry`` then says why (-113 "Undefined header").
    """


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
