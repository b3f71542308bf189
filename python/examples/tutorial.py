"""A first script: find the KD2700, drive a port, read the pins, see the module's errors.

Runs on the default simulated chassis; with KDSIM_CHASSIS=python/examples/loopback.toml
port 1 is wired to port 0 and reads what port 0 drives.
"""
import morvek

modules = morvek.scan()
print("KD2700 modules:", ", ".join(m.resource for m in modules))

with morvek.Session(modules[0].resource) as kd:
    print("identity:", kd.idn())
    kd.configure_port(0, morvek.Direction.OUTPUT)   # port 0 drives its pins
    kd.configure_port(1, morvek.Direction.INPUT)    # port 1 reads its pins
    kd.write_port(0, 0xA5)
    print(f"port 0 drives 0x{kd.read_port(0):02X}, port 1 reads 0x{kd.read_port(1):02X}")
    print(f"status byte: 0x{kd.status_byte():02X}")

    try:
        kd.write_port(0, 256)                       # a port takes one byte
    except morvek.ParameterError as error:
        print("refused:", error)
    try:
        kd.write("SOUR:DATA:ENAB 9 ON")             # there is no port 9
    except morvek.InstrumentError as error:
        print("module error:", error.queue_entry)
