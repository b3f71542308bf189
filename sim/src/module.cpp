#include "kdsim/module.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <span>

#include "scpi.h"
#include "settings.h"

namespace kdsim {
namespace {

// ---- error queue texts and the event status bit each class of error sets
constexpr std::uint8_t kEsrOpc = 0x01;
constexpr std::uint8_t kEsrQye = 0x04;
constexpr std::uint8_t kEsrDde = 0x08;
constexpr std::uint8_t kEsrExe = 0x10;
constexpr std::uint8_t kEsrCme = 0x20;

constexpr std::uint8_t kStbErrorQueue = 0x04;
constexpr std::uint8_t kStbMav = 0x10;
constexpr std::uint8_t kStbEsb = 0x20;
constexpr std::uint8_t kStbMss = 0x40;
constexpr std::uint8_t kStbOperation = 0x80;

// Counts the overflow entry as well: the tenth place is the one that turns into -350 when an
// eleventh error arrives.
constexpr std::size_t kErrorQueueCapacity = 10;

// An ErrorCode without a case here would still be queued, but SYST:ERR? would answer it with the
// bare text "Error".
const char* errorText(int code) {
  switch (code) {
    case -100: return "Command error";
    case -101: return "Invalid character";
    case -102: return "Syntax error";
    case -103: return "Invalid separator";
    case -104: return "Data type error";
    case -108: return "Parameter not allowed";
    case -109: return "Missing parameter";
    case -113: return "Undefined header";
    case -200: return "Execution error";
    case -221: return "Settings conflict";
    case -222: return "Data out of range";
    case -224: return "Illegal parameter value";
    case -350: return "Queue overflow";
    case -363: return "Input buffer overrun";
    case -400: return "Query error";
    case -410: return "Query INTERRUPTED";
    case -420: return "Query UNTERMINATED";
    default: return "Error";
  }
}

// The hundreds of the code pick the class, so -113 gives the command error bit 0x20 and -222 the
// execution error bit 0x10. A code outside -100 to -499 sets no bit.
std::uint8_t eventBitOf(int code) {
  if (code <= -100 && code > -200) return kEsrCme;
  if (code <= -200 && code > -300) return kEsrExe;
  if (code <= -300 && code > -400) return kEsrDde;
  if (code <= -400 && code > -500) return kEsrQye;
  return 0;
}

// Declared ahead because Handler names both types and the command tables need Handler before
// either is defined.
class SimModule;
struct Exchange;
using Handler = void (*)(SimModule&, Exchange&);

// Exactly one of handler and setting is filled in per table row; compileInto looks at setting to
// decide which kind of row it has.
struct CommandEntry {
  std::string_view pattern;
  Handler handler = nullptr;         // for plain commands
  const Setting* setting = nullptr;  // for settings: the pattern names the command, "?" is added
};

// The run-time form that find searches. A setting takes two of these, one for the command and one
// for its query, both pointing to the same descriptor.
struct CompiledCommand {
  scpi::Pattern pattern;
  Handler handler = nullptr;
  const Setting* setting = nullptr;
};

using CommandSet = std::vector<CompiledCommand>;

// One executing unit: its parameters and where the answer goes.
struct Exchange {
  // For a per-port setting the port number is still the first element here; setSetting strips it
  // before converting the value.
  std::span<const std::string_view> params;
  // This is the module's own output buffer, which may already hold earlier answers. Handlers may
  // only append, because execute compares sizes to see whether a query answered.
  std::string& answer;
  const Setting* setting = nullptr;
};

class SimModule final : public Module {
 public:
  // Only the pointer to the command set is kept, so the set must outlive the module; makeModule
  // passes function-local statics, which do.
  SimModule(ModuleConfig config, const CommandSet* commands) : Module(std::move(config)), commands_(commands) {
    input_.reserve(256);
    output_.reserve(256);
    resetSettings();
  }

  // ---- message interface
  std::size_t receive(std::string_view bytes, bool end) override {
    if (!isMessageBased()) return bytes.size();
    // Still executing the previous message: the module takes no byte, as a
    // handshake would not (DIR and write ready are clear).
    if (executing()) return 0;
    std::size_t taken = bytes.size();
    try {
      receiveWatched(bytes, end, taken);
    } catch (...) {
      // A transfer that fails part way leaves no part of its message.
      input_.clear();
      throw;
    }
    return taken;
  }

  void receiveWatched(std::string_view bytes, bool end, std::size_t& taken) {
    watched([&] {
      if (droppingToEnd_) {
        // The rest of a message that overran the input buffer is refused,
        // up to its END.
        droppingToEnd_ = !end;
        taken = 0;
        return;
      }
      if (input_.empty() && !output_.empty()) {
        // A new message while the previous answer is unread: that answer is lost.
        output_.clear();
        outputPos_ = 0;
        pushError(kQueryInterrupted);
      }
      if (bytes.size() > kInputBufferBytes - input_.size()) {
        // The buffer takes what fits; the message cannot be executed whole,
        // so it goes, up to its END. Everything else the module holds stays.
        taken = kInputBufferBytes - input_.size();
        input_.clear();
        input_.shrink_to_fit();
        pushError(kInputBufferOverrun);
        droppingToEnd_ = !end;
        return;
      }
      input_.append(bytes);
      if (end) {
        recordMessage(input_);
        if (config_.acceptTimeUs > 0) {
          // A slow module: the message runs once its accept time is over.
          pending_ = std::move(input_);
          acceptDue_ = now() + config_.acceptTimeUs;
        } else {
          run(input_, config_.answerTimeUs > 0 ? now() : 0);
        }
        input_.clear();
        if (input_.capacity() > kKeptInputCapacity) input_.shrink_to_fit();
      }
    });
  }

