#!/usr/bin/env python3
"""Runs the benchmarks of a release build in one go and prints BENCHMARKS.md.

Usage: report.py <build dir> <command line to record> [--served-only]
Run by scripts/bench.sh, which builds the targets first. With --served-only it
prints only the served section (the driver's exchanges in-process and served,
interleaved), for a build that has morvek_bench, kd_quality_bench,
simvisa_bench and kdsim-server.
"""
import json
import os
import platform
import statistics
import subprocess
import sys
import time

BUILD = os.path.abspath(sys.argv[1])
COMMAND = sys.argv[2]
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FLOOR_TARGET = 1.10
CPU_TARGET_PERCENT = 2.0
QUERYF_TARGET = 2.0  # viQueryf "*IDN?" at most twice a viWrite + viRead pair
POLLING_TARGET_FACTOR = 2.0  # Ardwin's continuous polling against the bare-sleep platform figure
POLL_RATIO_TARGET_LOCAL = 2.0  # the same, ports followed, over ardwin_bench's own sleep loop
POLL_RATIO_TARGET_SERVED = 3.0
PYVISA_PYTHON = "/usr/bin/python3"  # Debian's interpreter, where python3-pyvisa lives


CHASSIS_LOAD_TARGET_S = 5.0  # a 0.8 MB chassis file of 16,384 modules

REPETITIONS = 3


def run_benchmark(binary, *args):
    """Google Benchmark JSON of one program: the median of its repetitions, keyed by name."""
    path = os.path.join(BUILD, binary)
    if not os.path.exists(path):
        return {}
    out = subprocess.run([path, "--benchmark_format=json",
                          f"--benchmark_repetitions={REPETITIONS}",
                          "--benchmark_report_aggregates_only=true", *args], check=True,
                         capture_output=True, text=True).stdout
    return {b["run_name"]: b for b in json.loads(out)["benchmarks"]
            if b.get("aggregate_name") == "median"}


def find(results, prefix):
    for name, bench in results.items():
        if name == prefix or name.startswith(prefix + "/"):
            return bench
    return None


def milliseconds(bench):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[bench["time_unit"]]
    return bench["real_time"] * scale


def nanoseconds_text(ns):
    return f"{ns:.1f} ns" if ns < 1000 else f"{ns / 1000:.1f} us"


def pyvisa_round_trip_us(library, count=5000):
    """The same "*IDN?" through Debian's python3-pyvisa on libsimvisa: whole round trip."""
    script = f"""
import time, pyvisa
rm = pyvisa.ResourceManager({library!r})
inst = rm.open_resource("VXI0::55::INSTR", resource_pyclass=pyvisa.resources.MessageBasedResource)
inst.query("*IDN?")
best = None
for _ in range(5):
    start = time.perf_counter()
    for _ in range({count}):
        inst.query("*IDN?")
    elapsed = (time.perf_counter() - start) / {count} * 1e6
    best = elapsed if best is None else min(best, elapsed)
print(best)
"""
    try:
        out = subprocess.run([PYVISA_PYTHON, "-c", script], check=True, capture_output=True,
                             text=True, timeout=300).stdout
        return float(out.strip().splitlines()[-1])
    except (OSError, subprocess.SubprocessError, ValueError) as error:
        print(f"bench: python3-pyvisa peer failed: {error}", file=sys.stderr)
        return None


def ardwin(*args, timeout=120):
    """Runs ardwin_bench offscreen from the front panel's directory (where ardwin.uir is)."""
    binary = os.path.join(BUILD, "bench", "ardwin_bench")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.pop("KDSIM_CHASSIS", None)  # the default chassis
    start = time.time_ns()
    out = subprocess.run([binary, *args], check=True, capture_output=True, text=True, env=env,
                         cwd=os.path.join(BUILD, "frontpanel"), timeout=timeout).stdout
    return start, json.loads(out.strip().splitlines()[-1])


def ardwin_served_startups(runs):
    """Ardwin's start-up against a kdsim-server in a network namespace of its own
    (with its own port mapper); the times in ms, or None where no namespace can be made."""
    command = [os.path.join(ROOT, "tests", "netns", "run-in-netns.sh"),
               os.path.join(ROOT, "tests", "served", "with-server.sh"),
               sys.executable, os.path.join(ROOT, "bench", "ardwin_served_startup.py"), BUILD, str(runs)]
    env = dict(os.environ, KDSIM_SERVER_BIN=os.path.join(BUILD, "server", "kdsim-server"))
    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=600)
    if result.returncode != 0:
        print(f"bench: Ardwin against kdsim-server not measured: {result.stderr.strip()}", file=sys.stderr)
        return None
    return json.loads(result.stdout.strip().splitlines()[-1])


def ardwin_poll_ratios(seconds=4):
    """Ardwin's continuous polling (ports followed) against a bare 1 ms sleep loop,
    in-process and then against a kdsim-server in a network namespace of its own,
    one after the other in this run; each a dict of ardwin_bench poll-ratio, the
    served one None where no namespace can be made."""
    _, local = ardwin("poll-ratio", str(seconds))
    command = [os.path.join(ROOT, "tests", "netns", "run-in-netns.sh"),
               os.path.join(ROOT, "tests", "served", "with-server.sh"),
               "env", "QT_QPA_PLATFORM=offscreen", os.path.join(BUILD, "bench", "ardwin_bench"),
               "poll-ratio", str(seconds)]
    env = dict(os.environ, KDSIM_SERVER_BIN=os.path.join(BUILD, "server", "kdsim-server"))
    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=600,
                            cwd=os.path.join(BUILD, "frontpanel"))
    if result.returncode != 0:
        print(f"bench: Ardwin's served polling not measured: {result.stderr.strip()}", file=sys.stderr)
        return local, None
    return local, json.loads(result.stdout.strip().splitlines()[-1])


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    load = ", ".join(f"{value:.1f}" for value in os.getloadavg())
    return [("CPU", model), ("Cores (nproc)", str(os.cpu_count())),
            ("Kernel", platform.release()), ("Load average at start (1, 5, 15 min)", load),
            ("Commit", commit or "unknown"),
            ("Measured", time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()))]


def verdict(ok):
    return "meets" if ok else "**misses**"


