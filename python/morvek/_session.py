"""Sessions to KD2700 modules and the driver's session-less functions."""
from __future__ import annotations

import contextlib
import ctypes
import os
import threading
from dataclasses import dataclass
from enum import IntEnum
from typing import Iterator, NoReturn, Optional, TypeVar, Union

from . import _interrupts, _library
from ._codes import (ClockSource, Direction, Edge, InterfaceType, InterruptSource, Polarity,
                     RegisterSource, StatusRegister, TriggerOutSource, STATUS_CODES)
from ._signatures import OutOfRange, argument_at, check_inputs, parameter_status, SIGNATURES
from .errors import MorvekError, NotReadyError, ParameterError, VisaError, error_class

# What a TCPIP name given to the driver fails with says instead.
SERVED_MODULE_HINT = ("the driver reaches a module that kdsim-server serves by its VXI name, such as "
                      "VXI0::55::INSTR, with KDSIM_SERVER=HOST (or server=HOST), not by a TCPIP name")

RESPONSE_BUFFER_SIZE = 1025  # answers: 1024 characters and a terminator
MESSAGE_BUFFER_SIZE = 256
MAX_MODULES = 256
# A module that never empties its queue must not keep errors() going for ever.
MAX_DRAINED_ERRORS = 100

_INSTRUMENT_ERROR = STATUS_CODES["MORVEK_ERROR_INSTR_ERROR"]
_INVALID_SESSION = STATUS_CODES["VI_ERROR_INV_SESSION"]
_PARAMETER_STATUSES = {STATUS_CODES[f"VI_ERROR_PARAMETER{n}"] for n in range(1, 9)}

_lock = threading.Lock()
_loaded: Optional[tuple[ctypes.CDLL, str]] = None

E = TypeVar("E", bound=IntEnum)


def load_library(path: Optional[str] = None) -> str:
    """Loads the driver (from ``path`` if given) for the functions and sessions that follow.

    Without a path: ``$MORVEK_LIBRARY``, then the driver installed with this
    package, then a build tree beside its source, then the loader's search
    path. Returns the path loaded; raises ``LibraryNotFoundError`` naming
    every place tried.
    """
    global _loaded
    with _lock:
        if path is not None or _loaded is None:
            _loaded = _library.open_library(path)
        return _loaded[1]


# Whether the VISA library may have chosen its chassis already: it does so
# once, at the first session or scan of the process.
_visa_started = False


def _use_server(server: Optional[str]) -> None:
    global _visa_started
    if server is not None:
        if not isinstance(server, str):
            raise TypeError(f"server must be a str such as '127.0.0.1', not {type(server).__name__}")
        if server != os.environ.get("KDSIM_SERVER", ""):
            if _visa_started:
                raise ValueError("server= must be given before the first session or scan of the process: "
                                 "the VISA library has chosen its chassis already")
            os.environ["KDSIM_SERVER"] = server
    _visa_started = True


def _driver() -> ctypes.CDLL:
    if _loaded is None:
        load_library()
    assert _loaded is not None
    return _loaded[0]


def _decode(buffer: ctypes.Array) -> str:
    return buffer.value.decode("latin-1")


def _encode(text: Union[str, bytes], what: str, example: str) -> bytes:
    if isinstance(text, str):
        data = text.encode("ascii")
    elif isinstance(text, (bytes, bytearray)):
        data = bytes(text)
    else:  # bytes(55) would be 55 NUL characters
        raise TypeError(f"{what} must be a str such as {example!r}, not {type(text).__name__}")
    if b"\0" in data:
        # The driver takes C strings: the rest would be cut off silently.
        raise ValueError(f"{what} contains a NUL character")
    return data


def _code(enum: type[E], value: int) -> Union[E, int]:
    """The keyword code as its enum member; a code the enum lacks stays a plain number."""
    try:
        return enum(value)
    except ValueError:
        return value


def error_message(status: int) -> str:
    """The driver's text for a status (``morvek_error_message``)."""
    message = ctypes.create_string_buffer(MESSAGE_BUFFER_SIZE)
    _driver().morvek_error_message(0, status, message)
    return _decode(message)


def _raise_for(status: int, function: str,
               queue_entry: Optional[tuple[int, str]] = None) -> NoReturn:
    raise error_class(status)(status, error_message(status), function, queue_entry)