  // Executes a message taken at `at` (0: latency off); its answer is ready
  // the module's answer time later.
  void run(std::string_view message, std::uint64_t at) {
    // Set first: the summary bit follows each unit of the message.
    answerDue_ = at + config_.answerTimeUs;
    answerAnnounced_ = false;
    execute(message);
  }

  // With latency: whether the message taken last is still executing. Runs
  // it, in its own watched change, once its accept time is over.
  bool executing() {
    if (!pending_) return false;
    if (now() < acceptDue_) return true;
    std::string message = std::move(*pending_);
    pending_.reset();
    watched([&] { run(message, acceptDue_); });
    return false;
  }

  // Every way in but the message interface sees the module as it is now:
  // a message whose accept time is over has run.
  void catchUp() {
    if (pending_) executing();
    // An answer that became ready since: MAV rises, and may request service.
    if (!answerAnnounced_ && config_.answerTimeUs > 0 && answerReady()) {
      answerAnnounced_ = true;
      watched([] {});
    }
  }

  std::uint64_t now() const { return clock_->now(); }

  std::optional<std::uint64_t> nextChangeAt() override {
    catchUp();
    if (pending_) return acceptDue_;
    if (answerQueued() && !answerReady()) return answerDue_;
    return std::nullopt;
  }

  bool pollAnswer() override {
    catchUp();
    return answerReady();
  }
  // An answer is queued from its execution on; it is ready (MAV, DOR) once
  // the answer time is over.
  bool answerQueued() const { return outputPos_ < output_.size(); }
  bool answerReady() const { return answerQueued() && (config_.answerTimeUs == 0 || now() >= answerDue_); }

  std::string takeAnswer(std::size_t max, bool* end) override {
    catchUp();
    std::string piece;
    if (!answerReady()) {
      if (end) *end = false;
      return piece;
    }
    watched([&] { piece = takeAnswerPiece(max, end); });
    return piece;
  }

  // With "1\n" waiting and max 1, the first call returns "1" with end false, and the second
  // returns the newline with end true and empties the buffer. With nothing waiting it returns an
  // empty string and end false.
  std::string takeAnswerPiece(std::size_t max, bool* end) {
    const std::size_t n = std::min(max, output_.size() - outputPos_);
    std::string piece = output_.substr(outputPos_, n);
    outputPos_ += n;
    const bool complete = !output_.empty() && outputPos_ == output_.size();
    if (complete) {
      output_.clear();
      outputPos_ = 0;
    }
    if (end) *end = complete;
    return piece;
  }

  void readWithNothingDue() override {
    // A slow module's answer on its way is due: that read only came early.
    if (pending_ || answerQueued()) return;
    if (isMessageBased()) watched([&] { pushError(kQueryUnterminated); });
  }

  void deviceClear() override {
    watched([&] {
      pending_.reset();  // a clear ends what the module was doing
      input_.clear();
      output_.clear();
      outputPos_ = 0;
      droppingToEnd_ = false;
    });
  }

  std::uint8_t statusByte() override {
    catchUp();
    return computeStatusByte();
  }

  void wordSerialTrigger() override {
    catchUp();
    if (isMessageBased()) watched([&] { immediateTrigger(); });
  }

  void triggerLineAsserted(int line) override {
    if (line < 0 || line >= kTtlLines || linesHeld_[line]) return;  // a pulse on a held line changes nothing
    triggerLineChanged(line, true);
    triggerLineChanged(line, false);
  }

  void triggerLineChanged(int line, bool asserted) override {
    if (config_.kind != ModuleKind::Kd2700 || line < 0 || line >= kTtlLines || linesHeld_[line] == asserted) return;
    linesHeld_[line] = asserted;
    const TriggerState& trigger = state_.trigger;
    if (!trigger.inputOn || trigger.inputLine != line) return;
    watched([&] {
      if (asserted) ++state_.trigger.lineTriggers;
      // NORM takes the line's asserted edge, INV its release.
      clockEdge(kSourceTtl, !asserted, -1, stamp());
    });
  }

  void setClockInput(int port, bool level) override {
    if (config_.kind != ModuleKind::Kd2700 || port < 0 || port >= kPortCount || state_.ports[port].clockInput == level) return;
    watched([&] {
      state_.ports[port].clockInput = level;
      const Micros at = stamp();
      report(at, SignalKind::ClockInput, port, level ? 1 : 0);
      clockEdge(kSourceExternal, !level, port, at);
    });
  }

  // ---- register block
  bool readRegister16(std::uint16_t offset, std::uint16_t* value) override {
    catchUp();
    if (offset >= kRegisterBlockSize || (offset & 1) != 0) return false;
    if (offset == kRegResponse) {
      ++responsePolls_;
      *value = pollResponse();
      return true;
    }
    *value = registerValue(offset);
    record(registerAccesses_, RegisterAccess{false, 16, offset, *value});
    return true;
  }

