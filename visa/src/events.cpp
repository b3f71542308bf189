// Events: enabling, the queue and the handlers, event contexts, and the
// module signals (service request, trigger output, interrupt) that raise them.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "operation.h"
#include "visa.h"

namespace simvisa {

namespace {

constexpr ViUInt16 kAllMechanisms = VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR;

// The event types a session of this kind can enable; empty for objects
// that are not sessions.
std::span<const ViEventType> eventTypesOf(const VisaObject& object) {
  static constexpr ViEventType instr[] = {VI_EVENT_SERVICE_REQ, VI_EVENT_TRIG, VI_EVENT_VXI_SIGP, VI_EVENT_VXI_VME_INTR, VI_EVENT_IO_COMPLETION, VI_EVENT_EXCEPTION};
  static constexpr ViEventType memacc[] = {VI_EVENT_IO_COMPLETION, VI_EVENT_EXCEPTION};
  static constexpr ViEventType backplane[] = {VI_EVENT_TRIG, VI_EVENT_VXI_VME_SYSFAIL, VI_EVENT_VXI_VME_SYSRESET, VI_EVENT_EXCEPTION};
  static constexpr ViEventType tcpip[] = {VI_EVENT_SERVICE_REQ, VI_EVENT_IO_COMPLETION, VI_EVENT_EXCEPTION};
  static constexpr ViEventType socket[] = {VI_EVENT_IO_COMPLETION, VI_EVENT_EXCEPTION};  // no service requests over a socket
  if (std::holds_alternative<InstrObject>(object)) return instr;
  if (std::holds_alternative<TcpipInstrObject>(object)) return tcpip;
  if (std::holds_alternative<SocketInstrObject>(object)) return socket;
  if (auto* bus = std::get_if<BusObject>(&object)) {
    if (bus->resource.resourceClass == BusResource::Class::Memacc) return memacc;
    return backplane;
  }
  return {};
}

bool offers(const VisaObject& object, ViEventType type) {
  auto types = eventTypesOf(object);
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool isSession(const VisaObject& object) { return !eventTypesOf(object).empty(); }

// Looks up a session and checks the event type against its class
// (VI_ALL_ENABLED_EVENTS allowed when `allowAll`).
ViStatus sessionForEvent(LiveSystem& system, ViSession vi, ViEventType type, bool allowAll, SessionEvents** events) {
  auto found = system.objects.find(vi);
  if (found == system.objects.end() || !isSession(found->second)) return VI_ERROR_INV_OBJECT;
  if (!(allowAll && type == VI_ALL_ENABLED_EVENTS) && !offers(found->second, type)) {
    return VI_ERROR_INV_EVENT;
  }
  *events = &stateOf(system, vi).events;
  return VI_SUCCESS;
}

ViStatus makeContext(LiveSystem& system, ViSession vi, const EventRecord& event, ViEvent* context) { return addObject(system, EventObject{vi, event}, context); }

void queueLimited(EventQueue& queue, const EventRecord& event, SessionEvents& events) {
  if (queue.count(event.type) >= events.maxQueueLength) {
    events.lostToFullQueue = true;
    return;
  }
  queue.push(event);
}

void handToHandlers(LiveSystem& system, ViSession vi, SessionEvents& events, const EventRecord& event) {
  HandlerDelivery delivery;
  delivery.session = vi;
  delivery.type = event.type;
  for (auto it = events.handlers.rbegin(); it != events.handlers.rend(); ++it) {
    if (it->type == event.type) delivery.handlers.emplace_back(it->handler, it->userHandle);
  }
  if (delivery.handlers.empty()) return;
  if (makeContext(system, vi, event, &delivery.context) != VI_SUCCESS) return;
  system.handlerDeliveries.push_back(std::move(delivery));
}

EventRecord::Attribute attribute(ViAttr id, unsigned size, ViUInt64 value) { return {id, size, value}; }

// The event a module signal raises on the module's INSTR sessions.
std::optional<EventRecord> eventOf(const kdsim::ModuleSignal& signal) {
  EventRecord event;
  switch (signal.kind) {
    case kdsim::ModuleSignal::Kind::ServiceRequest: event.type = VI_EVENT_SERVICE_REQ; return event;
    case kdsim::ModuleSignal::Kind::Interrupt:
      // The module's interrupt carries its logical address in the status/ID:
      // a VXI signal to the session of that module.
      event.type = VI_EVENT_VXI_SIGP;
      event.attributes.push_back(attribute(VI_ATTR_SIGP_STATUS_ID, 2, signal.statusId));
      return event;
    case kdsim::ModuleSignal::Kind::Trigger: return std::nullopt;  // a backplane line: see assertTriggerLine
    case kdsim::ModuleSignal::Kind::Strobe:                        // a pin of the module: see onModuleSignal
    case kdsim::ModuleSignal::Kind::Drive: return std::nullopt;    // a cable: see onModuleSignal
  }
  return std::nullopt;
}

void onModuleSignal(LiveSystem& system, std::size_t moduleIndex, const kdsim::ModuleSignal& signal) {
  if (signal.kind == kdsim::ModuleSignal::Kind::Trigger) {
    const kdsim::ModuleConfig& config = system.chassis.modules[moduleIndex];
    assertTriggerLine(system, config.interfaceKind, config.interfaceNumber, signal.line, moduleIndex, 0);
    return;
  }
  // Cables join in-process modules only: a served chassis carries its own.
  if (system.wiring.carry(moduleIndex, signal, [&system](std::size_t i) { return system.modules[i]->simulated(); })) return;
  auto event = eventOf(signal);
  if (!event || moduleIndex >= system.sessionsOfModule.size()) return;
  // Only the module's own sessions are visited, however many others are open.
  const std::set<ViSession>& ofModule = system.sessionsOfModule[moduleIndex];
  std::vector<ViSession> sessions(ofModule.begin(), ofModule.end());
  for (ViSession vi : sessions) deliverEvent(system, vi, *event);
}

}  // namespace

SessionState& stateOf(LiveSystem& system, ViSession vi) { return system.sessionStates[vi]; }

void deliverEvent(LiveSystem& system, ViSession vi, const EventRecord& event) {
  auto state = system.sessionStates.find(vi);
  if (state == system.sessionStates.end()) return;  // nothing enabled yet
  SessionEvents& events = state->second.events;
  auto enabled = events.enabled.find(event.type);
  if (enabled == events.enabled.end()) return;
  if ((enabled->second & VI_QUEUE) != 0) {
    queueLimited(events.queue, event, events);
    notifySystemChanged();
  }
  if ((enabled->second & VI_SUSPEND_HNDLR) != 0) queueLimited(events.suspended, event, events);
  if ((enabled->second & VI_HNDLR) != 0) handToHandlers(system, vi, events, event);
}

void assertTriggerLine(LiveSystem& system, kdsim::InterfaceKind kind, std::uint16_t number, int line, std::optional<std::size_t> sourceModule, ViSession except) {
  for (std::size_t i = 0; i < system.modules.size(); ++i) {
    const kdsim::ModuleConfig& config = system.chassis.modules[i];
    if (config.interfaceKind != kind || config.interfaceNumber != number || sourceModule == i) continue;
    system.modules[i]->triggerLineAsserted(line);
  }
  // The controller sees only the TTL lines it is connected to.
  if (line <= VI_TRIG_TTL7) {
    const auto lines = system.controllerLines.find({kind, number});
    if (lines != system.controllerLines.end() && (lines->second.enabled >> line & 1) == 0) return;
  }
  EventRecord event;
  event.type = VI_EVENT_TRIG;
  event.attributes.push_back(attribute(VI_ATTR_RECV_TRIG_ID, 2, static_cast<ViUInt16>(line)));
  auto onInterface = system.sessionsOfInterface.find({kind, number});
  if (onInterface == system.sessionsOfInterface.end()) return;
  std::vector<ViSession> sessions;
  for (ViSession handle : onInterface->second) {
    if (handle == except) continue;
    auto object = system.objects.find(handle);
    if (object == system.objects.end()) continue;
    if (std::holds_alternative<InstrObject>(object->second)) {
      auto state = system.sessionStates.find(handle);
      if (state != system.sessionStates.end() && state->second.triggerId == line) sessions.push_back(handle);
    } else if (auto* bus = std::get_if<BusObject>(&object->second); bus != nullptr && bus->resource.resourceClass == BusResource::Class::Backplane) {
      sessions.push_back(handle);
    }
  }
  for (ViSession vi : sessions) deliverEvent(system, vi, event);
}

void connectModuleSignals(LiveSystem& system) {
  for (std::size_t i = 0; i < system.modules.size(); ++i) {
    system.modules[i]->setSignalListener([&system, i](const kdsim::ModuleSignal& signal) { onModuleSignal(system, i, signal); });
  }
}

namespace {

void runHandlers(const HandlerDelivery& delivery) {
  for (const auto& [handler, userHandle] : delivery.handlers) {
    ViStatus answer = VI_SUCCESS;
    try {
      answer = handler(delivery.session, delivery.type, delivery.context, userHandle);
    } catch (...) {
      // A handler's exception must not cross the C interface; the
      // context is still closed afterwards.
    }
    if (answer == VI_SUCCESS_NCHAIN) break;
  }
}

// Whether the delivery's context is still open: it closes with its session,
// and its handle may since have gone to another object.
bool contextOpen(LiveSystem& system, const HandlerDelivery& delivery) {
  auto* context = objectAs<EventObject>(system, delivery.context);
  return context != nullptr && context->session == delivery.session;
}

// After a delivery's handlers returned: closes its context (it belongs to
// this library from then on) and takes the next delivery raised for the
// session meanwhile, or marks its handlers as no longer running.
std::optional<HandlerDelivery> finishDelivery(const HandlerDelivery& done) {
  std::lock_guard<std::mutex> guard(lock());
  LiveSystem& system = liveSystem();
  if (contextOpen(system, done)) closeObject(system, done.context);
  auto running = system.runningHandlers.find(done.session);
  if (running == system.runningHandlers.end()) return std::nullopt;  // the chassis was replaced
  while (!running->second.empty()) {
    HandlerDelivery next = std::move(running->second.front());
    running->second.pop_front();
    // A context that closed with its session has no handler left to call.
    if (contextOpen(system, next)) return next;
  }
  system.runningHandlers.erase(running);
  return std::nullopt;
}

}  // namespace

void callHandlers(std::vector<HandlerDelivery>& deliveries) {
  for (HandlerDelivery& delivery : deliveries) {
    {
      // An event raised while a handler of its session runs (by the handler
      // itself, or by another thread) waits until that handler returns:
      // handlers of one session never nest, however often they re-arm.
      std::lock_guard<std::mutex> guard(lock());
      auto [running, idle] = liveSystem().runningHandlers.try_emplace(delivery.session);
      if (!idle) {
        running->second.push_back(std::move(delivery));
        continue;
      }
    }
    std::optional<HandlerDelivery> current = std::move(delivery);
    while (current) {
      runHandlers(*current);
      current = finishDelivery(*current);
    }
  }
}

std::function<void()> handlerCallsOf(std::vector<HandlerDelivery>& deliveries) {
  if (deliveries.empty()) return {};
  auto taken = std::make_shared<std::vector<HandlerDelivery>>(std::move(deliveries));
  deliveries.clear();
  return [taken] {
    // The channel's thread ends with anything thrown out of it.
    try {
      callHandlers(*taken);
    } catch (...) {
    }
  };
}

std::optional<EventAttribute> eventContextAttribute(const EventObject& context, ViAttr attribute) {
  if (attribute == VI_ATTR_EVENT_TYPE) return EventAttribute{sizeof(ViEventType), context.event.type};
  for (const auto& field : context.event.attributes) {
    if (field.id == attribute) return EventAttribute{field.size, field.value};
  }
  if (attribute == VI_ATTR_OPER_NAME && !context.event.operationName.empty()) return EventAttribute{kTextWidth, context.event.operationName};
  return std::nullopt;
}

}  // namespace simvisa

using namespace simvisa;

namespace {

bool validMechanism(ViUInt16 mechanism) {
  if (mechanism == 0 || (mechanism & ~kAllMechanisms) != 0) return false;
  // Handlers are either called or held back, not both.
  return (mechanism & (VI_HNDLR | VI_SUSPEND_HNDLR)) != (VI_HNDLR | VI_SUSPEND_HNDLR);
}

bool hasHandler(const SessionEvents& events, ViEventType type) {
  return std::any_of(events.handlers.begin(), events.handlers.end(), [type](const InstalledHandler& h) { return h.type == type; });
}

// A TCPIP session's service requests come over the link's interrupt
// channel, started the first time the event is enabled; each one is raised
// as a module's would be, from the channel's thread.
// A served module starts its own channel the same way. Both talk to the
// network, with the lock let go.
ViStatus startNetworkServiceRequests(LiveSystem& system, SystemLock& guard, SessionTurn* turn, ViSession vi) {
  if (auto* instr = objectAs<InstrObject>(system, vi)) {
    std::shared_ptr<Device> device = system.modules[instr->moduleIndex];
    const ViUInt32 timeout = instr->timeout;
    if (!device->remote()) return device->serviceRequestsWanted(timeout);
    ViStatus status = unlocked(guard, *turn, device.get(), [&] { return device->serviceRequestsWanted(timeout); });
    retire(system, device);
    return status;
  }
  auto* tcpip = objectAs<TcpipInstrObject>(system, vi);
  if (tcpip == nullptr) return VI_SUCCESS;
  std::shared_ptr<NetworkInstr> network = tcpip->network;
  ViStatus status = unlocked(guard, *turn, nullptr, [&] {
    return network->enableServiceRequests([vi, network = network.get()] {
      // The interrupt channel's thread ends with anything thrown out of it.
      try {
        std::vector<HandlerDelivery> deliveries;
        {
          std::lock_guard<std::mutex> held(lock());
          LiveSystem& live = liveSystem();
          // The session may have closed, and its handle gone to another one.
          auto* still = objectAs<TcpipInstrObject>(live, vi);
          if (still == nullptr || still->network.get() != network) return;
          EventRecord event;
          event.type = VI_EVENT_SERVICE_REQ;
          deliverEvent(live, vi, event);
          deliveries.swap(live.handlerDeliveries);
        }
        if (auto calls = handlerCallsOf(deliveries)) network->runOnInterruptThread(std::move(calls));
      } catch (...) {
      }
    });
  });
  retire(system, network);
  return status;
}

ViStatus enableOne(LiveSystem& system, SystemLock& guard, SessionTurn* turn, ViSession vi, SessionEvents& events, ViEventType type, ViUInt16 mechanism) {
  if (type == VI_EVENT_EXCEPTION && (mechanism & VI_QUEUE) != 0) return VI_ERROR_NSUP_MECH;
  if ((mechanism & VI_HNDLR) != 0 && !hasHandler(events, type)) return VI_ERROR_HNDLR_NINSTALLED;
  if (type == VI_EVENT_SERVICE_REQ) {
    // `events` stays valid: the session's state ends only with the session,
    // and a closed one fails here.
    if (ViStatus status = startNetworkServiceRequests(system, guard, turn, vi); status != VI_SUCCESS) return status;
  }
  ViUInt16& enabled = events.enabled[type];
  bool already = (enabled & mechanism) != 0;
  if ((mechanism & VI_HNDLR) != 0) {
    enabled &= static_cast<ViUInt16>(~VI_SUSPEND_HNDLR);
    // What was held back while the handlers were suspended goes to them now.
    while (auto held = events.suspended.take([type](const EventRecord& event) { return event.type == type; })) {
      handToHandlers(system, vi, events, *held);
    }
  }
  if ((mechanism & VI_SUSPEND_HNDLR) != 0) enabled &= static_cast<ViUInt16>(~VI_HNDLR);
  enabled |= mechanism;
  events.everEnabled = true;
  return already ? VI_SUCCESS_EVENT_EN : VI_SUCCESS;
}

// The types a call names: one type, or every type already enabled.
std::vector<ViEventType> namedTypes(const SessionEvents& events, ViEventType type) {
  if (type != VI_ALL_ENABLED_EVENTS) return {type};
  std::vector<ViEventType> types;
  for (const auto& [enabledType, mechanisms] : events.enabled) {
    if (mechanisms != 0) types.push_back(enabledType);
  }
  return types;
}

bool matches(ViEventType wanted, const EventRecord& event) { return wanted == VI_ALL_ENABLED_EVENTS || event.type == wanted; }

std::size_t queued(const SessionEvents& events, ViEventType type) { return type == VI_ALL_ENABLED_EVENTS ? events.queue.size() : events.queue.count(type); }

bool queueEnabled(const SessionEvents& events, ViEventType type) {
  for (ViEventType named : namedTypes(events, type)) {
    auto found = events.enabled.find(named);
    if (found != events.enabled.end() && (found->second & VI_QUEUE) != 0) return true;
  }
  return false;
}

// What holds an interrupt channel that a viWaitOnEvent serves itself.
struct ServedChannel {
  vxi11::InterruptListener* channel = nullptr;
  std::shared_ptr<NetworkInstr> network;
  std::shared_ptr<Device> device;
};

// The channel of a session's service requests when a viWaitOnEvent for
// `type` may take them off it itself: they come over the network, and the
// session queues them.
ServedChannel channelToServe(LiveSystem& system, ViSession vi, const SessionEvents& events, ViEventType type) {
  if (type != VI_EVENT_SERVICE_REQ && type != VI_ALL_ENABLED_EVENTS) return {};
  auto enabled = events.enabled.find(VI_EVENT_SERVICE_REQ);
  if (enabled == events.enabled.end() || (enabled->second & VI_QUEUE) == 0) return {};
  ServedChannel served;
  if (auto* tcpip = objectAs<TcpipInstrObject>(system, vi)) {
    served.network = tcpip->network;
    served.channel = served.network ? served.network->requestChannel() : nullptr;
  } else if (auto* instr = objectAs<InstrObject>(system, vi)) {
    served.device = system.modules[instr->moduleIndex];
    served.channel = served.device->requestChannel();
  }
  return served;
}

// Waits until `ready()` holds (true) or the time-out passed (false). Where
// the session's service requests come over the network, the waiting thread
// takes them off the interrupt channel itself, so that a request wakes it
// once, as it comes: handing it over from the channel's thread would take a
// second wake-up, and the lock a second time.
template <typename Ready>
bool waitForEvent(LiveSystem& system, SystemLock& guard, ViSession vi, ViEventType type, ViUInt32 timeoutMs, Ready ready) {
  using Clock = std::chrono::steady_clock;
  const vxi11::Deadline deadline = timeoutMs == VI_TMO_INFINITE ? vxi11::Deadline{} : Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool served = false;
  // Another waiter left to the condition variable takes the channel over.
  auto done = [&](bool result) {
    if (served) systemChanged().notify_all();
    return result;
  };
  for (;;) {
    if (!system.stimuli.empty()) playStimuli(system);
    if (ready()) break;
    if (deadline && Clock::now() >= *deadline) return done(false);
    ServedChannel channel;
    if (auto state = system.sessionStates.find(vi); state != system.sessionStates.end()) channel = channelToServe(system, vi, state->second.events, type);
    bool serving = false;
    if (channel.channel != nullptr) {
      // Registered under the lock: notifySystemChanged() wakes the serving
      // thread from then on, until it has the lock again.
      const std::pair<vxi11::InterruptListener*, std::thread::id> mine{channel.channel, std::this_thread::get_id()};
      system.servedChannels.push_back(mine);
      struct Relock {
        LiveSystem& system;
        SystemLock& guard;
        const std::pair<vxi11::InterruptListener*, std::thread::id>& mine;
        ~Relock() {
          guard.lock();
          auto entry = std::find(system.servedChannels.begin(), system.servedChannels.end(), mine);
          if (entry != system.servedChannels.end()) system.servedChannels.erase(entry);
        }
      };
      {
        guard.unlock();
        Relock relock{system, guard, mine};
        serving = serveRequests(*channel.channel, deadline);
      }
      served = served || serving;
      // The session may have closed meanwhile: its link or module ends only
      // once the lock is let go.
      retire(system, channel.network);
      retire(system, channel.device);
    }
    if (serving) continue;
    // Another thread serves the channel, or there is none: the event comes
    // through systemChanged(). A pattern's step may be what is waited for:
    // while patterns play, the wait wakes every millisecond to play them.
    vxi11::Deadline until = deadline;
    if (!system.stimuli.empty()) {
      const auto tick = Clock::now() + std::chrono::milliseconds(1);
      until = deadline ? std::min(*deadline, tick) : tick;
    }
    if (until) {
      systemChanged().wait_until(guard, *until);
    } else {
      systemChanged().wait(guard);
    }
  }
  return done(true);
}

}  // namespace

extern "C" {

ViStatus _VI_FUNC viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism, ViEventFilter context) {
  return withSessionTurn("viEnableEvent", vi, [&](LiveSystem& system, SystemLock& guard, SessionTurn* turn) -> ViStatus {
    SessionEvents* events = nullptr;
    if (ViStatus status = sessionForEvent(system, vi, eventType, true, &events); status != VI_SUCCESS) {
      return status;
    }
    if (!validMechanism(mechanism)) return VI_ERROR_INV_MECH;
    if (context != VI_NULL) return VI_ERROR_INV_CONTEXT;
    ViStatus result = VI_SUCCESS;
    for (ViEventType type : namedTypes(*events, eventType)) {
      ViStatus status = enableOne(system, guard, turn, vi, *events, type, mechanism);
      if (status < VI_SUCCESS) return status;
      if (status == VI_SUCCESS_EVENT_EN) result = status;
    }
    return result;
  });
}

ViStatus _VI_FUNC viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
  return withSystem("viDisableEvent", [&](LiveSystem& system) -> ViStatus {
    SessionEvents* events = nullptr;
    if (ViStatus status = sessionForEvent(system, vi, eventType, true, &events); status != VI_SUCCESS) {
      return status;
    }
    if (mechanism != VI_ALL_MECH && (mechanism == 0 || (mechanism & ~kAllMechanisms) != 0)) {
      return VI_ERROR_INV_MECH;
    }
    const ViUInt16 stopping = mechanism == VI_ALL_MECH ? kAllMechanisms : mechanism;
    bool wasEnabled = false;
    for (ViEventType type : namedTypes(*events, eventType)) {
      auto found = events->enabled.find(type);
      if (found == events->enabled.end()) continue;
      // Events already queued stay, for viWaitOnEvent or viDiscardEvents.
      wasEnabled = wasEnabled || (found->second & stopping) != 0;
      found->second &= static_cast<ViUInt16>(~stopping);
      if (found->second == 0) events->enabled.erase(found);
    }
    return wasEnabled ? VI_SUCCESS : VI_SUCCESS_EVENT_DIS;
  });
}