def _checked(status: int, function: str) -> int:
    if status < 0:
        _raise_for(status, function)
    return status


def _position(status: int) -> int:
    """n of VI_ERROR_PARAMETERn."""
    return status - parameter_status(1) + 1


def _parameter_error(method: str, position: int, value: object) -> ParameterError:
    status = parameter_status(position)
    return ParameterError(status, error_message(status), SIGNATURES[method][0],
                          argument_at(method, position), value, method)


def _inputs(method: str, values: tuple) -> tuple:
    try:
        return check_inputs(method, values)
    except OutOfRange as refused:
        raise _parameter_error(method, refused.position, refused.value) from None


@dataclass(frozen=True)
class ModuleInfo:
    """One KD2700 of a chassis scan."""
    resource: str
    logical_address: int
    slot: int
    interface_number: int
    interface_type: InterfaceType


@dataclass(frozen=True)
class PortParameters:
    """The four settings of a port; ``polarity`` only for the TTLT and GLOB clock sources."""
    direction: Union[Direction, int]
    clock: bool
    source: Union[ClockSource, int]
    polarity: Optional[Union[Polarity, int]]


@dataclass(frozen=True)
class TriggerIn:
    """TRIGIN: on or off, and its TTL trigger line while on."""
    enabled: bool
    line: Optional[int]


@dataclass(frozen=True)
class TriggerOut:
    """TRIGOUT: state; line and source while on; polarity for the EXT sources."""
    enabled: bool
    line: Optional[int]
    source: Optional[Union[TriggerOutSource, int]]
    polarity: Optional[Union[Polarity, int]]


@dataclass(frozen=True)
class RegisterSettings:
    """Source of a port's register (input register of an input port, output of an output
    port); ``polarity`` only for the TTLT, GLOB and EXT sources."""
    source: Union[RegisterSource, int]
    polarity: Optional[Union[Polarity, int]]


@dataclass(frozen=True)
class InterruptSettings:
    """Interrupt source and, unless it is NONE, the edge that raises it."""
    source: Union[InterruptSource, int]
    edge: Optional[Union[Edge, int]]


@dataclass(frozen=True)
class StatusMasks:
    """The three enable masks: service request, standard event status, operation status."""
    service_request: int
    event_status: int
    operation: int


@dataclass(frozen=True)
class SelfTestResult:
    """Outcome of the module's self-test: 0 and "PASSED", or a failure code and "FAILED"."""
    code: int
    message: str

    @property
    def passed(self) -> bool:
        return self.code == 0


@dataclass(frozen=True)
class Revision:
    """The driver's revision and the module's firmware revision."""
    driver: str
    instrument: str


def resource_name(logical_address: int, interface_number: int,
                  interface_type: InterfaceType = InterfaceType.VXI) -> str:
    """The VISA resource name of a module: "VXI0::55::INSTR" or "GPIB-VXI0::55::INSTR"."""
    prefix = "VXI" if interface_type == InterfaceType.VXI else "GPIB-VXI"
    return f"{prefix}{interface_number}::{logical_address}::INSTR"


def scan() -> list[ModuleInfo]:
    """The KD2700 modules in the chassis, in VISA's order (``morvek_scanChassis``).

    A chassis without any VXI resource is VISA's "resource not found": that
    gives an empty list rather than an error.
    """
    addresses = (_library.ViInt16 * MAX_MODULES)()
    slots = (_library.ViInt16 * MAX_MODULES)()
    interfaces = (_library.ViUInt16 * MAX_MODULES)()
    count = _library.ViInt16(0)
    interface_type = _library.ViInt16(0)
    _use_server(None)
    status = _driver().morvek_scanChassis(addresses, slots, interfaces, ctypes.byref(count),
                                          ctypes.byref(interface_type))
    if status == STATUS_CODES["VI_ERROR_RSRC_NFOUND"] and count.value == 0:
        return []
    _checked(status, "morvek_scanChassis")
    kind = _code(InterfaceType, interface_type.value)
    return [ModuleInfo(resource_name(addresses[i], interfaces[i], kind), addresses[i], slots[i],
                       interfaces[i], kind) for i in range(count.value)]