  bool readRegister8(std::uint16_t offset, std::uint8_t* value) override {
    catchUp();
    if (offset >= kRegisterBlockSize) return false;
    const std::uint16_t word = (offset & ~1u) == kRegResponse ? responseValue() : registerValue(offset & ~1u);
    // Big-endian bus: the even address carries the high byte.
    *value = static_cast<std::uint8_t>((offset & 1) != 0 ? word & 0xFF : word >> 8);
    record(registerAccesses_, RegisterAccess{false, 8, offset, *value});
    return true;
  }

  bool writeRegister16(std::uint16_t offset, std::uint16_t value) override {
    catchUp();
    if (offset >= kRegisterBlockSize || (offset & 1) != 0) return false;
    record(registerAccesses_, RegisterAccess{true, 16, offset, value});
    if (const int port = portAt(offset); port >= 0) {
      watched([&] {
        state_.ports[port + 1].latch = static_cast<std::uint8_t>(value >> 8);
        state_.ports[port].latch = static_cast<std::uint8_t>(value & 0xFF);
        written(port + 1);
        written(port);
      });
    }
    return true;
  }

  bool writeRegister8(std::uint16_t offset, std::uint8_t value) override {
    catchUp();
    if (offset >= kRegisterBlockSize) return false;
    record(registerAccesses_, RegisterAccess{true, 8, offset, value});
    if (const int port = portAt(offset & ~1u); port >= 0) {
      watched([&] {
        const int target = (offset & 1) != 0 ? port : port + 1;
        state_.ports[target].latch = value;
        written(target);
      });
    }
    return true;
  }

  // ---- inspection
  const Kd2700State& state() const override { return state_; }
  // Writing through this reference does not raise signals by itself. Handlers may use it because
  // execute already runs inside watched.
  Kd2700State& mutableState() override { return state_; }

  std::uint8_t pins(int port) const override {
    if (port < 0 || port >= kPortCount) return 0;
    const PortState& p = state_.ports[port];
    if (p.output) return driven(p);
    for (const auto& [from, to] : config_.loopbacks) {
      if (to == port && from >= 0 && from < kPortCount && state_.ports[from].output) {
        return driven(state_.ports[from]);
      }
    }
    if (const auto& cable = cableIn_[port]) return *cable;
    return config_.inputPins[port];
  }

  void cableDriven(int port, std::optional<std::uint8_t> byte) override {
    if (port >= 0 && port < kPortCount) watched([&] { cableIn_[port] = byte; });
  }

  // Tells the cables of every port whose drive changed since they were told last.
  void signalDrives() {
    for (int port = 0; port < kPortCount; ++port) {
      const auto now = drive(port);
      if (now == signalledDrive_[port]) continue;
      signalledDrive_[port] = now;
      signal({.kind = ModuleSignal::Kind::Drive, .port = port, .drive = now});
    }
  }

  // What port p puts on its cables: its pins while it is an output.
  std::optional<std::uint8_t> drive(int port) const {
    const PortState& p = state_.ports[port];
    return p.output ? std::optional<std::uint8_t>(driven(p)) : std::nullopt;
  }

  // What a read of the port's data register returns: an output port's pins,
  // an input port's input register.
  std::uint8_t readBack(int port) const {
    const PortState& p = state_.ports[port];
    if (p.output || p.inputRegisterSource == kSourceImmediate) return pins(port);
    return p.sampled;
  }

  void setInputPins(int port, std::uint8_t value) override {
    if (port >= 0 && port < kPortCount) watched([&] { config_.inputPins[port] = value; });
  }

  void connectLoopback(int outputPort, int inputPort) override {
    watched([&] {
      // An input has at most one wire made here, so connecting it again replaces the old source,
      // while one output may feed several inputs.
      std::erase_if(config_.loopbacks, [&](const auto& wire) { return wire.second == inputPort; });
      config_.loopbacks.emplace_back(outputPort, inputPort);
    });
  }

  // TRIG:SEQ:IMM, *TRG or the word-serial Trigger: drives the trigger output
  // when its source is IMM, and interrupts when the interrupt source is GLOB.
  // It is a pulse: what NORM clocks takes its leading edge, what INV clocks its trailing one.
  void immediateTrigger() {
    ++state_.trigger.immediateTriggers;
    if (config_.kind != ModuleKind::Kd2700) return;
    const ChassisClock::Pulse pulse = observed() ? clock_->pulse() : ChassisClock::Pulse{0, 0};
    clockEdge(kSourceGlobal, false, -1, pulse.rise);
    const TriggerState& trigger = state_.trigger;
    if (trigger.outputOn && trigger.outputSource == kImmediateTriggerSource) triggerOut(pulse.rise);
    if (state_.interrupt.source == kGlobalInterruptSource && state_.interrupt.positiveTransition) {
      interrupt(interruptStatusId(kGlobalInterruptSource, false), pulse.rise);
    }
    clockEdge(kSourceGlobal, true, -1, pulse.fall);
  }

