// kdsim_server_bench: the chassis server's figures, run by bench/report.py
// inside a network namespace of its own (tests/netns/run-in-netns.sh). Starts
// the kdsim-server binary on the built-in chassis and measures over
// loopback with the project's VXI-11 client:
//   - one "*IDN?" write + read round trip, and one A16 read through device_docmd;
//   - 64 clients at once, each on its own link: locked "*ESE n;*ESE?"
//     exchanges on the one module, and unlocked A16 reads;
//   - the server's VmRSS before and after 10^5 create_link/destroy_link
//     cycles on one connection and 10^4 connections of one link each;
//   - 1/2/8/64/256 clients doing locked exchanges on the one module for a
//     fixed time: Jain's fairness index of their counts, the lock hand-over
//     (an unlock sent to the next lock granted) p50/p90/p99, and the server's
//     CPU per exchange;
//   - a write that raises a service request, to its arrival on the
//     interrupt channel, with 0/10^3/10^4 other links open.
// The curves are the medians of 3 runs. Prints one JSON object.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kdserved/protocol.h"
#include "server_process.h"
#include "vxi11/client.h"

namespace {

using Clock = std::chrono::steady_clock;
using kdserver_testing::loopback;
using vxi11::Link;

double microsecondsSince(Clock::time_point start) { return std::chrono::duration<double, std::micro>(Clock::now() - start).count(); }

// Takes its own copy because it sorts. An even count gives the upper of the two middle values, so
// 100 latencies give the 51st smallest; no values give 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// A null return has already been reported on stderr, so callers just test the pointer.
std::unique_ptr<Link> openLink(std::uint16_t port) {
  Link::Options options;
  options.port = port;
  vxi11::Outcome outcome;
  std::string error;
  auto link = Link::open(loopback(), options, &outcome, &error);
  if (!link) std::fprintf(stderr, "kdsim_server_bench: %s\n", error.c_str());
  return link;
}

// The write carries END so that the module takes the text as a complete message. The answer's
// content is not compared; one byte is enough to count as success.
bool idnExchange(Link &link) {
  static const std::string kQuery = "*IDN?";
  std::size_t written = 0;
  if (!link.write(reinterpret_cast<const std::uint8_t *>(kQuery.data()), kQuery.size(), true, {}, &written).ok()) return false;
  std::uint8_t answer[256];
  std::size_t got = 0;
  long reason = 0;
  return link.read(answer, sizeof answer, std::nullopt, {}, &got, &reason).ok() && got > 0;
}

bool a16Read(Link &link) {
  vxi11::Bytes out;
  return link.docmd(kdserved::kDocmdA16Read16, true, 2, {0x00, 0x00}, &out, {}).ok() && out.size() == 2;
}

// Median of 5 runs of `count` calls, in us per call; -1 if a call failed.
template <typename Call>
double perCall(int count, Call call) {
  std::vector<double> runs;
  for (int run = 0; run < 5; ++run) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
      if (!call()) return -1;
    }
    // The clock is read twice per run, not per call, so its cost is spread over `count` calls; the
    // median of the five averages then leaves out a single disturbed run.
    runs.push_back(microsecondsSince(start) / count);
  }
  return median(runs);
}

// perSecond covers the clients together, while slowestMedianUs is the largest of their separate
// medians, so one client that is served late shows even when the total rate looks good.
struct Concurrent {
  double perSecond = 0;
  double slowestMedianUs = 0;
  bool ok = true;
};