def set_command_log(path: Optional[Union[str, os.PathLike]]) -> int:
    """Switches the driver's SCPI command log on into ``path`` (emptying it), or off with None.

    The log belongs to the whole process: every command sent to any module
    is appended as one line. Returns the status (0 or a warning).
    """
    function = "morvek_enableDisableSCPILog"
    if path is None:
        return _checked(_driver().morvek_enableDisableSCPILog(1, None), function)
    name = os.fsencode(path)
    if b"\0" in name:
        raise ValueError("log file name contains a NUL character")
    return _checked(_driver().morvek_enableDisableSCPILog(0, name), function)


@contextlib.contextmanager
def command_log(path: Union[str, os.PathLike]) -> Iterator[str]:
    """The command log on into ``path`` for the ``with`` block, off afterwards."""
    set_command_log(path)
    try:
        yield os.fspath(path)
    finally:
        set_command_log(None)


class Session:
    """An open session to one KD2700 (``morvek_init`` ... ``morvek_close``).

    Use it as a context manager, or call ``close()``. Every method calls the
    driver; a negative status raises a ``MorvekError`` subclass, and methods
    without a result return the status (0, or a positive VISA warning).
    One lock serialises the calls, so that a command and its answer are
    never interleaved with another thread's exchange on the same session.

    Ctrl-C (KeyboardInterrupt) ends a driver call of the main thread within
    milliseconds, even one waiting out the driver's 10-second readiness
    limit. The session is then closed (``closed`` is True, its
    calls raise ``VisaError``): its exchange with the module was cut short.
    A new session to the module works at once, in this program or another:
    opening clears the module's message interface and reads its event status
    register, where an exchange cut short (by Ctrl-C, a ``NotReadyError``, a
    program that ended in one) leaves its error; the error queue keeps it.
    """

    def __init__(self, resource: str, id_query: bool = True, reset: bool = False, server: Optional[str] = None):
        """Opens ``resource`` (``morvek_init``). The module is not reset unless
        ``reset=True``: on a chassis several programs share, a reset would undo
        what the others set. ``server`` ("host" or "host:port") reaches the
        chassis a kdsim-server serves, as ``KDSIM_SERVER`` does; it must be
        given before the process's first session or scan."""
        self._vi = 0
        self._closed_by = ""
        _use_server(server)
        self._driver = _driver()
        self._lock = threading.RLock()
        self.resource = resource
        handle = _library.ViSession(0)
        name = _encode(resource, "resource", "VXI0::55::INSTR")
        inputs = _inputs("Session", (name, id_query, reset))
        status = self._driver.morvek_init(*inputs, ctypes.byref(handle))
        if status < 0:
            if status in _PARAMETER_STATUSES:
                position = _position(status)
                raise _parameter_error("Session", position,
                                       (resource, id_query, reset)[position - 1])
            if status == STATUS_CODES["VI_ERROR_NSUP_ATTR"] and resource.upper().startswith("TCPIP"):
                # The identity check reads VXI attributes a VXI-11 (TCPIP) session has not.
                error = error_class(status)(status, error_message(status), "morvek_init")
                error.args = (f"{error}; {SERVED_MODULE_HINT}",)
                raise error
            _raise_for(status, "morvek_init")
        self._vi = handle.value
        self._settle()

    def _settle(self) -> None:
        """Reads the module's event status register ("*ESR?"), so that an error left there by
        an exchange cut short does not fail this session's first call. An instrument error
        here is that left-over error; any other failure closes the session and raises."""
        response = ctypes.create_string_buffer(RESPONSE_BUFFER_SIZE)
        with self._lock:
            status = self._run("morvek_directIO", self._vi, b"*ESR?", response)
        if status < 0 and status != _INSTRUMENT_ERROR:
            with contextlib.suppress(MorvekError):
                self.close()
            _raise_for(status, "morvek_directIO")

    # ---- life cycle ----

    def __enter__(self) -> "Session":
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()

    def __del__(self) -> None:
        # A session dropped without close() must not keep its VISA objects.
        if getattr(self, "_vi", 0):
            with contextlib.suppress(Exception):
                self.close()

    # One VISA handle has one owner: a copy's finaliser would close it under the original,
    # or, once the handle is reused, close another program's session.
    def __copy__(self) -> NoReturn:
        raise TypeError("a morvek.Session cannot be copied: it owns its VISA session; open another Session")

    def __deepcopy__(self, memo: dict) -> NoReturn:
        raise TypeError("a morvek.Session cannot be copied: it owns its VISA session; open another Session")

    def __reduce_ex__(self, protocol: object) -> NoReturn:
        raise TypeError("a morvek.Session cannot be pickled: its VISA session belongs to this process")

    def __repr__(self) -> str:
        state = f"closed{self._closed_by}" if self.closed else f"open, handle {self._vi}"
        return f"<morvek.Session {self.resource!r} ({state})>"

    @property
    def closed(self) -> bool:
        return self._vi == 0

    @property
    def handle(self) -> int:
        """The driver's session handle (0 once closed)."""
        return self._vi

    def close(self) -> int:
        """Ends the session; closing a closed session does nothing."""
        with self._lock:
            if self._vi == 0:
                return 0
            vi, self._vi = self._vi, 0
            return _checked(self._run("morvek_close", vi), "morvek_close")

    def _run(self, function: str, *args) -> int:
        """One driver call with this session's handle first, which Ctrl-C interrupts: the
        session is then closed under the call, which ends the driver's wait at its next poll
        (VISA refuses the closed session at once), so that no exchange of it is left running
        to take the answers of the module's next session."""
        vi = args[0]
        call = getattr(self._driver, function)
        if vi == 0 or function == "morvek_close":
            return call(*args)

        def stop() -> None:
            self._vi = 0
            self._closed_by = f" by an interrupt during {function}"
            self._driver.morvek_close(vi)
        return _interrupts.call(lambda: call(*args), stop)

    def _call(self, method: str, *args) -> int:
        """Calls the method's driver function with this session and ``args`` (the inputs,
        checked against the method's signature, then the outputs); raises for a negative
        status.

        A closed session passes handle 0, which the driver refuses with
        VI_ERROR_INV_SESSION like any other invalid session.
        """
        function, parameters = SIGNATURES[method]
        count = len(parameters) - 1
        inputs = _inputs(method, args[:count])
        with self._lock:
            status = self._run(function, self._vi, *inputs, *args[count:])
            if status >= 0:
                return status
            if status in _PARAMETER_STATUSES:
                position = _position(status)
                raise _parameter_error(method, position, args[position - 2])
            if status == _INVALID_SESSION and self._closed_by:
                raise VisaError(status, f"{error_message(status)} (session closed"
                                f"{self._closed_by})", function)
            queue_entry = None
            # The details stay in the module's error queue: fetch them now. A query the
            # module did not understand is never answered: the read waits out the limit.
            if status == _INSTRUMENT_ERROR or (error_class(status) is NotReadyError
                                               and method == "query"):
                with contextlib.suppress(MorvekError):
                    queue_entry = self.error_query()
            _raise_for(status, function, queue_entry)

    # ---- utility ----

    def reset(self) -> int:
        """Resets the module ("*RST")."""
        return self._call("reset")

    def self_test(self) -> SelfTestResult:
        """Runs the module's self-test ("*TST?"); takes at least 5 seconds."""
        result = _library.ViInt16(0)
        message = ctypes.create_string_buffer(RESPONSE_BUFFER_SIZE)
        self._call("self_test", ctypes.byref(result), message)
        return SelfTestResult(result.value, _decode(message))

    def error_query(self) -> tuple[int, str]:
        """Reads one entry of the module's error queue: (code, description without quotes and line feed)."""
        code = _library.ViInt32(0)
        message = ctypes.create_string_buffer(RESPONSE_BUFFER_SIZE)
        with self._lock:
            status = self._run("morvek_error_query", self._vi, ctypes.byref(code), message)
            _checked(status, "morvek_error_query")
        return code.value, _decode(message).strip().strip('"')

    def errors(self) -> list[tuple[int, str]]:
        """Drains the module's error queue: every entry up to the first 0 ("No error")."""
        entries = []
        for _ in range(MAX_DRAINED_ERRORS):
            code, description = self.error_query()
            if code == 0:
                break
            entries.append((code, description))
        return entries

    def revision(self) -> Revision:
        """The driver's revision and the module's firmware revision."""
        driver = ctypes.create_string_buffer(RESPONSE_BUFFER_SIZE)
        instrument = ctypes.create_string_buffer(RESPONSE_BUFFER_SIZE)
        self._call("revision", driver, instrument)
        return Revision(_decode(driver), _decode(instrument))

    def query(self, text: Union[str, bytes]) -> str:
        """Sends a query and returns its answer without the line feed (``morvek_directIO``).

        The driver reads an answer only for text that contains "?".
        """
        command = _encode(text, "query", "SOUR:DATA:ENAB? 0")
        if b"?" not in command:
            raise ValueError(f"{text!r} is not a query: the driver reads no answer without '?'")
        response = ctypes.create_string_buffer(RESPONSE_BUFFER_SIZE)
        self._call("query", command, response)
        return _decode(response)

    def write(self, text: Union[str, bytes]) -> int:
        """Sends a command (``morvek_directIO``).

        Text with "?" is refused: the driver would read its answer, and write would drop it.
        """
        command = _encode(text, "command", "SOUR:DATA:ENAB 0 ON")
        if b"?" in command:
            raise ValueError(f"{text!r} is a query (it has a '?'): use query() to read its answer")
        response = ctypes.create_string_buffer(RESPONSE_BUFFER_SIZE)
        return self._call("write", command, response)

    def idn(self) -> str:
        """The module's identification ("*IDN?")."""
        return self.query("*IDN?")

    # ---- ports ----

    def configure_port(self, port: int, direction: Direction, clock: bool = False,
                       source: ClockSource = ClockSource.IMM,
                       polarity: Polarity = Polarity.NORMAL) -> int:
        """Sets a port's direction, clock enable, clock source and (TTLT, GLOB) clock polarity.

        The direction has no default: an output drives the port's pins, which
        must not follow from a forgotten argument."""
        return self._call("configure_port", port, direction, clock, source, polarity)

    def port_parameters(self, port: int) -> PortParameters:
        """A port's four settings as the module reports them."""
        direction = _library.ViBoolean(0)
        clock = _library.ViBoolean(0)
        # -1 stays when the module answers with a word the driver does not know.
        source = _library.ViInt16(-1)
        polarity = _library.ViBoolean(0xFFFF)
        self._call("port_parameters", port, ctypes.byref(direction), ctypes.byref(clock),
                   ctypes.byref(source), ctypes.byref(polarity))
        has_polarity = source.value in (ClockSource.TTLT, ClockSource.GLOB)
        return PortParameters(_code(Direction, direction.value), bool(clock.value),
                              _code(ClockSource, source.value),
                              _code(Polarity, polarity.value) if has_polarity else None)

    def write_port(self, port: int, value: int) -> int:
        """Writes a byte (0..255) to an output port's data register."""
        return self._call("write_port", port, value)

    def read_port(self, port: int) -> int:
        """Reads a port's pins (0..255); output ports read back their own latch."""
        data = _library.ViInt16(0)
        self._call("read_port", port, ctypes.byref(data))
        return data.value

    def setup_and_write(self, port: int, value: int, source: ClockSource = ClockSource.IMM,
                        polarity: Polarity = Polarity.NORMAL) -> int:
        """Makes the port an output with its clock on, register source IMM, writes the byte
        and fires the immediate trigger (``morvek_setupAndWriteData``)."""
        return self._call("setup_and_write", port, source, polarity, value)

    def setup_and_read(self, port: int, source: ClockSource = ClockSource.IMM,
                       polarity: Polarity = Polarity.NORMAL) -> int:
        """Makes the port an input, register source IMM, fires the immediate trigger and
        reads the byte (``morvek_setupAndReadData``)."""
        data = _library.ViInt16(0)
        self._call("setup_and_read", port, source, polarity, ctypes.byref(data))
        return data.value

    # ---- triggers ----

    def configure_trigger_in(self, enabled: bool, line: int = 0) -> int:
        """Switches TRIGIN on (on TTL trigger line 0..7) or off."""
        return self._call("configure_trigger_in", enabled, line)

    def trigger_in(self) -> TriggerIn:
        """TRIGIN's state and line."""
        state = _library.ViBoolean(0)
        line = _library.ViInt16(0)
        self._call("trigger_in", ctypes.byref(state), ctypes.byref(line))
        return TriggerIn(state.value == 1, line.value if state.value == 1 else None)

    def configure_trigger_out(self, enabled: bool, line: int = 0,
                              source: TriggerOutSource = TriggerOutSource.IMM,
                              polarity: Polarity = Polarity.NORMAL) -> int:
        """Switches TRIGOUT on (line, source, and polarity for the EXT sources) or off."""
        return self._call("configure_trigger_out", enabled, polarity, line, source)

    def trigger_out(self) -> TriggerOut:
        """TRIGOUT's state, line, source and polarity."""
        state = _library.ViBoolean(0)
        polarity = _library.ViBoolean(0xFFFF)
        line = _library.ViInt16(0)
        source = _library.ViInt16(-1)
        self._call("trigger_out", ctypes.byref(state), ctypes.byref(polarity),
                   ctypes.byref(line), ctypes.byref(source))
        if state.value != 1:
            return TriggerOut(False, None, None, None)
        has_polarity = source.value not in (TriggerOutSource.IMM, TriggerOutSource.NONE)
        return TriggerOut(True, line.value, _code(TriggerOutSource, source.value),
                          _code(Polarity, polarity.value) if has_polarity else None)

    def set_trigger_edge(self, polarity: Polarity) -> int:
        """Sets only TRIGOUT's polarity (``morvek_triggerEdge``)."""
        return self._call("set_trigger_edge", polarity)

    def trigger(self) -> int:
        """Sends the module an immediate trigger ("TRIG:SEQ:IMM")."""
        return self._call("trigger")

    # ---- registers and interrupts ----

    def configure_register(self, port: int, source: RegisterSource,
                           polarity: Polarity = Polarity.NORMAL) -> int:
        """Sets the source (and, for TTLT, GLOB, EXT, the polarity) of the port's register:
        the input register of an input port, the output register of an output port."""
        return self._call("configure_register", port, source, polarity)

    def registers(self, port: int) -> RegisterSettings:
        """Source and polarity of the port's register."""
        source = _library.ViInt16(-1)
        polarity = _library.ViBoolean(0xFFFF)
        self._call("registers", port, ctypes.byref(source), ctypes.byref(polarity))
        has_polarity = source.value in (RegisterSource.TTLT, RegisterSource.GLOB,
                                        RegisterSource.EXT)
        return RegisterSettings(_code(RegisterSource, source.value),
                                _code(Polarity, polarity.value) if has_polarity else None)

    def configure_interrupt(self, source: InterruptSource, edge: Edge = Edge.POSITIVE) -> int:
        """Selects the interrupt source and the edge that raises it."""
        return self._call("configure_interrupt", source, edge)

    def interrupt(self) -> InterruptSettings:
        """The interrupt source and edge."""
        source = _library.ViInt16(-1)
        edge = _library.ViBoolean(0xFFFF)
        self._call("interrupt", ctypes.byref(source), ctypes.byref(edge))
        has_edge = source.value != InterruptSource.NONE
        return InterruptSettings(_code(InterruptSource, source.value),
                                 _code(Edge, edge.value) if has_edge else None)

    # ---- status reporting ----

    def set_status_masks(self, service_request: int, event_status: int, operation: int) -> int:
        """Sets "*SRE", "*ESE" and "STAT:OPER:ENAB" (each 0..255)."""
        return self._call("set_status_masks", service_request, event_status, operation)

    def status_masks(self) -> StatusMasks:
        """The three enable masks as the module reports them."""
        return StatusMasks(self.status_register(StatusRegister.SRE),
                           self.status_register(StatusRegister.ESE),
                           self.status_register(StatusRegister.OPER_ENAB))

    def status_register(self, register: StatusRegister) -> int:
        """One status or enable register (low 8 bits); reading ESR clears it in the module."""
        value = _library.ViInt32(0)
        self._call("status_register", register, ctypes.byref(value))
        return value.value

    def status_byte(self) -> int:
        """The status byte ("*STB?")."""
        return self.status_register(StatusRegister.STB)

    def set_operation_complete(self) -> int:
        """Sends "*OPC"."""
        return self._call("set_operation_complete")

    def operation_complete(self) -> int:
        """Asks "*OPC?": 1 once every pending operation is done."""
        complete = _library.ViInt16(0)
        self._call("operation_complete", ctypes.byref(complete))
        return complete.value

    def clear_status(self) -> int:
        """Sends "*CLS": clears the event registers and the error queue."""
        return self._call("clear_status")