  // ---- used by the command handlers
  void pushError(int code) {
    auto& queue = state_.status.errorQueue;
    // The event bit is set even when the queue is full and the error itself gets no entry.
    state_.status.eventStatus |= eventBitOf(code);
    if (queue.size() < kErrorQueueCapacity) {
      queue.emplace_back(code, errorText(code));
    } else if (queue.back().first != kQueueOverflow) {
      // The newest entry gives way to -350, so the oldest errors survive. Further errors are then
      // dropped from the queue until a read or *CLS makes room.
      queue.back() = {kQueueOverflow, errorText(kQueueOverflow)};
      state_.status.eventStatus |= eventBitOf(kQueueOverflow);
    }
  }

  std::uint8_t computeStatusByte() {
    const StatusState& s = state_.status;
    std::uint8_t stb = 0;
    if (!s.errorQueue.empty()) stb |= kStbErrorQueue;
    if (answerReady()) stb |= kStbMav;
    if ((s.eventStatus & s.eventStatusEnable) != 0) stb |= kStbEsb;
    if ((s.operationCondition & s.operationEnable) != 0) stb |= kStbOperation;
    if ((stb & s.serviceRequestEnable & ~kStbMss) != 0) stb |= kStbMss;
    return stb;
  }

  void resetSettings() {
    for (PortState& p : state_.ports) {
      const bool clockInput = p.clockInput;  // driven from outside the module
      p = PortState{};
      p.clockInput = clockInput;
    }
    const unsigned triggers = state_.trigger.immediateTriggers;
    state_.trigger = TriggerState{};
    state_.trigger.immediateTriggers = triggers;
    state_.interrupt = InterruptState{};
  }

  // The enable masks stay. lastCondition_ stays too, so a condition bit that is still high does
  // not latch a second event after the clear.
  void clearStatus() {
    state_.status.eventStatus = 0;
    state_.status.errorQueue.clear();
    operationEvent_ = 0;
  }

  // Latches first so that a condition that rose since the message began to execute is included,
  // then clears what it returns: a second read gives 0 until another bit rises.
  std::uint16_t takeOperationEvent() {
    latchOperationEvent();
    const std::uint16_t event = operationEvent_;
    operationEvent_ = 0;
    return event;
  }

 private:
  static constexpr int kImmediateTriggerSource = 6;  // OUT:TTLT:SOUR IMM
  static constexpr int kGlobalInterruptSource = 6;   // STAT:INT:ENAB GLOB
  // Register and clock source codes (a clock has no EXT).
  static constexpr int kSourceImmediate = 0;
  static constexpr int kSourceTtl = 1;
  static constexpr int kSourceGlobal = 2;
  static constexpr int kSourceExternal = 4;
  static constexpr int kTtlLines = 8;

  static std::uint8_t driven(const PortState& p) { return p.outputRegisterSource == kSourceImmediate ? p.latch : p.driven; }

  // A transparent register keeps what it shows, so that it holds that once
  // its source is no longer IMM: taken before each change of a source.
  void settle() {
    for (int port = 0; port < kPortCount; ++port) {
      PortState& p = state_.ports[port];
      if (p.outputRegisterSource == kSourceImmediate) p.driven = p.latch;
      if (p.inputRegisterSource == kSourceImmediate) p.sampled = pins(port);
    }
  }

  // A byte written to the port's output register: with IMM it is on the
  // pins at once, which an IMM clock strobes.
  void written(int port) {
    const PortState& p = state_.ports[port];
    if (!p.output || p.outputRegisterSource != kSourceImmediate) return;
    const Micros at = stamp();
    if (observed()) reportPins(at);
    transferred(port, at);
  }

  // The output register's byte moved to the pins.
  void transferred(int port, Micros at) {
    const PortState& p = state_.ports[port];
    if (p.clockEnabled && p.clockSource == kSourceImmediate) strobe(port, at);
  }

  // One edge (rising, or falling for INV) of an event source: TTLT, GLOB, or
  // port `onlyPort`'s external clock input for EXT. Input registers sample
  // the pins as they were before the edge, then output registers move their
  // bytes to the pins, then strobes pulse: the flip-flops of one clock.
  void clockEdge(int source, bool falling, int onlyPort, Micros at) {
    auto takes = [&](int which, int polarity) { return which == source && (polarity != 0) == falling; };
    auto selected = [&](int port) { return onlyPort < 0 || onlyPort == port; };
    for (int port = 0; port < kPortCount; ++port) {
      PortState& p = state_.ports[port];
      if (selected(port) && takes(p.inputRegisterSource, p.inputRegisterPolarity)) p.sampled = pins(port);
    }
    for (int port = 0; port < kPortCount; ++port) {
      PortState& p = state_.ports[port];
      if (!selected(port) || !takes(p.outputRegisterSource, p.outputRegisterPolarity)) continue;
      p.driven = p.latch;
    }
    if (observed()) reportPins(at);
    for (int port = 0; port < kPortCount; ++port) {
      const PortState& p = state_.ports[port];
      if (p.output && selected(port) && takes(p.outputRegisterSource, p.outputRegisterPolarity)) transferred(port, at);
    }
    if (source == kSourceExternal) return;
    for (int port = 0; port < kPortCount; ++port) {
      const PortState& p = state_.ports[port];
      if (p.clockEnabled && takes(p.clockSource, p.clockPolarity)) strobe(port, at);
    }
  }

