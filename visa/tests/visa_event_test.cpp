// Events: what the simulated module raises, the queue, handlers, contexts.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "failing_allocations.h"
#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

// Adds two helpers to the KD2700 session fixture: one raises a service request, the other takes an
// event from the queue without waiting.
class EventTest : public Kd2700SessionTest {
 protected:
  // Makes the KD2700 request service once: MAV enabled, an answer arrives,
  // then is read so that the summary bit falls again.
  void requestService(ViSession session) {
    // *SRE 16 lets the message-available bit, bit 4 of the status byte, request service. The
    // answer to *OPC? then sets that bit.
    ASSERT_EQ(write(session, "*SRE 16;*OPC?"), VI_SUCCESS);
    ViStatus status = VI_SUCCESS;
    // Leaving the answer unread would keep the summary bit high. The next call would then make no
    // rising edge and raise no event.
    read(session, 64, &status);
  }
  // Takes one queued event and returns its type, or 0 when the wait delivers none, which lets
  // callers loop until the queue is empty. The result of the wait goes to `status`, which must not
  // be null.
  ViEventType waitType(ViSession session, ViEventType type, ViStatus* status) {
    ViEventType got = 0;
    ViEvent context = VI_NULL;
    *status = viWaitOnEvent(session, type, VI_TMO_IMMEDIATE, &got, &context);
    // The context belongs to the caller once the wait returns it, so it is closed here and does
    // not pile up in a loop.
    if (context != VI_NULL) viClose(context);
    return got;
  }
};