// `clients` threads, each on its own link, `count` exchanges each.
template <typename Exchange>
Concurrent concurrently(std::uint16_t port, int clients, int count, Exchange exchange) {
  std::vector<std::unique_ptr<Link>> links;
  // The links are open before the clock starts, which keeps connection set-up out of the rate.
  for (int i = 0; i < clients; ++i) {
    links.push_back(openLink(port));
    if (!links.back()) return {0, 0, false};
  }
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  // char rather than bool: vector<bool> packs its elements into shared words, so threads setting
  // neighbouring flags would race.
  std::vector<char> failed(static_cast<std::size_t>(clients), 0);
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int client = 0; client < clients; ++client) {
    // A thread touches just its own link, latency list and flag, and the outer vectors keep their
    // size while threads run, so no lock is needed. `client` is captured by value because the loop
    // goes on changing it.
    threads.emplace_back([&, client] {
      const auto index = static_cast<std::size_t>(client);
      for (int i = 0; i < count && !failed[index]; ++i) {
        const auto begin = Clock::now();
        failed[index] = !exchange(*links[index], client, i);
        latencies[index].push_back(microsecondsSince(begin));
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  Concurrent result;
  // The time runs to the end of the last client. The count is the planned one, 64 * 100 = 6400 for
  // the locked run, even if a client gave up early, so the rate has a meaning only when ok is
  // true.
  result.perSecond = clients * count / (microsecondsSince(start) / 1e6);
  for (std::size_t i = 0; i < latencies.size(); ++i) {
    result.ok = result.ok && !failed[i];
    result.slowestMedianUs = std::max(result.slowestMedianUs, median(latencies[i]));
  }
  return result;
}

// Sets a value and reads it back under the device lock. client + 64 * (i % 4) is at most 63 + 192
// = 255, which fits the 8-bit enable register, and differs between clients: client 5 in exchange 6
// writes 5 + 128 = 133 and must read "133" and a line feed. Another client's exchange slipping in
// between would show as a wrong number.
bool lockedExchange(Link &link, int client, int i) {
  Link::Timing wait;
  wait.waitLock = true;
  wait.lockTimeoutMs = 60000;
  const std::string text = "*ESE " + std::to_string(client + 64 * (i % 4)) + ";*ESE?";
  std::size_t written = 0;
  if (!link.lock(wait).ok()) return false;
  bool ok = link.write(reinterpret_cast<const std::uint8_t *>(text.data()), text.size(), true, {}, &written).ok();
  std::uint8_t answer[16];
  std::size_t got = 0;
  long reason = 0;
  ok = ok && link.read(answer, sizeof answer, std::nullopt, {}, &got, &reason).ok() &&
       std::string(reinterpret_cast<char *>(answer), got) == std::to_string(client + 64 * (i % 4)) + "\n";
  // unlock stands first so that it runs after a failed exchange too; otherwise the other clients
  // would wait for a lock nobody gives back.
  return link.unlock().ok() && ok;
}

// The server's user + system CPU time so far, in us (/proc/PID/stat).
double cpuMicroseconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = 0;
  double stime = 0;
  // After the name: state (3rd field of the line) ... utime (14th), stime (15th).
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::stod(field);
    if (index == 15) stime = std::stod(field);
  }
  return (utime + stime) * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

struct FairRun {
  double fairness = 0;  // Jain's index of the clients' exchange counts
  double handOverP50Us = 0;
  double handOverP90Us = 0;
  double handOverP99Us = 0;
  double serverCpuPerExchangeUs = 0;
  double exchanges = 0;
  bool ok = true;
};

// `clients` links each doing locked exchanges for `seconds`.
FairRun lockedCurve(std::uint16_t port, pid_t server, int clients, double seconds) {
  std::vector<std::unique_ptr<Link>> links;
  for (int i = 0; i < clients; ++i) {
    links.push_back(openLink(port));
    if (!links.back()) return {0, 0, 0, 0, 0, 0, false};
  }
  const auto count = static_cast<std::size_t>(clients);
  std::vector<std::vector<double>> locked(count);     // when each lock call returned
  std::vector<std::vector<double>> unlocking(count);  // when each unlock call began
  std::vector<char> failed(count, 0);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  const auto epoch = Clock::now();
  const auto end = epoch + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  const double cpuBefore = cpuMicroseconds(server);
  for (int client = 0; client < clients; ++client) {
    threads.emplace_back([&, client] {
      const auto index = static_cast<std::size_t>(client);
      Link &link = *links[index];
      Link::Timing wait;
      wait.waitLock = true;
      wait.lockTimeoutMs = 60000;
      while (!go) std::this_thread::yield();
      for (int i = 0; Clock::now() < end; ++i) {
        // A number no other client asks for at the same time (*ESE takes 0-255).
        const std::string number = std::to_string(clients <= 64 ? client + 64 * (i % 4) : client);
        const std::string text = "*ESE " + number + ";*ESE?";
        std::size_t written = 0;
        std::uint8_t answer[16];
        std::size_t got = 0;
        long reason = 0;
        if (!link.lock(wait).ok()) return void(failed[index] = 1);
        locked[index].push_back(microsecondsSince(epoch));
        if (!link.write(reinterpret_cast<const std::uint8_t *>(text.data()), text.size(), true, {}, &written).ok() ||
            !link.read(answer, sizeof answer, std::nullopt, {}, &got, &reason).ok() || std::string(reinterpret_cast<char *>(answer), got) != number + "\n") {
          return void(failed[index] = 1);
        }
        unlocking[index].push_back(microsecondsSince(epoch));
        if (!link.unlock().ok()) return void(failed[index] = 1);
      }
    });
  }
  go = true;
  for (std::thread &thread : threads) thread.join();
  const double cpuAfter = cpuMicroseconds(server);

  FairRun run;
  std::vector<double> unlocks;
  std::vector<double> grants;
  double sum = 0;
  double squares = 0;
  for (std::size_t i = 0; i < count; ++i) {
    run.ok = run.ok && !failed[i];
    const auto done = static_cast<double>(locked[i].size());
    sum += done;
    squares += done * done;
    unlocks.insert(unlocks.end(), unlocking[i].begin(), unlocking[i].end());
    grants.insert(grants.end(), locked[i].begin(), locked[i].end());
  }
  std::sort(unlocks.begin(), unlocks.end());
  // One lock: the last unlock begun before a grant is the one that freed it.
  std::vector<double> handOvers;
  for (double grant : grants) {
    auto after = std::upper_bound(unlocks.begin(), unlocks.end(), grant);
    if (after != unlocks.begin()) handOvers.push_back(grant - *(after - 1));
  }
  run.fairness = squares > 0 ? sum * sum / (static_cast<double>(count) * squares) : 0;
  run.handOverP50Us = percentile(handOvers, 0.50);
  run.handOverP90Us = percentile(handOvers, 0.90);
  run.handOverP99Us = percentile(handOvers, 0.99);
  run.exchanges = sum;
  run.serverCpuPerExchangeUs = sum > 0 ? (cpuAfter - cpuBefore) / sum : 0;
  return run;
}

// Median of each figure over the runs.
FairRun medianOf(const std::vector<FairRun> &runs) {
  auto of = [&](double FairRun::*field) {
    std::vector<double> values;
    for (const FairRun &run : runs) values.push_back(run.*field);
    return median(values);
  };
  FairRun result{of(&FairRun::fairness),
                 of(&FairRun::handOverP50Us),
                 of(&FairRun::handOverP90Us),
                 of(&FairRun::handOverP99Us),
                 of(&FairRun::serverCpuPerExchangeUs),
                 of(&FairRun::exchanges),
                 true};
  for (const FairRun &run : runs) result.ok = result.ok && run.ok;
  return result;
}

// A write that makes the module request service, to the request's arrival
// on the interrupt channel, median us of `count`; -1 on a failure.
double serviceRequestUs(std::uint16_t port, int count) {
  auto link = openLink(port);
  if (!link) return -1;
  std::mutex mutex;
  std::condition_variable arrived;
  int requests = 0;
  std::string error;
  auto listener = vxi11::InterruptListener::start(
      link->localAddress(),
      [&](const vxi11::Bytes &) {
        std::lock_guard<std::mutex> guard(mutex);
        ++requests;
        arrived.notify_all();
      },
      &error);
  if (!listener || !link->createInterruptChannel(listener->address()).ok() || !link->enableServiceRequests(true, {'k', 'd'}).ok()) {
    std::fprintf(stderr, "kdsim_server_bench: no interrupt channel: %s\n", error.c_str());
    return -1;
  }
  // A request follows the status byte's summary bit: *CLS lowers it, *OPC
  // (with ESB and OPC enabled) raises it.
  auto send = [&](const std::string &text) {
    std::size_t written = 0;
    return link->write(reinterpret_cast<const std::uint8_t *>(text.data()), text.size(), true, {}, &written).ok();
  };
  if (!send("*SRE 32;*ESE 1")) return -1;
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    std::unique_lock<std::mutex> guard(mutex);
    const int before = requests;
    guard.unlock();
    if (!send("*CLS")) return -1;
    const auto start = Clock::now();
    if (!send("*OPC")) return -1;
    guard.lock();
    if (!arrived.wait_for(guard, std::chrono::seconds(5), [&] { return requests > before; })) {
      std::fprintf(stderr, "kdsim_server_bench: service request %d did not arrive\n", i);
      return -1;
    }
    times.push_back(microsecondsSince(start));
  }
  link->destroyInterruptChannel();
  send("*SRE 0;*ESE 0;*CLS");
  return median(times);
}

// `count` more links to inst0 on one raw connection, kept open.
std::optional<kdserver_testing::RawConnection> otherLinks(std::uint16_t port, int count) {
  std::string error;
  auto raw = kdserver_testing::RawConnection::connect(port, loopback(), &error);
  if (!raw) return std::nullopt;
  for (int i = 0; i < count; ++i) {
    auto created = raw->createLink();
    if (!created || created->error != 0) return std::nullopt;
  }
  return raw;
}

// Links made and destroyed on one core connection, as raw calls.
bool linkCycles(std::uint16_t port, int count) {
  std::string error;
  auto raw = kdserver_testing::RawConnection::connect(port, loopback(), &error);
  if (!raw) return false;
  std::string device = "inst0";
  for (int i = 0; i < count; ++i) {
    Create_LinkParms parms{};
    parms.device = device.data();
    vxi11::Decoded<Create_LinkResp> created(reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp));
    // Two transaction numbers per cycle, 2i + 1 for the create and 2i + 2 for the destroy, so no
    // two calls on the connection share one.
    const auto xid = static_cast<std::uint32_t>(2 * i + 1);
    if (raw->call(xid, vxi11::kCoreProgram, vxi11::kCreateLink, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), &parms, created.proc(), &created.value) !=
            vxi11::ReplyResult::Ok ||
        created.value.error != 0) {
      return false;
    }
    Device_Link lid = created.value.lid;
    Device_Error destroyed{};
    if (raw->call(xid + 1, vxi11::kCoreProgram, vxi11::kDestroyLink, reinterpret_cast<xdrproc_t>(xdr_Device_Link), &lid, reinterpret_cast<xdrproc_t>(xdr_Device_Error),
                  &destroyed) != vxi11::ReplyResult::Ok ||
        destroyed.error != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main() {
  std::string error;
  auto server = kdserver_testing::ServerProcess::start({}, &error);
  if (!server || server->exited()) {
    std::fprintf(stderr, "kdsim_server_bench: %s\n", server ? server->errorOutput().c_str() : error.c_str());
    return 1;
  }
  // Through the port mapper, as every client finds the server.
  std::optional<std::uint16_t> registered = vxi11::portOf(loopback(), vxi11::kCoreProgram, vxi11::kVersion, vxi11::deadlineIn(2000), &error);
  if (!registered) {
    std::fprintf(stderr, "kdsim_server_bench: %s\n", error.c_str());
    return 1;
  }
  const std::uint16_t port = *registered;

  auto link = openLink(port);
  if (!link) return 1;
  const double idnUs = perCall(2000, [&] { return idnExchange(*link); });
  const double docmdUs = perCall(2000, [&] { return a16Read(*link); });
  link.reset();

  Concurrent locked = concurrently(port, 64, 100, lockedExchange);
  Concurrent reads = concurrently(port, 64, 1000, [](Link &each, int, int) { return a16Read(each); });

  const long rssStart = server->residentKib();
  const bool linksOk = linkCycles(port, 100000);
  const long rssLinks = server->residentKib();
  bool connectionsOk = true;
  for (int i = 0; i < 10000 && connectionsOk; ++i) connectionsOk = openLink(port) != nullptr;
  const long rssConnections = server->residentKib();
  const int status = server->stop(SIGTERM);
  // 256 clients and the bench's own connections.
  server = kdserver_testing::ServerProcess::start({"--max-connections", "1024"}, &error);
  if (!server || server->exited()) {
    std::fprintf(stderr, "kdsim_server_bench: %s\n", server ? server->errorOutput().c_str() : error.c_str());
    return 1;
  }
  const std::uint16_t fairPort = server->port();
  const int kClients[] = {1, 2, 8, 64, 256};
  std::vector<FairRun> curve;
  bool curveOk = true;
  for (int clients : kClients) {
    std::vector<FairRun> runs;
    for (int run = 0; run < 3; ++run) runs.push_back(lockedCurve(fairPort, server->pid(), clients, 3.0));
    curve.push_back(medianOf(runs));
    curveOk = curveOk && curve.back().ok;
  }
  const int kOtherLinks[] = {0, 1000, 10000};
  double srqUs[3] = {};
  bool srqOk = true;
  {
    std::vector<kdserver_testing::RawConnection> others;
    int open = 0;
    for (int i = 0; i < 3; ++i) {
      // One connection per 1000 links, as programs would hold them.
      while (open < kOtherLinks[i] && srqOk) {
        auto connection = otherLinks(fairPort, 1000);
        srqOk = connection.has_value();
        if (srqOk) others.push_back(std::move(*connection));
        open += 1000;
      }
      std::vector<double> runs;
      for (int run = 0; run < 3 && srqOk; ++run) {
        runs.push_back(serviceRequestUs(fairPort, 2000));
        srqOk = runs.back() > 0;
      }
      srqUs[i] = median(runs);
    }
  }
  const int fairStatus = server->stop(SIGTERM);
  std::string curveJson;
  for (std::size_t i = 0; i < curve.size(); ++i) {
    char entry[512];
    std::snprintf(entry, sizeof entry,
                  "%s{\"clients\": %d, \"fairness\": %.4f, \"handover_p50_us\": %.1f, \"handover_p90_us\": %.1f, \"handover_p99_us\": %.1f, "
                  "\"server_cpu_per_exchange_us\": %.1f, \"exchanges\": %.0f}",
                  i == 0 ? "" : ", ", kClients[i], curve[i].fairness, curve[i].handOverP50Us, curve[i].handOverP90Us, curve[i].handOverP99Us, curve[i].serverCpuPerExchangeUs,
                  curve[i].exchanges);
    curveJson += entry;
  }

  std::printf(
      "{\"idn_round_trip_us\": %.1f, \"docmd_a16_read_us\": %.1f, \"locked_64_per_s\": %.0f, \"locked_64_slowest_median_us\": %.0f, \"locked_64_ok\": %s, "
      "\"reads_64_per_s\": %.0f, \"reads_64_slowest_median_us\": %.0f, \"reads_64_ok\": %s, \"rss_start_kib\": %ld, \"rss_after_links_kib\": %ld, "
      "\"rss_after_connections_kib\": %ld, \"cycles_ok\": %s, \"locked_curve\": [%s], \"locked_curve_ok\": %s, \"srq_us_0_1000_10000\": [%.1f, %.1f, %.1f], "
      "\"srq_ok\": %s, \"exit_status\": %d}\n",
      idnUs, docmdUs, locked.perSecond, locked.slowestMedianUs, locked.ok ? "true" : "false", reads.perSecond, reads.slowestMedianUs, reads.ok ? "true" : "false", rssStart,
      rssLinks, rssConnections, linksOk && connectionsOk ? "true" : "false", curveJson.c_str(), curveOk ? "true" : "false", srqUs[0], srqUs[1], srqUs[2], srqOk ? "true" : "false",
      status == 0 ? fairStatus : status);
  return idnUs > 0 && docmdUs > 0 && locked.ok && reads.ok && linksOk && connectionsOk && curveOk && srqOk && status == 0 && fairStatus == 0 ? 0 : 1;
}
