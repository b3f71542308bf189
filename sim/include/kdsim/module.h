// kdsim/module.h - a live simulated VXI module, as the VISA layer and tests
// see it: a word-serial message interface, the A16 register block, the
// KD2700's settings, what it received, and its fault switches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kdsim/chassis.h"
#include "kdsim/signals.h"

namespace kdsim {

// Response register (A16 offset 0x0A) bits of the VXI word-serial protocol.
inline constexpr std::uint16_t kRespDor = 0x2000;     // data out ready
inline constexpr std::uint16_t kRespDir = 0x1000;     // data in ready
inline constexpr std::uint16_t kRespErrNot = 0x0800;  // ERR*, low = protocol error
inline constexpr std::uint16_t kRespReadReady = 0x0400;
inline constexpr std::uint16_t kRespWriteReady = 0x0200;
// Waiting for a command, nothing to send.
inline constexpr std::uint16_t kRespIdle = 0x5B80;

inline constexpr std::uint16_t kRegId = 0x00;
inline constexpr std::uint16_t kRegDeviceType = 0x02;
inline constexpr std::uint16_t kRegResponse = 0x0A;
inline constexpr std::uint16_t kRegPortData01 = 0x20;  // bits 15-8 port 1, bits 7-0 port 0
inline constexpr std::uint16_t kRegPortData23 = 0x22;
inline constexpr std::uint16_t kRegPortData45 = 0x24;
inline constexpr std::uint16_t kRegisterBlockSize = 0x40;  // 64 bytes of A16 per logical address

// Settings of one port. Codes are those of the driver's keyword tables.
struct PortState {
  bool output = false;             // SOUR:DATA:ENAB  OFF/ON
  bool clockEnabled = false;       // OUT:CLOC:ENAB   OFF/ON
  int clockSource = 0;             // OUT:CLOC:SOUR   0 IMM, 1 TTLT, 2 GLOB, 3 NONE
  int clockPolarity = 0;           // OUT:CLOC:POL    0 NORM, 1 INV
  int inputRegisterSource = 0;     // INP:REG:SOUR    0 IMM, 1 TTLT, 2 GLOB, 3 NONE, 4 EXT
  int inputRegisterPolarity = 0;   // INP:REG:POL     0 NORM, 1 INV
  int outputRegisterSource = 0;    // OUT:REG:SOUR
  int outputRegisterPolarity = 0;  // OUT:REG:POL
  std::uint8_t latch = 0;          // output register: last byte written to the port's data register
  // What the output register last moved to the pins, while OUT:REG:SOUR is
  // not IMM (with IMM the pins follow the latch at once).
  std::uint8_t driven = 0;
  // Input register: the pins as last sampled, while INP:REG:SOUR is not IMM
  // (with IMM a read sees the pins at once).
  std::uint8_t sampled = 0;
  bool clockInput = false;  // level on the port's external clock input pin
};

struct TriggerState {
  bool inputOn = false;            // INP:TTLT:STATE
  int inputLine = 0;               // INP:TTLT 0..7
  bool outputOn = false;           // OUT:TTLT:STATE
  int outputLine = 0;              // OUT:TTLT 0..7
  int outputSource = 7;            // OUT:TTLT:SOUR 0..5 "EXT n", 6 IMM, 7 NONE
  int outputPolarity = 0;          // OUT:TTLT:POL 0 NORM, 1 INV
  unsigned immediateTriggers = 0;  // TRIG:SEQ:IMM, *TRG and word-serial Triggers since power-on
  unsigned lineTriggers = 0;       // triggers taken from the TTL line of the trigger input
};

struct InterruptState {
  int source = 7;                   // STAT:INT:ENAB 0..5 "EXT n", 6 GLOB, 7 NONE
  bool positiveTransition = true;   // STAT:INT:PTR
  bool negativeTransition = false;  // STAT:INT:NTR
};

struct StatusState {
  std::uint8_t eventStatus = 0;                        // *ESR? (cleared by reading)
  std::uint8_t eventStatusEnable = 0;                  // *ESE
  std::uint8_t serviceRequestEnable = 0;               // *SRE
  std::uint16_t operationEnable = 0;                   // STAT:OPER:ENAB
  std::uint16_t operationCondition = 0;                // STAT:OPER:COND?
  std::deque<std::pair<int, std::string>> errorQueue;  // oldest first
};

struct Kd2700State {
  std::array<PortState, kPortCount> ports{};
  TriggerState trigger{};
  InterruptState interrupt{};
  StatusState status{};
};

// One access to the register block other than a Response register poll.
struct RegisterAccess {
  bool write = false;
  int width = 16;            // 8 or 16
  std::uint16_t offset = 0;  // relative to the module's A16 base
  std::uint16_t value = 0;   // value written, or value returned by the read
};

// What a module signals to the rest of the chassis, as it happens.
struct ModuleSignal {
  enum class Kind {
    ServiceRequest,  // the status byte's summary bit (MSS) became true: REQT
    Trigger,         // the trigger output drove its TTL line
    Interrupt,       // the interrupt source made the transition the filters select
    Drive,           // what a port drives onto a cable changed
    Strobe,          // a port's clock output pin pulsed (a cable may carry it on)
  };
  Kind kind = Kind::ServiceRequest;
  int line = 0;  // Trigger: TTL line 0..7
  // Interrupt: the status/ID the module answers the interrupt acknowledge
  // with. Bits 7-0 its logical address (as every VXI interrupter gives),
  // bits 14-8 the source (0..5 port n, 6 global), bit 15 set for a falling edge.
  std::uint16_t statusId = 0;
  int port = 0;  // Drive, Strobe: the port
  // Drive: the byte the port drives (none while it is an input).
  std::optional<std::uint8_t> drive{};
};
using SignalListener = std::function<void(const ModuleSignal&)>;

// Module-level faults. Every switch starts off.
struct ModuleFaults {
  bool neverAcceptReady = false;  // Response register never shows DIR + write ready
  bool neverAnswerReady = false;  // Response register never shows DOR
  // The next N Response register polls read as not ready in both directions
  // (0x0000 with ERR* high: 0x0800); afterwards the register reads normally.
  unsigned notReadyPolls = 0;
  bool errLow = false;                // ERR* (bit 11) held low
  std::optional<int> selfTestResult;  // number answered to *TST? (default 0)
  // Exact query text (as received, without a trailing newline) -> answer
  // bytes, sent verbatim in place of the module's own answer.
  std::map<std::string, std::string> answerOverrides;
};

// A module in the live chassis. Thread-compatible: the VISA layer serialises
// access to the whole chassis with one lock.
class Module {
 public:
  virtual ~Module() = default;