TEST_F(EventTest, ModuleRaisesEachEventWithItsAttributes) {
  // One way to raise an event. The KD2700 session sends `setup` and runs `raise`, while a separate
  // session opened from `watcherName` receives the event.
  struct Case {
    const char* what;
    const char* watcherName;
    ViInt16 watcherTriggerId;  // VI_TRIG_SW: leave the default
    ViEventType type;
    const char* setup;  // sent to the KD2700 first
    std::function<void(ViSession kd2700)> raise;
    ViAttr attribute;  // 0: only VI_ATTR_EVENT_TYPE
    unsigned attributeSize;
    ViUInt64 expected;
  };
  // The expected status/ID carries the logical address in its low byte, 0x37 for 55, and the
  // source in its high byte: 0 for a rise on port 0, 6 for the global source. In A16 space offset
  // 0x21 is the data register of port 0 and 0x20 that of port 1. The completion case has an empty
  // `raise`, because the loop starts the move itself.
  const Case cases[] = {
      {"an answer with MAV enabled requests service", "VXI0::55::INSTR", VI_TRIG_SW, VI_EVENT_SERVICE_REQ, "*SRE 16", [&](ViSession s) { write(s, "*IDN?"); }, 0, 0, 0},
      {"an error with the error-queue bit enabled", "VXI0::55::INSTR", VI_TRIG_SW, VI_EVENT_SERVICE_REQ, "*SRE 4", [&](ViSession s) { write(s, "NOT:A:COMMAND"); }, 0, 0, 0},
      {"the trigger output drives TTL3 for another module's session", "VXI0::24::INSTR", VI_TRIG_TTL3, VI_EVENT_TRIG, "OUT:TTLT:STATE ON;:OUT:TTLT 3;:OUT:TTLT:SOUR IMM",
       [&](ViSession s) { write(s, "TRIG:IMM"); }, VI_ATTR_RECV_TRIG_ID, 2, 3},
      {"the backplane sees every line", "VXI0::BACKPLANE", VI_TRIG_SW, VI_EVENT_TRIG, "OUT:TTLT:STATE ON;:OUT:TTLT 5;:OUT:TTLT:SOUR EXT 1;:SOUR:DATA:ENAB 1,ON",
       [&](ViSession s) { viOut8(s, VI_A16_SPACE, 0x20, 0x80); }, VI_ATTR_RECV_TRIG_ID, 2, 5},
      {"a rising edge on port 0 interrupts", "VXI0::55::INSTR", VI_TRIG_SW, VI_EVENT_VXI_SIGP, "STAT:INT:ENAB EXT 0;:SOUR:DATA:ENAB 0,ON",
       [&](ViSession s) { viOut8(s, VI_A16_SPACE, 0x21, 0x01); }, VI_ATTR_SIGP_STATUS_ID, 2, 0x0037},
      {"GLOB interrupts on the word-serial trigger", "VXI0::55::INSTR", VI_TRIG_SW, VI_EVENT_VXI_SIGP, "STAT:INT:ENAB GLOB",
       [&](ViSession s) { viAssertTrigger(s, VI_TRIG_PROT_DEFAULT); }, VI_ATTR_SIGP_STATUS_ID, 2, 0x0637},
      {"a move's completion", "VXI0::55::INSTR", VI_TRIG_SW, VI_EVENT_IO_COMPLETION, "", [&](ViSession) {}, VI_ATTR_JOB_ID, 4, 1},
  };
  for (const Case& c : cases) {
    SetUp();  // a fresh chassis for each case
    ViSession watcher = open(c.watcherName);
    if (c.watcherTriggerId != VI_TRIG_SW) {
      ASSERT_EQ(viSetAttribute(watcher, VI_ATTR_TRIG_ID, static_cast<ViUInt16>(c.watcherTriggerId)), VI_SUCCESS);
    }
    // The queue is enabled before the setup is sent, so an event raised too early by the setup
    // would also be caught and upset the counts below.
    ASSERT_EQ(viEnableEvent(watcher, c.type, VI_QUEUE, VI_NULL), VI_SUCCESS) << c.what;
    if (*c.setup != '\0') {
      ASSERT_EQ(write(vi, c.setup), VI_SUCCESS) << c.what;
    }
    c.raise(vi);
    if (c.type == VI_EVENT_IO_COMPLETION) {
      ViJobId job = 0;
      ViUInt8 bytes[2] = {};
      // The move runs on the watcher, since its completion is queued on the session that started
      // it. The bytes are checked straight after the call, so they must have arrived by the time
      // it returns.
      ASSERT_EQ(viMoveAsync(watcher, VI_A16_SPACE, 0, VI_WIDTH_8, VI_LOCAL_SPACE, reinterpret_cast<ViBusAddress>(bytes), VI_WIDTH_8, 2, &job), VI_SUCCESS);
      EXPECT_EQ(bytes[0], 0xBD) << c.what;  // the ID register's high byte
    }
    ViEventType type = 0;
    ViEvent context = VI_NULL;
    // Plain VI_SUCCESS also says that nothing else is queued; with a second event waiting the
    // status would be VI_SUCCESS_QUEUE_NEMPTY.
    ASSERT_EQ(viWaitOnEvent(watcher, c.type, VI_TMO_IMMEDIATE, &type, &context), VI_SUCCESS) << c.what;
    EXPECT_EQ(type, c.type) << c.what;
    ViEventType contextType = 0;
    EXPECT_EQ(viGetAttribute(context, VI_ATTR_EVENT_TYPE, &contextType), VI_SUCCESS) << c.what;
    EXPECT_EQ(contextType, c.type) << c.what;
    if (c.attribute != 0) {
      // Zeroed and wider than the attribute, so on a little-endian host a two-byte or four-byte
      // value can be compared as a whole.
      ViUInt64 value = 0;
      EXPECT_EQ(viGetAttribute(context, c.attribute, &value), VI_SUCCESS) << c.what;
      EXPECT_EQ(value, c.expected) << c.what;
    }
    EXPECT_EQ(viSetAttribute(context, VI_ATTR_EVENT_TYPE, 0), VI_ERROR_ATTR_READONLY) << c.what;
    EXPECT_EQ(viClose(context), VI_SUCCESS) << c.what;
    EXPECT_EQ(viWaitOnEvent(watcher, c.type, VI_TMO_IMMEDIATE, &type, nullptr), VI_ERROR_TMO) << c.what;
    TearDown();
  }
  // GoogleTest calls TearDown once more after the body, so the loop's last TearDown has to be
  // followed by a set-up. A failed ASSERT inside the loop returns before its own TearDown and is
  // balanced in the same way.
  SetUp();
}

