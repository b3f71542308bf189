"""Keyword codes of the driver's enumerated arguments and the status codes it reports.

Every value equals the driver's own code in ``Morvek.h`` and the VISA type
headers; the test suite reads the headers and checks each one.
"""
from __future__ import annotations

from enum import IntEnum


class Direction(IntEnum):
    """Port direction: an input port reads its pins, an output port drives them."""
    INPUT = 0
    OUTPUT = 1


class ClockSource(IntEnum):
    """Clock source of a port ("IMM", "TTLT", "GLOB", "NONE")."""
    IMM = 0
    TTLT = 1
    GLOB = 2
    NONE = 3


class Polarity(IntEnum):
    """Polarity of port clocks, registers and TRIGOUT ("NORM", "INV")."""
    NORMAL = 0
    INVERTED = 1


class RegisterSource(IntEnum):
    """Source of a port's input or output register ("IMM", "TTLT", "GLOB", "NONE", "EXT")."""
    IMM = 0
    TTLT = 1
    GLOB = 2
    NONE = 3
    EXT = 4


class TriggerOutSource(IntEnum):
    """Source of TRIGOUT: one of the six ports ("EXT 0".."EXT 5"), "IMM" or "NONE"."""
    EXT0 = 0
    EXT1 = 1
    EXT2 = 2
    EXT3 = 3
    EXT4 = 4
    EXT5 = 5
    IMM = 6
    NONE = 7


class InterruptSource(IntEnum):
    """Interrupt source: one of the six ports ("EXT 0".."EXT 5"), "GLOB" or "NONE"."""
    EXT0 = 0
    EXT1 = 1
    EXT2 = 2
    EXT3 = 3
    EXT4 = 4
    EXT5 = 5
    GLOB = 6
    NONE = 7


class Edge(IntEnum):
    """Transition of the interrupt source that raises the interrupt."""
    POSITIVE = 0
    NEGATIVE = 1


class StatusRegister(IntEnum):
    """Registers that ``Session.status_register`` reads."""
    STB = 0        # "*STB?", status byte
    ESR = 1        # "*ESR?", standard event status register (cleared by reading)
    SRE = 2        # "*SRE?", service request enable mask
    ESE = 3        # "*ESE?", standard event status enable mask
    OPER_ENAB = 4  # "STAT:OPER:ENAB?", operation status enable mask
    OPER_COND = 5  # "STAT:OPER:COND?", operation status condition register


class InterfaceType(IntEnum):
    """How the chassis is reached: an embedded VXI controller or a GPIB-VXI interface."""
    VXI = 0
    GPIB_VXI = 1




def _signed(value: int) -> int:
    """A 32-bit status written in hex, as the signed ViStatus the driver returns."""
    return value - (1 << 32) if value & 0x80000000 else value


