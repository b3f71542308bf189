#!/usr/bin/env python3
"""pyvisa drives the locks, events, triggers and register and memory access
of libsimvisa through its high-level API.

Usage: pyvisa_services.py <path to libsimvisa.so.1>
Exit code 77 (skipped) when pyvisa is not installed.
"""
import sys
import threading

try:
    import pyvisa
    from pyvisa import constants
except ImportError as error:
    print(f"pyvisa is not available ({error}); install python3-pyvisa to run this test")
    sys.exit(77)

KD2700 = "VXI0::55::INSTR"
A16 = constants.AddressSpace.a16
A24 = constants.AddressSpace.a24
SHARED_MEMORY = 0x200000  # the slot-0 controller's A24 memory
PORT_REGISTERS = 0x20     # ports 1/0, 3/2, 5/4


def check(condition, what):
    if not condition:
        print(f"FAILED: {what}")
        sys.exit(1)


def expect_error(code, what, call, *args):
    try:
        call(*args)
    except pyvisa.errors.VisaIOError as error:
        check(error.error_code == code, f"{what}: {error.error_code!r}")
        return
    check(False, f"{what}: no error")


def locks(rm):
    first = rm.open_resource(KD2700, resource_pyclass=pyvisa.resources.MessageBasedResource)
    second = rm.open_resource(KD2700, resource_pyclass=pyvisa.resources.MessageBasedResource)
    second.timeout = 0
    with first.lock_context():
        check(first.lock_state == constants.AccessModes.exclusive_lock, "exclusive lock state")
        expect_error(constants.StatusCode.error_resource_locked, "write under another's lock",
                     second.write, "*ESE 1")
        expect_error(constants.StatusCode.error_resource_locked, "second exclusive lock",
                     second.lock_excl, 0)
        check(first.query("*ESE 2;*ESE?").strip() == "2", "owner's query")
    check(first.lock_state == constants.AccessModes.no_lock, "released by the context")
    first.lock_excl(1000)
    first.unlock()
    key = first.lock(requested_key="shared-by-two")
    check(second.lock(timeout=0, requested_key=key) == key, "joined the shared lock")
    check(second.query("*ESE?").strip() == "2", "sharer's query")
    second.unlock()
    first.unlock()

    # Two threads on two sessions serialise their exchanges with the lock.
    wrong = []

    def exchanges(session, value):
        for _ in range(50):
            with session.lock_context(timeout=5000):
                answer = session.query(f"*SRE {value};*SRE?").strip()
            if answer != str(value):
                wrong.append(answer)

    second.timeout = 2000
    threads = [threading.Thread(target=exchanges, args=(s, v)) for s, v in ((first, 8), (second, 32))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    check(not wrong, f"each thread read its own answers ({wrong[:3]})")
    first.close()
    second.close()


def events_and_triggers(rm):
    instr = rm.open_resource(KD2700, resource_pyclass=pyvisa.resources.MessageBasedResource)
    instr.enable_event(constants.EventType.service_request, constants.EventMechanism.queue)
    instr.write("*SRE 16;*IDN?")
    response = instr.wait_on_event(constants.EventType.service_request, 1000)
    check(response.event.event_type == constants.EventType.service_request, "service request event")
    check(instr.read_stb() & 0x50 == 0x50, "MAV and RQS in the status byte")
    check(instr.read().startswith("Morvek Instruments,KD2700,"), "answer after the request")
    instr.disable_event(constants.EventType.service_request, constants.EventMechanism.queue)

    instr.write("STAT:INT:ENAB GLOB")
    instr.enable_event(constants.EventType.vxi_signal_interrupt, constants.EventMechanism.queue)
    instr.assert_trigger()
    signal = instr.wait_on_event(constants.EventType.vxi_signal_interrupt, 1000)
    status_id = signal.event.get_visa_attribute(constants.EventAttribute.signal_register_status_id)
    check(status_id == 0x0637, f"interrupt status/ID 0x{status_id:04X}")
    # pyvisa passes VI_TRIG_SW (-1) of the 16-bit attribute as a 32-bit value.
    instr.set_visa_attribute(constants.ResourceAttribute.trigger_id, constants.VI_TRIG_TTL2)
    instr.set_visa_attribute(constants.ResourceAttribute.trigger_id, constants.VI_TRIG_SW)
    check(instr.get_visa_attribute(constants.ResourceAttribute.trigger_id) == constants.VI_TRIG_SW, "software trigger again")
    instr.close()


def registers_and_memory(rm):
    registers = rm.open_resource(KD2700)
    messages = rm.open_resource(KD2700, resource_pyclass=pyvisa.resources.MessageBasedResource)
    messages.write("SOUR:DATA:ENAB 0,ON;ENAB 1,ON;ENAB 2,ON;ENAB 3,ON")
    registers.write_memory(A16, PORT_REGISTERS + 1, 0x5A, 8)
    check(registers.read_memory(A16, PORT_REGISTERS, 16) == 0x005A, "8-bit write, 16-bit read")
    registers.write_memory(A16, PORT_REGISTERS, 0x1234, 16)
    check(registers.read_memory(A16, PORT_REGISTERS, 8) == 0x12, "16-bit write, 8-bit read")
    expect_error(constants.StatusCode.error_nonsupported_width, "no D32 on the module",
                 registers.read_memory, A16, PORT_REGISTERS, 32)
    registers.move_out(A16, PORT_REGISTERS, 2, [0x0102, 0x0304], 16)
    check(list(registers.move_in(A16, PORT_REGISTERS, 4, 8)) == [1, 2, 3, 4], "move in and out")
    check(messages.query("SYST:ERR?").startswith("0,"), "no error on the module")

    memory = rm.open_resource("VXI0::MEMACC")
    memory.write_memory(A24, SHARED_MEMORY + 8, 0xCAFEF00D, 32)
    check(memory.read_memory(A24, SHARED_MEMORY + 8, 32) == 0xCAFEF00D, "32-bit shared memory")
    check(memory.read_memory(A24, SHARED_MEMORY + 8, 16) == 0xCAFE, "big-endian bus")
    memory.move_out(A24, SHARED_MEMORY + 0x100, 3, [7, 8, 9], 32)
    check(list(memory.move_in(A24, SHARED_MEMORY + 0x100, 3, 32)) == [7, 8, 9], "32-bit moves")
    id_register = memory.read_memory(A16, 0xC000 + 64 * 55, 16)
    check(id_register == 0xBD27, f"ID register through MEMACC 0x{id_register:04X}")
    expect_error(constants.StatusCode.error_bus_error, "nothing at LA 56",
                 memory.read_memory, A16, 0xC000 + 64 * 56, 16)
    memory.close()
    registers.close()
    messages.close()


def main(library):
    rm = pyvisa.ResourceManager(library)
    check("VXI0::MEMACC" in rm.list_resources("?*"), "MEMACC listed")
    kd2700s = rm.list_resources('?*INSTR{VI_ATTR_MANF_ID==0xD27 && VI_ATTR_MODEL_NAME=="KD2700"}')
    check(KD2700 in kd2700s and "VXI0::24::INSTR" not in kd2700s, f"found by attributes: {kd2700s}")
    locks(rm)
    events_and_triggers(rm)
    registers_and_memory(rm)
    rm.close()
    print("pyvisa services passed")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    main(sys.argv[1])