TEST_F(EventTest, NothingIsRaisedWhenTheModuleSettingsDoNotAskForIt) {
  // With nothing enabled yet this succeeds and changes nothing, so the loop below still has to
  // enable each type by name.
  ASSERT_EQ(viEnableEvent(vi, VI_ALL_ENABLED_EVENTS, VI_QUEUE, VI_NULL), VI_SUCCESS);  // none enabled yet
  for (ViEventType type : {VI_EVENT_SERVICE_REQ, VI_EVENT_VXI_SIGP}) {
    ASSERT_EQ(viEnableEvent(vi, type, VI_QUEUE, VI_NULL), VI_SUCCESS);
  }
  write(vi, "*SRE 0;*IDN?");  // MAV not enabled
  write(vi, "STAT:INT:ENAB EXT 0;:SOUR:DATA:ENAB 0,ON");
  viOut8(vi, VI_A16_SPACE, 0x23, 0xFF);  // port 2, not the interrupt source
  // The source is switched off before port 0 is written. With EXT 0 still selected, the rise to
  // 0xFF would interrupt.
  write(vi, "STAT:INT:ENAB NONE");
  viOut8(vi, VI_A16_SPACE, 0x21, 0xFF);
  ViEventType type = 0;
  // The timeout shows that the queues were enabled and stayed empty; a type that was not enabled
  // would give VI_ERROR_NENABLED.
  EXPECT_EQ(viWaitOnEvent(vi, VI_ALL_ENABLED_EVENTS, VI_TMO_IMMEDIATE, &type, nullptr), VI_ERROR_TMO);
}

// The summary bit falls and rises inside one message: each rising edge is a
// request, whether *CLS and *OPC come as one message or as two.
TEST_F(EventTest, ClearAndOperationCompleteInOneMessageRequestServiceAgain) {
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
  // *ESE 1 passes operation complete on to the event summary, bit 5 of the status byte, and *SRE
  // 32 lets that bit request service.
  ASSERT_EQ(write(vi, "*CLS;*SRE 32;*ESE 1"), VI_SUCCESS);
  // The rows run in order on one instrument. The first *OPC raises the summary bit; each *CLS;*OPC
  // pair lowers and raises it once, giving 1 and then 2. The final *OPC finds the bit already set,
  // so there is no edge and no request.
  const std::pair<const char*, unsigned> cases[] = {{"*OPC", 1}, {"*CLS;*OPC", 1}, {"*CLS;*OPC;*CLS;*OPC", 2}, {"*OPC", 0}};
  for (const auto& [message, expected] : cases) {
    SCOPED_TRACE(message);
    ASSERT_EQ(write(vi, message), VI_SUCCESS);
    ViStatus status = VI_SUCCESS;
    unsigned requests = 0;
    while (waitType(vi, VI_EVENT_SERVICE_REQ, &status) == VI_EVENT_SERVICE_REQ) ++requests;
    EXPECT_EQ(requests, expected);
  }
}