  const ModuleConfig& config() const { return config_; }
  bool isMessageBased() const { return config_.kind != ModuleKind::RegisterBased; }

  // ---- word-serial message interface (VISA viWrite / viRead / viClear / viReadSTB)
  // Bytes of a message from the controller; `end` marks END on the last byte.
  // A message is executed when its END arrives. Returns how many bytes the
  // module took: fewer than given when they overran its input buffer of
  // kInputBufferBytes (the message is then dropped up to its END, its later
  // bytes refused: 0 taken, and the error queue gets -363 "Input buffer
  // overrun").
  static constexpr std::size_t kInputBufferBytes = 64 * 1024;
  virtual std::size_t receive(std::string_view bytes, bool end) = 0;
  // Whether an answer is ready to take. Not a plain query: a served module
  // asks its server and reads the answer ahead over the network.
  virtual bool pollAnswer() = 0;
  // Up to `max` bytes of the pending answer; *end tells whether END goes
  // with the last byte returned (the answer is complete).
  virtual std::string takeAnswer(std::size_t max, bool* end) = 0;
  // A controller read with no answer due (IEEE 488.2: -420 Query UNTERMINATED).
  virtual void readWithNothingDue() = 0;
  virtual void deviceClear() = 0;         // input and output queues emptied
  virtual std::uint8_t statusByte() = 0;  // serial poll
  // The word-serial Trigger command: the same as "*TRG".
  virtual void wordSerialTrigger() = 0;
  // Another party pulsed TTL trigger line `line` (0..7) of the backplane:
  // asserted it and released it again.
  virtual void triggerLineAsserted(int line) = 0;
  // Another party asserted (or released) TTL trigger line `line` and holds it so.
  virtual void triggerLineChanged(int /*line*/, bool /*asserted*/) {}
  // Someone wants the module's service requests: a served module starts
  // its interrupt channel (an in-process module always signals them).
  virtual void serviceRequestsWanted() {}
  // The module's lock against other controllers, held until unlockDevice:
  // a served module's lock on its server, waiting up to `timeoutMs` for
  // another client's to go. An in-process module has no other controller.
  virtual bool lockDevice(std::uint32_t /*timeoutMs*/) { return true; }
  virtual void unlockDevice() {}
  // Receives every signal the module raises; called in the module's caller's
  // thread, under whatever lock guards the module.
  void setSignalListener(SignalListener listener) { listener_ = std::move(listener); }

  // ---- A16 register block. Offsets are relative to the module's base.
  // Return false when the offset is not in the block (caller maps to VISA errors).
  virtual bool readRegister16(std::uint16_t offset, std::uint16_t* value) = 0;
  virtual bool readRegister8(std::uint16_t offset, std::uint8_t* value) = 0;
  virtual bool writeRegister16(std::uint16_t offset, std::uint16_t value) = 0;
  virtual bool writeRegister8(std::uint16_t offset, std::uint8_t value) = 0;

