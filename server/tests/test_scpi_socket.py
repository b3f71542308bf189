"""kdsim-server's raw SCPI sockets and DNS-SD announcement, with
python3-pyvisa-py (TCPIP::host::port::SOCKET) and plain sockets as clients.

Runs inside a network and mount namespace of its own with its own rpcbind
and /run (tests/netns/run-in-netns.sh). KDSIM_SERVER names the server
binary; the chassis is the built-in one: inst0 = vxi0,55 (KD2700), then
vxi0,0, vxi0,10 and vxi0,24.
"""
import os
import shutil
import signal
import socket
import subprocess
import time

import pytest
import pyvisa
from pyvisa import constants, errors

IDENTITY_55 = "Morvek Instruments,KD2700,KD27-000055,A.02.04\n"
IDENTITY_10 = "Morvek Instruments,KD2700,KD27-000010,A.02.04\n"
SOCKETS_LINE = ("kdsim-server: SCPI sockets: vxi0,55 on {0}:5025, vxi0,0 on {0}:5026, "
                "vxi0,10 on {0}:5027, vxi0,24 on {0}:5028\n")


class Server:
    def __init__(self, directory, *arguments):
        self.port_file = directory / "port"
        self.log_file = directory / "server.log"
        with open(self.log_file, "w") as log:
            self.process = subprocess.Popen([os.environ["KDSIM_SERVER"], "--port-file", str(self.port_file), *arguments],
                                            stderr=log, text=True)
        deadline = time.monotonic() + 10
        while not (self.port_file.exists() and self.port_file.read_text().endswith("\n")):
            if self.process.poll() is not None:
                return
            assert time.monotonic() < deadline, "kdsim-server did not get ready"
            time.sleep(0.005)

    def log(self):
        return self.log_file.read_text()

    def logs(self, text, times=1, limit_seconds=10):
        """Whether the log says `text` `times` times within the limit: the server writes its log from a thread of its own."""
        deadline = time.monotonic() + limit_seconds
        while self.log().count(text) < times:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.01)
        return True

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=10)


@pytest.fixture
def start(tmp_path):
    servers = []

    def started(*arguments):
        directory = tmp_path / f"server{len(servers)}"
        directory.mkdir()
        servers.append(Server(directory, *arguments))
        return servers[-1]
    yield started
    for server in servers:
        server.stop()


@pytest.fixture(scope="module")
def manager():
    rm = pyvisa.ResourceManager("@py")
    yield rm
    rm.close()


def socket_session(manager, port, host="127.0.0.1"):
    session = manager.open_resource(f"TCPIP::{host}::{port}::SOCKET", read_termination="\n", write_termination="\n")
    session.timeout = 2000
    return session


def connect(port, source="127.0.0.1"):
    connection = socket.socket()
    connection.settimeout(5)
    connection.bind((source, 0))
    connection.connect(("127.0.0.1", port))
    return connection


def receive_lines(connection, count):
    data = b""
    while data.count(b"\n") < count:
        piece = connection.recv(4096)
        assert piece, f"closed after {data!r}"
        data += piece
    return data.decode()


def test_each_module_answers_on_its_port_and_the_log_lists_them(start, manager):
    server = start()
    assert server.logs(SOCKETS_LINE.format("127.0.0.1")), server.log()
    for port, identity in [(5025, IDENTITY_55), (5027, IDENTITY_10)]:
        session = socket_session(manager, port)
        try:
            assert session.query("*IDN?") + "\n" == identity
            session.write("*ESE 36")
            assert session.query("*ESE?") == "36"
        finally:
            session.close()
    # The slot-0 controller and the other maker's instrument answer too.
    for port, maker in [(5026, "Halvard Test Systems,HT-100"), (5028, "Halvard Test Systems,HT-311")]:
        session = socket_session(manager, port)
        try:
            assert session.query("*IDN?").startswith(maker)
        finally:
            session.close()
    # What a VXI-11 client set is what the socket client sees: one module.
    vxi11 = manager.open_resource("TCPIP0::127.0.0.1::inst0::INSTR")
    session = socket_session(manager, 5025)
    try:
        vxi11.write("*ESE 8")
        assert session.query("*ESE?") == "8"
    finally:
        session.close()
        vxi11.close()


def test_a_line_feed_ends_each_message_however_the_bytes_come(start):
    start()
    connection = connect(5025)
    with connection:
        # Split inside a message, two messages in one piece, a command
        # without an answer between queries.
        for piece in [b"*ESE 3", b"6\n*ESE?\n*CLS\n*I", b"DN?", b"\n"]:
            connection.sendall(piece)
            time.sleep(0.01)
        assert receive_lines(connection, 2) == "36\n" + IDENTITY_55