  // A change at `at`, through the chassis clock: after the falls of pulses
  // that are due by then.
  void report(Micros at, SignalKind kind, int index, unsigned value) {
    if (observed()) clock_->report(*observer_, {at, this, kind, index, value});
  }

  // A pulse of the chassis's width rising at `at`; the clock reports its
  // fall once nothing before it is left.
  void pulseAt(Micros at, SignalKind kind, int index) {
    if (!observed()) return;
    const ChassisClock::Pulse pulse = clock_->pulseAt(at);
    report(pulse.rise, kind, index, 1);
    clock_->reportFall(*observer_, {pulse.fall, this, kind, index, 0});
  }

  Micros stamp() { return observed() ? clock_->now() : 0; }

  // A pulse on the port's clock output pin.
  void strobe(int port, Micros at) {
    pulseAt(at, SignalKind::Strobe, port);
    // The data goes down a cable before the strobe that clocks it.
    signalDrives();
    signal({.kind = ModuleSignal::Kind::Strobe, .port = port});
  }

  void triggerOut(Micros at) {
    const int line = state_.trigger.outputLine;
    pulseAt(at, SignalKind::TriggerOutput, line);
    signal({ModuleSignal::Kind::Trigger, line, 0});
  }

  void interrupt(std::uint16_t statusId, Micros at) {
    pulseAt(at, SignalKind::Interrupt, 0);
    signal({ModuleSignal::Kind::Interrupt, 0, statusId});
  }

  // The summary bit follows the status byte; each rising edge requests service.
  void updateServiceRequest() {
    const bool requesting = isMessageBased() && (computeStatusByte() & kStbMss) != 0;
    if (requesting == requestingService_) return;
    requestingService_ = requesting;
    if (observed()) report(clock_->now(), SignalKind::ServiceRequest, 0, requesting ? 1 : 0);
    if (requesting) signal({ModuleSignal::Kind::ServiceRequest, 0, 0});
  }

  void reportLevels() override {
    const Micros now = clock_->now();
    if (config_.kind == ModuleKind::Kd2700) {
      for (int port = 0; port < kPortCount; ++port) {
        reportedPins_[port] = pins(port);
        observe(now, SignalKind::Pins, port, reportedPins_[port]);
        observe(now, SignalKind::Strobe, port, 0);
        observe(now, SignalKind::ClockInput, port, state_.ports[port].clockInput ? 1 : 0);
      }
      observe(now, SignalKind::TriggerOutput, state_.trigger.outputLine, 0);
      observe(now, SignalKind::Interrupt, 0, 0);
    }
    if (isMessageBased()) observe(now, SignalKind::ServiceRequest, 0, requestingService_ ? 1 : 0);
  }
  // Input capacity kept between messages; a large message's is given back.
  static constexpr std::size_t kKeptInputCapacity = 4096;

  // Packs the edge into bit 15, the source from bit 8 up and the logical address into the low
  // byte. A falling edge on port 2 of a module at address 0x10 gives 0x8210.
  std::uint16_t interruptStatusId(int source, bool falling) const {
    return static_cast<std::uint16_t>((falling ? 0x8000 : 0) | source << 8 | (static_cast<unsigned>(config_.logicalAddress) & 0xFF));
  }

  // Runs a change of the module's state, then raises the signals it causes:
  // the trigger output and the interrupt follow the pins of their source
  // port, and a service request follows the status byte's summary bit.
  // The chassis clock holds the falls of pulses until the outermost change
  // of the chassis (this one, or the one that reached this module) is over.
  struct ChangeUnderWay {
    explicit ChangeUnderWay(ChassisClock* clock) : clock_(clock) {
      if (clock_ != nullptr) clock_->begin();
    }
    ~ChangeUnderWay() {
      if (clock_ != nullptr) clock_->end();
    }
    ChangeUnderWay(const ChangeUnderWay&) = delete;
    ChangeUnderWay& operator=(const ChangeUnderWay&) = delete;
    ChassisClock* clock_;
  };

  template <typename Change>
  void watched(Change change) {
    const ChangeUnderWay underWay(observed() ? clock_ : nullptr);
    std::array<std::uint8_t, kPortCount> before{};
    const bool kd2700 = config_.kind == ModuleKind::Kd2700;
    if (kd2700) {
      for (int port = 0; port < kPortCount; ++port) before[port] = pins(port);
    }
    change();
    if (kd2700) {
      const Micros at = stamp();
      if (observed()) reportPins(at);
      for (int port = 0; port < kPortCount; ++port) portChanged(port, before[port], pins(port), at);
      // Cables last: the modules they reach see this module's change complete.
      signalDrives();
    }
    updateServiceRequest();
  }

  // Pins the observer has not seen yet, as they are at `at`.
  void reportPins(Micros at) {
    for (int port = 0; port < kPortCount; ++port) {
      const std::uint8_t now = pins(port);
      if (now == reportedPins_[port]) continue;
      reportedPins_[port] = now;
      report(at, SignalKind::Pins, port, now);
    }
  }