TEST_F(EventTest, QueueReportsMoreAndLostEventsAndKeepsEventsPastDisable) {
  // This has to come before the event is enabled, since the length is read-only from then on.
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_MAX_QUEUE_LENGTH, 2), VI_SUCCESS);
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_MAX_QUEUE_LENGTH, 5), VI_ERROR_ATTR_READONLY);
  EXPECT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS_EVENT_EN);
  // The queue holds two events, so the third request is lost.
  for (int i = 0; i < 3; ++i) requestService(vi);
  // Disabling stops new events; those queued stay.
  EXPECT_EQ(viDisableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE), VI_SUCCESS);
  EXPECT_EQ(viDisableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE), VI_SUCCESS_EVENT_DIS);
  // Raised while the event is disabled, so it must not show up in the waits below.
  requestService(vi);
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
  ViStatus status = VI_SUCCESS;
  // Two events were kept. The first wait reports the loss, and that warning takes the place of the
  // one saying more are queued. The second wait takes the last event, and the third finds nothing.
  const ViStatus expected[] = {VI_WARN_QUEUE_OVERFLOW, VI_SUCCESS, VI_ERROR_TMO};
  for (ViStatus want : expected) {
    waitType(vi, VI_EVENT_SERVICE_REQ, &status);
    EXPECT_EQ(status, want);
  }
  requestService(vi);
  requestService(vi);
  EXPECT_EQ(waitType(vi, VI_ALL_ENABLED_EVENTS, &status), static_cast<ViEventType>(VI_EVENT_SERVICE_REQ));
  EXPECT_EQ(status, VI_SUCCESS_QUEUE_NEMPTY);
  // Two requests were queued and one was taken, so there is one left to discard. The second call
  // finds the queue empty and says so with a different success code.
  EXPECT_EQ(viDiscardEvents(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE), VI_SUCCESS);
  EXPECT_EQ(viDiscardEvents(vi, VI_EVENT_SERVICE_REQ, VI_ALL_MECH), VI_SUCCESS_QUEUE_EMPTY);
  waitType(vi, VI_EVENT_SERVICE_REQ, &status);
  EXPECT_EQ(status, VI_ERROR_TMO);
}

// What the handlers saw, shared by all handlers installed with its address. `answer` is the status
// they return to the library. `contexts` keeps the handles only so that a test can check they are
// closed afterwards.
struct HandlerLog {
  std::vector<std::string> calls;
  std::vector<ViEvent> contexts;
  ViStatus answer = VI_SUCCESS;
};

// Common body of the two handlers below. It queries the context during the call, because the
// context is no longer valid once the handlers have returned.
ViStatus recordingHandler(ViSession vi, ViEventType type, ViEvent context, ViAddr user, const char* name) {
  auto* log = static_cast<HandlerLog*>(user);
  ViEventType contextType = 0;
  // Handlers call VISA themselves: the library holds no lock while they run.
  ViUInt16 statusByte = 0;
  viGetAttribute(context, VI_ATTR_EVENT_TYPE, &contextType);
  viReadSTB(vi, &statusByte);
  log->calls.push_back(std::string(name) + (contextType == type ? " ok" : " wrong type"));
  log->contexts.push_back(context);
  return log->answer;
}
// Two separate functions, so that they can be installed side by side and uninstalled one at a
// time.
ViStatus firstHandler(ViSession vi, ViEventType type, ViEvent context, ViAddr user) { return recordingHandler(vi, type, context, user, "first"); }
ViStatus secondHandler(ViSession vi, ViEventType type, ViEvent context, ViAddr user) { return recordingHandler(vi, type, context, user, "second"); }