_STATUS_HEX = """
VI_SUCCESS 00000000
VI_SUCCESS_EVENT_EN 3FFF0002
VI_SUCCESS_EVENT_DIS 3FFF0003
VI_SUCCESS_QUEUE_EMPTY 3FFF0004
VI_SUCCESS_TERM_CHAR 3FFF0005
VI_SUCCESS_MAX_CNT 3FFF0006
VI_SUCCESS_DEV_NPRESENT 3FFF007D
VI_WARN_NSUP_ATTR_STATE 3FFF0084
VI_WARN_UNKNOWN_STATUS 3FFF0085
VI_WARN_NSUP_BUF 3FFF0088
VI_WARN_NSUP_ID_QUERY 3FFC0101
VI_WARN_NSUP_RESET 3FFC0102
VI_WARN_NSUP_SELF_TEST 3FFC0103
VI_WARN_NSUP_ERROR_QUERY 3FFC0104
VI_WARN_NSUP_REV_QUERY 3FFC0105
VI_ERROR_SYSTEM_ERROR BFFF0000
VI_ERROR_INV_SESSION BFFF000E
VI_ERROR_RSRC_LOCKED BFFF000F
VI_ERROR_INV_EXPR BFFF0010
VI_ERROR_RSRC_NFOUND BFFF0011
VI_ERROR_INV_RSRC_NAME BFFF0012
VI_ERROR_INV_ACC_MODE BFFF0013
VI_ERROR_TMO BFFF0015
VI_ERROR_CLOSING_FAILED BFFF0016
VI_ERROR_NSUP_ATTR BFFF001D
VI_ERROR_NSUP_ATTR_STATE BFFF001E
VI_ERROR_ATTR_READONLY BFFF001F
VI_ERROR_ABORT BFFF0030
VI_ERROR_RAW_WR_PROT_VIOL BFFF0034
VI_ERROR_RAW_RD_PROT_VIOL BFFF0035
VI_ERROR_OUTP_PROT_VIOL BFFF0036
VI_ERROR_INP_PROT_VIOL BFFF0037
VI_ERROR_BERR BFFF0038
VI_ERROR_IN_PROGRESS BFFF0039
VI_ERROR_INV_SETUP BFFF003A
VI_ERROR_ALLOC BFFF003C
VI_ERROR_INV_MASK BFFF003D
VI_ERROR_IO BFFF003E
VI_ERROR_INV_FMT BFFF003F
VI_ERROR_NSUP_FMT BFFF0041
VI_ERROR_INV_SPACE BFFF004E
VI_ERROR_INV_OFFSET BFFF0051
VI_ERROR_INV_WIDTH BFFF0052
VI_ERROR_NSUP_OFFSET BFFF0054
VI_ERROR_RESP_PENDING BFFF0059
VI_ERROR_NSUP_OPER BFFF0067
VI_ERROR_NSUP_ALIGN_OFFSET BFFF0070
VI_ERROR_USER_BUF BFFF0071
VI_ERROR_RSRC_BUSY BFFF0072
VI_ERROR_NSUP_WIDTH BFFF0076
VI_ERROR_INV_PARAMETER BFFF0078
VI_ERROR_INV_SIZE BFFF007B
VI_ERROR_NIMPL_OPER BFFF0081
VI_ERROR_INV_LENGTH BFFF0083
VI_ERROR_INV_MODE BFFF0091
VI_ERROR_LIBRARY_NFOUND BFFF009E
VI_ERROR_CONN_LOST BFFF00A6
VI_ERROR_PARAMETER1 BFFC0001
VI_ERROR_PARAMETER2 BFFC0002
VI_ERROR_PARAMETER3 BFFC0003
VI_ERROR_PARAMETER4 BFFC0004
VI_ERROR_PARAMETER5 BFFC0005
VI_ERROR_PARAMETER6 BFFC0006
VI_ERROR_PARAMETER7 BFFC0007
VI_ERROR_PARAMETER8 BFFC0008
VI_ERROR_FAIL_ID_QUERY BFFC0011
VI_ERROR_INV_RESPONSE BFFC0012
MORVEK_ERROR_INVALID_MANF_ID BFFC0800
MORVEK_ERROR_INVALID_MODEL_CODE BFFC0801
MORVEK_ERROR_READ_OUTPUT_PORT BFFC0802
MORVEK_ERROR_WRITE_INPUT_PORT BFFC0803
MORVEK_ERROR_LOG_OPEN BFFC0804
MORVEK_ERROR_LOG_CLOSE BFFC0805
MORVEK_ERROR_DOR_TIMEOUT BFFC0806
MORVEK_ERROR_NOT_READY BFFC0807
MORVEK_ERROR_LOW_RESOURCES BFFC0808
MORVEK_ERROR_LOG_EOF BFFC0809
MORVEK_ERROR_INSTR_ERROR BFFC0810
MORVEK_ERROR_UNSUCCESSFUL_WRITE BFFC0811
MORVEK_ERROR_SET_PORT BFFC0812
MORVEK_ERROR_SET_REGISTER BFFC0813
MORVEK_ERROR_INVALID_RESPONSE BFFC0814
MORVEK_ERROR_OUT_OF_RANGE BFFC0815
"""
# Status codes by name: the driver's own, the VXIplug&play ones and the VISA
# statuses the driver passes through.
STATUS_CODES: dict[str, int] = {name: _signed(int(value, 16)) for name, value in
                                (line.split() for line in _STATUS_HEX.splitlines() if line)}
_NAMES_BY_CODE = {code: name for name, code in reversed(list(STATUS_CODES.items()))}


def status_name(status: int) -> str:
    """Symbolic name of a status, or its 32-bit hex form when it has none here."""
    return _NAMES_BY_CODE.get(status, f"0x{status & 0xFFFFFFFF:08X}")


def status_hex(status: int) -> str:
    """A status as the driver's headers write it: 32-bit hex, e.g. 0xBFFC0810."""
    return f"0x{status & 0xFFFFFFFF:08X}"
