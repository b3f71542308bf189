// kdsim_server_bench: the chassis server's figures, run by bench/report.py
// inside a network namespace of its own (tests/netns/run-in-netns.sh). Starts
// the kdsim-server binary on the built-in chassis and measures over
// loopback with the project's VXI-11 client:
//   - one "*IDN?" write + read round trip, and one A16 read through device_docmd;
//   - 64 clients at once, each on its own link: locked "*ESE n;*ESE?"
//     exchanges on the one module, and unlocked A16 reads;
//   - the server's VmRSS before and after 10^5 create_link/destroy_link
//     cycles on one connection and 10^4 connections of one link each.
// Prints one JSON object.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

std::unique_ptr<Link> openLink(std::uint16_t port) {
  Link::Options options;
  options.port = port;
  vxi11::Outcome outcome;
  std::string error;
  auto link = Link::open(loopback(), options, &outcome, &error);
  if (!link) std::fprintf(stderr, "kdsim_server_bench: %s\n", error.c_str());
  return link;
}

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
    runs.push_back(microsecondsSince(start) / count);
  }
  return median(runs);
}

struct Concurrent {
  double perSecond = 0;
  double slowestMedianUs = 0;
  bool ok = true;
};

// `clients` threads, each on its own link, `count` exchanges each.
template <typename Exchange>
Concurrent concurrently(std::uint16_t port, int clients, int count, Exchange exchange) {
  std::vector<std::unique_ptr<Link>> links;
  for (int i = 0; i < clients; ++i) {
    links.push_back(openLink(port));
    if (!links.back()) return {0, 0, false};
  }
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  std::vector<char> failed(static_cast<std::size_t>(clients), 0);
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int client = 0; client < clients; ++client) {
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
  result.perSecond = clients * count / (microsecondsSince(start) / 1e6);
  for (std::size_t i = 0; i < latencies.size(); ++i) {
    result.ok = result.ok && !failed[i];
    result.slowestMedianUs = std::max(result.slowestMedianUs, median(latencies[i]));
  }
  return result;
}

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
  return link.unlock().ok() && ok;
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

  std::printf(
      "{\"idn_round_trip_us\": %.1f, \"docmd_a16_read_us\": %.1f, \"locked_64_per_s\": %.0f, \"locked_64_slowest_median_us\": %.0f, \"locked_64_ok\": %s, "
      "\"reads_64_per_s\": %.0f, \"reads_64_slowest_median_us\": %.0f, \"reads_64_ok\": %s, \"rss_start_kib\": %ld, \"rss_after_links_kib\": %ld, "
      "\"rss_after_connections_kib\": %ld, \"cycles_ok\": %s, \"exit_status\": %d}\n",
      idnUs, docmdUs, locked.perSecond, locked.slowestMedianUs, locked.ok ? "true" : "false", reads.perSecond, reads.slowestMedianUs, reads.ok ? "true" : "false", rssStart,
      rssLinks, rssConnections, linksOk && connectionsOk ? "true" : "false", status);
  return idnUs > 0 && docmdUs > 0 && locked.ok && reads.ok && linksOk && connectionsOk && status == 0 ? 0 : 1;
}