SERVICE_REQUEST_TARGET_US = 100.0


def visa_event_lines(results, misses):
    """The service-request event's latency, beside the platform's bare thread wake-up."""
    lines = ["", "## Service-request events (libsimvisa)", "",
             "From the `viWrite` whose \"*IDN?\" answer sets MAV (enabled in *SRE) to `viWaitOnEvent`",
             "returning `VI_EVENT_SERVICE_REQ` in a thread already waiting, beside the same hand-over",
             "through a bare mutex and condition variable (the kernel's wake-up of a blocked thread).", "",
             "| Figure | Time | Target |", "|---|---|---|"]
    event = find(results, "BM_ServiceRequestLatency/manual_time")
    bare = find(results, "BM_BareConditionWake/manual_time")
    if not event or not bare:
        return lines + ["| not measured | | |"]
    event_us = milliseconds(event) * 1000
    bare_us = milliseconds(bare) * 1000
    ok = event_us <= SERVICE_REQUEST_TARGET_US
    if not ok:
        misses.append("service-request event latency")
    lines += [f"| status change to `viWaitOnEvent` | {event_us:.1f} us | "
              f"<= {SERVICE_REQUEST_TARGET_US:.0f} us: {verdict(ok)} |",
              f"| bare condition-variable wake-up | {bare_us:.1f} us | |"]
    return lines


SERVED_FLOOR_TARGET = 1.03  # the polls' RPCs fall inside the 1 ms poll schedule
LOCAL_FLOOR_TARGET = 1.02  # the same exchanges in-process, measured beside them
SERVED_ROUNDS = 3
SERVED_EXCHANGES = [("Query `morvek_directIO` \"*IDN?\"", "driver/bench/morvek_bench", "BM_QueryExchange/callers_lock:0"),
                    ("Set command `morvek_setOperComplete`", "driver/bench/morvek_bench", "BM_SetCommand/callers_lock:0"),
                    ("Port write `morvek_sourceData`", "bench/kd_quality_bench", "BM_PortWrite"),
                    ("Port read `morvek_readInstrument`", "bench/kd_quality_bench", "BM_PortRead")]


def served_command(binary, *args):
    """binary with a kdsim-server serving the chassis (KDSIM_SERVER) in a network namespace of its own."""
    return ([os.path.join(ROOT, "tests", "netns", "run-in-netns.sh"), os.path.join(ROOT, "tests", "served", "with-server.sh"),
             os.path.join(BUILD, binary), *args],
            dict(os.environ, KDSIM_SERVER_BIN=os.path.join(BUILD, "server", "kdsim-server")))


def run_served_benchmark(binary, *args):
    """As run_benchmark, served; {} where no namespace can be made."""
    path = os.path.join(BUILD, binary)
    if not os.path.exists(path) or not os.path.exists(os.path.join(BUILD, "server", "kdsim-server")):
        return {}
    command, env = served_command(binary, "--benchmark_format=json", f"--benchmark_repetitions={REPETITIONS}",
                                  "--benchmark_report_aggregates_only=true", *args)
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    if result.returncode != 0:
        return {}
    return {b["run_name"]: b for b in json.loads(result.stdout)["benchmarks"]
            if b.get("aggregate_name") == "median"}


def single_runs(binary, served):
    """One run of each served exchange of binary, keyed by name; {} when it failed. A served
    benchmark refuses to run (and its row stays empty) when its calls do not reach the server."""
    names = "|".join(name for _, program, name in SERVED_EXCHANGES if program == binary)
    args = ["--benchmark_format=json", f"--benchmark_filter=^({names})"]
    if served:
        command, env = served_command(binary, *args)
    else:
        command, env = [os.path.join(BUILD, binary), *args], {k: v for k, v in os.environ.items() if k != "KDSIM_SERVER"}
    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=600)
    if result.returncode != 0:
        print(f"bench: {binary}{' served' if served else ''} failed: {result.stderr.strip()}", file=sys.stderr)
        return {}
    return {b["run_name"].split("/min_time")[0]: b for b in json.loads(result.stdout)["benchmarks"] if not b.get("error_occurred")}


def interleaved_rounds():
    """SERVED_ROUNDS rounds of the exchanges, in-process and then served in each: per exchange
    and chassis, the list of runs."""
    runs = {(name, served): [] for _, _, name in SERVED_EXCHANGES for served in (False, True)}
    for _ in range(SERVED_ROUNDS):
        for binary in sorted({program for _, program, _ in SERVED_EXCHANGES}):
            for served in (False, True):
                for name, bench in single_runs(binary, served).items():
                    if (name, served) in runs:
                        runs[(name, served)].append(bench)
    return runs