TEST_F(EventTest, HandlersRunNewestFirstAndTheirContextsCloseAfterwards) {
  HandlerLog log;
  ASSERT_EQ(viInstallHandler(vi, VI_EVENT_SERVICE_REQ, firstHandler, &log), VI_SUCCESS);
  ASSERT_EQ(viInstallHandler(vi, VI_EVENT_SERVICE_REQ, secondHandler, &log), VI_SUCCESS);
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_SUCCESS);
  requestService(vi);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"second ok", "first ok"}));
  ViEventType type = 0;
  ASSERT_EQ(log.contexts.size(), 2u);
  // The handle recorded during the call no longer names an object.
  EXPECT_EQ(viGetAttribute(log.contexts[0], VI_ATTR_EVENT_TYPE, &type), VI_ERROR_INV_OBJECT);

  // Cleared in place, because the library was given the address of this log when the handlers were
  // installed.
  log = {};
  log.answer = VI_SUCCESS_NCHAIN;  // the newest handler stops the chain
  requestService(vi);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"second ok"}));

  log = {};
  EXPECT_EQ(viUninstallHandler(vi, VI_EVENT_SERVICE_REQ, secondHandler, &log), VI_SUCCESS);
  // The pair of handler and user value was removed by the call before, so a second removal finds
  // no match.
  EXPECT_EQ(viUninstallHandler(vi, VI_EVENT_SERVICE_REQ, secondHandler, &log), VI_ERROR_INV_HNDLR_REF);
  requestService(vi);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"first ok"}));
  // A null handler matches whatever is still installed, here firstHandler, even though the user
  // value given is not the one it was installed with.
  EXPECT_EQ(viUninstallHandler(vi, VI_EVENT_SERVICE_REQ, VI_NULL, nullptr), VI_SUCCESS);  // VI_ANY_HNDLR
  log = {};
  requestService(vi);
  EXPECT_TRUE(log.calls.empty());
}

// Memory that runs out while the handlers are called (here the handler's
// own doing: the library closes its context afterwards) throws out of no
// VISA call, and the call that raised the event keeps its status.
TEST_F(EventTest, RunningOutOfMemoryWhileHandlersAreCalledThrowsOutOfNoCall) {
  // Static because the handler must be a plain function pointer, so the lambda can capture
  // nothing. The optional stays empty until the handler fills it, which lets everything before
  // that allocate normally.
  static std::optional<kd_test::FailingAllocations> failing;
  auto exhausting = [](ViSession, ViEventType, ViEvent, ViAddr) -> ViStatus {
    failing.emplace();
    return VI_SUCCESS;
  };
  ASSERT_EQ(viInstallHandler(vi, VI_EVENT_SERVICE_REQ, exhausting, nullptr), VI_SUCCESS);
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_SUCCESS);
  // Built before the handler runs, as allocations fail from then on.
  const std::string command = "*SRE 16;*OPC?";
  ViStatus status = VI_ERROR_SYSTEM_ERROR;
  bool threw = false;
  try {
    ViUInt32 count = 0;
    status = viWrite(vi, reinterpret_cast<ViConstBuf>(command.data()), static_cast<ViUInt32>(command.size()), &count);
  } catch (...) {
    threw = true;
  }
  // Noted and then reset ahead of the assertions, because allocations fail for as long as the
  // object exists and GoogleTest may need memory to report.
  const bool handlerRan = failing.has_value();
  failing.reset();
  ASSERT_TRUE(handlerRan);
  EXPECT_FALSE(threw);
  EXPECT_EQ(status, VI_SUCCESS);
}

// A service-request handler that re-arms its own event: *CLS clears the
// event status, *OPC sets it again, so ESB (enabled in *SRE 32 with *ESE 1)
// requests service anew from inside the handler.
struct Rearming {
  // `depth` counts the calls in progress and `deepest` its highest value, so anything above 1
  // means that a handler ran inside another.
  int calls = 0;
  int depth = 0;
  int deepest = 0;
  int rearmUntil = 0;  // calls that re-arm
  std::vector<ViStatus> writes;
};

ViStatus rearmingHandler(ViSession vi, ViEventType, ViEvent, ViAddr user) {
  auto* state = static_cast<Rearming*>(user);
  ++state->calls;
  state->deepest = std::max(state->deepest, ++state->depth);
  ViUInt16 statusByte = 0;
  viReadSTB(vi, &statusByte);
  // The current call is already counted, so with rearmUntil at 50 calls 1 to 50 raise a new
  // request and call 51 does not, which ends the chain.
  if (state->calls <= state->rearmUntil) {
    // *CLS has to come first: while the event summary is still set, *OPC would make no rising edge
    // and request nothing.
    for (const char* command : {"*CLS", "*OPC"}) {
      ViUInt32 count = 0;
      state->writes.push_back(viWrite(vi, reinterpret_cast<ViConstBuf>(command), static_cast<ViUInt32>(std::strlen(command)), &count));
    }
  }
  --state->depth;
  return VI_SUCCESS;
}