def test_a_vxi11_lock_holds_socket_messages_back_until_it_goes(start, manager):
    start()
    holder = manager.open_resource("TCPIP0::127.0.0.1::inst0::INSTR")
    session = socket_session(manager, 5025)
    try:
        holder.lock_excl()
        session.timeout = 300
        session.write("*IDN?")
        with pytest.raises(errors.VisaIOError) as raised:
            session.read()
        assert raised.value.error_code == constants.StatusCode.error_timeout
        # The lock holder's own exchange goes on meanwhile.
        assert holder.query("*ESE?").strip() == "0"
        holder.unlock()
        session.timeout = 2000
        assert session.read() + "\n" == IDENTITY_55
    finally:
        session.close()
        holder.close()


def test_the_first_port_is_an_option_and_zero_serves_none(start, manager):
    server = start("--scpi-port", "6100")
    assert server.logs("vxi0,55 on 127.0.0.1:6100, vxi0,0 on 127.0.0.1:6101,"), server.log()
    session = socket_session(manager, 6100)
    try:
        assert session.query("*IDN?") + "\n" == IDENTITY_55
    finally:
        session.close()
    with pytest.raises(ConnectionRefusedError):
        connect(5025)
    assert server.stop() == 0

    none = start("--scpi-port", "0")
    assert none.process.poll() is None, none.log()
    assert "SCPI sockets" not in none.log()
    with pytest.raises(ConnectionRefusedError):
        connect(5025)


def test_a_port_in_use_ends_the_server_naming_it(start):
    taken = socket.socket()
    taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    taken.bind(("127.0.0.1", 5027))
    taken.listen()
    with taken:
        server = start()
        assert server.stop() == 1
        assert "kdsim-server: listen on 127.0.0.1:5027: Address already in use (--scpi-port picks another first port" in server.log()
    # Its registration with the port mapper went with it: the next one starts.
    assert start().process.poll() is None


def test_clients_outside_the_allowed_networks_are_refused(start):
    server = start("--allow", "127.0.0.2", "--refuse-loopback")
    refused = connect(5025, "127.0.0.1")
    with refused:
        refused.sendall(b"*IDN?\n")
        try:
            assert refused.recv(100) == b""
        except ConnectionResetError:
            pass  # closed with the message unread
    assert server.logs("refused a SCPI socket connection to vxi0,55 for 127.0.0.1:"), server.log()
    admitted = connect(5025, "127.0.0.2")
    with admitted:
        admitted.sendall(b"*IDN?\n")
        assert receive_lines(admitted, 1) == IDENTITY_55


def closed_at_once(connection):
    """Whether the server closed `connection` without serving it."""
    with connection:
        try:
            connection.sendall(b"*IDN?\n")
            return connection.recv(100) == b""
        except ConnectionResetError:
            return True  # closed with the message unread


def test_sockets_and_vxi11_connections_count_against_one_limit(start):
    server = start("--max-connections", "2")
    core_port = int(server.port_file.read_text())
    served = [connect(5025), connect(5027)]
    for connection, identity in zip(served, (IDENTITY_55, IDENTITY_10)):
        connection.sendall(b"*IDN?\n")
        assert receive_lines(connection, 1) == identity

    assert closed_at_once(connect(5026))
    assert server.logs("refused a SCPI socket connection to vxi0,0 for 127.0.0.1:"), server.log()
    assert server.logs(": 2 connections open (--max-connections)"), server.log()
    assert closed_at_once(socket.create_connection(("127.0.0.1", core_port), timeout=5))
    assert server.logs("refused a connection from 127.0.0.1:"), server.log()
    served[0].sendall(b"*IDN?\n")
    assert receive_lines(served[0], 1) == IDENTITY_55, "an old connection is served on"

    # One goes: its place is free for the next, of either kind.
    served.pop().close()
    deadline = time.monotonic() + 10
    while True:
        with connect(5025) as next_one:
            next_one.sendall(b"*IDN?\n")
            try:
                if receive_lines(next_one, 1) == IDENTITY_55:
                    break
            except (AssertionError, ConnectionResetError):
                pass
        assert time.monotonic() < deadline, server.log()
        time.sleep(0.01)
    served[0].close()


def test_a_message_over_the_limit_without_a_line_feed_ends_its_connection(start):
    server = start()
    flooding = connect(5025)
    with flooding:
        with pytest.raises((BrokenPipeError, ConnectionResetError)):
            for _ in range(64):
                flooding.sendall(b"A" * 65536)
            flooding.recv(100)
            raise BrokenPipeError  # closed cleanly: recv gave b""
    assert server.logs("ended (message without a line feed over the size limit)"), server.log()
    other = connect(5025)
    with other:
        other.sendall(b"*IDN?\n")
        assert receive_lines(other, 1) == IDENTITY_55


def dns_sd_lines(server):
    # The server says what DNS-SD does after it wrote its port file: wait for the first line.
    deadline = time.monotonic() + 10
    while True:
        lines = [line for line in server.log().splitlines() if "DNS-SD" in line]
        if lines or server.process.poll() is not None or time.monotonic() > deadline:
            return lines
        time.sleep(0.005)