def served_lines(visa, misses):
    """The driver's exchanges in-process and served, interleaved, and the VISA figures served."""
    served_visa = run_served_benchmark("visa/simvisa_bench", "--benchmark_filter=BM_IdnWriteRead|BM_IdnOverTcpip|BM_ResponseRegisterPoll")
    runs = interleaved_rounds()
    lines = ["", "## Over a served chassis (kdsim-server, VXI-11 on loopback)", "",
             "The driver's exchanges with `KDSIM_SERVER` pointing at a `kdsim-server` on this host, in a network",
             "namespace of its own (`tests/netns/run-in-netns.sh` with `tests/served/with-server.sh`), beside the",
             f"same exchanges in-process: {SERVED_ROUNDS} rounds, each an in-process run and then a served one, and the",
             "median of the rounds (min to max after it). A served run refuses to measure when the chassis",
             "does not come from a server that answers, or when its calls made fewer RPCs than polls; its",
             "RPCs per call are the request records the server received (TCP data segments the benchmark",
             "sent, from the kernel's counts of its sockets). Every readiness wait reads the Response register",
             "on a fixed 1 ms schedule: the poll's, the transfers' and the exchange lock's RPCs fall inside it",
             "(a served module's lock is taken shortly before the exchange's first poll, as long before it as the",
             "last lock took plus 0.1 ms), but a poll after a command waits 1 ms from the command's write, so",
             "each command adds the round trip of the ready poll before it. Targets: served / floor <=",
             f"{SERVED_FLOOR_TARGET:.2f}, in-process / floor <= {LOCAL_FLOOR_TARGET:.2f} (medians).", "",
             "| Exchange | Polls | In-process: time, ratio | Served: time, ratio | Served RPCs per call | Target |",
             "|---|---|---|---|---|---|"]
    if not any(runs[(name, True)] for _, _, name in SERVED_EXCHANGES):
        return lines[:3] + ["Not measured: no served run succeeded here (no network namespace?)."]

    def figure(benches):
        ratios = sorted(b["floor_ratio"] for b in benches)
        return (statistics.median(milliseconds(b) for b in benches), statistics.median(ratios), ratios[0], ratios[-1])

    for kind, _, name in SERVED_EXCHANGES:
        local, served = runs[(name, False)], runs[(name, True)]
        if not local or not served:
            lines.append(f"| {kind} | | {'not measured' if not local else ''} | {'not measured' if not served else ''} | | |")
            continue
        local_ms, local_ratio, local_min, local_max = figure(local)
        served_ms, served_ratio, served_min, served_max = figure(served)
        ok = served_ratio <= SERVED_FLOOR_TARGET and local_ratio <= LOCAL_FLOOR_TARGET
        if not ok:
            misses.append(f"{kind} over the server beside in-process")
        rpcs = statistics.median(b["rpcs_per_call"] for b in served)
        lines.append(f"| {kind} | {local[0]['polls_per_call']:.0f} | {local_ms:.3f} ms, {local_ratio:.3f} ({local_min:.3f} to {local_max:.3f}) | "
                     f"{served_ms:.3f} ms, {served_ratio:.3f} ({served_min:.3f} to {served_max:.3f}) | {rpcs:.1f} | {verdict(ok)} |")
    lines += ["", "| VISA figure | In-process | Served |", "|---|---|---|"]
    for figure_name, name in [("`*IDN?` by `viWrite` + `viRead` on `VXI0::55::INSTR`", "BM_IdnWriteRead"),
                              ("The same pair on `TCPIP0::127.0.0.1::inst0::INSTR`", "BM_IdnOverTcpip"),
                              ("One Response register poll (`viIn16`; served: `device_docmd`)", "BM_ResponseRegisterPoll"),
                              ("The same poll after 0.1 ms of rest", "BM_ResponseRegisterPollAfterRest/100"),
                              ("The same poll after 1 ms of rest, as the driver's polls come", "BM_ResponseRegisterPollAfterRest/1000")]:
        local = find(visa, name)
        served = find(served_visa, name)
        lines.append(f"| {figure_name} | {f'{microseconds(local):.2f} us' if local else '-'} | "
                     f"{f'{microseconds(served):.1f} us' if served else 'not measured'} |")
    return lines