TEST_F(EventTest, AnEventRaisedInsideItsHandlerIsDeliveredAfterTheHandlerReturns) {
  Rearming state;
  state.rearmUntil = 50;
  ASSERT_EQ(viInstallHandler(vi, VI_EVENT_SERVICE_REQ, rearmingHandler, &state), VI_SUCCESS);
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*CLS;*SRE 32;*ESE 1"), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*OPC"), VI_SUCCESS);
  // Each call re-armed once: one call more than the re-arming ones, one after
  // the other, never one inside another.
  EXPECT_EQ(state.calls, state.rearmUntil + 1);
  EXPECT_EQ(state.deepest, 1);
  EXPECT_THAT(state.writes, ::testing::Each(VI_SUCCESS));

  // A second session's handler is not held back by the first one's.
  ViSession other = open("VXI0::55::INSTR");
  // rearmUntil stays 0, so this handler only counts and adds no requests of its own.
  Rearming otherState;
  ASSERT_EQ(viInstallHandler(other, VI_EVENT_SERVICE_REQ, rearmingHandler, &otherState), VI_SUCCESS);
  ASSERT_EQ(viEnableEvent(other, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_SUCCESS);
  state = {};
  state.rearmUntil = 3;
  // The last *OPC of the first part left the summary bit set. It has to fall before the next *OPC
  // can request service.
  ASSERT_EQ(write(vi, "*CLS"), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*OPC"), VI_SUCCESS);
  // One request comes from the *OPC above and three from the re-arming calls.
  EXPECT_EQ(state.calls, 4);
  EXPECT_EQ(state.deepest, 1);
  EXPECT_EQ(otherState.calls, 4);  // both sessions of the module see each request
}

// The first call blocks until the test lets it go; every call notes its
// thread and how many calls run at once.
struct HeldHandler {
  // Fulfilled by the first call to tell the test that the handler is running; `release` works the
  // other way and lets that call go on.
  std::promise<void> entered;
  std::shared_future<void> release;
  // Atomic, so that calls overlapping on different threads would still be counted correctly.
  std::atomic<int> running{0};
  int mostAtOnce = 0;
  std::vector<std::thread::id> threads;
};

ViStatus heldHandler(ViSession, ViEventType, ViEvent, ViAddr user) {
  auto* state = static_cast<HeldHandler*>(user);
  state->mostAtOnce = std::max(state->mostAtOnce, ++state->running);
  state->threads.push_back(std::this_thread::get_id());
  // Only the first call signals and waits. A promise can be fulfilled once, and a second set_value
  // would throw.
  if (state->threads.size() == 1) {
    state->entered.set_value();
    state->release.wait();
  }
  --state->running;
  return VI_SUCCESS;
}

TEST_F(EventTest, AnEventRaisedByAnotherThreadWhileTheHandlerRunsWaitsForIt) {
  HeldHandler state;
  std::promise<void> release;
  state.release = release.get_future().share();
  ASSERT_EQ(viInstallHandler(vi, VI_EVENT_SERVICE_REQ, heldHandler, &state), VI_SUCCESS);
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*CLS;*SRE 32;*ESE 1"), VI_SUCCESS);
  // The handler runs inside this write and blocks there, so the write needs a thread of its own;
  // the test thread has to stay free to release it.
  std::thread first([&] { write(vi, "*OPC"); });
  state.entered.get_future().wait();
  // Another session of the module raises the next request while the handler runs.
  ViSession other = open("VXI0::55::INSTR");
  // These writes must return while the handler is still held. If they waited for it, the release
  // below would never be reached and the test would hang.
  ASSERT_EQ(write(other, "*CLS"), VI_SUCCESS);
  ASSERT_EQ(write(other, "*OPC"), VI_SUCCESS);
  release.set_value();
  first.join();
  EXPECT_EQ(state.mostAtOnce, 1);
  ASSERT_EQ(state.threads.size(), 2u);
  EXPECT_EQ(state.threads[1], state.threads[0]);  // delivered by the thread already running the handler
}

TEST_F(EventTest, EventsQueuedBeforeDisablingCanStillBeTaken) {
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_VXI_SIGP, VI_QUEUE, VI_NULL), VI_SUCCESS);
  ASSERT_EQ(write(vi, "STAT:INT:ENAB GLOB"), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*TRG"), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*TRG"), VI_SUCCESS);
  ASSERT_EQ(viDisableEvent(vi, VI_EVENT_VXI_SIGP, VI_QUEUE), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*TRG"), VI_SUCCESS);  // not queued any more
  ViEventType type = 0;
  ViEvent context = VI_NULL;
  // Two of the three triggers were queued before the event was disabled, so taking the first
  // leaves one behind.
  ASSERT_EQ(viWaitOnEvent(vi, VI_EVENT_VXI_SIGP, VI_TMO_IMMEDIATE, &type, &context), VI_SUCCESS_QUEUE_NEMPTY);
  EXPECT_EQ(type, static_cast<ViEventType>(VI_EVENT_VXI_SIGP));
  ViUInt16 statusId = 0;
  EXPECT_EQ(viGetAttribute(context, VI_ATTR_SIGP_STATUS_ID, &statusId), VI_SUCCESS);
  EXPECT_EQ(statusId, 0x0637);
  EXPECT_EQ(viClose(context), VI_SUCCESS);
  // Even with an infinite timeout this returns at once, because the second event is still queued
  // although its type is disabled.
  EXPECT_EQ(viWaitOnEvent(vi, VI_ALL_ENABLED_EVENTS, VI_TMO_INFINITE, &type, nullptr), VI_SUCCESS);
  // Emptied, and nothing more can come: no wait, not even an infinite one.
  EXPECT_EQ(viWaitOnEvent(vi, VI_EVENT_VXI_SIGP, VI_TMO_INFINITE, &type, nullptr), VI_ERROR_NENABLED);

  // viDiscardEvents drops what stayed.
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_VXI_SIGP, VI_QUEUE, VI_NULL), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*TRG"), VI_SUCCESS);
  ASSERT_EQ(viDisableEvent(vi, VI_EVENT_VXI_SIGP, VI_ALL_MECH), VI_SUCCESS);
  // VI_SUCCESS rather than VI_SUCCESS_QUEUE_EMPTY shows that the event had survived the disabling.
  EXPECT_EQ(viDiscardEvents(vi, VI_EVENT_VXI_SIGP, VI_QUEUE), VI_SUCCESS);
  EXPECT_EQ(viWaitOnEvent(vi, VI_EVENT_VXI_SIGP, VI_TMO_IMMEDIATE, &type, nullptr), VI_ERROR_NENABLED);
}