ViStatus _VI_FUNC viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
  return withSystem("viDiscardEvents", [&](LiveSystem& system) -> ViStatus {
    SessionEvents* events = nullptr;
    if (ViStatus status = sessionForEvent(system, vi, eventType, true, &events); status != VI_SUCCESS) {
      return status;
    }
    const bool queue = mechanism == VI_ALL_MECH || (mechanism & VI_QUEUE) != 0;
    const bool suspended = mechanism == VI_ALL_MECH || (mechanism & VI_SUSPEND_HNDLR) != 0;
    if (mechanism != VI_ALL_MECH && (mechanism == 0 || (mechanism & ~kAllMechanisms) != 0)) {
      return VI_ERROR_INV_MECH;
    }
    std::size_t dropped = 0;
    auto match = [&](const EventRecord& event) { return matches(eventType, event); };
    if (queue) dropped += events->queue.drop(match);
    if (suspended) dropped += events->suspended.drop(match);
    return dropped > 0 ? VI_SUCCESS : VI_SUCCESS_QUEUE_EMPTY;
  });
}

ViStatus _VI_FUNC viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32 timeout, ViPEventType outEventType, ViPEvent outContext) {
  if (outContext != nullptr) *outContext = VI_NULL;
  if (outEventType != nullptr) *outEventType = 0;
  return withSystem("viWaitOnEvent", [&](LiveSystem& system, SystemLock& guard) -> ViStatus {
    SessionEvents* events = nullptr;
    if (ViStatus status = sessionForEvent(system, vi, inEventType, true, &events); status != VI_SUCCESS) {
      return status;
    }
    // Events queued before a viDisableEvent can still be taken; once none
    // is left, nothing more can come.
    if (!queueEnabled(*events, inEventType) && queued(*events, inEventType) == 0) return VI_ERROR_NENABLED;
    // The session may be closed (or the chassis replaced) during the wait:
    // look it up afresh each time.
    auto pending = [&]() -> SessionEvents* {
      auto state = system.sessionStates.find(vi);
      if (system.objects.find(vi) == system.objects.end() || state == system.sessionStates.end()) {
        return nullptr;
      }
      return &state->second.events;
    };
    auto ready = [&] {
      SessionEvents* now = pending();
      return now == nullptr || queued(*now, inEventType) > 0;
    };
    if (!waitForEvent(system, guard, vi, inEventType, timeout, ready)) return VI_ERROR_TMO;
    events = pending();
    if (events == nullptr) return VI_ERROR_INV_OBJECT;
    EventRecord event = *events->queue.take([&](const EventRecord& e) { return matches(inEventType, e); });
    if (outContext != nullptr) {
      if (ViStatus status = makeContext(system, vi, event, outContext); status != VI_SUCCESS) return status;
    }
    if (outEventType != nullptr) *outEventType = event.type;
    if (events->lostToFullQueue) {
      events->lostToFullQueue = false;
      return VI_WARN_QUEUE_OVERFLOW;
    }
    return queued(*events, inEventType) > 0 ? VI_SUCCESS_QUEUE_NEMPTY : VI_SUCCESS;
  });
}