  void portChanged(int port, std::uint8_t before, std::uint8_t after, Micros at) {
    if (before == after) return;
    const TriggerState& trigger = state_.trigger;
    if (trigger.outputOn && trigger.outputSource == port) triggerOut(at);
    const InterruptState& source = state_.interrupt;
    if (source.source != port) return;
    if (source.positiveTransition && (after & ~before) != 0) interrupt(interruptStatusId(port, false), at);
    if (source.negativeTransition && (before & ~after) != 0) interrupt(interruptStatusId(port, true), at);
  }

  // Rising condition bits are latched into the operation event register.
  void latchOperationEvent() {
    const std::uint16_t condition = state_.status.operationCondition;
    // If the last condition was 0x01 and it is now 0x03, only 0x02 is new and gets latched. Events
    // already latched stay until they are read or cleared.
    operationEvent_ |= static_cast<std::uint16_t>(condition & ~lastCondition_);
    lastCondition_ = condition;
  }

  // Returns the lower port of the pair in a data register, or -1 for other registers. Callers must
  // clear the lowest offset bit first.
  static int portAt(unsigned evenOffset) {
    switch (evenOffset) {
      case kRegPortData01: return 0;
      case kRegPortData23: return 2;
      case kRegPortData45: return 4;
      default: return -1;
    }
  }

  std::uint16_t registerValue(unsigned evenOffset) const {
    const std::uint16_t manufacturer = config_.manufacturerId & 0x0FFF;
    switch (evenOffset) {
      case kRegId:
        // Class in bits 15-14 (10 message-based, 11 register-based), A16 only in bits 13-12.
        return static_cast<std::uint16_t>((isMessageBased() ? 0xB000 : 0xF000) | manufacturer);
      case kRegDeviceType: return config_.modelCode;
      default: break;
    }
    if (config_.kind != ModuleKind::Kd2700) return 0;
    if (const int port = portAt(evenOffset); port >= 0) {
      return static_cast<std::uint16_t>(readBack(port + 1) << 8 | readBack(port));
    }
    return 0;
  }

  std::uint16_t responseValue() const {
    if (!isMessageBased()) return 0;
    std::uint16_t value = kRespIdle;
    if (pending_ && now() < acceptDue_) value &= static_cast<std::uint16_t>(~(kRespDir | kRespWriteReady));
    if (answerReady()) value |= kRespDor | kRespReadReady;
    if (faults_.neverAcceptReady) value &= static_cast<std::uint16_t>(~(kRespDir | kRespWriteReady));
    if (faults_.neverAnswerReady) value &= static_cast<std::uint16_t>(~(kRespDor | kRespReadReady));
    if (faults_.errLow) value &= static_cast<std::uint16_t>(~kRespErrNot);
    return value;
  }

  std::uint16_t pollResponse() {
    if (!isMessageBased()) return 0;
    // Each word read uses up one not-ready poll and returns the error-not bit alone; once the
    // count reaches 0, the real value shows through.
    if (faults_.notReadyPolls > 0) {
      --faults_.notReadyPolls;
      return kRespErrNot;
    }
    return responseValue();
  }

  void execute(std::string_view message) {
    latchOperationEvent();
    std::string_view text = message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (!faults_.answerOverrides.empty()) {
      if (const auto it = faults_.answerOverrides.find(std::string(text)); it != faults_.answerOverrides.end()) {
        output_ = it->second;
        outputPos_ = 0;
        return;
      }
    }

    scpi::MessageReader reader(message);
    scpi::Unit unit;
    scpi::ParseError parseError;
    bool answered = false;
    while (reader.next(&unit, &parseError)) {
      if (parseError != scpi::ParseError::None) {
        // A command error ends the message: what follows cannot be trusted.
        pushError(parseError == scpi::ParseError::Syntax ? kSyntaxError : kUndefinedHeader);
        break;
      }
      const CompiledCommand* command = find(unit.header);
      if (command == nullptr) {
        pushError(kUndefinedHeader);
        break;
      }
      if (unit.tooManyParams) {
        pushError(kParameterNotAllowed);
        break;
      }
      reader.keepPathOf(unit);
      // Answers of several queries in one message are joined by ';'.
      const std::size_t before = output_.size();
      if (unit.header.query && answered) output_.push_back(';');
      const std::size_t mark = output_.size();
      Exchange exchange{unit.parameters(), output_, command->setting};
      if (command->setting == &kInputRegSource || command->setting == &kOutputRegSource) settle();
      command->handler(*this, exchange);
      // The summary bit may fall and rise again within one message ("*CLS;*OPC").
      updateServiceRequest();
      if (unit.header.query) {
        if (output_.size() == mark) {
          output_.resize(before);  // the query failed: no answer
        } else {
          answered = true;
        }
      }
    }
    if (answered) output_.push_back('\n');
  }

  // The first match wins, so with overlapping patterns the order of the tables decides, common
  // commands first.
  const CompiledCommand* find(const scpi::Header& header) const {
    for (const CompiledCommand& c : *commands_) {
      if (scpi::matches(c.pattern, header)) return &c;
    }
    return nullptr;
  }