  // ---- inspection and control (tests, tools)
  // The records below keep the most recent kRecordLimit entries, and
  // received() at most kRecordByteLimit bytes of text: a front panel polling
  // the simulated module for hours, or a client sending large messages,
  // must not grow the process without bound.
  static constexpr std::size_t kRecordLimit = 100000;
  static constexpr std::size_t kRecordByteLimit = 16 * 1024 * 1024;
  // Every complete message received, in order (text without END marker).
  const std::vector<std::string>& received() const { return received_; }
  void clearReceived() {
    received_.clear();
    receivedBytes_ = 0;
  }
  const std::vector<RegisterAccess>& registerAccesses() const { return registerAccesses_; }
  void clearRegisterAccesses() { registerAccesses_.clear(); }
  std::uint64_t responsePolls() const { return responsePolls_; }

  ModuleFaults& faults() { return faults_; }

  // When a slow module (ModuleConfig::acceptTimeUs, answerTimeUs) next
  // changes of itself (a message taken runs, an answer becomes ready), on
  // clock(); none: it changes only when called.
  virtual std::optional<std::uint64_t> nextChangeAt() { return std::nullopt; }

  // KD2700 settings (for other module kinds only `status` is meaningful).
  virtual const Kd2700State& state() const = 0;
  virtual Kd2700State& mutableState() = 0;
  // What port p's pins carry now (output: its latch; input: a loopback, a
  // cable, or else the external level).
  virtual std::uint8_t pins(int port) const = 0;
  virtual void setInputPins(int port, std::uint8_t value) = 0;
  virtual void connectLoopback(int outputPort, int inputPort) = 0;
  // A cable from another module's port drives `byte` onto port p (none: the
  // far end stopped driving). While p is an input its pins carry the byte.
  virtual void cableDriven(int port, std::optional<std::uint8_t> byte) = 0;
  // Drives port p's external clock input pin (a cable, a stimulus, a test).
  virtual void setClockInput(int /*port*/, bool /*level*/) {}

  // ---- observation (kdsim/signals.h)
  // Reports every change of the module's signals to `observer` (nullptr: to
  // no one), stamped by `clock`, which must outlive the module or the next
  // call. On attaching, the present level of every signal is reported at once.
  // `clock` is the one time of the module: a slow module measures its
  // latency on it too. A module with no latency and no observer reads no time.
  void setSignalObserver(SignalObserver* observer, ChassisClock& clock = defaultChassisClock()) {
    observer_ = observer;
    clock_ = &clock;
    if (observer_ != nullptr) reportLevels();
  }
  ChassisClock& clock() const { return *clock_; }

 protected:
  explicit Module(ModuleConfig config) : config_(std::move(config)) {}

  // Appends to a record, dropping its older half once it holds kRecordLimit.
  template <typename T>
  static void record(std::vector<T>& entries, T entry) {
    if (entries.size() >= kRecordLimit) {
      entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kRecordLimit / 2));
    }
    entries.push_back(std::move(entry));
  }

  // Appends a complete message to received(), dropping the older half of the
  // record while it would pass either limit.
  void recordMessage(std::string message) {
    while (!received_.empty() && (received_.size() >= kRecordLimit || receivedBytes_ + message.size() > kRecordByteLimit)) {
      const auto half = received_.begin() + static_cast<std::ptrdiff_t>((received_.size() + 1) / 2);
      for (auto it = received_.begin(); it != half; ++it) receivedBytes_ -= it->size();
      received_.erase(received_.begin(), half);
    }
    receivedBytes_ += message.size();
    received_.push_back(std::move(message));
  }

  void signal(const ModuleSignal& what) {
    if (listener_) listener_(what);
  }

  bool observed() const { return observer_ != nullptr; }
  // A change of one of the module's signals, at `time` on the chassis clock.
  void observe(Micros time, SignalKind kind, int index, unsigned value) {
    if (observer_ != nullptr) observer_->signalChanged({time, this, kind, index, value});
  }
  // Reports every signal's present level to a newly attached observer.
  virtual void reportLevels() {}

  ModuleConfig config_;
  std::vector<std::string> received_;
  std::size_t receivedBytes_ = 0;
  SignalListener listener_;
  std::vector<RegisterAccess> registerAccesses_;
  std::uint64_t responsePolls_ = 0;
  ModuleFaults faults_;
  SignalObserver* observer_ = nullptr;
  ChassisClock* clock_ = &defaultChassisClock();
};

// Builds the live module for a configuration (KD2700, other message-based
// instrument, or register-based device).
std::unique_ptr<Module> makeModule(const ModuleConfig& config);

}  // namespace kdsim
