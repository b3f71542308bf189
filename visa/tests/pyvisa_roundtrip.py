#!/usr/bin/env python3
"""pyvisa, an independent VISA client, drives libsimvisa through ctypes.

Usage: pyvisa_roundtrip.py <path to libsimvisa.so.1>
Exit code 77 (skipped) when pyvisa is not installed.
"""
import sys

try:
    import pyvisa
    from pyvisa import constants
except ImportError as error:
    print(f"pyvisa is not available ({error}); install python3-pyvisa to run this test")
    sys.exit(77)

KD2700 = "VXI0::55::INSTR"
RESPONSE_IDLE = 0x5B80
MESSAGE_BASED_A16_ONLY = 0xB000
KD2700_MANUFACTURER = 0xD27


def check(condition, what):
    if not condition:
        print(f"FAILED: {what}")
        sys.exit(1)


def main(library):
    rm = pyvisa.ResourceManager(library)
    resources = rm.list_resources("?*VXI[0-9]*::?*INSTR")
    print("resources:", resources)
    check(KD2700 in resources, f"{KD2700} listed")
    check(resources.index(KD2700) < resources.index("VXI0::10::INSTR"), "chassis order")

    # pyvisa gives VXI INSTR resources register access only; a second,
    # message-based session to the same module carries the SCPI text.
    instr = rm.open_resource(KD2700, resource_pyclass=pyvisa.resources.MessageBasedResource)
    registers = rm.open_resource(KD2700)
    idn = instr.query("*IDN?").strip()
    print("*IDN? ->", idn)
    check(idn.startswith("Morvek Instruments,KD2700,"), "identity answer")

    check(instr.get_visa_attribute(constants.ResourceAttribute.manufacturer_id)
          == KD2700_MANUFACTURER, "manufacturer id attribute")
    check(instr.get_visa_attribute(constants.ResourceAttribute.model_code) == 258,
          "model code attribute")
    check(instr.get_visa_attribute(constants.ResourceAttribute.slot) == 6, "slot attribute")

    id_register, _ = rm.visalib.in_16(registers.session, constants.AddressSpace.a16, 0x00)
    check(id_register == MESSAGE_BASED_A16_ONLY | KD2700_MANUFACTURER,
          f"ID register 0x{id_register:04X}")
    response = registers.read_memory(constants.AddressSpace.a16, 0x0A, 16)
    check(response == RESPONSE_IDLE, f"Response register 0x{response:04X}")

    try:
        registers.read_memory(constants.AddressSpace.a16, 0x40, 16)
        check(False, "offset past the register block refused")
    except pyvisa.errors.VisaIOError as error:
        check(error.error_code == constants.StatusCode.error_invalid_offset, "invalid offset")

    instr.timeout = 5000
    check(instr.get_visa_attribute(constants.ResourceAttribute.timeout_value) == 5000,
          "time-out set through pyvisa")

    message_cases(rm, instr)
    registers.close()
    instr.close()
    rm.close()
    print("pyvisa round trip passed")


def message_cases(rm, instr):
    check(instr.query("*ESE 36;*ESE?").strip() == "36", "query of a compound message")

    # A raw answer taken as binary values: the bytes of "65" before the line feed.
    values = instr.query_binary_values("*ESE 65;*ESE?", datatype="B", header_fmt="empty",
                                       data_points=2)
    check(list(values) == [ord("6"), ord("5")], f"query_binary_values gave {values}")

    # A definite-length block goes out byte for byte: the module refuses the
    # block as a *SRE value, and the status model shows it kept its setting.
    instr.write("*SRE 16")
    instr.write_binary_values("*SRE ", [1, 2, 10], datatype="B")
    check(instr.query("*SRE?").strip() == "16", "block parameter refused")
    error = instr.query("SYST:ERR?").strip()
    check(not error.startswith("0,"), f"the module reported the block ({error})")
    instr.write("*CLS")

    # Buffered I/O and viFlush: the write buffer goes out on flush, a read
    # buffer thrown away without I/O leaves the rest of the answer waiting.
    lib, session = rm.visalib, instr.session
    lib.buffer_write(session, b"*ESE 12;*ESE?")
    instr.flush(constants.BufferOperation.flush_write_buffer)
    answer, _ = lib.buffer_read(session, 64)
    check(answer == b"12\n", f"buffered query answer {answer!r}")
    lib.set_buffer(session, constants.BufferOperation.discard_read_buffer, 8)
    instr.write("*IDN?")
    first, status = lib.buffer_read(session, 3)
    check(first == b"Mor" and status == constants.StatusCode.success_max_count_read,
          f"first bytes {first!r}")
    instr.flush(constants.BufferOperation.discard_read_buffer_no_io)
    rest, _ = lib.buffer_read(session, 256)
    check(rest.startswith(b"nstruments,KD2700,"), f"rest after discarding the buffer {rest!r}")
    try:
        instr.flush(constants.BufferOperation.discard_read_buffer
                    | constants.BufferOperation.discard_read_buffer_no_io)
        check(False, "two flags for the read buffer refused")
    except pyvisa.errors.VisaIOError as error:
        check(error.error_code == constants.StatusCode.error_invalid_mask, "invalid mask")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    main(sys.argv[1])