  const CommandSet* commands_;
  Kd2700State state_{};
  std::string input_;
  std::string output_;
  std::size_t outputPos_ = 0;
  std::uint16_t operationEvent_ = 0;
  std::uint16_t lastCondition_ = 0;
  bool droppingToEnd_ = false;
  bool requestingService_ = false;
  std::array<std::optional<std::uint8_t>, kPortCount> cableIn_{};         // what cables drive onto the ports
  std::array<std::optional<std::uint8_t>, kPortCount> signalledDrive_{};  // what the ports' cables were told last
  // Latency (ModuleConfig::acceptTimeUs, answerTimeUs), in microseconds of now().
  std::optional<std::string> pending_;  // the message taken last, until it runs at acceptDue_
  std::uint64_t acceptDue_ = 0;
  std::uint64_t answerDue_ = 0;                          // when the queued answer is ready
  bool answerAnnounced_ = true;                          // its readiness has been through watched()
  std::array<bool, kTtlLines> linesHeld_{};              // TTL lines another party holds asserted
  std::array<std::uint8_t, kPortCount> reportedPins_{};  // as the observer last saw them
};

// ---- handlers
bool expectCount(SimModule& m, const Exchange& x, std::size_t count) {
  if (x.params.size() < count) {
    m.pushError(kMissingParameter);
    return false;
  }
  if (x.params.size() > count) {
    m.pushError(kParameterNotAllowed);
    return false;
  }
  return true;
}

// A number within [minimum, maximum], or the error reported.
std::optional<int> integerParam(SimModule& m, std::string_view word, int minimum, int maximum) {
  ErrorCode error{};
  const auto value = parseInRange(word, minimum, maximum, error);
  if (!value) m.pushError(error);
  return value;
}

// The code of a setting's value words, or the error reported.
std::optional<int> settingValue(SimModule& m, const Setting& s, std::span<const std::string_view> words) {
  ErrorCode error{};
  const auto value = parseSetting(s, words, error);
  if (!value) m.pushError(error);
  return value;
}

std::optional<int> portParam(SimModule& m, const Exchange& x) {
  if (x.params.empty()) {
    m.pushError(kMissingParameter);
    return std::nullopt;
  }
  return integerParam(m, x.params[0], 0, kPortCount - 1);
}

void setSetting(SimModule& m, Exchange& x) {
  const Setting& s = *x.setting;
  int port = 0;
  auto words = x.params;
  if (s.perPort) {
    const auto p = portParam(m, x);
    if (!p) return;
    port = *p;
    // portParam has rejected an empty list, so there is a first word to skip.
    words = words.subspan(1);
  }
  // The state is written only after port and value have both been accepted; a rejected command
  // changes no setting.
  if (const auto value = settingValue(m, s, words)) s.set(m.mutableState(), port, *value);
}

void querySetting(SimModule& m, Exchange& x) {
  const Setting& s = *x.setting;
  int port = 0;
  if (s.perPort) {
    const auto p = portParam(m, x);
    if (!p) return;
    if (x.params.size() > 1) {
      m.pushError(kParameterNotAllowed);
      return;
    }
    port = *p;
  } else if (!expectCount(m, x, 0)) {
    return;
  }
  appendSettingValue(x.answer, s, s.get(m.state(), port));
}

// Handlers of commands without a value: check that no parameter came, then act.
template <void (*Action)(SimModule&, std::string&)>
void noParams(SimModule& m, Exchange& x) {
  if (expectCount(m, x, 0)) Action(m, x.answer);
}

void doReset(SimModule& m, std::string&) { m.resetSettings(); }
void doClear(SimModule& m, std::string&) { m.clearStatus(); }
void doOperationComplete(SimModule& m, std::string&) { m.mutableState().status.eventStatus |= kEsrOpc; }
void answerOne(SimModule&, std::string& out) { out.push_back('1'); }
void answerEventStatus(SimModule& m, std::string& out) {
  auto& status = m.mutableState().status;
  // The register is cleared after it has been printed, so each event is reported once.
  appendNumber(out, status.eventStatus);
  status.eventStatus = 0;
}
// The answer is not yet in the buffer when the byte is computed, so the message-available bit
// appears only if an earlier query in the same message has answered.
void answerStatusByte(SimModule& m, std::string& out) { appendNumber(out, m.computeStatusByte()); }
void answerIdentity(SimModule& m, std::string& out) {
  const ModuleConfig& c = m.config();
  out.append(c.manufacturerName).append(",").append(c.modelName).append(",");
  out.append(c.serialNumber).append(",").append(c.firmwareRevision);
}
void answerSelfTest(SimModule& m, std::string& out) { appendNumber(out, m.faults().selfTestResult.value_or(0)); }
void answerError(SimModule& m, std::string& out) {
  auto& queue = m.mutableState().status.errorQueue;
  if (queue.empty()) {
    out.append("0,\"No error\"");
    return;
  }
  appendNumber(out, queue.front().first);
  out.append(",\"").append(queue.front().second).append("\"");
  // Reading removes the oldest error, so repeated queries walk the queue in order of arrival and
  // end with "No error".
  queue.pop_front();
}
void answerOperationCondition(SimModule& m, std::string& out) { appendNumber(out, m.state().status.operationCondition); }
void answerOperationEvent(SimModule& m, std::string& out) { appendNumber(out, m.takeOperationEvent()); }
void doImmediateTrigger(SimModule& m, std::string&) { m.immediateTrigger(); }

// IEEE 488.2 common commands and the error queue: every message-based module has them.
constexpr CommandEntry kCommonCommands[] = {
    {.pattern = "*RST", .handler = &noParams<doReset>},
    {.pattern = "*CLS", .handler = &noParams<doClear>},
    {.pattern = "*ESR?", .handler = &noParams<answerEventStatus>},
    {.pattern = "*ESE", .setting = &kEventStatusEnable},
    {.pattern = "*SRE", .setting = &kServiceRequestEnable},
    {.pattern = "*STB?", .handler = &noParams<answerStatusByte>},
    {.pattern = "*OPC", .handler = &noParams<doOperationComplete>},
    {.pattern = "*OPC?", .handler = &noParams<answerOne>},
    {.pattern = "*IDN?", .handler = &noParams<answerIdentity>},
    {.pattern = "*TST?", .handler = &noParams<answerSelfTest>},
    {.pattern = "SYSTem:ERRor[:NEXT]?", .handler = &noParams<answerError>},
};

// Setting rows carry no question mark, because compileInto derives the query form; rows with a
// handler must spell it out.
constexpr CommandEntry kKd2700Commands[] = {
    {.pattern = "STATus:OPERation:ENABle", .setting = &kOperationEnable},
    {.pattern = "STATus:OPERation:CONDition?", .handler = &noParams<answerOperationCondition>},
    {.pattern = "STATus:OPERation[:EVENt]?", .handler = &noParams<answerOperationEvent>},
    {.pattern = "SOURce:DATA:ENABle", .setting = &kOutputEnable},
    {.pattern = "OUTput:CLOCk:ENABle", .setting = &kClockEnable},
    {.pattern = "OUTput:CLOCk:SOURce", .setting = &kClockSource},
    {.pattern = "OUTput:CLOCk:POLarity", .setting = &kClockPolarity},
    {.pattern = "INPut:REGister:SOURce", .setting = &kInputRegSource},
    {.pattern = "INPut:REGister:POLarity", .setting = &kInputRegPolarity},
    {.pattern = "OUTput:REGister:SOURce", .setting = &kOutputRegSource},
    {.pattern = "OUTput:REGister:POLarity", .setting = &kOutputRegPolarity},
    {.pattern = "INPut:TTLTrg:STATe", .setting = &kTrigInState},
    {.pattern = "INPut:TTLTrg", .setting = &kTrigInLine},
    {.pattern = "OUTput:TTLTrg:STATe", .setting = &kTrigOutState},
    {.pattern = "OUTput:TTLTrg", .setting = &kTrigOutLine},
    {.pattern = "OUTput:TTLTrg:SOURce", .setting = &kTrigOutSource},
    {.pattern = "OUTput:TTLTrg:POLarity", .setting = &kTrigOutPolarity},
    {.pattern = "TRIGger[:SEQuence]:IMMediate", .handler = &noParams<doImmediateTrigger>},
    {.pattern = "*TRG", .handler = &noParams<doImmediateTrigger>},
    {.pattern = "STATus:INTerrupt:ENABle", .setting = &kInterruptSource},
    {.pattern = "STATus:INTerrupt:PTRansition", .setting = &kInterruptPositive},
    {.pattern = "STATus:INTerrupt:NTRansition", .setting = &kInterruptNegative},
};

void compileInto(CommandSet& set, std::span<const CommandEntry> entries) {
  for (const CommandEntry& e : entries) {
    auto pattern = scpi::compilePattern(e.pattern);
    // Reached when a command set is first built, so a malformed pattern stops the program at the
    // first makeModule call that needs its table.
    if (!pattern) std::abort();  // a typo in the tables above
    if (e.setting == nullptr) {
      set.push_back({*pattern, e.handler, nullptr});
      continue;
    }
    set.push_back({*pattern, &setSetting, e.setting});
    // push_back has already copied the command form, so the same pattern can be turned into the
    // query form and added again.
    pattern->query = true;
    set.push_back({*pattern, &querySetting, e.setting});
  }
}

const CommandSet& commonCommandSet() {
  // Built once on first use and then shared by the modules that need it. It lives until the
  // program ends, which keeps the pointer held by each SimModule valid.
  static const CommandSet set = [] {
    CommandSet s;
    compileInto(s, kCommonCommands);
    return s;
  }();
  return set;
}

const CommandSet& kd2700CommandSet() {
  static const CommandSet set = [] {
    CommandSet s;
    // The common commands are compiled in again, so one set holds the full vocabulary and find
    // needs to search only one list.
    compileInto(s, kCommonCommands);
    compileInto(s, kKd2700Commands);
    return s;
  }();
  return set;
}

}  // namespace

std::unique_ptr<Module> makeModule(const ModuleConfig& config) {
  // Kinds other than Kd2700 get the common commands; for a register-based module the set is never
  // consulted, since receive returns before parsing.
  const CommandSet* commands = config.kind == ModuleKind::Kd2700 ? &kd2700CommandSet() : &commonCommandSet();
  return std::make_unique<SimModule>(config, commands);
}

}  // namespace kdsim
