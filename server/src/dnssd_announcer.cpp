// DNS-SD through libavahi-client, on Avahi's threaded poll: every callback
// runs on its thread, with its lock held.
#include "dnssd_announcer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <utility>

namespace kdserver {

struct DnsSdAnnouncer::State {
  std::vector<DnsSdService> services;
  std::function<void(const std::string &)> log;
  AvahiIfIndex interface = AVAHI_IF_UNSPEC;
  AvahiThreadedPoll *poll = nullptr;
  AvahiClient *client = nullptr;
  AvahiEntryGroup *group = nullptr;
  bool announced = false;  // logged once per daemon run

  void say(const std::string &line) const {
    if (log) log(line);
  }
  void fail(const char *what, int error) { say(std::string("DNS-SD: ") + what + ": " + avahi_strerror(error) + "; the modules are not announced"); }
  // Adds every service to the group and commits it.
  void publish(AvahiClient *on) {
    if (group == nullptr) group = avahi_entry_group_new(on, &State::groupChanged, this);
    if (group == nullptr) return fail("cannot make an entry group", avahi_client_errno(on));
    if (!avahi_entry_group_is_empty(group)) return;
    for (DnsSdService &service : services) {
      AvahiStringList *txt = nullptr;
      for (const std::string &record : service.txt) txt = avahi_string_list_add(txt, record.c_str());
      int added = avahi_entry_group_add_service_strlst(group, interface, AVAHI_PROTO_INET, static_cast<AvahiPublishFlags>(0), service.name.c_str(), service.type.c_str(), nullptr,
                                                       nullptr, service.port, txt);
      avahi_string_list_free(txt);
      if (added == AVAHI_ERR_COLLISION) return rename(on, service);
      if (added < 0) return fail(("cannot add " + service.type).c_str(), added);
    }
    if (int committed = avahi_entry_group_commit(group); committed < 0) fail("cannot commit the services", committed);
  }
  // Another host announces this name: the next one Avahi suggests, for every type.
  void rename(AvahiClient *on, DnsSdService &collided) {
    char *other = avahi_alternative_service_name(collided.name.c_str());
    const std::string from = collided.name;
    for (DnsSdService &service : services) {
      if (service.name == from) service.name = other;
    }
    avahi_free(other);
    avahi_entry_group_reset(group);
    publish(on);
  }

  static void clientChanged(AvahiClient *client, AvahiClientState state, void *data) {
    auto *self = static_cast<State *>(data);
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING: self->publish(client); break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The host name changes: announced again once the daemon runs.
        if (self->group != nullptr) avahi_entry_group_reset(self->group);
        break;
      case AVAHI_CLIENT_FAILURE:
        // (Not while the first client is being made: it is no client of ours yet.)
        if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED && client == self->client) {
          // The daemon went away: a new client waits for it to come back.
          self->say("DNS-SD: the Avahi daemon went away; the modules are announced again once it is back");
          avahi_client_free(client);  // and the entry group with it
          self->client = nullptr;
          self->group = nullptr;
          self->announced = false;
          int error = 0;
          self->client = avahi_client_new(avahi_threaded_poll_get(self->poll), AVAHI_CLIENT_NO_FAIL, &State::clientChanged, self, &error);
          if (self->client == nullptr) self->fail("cannot reach the Avahi daemon again", error);
        } else {
          self->fail("the Avahi daemon failed", avahi_client_errno(client));
        }
        break;
      case AVAHI_CLIENT_CONNECTING:
        // The daemon went away; the entry group went with it.
        if (self->group != nullptr) avahi_entry_group_free(self->group);
        self->group = nullptr;
        self->announced = false;
        break;
    }
  }

  static void groupChanged(AvahiEntryGroup *group, AvahiEntryGroupState state, void *data) {
    auto *self = static_cast<State *>(data);
    self->group = group;  // called from inside avahi_entry_group_new too
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED && !self->announced) {
      self->announced = true;
      self->say("announced " + std::to_string(self->services.size()) + " DNS-SD services through Avahi");
    } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
      self->rename(avahi_entry_group_get_client(group), self->services.front());
    } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
      self->fail("announcing failed", avahi_client_errno(avahi_entry_group_get_client(group)));
    }
  }
};

static_assert(DnsSdAnnouncer::kEveryInterface == AVAHI_IF_UNSPEC);

std::unique_ptr<DnsSdAnnouncer> DnsSdAnnouncer::start(std::vector<DnsSdService> services, int interfaceIndex, std::function<void(const std::string &)> log) {
  std::unique_ptr<DnsSdAnnouncer> announcer(new DnsSdAnnouncer);
  announcer->state_ = std::make_unique<State>();
  State &state = *announcer->state_;
  state.services = std::move(services);
  state.log = std::move(log);
  state.interface = interfaceIndex;
  state.poll = avahi_threaded_poll_new();
  if (state.poll == nullptr) {
    state.say("DNS-SD: cannot start Avahi's event loop; the modules are not announced");
    return announcer;
  }
  int error = 0;
  // With the flag a daemon that restarts is followed; without a system bus
  // to reach one the client is not made at all.
  state.client = avahi_client_new(avahi_threaded_poll_get(state.poll), AVAHI_CLIENT_NO_FAIL, &State::clientChanged, &state, &error);
  if (state.client == nullptr) {
    state.say(std::string("DNS-SD: no Avahi daemon (") + avahi_strerror(error) + "); the modules are not announced");
    return announcer;
  }
  if (avahi_threaded_poll_start(state.poll) < 0) state.say("DNS-SD: cannot start Avahi's event loop; the modules are not announced");
  return announcer;
}

DnsSdAnnouncer::~DnsSdAnnouncer() {
  if (!state_ || state_->poll == nullptr) return;
  avahi_threaded_poll_stop(state_->poll);
  // Freeing the client withdraws its entry group.
  if (state_->client != nullptr) avahi_client_free(state_->client);
  avahi_threaded_poll_free(state_->poll);
}

}  // namespace kdserver