def microseconds(bench):
    return bench["real_time"] * {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[bench["time_unit"]]


SERVER_RSS_GROWTH_TARGET_KIB = 1024  # after the link and connection cycles, against the start
SERVER_HANDOVER_FLAT = 2.0  # lock hand-over p90, largest / smallest from 2 to 256 clients
SERVER_FAIRNESS_256 = 0.99  # Jain's index of the 256 clients' exchange counts
SERVER_CPU_GROWTH = 2.0  # server CPU per locked exchange, any client count / 1 client
SERVER_SRQ_FLAT = 1.1  # service request with 10^3 or 10^4 other links / with none
NETNS = os.path.join(ROOT, "tests", "netns", "run-in-netns.sh")


def in_netns(*command):
    """One JSON object from a program run in a network namespace of its own (its own rpcbind)."""
    out = subprocess.run([NETNS, *command], check=True, capture_output=True, text=True,
                         timeout=900).stdout
    return json.loads(out.strip().splitlines()[-1])


BULK_TARGET = 0.5  # of a plain TCP copy of the same size
SRQ_NETWORK_TARGET = 1.5  # of the server's own delivery time


def bulk_lines(misses):
    """1 MiB TCPIP INSTR reads against a plain TCP copy, 3 runs, and the socket calls per RPC."""
    lines = ["", "## Bulk reads and system calls per RPC (libsimvisa over VXI-11)", "",
             "`viRead` of 1 MiB on a TCPIP INSTR session against a plain TCP loopback copy of 1 MiB",
             "(a one-byte request, the whole answer read into a kept buffer), interleaved in the same",
             "run, in a network namespace of its own (`visa/bench/bulk_bench.cpp`: its device answers",
             "from a reply encoded once, so that the figure is the client's). Ratio: read MB/s over",
             "copy MB/s, the median of 9 rounds of 50 per run; median, min and max of 3 runs.", "",
             "| Figure | Value | Target |", "|---|---|---|"]
    try:
        runs = [in_netns(os.path.join(BUILD, "visa", "simvisa_bulk_bench")) for _ in range(3)]
    except (OSError, subprocess.SubprocessError, ValueError) as error:
        print(f"bench: simvisa_bulk_bench failed: {error}", file=sys.stderr)
        misses.append("bulk reads: not measured")
        return lines + ["| not measured | | |"]
    ratios = sorted(run["ratio"] for run in runs)
    ok = ratios[1] >= BULK_TARGET
    if not ok:
        misses.append("bulk 1 MiB reads against a TCP copy")
    middle = sorted(runs, key=lambda run: run["ratio"])[1]
    lines += [f"| 1 MiB `viRead` / TCP copy | {ratios[1]:.2f} (min {ratios[0]:.2f}, max {ratios[2]:.2f}); "
              f"{middle['bulk_read_mbps']:.0f} against {middle['tcp_copy_mbps']:.0f} MB/s | "
              f">= {BULK_TARGET}: {verdict(ok)} |",
              "| socket calls per RPC (recv, sendmsg, poll), client / server | at most 4 / 3 "
              "(`vxi11/tests/system_calls_test.cpp`) | <= 4 |"]
    return lines


def network_service_request_lines(misses):
    """Service requests over the network against the server's own delivery, in the same run; 3 runs."""
    lines = ["", "## Service requests over the network (libsimvisa)", "",
             "From the `viWrite` whose \"*IDN?\" answer raises a service request (MAV in *SRE) to",
             "`viWaitOnEvent` returning it in a thread already blocked in the wait, on a TCPIP INSTR session",
             "and on a served VXI0::55 (`KDSIM_SERVER`), against the server's own delivery: the same write",
             "on a bare `vxi11::Link`, timed to the device_intr_srq call's arrival at an interrupt listener",
             "that does nothing else (`visa/bench/simvisa_bench.cpp`). Each run has a server of its own in a",
             "network namespace of its own. Ratio: the median iteration (p50) over the delivery's in the",
             "same run; median, min and max of 3 runs.", "",
             "| Figure | Ratio | p50, median run | Target |", "|---|---|---|---|"]
    figures = [("TCPIP INSTR", "BM_ServiceRequestOverTcpip/manual_time"), ("served VXI0::55", "BM_ServiceRequestLatency/manual_time")]
    runs = []
    for _ in range(3):
        served = run_served_benchmark("visa/simvisa_bench", "--benchmark_filter=BM_ServiceRequest(OverTcpip|ServerDelivery|Latency)")
        delivery = find(served, "BM_ServiceRequestServerDelivery/manual_time")
        events = [find(served, name) for _, name in figures]
        if delivery and all(events):
            runs.append((delivery["p50_us"], [event["p50_us"] for event in events]))
    if len(runs) < 3:
        misses.append("service requests over the network: not measured")
        return lines + ["| not measured | | | |"]
    for index, (label, _) in enumerate(figures):
        ordered = sorted(runs, key=lambda run: run[1][index] / run[0])
        ratios = [event[index] / delivery for delivery, event in ordered]
        ok = ratios[1] <= SRQ_NETWORK_TARGET
        if not ok:
            misses.append(f"service request over {label} against the server's delivery")
        lines.append(f"| SRQ over {label} to `viWaitOnEvent` / the server's delivery | {ratios[1]:.2f} (min {ratios[0]:.2f}, "
                     f"max {ratios[2]:.2f}) | {ordered[1][1][index]:.1f} against {ordered[1][0]:.1f} us | "
                     f"<= {SRQ_NETWORK_TARGET}: {verdict(ok)} |")
    return lines


def server_lines(misses):
    """kdsim-server over loopback: round trips, 64 clients, memory, pyvisa-py beside it."""
    lines = ["", "## The chassis server (kdsim-server over VXI-11)", "",
             "The server binary on the built-in chassis, reached over loopback inside a network",
             "namespace with its own rpcbind (`server/bench/server_bench.cpp`, through the project's",
             "VXI-11 client; `server/bench/pyvisa_round_trip.py`, python3-pyvisa-py). Round trips are",
             "the median of 5 runs of 2000; the 64 clients run at once, each on its own link to inst0.", ""]
    try:
        server = in_netns(os.path.join(BUILD, "server", "bench", "kdsim_server_bench"))
    except (OSError, subprocess.SubprocessError, ValueError) as error:
        print(f"bench: kdsim_server_bench failed: {error}", file=sys.stderr)
        misses.append("chassis server: not measured")
        return lines + ["Not measured (kdsim_server_bench failed)."]
    try:
        peer = in_netns(PYVISA_PYTHON, os.path.join(ROOT, "server", "bench", "pyvisa_round_trip.py"),
                        os.path.join(BUILD, "server", "kdsim-server"))["pyvisa_idn_round_trip_us"]
        peer_text = f"{peer:.1f} us"
    except (OSError, subprocess.SubprocessError, ValueError, KeyError) as error:
        print(f"bench: pyvisa-py on the server failed: {error}", file=sys.stderr)
        peer_text = "not measured"
    growth = max(server["rss_after_links_kib"], server["rss_after_connections_kib"]) - server["rss_start_kib"]
    ok = growth <= SERVER_RSS_GROWTH_TARGET_KIB and server["cycles_ok"]
    if not ok:
        misses.append("chassis server memory after link and connection cycles")
    lines += ["| Figure | Value | Target |", "|---|---|---|",
              f"| \"*IDN?\" write + read round trip (`vxi11::Link`) | {server['idn_round_trip_us']:.1f} us | |",
              f"| A16 read of the ID register through `device_docmd` | {server['docmd_a16_read_us']:.1f} us | |",
              f"| python3-pyvisa-py, `query(\"*IDN?\")` on the same server (best of 5 x 2000) | {peer_text} | |",
              f"| 64 clients, locked \"*ESE n;*ESE?\" exchanges (device_lock, write, read, device_unlock) | "
              f"{server['locked_64_per_s']:.0f} exchanges/s; slowest client's median "
              f"{server['locked_64_slowest_median_us'] / 1000:.1f} ms | |",
              f"| 64 clients, A16 reads through `device_docmd` (no lock) | {server['reads_64_per_s']:.0f} reads/s; "
              f"slowest client's median {server['reads_64_slowest_median_us']:.0f} us | |",
              f"| server VmRSS: at start / after 10^5 create_link + destroy_link / after 10^4 connections "
              f"| {server['rss_start_kib']} / {server['rss_after_links_kib']} / {server['rss_after_connections_kib']} KiB "
              f"| growth <= {SERVER_RSS_GROWTH_TARGET_KIB} KiB: {verdict(ok)} |", "",
              "Each device keeps its lock waiters in a first-come line, each waiting call on a",
              "condition variable of its own: an unlock hands the lock to the next in line and wakes",
              "that one thread."]
    return lines + server_curve_lines(server, misses)


def server_curve_lines(server, misses):
    """Many clients on one module, and service requests among many links (medians of 3 runs)."""
    curve = server.get("locked_curve", [])
    if not curve or not server.get("locked_curve_ok") or not server.get("srq_ok"):
        misses.append("chassis server: curves not measured")
        return ["", "Locked-exchange and service-request curves: not measured."]
    lines = ["", "Clients doing locked \"*ESE n;*ESE?\" exchanges on inst0 for 3 s, each on its own link",
             "and connection (median of 3 runs). Hand-over: from an unlock sent to the next lock",
             "granted, seen by the clients; server CPU: the server's user + system time over the run",
             "divided by the exchanges.", "",
             "| Clients | Exchanges | Jain's fairness | Hand-over p50 / p90 / p99 | Server CPU per exchange |",
             "|---|---|---|---|---|"]
    for point in curve:
        lines.append(f"| {point['clients']} | {point['exchanges']:.0f} | {point['fairness']:.4f} | "
                     f"{point['handover_p50_us']:.0f} / {point['handover_p90_us']:.0f} / "
                     f"{point['handover_p99_us']:.0f} us | {point['server_cpu_per_exchange_us']:.1f} us |")
    contended = [p["handover_p90_us"] for p in curve if p["clients"] >= 2]
    flat = max(contended) / min(contended)
    fairness = next(p["fairness"] for p in curve if p["clients"] == 256)
    single = next(p["server_cpu_per_exchange_us"] for p in curve if p["clients"] == 1)
    growth = max(p["server_cpu_per_exchange_us"] for p in curve) / single
    srq = server["srq_us_0_1000_10000"]
    srq_flat = max(srq[1], srq[2]) / srq[0]
    checks = [
        (f"hand-over p90, largest / smallest from 2 to 256 clients", f"{flat:.2f}",
         f"<= {SERVER_HANDOVER_FLAT}", flat <= SERVER_HANDOVER_FLAT),
        ("Jain's fairness index at 256 clients", f"{fairness:.4f}", f">= {SERVER_FAIRNESS_256}",
         fairness >= SERVER_FAIRNESS_256),
        ("server CPU per locked exchange, largest / 1 client", f"{growth:.2f}", f"<= {SERVER_CPU_GROWTH}",
         growth <= SERVER_CPU_GROWTH),
        ("write raising a service request to its arrival (median of 3 x 2000), 10^3 and 10^4 other "
         f"links / none ({srq[0]:.1f} / {srq[1]:.1f} / {srq[2]:.1f} us)",
         f"{srq[1] / srq[0]:.3f} / {srq[2] / srq[0]:.3f}", f"<= {SERVER_SRQ_FLAT}", srq_flat <= SERVER_SRQ_FLAT),
    ]
    lines += ["", "| Ratio | Value | Target |", "|---|---|---|"]
    for name, value, target, ok in checks:
        if not ok:
            misses.append(f"chassis server: {name}")
        lines.append(f"| {name} | {value} | {target}: {verdict(ok)} |")
    return lines


def windows_lines(misses):
    """The Windows build's exchanges against their poll floor, under Wine
    (driver/bench/windows_poll_bench.cpp), for each framework built."""
    lines = []
    for bits, loader in (("32", "/usr/lib/wine/wine"), ("64", "/usr/lib/wine/wine64")):
        build = os.path.join(ROOT, "build", f"windows-{bits}")
        program = os.path.join(build, "bin", "windows_poll_bench.exe")
        if not os.path.exists(program):
            continue
        prefix = os.path.join(build, "wine-prefix")
        wine_run = os.path.join(ROOT, "scripts", "wine-run.sh")
        subprocess.run(["bash", wine_run, "--new-prefix", loader, prefix], check=True, stdout=subprocess.DEVNULL)
        try:
            rows = subprocess.run(["bash", wine_run, loader, prefix, program, "3"], cwd=os.path.dirname(program),
                                  check=True, capture_output=True, text=True).stdout.strip().splitlines()
        finally:
            subprocess.run(["bash", wine_run, "--stop", loader, prefix], check=False)
        framework = "WINNT, Morvek_32.dll" if bits == "32" else "WIN64, Morvek_64.dll"
        lines += ["", f"### {framework}", "", rows[0] + " Target |", rows[1] + "---|"]
        for row in rows[2:]:
            ratio = float(row.rstrip(" |").rsplit("|", 1)[1])
            if "`morvek_" in row:
                ok = ratio <= FLOOR_TARGET
                miss = f"Windows exchanges against their poll floor ({framework}, under Wine)"
                if not ok and miss not in misses:
                    misses.append(miss)
                lines.append(row + f" {verdict(ok)} |")
            else:
                lines.append(row + " |")
    if not lines:
        return []
    return ["", "## Windows build under Wine: exchanges against their poll floor", "",
            "The cross-built DLLs (`windows-32`, `windows-64` presets) with libsimvisa as the VISA DLL, "
            f"run under Wine 8 by `windows_poll_bench.exe 3`. Target as on Linux: measured / floor <= {FLOOR_TARGET:.2f}. "
            "Wine does not keep Windows' 15.6 ms default timer tick, so the bare `Sleep(1)` rows show Wine's "
            "own bound, not the 15.6 ms a Windows machine gives; the driver's poll waits on a high-resolution "
            "waitable timer (ended early by its measured lateness), which needs no change of the tick."] + lines


def main():
    os.environ.pop("KDSIM_CHASSIS", None)
    os.environ.pop("KDSIM_SERVER", None)
    driver = run_benchmark("driver/bench/morvek_bench")
    command_log = run_benchmark("driver/bench/morvek_log_bench")
    quality = run_benchmark("bench/kd_quality_bench")
    simulation = run_benchmark("sim/kdsim_bench")
    visa = run_benchmark("visa/simvisa_bench", "--benchmark_filter=BM_Idn|ServiceRequest|BareCondition|BM_ResponseRegisterPoll|Recorded")
    peer_us = pyvisa_round_trip_us(os.path.join(BUILD, "visa", "libsimvisa.so.1"))
    startups = []
    for _ in range(5):
        start, result = ardwin("startup")
        startups.append((result["connected_realtime_ns"] - start) / 1e6)
    served_startups = ardwin_served_startups(5)
    _, polling = ardwin("status-poll", "5")
    poll_ratio_local, poll_ratio_served = ardwin_poll_ratios()
    silent = [ardwin("silent", action, timeout=90)[1] for action in ("port-update", "interrupt-open", "read")]
    scripting = json.loads(subprocess.run([PYVISA_PYTHON, os.path.join(ROOT, "bench", "scripting_bench.py"),
                                           BUILD], check=True, capture_output=True, text=True).stdout)

    lines = ["# Benchmarks", "",
             "Measured in one run by the command below on the optimised build against the simulated",
             f"chassis; regenerate with it. Not part of the test pass. Google Benchmark figures are the",
             f"median of {REPETITIONS} repetitions. Every figure that involves sleeping depends on the",
             "machine's timer wake-up latency and its load (see the load average).", "",
             "```sh", COMMAND, "```", "", "## Machine", "", "| | |", "|---|---|"]
    lines += [f"| {key} | {value} |" for key, value in machine()]

    lines += ["", "## Driver exchanges against their poll floor", "",
              "Every readiness wait sleeps 1 ms before it reads the Response register, so a call",
              "can be no faster than 1 ms per wait (its poll floor). Target: measured / floor <= "
              f"{FLOOR_TARGET:.2f}.", "",
              "| Exchange | Call | Time per call | Polls | Floor | Ratio | Target |",
              "|---|---|---|---|---|---|---|"]
    kinds = [("Query", "`morvek_directIO` \"*IDN?\"", find(driver, "BM_QueryExchange"), 4),
             ("Set command", "`morvek_setOperComplete`", find(driver, "BM_SetCommand"), 3),
             ("Port write", "`morvek_sourceData`", find(quality, "BM_PortWrite"), None),
             ("Port read", "`morvek_readInstrument`", find(quality, "BM_PortRead"), None),
             ("Port parameters", "`morvek_getPortParameters` (TTLT clock: 4 queries)",
              find(driver, "BM_GetPortParameters"),
              16)]
    misses = []
    for kind, call, bench, polls in kinds:
        if bench is None:
            lines.append(f"| {kind} | {call} | not measured | | | | |")
            misses.append(f"{kind}: no benchmark")
            continue
        polls = bench.get("polls_per_call", polls)
        ratio = bench["floor_ratio"]
        ok = ratio <= FLOOR_TARGET
        if not ok:
            misses.append(kind)
        lines.append(f"| {kind} | {call} | {milliseconds(bench):.3f} ms | {polls:.0f} | "
                     f"{polls:.0f} ms | {ratio:.3f} | {verdict(ok)} |")
    bare = find(driver, "BM_BareSleep")
    poll_sleep = find(quality, "BM_PollSleep")
    if bare:
        lines += ["", f"Platform bound: a bare 1 ms `clock_nanosleep` at the default timer slack takes "
                      f"{milliseconds(bare):.4f} ms (ratio {bare['floor_ratio']:.3f})."]
    if poll_sleep:
        lines += [f"At the 1 us timer slack the driver's poll loop asks for, a plain 1 ms sleep wakes "
                  f"{poll_sleep['overshoot_us']:.1f} us late. The driver asks to wake early by its "
                  "running average of that latency, so its polls come about 1 ms apart; what is left "
                  "beyond the floor is the latency's jitter and the code."]
    for kind, _, bench, polls in kinds:
        if bench is not None and bench["floor_ratio"] > FLOOR_TARGET:
            polls = bench.get("polls_per_call", polls)
            cpu_us = bench["cpu_time"] * {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[bench["time_unit"]]
            lines.append(f"{kind} misses: {milliseconds(bench) * 1000 - polls * 1000:.0f} us beyond "
                         f"its {polls:.0f} ms floor, with {cpu_us:.1f} us of CPU per call (the "
                         "kernel's sleeping included); the rest is wake-up latency.")

    query = find(driver, "BM_QueryExchange")
    lines += ["", "## The driver's own cost beside a peer that does not poll", ""]
    if query and peer_us is not None:
        unit = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[query["time_unit"]]
        beyond_us = (milliseconds(query) - 4.0) * 1000.0
        cpu_us = query["cpu_time"] * unit
        sleep_cpu_us = poll_sleep["cpu_time"] * 1e3 if poll_sleep else float("nan")
        code_cpu_us = cpu_us - 4 * sleep_cpu_us
        ok = beyond_us < peer_us
        lines += ["| Figure | Time |", "|---|---|",
                  f"| Driver, \"*IDN?\" query with its error check: time beyond the 4 ms floor | "
                  f"{beyond_us:.1f} us |",
                  f"| CPU per call, the kernel's work for the sleeps included | {cpu_us:.1f} us |",
                  f"| of it, the driver's, VISA's and the simulation's code (CPU per call less 4 bare "
                  f"sleeps of {sleep_cpu_us:.1f} us CPU each) | {code_cpu_us:.1f} us |",
                  f"| python3-pyvisa on libsimvisa, whole \"*IDN?\" round trip (best of 5 x 5000) | "
                  f"{peer_us:.1f} us |"]
        calls = find(driver, "BM_SystemCallsPerExchange")
        if calls:
            lines.append(f"| System calls per \"*IDN?\" exchange, counted with ptrace (timer-slack "
                         f"prctl calls among them) | {calls['syscalls_per_exchange']:.1f} "
                         f"({calls['prctl_per_exchange']:.1f}) |")
        lines += ["",
                  f"Target: the driver's overhead is the smaller: {verdict(ok)}."]
        if not ok:
            misses.append("driver overhead vs python3-pyvisa")
            lines.append("What bounds it: the jitter of the kernel's wake-up after each of the four "
                         "1 ms poll sleeps, which a peer that does not poll never pays, and the code "
                         "line (two exchanges, the query and its \"*ESR?\" check, against the "
                         "peer's one).")
    else:
        lines.append("Not measured (the python3-pyvisa peer or the query benchmark failed).")

    lines += ["", "## The command log's cost per send", "",
              "The step of every send that decides whether to log and, with the log on, appends the",
              "line under the log's lock (`morvek_log_bench`); four threads are four sessions sending",
              "at once (time per send of all four together).", "",
              "| Log | One thread | Four threads |", "|---|---|---|"]
    for label, name in (("off", "BM_LogStepWhileOff"), ("on (open, write, close per line)",
                                                        "BM_LogStepWhileOn")):
        cells = []
        for threads in (1, 4):
            bench = find(command_log, f"{name}/real_time/threads:{threads}")
            cells.append(nanoseconds_text(milliseconds(bench) * 1e6) if bench else "not measured")
        lines.append(f"| {label} | " + " | ".join(cells) + " |")
    off = find(command_log, "BM_LogStepWhileOff/real_time/threads:1")
    if off:
        lines += ["", f"With the log off a send pays {milliseconds(off) * 1e6:.1f} ns for it, "
                      f"{milliseconds(off) * 100:.5f} % of the 1 ms poll floor of one readiness "
                      "wait: negligible."]

    lines += ["", "## The simulation's own cost per exchange (no polls)", "",
              "| Benchmark | Time |", "|---|---|"]
    module_side = find(simulation, "BM_QueryWithErrorCheck")
    if module_side:
        lines.append(f"| Module alone: a query, its answer, the \"*ESR?\" check and 4 Response reads "
                     f"| {milliseconds(module_side) * 1000:.2f} us |")
    visa_side = find(quality, "BM_SimulatedVisaExchange")
    if visa_side:
        lines.append(f"| libsimvisa and module: `viWrite` \"*IDN?\" + `viRead` | "
                     f"{milliseconds(visa_side) * 1000:.2f} us |")

    lines += ["", "## Recording the chassis (`KDSIM_VCD`)", "",
              "Exchanges per second through libsimvisa with the chassis recorded to a VCD file and",
              "without (the file /dev/null, no size limit: the recording's own cost). A port exchange",
              "writes a byte that changes all eight pins (eight changes recorded) and reads it back.", "",
              "| Exchange | Not recorded | Recorded | Recorded / not |", "|---|---|---|---|"]
    for label, name in (("`viWrite` \"*ESR?\" + `viRead`", "BM_QueryRecorded"),
                        ("`viOut8` + `viIn8` of a port", "BM_PortWriteReadRecorded")):
        off, on = visa.get(f"{name}/0"), visa.get(f"{name}/1")
        if off is None or on is None:
            lines.append(f"| {label} | not measured | | |")
            continue
        lines.append(f"| {label} | {off['items_per_second'] / 1e6:.2f} M/s | {on['items_per_second'] / 1e6:.2f} M/s "
                     f"| {off['real_time'] / on['real_time']:.2f} |")

    lines += ["", "## Formatted I/O against plain I/O", "",
              f"Target: `viQueryf` costs at most {QUERYF_TARGET:.0f} x a `viWrite` + `viRead` pair "
              "on the same module.", "",
              "| Exchange | Time | Ratio | Target |", "|---|---|---|---|"]
    plain = find(visa, "BM_IdnWriteRead")
    formatted = find(visa, "BM_IdnQueryf")
    if plain and formatted:
        ratio = milliseconds(formatted) / milliseconds(plain)
        if ratio > QUERYF_TARGET:
            misses.append("viQueryf against viWrite + viRead")
        lines.append(f"| `viWrite` \"*IDN?\\n\" + `viRead` | {milliseconds(plain) * 1000:.2f} us | | |")
        lines.append(f"| `viQueryf(vi, \"*IDN?\\n\", \"%t\", answer)` | {milliseconds(formatted) * 1000:.2f} us "
                     f"| {ratio:.2f} | <= {QUERYF_TARGET:.0f}: {verdict(ratio <= QUERYF_TARGET)} |")
    else:
        lines.append("Not measured (simvisa_bench failed).")
    for name, label in (("BM_FloatArrayRoundTrip", "`viSPrintf` + `viSScanf` of `%,64f` (64 floats)"),
                        ("BM_WriteFromFile", "`viWriteFromFile` of a 60,000-byte message")):
        bench = find(visa, name)
        if bench:
            lines.append(f"| {label} | {milliseconds(bench) * 1000:.1f} us | | |")

    lines += visa_event_lines(visa, misses)
    lines += server_lines(misses)
    lines += bulk_lines(misses)
    lines += network_service_request_lines(misses)

    lines += ["", "## Chassis scan (`morvek_scanChassis`)", "", "| Chassis | Time |", "|---|---|"]
    for arg, label in (("256", "256 KD2700 modules"), ("0", "empty (an interface, no modules)")):
        bench = find(quality, f"BM_ScanChassis/{arg}")
        lines.append(f"| {label} | " + (f"{milliseconds(bench):.3f} ms |" if bench else "not measured |"))

    lines += ["", "## Chassis file load (`kdsim::loadChassisFile`)", "",
              "A valid file generated by the benchmark: 64 VXI interfaces of 256 modules each "
              "(the size limit of a chassis file is 1 MiB).",
              f"Target: at most {CHASSIS_LOAD_TARGET_S:.0f} s.", "",
              "| File | Time | Target |", "|---|---|---|"]
    load = find(simulation, "BM_LoadLargeChassisFile")
    if load:
        ok = milliseconds(load) <= CHASSIS_LOAD_TARGET_S * 1000
        if not ok:
            misses.append("chassis file load")
        lines.append(f"| {load['megabytes']:.1f} MB, {load['modules']:.0f} modules | "
                     f"{milliseconds(load) / 1000:.2f} s | {verdict(ok)} |")
    else:
        lines.append("| not measured | | |")
    lines += ["", "## Scripting layers", "", "| Figure | Time | Target |", "|---|---|---|"]
    port_read = find(quality, "BM_PortRead")
    python_ms = scripting["python_read_port_ms"]
    if port_read:
        added = python_ms / milliseconds(port_read) - 1.0
        ok = added <= 0.05
        if not ok:
            misses.append("Python read_port overhead")
        lines += [f"| `morvek.Session.read_port` (Python, mean of 1000, median of 3) | {python_ms:.3f} ms | |",
                  f"| the same `morvek_readInstrument` from C (`BM_PortRead` above) | {milliseconds(port_read):.3f} ms | |",
                  f"| added by the Python layer | {added * 100:+.1f} % | <= 5 %: {verdict(ok)} |"]
    ok = scripting["list_256_median_ms"] < 100.0
    if not ok:
        misses.append("kd2700 list on 256 modules")
    lines.append(f"| `kd2700 list`, 256 KD2700 modules, whole process (median of 21; "
                 f"{scripting['list_256_min_ms']:.1f} to {scripting['list_256_max_ms']:.1f} ms) | "
                 f"{scripting['list_256_median_ms']:.1f} ms | < 100 ms: {verdict(ok)} |")

    lines += ["", "## Ardwin start-up", "",
              "Process start to connected (main panel shown, first KD2700 opened with identity check",
              "and reset, slot read, every port's direction asked), offscreen on the default chassis;",
              "`ardwin_bench startup` runs Ardwin's own start-up code.", "",
              f"Median of 5: {statistics.median(startups):.1f} ms (runs: "
              + ", ".join(f"{s:.1f}" for s in startups) + " ms)."]
    if served_startups:
        lines += ["", "The same against a chassis served by `kdsim-server` on this host (`KDSIM_SERVER=127.0.0.1`;",
                  "the scan lists the server's modules and opens a VXI-11 link to each, every register read",
                  "and SCPI exchange is a round trip):", "",
                  f"Median of 5: {statistics.median(served_startups):.1f} ms (runs: "
                  + ", ".join(f"{s:.1f}" for s in served_startups) + " ms)."]

    lines += ["", "## Ardwin with a module that does not answer", "",
              "`ardwin_bench silent <action>`: module 55 stops offering data (it takes commands but",
              "never sets data-out-ready) and one action runs on it, in real time. A helper thread",
              "posts a repaint request every 20 ms; the worst wait is how long the window went",
              "unserved.", "",
              "| Action | Time | CPU of one core | Worst repaint wait |", "|---|---|---|---|"]
    names = {"port-update": "Update on the port panel", "interrupt-open": "Opening the interrupt panel",
             "read": "Read on the main panel"}
    for result in silent:
        lines.append(f"| {names[result['action']]} | {result['wall_s']:.1f} s | {result['cpu_percent']:.2f} % | "
                     f"{result['worst_repaint_wait_ms']:.1f} ms |")
    lines += ["", "The time is the driver's: each exchange waits out its 10-second readiness limit, and",
              "after MORVEK_ERROR_NOT_READY the panel reads the module's error queue, a read that can",
              "take two more 10-second waits (some 20 s), so an action that sends",
              "one command takes some 30 s. Read asks the port directions only, without the",
              "error-queue read, and takes one wait."]

    lines += ["", "## CPU use while waiting", "", "| Situation | CPU of one core | Target |",
              "|---|---|---|"]
    wait = find(driver, "BM_NeverReadyWait")
    if wait:
        ok = wait["cpu_percent"] < CPU_TARGET_PERCENT
        if not ok:
            misses.append("CPU during the never-ready wait")
        lines.append(f"| Driver waiting {wait['wait_seconds']:.1f} s for a module that never becomes "
                     f"ready | {wait['cpu_percent']:.2f} % | < {CPU_TARGET_PERCENT:.0f} %: {verdict(ok)} |")
    if poll_sleep:
        lines.append(f"| Bare 1 ms sleeps at the driver's timer slack, nothing else (platform bound) | "
                     f"{poll_sleep['cpu_percent']:.2f} % | |")
    if poll_sleep:
        bound = POLLING_TARGET_FACTOR * poll_sleep["cpu_percent"]
        ok = polling["cpu_percent"] <= bound
        if not ok:
            misses.append("CPU of Ardwin's continuous polling")
        polling_target = (f"<= {POLLING_TARGET_FACTOR:.0f} x the platform line ({bound:.2f} %): "
                          f"{verdict(ok)}")
    else:
        polling_target = "not measured (no platform line)"
    lines.append(f"| Ardwin's continuous status polling for {polling['wall_s']:.1f} s "
                 f"({polling['response_polls_per_s']:.0f} Response polls/s) | "
                 f"{polling['cpu_percent']:.2f} % | {polling_target} |")

    lines += ["", "Continuous polling repaints only what a pass changed; what it costs beyond the "
                  "platform line is the driver's and the simulation's work per poll."]

    lines += ["", "### Ardwin's polling with the ports followed, over a 1 ms sleep loop", "",
              "`ardwin_bench poll-ratio 4`: continuous status polling, which also reads every port's",
              "byte (data registers, every 50 ms) and its direction (every 2 s), against bare 1 ms",
              "sleeps at the driver's timer slack on a thread of their own, three interleaved rounds",
              "of 4 s each; the ratio of the medians. In-process, then served (kdsim-server in a",
              "network namespace of its own), in this run.", "",
              "| Chassis | Polling CPU (3 rounds) | Sleep loop CPU (3 rounds) | Ratio | Target |",
              "|---|---|---|---|---|"]
    for name, result, target in (("in-process", poll_ratio_local, POLL_RATIO_TARGET_LOCAL),
                                 ("served", poll_ratio_served, POLL_RATIO_TARGET_SERVED)):
        if result is None:
            lines.append(f"| {name} | not measured | | | <= {target:.0f} |")
            continue
        ok = result["ratio"] <= target
        if not ok:
            misses.append(f"Ardwin's polling over the sleep loop, {name}")
        shares = lambda values: ", ".join(f"{v:.2f} %" for v in values)
        lines.append(f"| {name} | {shares(result['polling_percent'])} | {shares(result['sleep_line_percent'])} | "
                     f"{result['ratio']:.2f} | <= {target:.0f}: {verdict(ok)} |")
    if wait and wait["cpu_percent"] >= CPU_TARGET_PERCENT and poll_sleep:
        lines += ["", "The wait polls 1000 times a second as it must; the platform line shows what "
                      "1000 wake-ups a second cost on this machine before any register is read."]

    lines += served_lines(visa, misses)
    lines += windows_lines(misses)

    lines += ["", "## Targets missed", ""]
    lines += [f"- {miss}" for miss in misses] if misses else ["None."]
    print("\n".join(lines))


def served_section():
    """Only the served section, with the machine's load: report.py <build> <command> --served-only."""
    os.environ.pop("KDSIM_CHASSIS", None)
    os.environ.pop("KDSIM_SERVER", None)
    visa = run_benchmark("visa/simvisa_bench", "--benchmark_filter=BM_IdnWriteRead|BM_IdnOverTcpip|BM_ResponseRegisterPoll")
    misses = []
    load = ", ".join(f"{value:.1f}" for value in os.getloadavg())
    started = time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())
    lines = served_lines(visa, misses)
    lines += ["", f"(Measured from {started}, load average {load} at the start.)"]
    print("\n".join(lines + ["", "Missed: " + ("; ".join(misses) if misses else "none")]))


if __name__ == "__main__":
    if sys.argv[3:] == ["--served-only"]:
        served_section()
    else:
        main()
