// DNS-SD announcement of the served modules through the Avahi daemon, as
// instruments on a LAN announce themselves (_vxi-11._tcp, _scpi-raw._tcp).
// The server works without a daemon: it then announces nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kdserver {

struct DnsSdService {
  std::string name;  // the instance name; Avahi picks another on a collision
  std::string type;  // "_scpi-raw._tcp"
  std::uint16_t port = 0;
  std::vector<std::string> txt;  // "key=value" records
};

class DnsSdAnnouncer {
 public:
  // Every interface, for `interfaceIndex`.
  static constexpr int kEveryInterface = -1;
  // Announces `services` through the Avahi daemon on one network interface
  // (by its index) or on every one, and again whenever the daemon restarts.
  // Without a reachable daemon `log` gets one line and nothing is
  // announced; so it does when announcing fails.
  static std::unique_ptr<DnsSdAnnouncer> start(std::vector<DnsSdService> services, int interfaceIndex, std::function<void(const std::string &)> log);
  ~DnsSdAnnouncer();  // withdraws the announcement
  DnsSdAnnouncer(const DnsSdAnnouncer &) = delete;
  DnsSdAnnouncer &operator=(const DnsSdAnnouncer &) = delete;

  struct State;  // the Avahi objects, driven by Avahi's own thread

 private:
  DnsSdAnnouncer() = default;
  std::unique_ptr<State> state_;
};

}  // namespace kdserver
