"""Another VXI-11 client, independent of libsimvisa (pyvisa-py), for the
TCPIP session tests: takes the device's lock and then holds it or dies.

    tcpip_peer.py RESOURCE hold SECONDS   lock, say "locked", unlock after SECONDS
    tcpip_peer.py RESOURCE die            lock, say "locked", wait for stdin to close, exit without unlocking
"""
import os
import sys
import time

import pyvisa

resource, action = sys.argv[1], sys.argv[2]
instrument = pyvisa.ResourceManager("@py").open_resource(resource)
instrument.lock_excl()
print("locked", flush=True)
if action == "hold":
    time.sleep(float(sys.argv[3]))
    instrument.unlock()
    instrument.close()
else:
    sys.stdin.read()
    os._exit(0)  # as a crashed client: no unlock, no destroy_link