TEST_F(EventTest, SuspendedHandlersGetTheHeldEventsWhenEnabled) {
  HandlerLog log;
  ASSERT_EQ(viInstallHandler(vi, VI_EVENT_SERVICE_REQ, firstHandler, &log), VI_SUCCESS);
  // Suspending holds events for the handler without calling it. The handler is installed first,
  // since enabling the handler mechanism with none installed is refused.
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_SUSPEND_HNDLR, VI_NULL), VI_SUCCESS);
  requestService(vi);
  requestService(vi);
  EXPECT_TRUE(log.calls.empty());
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_SUCCESS);
  // Both held events are delivered by the time viEnableEvent returns, one call for each.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"first ok", "first ok"}));
}

TEST_F(EventTest, BadRequestsGetTheirStatus) {
  ViSession memacc = open("VXI0::MEMACC");
  ViEventType type = 0;
  struct Case {
    const char* what;
    ViStatus got;
    ViStatus expected;
  };
  // The calls run in order while this array is being built, before the loop compares anything. The
  // row on handlers before any is installed therefore needs that no row above it installs one, and
  // a new row that changes the session could alter the results after it.
  const Case cases[] = {
      {"no such event on INSTR", viEnableEvent(vi, VI_EVENT_CLEAR, VI_QUEUE, VI_NULL), VI_ERROR_INV_EVENT},
      {"no service request on MEMACC", viEnableEvent(memacc, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_ERROR_INV_EVENT},
      {"no mechanism", viEnableEvent(vi, VI_EVENT_SERVICE_REQ, 0, VI_NULL), VI_ERROR_INV_MECH},
      {"handlers called and held at once", viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR | VI_SUSPEND_HNDLR, VI_NULL), VI_ERROR_INV_MECH},
      {"handlers before any is installed", viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_ERROR_HNDLR_NINSTALLED},
      {"exceptions are for handlers only", viEnableEvent(vi, VI_EVENT_EXCEPTION, VI_QUEUE, VI_NULL), VI_ERROR_NSUP_MECH},
      {"a filter context", viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, 42), VI_ERROR_INV_CONTEXT},
      {"waiting on a type not queued", viWaitOnEvent(vi, VI_EVENT_TRIG, VI_TMO_IMMEDIATE, &type, nullptr), VI_ERROR_NENABLED},
      {"a handler that is no function", viInstallHandler(vi, VI_EVENT_SERVICE_REQ, nullptr, nullptr), VI_ERROR_INV_HNDLR_REF},
      {"an object that is no session", viEnableEvent(rm, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_ERROR_INV_OBJECT},
      {"disabling a bad mechanism", viDisableEvent(vi, VI_EVENT_SERVICE_REQ, 8), VI_ERROR_INV_MECH},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST_F(EventTest, WaiterInAnotherThreadGetsTheEventAndClosingTheSessionClosesContexts) {
  // Enabled before the thread starts, so the request is not lost if it is raised before the waiter
  // gets to its wait: it then lies in the queue.
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
  ViStatus waited = VI_ERROR_SYSTEM_ERROR;
  ViEvent context = VI_NULL;
  std::thread waiter([&] {
    ViEventType type = 0;
    waited = viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, VI_TMO_INFINITE, &type, &context);
  });
  ViSession writer = open("VXI0::55::INSTR");
  requestService(writer);
  waiter.join();
  EXPECT_EQ(waited, VI_SUCCESS);
  ASSERT_NE(context, static_cast<ViEvent>(VI_NULL));
  // The context is deliberately left open here. Closing its session must close it too, so closing
  // it by hand afterwards fails.
  ASSERT_EQ(viClose(vi), VI_SUCCESS);
  EXPECT_EQ(viClose(context), VI_ERROR_INV_OBJECT);

  // A wait on a session closed meanwhile ends.
  ViSession closing = open("VXI0::55::INSTR");
  ASSERT_EQ(viEnableEvent(closing, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
  // The wait has no timeout and nothing raises an event, so only the closing of the session can
  // end it. If the session is closed before the wait begins, the handle is already invalid and the
  // status is the same.
  std::thread orphan([&] { waited = viWaitOnEvent(closing, VI_EVENT_SERVICE_REQ, VI_TMO_INFINITE, nullptr, nullptr); });
  // Closing succeeds whether or not the waiter is already waiting; either way it ends.
  EXPECT_EQ(viClose(closing), VI_SUCCESS);
  orphan.join();
  EXPECT_EQ(waited, VI_ERROR_INV_OBJECT);
}

}  // namespace
}  // namespace simvisa::testing_support