def test_without_an_avahi_daemon_the_server_says_so_once_and_serves(start, manager):
    # No system bus in this namespace's /run: no daemon to reach.
    server = start("--listen", "0.0.0.0")
    assert server.process.poll() is None, server.log()
    assert server.logs("DNS-SD"), server.log()
    lines = dns_sd_lines(server)
    assert len(lines) == 1 and "no Avahi daemon" in lines[0], server.log()
    session = socket_session(manager, 5025)
    try:
        assert session.query("*IDN?") + "\n" == IDENTITY_55
    finally:
        session.close()
    assert server.stop() == 0
    # Served on loopback only there is nothing to announce to other hosts.
    local = start()
    assert dns_sd_lines(local) == ["kdsim-server: DNS-SD: serving loopback only, so the modules are not announced"]


DBUS_CONFIG = """<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
"""

AVAHI_CONFIG = """[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=kd-dns
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
"""


@pytest.fixture
def avahi(tmp_path):
    """A system bus and an Avahi daemon of this namespace's own, on a veth
    pair (loopback carries no multicast)."""
    for program in ("dbus-daemon", "avahi-daemon", "avahi-browse"):
        if shutil.which(program) is None:
            pytest.skip(f"{program} is not installed (scripts/setup.sh installs it)")
    subprocess.run(["ip", "link", "add", "kd-dns", "type", "veth", "peer", "name", "kd-dns-peer"], check=True)
    subprocess.run(["ip", "addr", "add", "10.77.0.1/24", "dev", "kd-dns"], check=True)
    for link in ("kd-dns", "kd-dns-peer"):
        subprocess.run(["ip", "link", "set", link, "up"], check=True)
    os.makedirs("/run/dbus", exist_ok=True)
    os.makedirs("/run/avahi-daemon", exist_ok=True)
    (tmp_path / "dbus.conf").write_text(DBUS_CONFIG)
    (tmp_path / "avahi.conf").write_text(AVAHI_CONFIG)
    daemons = []
    try:
        daemons.append(subprocess.Popen(["dbus-daemon", "--nofork", "--config-file", str(tmp_path / "dbus.conf")]))
        deadline = time.monotonic() + 10
        while not os.path.exists("/run/dbus/system_bus_socket"):
            assert time.monotonic() < deadline, "dbus-daemon made no socket"
            time.sleep(0.01)
        daemons.append(subprocess.Popen(["avahi-daemon", "-f", str(tmp_path / "avahi.conf"), "--no-drop-root", "--no-chroot", "--no-rlimits"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        while subprocess.run(["avahi-browse", "-t", "-p", "_none._tcp"], capture_output=True, timeout=10).returncode != 0:
            assert daemons[1].poll() is None, "avahi-daemon ended"
            assert time.monotonic() < deadline, "avahi-daemon did not get ready"
            time.sleep(0.05)
        yield lambda: restart_avahi(daemons, tmp_path)
    finally:
        for daemon in reversed(daemons):
            daemon.terminate()
            daemon.wait(timeout=10)


def restart_avahi(daemons, tmp_path):
    daemons[1].terminate()
    daemons[1].wait(timeout=10)
    daemons[1] = subprocess.Popen(["avahi-daemon", "-f", str(tmp_path / "avahi.conf"), "--no-drop-root", "--no-chroot", "--no-rlimits"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def browse(service_type):
    """(instance name, port) of each resolved service of the type."""
    lines = subprocess.run(["avahi-browse", "-r", "-t", "-p", "--no-db-lookup", service_type],
                           capture_output=True, text=True, timeout=20).stdout.splitlines()
    found = set()
    for line in lines:
        fields = line.split(";")
        if fields[0] == "=":
            found.add((fields[3].replace("\\032", " ").replace("\\044", ","), int(fields[8])))
    return found


def test_the_modules_are_announced_through_avahi_and_withdrawn_at_the_end(start, avahi):
    server = start("--listen", "10.77.0.1")
    host = socket.gethostname()
    scpi = {(f"KD2700 vxi0,55 on {host}", 5025), (f"HT-100 Slot-0 Controller vxi0,0 on {host}", 5026),
            (f"KD2700 vxi0,10 on {host}", 5027), (f"HT-311 Counter vxi0,24 on {host}", 5028)}
    # VXI-11 clients find the core channel through the port mapper.
    vxi11 = {(name, 111) for name, _ in scpi}
    deadline = time.monotonic() + 15
    while (browse("_scpi-raw._tcp"), browse("_vxi-11._tcp")) != (scpi, vxi11):
        assert time.monotonic() < deadline, (browse("_scpi-raw._tcp"), browse("_vxi-11._tcp"), server.log())
        time.sleep(0.1)
    assert server.logs("kdsim-server: announced 8 DNS-SD services through Avahi\n"), server.log()
    # A daemon that restarts gets the announcement again.
    avahi()
    while browse("_scpi-raw._tcp") != scpi:
        assert time.monotonic() < deadline + 15, (browse("_scpi-raw._tcp"), server.log())
        time.sleep(0.1)
    assert server.logs("kdsim-server: announced 8 DNS-SD services through Avahi\n", times=2), server.log()
    assert server.stop() == 0, server.log()
    while browse("_scpi-raw._tcp"):
        assert time.monotonic() < deadline + 30, "still announced after the server stopped"
        time.sleep(0.1)