ViStatus _VI_FUNC viInstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler, ViAddr userHandle) {
  return withSystem("viInstallHandler", [&](LiveSystem& system) -> ViStatus {
    SessionEvents* events = nullptr;
    if (ViStatus status = sessionForEvent(system, vi, eventType, false, &events); status != VI_SUCCESS) {
      return status;
    }
    if (handler == nullptr) return VI_ERROR_INV_HNDLR_REF;
    events->handlers.push_back({eventType, handler, userHandle});
    return VI_SUCCESS;
  });
}

ViStatus _VI_FUNC viUninstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler, ViAddr userHandle) {
  return withSystem("viUninstallHandler", [&](LiveSystem& system) -> ViStatus {
    SessionEvents* events = nullptr;
    if (ViStatus status = sessionForEvent(system, vi, eventType, false, &events); status != VI_SUCCESS) {
      return status;
    }
    // VI_ANY_HNDLR (a null handler) takes every handler of the type.
    auto removed = std::erase_if(events->handlers, [&](const InstalledHandler& installed) {
      return installed.type == eventType && (handler == nullptr || (installed.handler == handler && installed.userHandle == userHandle));
    });
    return removed > 0 ? VI_SUCCESS : VI_ERROR_INV_HNDLR_REF;
  });
}

}  // extern "C"
